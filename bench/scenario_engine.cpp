// The engine's floor: a bare Qt WebEngine window of the size of vask's
// browser, set up as main() sets the engine up, showing a blank page or a
// WebGL cube turning at a given number of frames a second. Its CPU, frames
// and PSS are what any page in this engine costs on this machine.
//   vaskbench engine --out F [--page blank|cube] [--fps N]
#include "sampling.h"
#include "scenario.h"
#include "util.h"

#include <QJsonArray>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace vaskbench {

namespace {

// A lit cube in WebGL2 drawn from requestAnimationFrame, at most FPS frames a
// second; window.frames counts the frames drawn.
const char* const cubePage = R"HTML(<!DOCTYPE html>
<html><head><style>html,body{margin:0;height:100%;overflow:hidden;background:#000}
canvas{width:100%;height:100%;display:block}</style></head><body><canvas id="c"></canvas>
<script>
var FPS = %1;
window.frames = 0;
var c = document.getElementById("c");
c.width = c.clientWidth * devicePixelRatio; c.height = c.clientHeight * devicePixelRatio;
var gl = c.getContext("webgl2");
window.ready = !!gl;
var vs = "#version 300 es\nin vec3 p; in vec3 n; uniform mat4 m; uniform float a; out float l;" +
  "void main(){ gl_Position = m * vec4(p, 1.0); l = 0.3 + 0.7 * max(dot(mat3(m) * n, normalize(vec3(0.3,0.5,-1.0))), 0.0); }";
var fs = "#version 300 es\nprecision mediump float; in float l; out vec4 o; void main(){ o = vec4(l*0.2, l*0.6, l, 1.0); }";
function sh(t, s) { var x = gl.createShader(t); gl.shaderSource(x, s); gl.compileShader(x); return x; }
var pr = gl.createProgram(); gl.attachShader(pr, sh(gl.VERTEX_SHADER, vs)); gl.attachShader(pr, sh(gl.FRAGMENT_SHADER, fs));
gl.linkProgram(pr); gl.useProgram(pr);
var P = [], N = [];
[[0,1,2],[0,2,1],[1,2,0]].forEach(function (ax) { [-1, 1].forEach(function (s) {
  var q = [[-1,-1],[1,-1],[1,1],[-1,-1],[1,1],[-1,1]];
  q.forEach(function (uv) { var v = [0,0,0], nn = [0,0,0]; v[ax[0]] = uv[0]*0.5; v[ax[1]] = uv[1]*0.5*s; v[ax[2]] = s*0.5; nn[ax[2]] = s;
    P.push(v[0], v[1], v[2]); N.push(nn[0], nn[1], nn[2]); }); }); });
function buf(d, name) { var b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b); gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(d), gl.STATIC_DRAW);
  var loc = gl.getAttribLocation(pr, name); gl.enableVertexAttribArray(loc); gl.vertexAttribPointer(loc, 3, gl.FLOAT, false, 0, 0); }
buf(P, "p"); buf(N, "n");
gl.enable(gl.DEPTH_TEST);
var mloc = gl.getUniformLocation(pr, "m");
var due = 0, angle = 0;
function frame(t) {
  requestAnimationFrame(frame);
  if (t < due) return;
  due = Math.max(due + 1000 / FPS, t + 500 / FPS);
  angle += 0.02;
  var cy = Math.cos(angle), sy = Math.sin(angle), cx = Math.cos(0.5), sx = Math.sin(0.5), k = c.height / c.width;
  gl.uniformMatrix4fv(mloc, false, [k*cy, sx*sy, -cx*sy*0.5, 0, 0, cx, sx*0.5, 0, k*sy, -sx*cy, cx*cy*0.5, 0, 0, 0, 0, 1]);
  gl.viewport(0, 0, c.width, c.height);
  gl.clearColor(0, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
  gl.drawArrays(gl.TRIANGLES, 0, 36);
  window.frames++;
}
requestAnimationFrame(frame);
</script></body></html>
)HTML";

QJsonObject runEngine(const ScenarioArgs& args)
{
    const bool cube = args.option(u"--page"_qs) != u"blank";
    const QString fpsText = args.option(u"--fps"_qs);
    const int fps = fpsText.isEmpty() ? 60 : fpsText.toInt();
    QWebEngineView view;
    // vask's browser box.
    view.resize(417, 369);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    if (cube)
        view.setHtml(QString::fromUtf8(cubePage).arg(fps));
    else
        view.setHtml(u"<!DOCTYPE html><html><body></body></html>"_qs);
    if (!waitFor([&] { return loaded; }, 30000))
        die(u"the engine's page never loaded"_qs);

    const auto evaluate = [&](const QString& js) {
        auto answer = std::make_shared<std::optional<QVariant>>();
        view.page()->runJavaScript(js, [answer](const QVariant& v) { *answer = v; });
        if (!waitFor([&] { return answer->has_value(); }, 10000, 1))
            die(u"no answer from the engine's page"_qs);
        return **answer;
    };
    QJsonObject out{{u"page"_qs, cube ? u"cube"_qs : u"blank"_qs}};
    if (cube) {
        if (!evaluate(u"window.ready === true"_qs).toBool())
            die(u"the cube page has no WebGL2"_qs);
        out[u"maxFps"_qs] = fps;
    }
    pause(3000);
    out[u"pss"_qs] = pss();
    if (cube) {
        pause(2000);
        const double frames0 = evaluate(u"window.frames"_qs).toDouble();
        const double t0 = epochMs();
        QJsonObject cpu = idleCpu(10000);
        const double seconds = (epochMs() - t0) / 1000.0;
        cpu[u"framesPerSecond"_qs] = (evaluate(u"window.frames"_qs).toDouble() - frames0) / seconds;
        out[u"spinOn"_qs] = cpu;
        out[u"pssSpinning"_qs] = pss();
    }
    out[u"errors"_qs] = QJsonArray();
    return out;
}

const bool registered = registerScenario(
    {u"engine"_qs, u"[--page blank|cube] [--fps N]"_qs, Scenario::Setup::Window, runEngine});

} // namespace

} // namespace vaskbench
