import QtQuick
import QtWebEngine

// The page's view, drawn by Qt Quick straight into its own window. The host
// (ViewerView) knows it only by the functions and signals declared here.
WebEngineView {
    id: view

    // Links dropped on the viewer (the host knows the keys held).
    signal linksDropped(var urls)
    // The answer to run(script, id) for an id other than 0.
    signal answered(int id, var result)
    signal pageLoadStarted()
    signal pageLoadFinished(bool ok)
    signal menuAsked(real x, real y, string selectedText)
    // An empty text hides the tooltip.
    signal tooltipAsked(real x, real y, string text)
    // status: a WebEngineView.RenderProcessTerminationStatus.
    signal rendererEnded(int status, int exitCode)

    focus: true
    // The engine's default profile (off the record: nothing of a run stays
    // on disk), the one profile the engine allows with --single-process.
    // The page reads the command file and molecule files beside it, and
    // nothing from the network. Its files come through the program's own
    // scheme, a local one: reading one another needs local access too.
    settings.localContentCanAccessFileUrls: true
    settings.localContentCanAccessRemoteUrls: false
    settings.webGLEnabled: true

    function run(script, id) {
        if (id === 0)
            runJavaScript(script);
        else
            runJavaScript(script, function (result) { view.answered(id, result); });
    }

    function copySelection() { triggerWebAction(WebEngineView.Copy); }
    function selectAllText() { triggerWebAction(WebEngineView.SelectAll); }

    onRenderProcessTerminated: function (status, exitCode) { rendererEnded(status, exitCode); }

    onLoadingChanged: function (info) {
        if (info.status === WebEngineView.LoadStartedStatus)
            pageLoadStarted();
        else
            pageLoadFinished(info.status === WebEngineView.LoadSucceededStatus);
    }

    // The host shows the menu, as a window of its own beside the widgets.
    onContextMenuRequested: function (request) {
        request.accepted = true;
        menuAsked(request.position.x, request.position.y, request.selectedText);
    }

    // The status strip's tooltip, shown by the host as the widgets' own.
    onTooltipRequested: function (request) {
        request.accepted = true;
        tooltipAsked(request.x, request.y,
                     request.type === TooltipRequest.Show ? request.text : "");
    }

    // Above the page: a dropped file would otherwise be opened in the view in
    // place of the viewer.
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: function (drag) { drag.accept(Qt.CopyAction); }
        onDropped: function (drop) {
            drop.accept(Qt.CopyAction);
            view.linksDropped(drop.urls);
        }
    }
}
