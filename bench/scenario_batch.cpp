// Scripts without a window: `vask -c "load 3aid.pdb; png out.png 2000 1500"`
// and the README's pocket job (`vask --run pocket.txt 3aid.pdb`, its picture
// 2000 × 1500) from the moment the process is started to its exit, on the
// display there is and on a private one; the private display's start on its
// own; each run's memory at its peak.
//   vaskbench batch --out F --protein 3aid.pdb [--runs N]
#include "privatedisplay.h"
#include "sampling.h"
#include "scenario.h"
#include "stats.h"
#include "util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <vector>

namespace vaskbench {

namespace {

const QString script = u"load 3aid.pdb; png out.png 2000 1500"_qs;

// The README's pocket session as a script file, its picture named out.png
// as the other run's.
const QString pocketScript = u"select lig ligand\n"
                             "select pocket byres (protein within 5 of lig)\n"
                             "hide everything; show stick pocket; show ball-and-stick lig\n"
                             "color element pocket; color yellow lig and elem C\n"
                             "zoom pocket\n"
                             "label pocket and name CA residue\n"
                             "measure lig and name O1, chain A and resi 25 and name OD1\n"
                             "png out.png 2000 1500 dpi 300\n"_qs;

enum class Job { Statements, Pocket };

QStringList argumentsOf(Job job)
{
    if (job == Job::Pocket)
        return {u"--run"_qs, u"pocket.txt"_qs, u"3aid.pdb"_qs};
    return {u"-c"_qs, script};
}

QProcess* startRun(bool privateDisplay, Job job = Job::Statements)
{
    auto* vask = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (privateDisplay)
        env.remove(u"DISPLAY"_qs);
    vask->setProcessEnvironment(env);
    vask->setStandardOutputFile(QProcess::nullDevice());
    vask->setStandardErrorFile(QProcess::nullDevice());
    QFile::remove(u"out.png"_qs);
    vask->start(QCoreApplication::applicationDirPath() + u"/vask"_qs, argumentsOf(job));
    return vask;
}

void checkRun(QProcess& vask)
{
    if (vask.exitStatus() != QProcess::NormalExit || vask.exitCode() != 0)
        die(u"a run of vask -c failed (exit %1)"_qs.arg(vask.exitCode()));
    if (QImageReader(u"out.png"_qs).size() != QSize(2000, 1500))
        die(u"a run of vask -c did not write its 2000 × 1500 picture"_qs);
}

// Start to exit, each run a fresh process; one unmeasured run first, so the
// libraries are in the page cache for every measured one.
QJsonObject timeRuns(bool privateDisplay, int runs, Job job = Job::Statements)
{
    std::vector<double> times;
    for (int i = -1; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess* vask = startRun(privateDisplay, job);
        if (!vask->waitForFinished(120000))
            die(u"a run of vask -c did not end"_qs);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        checkRun(*vask);
        delete vask;
        if (i >= 0)
            times.push_back(ms);
    }
    QJsonArray all;
    for (double t : times)
        all.append(t);
    return {{u"ms"_qs, toJson(stats(times))}, {u"runs"_qs, all}};
}

// The peak of the run's PSS (vask, its renderer and a private display's
// server), sampled every 20 ms; this bench's own process left out.
QJsonObject peakMemory(bool privateDisplay, Job job = Job::Statements)
{
    const double own = pss()[u"mb"_qs].toDouble();
    double peak = 0, peakRss = 0;
    QProcess* vask = startRun(privateDisplay, job);
    while (!vask->waitForFinished(20)) {
        const QJsonObject now = pss();
        if (now[u"mb"_qs].toDouble() - own > peak) {
            peak = now[u"mb"_qs].toDouble() - own;
            peakRss = now[u"rssMb"_qs].toDouble();
        }
    }
    checkRun(*vask);
    delete vask;
    return {{u"pssMb"_qs, peak}, {u"rssMb"_qs, peakRss}};
}

QJsonObject runBatchScenario(const ScenarioArgs& args)
{
    const QString protein = args.option(u"--protein"_qs);
    if (protein.isEmpty() || !QFile::exists(protein))
        die(u"usage: vaskbench batch --out F --protein 3aid.pdb [--runs N]"_qs);
    QFile::remove(u"3aid.pdb"_qs);
    if (!QFile::copy(protein, u"3aid.pdb"_qs))
        die(u"cannot copy the protein into the working folder"_qs);
    const int runs = args.option(u"--runs"_qs).isEmpty() ? 7 : args.option(u"--runs"_qs).toInt();
    QFile pocket(u"pocket.txt"_qs);
    if (!pocket.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        pocket.write(pocketScript.toUtf8()) < 0)
        die(u"cannot write pocket.txt into the working folder"_qs);
    pocket.close();

    // The private display as a run starts it, from the start of Xvfb to its
    // word that it takes clients, then ended.
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        PrivateDisplay display;
        QElapsedTimer clock;
        clock.start();
        if (!display.start(QSize(1024, 768)))
            die(display.error());
        starts.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return {{u"script"_qs, script},
            {u"onDisplay"_qs, timeRuns(false, runs)},
            {u"onPrivateDisplay"_qs, timeRuns(true, runs)},
            {u"privateDisplayStartMs"_qs, toJson(stats(starts))},
            {u"peakOnDisplay"_qs, peakMemory(false)},
            {u"peakOnPrivateDisplay"_qs, peakMemory(true)},
            {u"pocketScript"_qs, pocketScript},
            {u"pocketOnDisplay"_qs, timeRuns(false, runs, Job::Pocket)},
            {u"pocketPeakOnDisplay"_qs, peakMemory(false, Job::Pocket)},
            {u"cores"_qs, QThread::idealThreadCount()}};
}

const bool registeredBatch = registerScenario({u"batch"_qs, u"--protein 3aid.pdb [--runs N]"_qs,
                                               Scenario::Setup::CoreOnly, runBatchScenario});

} // namespace

} // namespace vaskbench
