// Start-up: N fresh starts of the program as `vask caffeine.xyz`, each timed
// from the moment the parent started the process to the page's first docmd
// and to caffeine on screen (its pixels read back from the viewer's GL).
//   vaskbench startup --out F [--runs N]   (spawns itself as startup-child)
#include "browserengine.h"
#include "harness.h"
#include "scenario.h"
#include "stats.h"
#include "util.h"
#include "webbrowser.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickWebEngineProfile>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vaskbench {

namespace {

// Put in the page as its document is made, before any of its scripts: once
// the viewer holds caffeine's 24 atoms, the first animation frame after a
// draw reads the canvas back (in that frame's task, before the canvas goes
// to the compositor, so its buffer holds the drawing; readPixels returns
// once the GL has drawn it) and keeps the time when caffeine's pixels are
// there: window.benchCaffeineShown.
const char* const caffeineWatch = R"JS(
(function () {
  var draws = 0, looking = false;
  function now() { return performance.timeOrigin + performance.now(); }
  [self.WebGLRenderingContext, self.WebGL2RenderingContext].forEach(function (type) {
    if (!type) return;
    ["drawArrays", "drawElements"].forEach(function (name) {
      var real = type.prototype[name];
      type.prototype[name] = function () {
        draws++;
        if (!looking && !window.benchCaffeineShown) {
          looking = true;
          var gl = this;
          requestAnimationFrame(function () { looking = false; look(gl); });
        }
        return real.apply(this, arguments);
      };
    });
  });
  function look(gl) {
    if (!window.vaskState || window.vaskState().atoms !== 24) return;
    var w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
    var px = new Uint8Array(w * h * 4);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    var lit = 0;
    for (var k = 0; k < px.length; k += 4) {
      if (Math.abs(px[k] - px[0]) + Math.abs(px[k + 1] - px[1]) + Math.abs(px[k + 2] - px[2]) > 24) lit++;
    }
    if (lit > 200) window.benchCaffeineShown = now();
  }
})();
)JS";

// One start of the program, as main() does it with caffeine.xyz on its
// command line, timed against the moment the parent asked for the process.
int startupChild(int argc, char* argv[], double spawnedAt, const QString& outFile)
{
    const double entered = epochMs();
    configureBrowserEngine();
    QApplication app(argc, argv);
    const double appMade = epochMs();
    QWebEngineScript watcher;
    watcher.setName(u"bench-caffeine-watch"_qs);
    watcher.setSourceCode(QString::fromUtf8(caffeineWatch));
    watcher.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watcher.setWorldId(QWebEngineScript::MainWorld);
    // The collection's class is not among Qt 6.4's public headers; its
    // insert is one of its QML calls.
    auto* scripts =
        QQuickWebEngineProfile::defaultProfile()->property("userScripts").value<QObject*>();
    if (!scripts || !QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, watcher)))
        return 1;
    RecordingReport report;
    Form1 form(&report);
    const double formMade = epochMs();
    double shown = 0, loaded = 0;
    struct PaintWatch : QObject
    {
        double* at;
        explicit PaintWatch(double* a)
            : at(a)
        {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && *at == 0)
                *at = epochMs();
            return false;
        }
    } watch(&shown);
    form.installEventFilter(&watch);
    QObject::connect(form.WebBrowser2, &WebBrowser::loadFinished, [&] {
        if (loaded == 0)
            loaded = epochMs();
    });
    form.show();
    form.openFiles({QCoreApplication::applicationDirPath() + u"/caffeine.xyz"_qs});
    double ready = 0, origin = 0, caffeine = 0;
    waitFor(
        [&] {
            auto answer = std::make_shared<std::optional<QVariant>>();
            form.WebBrowser2->runJavaScript(
                u"window.vaskTrace && window.vaskTrace.length ? "
                "[window.vaskTrace[0].t, performance.timeOrigin, window.benchCaffeineShown || 0] : "
                "null"_qs,
                [answer](const QVariant& v) { *answer = v; });
            waitFor([&] { return answer->has_value(); }, 10000, 1);
            const QVariantList v = answer->value_or(QVariant()).toList();
            if (v.size() == 3) {
                ready = v[0].toDouble();
                origin = v[1].toDouble();
                caffeine = v[2].toDouble();
            }
            // The page runs its first line as its scripts run, which may be
            // before the engine says the load has finished: every milestone
            // is waited for, or one not reached yet was written as 0 minus
            // the start's wall-clock time (-1.8e12 ms).
            return ready > 0 && shown > 0 && loaded > 0 && caffeine > 0;
        },
        30000, 20);
    // A milestone never reached is no figure at all.
    const auto since = [spawnedAt](double at) {
        return at > 0 ? QJsonValue(at - spawnedAt) : QJsonValue(QJsonValue::Null);
    };
    QFile out(outFile);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(QJsonObject{
                                {u"processToMainMs"_qs, since(entered)},
                                {u"toAppMs"_qs, since(appMade)},
                                {u"toFormMs"_qs, since(formMade)},
                                {u"toShownMs"_qs, since(shown)},
                                {u"toPageNavigationMs"_qs, since(origin)},
                                {u"toLoadFinishedMs"_qs, since(loaded)},
                                {u"toViewerReadyMs"_qs, since(ready)},
                                {u"toCaffeineShownMs"_qs, since(caffeine)},
                                {u"ok"_qs, ready > 0 && shown > 0 && loaded > 0 && origin > 0 &&
                                               caffeine > 0},
                            })
                  .toJson());
    out.close();
    std::_Exit(0);
}

