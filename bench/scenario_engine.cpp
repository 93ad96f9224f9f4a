// The engine's floor: a bare Qt WebEngine view of the size of vask's
// browser, set up as main() sets the engine up, showing a blank page, a
// WebGL cube turning at a given number of frames a second, or vask's own
// page spinning caffeine (without the window, its watcher or its guard).
// Drawn either way a Qt program can show a web view: a QWebEngineView
// widget (the widget route), or Qt Quick's WebEngineView in a QQuickView put
// in a widget with createWindowContainer (the window route, as vask does).
// Its CPU, frames and PSS are what any page in this engine costs here.
//   vaskbench engine --out F [--page blank|cube|vask] [--fps N] [--route widget|window]
#include "sampling.h"
#include "scenario.h"
#include "util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWidget>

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

// The window route's view: what a program needs of Qt Quick's web view to
// load a page and ask it something.
const char* const quickView = R"QML(import QtQuick
import QtWebEngine
WebEngineView {
    property bool loaded: false
    property var answer
    property int answered: 0
    function run(script, id) { runJavaScript(script, function (r) { answer = r; answered = id; }); }
    onLoadingChanged: function (info) { loaded = info.status === WebEngineView.LoadSucceededStatus; }
}
)QML";

// One web view, either way; only what the scenario asks of it.
class BareView
{
public:
    explicit BareView(bool window)
    {
        if (!window) {
            m_widget = std::make_unique<QWebEngineView>();
            QObject::connect(m_widget.get(), &QWebEngineView::loadFinished,
                             [this](bool ok) { m_loaded = ok; });
            m_widget->resize(417, 369);
            m_widget->show();
            return;
        }
        QFile qml(u"bare-view.qml"_qs);
        if (!qml.open(QIODevice::WriteOnly | QIODevice::Truncate) || qml.write(quickView) < 0)
            die(u"cannot write bare-view.qml"_qs);
        qml.close();
        m_view = new QQuickView;
        m_view->setFlag(Qt::WindowDoesNotAcceptFocus);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setSource(QUrl::fromLocalFile(QDir::current().absoluteFilePath(qml.fileName())));
        if (!m_view->rootObject())
            die(u"Qt Quick's web view did not start"_qs);
        m_holder = std::make_unique<QWidget>();
        m_holder->resize(417, 369);
        QWidget* container = QWidget::createWindowContainer(m_view, m_holder.get());
        container->setGeometry(0, 0, 417, 369);
        m_holder->show();
    }

    void addScript(const QWebEngineScript& script)
    {
        if (m_widget) {
            m_widget->page()->scripts().insert(script);
            return;
        }
        QObject* scripts = m_view->rootObject()->property("userScripts").value<QObject*>();
        QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script));
    }

    void load(const QUrl& url)
    {
        if (m_widget)
            m_widget->load(url);
        else
            m_view->rootObject()->setProperty("url", url);
    }

    void setHtml(const QString& html)
    {
        if (m_widget)
            m_widget->setHtml(html);
        else
            QMetaObject::invokeMethod(m_view->rootObject(), "loadHtml", Q_ARG(QString, html),
                                      Q_ARG(QUrl, QUrl()));
    }

    bool loaded() const
    {
        return m_widget ? m_loaded : m_view->rootObject()->property("loaded").toBool();
    }

    QVariant evaluate(const QString& js)
    {
        if (m_widget) {
            auto answer = std::make_shared<std::optional<QVariant>>();
            m_widget->page()->runJavaScript(js, [answer](const QVariant& v) { *answer = v; });
            if (!waitFor([&] { return answer->has_value(); }, 10000, 1))
                die(u"no answer from the engine's page"_qs);
            return **answer;
        }
        QObject* root = m_view->rootObject();
        const int id = ++m_asked;
        QMetaObject::invokeMethod(root, "run", Q_ARG(QVariant, js), Q_ARG(QVariant, id));
        if (!waitFor([&] { return root->property("answered").toInt() == id; }, 10000, 1))
            die(u"no answer from the engine's page"_qs);
        const QVariant answer = root->property("answer");
        return answer.canConvert<QJSValue>() ? answer.value<QJSValue>().toVariant() : answer;
    }

