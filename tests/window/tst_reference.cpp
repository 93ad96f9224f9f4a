// The language reference's examples of the statements that draw on the
// page's canvas (png, movie), run in the real browser engine as the
// reference shows them: after loading the protease, in order. The node
// doctest (tests/page/language/reference.test.js) runs every other example.
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "workfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The lines of the ```vask blocks in the part of the statement `word`:
// from its heading ### `word` to the next heading of that level or above.
QStringList examplesOf(const QString& reference, const QString& word)
{
    QStringList out;
    bool inPart = false;
    bool inBlock = false;
    bool runnable = false; // the block is ```vask
    // Four hashes do not match, since whitespace must follow at most three, so a "#### More"
    // heading leaves the part open. Headings are looked for outside blocks, so a script line
    // starting with "# " cannot end the part.
    static const QRegularExpression heading(u"^#{1,3}\\s"_s);
    for (const QString& line : reference.split(u'\n')) {
        if (inBlock) {
            if (line.trimmed() == u"```"_s)
                inBlock = false;
            else if (inPart && runnable && !line.trimmed().isEmpty())
                out << line.trimmed();
        } else if (line.startsWith(u"```"_s)) {
            inBlock = true;
            // A fence of another kind still opens a block. Otherwise its closing ``` would be
            // taken for an opening one, and the text after it would be skipped as code.
            runnable = line.trimmed() == u"```vask"_s;
        } else if (heading.match(line).hasMatch()) {
            inPart = line.trimmed() == u"### `"_s + word + u'`';
        }
    }
    return out;
}

} // namespace

class TestReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void examplesFindTheirPart();
    void drawingExamplesWrite_data();
    void drawingExamplesWrite();

private:
    QTemporaryDir m_workDir;
    QString m_reference;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Works on m_form itself, as a unique_ptr cannot be copied, and so is declared after it.
    PageSession m_page{m_form, 10000, true};
};

void TestReference::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    // The examples name their files without a folder, so both the protease they load and the
    // pictures they write belong to this temporary folder.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"3aid.pdb"_s));
    QFile reference(QStringLiteral(VASK_LANGUAGE_REFERENCE));
    QVERIFY(reference.open(QIODevice::ReadOnly));
    m_reference = QString::fromUtf8(reference.readAll());
}

void TestReference::init()
{
    // Runs before each data row too, so a message from one row is not counted against the next.
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY2(m_page.state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
}

void TestReference::cleanup()
{
    // The window goes before the report is read: it was opened with a raw pointer to the report,
    // and messages from its closing count as well.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestReference::examplesFindTheirPart()
{
    const QString page =
        u"### `png`\nUsage: x\n```vask\npng a.png\n\npng b.png 10 10\n```\n```\nnot run\n```\n"
        "#### More\n```vask\npng c.png\n```\n### `movie`\n```vask\nmovie m.gif\n```\n"
        "## Other\n```vask\npng d.png\n```\n"_s;
    QCOMPARE(examplesOf(page, u"png"_s),
             (QStringList{u"png a.png"_s, u"png b.png 10 10"_s, u"png c.png"_s}));
    QCOMPARE(examplesOf(page, u"movie"_s), QStringList{u"movie m.gif"_s});
    // A word without a heading gives an empty list, not an error; drawingExamplesWrite has to
    // check for that itself.
    QCOMPARE(examplesOf(page, u"save"_s), QStringList());
}

void TestReference::drawingExamplesWrite_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("png") << u"png"_s;
    QTest::newRow("movie") << u"movie"_s;
}

void TestReference::drawingExamplesWrite()
{
    QFETCH(QString, word);
    const QStringList examples = examplesOf(m_reference, word);
    // With no examples the loop below would run zero times and the test would pass.
    QVERIFY2(!examples.isEmpty(), qPrintable(u"the reference shows no example of "_s + word));
    // Loaded once per row, so later examples run on the page as the earlier ones left it.
    const QVariantMap loaded = m_page.run(u"load 3aid.pdb"_s);
    QVERIFY2(!loaded.value(u"failed"_s).toBool(), qPrintable(loaded.value(u"status"_s).toString()));
    for (const QString& example : examples) {
        const QVariantMap after = m_page.run(example, 180000);
        const QString status = after.value(u"status"_s).toString();
        QVERIFY2(!after.value(u"failed"_s).toBool(), qPrintable(example + u" -> "_s + status));
        // What it wrote is there, under the name it gave.
        const QString name = example.section(u' ', 1, 1);
        // For "png b.png 10 10" the name is "b.png" and the status must begin "saved b.png (". The
        // bracket keeps a longer name from matching.
        QVERIFY2(status.startsWith(u"saved "_s + name + u" ("_s),
                 qPrintable(example + u" -> "_s + status));
        // QFileInfo gives size 0 for a missing file, so this catches both an absent and an empty
        // one.
        QVERIFY2(QFileInfo(name).size() > 0, qPrintable(name));
    }
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestReference test;
    // The result is the number of failed tests, so the process exits with 0 when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reference.moc"
