#include "harness.h"

#include "scriptbox.h"
#include "stats.h"
#include "util.h"
#include "webbrowser.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUrl>
#include <QWebEnginePage>

#include <optional>

namespace vaskbench {

namespace {

// Wraps the page's docmd to keep what each run got and when its work was on
// screen. It sits outside the page: the page's own trace is left as it is.
//
// "On screen" is when the engine has drawn it, not when the page asked for a
// frame: with WebGL in software the page's animation frames run on while the
// engine's GPU thread is still rasterising the last one (a million atoms took
// seconds more to appear than the second animation frame said). So in the
// first animation frame after the page's own draw, still in that task (the
// canvas not yet handed to the compositor, its buffer holding the new
// frame), one pixel is read back: readPixels returns only once the GPU side
// has run every command before it, the draw included. The whole canvas is
// read once after that, off the clock, and its lit pixels counted, so a
// frame that came up empty is seen. What follows is the compositor's one
// textured quad of the canvas into the window.
const char* const recorderScript = R"JS(
(function () {
  if (window.benchRuns) return true;
  window.benchRuns = [];
  function fnv(s) {
    var h = 0x811c9dc5;
    for (var i = 0; i < s.length; i++) { h ^= s.charCodeAt(i); h = Math.imul(h, 0x01000193) >>> 0; }
    return h >>> 0;
  }
  function now() { return performance.timeOrigin + performance.now(); }
  // The viewer's canvas and context (3Dmol's; getContext of the same kind
  // hands back the one it made), with its draw calls counted.
  var gl = null;
  var draws = 0;
  // When the first and last draw call since a run's work ended were made.
  var drawFirst = null;
  var drawLast = null;
  function context() {
    if (gl) return gl;
    var canvases = document.querySelectorAll("canvas");
    for (var i = 0; i < canvases.length && !gl; i++) {
      var c = canvases[i];
      gl = c.getContext("webgl2") || c.getContext("webgl");
    }
    if (!gl) return null;
    ["drawArrays", "drawElements"].forEach(function (name) {
      var real = gl[name];
      gl[name] = function () {
        draws++;
        var t = now();
        if (drawFirst === null) drawFirst = t;
        drawLast = t;
        return real.apply(gl, arguments);
      };
    });
    return gl;
  }
  function readBack(rec, whole) {
    var g = context();
    // Without WebGL there is nothing to wait for.
    if (!g) { rec.screen = now(); return; }
    var px = new Uint8Array(4);
    g.readPixels(0, 0, 1, 1, g.RGBA, g.UNSIGNED_BYTE, px);
    rec.screen = now();
    if (!whole) return;
    var w = g.drawingBufferWidth, h = g.drawingBufferHeight;
    var all = new Uint8Array(w * h * 4);
    g.readPixels(0, 0, w, h, g.RGBA, g.UNSIGNED_BYTE, all);
    // Lit: away from the corner pixel, which is the background.
    var lit = 0;
    for (var k = 0; k < all.length; k += 4) {
      if (Math.abs(all[k] - px[0]) + Math.abs(all[k + 1] - px[1]) + Math.abs(all[k + 2] - px[2]) > 24) lit++;
    }
    rec.litPixels = lit;
    rec.pixels = w * h;
  }
  context();
  var real = window.docmd;
  window.docmd = function (script, tag) {
    var start = now();
    var run = real(script, tag);
    var rec = { tag: tag, start: start, length: script.length, hash: fnv(script),
                head: script.slice(0, 40), done: null, frame: null, paged: null, screen: null,
                litPixels: null, pixels: null, frameStart: null, drawFirst: null, drawLast: null,
                drawn: null };
    window.benchRuns.push(rec);
    // Animation frames from the start on, asked for before the page asks
    // for its draw, so the first one after the work ended marks when the
    // frame the page draws in began.
    (function watch() {
      requestAnimationFrame(function () {
        if (rec.done === null) return watch();
        if (rec.frameStart === null) rec.frameStart = now();
      });
    })();
    Promise.resolve(run).then(function () {
      rec.done = now();
      context();
      var drawsAtDone = draws;
      drawFirst = drawLast = null;
      // The page draws in the animation frame after a script ends; ours
      // were asked for later, so they run after its draw in the same frame.
      // A script that drew before it ended, or not at all, gets the flush
      // alone, a frame later.
      var tries = 0;
      function check() {
        tries++;
        if (draws > drawsAtDone) {
          rec.drawFirst = drawFirst;
          rec.drawLast = drawLast;
          rec.drawn = now();
          readBack(rec, true);
        }
        else if (tries < 3) return requestAnimationFrame(check);
        else readBack(rec, false);
        finish();
      }
      requestAnimationFrame(check);
      // The second frame callback comes once the frame after the work has
      // been produced (the page's clock, not the engine's pixels); "frame",
      // which the rows time, is the later of it and the pixels.
      requestAnimationFrame(function () { requestAnimationFrame(function () {
        rec.paged = now();
        finish();
      }); });
      function finish() {
        if (rec.paged !== null && rec.screen !== null) rec.frame = Math.max(rec.paged, rec.screen);
      }
    });
    return run;
  };
  return true;
})()
)JS";

// Reads the command file the way the page does, 20 times, and keeps the
// times in window.benchXhr.
const char* const fileReadScript = R"JS(
(function () {
  window.benchXhr = null;
  var url = window.vaskCommandFile ? window.vaskCommandFile.url : new URL("vaskcmd.js", location.href).href;
  var times = [];
  function one() {
    var t = performance.now();
    var x = new XMLHttpRequest();
    x.open("GET", url);
    x.onloadend = function () {
      times.push(performance.now() - t);
      if (times.length < 20) setTimeout(one, 10); else window.benchXhr = times;
    };
    x.send();
  }
  one();
  return true;
})()
)JS";

} // namespace

