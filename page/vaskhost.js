// Ties the page together: the 3Dmol viewer, the status strip, and the reading
// of the command file the vask host writes.
(function () {
  "use strict";

  var HISTORY = 2000;        // entries kept in vaskTrace
  var SAFETY_POLL_WATCHED = 3000;
  var SAFETY_POLL_PLAIN = 1000;

  var config = window.vaskCommandFile || null;
  var commandUrl = (config && config.url) || new URL("vaskcmd.js", location.href).href;
  var charset = (config && config.charset) || "utf-8";
  var watched = !!(config && config.watched);
  var commandName = decodeURIComponent(commandUrl.replace(/[?#].*$/, "").replace(/^.*\//, "")) || "vaskcmd.js";

  // ?poll=40 is for the benchmark that compares the host's pokes with plain
  // fast polling; pokes are ignored so only the poll picks up changes.
  var query = new URLSearchParams(location.search);
  var benchPoll = Number(query.get("poll"));
  if (!(benchPoll > 0)) benchPoll = 0;
  // Also for the benchmarks: ?quality=fast|smooth instead of the guess (as
  // the quality statement does), ?viewer={...} adds 3Dmol viewer settings
  // to compare and ?fps=N caps motions at N frames a second.
  var benchViewer = {};
  try {
    benchViewer = JSON.parse(query.get("viewer") || "{}") || {};
  } catch (e) {
    benchViewer = {};
  }

  window.vaskTrace = [];
  window.vaskReads = 0;

  var statusBox = document.getElementById("status");
  var viewerBox = document.getElementById("viewer");

  var drawing = null;  // how the viewer draws, and why (language/quality.js)

  // Set by the host when it reloaded the page because the renderer died; it
  // stands before the status until a command newer than the replayed one runs.
  var restartNote = window.vaskRestart && typeof window.vaskRestart.message === "string"
    ? window.vaskRestart.message : "";
  var runsSinceLoad = 0;
  // Its parts after a death: what the replay brought back, and the line that
  // was not run again; put together in this order whichever comes first.
  var restartParts = { base: restartNote, restored: "", notRun: "" };
  function composeRestartNote() {
    if (restartNote) restartNote = restartParts.base + restartParts.restored + restartParts.notRun;
  }

  // The journal of what the viewer shows (language/journal.js), where the
  // reload after a renderer death finds it: sessionStorage is kept by the
  // browser process, not the renderer, and belongs to this view alone. Any
  // other load (the first, "refresh page") starts it empty.
  var JOURNAL_KEY = "vask.journal";   // { entries, dropped }
  var LINE_KEY = "vask.line";         // { done: { key, status, failed }, running: key }
  var VIEW_KEY = "vask.view";         // { view, slab, frame }
  var VIEW_SAVE_MS = 1000;
  var MAX_SAVED_STATUS = 10000;
  var store = null;
  try {
    store = window.sessionStorage;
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
  var journal = VaskJournal.createJournal({ saved: savedJournal });
  // The line last run to its end and the one running, as the reader keys
  // them, so the reload does not run again what the journal already holds.
  var line = { done: savedLine && savedLine.done || null, running: savedLine && savedLine.running || null };

  // failed: whether the text reports an error; the interpreter says so (its
  // error may follow the reports of what ran before it), other texts are
  // errors when they say so first.
  function showStatus(text, failed) {
    var error = failed === undefined ? /^error:/.test(text) : failed;
    if (restartNote) text = text ? restartNote + "; " + text : restartNote;
    statusBox.textContent = text;
    // The strip is one line; the whole text is a hover away, with how the
    // view is drawn and why.
    var how = drawing ? "Drawing: " + drawing.quality + ", " + drawing.reason : "";
    statusBox.title = text && how ? text + "\n\n" + how : text || how;
    statusBox.classList.toggle("error", error);
  }

  // A read that stops getting bytes is given up: a file: URL of a FIFO, or
  // of a file on a stalled network share, would otherwise never end, and
  // every later command would wait behind it.
  var READ_SILENCE_LIMIT = 5000;
  var READ_TOTAL_LIMIT = 60000;
  // The most the language reads of a file (language/files.js says why).
  var READ_SIZE_LIMIT = VaskFiles.MAX_FILE_CHARS;

  var refusals = {};
  window.vaskRefusedFile = function (refusal) {
    refusals[refusal.path] = refusal.reason;
  };

  function refusedReason(url) {
    var path;
    try {
      path = decodeURIComponent(new URL(url).pathname);
    } catch (e) {
      return "";
    }
    var reason = refusals[path] || "";
    delete refusals[path];
    return reason;
  }

  function readText(url) {
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      // A local file, read by the engine (file:) or by the vask host.
      var isFile = VaskFiles.localPath(url) !== null;
      var done = false;
      var silence = null;
      var total = null;
      function settle(fn, value) {
        if (done) return;
        done = true;
        clearTimeout(silence);
        clearTimeout(total);
        fn(value);
      }
      function giveUp(message) {
        settle(reject, new Error(message));
        try { xhr.abort(); } catch (e) { /* already finished */ }
      }
      function waitForBytes() {
        clearTimeout(silence);
        silence = setTimeout(giveUp, READ_SILENCE_LIMIT,
          "timed out after " + READ_SILENCE_LIMIT / 1000 + " s without data: the file never finished arriving");
      }
      // A query on a file: URL is ignored by Chromium; elsewhere it keeps a
      // cache from handing back the previous command.
      xhr.open("GET", isFile ? url : url + (url.indexOf("?") < 0 ? "?" : "&") + "t=" + Date.now());
      xhr.overrideMimeType("text/plain; charset=" + charset);
      xhr.onprogress = function (e) {
        waitForBytes();
        if (e.loaded > READ_SIZE_LIMIT) {
          giveUp("the file is larger than " + READ_SIZE_LIMIT / 1048576 + " MB, the most the viewer reads");
        }
      };
      xhr.onload = function () {
        // The engine answers a folder's file: URL with a listing page, at the
        // same address with a slash added.
        if (isFile && /\/$/.test(xhr.responseURL) && !/\/$/.test(url)) {
          settle(reject, new Error("it is a folder, not a file"));
          return;
        }
        if (xhr.status === 200 || (isFile && xhr.status === 0)) settle(resolve, xhr.responseText);
        else settle(reject, new Error(xhr.status === 404 ? "not found" : "the server answered " + xhr.status));
      };
      xhr.onerror = function () {
        // The host refuses local files that are not files (a FIFO, a
        // device) and says why; its word may come just after the failure.
        // Without the host (watched is its mark) there is nothing to wait for.
        var why = isFile && refusedReason(url);
        if (why || !isFile || !watched) {
          settle(reject, new Error(why || "not found or not readable"));
          return;
        }
        setTimeout(function () {
          settle(reject, new Error(refusedReason(url) || "not found or not readable"));
        }, 100);
      };
      waitForBytes();
      total = setTimeout(giveUp, READ_TOTAL_LIMIT,
        "timed out after " + READ_TOTAL_LIMIT / 1000 + " s: the file was still arriving");
      xhr.send();
    });
  }

  var viewer = null;
  var frames = 0;
  var noViewer = "WebGL is not available in this browser, so molecules cannot be shown";
  if (typeof $3Dmol === "undefined") {
    noViewer = "the molecule viewer 3Dmol-min.js did not load, so molecules cannot be shown";
  } else {
    // WebGL first, and who draws it: in software the viewer is made cheaper.
    // 3Dmol draws straight into a page canvas (see vaskcanvas.js).
    var renderer = VaskQuality.probeRenderer(document);
    if (renderer !== null) {
      drawing = VaskQuality.choose(renderer, query.get("quality"));
      try {
        viewer = $3Dmol.createViewer(viewerBox,
          Object.assign({ backgroundColor: "black" }, drawing.viewer, benchViewer));
        if (viewer && viewer.renderer && viewer.renderer.isLost()) viewer = null;
      } catch (e) {
        viewer = null;
      }
    }
    if (viewer) {
      // Frames drawn, for vaskState and the benchmarks.
      var draw = viewer.renderer.render;
      viewer.renderer.render = function () {
        frames++;
        return draw.apply(this, arguments);
      };
    } else {
      drawing = null;
    }
  }
  if (!viewer) {
    viewerBox.textContent = "";
    var note = document.createElement("div");
    note.className = "nowebgl";
    note.textContent = "No molecule view: " + noViewer + ".";
    viewerBox.appendChild(note);
  } else {
    viewer.render();
  }

  // The host's object that writes the files the page makes (png, movie,
  // save), reached through Qt's web channel. Its script is Qt's own, served
  // by the engine at qrc:; it is asked for only where the host offers a
  // channel, so a plain browser is not sent to a scheme it lacks.
  var hostFiles = null;
  if (window.qt && window.qt.webChannelTransport) {
    hostFiles = new Promise(function (resolve) {
      var tag = document.createElement("script");
      tag.src = "qrc:///qtwebchannel/qwebchannel.js";
      tag.onload = function () {
        new QWebChannel(window.qt.webChannelTransport, function (channel) {
          resolve(channel.objects.vaskFiles || null);
        });
      };
      tag.onerror = function () { resolve(null); };
      document.head.appendChild(tag);
    });
  }

  // data: { base64 } for a picture, { text } for a text file.
  function writeFile(name, data) {
    return hostFiles.then(function (files) {
      if (!files) return { ok: false, error: "cannot write " + name + ": the vask program offers no way to write files" };
      return new Promise(function (resolve) {
        if (typeof data.text === "string") files.writeText(name, data.text, resolve);
        else files.write(name, data.base64, resolve);
      });
    });
  }

  var interpreter = VaskScript.createInterpreter({
    viewer: viewer,
    readFile: readText,
    baseUrl: new URL(".", location.href).href,
    // Relative names in load and script are looked for here first.
    workUrl: config && config.url ? new URL(".", commandUrl).href : null,
    onStatus: showStatus,
    noViewer: noViewer,
    drawing: drawing,
    maxFps: Number(query.get("fps")) || (drawing ? drawing.maxFps : undefined),
    onDrawing: function (choice) { drawing = choice; },
    journal: journal,
    onScriptStart: function (script, tag) {
      line.running = keyOf(script, tag);
      saveItem(LINE_KEY, line);
    },
    writeFile: hostFiles ? writeFile : null
  });
  window.vaskInterpreter = interpreter;
  showStatus(statusBox.textContent);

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

  // A line by its tag, length and hash: the store need not hold a script
  // of a million characters twice over.
  function keyOf(script, tag) {
    script = String(script);
    var h = 0x811c9dc5;
    for (var i = 0; i < script.length; i++) h = Math.imul(h ^ script.charCodeAt(i), 0x01000193) >>> 0;
    return String(tag) + "|" + script.length + "|" + h;
  }

  window.docmd = function (script, tag) {
    window.vaskTrace.push({ tag: tag, t: performance.timeOrigin + performance.now() });
    if (window.vaskTrace.length > HISTORY) window.vaskTrace.splice(0, window.vaskTrace.length - HISTORY);
    var key = keyOf(script, tag);
    var run = interpreter.docmd(script, tag);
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
    return run;
  };
  if (store) setInterval(saveView, VIEW_SAVE_MS);

  // After a renderer death: the journal runs again, then the saved view is
  // put back; the strip says so, and what could not be brought back.
  var restoring = false;
  if (restarting && savedLine && savedLine.done) {
    restoring = true;
    restoringView = true;
    var entries = journal.entries();
    // For the benchmarks: when the page began and ended bringing it back.
    window.vaskRestore = {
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
          VaskJournal.MAX_ENTRIES.toLocaleString("en") + " statements, " +
          VaskJournal.MAX_CHARS.toLocaleString("en") + " characters)");
      }
      restartParts.restored = lost.length ? ", and could not replay everything: " + lost.join("; ")
        : entries.length ? ", and what was shown is back" : "";
      composeRestartNote();
      var done = line.done;
      showStatus(done.status || "", lost.length > 0 || !!done.failed);
      restoringView = false;
      saveView();
      window.vaskRestore.ended = performance.timeOrigin + performance.now();
      // The second frame callback comes once the replay's own frame is drawn.
      requestAnimationFrame(function () {
        requestAnimationFrame(function () { window.vaskRestore.drawn = performance.timeOrigin + performance.now(); });
      });
    });
  }

  window.vaskState = function () {
    // The interpreter's own state (atoms, spinning, frame, labels, ...) and
    // what only the page knows.
    var s = interpreter.state();
    s.background = viewer ? VaskScript.colourText(viewer.bgColor) : null;
    s.view = viewer ? viewer.getView() : null;
    s.status = statusBox.textContent;
    s.webgl = !!viewer;
    // What 3Dmol itself holds, to check the statements against.
    s.drawn = viewer ? {
      labels: viewer.labels ? viewer.labels.length : 0,
      shapes: viewer.shapes ? viewer.shapes.filter(Boolean).length : 0,
      surfaces: viewer.surfaces ? Object.keys(viewer.surfaces).length : 0,
      frame: viewer.getFrame ? viewer.getFrame() || 0 : 0,
      orthographic: !!(viewer.camera && viewer.camera.ortho)
    } : null;
    s.framesDrawn = frames;
    s.drawing = drawing ? { quality: drawing.quality, reason: drawing.reason, maxFps: drawing.maxFps,
      renderer: drawing.renderer } : null;
    return s;
  };
  // The labels 3Dmol shows, as "TEXT X" with X where it stands, for tests.
  window.vaskViewerLabels = function () {
    return viewer ? viewer.labels.map(function (l) {
      return l.text + " " + Math.round(l.sprite.position.x * 1000) / 1000;
    }) : [];
  };
  // The colours 3Dmol gave the vertices of its surfaces, as sorted #rrggbb.
  window.vaskSurfaceColours = function () {
    var seen = {};
    var hex = function (v) { return (Math.round(v * 255) + 256).toString(16).slice(1); };
    Object.keys(viewer && viewer.surfaces ? viewer.surfaces : {}).forEach(function (id) {
      viewer.surfaces[id].forEach(function (part) {
        (part.geo ? part.geo.geometryGroups : []).forEach(function (g) {
          for (var j = 0; j < g.vertices; j++) {
            var c = g.colorArray;
            seen["#" + hex(c[3 * j]) + hex(c[3 * j + 1]) + hex(c[3 * j + 2])] = true;
          }
        });
      });
    });
    return Object.keys(seen).sort();
  };
  // Where the atoms of a selection stand in the page, in CSS pixels from its
  // top left corner: for tests that point at atoms.
  window.vaskScreenPositions = function (selection) {
    return viewer ? interpreter.inspect(selection).map(function (a) {
      var p = viewer.modelToScreen({ x: a.x, y: a.y, z: a.z });
      return [p.x, p.y];
    }) : [];
  };
  // The atoms of a selection as 3Dmol holds them (representations, colour).
  window.vaskInspect = function (selection) {
    return interpreter.inspect(selection);
  };

  var reader = VaskReader.createCommandFileReader({ fileName: commandName });
  var reading = false;
  var readAgain = false;
  var retryTimer = null;

  function act(action) {
    if (action.kind === "run") {
      // The first line run after a load is the replay of the last command.
      if (runsSinceLoad++ > 0) restartNote = "";
      // After a death the journal holds what the line did; one that was
      // running when the renderer died may be what killed it.
      var key = keyOf(action.script, action.tag);
      // Either way the line counts as read (its tag is the page's last).
      if (restoring && runsSinceLoad === 1 && line.done && key === line.done.key) {
        interpreter.docmd("", action.tag);
        return;
      }
      if (restoring && runsSinceLoad === 1 && key === line.running) {
        restartParts.notRun = "; not run again, as it was running when the viewer died: " +
          (action.script.length > 200 ? action.script.slice(0, 200) + "…" : action.script);
        composeRestartNote();
        interpreter.docmd("", action.tag).then(function () { showStatus(interpreter.state().status); });
        return;
      }
      window.docmd(action.script, action.tag);
    }
    else if (action.kind === "report") showStatus(action.message);
    else if (action.kind === "retry") {
      clearTimeout(retryTimer);
      retryTimer = setTimeout(readCommandFile, action.delay);
    }
  }

  // One read at a time; a poke during a read asks for one more right after,
  // so the newest text is always seen.
  function readCommandFile() {
    if (reading) {
      readAgain = true;
      return;
    }
    reading = true;
    readText(commandUrl).then(function (text) {
      window.vaskReads++;
      act(reader.take(text));
    }, function (error) {
      window.vaskReads++;
      act(reader.fail(error.message));
    }).then(finish, finish);
  }

  function finish() {
    reading = false;
    if (readAgain) {
      readAgain = false;
      readCommandFile();
    }
  }

  window.vaskReadCommandFile = function () {
    if (!benchPoll) readCommandFile();
  };

  setInterval(readCommandFile, benchPoll || (watched ? SAFETY_POLL_WATCHED : SAFETY_POLL_PLAIN));
  readCommandFile();
})();
