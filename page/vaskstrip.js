// The status strip under the viewer: one line with the last script's reports
// (marked when it failed), the whole text and how the view is drawn in its
// tooltip, and the note of a renderer restart standing before them.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskStrip = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // statusBox: the strip's element; restartNote: the host's note after a
  // renderer death ("" on any other load); getDrawing(): how the viewer
  // draws, and why (language/quality.js), or null.
  function createStrip(statusBox, restartNote, getDrawing) {
    // Set by the host when it reloaded the page because the renderer died; it
    // stands before the status until a command newer than the replayed one runs.
    restartNote = restartNote || "";

    // failed: whether the text reports an error; the interpreter says so (its
    // error may follow the reports of what ran before it), other texts are
    // errors when they say so first.
    function showStatus(text, failed) {
      var error = failed === undefined ? /^error:/.test(text) : failed;
      if (restartNote) text = text ? restartNote + "; " + text : restartNote;
      statusBox.textContent = text;
      // The strip is one line; the whole text is a hover away, with how the
      // view is drawn and why.
      var drawing = getDrawing();
      var how = drawing ? "Drawing: " + drawing.quality + ", " + drawing.reason : "";
      statusBox.title = text && how ? text + "\n\n" + how : text || how;
      statusBox.classList.toggle("error", error);
    }

    return {
      show: showStatus,
      // The restore makes the note say what came back, while it stands.
      updateNote: function (text) {
        if (restartNote) restartNote = text;
      },
      clearNote: function () {
        restartNote = "";
      }
    };
  }

  return { createStrip: createStrip };
});
