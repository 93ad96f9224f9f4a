// The real window and page under measurement. Each scenario runs in a fresh
// process so that memory and CPU figures belong to that scenario alone; the
// scenarios are the scenario_*.cpp files (see scenario.h).
//
// Run it in a scratch folder: the window writes vaskcmd.js and the bench its
// generated molecules there.
#include "browserengine.h"
#include "scenario.h"
#include "util.h"

#include <QApplication>
#include <QCoreApplication>
#include <QQuickWebEngineProfile>

#include <cstdio>
#include <optional>

using namespace vaskbench;

static void usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const Scenario& s : scenarios())
        if (s.setup != Scenario::Setup::Bare)
            std::fprintf(stderr, "  vaskbench %s --out FILE %s\n", qPrintable(s.name),
                         qPrintable(s.usage));
}

int main(int argc, char* argv[])
{
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const Scenario* scenario = nullptr;
    for (const Scenario& s : scenarios())
        if (s.name == name)
            scenario = &s;
    ScenarioArgs args;
    for (int i = 2; i < argc; ++i)
        args.words << QString::fromLocal8Bit(argv[i]);
    args.argc = argc;
    args.argv = argv;
    if (scenario && scenario->setup == Scenario::Setup::Bare) {
        scenario->run(args);
        return 0;
    }
    const QString outFile = args.option(u"--out"_qs);
    if (!scenario || outFile.isEmpty()) {
        usage();
        return 2;
    }

    // Exactly one of the two exists for the rest of the run.
    std::optional<QCoreApplication> coreApp;
    std::optional<QApplication> app;
    if (scenario->setup == Scenario::Setup::CoreOnly) {
        coreApp.emplace(argc, argv);
    } else {
        configureBrowserEngine();
        app.emplace(argc, argv);
        const QString cache = args.option(u"--http-cache"_qs);
        if (cache == u"memory")
            QQuickWebEngineProfile::defaultProfile()->setHttpCacheType(
                QQuickWebEngineProfile::MemoryHttpCache);
        else if (cache == u"none")
            QQuickWebEngineProfile::defaultProfile()->setHttpCacheType(
                QQuickWebEngineProfile::NoCache);
    }

    QJsonObject result = scenario->run(args);
    result[u"scenario"_qs] = scenario->name;
    writeJson(outFile, result);
    // The page and engine are torn down by the process exit; a clean Qt
    // shutdown of the engine adds seconds and measures nothing here.
    std::fflush(nullptr);
    std::_Exit(0);
}
