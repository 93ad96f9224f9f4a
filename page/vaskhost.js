// Ties the page together: makes the 3Dmol viewer and the interpreter, and
// joins them to the status strip (vaskstrip.js), the command file
// (vaskcommandfile.js), the restart after a renderer death (vaskrestore.js),
// the host's file writing (vaskhostfiles.js) and the test probes
// (vaskprobes.js).
(function () {
  "use strict";

  var HISTORY = 2000;        // entries kept in vaskTrace

  var config = window.vaskCommandFile || null;
  // A run without a window (vask --run, -c): the host hands the page its
  // line itself, so no command file is read; no one sees the strip.
  var batch = window.vaskBatch || null;
  var command = VaskCommandFile.settings(config, location.href);

  // ?poll=40 is for the benchmark that compares the host's pokes with plain
  // fast polling; pokes are ignored so only the poll picks up changes.
  var query = new URLSearchParams(location.search);
  var benchPoll = Number(query.get("poll"));
  if (!(benchPoll > 0)) benchPoll = 0;
  // ?safetypoll=off is for tests: the command file is read on the host's
  // pokes alone, so a poke that never came shows as a line never run.
  var safetyPoll = query.get("safetypoll") !== "off";
  // Also for the benchmarks: ?quality=fast|smooth instead of the guess (as
  // the quality statement does), ?viewer={...} adds 3Dmol viewer settings
  // to compare and ?fps=N caps motions at N frames a second.
  // And ?indexingafter=MS: how long a trajectory's opening waits before the
  // strip tells how far it is (tests make it 0 to see it every time).
  var indexingAfterMs = query.get("indexingafter") !== null && Number(query.get("indexingafter")) >= 0
    ? Number(query.get("indexingafter")) : 300;
  var benchViewer = {};
  try {
    benchViewer = JSON.parse(query.get("viewer") || "{}") || {};
  } catch (e) {
    benchViewer = {};
  }

  window.vaskTrace = [];
  window.vaskReads = 0;      // counted by vaskcommandfile.js
  window.vaskReadFailures = 0;  // of those, reads that failed or were given up

  var statusBox = document.getElementById("status");
  if (batch) statusBox.hidden = true;
  var viewerBox = document.getElementById("viewer");

  var drawing = null;  // how the viewer draws, and why (language/quality.js)

  // Set by the host when it reloaded the page because the renderer died.
  var restartNote = window.vaskRestart && typeof window.vaskRestart.message === "string"
    ? window.vaskRestart.message : "";
  // And when this window does not take the working folder's lines (another
  // window took them first), why, and where its own go.
  var folderNote = config && typeof config.note === "string" ? config.note : "";
  var strip = VaskStrip.createStrip(statusBox, restartNote, function () { return drawing; }, folderNote);
  var restore = VaskRestore.createRestore(restartNote, strip);

  // The host's file guard says why it refused a file, in a run too.
  var files = VaskCommandFile.createTextReader({ charset: command.charset, watched: command.watched || !!batch });
  window.vaskRefusedFile = files.refused;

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
          Object.assign({ backgroundColor: VaskView.START_BACKGROUND }, drawing.viewer, benchViewer));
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
      if (drawing.software) VaskSoftwareFlush.install(viewer.renderer);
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

  var host = VaskHostFiles.connect(window, document);
  // A run without a window is there to write what its script makes: the
  // way for pictures' pixels (a socket the host opens and the page
  // connects to, 20 ms before the first png) is opened while the page
  // starts rather than by that png.
  if (batch && host && host.writePicture) host.writePicture.way();
  // What became of each line taken from the command file goes to the host.
  var hostObjects = VaskHostFiles.channelObjects(window, document);
  var replies = VaskReplies.createReplies({
    host: hostObjects ? hostObjects.then(function (o) { return o.vaskReplies || null; }) : null,
    onProblem: function (message) {
      var shown = interpreter.state().status;
      strip.show((shown ? shown + "; " : "") + "error: " + message, true);
    }
  });

  var interpreter = VaskScript.createInterpreter({
    viewer: viewer,
    readFile: files.read,
    readBytes: files.readBytes,
    charset: command.charset,
    baseUrl: new URL(".", location.href).href,
    // Relative names in load and script are looked for here first.
    // The host names the working folder when the command file is not in it.
    workUrl: batch ? batch.workUrl
      : config && config.workUrl ? config.workUrl
      : config && config.url ? new URL(".", command.url).href : null,
    // The reports of such a run go to the user who started it, never to a
    // reply file: a script outside the working folder is shown in full.
    showAllFiles: !!batch,
    onStatus: strip.show,
    noViewer: noViewer,
    drawing: drawing,
    maxFps: Number(query.get("fps")) || (drawing ? drawing.maxFps : undefined),
    onDrawing: function (choice) { drawing = choice; },
    journal: restore.journal,
    onScriptStart: restore.scriptStarted,
    writeFile: host ? host.writeFile : null,
    writeMovie: host ? host.writeMovie : null,
    writePicture: host ? host.writePicture : null,
    fetchStructure: hostObjects
      ? VaskHostFetch.connect(hostObjects.then(function (o) { return o.vaskFetch || null; })) : null,
    trajectoryIndexing: hostObjects
      ? VaskTrajectory.watchIndexing(hostObjects.then(function (o) { return o.vaskTrajectories || null; }),
        indexingAfterMs) : null
  });
  window.vaskInterpreter = interpreter;
  // The script box's completion takes its words from here.
  VaskHostWords.connect(hostObjects ? hostObjects.then(function (o) { return o.vaskWords || null; }) : null,
    function () { return VaskWords.lists(interpreter, typeof $3Dmol !== "undefined" ? $3Dmol.htmlColors : {}); });
  strip.show(statusBox.textContent);

  window.docmd = function (script, tag) {
    window.vaskTrace.push({ tag: tag, t: performance.timeOrigin + performance.now() });
    if (window.vaskTrace.length > HISTORY) window.vaskTrace.splice(0, window.vaskTrace.length - HISTORY);
    var run = interpreter.docmd(script, tag);
    restore.track(script, tag, run);
    return run;
  };
  restore.start(viewer, interpreter);

  VaskProbes.install(window, {
    viewer: viewer,
    interpreter: interpreter,
    statusBox: statusBox,
    framesDrawn: function () { return frames; },
    drawing: function () { return drawing; }
  });

  // Runs a line and tells the host what became of it. The command file's
  // lines come here; a host that has no command file may call vaskRunLine
  // itself, with the tag as its text, and hear of the line the same way.
  var linesRun = 0;
  function runLine(script, tag, tagText) {
    // The folder note stands through the start-up line, until the first
    // command of the user's.
    if (++linesRun === 2) strip.clearFolderNote();
    replies.taken(tagText);
    return window.docmd(script, tag).then(function (outcome) {
      if (outcome) replies.done(tagText, outcome);
      return outcome;
    });
  }
  window.vaskRunLine = function (script, tagText) {
    return runLine(String(script), Number(tagText), String(tagText));
  };

  if (!batch) VaskCommandFile.startReading({
    command: command,
    readText: files.read,
    benchPoll: benchPoll,
    safetyPoll: safetyPoll,
    onRun: function (action) {
      // After a renderer death the first line is either the one the journal
      // brought back (answered before it died) or the one that was running
      // (answered as failed, not run again). Any other runs here, the last
      // one again after "refresh page" too: the host knows it answered
      // that tag already and writes nothing.
      var dealt = restore.lineArrived(action);
      if (dealt === "restarted") {
        replies.done(action.tagText, VaskReplies.restarted(action.script, statusBox.textContent));
      }
      if (!dealt) runLine(action.script, action.tag, action.tagText);
    },
    onReport: function (message) { strip.show(message); }
  });
})();
