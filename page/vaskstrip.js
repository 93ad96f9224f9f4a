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
  // draws, and why (language/quality.js), or null; folderNote: the host's
  // word that this window does not take its working folder's lines ("" when
  // it does), which stands before the status until clearFolderNote and in
  // the tooltip for good.
  function createStrip(statusBox, restartNote, getDrawing, folderNote) {
    var folderShown = !!folderNote;
    // Set by the host when it reloaded the page because the renderer died; it
    // stands before the status until a command newer than the replayed one runs.
    restartNote = restartNote || "";

    // failed: whether the text reports an error; the interpreter says so (its
    // error may follow the reports of what ran before it), other texts are
    // errors when they say so first.
    function showStatus(text, failed) {
      var error = failed === undefined ? /^error:/.test(text) : failed;
      if (restartNote) text = text ? restartNote + "; " + text : restartNote;
      if (folderShown) text = text ? folderNote + "; " + text : folderNote;
      statusBox.textContent = text;
      // The strip is one line; the whole text is a hover away, with how the
      // view is drawn and why.
      var drawing = getDrawing();
      var how = drawing ? "Drawing: " + drawing.quality + ", " + drawing.reason : "";
      var tip = text && how ? text + "\n\n" + how : text || how;
      if (folderNote && !folderShown) tip = tip ? tip + "\n\n" + folderNote : folderNote;
      statusBox.title = tip;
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
      },
      clearFolderNote: function () {
        folderShown = false;
      }
    };
  }

  return { createStrip: createStrip };
});
