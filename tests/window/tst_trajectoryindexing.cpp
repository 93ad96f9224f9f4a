// XTCs opened in the window: while the host walks a long one for its frames
// (on a thread of its own) the strip says how far it is, then the usual
// report, and the frames found are the file's; a file closed to make room
// for others is opened again for its frames. The files are written by the
// test: a three-atom water, whose XTC frames are plain floats.
#include "browserengine.h"
#include "pageprobe.h"
#include "recordingreport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFrames = 100'000;
constexpr int kAtoms = 3;

// Atom `atom` of frame `frame` (from 0) of the file `shift`, in nm as the
// file holds it.
std::array<float, 3> placeOf(int frame, int atom, int shift = 0)
{
    return {0.1f * float(atom) + 1e-5f * float(frame), 0.2f * float(atom) + float(shift),
            -1e-5f * float(frame % 1000)};
}

void putBig(QByteArray& out, std::int32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void putBig(QByteArray& out, float value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// An XTC as GROMACS writes one of nine atoms or fewer: magic, atoms, step,
// time, the box, the atoms again, then the coordinates as floats.
QByteArray waterXtc(int frames, int shift = 0)
{
    QByteArray out;
    out.reserve(qsizetype(frames) * (56 + 12 * kAtoms));
    for (int f = 0; f < frames; ++f) {
        putBig(out, std::int32_t(1995));
        putBig(out, std::int32_t(kAtoms));
        putBig(out, std::int32_t(f));
        putBig(out, float(f));
        for (int k = 0; k < 9; ++k)
            putBig(out, k % 4 == 0 ? 3.0f : 0.0f);
        putBig(out, std::int32_t(kAtoms));
        for (int a = 0; a < kAtoms; ++a)
            for (const float v : placeOf(f, a, shift))
                putBig(out, v);
    }
    return out;
}

QByteArray waterGro()
{
    QByteArray out = "water\n    3\n";
    const char* names[] = {"OW", "HW1", "HW2"};
    for (int a = 0; a < kAtoms; ++a) {
        const auto p = placeOf(0, a);
        out += QString::asprintf("%5d%-5s%5s%5d%8.3f%8.3f%8.3f\n", 1, "SOL", names[a], a + 1,
                                 double(p[0]), double(p[1]), double(p[2]))
                   .toLatin1();
    }
    out += "   3.00000   3.00000   3.00000\n";
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

class TestTrajectoryIndexing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void progressThenTheReport();
    void fileClosedToMakeRoomIsOpenedAgain();

private:
    QTemporaryDir m_workDir;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    PageSession m_page{m_form, 10000, true};
};

void TestTrajectoryIndexing::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(writeFile(u"water.gro"_s, waterGro()));
    QVERIFY(writeFile(u"long.xtc"_s, waterXtc(kFrames)));
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    // The same page again, telling how far an open is from its start, so
    // that the test need not depend on how long the walk takes.
    QUrl url = m_form->WebBrowser2->url();
    url.setQuery(u"indexingafter=0"_s);
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    m_form->WebBrowser2->load(url);
    QVERIFY(loaded.wait(20000));
    QVERIFY(m_page.waitForState(
        [](const QVariantMap& s) { return !s.value(u"lastTag"_s).isNull(); }, 15000));
}

void TestTrajectoryIndexing::cleanupTestCase()
{
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestTrajectoryIndexing::progressThenTheReport()
{
    QCOMPARE(m_page.run(u"load water.gro"_s)[u"atoms"_s].toInt(), kAtoms);
    // Every text the strip shows, each in the task that showed it.
    m_page.evaluate(u"window.stripTexts = []; new MutationObserver(function () {"
                    " stripTexts.push(document.getElementById('status').textContent); })"
                    ".observe(document.getElementById('status'),"
                    " { childList: true, characterData: true, subtree: true }); true"_s);
    const QString report = u"long.xtc: 100,000 frames onto water.gro (3 atoms)"_s;
    const QVariantMap loaded = m_page.run(u"load long.xtc"_s, 120000);
    QCOMPARE(loaded[u"status"_s].toString(), report);
    const QStringList texts = m_page.evaluate(u"stripTexts"_s).toStringList();
    const QRegularExpression progress(u"^indexing long\\.xtc: (\\d+) %$"_s);
    QList<int> percents;
    qsizetype last = -1;
    for (qsizetype k = 0; k < texts.size(); ++k) {
        const auto match = progress.match(texts[k]);
        if (match.hasMatch()) {
            percents << match.captured(1).toInt();
            last = k;
        }
    }
    QVERIFY2(!percents.isEmpty(), qPrintable(texts.join(u" | "_s)));
    // How far it is only grows, and the report comes after it.
    for (qsizetype k = 1; k < percents.size(); ++k)
        QVERIFY(percents[k - 1] <= percents[k]);
    QVERIFY(percents.last() <= 100);
    QCOMPARE(texts.mid(last + 1).value(0), report);
    QCOMPARE(texts.last(), report);

    // The walk found every frame where it is: the last one as written.
    QCOMPARE(m_page.run(u"frame 100000"_s)[u"frame"_s].toInt(), kFrames);
    const QVariantList atoms = m_page.evaluate(u"vaskInterpreter.inspect('index 2')"_s).toList();
    QCOMPARE(atoms.size(), 1);
    const QVariantMap atom = atoms[0].toMap();
    const auto want = placeOf(kFrames - 1, 2);
    QCOMPARE(atom[u"x"_s].toFloat(), want[0] * 10.0f);
    QCOMPARE(atom[u"y"_s].toFloat(), want[1] * 10.0f);
    QCOMPARE(atom[u"z"_s].toFloat(), want[2] * 10.0f);
}

// The host keeps so many trajectories open; one whose molecule is still
// shown has its frames read again after the others closed it.
void TestTrajectoryIndexing::fileClosedToMakeRoomIsOpenedAgain()
{
    constexpr int kOthers = 8; // the host's TrajectoryServer::kMostOpen
    for (int k = 0; k <= kOthers; ++k)
        QVERIFY(writeFile(u"short%1.xtc"_s.arg(k), waterXtc(5, k)));
    m_page.run(u"load water.gro; load short0.xtc; load water.gro add"_s);
    for (int k = 1; k <= kOthers; ++k)
        QVERIFY(m_page.run(u"load short%1.xtc"_s.arg(k))[u"status"_s].toString().startsWith(
            u"short%1.xtc: 5 frames onto water.gro"_s.arg(k)));
    QCOMPARE(m_page.run(u"frame 4"_s)[u"status"_s].toString(), u"frame 4"_s);
    // Each molecule's atom at its own trajectory's frame 4: x tells the
    // frame, y the file.
    QList<std::pair<float, float>> shown;
    for (const QVariant& atom : m_page.evaluate(u"vaskInterpreter.inspect('index 1')"_s).toList())
        shown.append({atom.toMap()[u"y"_s].toFloat(), atom.toMap()[u"x"_s].toFloat()});
    std::sort(shown.begin(), shown.end());
    const auto at = [](int shift) {
        const auto p = placeOf(3, 1, shift);
        return std::pair{p[1] * 10.0f, p[0] * 10.0f};
    };
    QCOMPARE(shown, (QList<std::pair<float, float>>{at(0), at(kOthers)}));
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestTrajectoryIndexing test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_trajectoryindexing.moc"
