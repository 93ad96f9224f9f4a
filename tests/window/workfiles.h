#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

// The files of a test's working folder, as the engine tests that write
// files look at them, and the molecules and session they share.

// Ethanol, with its hydrogens.
inline const QByteArray kEthanol =
    "9\nethanol\nC -0.75 0 0\nC 0.75 0 0\nO 1.2 1.3 0\nH -1.1 -1 0\n"
    "H -1.1 0.5 0.9\nH -1.1 0.5 -0.9\nH 1.1 -0.5 0.9\nH 1.1 -0.5 -0.9\nH 2.1 1.3 0\n";

// The README's short session on the protease (copied in as protease.pdb),
// up to its pictures.
inline const QString kPocketSession =
    QStringLiteral("load protease.pdb\n"
                   "select lig ligand\n"
                   "select pocket byres (protein within 5 of lig)\n"
                   "hide everything; show stick pocket; show ball-and-stick lig\n"
                   "color element pocket; color yellow lig and elem C\n"
                   "zoom pocket\n"
                   "label pocket and name CA residue\n"
                   "measure lig and name O1, chain A and resi 25 and name OD1\n");

inline void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Every file in the folder and below it, by relative path.
inline QStringList filesIn(const QString& folder)
{
    QStringList out;
    const QDir root(folder);
    std::function<void(const QString&)> walk = [&](const QString& path) {
        for (const QFileInfo& e : QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::NoDotAndDotDot | QDir::System)) {
            out << root.relativeFilePath(e.filePath());
            if (e.isDir() && !e.isSymLink())
                walk(e.filePath());
        }
    };
    walk(folder);
    out.sort();
    return out;
}

// Takes away what a test left in the folder: all but `keep` (the fixtures)
// and the command file.
inline void removeAllBut(const QString& folder, const QStringList& keep)
{
    const QDir root(folder);
    for (const QString& f : filesIn(folder)) {
        if (keep.contains(f) || f == QStringLiteral("vaskcmd.js"))
            continue;
        const QFileInfo info(root.absoluteFilePath(f));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else if (info.exists() || info.isSymLink())
            QFile::remove(info.filePath());
    }
}

// Runs `write` with a full disk, as a file size limit of `bytes` on this
// process (the host). Held only around the host's own write: the engine's
// GPU thread in this process cannot draw under it.
inline bool withFullDisk(rlim_t bytes, const std::function<void()>& write)
{
    struct rlimit saved;
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    const bool limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (limited)
        write();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    return limited;
}
