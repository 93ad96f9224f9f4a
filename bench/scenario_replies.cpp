// What the reply file costs: from the page finishing a line to the host
// having written vaskreply.json, and a program's round trip through the
// Python client (write the line, the page runs it, read the reply) with
// `count all` on a loaded protein.
//   vaskbench replies --protein FILE --out F [--runs N]
#include "harness.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"
#include "viewerreplies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <map>
#include <vector>

namespace vaskbench {

namespace {

QJsonObject readReply()
{
    QFile file(u"vaskreply.json"_qs);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject runReplies(const ScenarioArgs& args)
{
    const QString protein = QFileInfo(args.option(u"--protein"_qs)).absoluteFilePath();
    const QString runsText = args.option(u"--runs"_qs);
    const int runs = runsText.isEmpty() ? 40 : runsText.toInt();
    if (!QFileInfo(protein).isFile())
        die(u"replies needs --protein FILE"_qs);

    Bench bench;
    pause(2000);
    auto* replies = bench.form().findChild<ViewerReplies*>();
    if (!replies)
        die(u"the window has no reply channel"_qs);
    // Queued: the slot runs once done() has returned, with the file written.
    // Direct: when the page's reply reaches the host, before it is written.
    std::map<QString, double> written, arrived;
    QObject::connect(replies, &ViewerReplies::lineDone, replies,
                     [&arrived](const QString& tag) { arrived[tag] = epochMs(); });
    QObject::connect(
        replies, &ViewerReplies::lineDone, replies,
        [&written](const QString& tag) { written[tag] = epochMs(); }, Qt::QueuedConnection);

    const int atoms = atomsOf(protein);
    timedLoad(bench, protein, atoms);
    const QJsonObject clock = bench.clockCheck();
    const double offset = clock[u"pageMinusHostMs"_qs].toDouble();

    std::vector<double> lag, channel;
    for (int i = 0; i < runs; ++i) {
        bench.takeRuns();
        const QString tag = bench.send(u"count all"_qs);
        if (!waitFor(
                [&] {
                    const QJsonObject r = readReply();
                    return r[u"tag"_qs].toString() == tag &&
                           r[u"state"_qs].toString() == u"done"_qs && written.count(tag);
                },
                30000, 2))
            die(u"no reply for count all"_qs);
        const QJsonArray got = bench.takeRuns();
        double done = 0;
        for (const auto& r : got)
            if (r.toObject()[u"tag"_qs].toDouble() == tag.toDouble())
                done = r.toObject()[u"done"_qs].toDouble();
        if (done == 0)
            die(u"the page's run of count all was not recorded"_qs);
        lag.push_back(written[tag] - (done - offset));
        channel.push_back(arrived[tag] - (done - offset));
        pause(20);
    }

    // The client, in its own process, while this window answers.
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PYTHONPATH"_qs, QStringLiteral(VASK_CLIENT_DIR));
    env.insert(u"PYTHONDONTWRITEBYTECODE"_qs, u"1"_qs);
    client.setProcessEnvironment(env);
    client.start(u"python3"_qs, {QStringLiteral(VASK_BENCH_DIR "/client_roundtrip.py"),
                                 QDir::currentPath(), QString::number(runs * 2)});
    if (!waitFor([&] { return client.state() == QProcess::NotRunning; }, 120000))
        die(u"the client's round trips never ended"_qs);
    const QJsonObject answer = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    if (client.exitCode() != 0 || answer.isEmpty())
        die(u"the client failed: %1"_qs.arg(QString::fromUtf8(client.readAllStandardError())));
    std::vector<double> trips;
    for (const auto& v : answer[u"ms"_qs].toArray())
        trips.push_back(v.toDouble());
    if (answer[u"atoms"_qs].toInt() != atoms)
        die(u"count all answered %1 atoms, not %2"_qs.arg(answer[u"atoms"_qs].toInt()).arg(atoms));

    return {{u"atoms"_qs, atoms},
            {u"runs"_qs, runs},
            {u"replyWrittenMs"_qs, toJson(stats(lag))},
            {u"replyArrivedMs"_qs, toJson(stats(channel))},
            {u"clientRoundTripMs"_qs, toJson(stats(trips))},
            {u"clientRuns"_qs, int(trips.size())},
            {u"clock"_qs, clock},
            {u"errors"_qs, QJsonArray::fromStringList(bench.errors())}};
}

const bool registered = registerScenario(
    {u"replies"_qs, u"--protein FILE [--runs N]"_qs, Scenario::Setup::Window, runReplies});

} // namespace

} // namespace vaskbench
