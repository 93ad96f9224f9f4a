// The one draw of a script: statements only mark the scene as changed, and
// the scene is drawn once, in the next animation frame, however many
// scripts end before the engine shows a frame, so a held-up engine is never
// handed a backlog of frames; on a large molecule drawn in software every
// redraw costs a visible pause.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskRedraw = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // viewer: the 3Dmol viewer or null; requestFrame(fn): the page's
  // animation frames; onError(text): a draw that failed.
  function createRedraw(viewer, requestFrame, onError) {
    var dirty = false;
    var drawPending = false;

    function mark() {
      dirty = true;
    }

    function flush() {
      if (!dirty || !viewer || drawPending) return;
      drawPending = true;
      requestFrame(function () {
        drawPending = false;
        if (!dirty) return;
        dirty = false;
        try {
          viewer.render();
        } catch (e) {
          onError("error: the viewer failed to draw (" + ((e && e.message) || e) + ")");
        }
      });
    }

    // Runs fn with 3Dmol's drawing held back: its rotate, zoom, zoomTo,
    // center and setView draw the scene at once by themselves, so a script
    // of a thousand turns drew a thousand frames. The script's one draw
    // at its end shows the result.
    function quietly(fn) {
      if (!viewer) return fn();
      var own = Object.prototype.hasOwnProperty.call(viewer, "show");
      var saved = viewer.show;
      viewer.show = function () {};
      try {
        var out = fn();
        dirty = true;
        return out;
      } finally {
        if (own) viewer.show = saved;
        else delete viewer.show;
      }
    }

    // Whether a draw is owed: until it comes, what 3Dmol says of where
    // things stand on screen is still the last frame's (its matrices are
    // brought up to date as it draws).
    function pending() {
      return dirty && !!viewer;
    }

    return { mark: mark, flush: flush, quietly: quietly, pending: pending };
  }

  return { createRedraw: createRedraw };
});
