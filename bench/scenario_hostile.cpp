// What the viewer does with what it should not be given, on a generated
// 5,000-atom protein in cartoon: thousands of view statements in one script,
// a renderer that dies with colours and 1,000 labels shown, and a table of
// damaged files of every format, hostile statements and oversized arguments,
// each timed to its answer with the scene and the page checked after it.
//   vaskbench hostile --protein FILE --out F
#include "gzipfile.h"
#include "harness.h"
#include "scenario.h"
#include "stats.h"
#include "util.h"
#include "webbrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <memory>
#include <optional>
#include <random>
#include <unistd.h>
#include <vector>

namespace vaskbench {

namespace {

// The page's answer to `js`, or nothing within `timeoutMs`: a page that no
// longer answers is a finding here, not the end of the run.
std::optional<QVariant> tryEvaluate(Bench& bench, const QString& js, int timeoutMs)
{
    // The callback shares ownership of the answer, because a reply may arrive after the wait has
    // given up. A plain local captured by reference would be gone by then, and the late write
    // would hit a dead stack frame.
    auto answer = std::make_shared<std::optional<QVariant>>();
    bench.form().WebBrowser2->runJavaScript(js, [answer](const QVariant& v) { *answer = v; });
    if (!waitFor([&] { return answer->has_value(); }, timeoutMs, 2))
        return std::nullopt;
    return **answer;
}

// Puts a trivial sum to the page with two seconds to answer. A timeout gives nothing and an empty
// reply converts to 0, so both count as not alive.
bool alive(Bench& bench)
{
    const auto two = tryEvaluate(bench, u"1 + 1"_qs, 2000);
    return two && two->toInt() == 2;
}

// Writes a file whole or ends the run, since a case on a half-written file would test something
// else. A short write counts as failure, and a leftover of the same name is replaced. The callers
// pass bare names, so the files land in the current directory.
void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        die(u"cannot write "_qs + name);
}

// The part of the state that tryCase compares before and after a case. View, colours and surfaces
// are not in it, so a case that only turns the protein still counts as having kept the scene.
QJsonObject sceneOf(Bench& bench)
{
    const QJsonObject s = bench.state();
    return {{u"atoms"_qs, s[u"atoms"_qs]},
            {u"models"_qs, s[u"models"_qs]},
            {u"labels"_qs, s[u"labels"_qs]}};
}

// The run of `tag` once its work is done (the recorder's "done").
QJsonObject doneRun(Bench& bench, const QString& tag, int timeoutMs)
{
    // Stays empty if the wait runs out, and callers test isEmpty() to tell a timeout from an
    // answer.
    QJsonObject run;
    waitFor(
        [&] {
            // Asked through tryEvaluate so that a page busy with a hostile statement only fails
            // this poll and is asked again.
            const auto runs = tryEvaluate(bench, u"JSON.stringify(window.benchRuns)"_qs, 2000);
            if (!runs)
                return false;
            // Text that does not parse gives an empty array, so the loop finds nothing and the
            // wait goes on. Tags are compared as numbers, and a run whose "done" is still null is
            // passed over as unfinished.
            for (const auto& r : QJsonDocument::fromJson(runs->toString().toUtf8()).array())
                if (r.toObject()[u"tag"_qs].toDouble() == tag.toDouble() &&
                    !r.toObject()[u"done"_qs].isNull()) {
                    run = r.toObject();
                    return true;
                }
            return false;
        },
        timeoutMs, 5);
    return run;
}

// Brings the scene to its known start, both at the beginning and after a case that changed it. It
// waits for the drawn frame and then holds the viewer's atom count against the one counted from
// the file, so a partial load ends the run instead of skewing later comparisons.
void loadProtein(Bench& bench, const QString& protein, int atoms)
{
    const QJsonObject run = bench.drawnRun(bench.send(u"load \"%1\""_qs.arg(protein)), 60000, 10);
    if (run.isEmpty() || bench.state()[u"atoms"_qs].toInt() != atoms)
        die(u"the protein did not load: "_qs + bench.state()[u"status"_qs].toString());
    bench.takeRuns();
}

// A script of many view statements: from the page starting it to its work
// done and to its frame, the frames it drew, and the statement after it,
// sent while it runs, to its answer and its own frame.
QJsonObject views(Bench& bench, const QString& name, const QString& script)
{
    bench.takeRuns();
    // The baseline for the frame count. The closing state is read after the follow-up statement
    // has been drawn too, so the difference covers the frames of both.
    const int drawn0 = bench.state()[u"framesDrawn"_qs].toInt();
    const QString tag = bench.send(script);
    // The next line only once this one is read: the command file holds one.
    waitFor(
        [&] {
            // True as soon as the page lists the run, finished or not, so the next statement goes
            // out while a long script may still be working.
            return bench
                .evaluate(
                    u"window.benchRuns.some(function (r) { return r.tag == %1; })"_qs.arg(tag))
                .toBool();
        },
        60000, 2);
    const QString next = bench.send(u"count all"_qs);
    const QJsonObject run = bench.drawnRun(tag, 180000, 5);
    const QJsonObject after = bench.drawnRun(next, 180000, 5);
    const QJsonObject s = bench.state();
    // Times here are differences between stamps of the page's own runs, so no clock of this
    // process enters. With start 1000, done 1400 and frame 1416, workMs is 400 and toFrameMs 416;
    // a follow-up done at 1405 gives nextAnsweredMs 5.
    const double start = run[u"start"_qs].toDouble();
    const double done = run[u"done"_qs].toDouble();
    bench.takeRuns();
    // Statements are counted from the semicolons in the command: 1,000 joined copies of "rotate y
    // 1; zoom 100" hold 1,999 of them and give 2,000. A "script FILE" command counts as 1,
    // whatever its file holds.
    return {{u"name"_qs, name},
            {u"statements"_qs, int(script.count(u';') + 1)},
            {u"workMs"_qs, done - start},
            {u"toFrameMs"_qs, run[u"frame"_qs].toDouble() - start},
            {u"nextAnsweredMs"_qs, after[u"done"_qs].toDouble() - done},
            {u"nextFrameMs"_qs, after[u"frame"_qs].toDouble() - done},
            {u"framesDrawn"_qs, s[u"framesDrawn"_qs].toInt() - drawn0},
            {u"status"_qs, s[u"status"_qs].toString()}};
}

// Kills the renderer with the protein shown, coloured and labelled, and
// times the viewer back with all of it.
QJsonObject restart(Bench& bench, int atoms)
{
    WebBrowser* browser = bench.form().WebBrowser2;
    const QJsonObject before = bench.state();
    // Read before the kill, as the renderer that takes over is another process with another pid.
    const qint64 pid = browser->renderProcessPid();
    bool ended = false, loaded = false;
    // Both handlers are connected before the kill so that neither signal can be missed. They write
    // to locals by reference, which is why they must be disconnected before this function returns.
    const auto onEnd = QObject::connect(browser, &WebBrowser::rendererTerminated,
                                        [&ended](int, int) { ended = true; });
    const auto onLoad =
        QObject::connect(browser, &WebBrowser::loadFinished, [&loaded](bool) { loaded = true; });
    // Taken on this side, while the replay times come from the page. Subtracting one from the
    // other works only because both count milliseconds from the epoch.
    const double t0 = epochMs();
    // The pid test must come first: kill() with 0 signals the whole process group of the caller,
    // and with -1 every process it may signal. The wait for the end signal is reached only if the
    // kill was accepted.
    const bool killed =
        pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0 && waitFor([&] { return ended; }, 10000, 2);
    // Questions to a page that is still loading hold it up: none before.
    waitFor([&] { return loaded; }, 20000, 5);
    QObject::disconnect(onEnd);
    QObject::disconnect(onLoad);
    // If no load is reported, this is simply how long the waits lasted, so read it together with
    // sameScene.
    const double loadedMs = epochMs() - t0;
    // The page's own clock of the replay: began, ended, its frame drawn.
    QJsonObject times;
    const bool back =
        killed && waitFor(
                      [&] {
                          // Before the replay has left its times, the page answers "null", which
                          // parses to an empty object. The missing "drawn" is then not a number,
                          // and the polling goes on.
                          const auto a = tryEvaluate(
                              bench, u"JSON.stringify(window.vaskRestore || null)"_qs, 1000);
                          times = a ? QJsonDocument::fromJson(a->toString().toUtf8()).object()
                                    : QJsonObject();
                          return !times[u"drawn"_qs].isNull() && times[u"drawn"_qs].isDouble();
                      },
                      30000, 20);
    // The state is asked for only once the replay has drawn; otherwise the scene stays empty and
    // sameScene comes out false.
    const QJsonObject s = back ? bench.state() : QJsonObject();
    const QString status = s[u"status"_qs].toString();
    // Equality with the state before the kill is not enough alone, since two wrong scenes could
    // agree. The atom count must also match the file, and the status must report the restoration.
    const bool same = back && s[u"atoms"_qs] == before[u"atoms"_qs] &&
                      s[u"labels"_qs] == before[u"labels"_qs] &&
                      s[u"view"_qs] == before[u"view"_qs] && s[u"atoms"_qs].toInt() == atoms &&
                      status.contains(u"what was shown is back"_qs);
    // Turns a page time into milliseconds since the kill: with t0 at 1,000,000 and "began" at
    // 1,000,850 it gives 850. Without a completed replay it gives NAN, which Qt writes to JSON as
    // null, so a failure cannot pass for a time of zero.
    const auto since = [&](const char* key) {
        return back ? times[QString::fromLatin1(key)].toDouble() - t0 : NAN;
    };
    return {{u"pageLoadedMs"_qs, loadedMs},
            {u"replayBeganMs"_qs, since("began")},
            {u"replayEndedMs"_qs, since("ended")},
            {u"drawnMs"_qs, since("drawn")},
            {u"statements"_qs, times[u"statements"_qs]},
            {u"labels"_qs, s[u"labels"_qs]},
            {u"sameScene"_qs, same},
            {u"status"_qs, status.left(300)}};
}

// One row of the table. Kind and name only label the result; script is sent to the viewer
// unchanged as a single command.
struct Case
{
    QString kind;
    QString name;
    QString script;
};

// Reserves the full size first so that long results do not regrow as they are built: 100,000
// copies of the 13-byte "MODEL\nENDMDL\n" make 1.3 MB.
QByteArray repeated(const QByteArray& unit, int times)
{
    QByteArray out;
    out.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Damaged files of every format the viewer reads, written here.
std::vector<Case> badFiles()
{
    // The seed is fixed and the standard defines this generator's output, so the noise files hold
    // the same bytes on each run and results stay comparable.
    std::mt19937 random(15);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = char(random() & 0xff);
    // A well-formed atom record, so that in conect.pdb the bonds to absent atoms are the only
    // thing wrong.
    const QByteArray pdbAtom =
        "ATOM      1  CA  ALA A   1      11.104  13.207   2.100  1.00 20.00           C\n";
    // The name serves as file name, as argument of "load" and, through its extension, as part of
    // the case's kind; "what" becomes the case's name in the results.
    struct File
    {
        const char* name;
        const char* what;
        QByteArray bytes;
    };
    // Entries given as literals end at their first zero byte. The noise is passed as a QByteArray
    // with its own length, so zero bytes within it reach the file.
    const std::vector<File> files = {
        {"count-too-big.xyz", "atom count above its lines", "5\nx\nC 0 0 0\nC 1 0 0\n"},
        {"no-count.xyz", "no atom count", "C 0 0 0\nH 1 0 0\n"},
        {"words.xyz", "a word for a coordinate", "2\nx\nC 0 zero 0\nH 1 0 0\n"},
        {"trillion.xyz", "atom count of 10^12", "1000000000000\nx\nC 0 0 0\n"},
        {"overflow.xyz", "coordinate 1e400", "1\nx\nC 1e400 0 0\n"},
        {"far.xyz", "atom 5 million Å away", "2\nx\nC 0 0 0\nC 5000000 0 0\n"},
        {"extra.xyz", "more lines than its count", "1\nx\nC 0 0 0\nC 1 1 1\n"},
        {"noise.xyz", "random bytes", noise},
        {"empty.xyz", "empty", ""},
        {"letters.pdb", "letters in the coordinate columns",
         "ATOM      1  CA  ALA A   1      abcdefghijklmnopqrstuvwx  1.00 20.00           C\n"},
        {"cut.pdb", "records cut short", "ATOM      1  CA  ALA A   1      1.0\nATOM      2\n"},
        {"remarks.pdb", "remarks only", repeated("REMARK   1 nothing here\n", 1000)},
        {"nan.pdb", "NaN coordinates",
         "HETATM    1  O   HOH A   1         nan     nan     nan  1.00 20.00           O\n"},
        {"models.pdb", "100,000 empty MODEL records", repeated("MODEL\nENDMDL\n", 100000)},
        {"conect.pdb", "CONECT to atoms that are not there", pdbAtom + "CONECT    1 99999 88888\n"},
        {"noise.pdb", "random bytes", noise},
        {"counts.sdf", "counts line of 999 atoms, 2 given",
         "x\n  vask\n\n999  0  0  0  0  0  0  0  0  0999 V2000\n    0.0000    0.0000    0.0000 C   "
         "0  0\n"
         "    1.0000    0.0000    0.0000 O   0  0\nM  END\n$$$$\n"},
        {"nocounts.sdf", "no counts line", "x\n\n\nM  END\n$$$$\n"},
        {"bond.sdf", "bond to atom 50 of 2",
         "x\n  vask\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n    0.0000    0.0000    0.0000 C   "
         "0  0\n"
         "    1.2000    0.0000    0.0000 O   0  0\n  1 50  1  0\nM  END\n$$$$\n"},
        {"v3000.sdf", "V3000 block of garbage",
         "x\n\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\nM  V30 COUNTS 9 9 0 0 "
         "0\n"
         "M  V30 garbage\nM  END\n"},
        {"dollars.sdf", "10,000 empty records", repeated("$$$$\n", 10000)},
        {"fields.mol2", "atom lines short of fields",
         "@<TRIPOS>MOLECULE\nx\n 2 0 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n1 C\n2 O 1.0\n"},
        {"claims.mol2", "header of 100 atoms, 1 given",
         "@<TRIPOS>MOLECULE\nx\n 100 0 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
         "      1 C1    0.0000    0.0000    0.0000 C.3   1 LIG  0.0000\n"},
        {"bond.mol2", "bond to atom 99",
         "@<TRIPOS>MOLECULE\nx\n 1 1 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
         "      1 C1    0.0000    0.0000    0.0000 C.3   1 LIG  0.0000\n@<TRIPOS>BOND\n     1    1 "
         "  99 1\n"},
        {"nosections.mol2", "no sections", "this is not a mol2 file\n"},
        {"noatoms.cif", "a loop without atom sites", "data_x\nloop_\n_cell.length_a\n10.0\n"},
        {"columns.cif", "fewer values than columns",
         "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
         "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\nATOM 1 C 1.0\n"},
        {"text.cif", "text field never closed", "data_x\n_struct.title\n;\nnever closed\n"},
        {"unknown.cif", "coordinates given as ?",
         "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
         "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\nATOM 1 C ? ? ?\n"},
        {"shifted.pqr", "columns missing",
         "ATOM      1  N   ALA     1\nATOM      2  CA  ALA     1      1.0\n"},
        {"charge.pqr", "letters for charge and radius",
         "ATOM      1  N   ALA     1       0.000   0.000   0.000 charge radius\n"},
        {"remarks.pqr", "no atoms", "REMARK nothing\nEND\n"},
        {"count.gro", "atom count of 100, 2 given",
         "x\n100\n    1ALA      N    1   0.000   0.000   0.000\n    1ALA     CA    2   0.100   "
         "0.000   0.000\n"},
        {"nobox.gro", "no box line", "x\n1\n    1ALA      N    1   0.000   0.000   0.000\n"},
        {"letters.gro", "letters for coordinates",
         "x\n1\n    1ALA      N    1   a.bcd   e.fgh   i.jkl\n   1.0 1.0 1.0\n"},
        {"billion.gro", "atom count of 10^9", "x\n1000000000\n   1.0 1.0 1.0\n"},
        {"atoms.cube", "10^9 atoms claimed",
         "x\ny\n1000000000 0.0 0.0 0.0\n10 0.1 0.0 0.0\n10 0.0 0.1 0.0\n10 0.0 0.0 0.1\n"},
        {"grid.cube", "grid of 1000^3 points, 3 given",
         "x\ny\n1 0.0 0.0 0.0\n1000 0.1 0.0 0.0\n1000 0.0 0.1 0.0\n1000 0.0 0.0 0.1\n"
         "6 0.0 0.0 0.0 0.0\n1.0 2.0 3.0\n"},
        {"short.cube", "two lines", "x\ny\n"},
        {"negative.cube", "negative atom count and garbage", "x\ny\n-5 0 0 0\ngarbage\n"},
    };
    std::vector<Case> out;
    for (const File& f : files) {
        writeFile(QString::fromLatin1(f.name), f.bytes);
        const QString name = QString::fromLatin1(f.name);
        // The suffix is the text after the last dot, so far.xyz is filed under "bad .xyz file".
        // The descriptions are decoded as UTF-8 because some contain Å.
        out.push_back({u"bad ."_qs + QFileInfo(name).suffix() + u" file"_qs,
                       QString::fromUtf8(f.what), u"load "_qs + name});
    }
    // Bigger than the viewer reads.
    writeFile(u"huge.xyz"_qs, "1\n" + QByteArray(520 * 1000 * 1000, ' ') + "\nC 0 0 0\n");
    // The file has a count of 1, a title line of 520,000,000 spaces and one atom, so its size is
    // the only thing wrong with it.
    out.push_back({u"bad .xyz file"_qs, u"520 MB"_qs, u"load huge.xyz"_qs});
    // A small file that unpacks to more than the viewer reads.
    writeFile(u"bomb.xyz.gz"_qs, gzipped(QByteArray(1000 * 1000, ' '), 600));
    // 1,000,000 spaces taken 600 times make the 600 MB, and such uniform data packs very small.
    out.push_back({u"bad .gz file"_qs, u"unpacks to 600 MB"_qs, u"load bomb.xyz.gz"_qs});
    // The result is not checked: mkdir also returns false when the folder is left from an earlier
    // run, and that folder serves the case just as well.
    QDir().mkdir(u"folder.pdb"_qs);
    out.push_back({u"not a file"_qs, u"a folder named .pdb"_qs, u"load folder.pdb"_qs});
    out.push_back({u"not a file"_qs, u"missing"_qs, u"load /nonexistent/x.pdb"_qs});
    out.push_back({u"not a file"_qs, u"no extension"_qs, u"load caffeine"_qs});
    return out;
}

// Writes the script files that some statements run, then returns the table, so the files exist
// before any case is sent.
std::vector<Case> hostileStatements()
{
    const QString x100k(100000, u'x');
    writeFile(u"deep.txt"_qs, "script deep.txt\n");
    writeFile(u"many.txt"_qs, repeated("rotate y 1\n", 25000));
    QByteArray noise(4096, '\0');
    // Another seed than in badFiles, so the script noise differs from the noise in the structure
    // files.
    std::mt19937 random(7);
    for (char& c : noise)
        c = char(random() & 0xff);
    writeFile(u"noise.txt"_qs, noise);
    // Puts the separator only between copies: three of "not" with a space give "not not not". The
    // callers therefore add the space before what follows.
    const auto times = [](const QString& unit, int n, const QString& between) {
        QStringList parts;
        for (int i = 0; i < n; ++i)
            parts << unit;
        return parts.join(between);
    };
    // Numbers written as 1 and 400 zeros exceed the largest double, about 1.8e308, while 1e308
    // still fits, so both sides of that limit are tried. The label and surface pairs take back
    // what they show within the same script, so the scene compared afterwards is the one without
    // it.
    return {
        {u"label"_qs, u"text of 100,000 characters"_qs, u"label all \"%1\""_qs.arg(x100k)},
        {u"label"_qs, u"text of 201 characters"_qs, u"label all \"%1\""_qs.arg(QString(201, u'x'))},
        {u"label"_qs, u"every atom, by element"_qs, u"label all element; label off"_qs},
        {u"surface"_qs, u"over every atom"_qs, u"show surface; hide surface"_qs},
        {u"selection"_qs, u"100,000 nested parentheses"_qs,
         u"count "_qs + QString(100000, u'(') + u"all"_qs + QString(100000, u')')},
        {u"selection"_qs, u"3,000 nots"_qs,
         u"count "_qs + times(u"not"_qs, 3000, u" "_qs) + u" all"_qs},
        {u"selection"_qs, u"within 10^9 Å"_qs, u"count all within 1000000000 of all"_qs},
        {u"selection"_qs, u"within 10^400 Å"_qs,
         u"count all within 1%1 of all"_qs.arg(QString(400, u'0'))},
        {u"selection"_qs, u"500 withins in a row"_qs,
         u"count "_qs + times(u"all within 5 of"_qs, 500, u" "_qs) + u" all"_qs},
        {u"name"_qs, u"name of 10,000 characters"_qs,
         u"select %1 all"_qs.arg(QString(10000, u'n'))},
        {u"argument"_qs, u"rotate 1e308"_qs, u"rotate y 1e308"_qs},
        {u"argument"_qs, u"rotate 10^400"_qs, u"rotate y 1%1"_qs.arg(QString(400, u'0'))},
        {u"argument"_qs, u"zoom 10^9 %"_qs, u"zoom 1000000000"_qs},
        {u"argument"_qs, u"zoom 0.0001 %"_qs, u"zoom 0.0001"_qs},
        {u"argument"_qs, u"play 10^6 a second"_qs, u"play 1000000"_qs},
        {u"argument"_qs, u"frame 10^12"_qs, u"frame 1000000000000"_qs},
        {u"argument"_qs, u"colour component 10^400"_qs,
         u"background [1%1,0,0]"_qs.arg(QString(400, u'0'))},
        {u"argument"_qs, u"colour name of 100,000 characters"_qs, u"color "_qs + x100k},
        {u"argument"_qs, u"measure over every atom"_qs, u"measure all, all, all, all"_qs},
        {u"word"_qs, u"command word of 100,000 characters"_qs, x100k},
        {u"word"_qs, u"help on 100,000 characters"_qs, u"help "_qs + x100k},
        {u"script"_qs, u"a script that runs itself"_qs, u"script deep.txt"_qs},
        {u"script"_qs, u"a script file of 25,000 statements"_qs, u"script many.txt"_qs},
        {u"script"_qs, u"a script file of random bytes"_qs, u"script noise.txt"_qs},
        {u"script"_qs, u"25,000 statements in one command"_qs,
         times(u"count index 0"_qs, 25000, u";"_qs)},
        {u"script"_qs, u"one command of 4.2 million characters"_qs,
         u"echo "_qs + QString(4200000, u'e')},
        {u"script"_qs, u"a quote never closed"_qs, u"load \"caffeine.xyz"_qs},
    };
}

// Runs one case: notes the scene, sends the script, waits up to a minute, then checks the page and
// the scene. If the scene changed, the protein is loaded again so that the next case starts from
// the same atoms, models and labels.
QJsonObject tryCase(Bench& bench, const Case& c, const QString& protein, int atoms)
{
    const QJsonObject before = sceneOf(bench);
    bench.takeRuns();
    const double t0 = epochMs();
    const QString tag = bench.send(c.script);
    const QJsonObject run = doneRun(bench, tag, 60000);
    // From sending here to the page's "done", so delivery of the command is included. NAN marks a
    // case with no answer within the minute, which is kept apart from a dead page: the page may
    // still pass the check below.
    const double answered = run.isEmpty() ? NAN : run[u"done"_qs].toDouble() - t0;
    const bool pageAlive = alive(bench);
    QString status;
    QJsonObject after;
    // A page that failed the check is not asked for more. "after" then stays empty, and atomsAfter
    // is left out of the result, because Qt drops a key whose value is undefined.
    if (pageAlive) {
        status = bench.state()[u"status"_qs].toString();
        after = sceneOf(bench);
    }
    const bool kept = pageAlive && after == before;
    if (pageAlive && !kept)
        loadProtein(bench, protein, atoms);
    // Long texts are cut for the report only, after the full script was sent: 100,000 characters
    // become 57 and an ellipsis. The status is cut the same way above 200.
    return {{u"kind"_qs, c.kind},
            {u"name"_qs, c.name},
            {u"statement"_qs, c.script.size() > 60 ? c.script.left(57) + u"…"_qs : c.script},
            {u"answeredMs"_qs, answered},
            {u"error"_qs, status.startsWith(u"error:"_qs)},
            {u"status"_qs, status.size() > 200 ? status.left(197) + u"…"_qs : status},
            {u"sceneKept"_qs, kept},
            {u"atomsBefore"_qs, before[u"atoms"_qs]},
            {u"atomsAfter"_qs, after[u"atoms"_qs]},
            {u"alive"_qs, pageAlive}};
}

QJsonObject runHostile(const ScenarioArgs& args)
{
    // Made absolute so that the path does not depend on the directory from which it is later
    // resolved.
    const QString protein = QFileInfo(args.option(u"--protein"_qs)).absoluteFilePath();
    if (!QFileInfo(protein).isFile())
        die(u"hostile needs --protein FILE"_qs);
    int atoms = 0;
    {
        QFile file(protein);
        if (!file.open(QIODevice::ReadOnly))
            die(u"cannot read "_qs + protein);
        // Each matching line adds 1, as true converts to 1. The two spaces belong to the
        // six-column PDB record name. The total is what each later load must reach.
        for (const QByteArray& line : file.readAll().split('\n'))
            atoms += line.startsWith("ATOM  ") || line.startsWith("HETATM");
    }
    Bench bench;
    QJsonObject out;
    out[u"atoms"_qs] = atoms;
    pause(1000);
    loadProtein(bench, protein, atoms);

    // --part views|table|restart runs one part alone (for a closer look).
    const QString part = args.option(u"--part"_qs);
    // With no --part all three parts run. A name that matches none runs nothing beyond the load,
    // and the result arrays stay empty.
    const auto runs = [&part](const QString& name) { return part.isEmpty() || part == name; };

    // Many view statements in one script, in cartoon as loaded.
    QJsonArray viewRuns;
    const auto lines = [](const QString& unit, int n) {
        QStringList parts;
        for (int i = 0; i < n; ++i)
            parts << unit;
        return parts;
    };
    if (runs(u"views"_qs)) {
        // The same 2,000 turns as the first case but read from a file, so the two timings differ
        // only in how the statements arrive.
        writeFile(u"turns.txt"_qs, lines(u"rotate y 1"_qs, 2000).join(u'\n').toUtf8());
        viewRuns.append(views(bench, u"2,000 × rotate y 1, one command"_qs,
                              lines(u"rotate y 1"_qs, 2000).join(u';')));
        viewRuns.append(
            views(bench, u"2,000 × rotate y 1, script FILE"_qs, u"script turns.txt"_qs));
        viewRuns.append(views(bench, u"1,000 × rotate y 1; zoom 100"_qs,
                              lines(u"rotate y 1; zoom 100"_qs, 1000).join(u';')));
    }
    out[u"views"_qs] = viewRuns;

    // The table.
    QJsonArray cases;
    std::vector<Case> all;
    if (runs(u"table"_qs)) {
        // Called only when the table is wanted, since building the cases writes all their files,
        // one of them 520 MB.
        all = badFiles();
        for (const Case& c : hostileStatements())
            all.push_back(c);
    }
    for (const Case& c : all) {
        // Printed before the case starts, so if the run hangs or dies the last line names the case
        // responsible.
        std::fprintf(stderr, "bench: hostile: %s: %s\n", qPrintable(c.kind), qPrintable(c.name));
        const QJsonObject r = tryCase(bench, c, protein, atoms);
        cases.append(r);
        // Later cases need a page that answers, so the first one that silences it ends the run
        // with its name.
        if (!r[u"alive"_qs].toBool())
            die(u"the page stopped answering after "_qs + c.name);
    }
    out[u"cases"_qs] = cases;

    // A renderer death with colours and 1,000 labels shown.
    QJsonArray restarts;
    std::vector<double> back;
    if (runs(u"restart"_qs)) {
        // Afresh: the journal then holds the load and these, not the table's.
        loadProtein(bench, protein, atoms);
        // Indices 0 to 999 give the 1,000 labels, and the turn and zoom move the view off its
        // default, so a restart that lost either would fail the comparison.
        const QString dressed = u"color spectrum; color white chain B and name CA; "
                                "label index 0-999 element; rotate x 30; zoom 120"_qs;
        if (bench.drawnRun(bench.send(dressed), 60000, 10).isEmpty())
            die(u"the colours and labels were never drawn"_qs);
        pause(1500); // the view is saved within a second
        // Four deaths, 31 s apart: never three within a minute, which would
        // stop the reloads.
        for (int i = 0; i < 4; ++i) {
            // No pause before the first death. The later ones each wait 31 s, so any three in a
            // row span at least 62 s.
            if (i > 0)
                pause(31000);
            const QJsonObject r = restart(bench, atoms);
            restarts.append(r);
            // Only restarts that brought back the same scene enter the timing statistics, which
            // keeps the NAN of a failed one out. The failure itself still shows in the restarts
            // array.
            if (r[u"sameScene"_qs].toBool())
                back.push_back(r[u"drawnMs"_qs].toDouble());
        }
    }
    out[u"restarts"_qs] = restarts;
    out[u"restartMs"_qs] = toJson(stats(back));
    out[u"drawing"_qs] = bench.state()[u"drawing"_qs];
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

// The scenario is registered while this constant is initialised at program start, so nothing has
// to call into this code by name.
const bool registered =
    registerScenario({u"hostile"_qs, u"--protein FILE [--part views|table|restart]"_qs,
                      Scenario::Setup::Window, runHostile});

} // namespace

} // namespace vaskbench
