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
      var isFile = /^file:/i.test(url);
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
      xhr.onprogress = waitForBytes;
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
    writeFile: hostFiles ? writeFile : null
  });
  window.vaskInterpreter = interpreter;
  showStatus(statusBox.textContent);

  window.docmd = function (script, tag) {
    window.vaskTrace.push({ tag: tag, t: performance.timeOrigin + performance.now() });
    if (window.vaskTrace.length > HISTORY) window.vaskTrace.splice(0, window.vaskTrace.length - HISTORY);
    return interpreter.docmd(script, tag);
  };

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
