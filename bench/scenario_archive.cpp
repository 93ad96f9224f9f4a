// The archive's files to their first frame: a protein as mmCIF, plain and
// compressed (.cif.gz), fetched by its code from the cache, and as PDB plain
// and compressed, three times each, each time from caffeine.
//   vaskbench archive --protein FILE --out F
#include "gzipfile.h"
#include "harness.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "structurecache.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <vector>

namespace vaskbench {

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        die(u"cannot read "_qs + path);
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        die(u"cannot write "_qs + path);
}

// The atoms of a PDB file as the archive's mmCIF gives them (atom sites
// only: the secondary structure is left to the viewer either way).
QByteArray mmcifOf(const QByteArray& pdb, int& atoms)
{
    QByteArray out = "data_BENCH\n#\nloop_\n";
    for (const char* item :
         {"group_PDB", "id", "type_symbol", "label_atom_id", "label_comp_id", "label_asym_id",
          "label_seq_id", "Cartn_x", "Cartn_y", "Cartn_z", "auth_seq_id", "auth_asym_id"})
        out += QByteArray("_atom_site.") + item + '\n';
    atoms = 0;
    for (const QByteArray& line : pdb.split('\n')) {
        if (!line.startsWith("ATOM  ") && !line.startsWith("HETATM"))
            continue;
        const auto field = [&line](int from, int to) {
            const QByteArray f = line.mid(from, to - from).trimmed();
            return f.isEmpty() ? QByteArray("?") : f;
        };
        QByteArray element = field(76, 78);
        if (element == "?")
            element = field(12, 16).left(1);
        const QByteArray seq = field(22, 26);
        const QByteArray chain = field(21, 22);
        out += field(0, 6) + ' ' + QByteArray::number(++atoms) + ' ' + element + ' ' +
               field(12, 16) + ' ' + field(17, 20) + ' ' + chain + ' ' + seq + ' ' + field(30, 38) +
               ' ' + field(38, 46) + ' ' + field(46, 54) + ' ' + seq + ' ' + chain + '\n';
    }
    return out + "#\n";
}

QJsonObject runArchive(const ScenarioArgs& args)
{
    const QString protein = args.option(u"--protein"_qs);
    if (protein.isEmpty())
        die(u"archive needs --protein FILE"_qs);
    const QByteArray pdb = readAll(protein);
    int atoms = 0;
    const QByteArray cif = mmcifOf(pdb, atoms);
    writeAll(u"archive.cif"_qs, cif);
    writeAll(u"archive.cif.gz"_qs, gzipped(cif));
    writeAll(u"archive.pdb"_qs, pdb);
    writeAll(u"archive.pdb.gz"_qs, gzipped(pdb));
    // The code already in the cache, which the window's fetch is told of by
    // the environment it starts in.
    qputenv("XDG_CACHE_HOME", QDir::current().absoluteFilePath(u"cache"_qs).toUtf8());
    const QString cache = vask::StructureCache::defaultFolder();
    QDir().mkpath(cache);
    writeAll(cache + u"/1abc.cif.gz"_qs, gzipped(cif));

    Bench bench;
    const QList<std::pair<QString, QString>> variants = {
        {u"mmCIF"_qs, u"load archive.cif"_qs},
        {u"mmCIF, .cif.gz"_qs, u"load archive.cif.gz"_qs},
        {u"fetch of a cached code"_qs, u"fetch 1abc"_qs},
        {u"PDB"_qs, u"load archive.pdb"_qs},
        {u"PDB, .pdb.gz"_qs, u"load archive.pdb.gz"_qs}};
    QJsonArray rows;
    for (const auto& [name, statement] : variants) {
        QJsonArray runs;
        std::vector<double> frames;
        for (int i = 0; i < 3; ++i) {
            showCaffeine(bench);
            pause(300);
            QJsonObject r = timedRun(bench, statement, atoms);
            r[u"status"_qs] = bench.state()[u"status"_qs];
            runs.append(r);
            frames.push_back(r[u"toFrameMs"_qs].toDouble());
        }
        rows.append(QJsonObject{{u"name"_qs, name},
                                {u"statement"_qs, statement},
                                {u"toFrameMs"_qs, toJson(stats(frames))},
                                {u"runs"_qs, runs}});
    }
    return {{u"atoms"_qs, atoms},
            {u"cifBytes"_qs, double(cif.size())},
            {u"cifGzBytes"_qs, double(gzipped(cif).size())},
            {u"rows"_qs, rows},
            {u"errors"_qs, QJsonArray::fromStringList(bench.errors())}};
}

const bool registered =
    registerScenario({u"archive"_qs, u"--protein FILE"_qs, Scenario::Setup::Window, runArchive});

} // namespace

} // namespace vaskbench
