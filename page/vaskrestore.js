// The restart after a renderer death: keeps the journal of what the viewer
// shows (language/journal.js), the line last run and the view where the
// host's reload finds them, runs them again then, and has the strip say what
// came back, what did not, and which line was not run again.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskRestore = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  // The journal of what the viewer shows (language/journal.js), where the
  // reload after a renderer death finds it: sessionStorage is kept by the
  // browser process, not the renderer, and belongs to this view alone. Any
  // other load (the first, "refresh page") starts it empty.
  var JOURNAL_KEY = "vask.journal";   // { entries, dropped }
  var LINE_KEY = "vask.line";         // { done: { key, status, failed }, running: key }
  var VIEW_KEY = "vask.view";         // { view, slab, frame }
  var VIEW_SAVE_MS = 1000;
  var MAX_SAVED_STATUS = 10000;

  // A line by its tag, length and hash: the store need not hold a script
  // of a million characters twice over.
  function keyOf(script, tag) {
    script = String(script);
    var h = 0x811c9dc5;
    for (var i = 0; i < script.length; i++) h = Math.imul(h ^ script.charCodeAt(i), 0x01000193) >>> 0;
    return String(tag) + "|" + script.length + "|" + h;
  }

  // restartNote: the host's note when it reloaded the page because the
  // renderer died, "" on any other load; strip: the page's VaskStrip.
  // The journal is made here, for the interpreter; start() is called once
  // the interpreter is made.
  function createRestore(restartNote, strip) {
    // Its parts after a death: what the replay brought back, and the line that
    // was not run again; put together in this order whichever comes first.
    var restartParts = { base: restartNote, restored: "", notRun: "" };
    function composeRestartNote() {
      strip.updateNote(restartParts.base + restartParts.restored + restartParts.notRun);
    }

    var store = null;
    try {
      store = root.sessionStorage;
      store.getItem(JOURNAL_KEY);
    } catch (e) {
      store = null;
    }
    function loadItem(key) {
      try {
        return store ? JSON.parse(store.getItem(key) || "null") : null;
      } catch (e) {
        return null;
      }
    }
    function saveItem(key, value) {
      if (!store) return true;
      try {
        store.setItem(key, JSON.stringify(value));
        return true;
      } catch (e) {
        return false;
      }
    }
    var restarting = !!restartNote;
    var savedJournal = restarting ? loadItem(JOURNAL_KEY) : null;
    var savedLine = restarting ? loadItem(LINE_KEY) : null;
    var savedView = restarting ? loadItem(VIEW_KEY) : null;
    if (!restarting && store) {
      [JOURNAL_KEY, LINE_KEY, VIEW_KEY].forEach(function (k) { store.removeItem(k); });
    }
    var journal = root.VaskJournal.createJournal({ saved: savedJournal });
    // The line last run to its end and the one running, as the reader keys
    // them, so the reload does not run again what the journal already holds.
    var line = { done: savedLine && savedLine.done || null, running: savedLine && savedLine.running || null };

    var viewer = null;
    var interpreter = null;
    var runsSinceLoad = 0;

    // For the interpreter's onScriptStart.
    function scriptStarted(script, tag) {
      line.running = keyOf(script, tag);
      saveItem(LINE_KEY, line);
    }

    var viewText = "";
    var restoringView = false;
    var journalUnsaved = false;
    function saveView() {
      // While the scene comes back, the view is not yet the one to keep.
      if (!viewer || !store || restoringView) return;
      var s = interpreter.state();
      var text = JSON.stringify({ view: viewer.getView(), slab: viewer.getSlab(), frame: s.frame });
      if (text === viewText) return;
      viewText = text;
      try {
        store.setItem(VIEW_KEY, text);
      } catch (e) { /* the view is the last thing to lose */ }
    }

    // run: the interpreter's promise for the line (script, tag).
    function track(script, tag, run) {
      var key = keyOf(script, tag);
      // Marked as running when it starts (onScriptStart), as done when it
      // ends, with the journal as it left it.
      run.then(function () {
        if (journal.takeChanged() || journalUnsaved) {
          // Too big for the store: the journal saved before this stands, and
          // the restart says that what came after it is lost.
          journalUnsaved = !saveItem(JOURNAL_KEY, journal.data());
          if (journalUnsaved) {
            var before = loadItem(JOURNAL_KEY) || { entries: [], dropped: 0 };
            before.dropped = (before.dropped || 0) + 1;
            saveItem(JOURNAL_KEY, before);
          }
        }
        var s = interpreter.state();
        line.done = { key: key, status: s.status.slice(0, MAX_SAVED_STATUS), failed: s.failed };
        if (line.running === key) line.running = null;
        saveItem(LINE_KEY, line);
        saveView();
      });
    }

    var restoring = false;
    function start(theViewer, theInterpreter) {
      viewer = theViewer;
      interpreter = theInterpreter;
      if (store) setInterval(saveView, VIEW_SAVE_MS);

      // After a renderer death: the journal runs again, then the saved view is
      // put back; the strip says so, and what could not be brought back.
      if (restarting && savedLine && savedLine.done) {
        restoring = true;
        restoringView = true;
        var entries = journal.entries();
        // For the benchmarks: when the page began and ended bringing it back.
        root.vaskRestore = {
          began: performance.timeOrigin + performance.now(), ended: null, drawn: null, statements: entries.length
        };
        interpreter.replay(entries).then(function (failed) {
          if (viewer && savedView && Array.isArray(savedView.view) && savedView.view.length === 8) {
            var s = interpreter.state();
            var frame = Number(savedView.frame);
            if (!s.playing && frame >= 1 && frame <= s.frames && frame !== s.frame) {
              return interpreter.replay(["frame " + frame]).then(function () { return failed; });
            }
          }
          return failed;
        }).then(function (failed) {
          if (viewer && savedView && Array.isArray(savedView.view) && savedView.view.length === 8) {
            // Drawn with the replay's own frame, which is still to come.
            var show = viewer.show;
            viewer.show = function () {};
            try {
              if (savedView.slab) viewer.setSlab(savedView.slab.near, savedView.slab.far);
              viewer.setView(savedView.view);
            } finally {
              if (viewer.show !== show) delete viewer.show;
            }
            interpreter.redraw();
          }
          var lost = [];
          if (failed.length) {
            lost.push(failed.length + (failed.length === 1 ? " statement" : " statements") + " failed (" +
              failed[0].statement.slice(0, 200) + ": " + failed[0].reason + ")");
          }
          if (journal.dropped() > 0) {
            var n = journal.dropped();
            lost.push("the journal kept the first " + entries.length.toLocaleString("en") +
              " statements since the last load and not the " + n.toLocaleString("en") +
              " after them" + " (it keeps at most " +
              root.VaskJournal.MAX_ENTRIES.toLocaleString("en") + " statements, " +
              root.VaskJournal.MAX_CHARS.toLocaleString("en") + " characters)");
          }
          restartParts.restored = lost.length ? ", and could not replay everything: " + lost.join("; ")
            : entries.length ? ", and what was shown is back" : "";
          composeRestartNote();
          var done = line.done;
          strip.show(done.status || "", lost.length > 0 || !!done.failed);
          restoringView = false;
          saveView();
          root.vaskRestore.ended = performance.timeOrigin + performance.now();
          // The second frame callback comes once the replay's own frame is drawn.
          requestAnimationFrame(function () {
            requestAnimationFrame(function () { root.vaskRestore.drawn = performance.timeOrigin + performance.now(); });
          });
        });
      }
    }

    // A new line of the command file ({ script, tag }). Returns "replayed"
    // or "restarted" when it was dealt with here: the first line after a
    // death, which the journal already holds, or which was running when the
    // renderer died (and is not run again); false otherwise.
    function lineArrived(action) {
      // The first line run after a load is the replay of the last command.
      if (runsSinceLoad++ > 0) strip.clearNote();
      // After a death the journal holds what the line did; one that was
      // running when the renderer died may be what killed it.
      var key = keyOf(action.script, action.tag);
      // Either way the line counts as read (its tag is the page's last).
      if (restoring && runsSinceLoad === 1 && line.done && key === line.done.key) {
        interpreter.docmd("", action.tag);
        return "replayed";
      }
      if (restoring && runsSinceLoad === 1 && key === line.running) {
        restartParts.notRun = "; not run again, as it was running when the viewer died: " +
          (action.script.length > 200 ? action.script.slice(0, 200) + "…" : action.script);
        composeRestartNote();
        interpreter.docmd("", action.tag).then(function () { strip.show(interpreter.state().status); });
        return "restarted";
      }
      return false;
    }

    return { journal: journal, scriptStarted: scriptStarted, track: track, start: start, lineArrived: lineArrived };
  }

  return { createRestore: createRestore };
});
