#pragma once

// Starting the real program for a run without a window, as a user's shell
// would, and looking at what it leaves behind.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace batchtest {

inline QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vask");
}

struct Outcome
{
    int exitCode = -1;
    bool crashed = false;
    QStringList out;
    QStringList err;
};

inline QStringList linesOf(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The environment of a run: DISPLAY taken away for the private display's
// path, TMPDIR the test's own (so the cookie's folder can be looked at).
inline QProcessEnvironment environment(bool withDisplay, const QString& tempFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!withDisplay)
        env.remove(QStringLiteral("DISPLAY"));
    if (!tempFolder.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tempFolder);
    return env;
}

inline void prepare(QProcess& vask, const QStringList& arguments, const QString& workFolder,
                    const QProcessEnvironment& env)
{
    vask.setProgram(program());
    vask.setArguments(arguments);
    vask.setWorkingDirectory(workFolder);
    vask.setProcessEnvironment(env);
}

inline Outcome finish(QProcess& vask)
{
    Outcome outcome;
    if (!vask.waitForFinished(120000))
        vask.kill(), vask.waitForFinished();
    outcome.crashed = vask.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = vask.exitCode();
    outcome.out = linesOf(vask.readAllStandardOutput());
    outcome.err = linesOf(vask.readAllStandardError());
    return outcome;
}

inline Outcome run(const QStringList& arguments, const QString& workFolder,
                   const QProcessEnvironment& env)
{
    QProcess vask;
    prepare(vask, arguments, workFolder, env);
    vask.start();
    vask.waitForStarted();
    return finish(vask);
}

// The private display's server, from the line the run says it started it with.
inline qint64 serverOf(const QStringList& err)
{
    static const QRegularExpression said(QStringLiteral("private one \\(Xvfb :[0-9]+, process "
                                                        "([0-9]+)\\)"));
    for (const QString& line : err)
        if (const auto match = said.match(line); match.hasMatch())
            return match.captured(1).toLongLong();
    return 0;
}

inline QString displayOf(const QStringList& err)
{
    static const QRegularExpression said(QStringLiteral("\\(Xvfb (:[0-9]+),"));
    for (const QString& line : err)
        if (const auto match = said.match(line); match.hasMatch())
            return match.captured(1);
    return {};
}

// A process that has ended, waited for by whoever it belongs to (a zombie
// counts as ended).
inline bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

inline bool endsWithin(qint64 pid, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!ended(pid) && clock.elapsed() < ms)
        QThread::msleep(20);
    return ended(pid);
}

// The engine's renderer, a child process of the program; 0 while there is none.
inline qint64 rendererOf(qint64 parent)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent &&
            cmdline.readAll().contains("--type=renderer"))
            return pid;
    }
    return 0;
}

} // namespace batchtest