quint32 fnv(const QString& s)
{
    quint32 h = 0x811c9dc5u;
    for (const QChar c : s) {
        h ^= c.unicode();
        h *= 0x01000193u;
    }
    return h;
}

Bench::Bench(const QString& query)
{
    m_form = std::make_unique<Form1>(&m_report);
    m_form->show();
    if (!query.isEmpty()) {
        // The same page the window shows, loaded again with bench-only
        // options in its query (the poller needs nothing from the host).
        QUrl url =
            QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + u"/vaskhost.htm"_qs);
        url.setQuery(query);
        m_form->WebBrowser2->load(url);
    }
    // The page that runs is the one asked for, query and all (the engine may
    // encode the query's characters differently).
    if (!waitFor(
            [&] {
                return evaluate(u"!!(window.vaskState && vaskState().lastTag !== null && "
                                "window.vaskTrace.length > 0 && "
                                "new URLSearchParams(location.search).toString() === "
                                "new URLSearchParams(%1).toString())"_qs.arg(jsString(query)))
                    .toBool();
            },
            30000))
        die(u"the page never ran its first line"_qs);
    if (!evaluate(QString::fromUtf8(recorderScript)).toBool())
        die(u"could not install the run recorder"_qs);
}

QString Bench::jsString(const QString& s)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

QVariant Bench::evaluate(const QString& js, int timeoutMs)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    m_form->WebBrowser2->runJavaScript(js, [answer](const QVariant& v) { *answer = v; });
    if (!waitFor([&] { return answer->has_value(); }, timeoutMs, 1))
        die(u"no answer from the page to "_qs + js.left(80));
    return **answer;
}

QJsonValue Bench::evaluateJson(const QString& expression)
{
    const QString text = evaluate(u"JSON.stringify(%1)"_qs.arg(expression)).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(u"[%1]"_qs.arg(text).toUtf8());
    return doc.array().at(0);
}

QJsonObject Bench::state()
{
    return evaluateJson(u"vaskState()"_qs).toObject();
}

QString Bench::send(const QString& script, double* sentAt)
{
    m_form->vaskScript(script);
    if (sentAt)
        *sentAt = epochMs();
    const QString line = m_form->Text2->toPlainText();
    const qsizetype comma = line.lastIndexOf(u',');
    return line.mid(comma + 1).chopped(1);
}

QJsonArray Bench::takeRuns()
{
    const QJsonArray runs =
        evaluateJson(u"window.benchRuns.splice(0, window.benchRuns.length)"_qs).toArray();
    return runs;
}

QJsonObject Bench::drawnRun(const QString& tag, int timeoutMs, int stepMs)
{
    QJsonObject run;
    waitFor(
        [&] {
            const QJsonArray runs = evaluateJson(u"window.benchRuns"_qs).toArray();
            for (const auto& r : runs)
                if (r.toObject()[u"tag"_qs].toDouble() == tag.toDouble() &&
                    !r.toObject()[u"frame"_qs].isNull()) {
                    run = r.toObject();
                    return true;
                }
            return false;
        },
        timeoutMs, stepMs);
    return run;
}

QJsonObject Bench::clockCheck()
{
    double bestRtt = 1e9, offset = 0;
    std::vector<double> hops;
    for (int i = 0; i < 20; ++i) {
        const double h0 = epochMs();
        const double p = evaluate(u"performance.timeOrigin + performance.now()"_qs).toDouble();
        const double h1 = epochMs();
        if (h1 - h0 < bestRtt) {
            bestRtt = h1 - h0;
            offset = p - (h0 + h1) / 2;
        }
        hops.push_back(p - h0);
        pause(15);
    }
    // How long the page's own way of reading the command file takes,
    // alone: one part of every pick-up.
    evaluate(QString::fromUtf8(fileReadScript));
    if (!waitFor([&] { return evaluate(u"window.benchXhr !== null"_qs).toBool(); }, 10000))
        die(u"the page could not read the command file by itself"_qs);
    std::vector<double> xhr;
    for (const auto& v : evaluateJson(u"window.benchXhr"_qs).toArray())
        xhr.push_back(v.toDouble());
    return {{u"pageMinusHostMs"_qs, offset},
            {u"fileReadMs"_qs, toJson(stats(xhr))},
            {u"bestRoundTripMs"_qs, bestRtt},
            {u"hostToPageJsMs"_qs, toJson(stats(hops))}};
}

StallMeter::StallMeter()
{
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] {
        m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6);
        m_sinceTick.restart();
    });
    m_sinceTick.start();
    m_ticker.start(10);
}

double StallMeter::stop()
{
    m_ticker.stop();
    return m_longest;
}

} // namespace vaskbench
