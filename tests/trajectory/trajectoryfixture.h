#pragma once

// What the trajectory reader tests share: the small trajectories MDAnalysis
// writes (make_trajectories.py) in a folder of their own, MDAnalysis's
// reading of each, and the comparison of a reader's frames with it.
#include "trajectoryreader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace trajectorytest {

constexpr int kFrames = 6; // make_trajectories.py's FRAMES
constexpr int kSystemAtoms = 150;

inline std::unique_ptr<vask::TrajectoryReader> opened(const QString& path, QString* error = nullptr)
{
    auto result = vask::openTrajectory(path);
    if (auto* why = std::get_if<QString>(&result)) {
        if (error)
            *error = *why;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<vask::TrajectoryReader>>(result));
}

inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline void putBigEndian(QByteArray& bytes, qint64 at, std::int32_t value)
{
    qToBigEndian(value, bytes.data() + at);
}

// The folder of trajectories, made by makeTrajectories() (from a test's
// initTestCase).
class TrajectoryFixture : public QObject
{
protected:
    QTemporaryDir m_dir;

    void makeTrajectories()
    {
        QVERIFY(m_dir.isValid());
        // Debian's own Python, where Debian's MDAnalysis is, whatever python3
        // comes first on the path.
        const QString python =
            QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
        QProcess make;
        make.start(python, {QStringLiteral(VASK_MAKE_TRAJECTORIES), m_dir.path()});
        QVERIFY(make.waitForFinished(120000));
        QVERIFY2(
            make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0,
            qPrintable(u"MDAnalysis could not write the test trajectories (scripts/install-deps "
                       "installs python3-mdanalysis): "_s +
                       QString::fromLocal8Bit(make.readAllStandardError())));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // MDAnalysis's reading of `name`: frames of 3 × atoms floats.
    std::vector<std::vector<float>> reference(const QString& name, int atoms) const
    {
        const QByteArray raw = bytesOf(path(name + u".f32"_s));
        const qsizetype each = qsizetype(atoms) * 3;
        std::vector<std::vector<float>> frames;
        for (qsizetype at = 0; at + each * 4 <= raw.size(); at += each * 4) {
            std::vector<float> xyz(static_cast<std::size_t>(each));
            for (qsizetype k = 0; k < each; ++k)
                xyz[std::size_t(k)] = qFromLittleEndian<float>(raw.constData() + at + 4 * k);
            frames.push_back(std::move(xyz));
        }
        return frames;
    }

    QList<qint64> offsets(const QString& name) const
    {
        QList<qint64> out;
        for (const QByteArray& line : bytesOf(path(name + u".offsets"_s)).split('\n'))
            if (!line.isEmpty())
                out << line.toLongLong();
        return out;
    }

    // Every frame of the reader against the expected ones, to `tolerance`
    // plus a part of the size of the coordinate (float32 throughout).
    static void compareFrames(vask::TrajectoryReader& reader,
                              const std::vector<std::vector<float>>& expected, float tolerance)
    {
        QCOMPARE(reader.frames(), qint64(expected.size()));
        std::vector<float> xyz(std::size_t(reader.atoms()) * 3);
        for (qint64 f = 0; f < reader.frames(); ++f) {
            const auto error = reader.read(f, xyz.data());
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
            QCOMPARE(xyz.size(), expected[std::size_t(f)].size());
            for (std::size_t k = 0; k < xyz.size(); ++k) {
                const float want = expected[std::size_t(f)][k];
                if (std::abs(xyz[k] - want) > tolerance + 1e-6f * std::abs(want))
                    QFAIL(qPrintable(
                        u"frame %1, atom %2, axis %3: read %4, MDAnalysis %5"_s.arg(f + 1)
                            .arg(k / 3 + 1)
                            .arg(k % 3)
                            .arg(xyz[k])
                            .arg(want)));
            }
        }
    }
};

} // namespace trajectorytest