private:
    std::unique_ptr<QWebEngineView> m_widget;
    std::unique_ptr<QWidget> m_holder;
    QQuickView* m_view = nullptr;
    bool m_loaded = false;
    int m_asked = 0;
};

// vask's page as the window opens it, told where the command file is, with a
// line that loads caffeine and spins it.
void openVaskPage(BareView& view)
{
    const QString commandFile = QDir::current().absoluteFilePath(u"vaskcmd.js"_qs);
    QFile line(commandFile);
    if (!line.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        line.write("docmd(\"load caffeine.xyz;spin on\",0.5)\r\n") < 0)
        die(u"cannot write vaskcmd.js"_qs);
    line.close();
    const QJsonObject info{
        {u"url"_qs, QUrl::fromLocalFile(commandFile).toString(QUrl::FullyEncoded)},
        {u"charset"_qs, u"utf-8"_qs},
        {u"watched"_qs, true},
    };
    QWebEngineScript script;
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(u"window.vaskCommandFile = %1;"_qs.arg(
        QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))));
    view.addScript(script);
    view.load(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + u"/vaskhost.htm"_qs));
}

QJsonObject runEngine(const ScenarioArgs& args)
{
    const QString page =
        args.option(u"--page"_qs).isEmpty() ? u"cube"_qs : args.option(u"--page"_qs);
    const bool cube = page == u"cube";
    const bool vaskPage = page == u"vask";
    const bool window = args.option(u"--route"_qs) == u"window";
    const QString fpsText = args.option(u"--fps"_qs);
    const int fps = fpsText.isEmpty() ? 60 : fpsText.toInt();
    BareView view(window);
    if (vaskPage)
        openVaskPage(view);
    else if (cube)
        view.setHtml(QString::fromUtf8(cubePage).arg(fps));
    else
        view.setHtml(u"<!DOCTYPE html><html><body></body></html>"_qs);
    if (!waitFor([&] { return view.loaded(); }, 30000))
        die(u"the engine's page never loaded"_qs);

    QJsonObject out{{u"page"_qs, page}, {u"route"_qs, window ? u"window"_qs : u"widget"_qs}};
    QString frames = u"window.frames"_qs;
    if (cube) {
        if (!view.evaluate(u"window.ready === true"_qs).toBool())
            die(u"the cube page has no WebGL2"_qs);
        out[u"maxFps"_qs] = fps;
    }
    if (vaskPage) {
        // The host's poke, once: the page reads the line at once.
        view.evaluate(u"window.vaskReadCommandFile && window.vaskReadCommandFile(), true"_qs);
        if (!waitFor(
                [&] {
                    return view
                        .evaluate(u"!!(window.vaskState && vaskState().spinning && "
                                  "vaskState().atoms === 24)"_qs)
                        .toBool();
                },
                30000))
            die(u"vask's page never spun caffeine"_qs);
        frames = u"vaskState().framesDrawn"_qs;
    }
    pause(3000);
    out[u"pss"_qs] = pss();
    if (cube || vaskPage) {
        pause(2000);
        const double frames0 = view.evaluate(frames).toDouble();
        const double t0 = epochMs();
        QJsonObject cpu = idleCpu(10000);
        const double seconds = (epochMs() - t0) / 1000.0;
        cpu[u"framesPerSecond"_qs] = (view.evaluate(frames).toDouble() - frames0) / seconds;
        out[u"spinOn"_qs] = cpu;
        out[u"pssSpinning"_qs] = pss();
    }
    out[u"errors"_qs] = QJsonArray();
    return out;
}

const bool registered = registerScenario(
    {u"engine"_qs, u"[--page blank|cube|vask] [--fps N] [--route widget|window]"_qs,
     Scenario::Setup::Window, runEngine});

} // namespace

} // namespace vaskbench