QJsonObject runStartup(const QString& self, int runs)
{
    QJsonArray all;
    std::map<QString, std::vector<double>> byKey;
    // One unmeasured start first, so every measured one finds the libraries
    // in the page cache alike.
    for (int i = -1; i < runs; ++i) {
        const QString file = u"startup-%1.json"_qs.arg(i + 1);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        const double at = epochMs();
        child.start(self, {u"startup-child"_qs, QString::number(at, 'f', 3), file});
        if (!child.waitForFinished(60000) || child.exitCode() != 0)
            die(u"a start-up run failed"_qs);
        if (i < 0)
            continue;
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        const QJsonObject r = QJsonDocument::fromJson(in.readAll()).object();
        if (!r[u"ok"_qs].toBool())
            die(u"a start-up run never reached every milestone (window shown, page "
                "loaded, viewer ready, caffeine on screen)"_qs);
        all.append(r);
        for (auto it = r.begin(); it != r.end(); ++it) {
            if (it.key() == u"ok"_qs)
                continue;
            // Every milestone is a time since the start: a figure that is
            // not one is a fault of the measure, never a row of the table.
            const double v = it.value().toDouble(-1);
            if (!it.value().isDouble() || !std::isfinite(v) || v < 0)
                die(u"a start-up run gave %1 for %2, which no start can take"_qs.arg(
                    QString::fromUtf8(
                        QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact)),
                    it.key()));
            byKey[it.key()].push_back(v);
        }
    }
    QJsonObject out{{u"runs"_qs, all}};
    for (const auto& [key, values] : byKey)
        out[key] = toJson(stats(values));
    return out;
}

QJsonObject runStartupScenario(const ScenarioArgs& args)
{
    const QString runs = args.option(u"--runs"_qs);
    return runStartup(QCoreApplication::applicationFilePath(), runs.isEmpty() ? 5 : runs.toInt());
}

// vaskbench startup-child SPAWNED_AT_MS OUT_FILE
QJsonObject runStartupChild(const ScenarioArgs& args)
{
    if (args.words.size() != 2)
        die(u"usage: vaskbench startup-child SPAWNED_AT_MS OUT_FILE"_qs);
    // On success the child has already left through _Exit, so this exit carries the code 1 of an
    // output file that could not be opened.
    std::exit(startupChild(args.argc, args.argv, args.words[0].toDouble(), args.words[1]));
}

const bool registeredStartup = registerScenario(
    {u"startup"_qs, u"[--runs N]"_qs, Scenario::Setup::CoreOnly, runStartupScenario});
// The child makes its own QApplication as part of what it times, and a process can hold just one,
// hence a setup different from the parent's.
const bool registeredChild =
    registerScenario({u"startup-child"_qs, QString(), Scenario::Setup::Bare, runStartupChild});

} // namespace

} // namespace vaskbench
