// The viewer language users type in vask: the queue scripts wait in, the
// dispatch of each statement to its group, the reports, and `help`.
//
// Statement groups live beside this file, one per thing they act on (view,
// representation, annotation, frames, files); each gets the shared context
// built here and talks to the 3Dmol viewer directly, so node tests can hand
// them a recording stand-in and the page the real thing.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(root, require("./statements.js"), require("./scene.js"), require("./motion.js"),
      [require("./view.js"), require("./representation.js"), require("./annotation.js"),
        require("./frames.js"), require("./files.js"), require("./quality.js"), require("./picking.js"),
        require("./output.js"), require("./fetch.js"), require("./movie.js"), require("./views.js")])
    : factory(root, root.VaskStatements, root.VaskScene, root.VaskMotion,
      [root.VaskView, root.VaskRepresentation, root.VaskAnnotation, root.VaskFrames, root.VaskFiles,
        root.VaskQuality, root.VaskPicking, root.VaskOutput, root.VaskFetch, root.VaskMovie, root.VaskViews]);
  if (node) module.exports = api;
  else root.VaskScript = api;
})(typeof self !== "undefined" ? self : this, function (root, S, Scene, Motion, GROUPS) {
  "use strict";

  var fail = S.fail;

  // Where a statement inside `script FILE` failed, carried out unchanged.
  function Failure(statement, reason) {
    this.statement = statement;
    this.reason = reason;
  }

  // The page's reader gives up on a file that stops arriving (5 s without
  // data) and on FIFOs the host refuses; this limit is the last word for a
  // readFile that never settles at all, past the reader's own 60 s.
  var READ_TIMEOUT_MS = 70000;
  var SCRIPT_DEPTH = 8;
  // A script the page can take in one go: longer ones, or ones that run more
  // statements with those of their script files, are refused before they
  // start rather than hold the page for minutes.
  var MAX_SCRIPT_CHARS = 4000000;
  var MAX_STATEMENTS = 20000;
  // A long script lets the page answer (the host's questions, the mouse)
  // this often; nothing is drawn then.
  var YIELD_MS = 50;
  var MAX_SHOWN_STATEMENT = 200;
  // The reason a reply gives for a failed statement of a script outside the
  // working folder: the strip shows the real one, which may quote the file.
  var HIDDEN_ERROR = "it failed; the viewer's status strip says why (the script lies outside the working folder, " +
    "so its words are not written to the reply)";

  // options: viewer (3Dmol GLViewer or null where WebGL is missing),
  // readFile(url) -> Promise<string> (rejects with an Error saying why),
  // readBytes(url) -> Promise<ArrayBuffer> the same for compressed files,
  // charset (of the files' text, utf-8 by default),
  // baseUrl (the program's folder, where the page is), workUrl (the working
  // folder, where the command file is), onStatus(text), noViewer (why there
  // is no viewer), colours (colour names -> 0xrrggbb; 3Dmol's by default),
  // selection (the selection module; VaskSelection by default), maxFps,
  // readTimeoutMs, motion (a VaskMotion stand-in for tests), drawing (the
  // page's choice of drawing settings, see quality.js), onDrawing(choice)
  // and colourFromStyle (3Dmol's getColorFromStyle by default); writeFile(name,
  // { base64 } or { text }) -> Promise<{ ok, error }> hands a file to the host
  // (output.js); requestFrame(fn) (the page's animation frames by default; at
  // once where there are none), journal (a VaskJournal journal told what ran,
  // see journal.js), onScriptStart(script, tag) (a script from docmd starts),
  // fetchStructure(code, onProgress) (the host's fetch, see fetch.js) and
  // showAllFiles (statements of a script outside the working folder are named
  // in full, for a run whose reports go only to the user who started it).
  function createInterpreter(options) {
    var viewer = options.viewer || null;
    var speed = root.VaskViewerSpeed ||
      (typeof module === "object" && module.exports ? require("./viewerspeed.js") : null);
    if (viewer && speed) speed.install(viewer, root.$3Dmol && root.$3Dmol.getColorFromStyle);
    var onStatus = options.onStatus || function () {};
    var noViewer = options.noViewer || "WebGL is not available here, so molecules cannot be shown";
    var readTimeoutMs = options.readTimeoutMs || READ_TIMEOUT_MS;
    var selection = options.selection || root.VaskSelection ||
      (typeof module === "object" && module.exports ? require("./selection/selection.js") : null);

    var status = "";
    var lastFailed = false;
    var lastTag = null;
    var waiting = 0;
    var queue = Promise.resolve();
    var reports = null;
    // The line's statements as its reply lists them, and the one running.
    var entries = null;
    var current = null;
    var dirty = false;
    var drawPending = false;
    var journal = options.journal || null;
    var replaying = false;
    var ran = 0;             // statements run by the script under way
    var yielded = 0;
    var breathing = false;
    // A message to itself lets the page's other tasks run: unlike a timer,
    // it is not slowed down to once a second while the page is hidden.
    // Only in a page (node keeps a process alive for an open port).
    var channel = typeof root.requestAnimationFrame === "function" && typeof root.MessageChannel === "function"
      ? new root.MessageChannel() : null;
    function breathe() {
      return new Promise(function (resolve) {
        if (!channel) {
          setTimeout(resolve, 0);
          return;
        }
        channel.port1.onmessage = function () { resolve(); };
        channel.port2.postMessage(0);
      });
    }
    var requestFrame = options.requestFrame ||
      (typeof root.requestAnimationFrame === "function"
        ? function (fn) { root.requestAnimationFrame(fn); }
        : function (fn) { fn(); });

    // The one draw of a script, in the next animation frame: however many
    // scripts end before the engine shows a frame, it draws once, so a
    // held-up engine is never handed a backlog of frames.
    function draw() {
      if (!dirty || !viewer || drawPending) return;
      drawPending = true;
      requestFrame(function () {
        drawPending = false;
        if (!dirty) return;
        dirty = false;
        try {
          viewer.render();
        } catch (e) {
          setStatus("error: the viewer failed to draw (" + ((e && e.message) || e) + ")", true);
        }
      });
    }

    var pendingStatus = null;

    // failed: the script stopped at an error (its text may start with the
    // reports of what ran before it).
    function setStatus(text, failed) {
      status = text;
      lastFailed = !!failed;
      onStatus(text, !!failed);
    }

    // Every read of `load` and `script` goes through here, so a file that
    // never finishes arriving (a FIFO, a device) cannot hold the queue.
    // binary: the file's bytes (an ArrayBuffer, for compressed files) from
    // options.readBytes, instead of its text.
    function read(url, binary) {
      return new Promise(function (resolve, reject) {
        var timer = setTimeout(function () {
          var e = new Error("timed out after " + Math.round(readTimeoutMs / 100) / 10 + " s: the file never finished arriving");
          e.timedOut = true;
          reject(e);
        }, readTimeoutMs);
        Promise.resolve().then(function () {
          if (!binary) return options.readFile(url);
          if (!options.readBytes) throw new Error("this page cannot read compressed files");
          return options.readBytes(url);
        }).then(function (text) {
          clearTimeout(timer);
          resolve(text);
        }, function (e) {
          clearTimeout(timer);
          reject(e);
        });
      });
    }

    var ctx = {
      viewer: viewer,
      S: S,
      fail: fail,
      baseUrl: options.baseUrl || "file:///",
      workUrl: options.workUrl || null,
      colours: options.colours || (root.$3Dmol && root.$3Dmol.htmlColors) || {},
      // (atom, { color | colorscheme }) -> the colour 3Dmol would draw it in.
      colourFromStyle: options.colourFromStyle || (root.$3Dmol && root.$3Dmol.getColorFromStyle) || null,
      scene: Scene.createScene(selection),
      selection: selection,
      motion: options.motion || Motion.createMotion({ maxFps: options.maxFps }),
      read: read,
      charset: options.charset || "utf-8",
      drawing: options.drawing || null,
      onDrawing: options.onDrawing || null,
      writeFile: options.writeFile || null,
      journal: journal,
      writeMovie: options.writeMovie || null,
      fetchStructure: options.fetchStructure || null,
      needViewer: function () {
        if (!viewer) fail(noViewer);
      },
      noArgument: function (word, arg) {
        if (arg !== "") fail(word + " takes nothing after it");
      },
      // Statements ask for a redraw; it happens once, when the script ends
      // or before it waits for a file: on a large molecule drawn in software
      // every redraw costs a visible pause.
      render: function () {
        dirty = true;
      },
      flush: draw,
      // Runs fn with 3Dmol's drawing held back: its rotate, zoom, zoomTo,
      // center and setView draw the scene at once by themselves, so a script
      // of a thousand turns drew a thousand frames. The script's one draw
      // at its end shows the result.
      quietly: function (fn) {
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
      },
      // text: what the strip shows; value: the machine-readable answer a
      // program reading the line's reply gets (a count, { distance }, a
      // written file's { file, bytes, width, height, frames }).
      report: function (text, value) {
        reports.push(text);
        var entry = current;
        if (entry) {
          entry.text = entry.text === "" ? String(text) : entry.text + "; " + text;
          if (value !== undefined) entry.value = value;
        }
        // Shown while the script waits (for a file, say), once however many
        // reports came since: a pasted script of thousands of echoes would
        // otherwise join and show the growing text once per statement.
        if (pendingStatus === null) {
          pendingStatus = setTimeout(function () {
            pendingStatus = null;
            // Not while a long script only lets the page breathe.
            if (breathing) return;
            setStatus(reports.join("; "));
          }, 0);
        }
      },
      runStatements: runStatements,
      // Called by groups that drop every molecule: others forget theirs.
      cleared: function () {
        groups.forEach(function (g) { if (g.cleared) g.cleared(); });
        if (journal && !replaying) journal.fresh();
      },
      // Called when atoms moved (another frame): others follow them.
      moved: function () {
        groups.forEach(function (g) { if (g.moved) g.moved(); });
      },
      // Called by load with each molecule it adds.
      loaded: function (model) {
        groups.forEach(function (g) { if (g.loaded) g.loaded(model); });
      },
      // How a statement that waits is getting on (fetch), shown after the
      // reports so far until its own report replaces it.
      progress: function (text) {
        if (!breathing) setStatus(reports.concat([text]).join("; "));
      },
      // What the pointer did (picking.js), shown like a script's report.
      notice: function (text, value) {
        setStatus(text);
        if (options.onNotice) options.onNotice(text, value);
      }
    };

    // Parses a selection; its errors are the user's, shown as they come.
    ctx.select = function (text) {
      try {
        var at = ctx.statement ? ctx.statement.lastIndexOf(text) : -1;
        return ctx.scene.select(text, at > 0 ? at : 0);
      } catch (e) {
        if (selection && selection.SelectionError && e instanceof selection.SelectionError) fail(e.message);
        throw e;
      }
    };

    var groups = GROUPS.map(function (g) { return g.install(ctx); });
    var COMMANDS = {};
    groups.forEach(function (g) {
      Object.keys(g.commands).forEach(function (word) { COMMANDS[word] = g.commands[word]; });
    });
    COMMANDS.echo = {
      usage: "echo TEXT",
      about: "shows TEXT in the status strip; in double quotes it may hold ;",
      example: "echo \"step 1; done\"",
      // The quotes only keep a ';' from ending the statement: not shown.
      run: function (arg) {
        var m = /^"([^"]*)"$/.exec(arg);
        ctx.report(m ? m[1] : arg);
      }
    };
    // Where the package installs docs/language.md.
    var REFERENCE = "/usr/share/doc/vask/language.md";
    COMMANDS.help = {
      usage: "help [WORD]",
      about: "lists every statement, or shows one with an example; help selection lists the selection words",
      example: "help measure",
      run: function (arg) {
        if (arg === "") {
          ctx.report("statements: " + Object.keys(COMMANDS).sort().map(function (w) {
            return COMMANDS[w].usage;
          }).join(" · ") + " (help WORD for one, help selection for SEL; the full reference is in " +
            REFERENCE + ")");
          return;
        }
        var word = arg.toLowerCase();
        var keywords = (selection && selection.KEYWORDS) || [];
        if (word === "selection" || word === "sel" ||
            (!Object.prototype.hasOwnProperty.call(COMMANDS, word) && keywords.indexOf(word) >= 0)) {
          ctx.report("selections (SEL) are made of " + keywords.join(", ") +
            " (example: byres protein within 5 of ligand; picked: the atoms clicked in the view)");
          return;
        }
        if (!Object.prototype.hasOwnProperty.call(COMMANDS, word)) {
          fail("'" + arg + "' is not a statement (help alone lists them all, help selection the selection words)");
        }
        var c = COMMANDS[word];
        ctx.report(c.usage + ": " + c.about + " (example: " + c.example + ")");
      }
    };

    async function execute(statement) {
      var m = /^(\S+)\s*([\s\S]*)$/.exec(statement);
      var word = m[1].toLowerCase();
      if (!Object.prototype.hasOwnProperty.call(COMMANDS, word)) {
        fail("'" + m[1] + "' is not a command (help lists them all)");
      }
      await COMMANDS[word].run(m[2].trim());
    }

    // The atoms picked with the pointer are gone in another session: a
    // statement that names them is kept with the atoms themselves.
    function explicitPicks(statement) {
      if (!/\bpicked\b/i.test(statement) || statement.indexOf('"') >= 0) return statement;
      var env = ctx.scene.env();
      var one = function (a) { return "model " + env.modelNumber(a) + " and index " + a.index; };
      if (/^measure\s+picked\s*$/i.test(statement)) return "measure " + env.picked.map(one).join(", ");
      var all = env.picked.length ? "(" + env.picked.map(one).join(" or ") + ")" : "none";
      return statement.replace(/\bpicked\b/gi, all);
    }

    // The entry of a statement about to run. source: { file, lines, outside }
    // for the statements of a script file (lines: each one's line number);
    // one outside the working folder is named by file and line only, so
    // that a reply never carries the text of a file vask was made to read.
    function entryFor(statement, source, i, parent) {
      var entry = { statement: statement, text: "" };
      if (source) {
        entry.in = source.file;
        if (source.lines) entry.line = source.lines[i];
        if (!options.showAllFiles && (source.outside || parent && parent.hidden)) {
          entry.statement = "line " + entry.line + " of " + source.file;
          entry.hidden = true;
        }
      }
      if (entries && !replaying) entries.push(entry);
      return entry;
    }

    // where: "" for a script from the host, " (in script FILE)" inside one;
    // source: see entryFor.
    async function runStatements(statements, where, depth, source) {
      if (depth > SCRIPT_DEPTH) fail("scripts run each other more than " + SCRIPT_DEPTH + " deep");
      var parent = current;
      for (var i = 0; i < statements.length; i++) {
        try {
          if (++ran > MAX_STATEMENTS) {
            fail("a script runs at most " + MAX_STATEMENTS.toLocaleString("en") +
              " statements, with those of its script files; split it");
          }
          if (Date.now() - yielded > YIELD_MS) {
            breathing = true;
            await breathe();
            breathing = false;
            yielded = Date.now();
          }
          ctx.depth = depth;
          ctx.statement = statements[i];
          current = entryFor(statements[i], source, i, parent);
          // A statement may ask to be kept in another form, as it can be
          // run again later (a view by its numbers).
          ctx.recordAs = null;
          await execute(statements[i]);
          // false: not kept at all (a session file's load, kept as what it ran).
          if (journal && !replaying && ctx.recordAs !== false) {
            journal.record(ctx.recordAs || explicitPicks(statements[i]));
          }
        } catch (e) {
          if (e instanceof Failure) throw e;
          var reason = e instanceof S.ScriptError ? e.message
            : "the viewer failed unexpectedly (" + ((e && e.message) || e) + ")";
          if (current) current.error = reason;
          throw new Failure(statements[i], reason + where);
        } finally {
          current = parent;
        }
      }
    }

    // A statement as the strip names it: one of a hundred thousand
    // characters is shown by its start.
    function clipped(statement) {
      return statement.length > MAX_SHOWN_STATEMENT ? statement.slice(0, MAX_SHOWN_STATEMENT) + "…" : statement;
    }

    // What a line came to, for its reply: ok, status (the strip's text, or
    // where a statement of a script outside the working folder is among
    // them, the same without its words) and one entry per statement run.
    function outcome(ok, shown, list) {
      var hidden = list.some(function (e) { return e.hidden; });
      var out = list.map(function (e) {
        var r = { statement: e.statement };
        if (e.in !== undefined) r.in = e.in;
        if (e.line !== undefined) r.line = e.line;
        if (!e.hidden) r.text = e.text;
        if (e.value !== undefined) r.value = e.hidden ? numbersOf(e.value) : e.value;
        if (e.error !== undefined) r.error = e.hidden ? HIDDEN_ERROR : e.error;
        return r;
      });
      if (hidden) {
        var parts = out.filter(function (r) { return r.text; }).map(function (r) { return r.text; });
        var failed = out.filter(function (r) { return r.error !== undefined; })[0];
        if (failed) parts.push("error: " + (failed.in !== undefined ? failed.statement : clipped(failed.statement)) + ": " + failed.error);
        shown = parts.join("; ");
      }
      return { ok: ok, status: shown, reports: out };
    }

    // The numbers of a value only (a count, a distance, a picture's size),
    // for a statement whose words stay out of the reply: a file name it
    // wrote came from those words.
    function numbersOf(value) {
      if (typeof value === "number") return value;
      if (!value || typeof value !== "object") return undefined;
      var out = {};
      Object.keys(value).forEach(function (k) { if (typeof value[k] === "number") out[k] = value[k]; });
      return out;
    }

    // A line that fails before any statement runs.
    function refused(script, text, reason) {
      setStatus(text, true);
      return outcome(false, text, [{ statement: clipped(script), text: "", error: reason }]);
    }

    async function runScript(script, tag) {
      lastTag = tag;
      if (options.onScriptStart) options.onScriptStart(script, tag);
      var statements;
      if (script.length > MAX_SCRIPT_CHARS) {
        var tooLong = "the script is " + script.length.toLocaleString("en") +
          " characters long, and the viewer takes at most " + MAX_SCRIPT_CHARS.toLocaleString("en") +
          " in one command (use script FILE for long ones)";
        return refused(script, "error: " + script.slice(0, 60) + "…: " + tooLong, tooLong);
      }
      try {
        statements = S.splitStatements(script);
      } catch (e) {
        return refused(script, "error: " + clipped(script) + ": " + e.message, e.message);
      }
      if (statements.length === 0) return outcome(true, status, []);
      if (statements.length > MAX_STATEMENTS) {
        var tooMany = "the script has " + statements.length.toLocaleString("en") +
          " statements, and a script runs at most " + MAX_STATEMENTS.toLocaleString("en") + "; split it";
        return refused(script, "error: " + statements[0] + "; …: " + tooMany, tooMany);
      }
      reports = [];
      entries = [];
      current = null;
      ran = 0;
      yielded = Date.now();
      var failure = null;
      try {
        await runStatements(statements, "", 0);
      } catch (f) {
        failure = f;
      }
      // What ran before an error is drawn too.
      ctx.flush();
      clearTimeout(pendingStatus);
      pendingStatus = null;
      // The reports of what ran before an error stay, in order, before it.
      if (failure) {
        setStatus(reports.concat(["error: " + clipped(failure.statement) + ": " + failure.reason]).join("; "), true);
      }
      // Without reports the script itself, as statements: the script box's
      // line breaks arrive as empty statements (`rotate x 30;;`).
      else setStatus(reports.length ? reports.join("; ") : statements.join("; "));
      var list = entries;
      entries = null;
      return outcome(!failure, status, list);
    }

    // Scripts run one after another: a script that arrives while a load is
    // still reading waits, so its rotate applies to the new molecule.
    // -> Promise of the line's outcome ({ ok, status, reports }, see outcome).
    function docmd(script, tag) {
      waiting++;
      var run = queue.then(function () { return runScript(String(script), tag); }).then(function (result) {
        waiting--;
        return result;
      }, function (e) {
        waiting--;
        return outcome(false, status, [{ statement: clipped(String(script)), text: "",
          error: "the viewer failed unexpectedly (" + ((e && e.message) || e) + ")" }]);
      });
      queue = run;
      return run;
    }

    // Runs statements again that ran before (a journal's, after the renderer
    // died), one by one: one that fails now is passed over and named, the
    // rest still run. Their reports are not shown; the journal is not told.
    // -> Promise<[{ statement, reason }]> of those that failed.
    function replay(statements) {
      waiting++;
      var failed = [];
      var run = queue.then(async function () {
        replaying = true;
        reports = [];
        ran = 0;
        try {
          for (var i = 0; i < statements.length; i++) {
            try {
              ran = 0;
              await runStatements([statements[i]], "", 0);
            } catch (f) {
              failed.push({ statement: f.statement, reason: f.reason });
            }
          }
        } finally {
          replaying = false;
          clearTimeout(pendingStatus);
          pendingStatus = null;
          ctx.flush();
        }
        return failed;
      });
      queue = run.then(function () { waiting--; }, function () { waiting--; });
      return run;
    }

    function state() {
      var s = { busy: waiting > 0, lastTag: lastTag, status: status, failed: lastFailed };
      groups.forEach(function (g) {
        if (g.state) {
          var part = g.state();
          Object.keys(part).forEach(function (k) { s[k] = part[k]; });
        }
      });
      return s;
    }

    return {
      docmd: docmd,
      replay: replay,
      // Asks for a draw (coalesced with any under way): after the page set
      // the view itself.
      redraw: function () {
        dirty = true;
        draw();
      },
      state: state,
      commands: function () { return Object.keys(COMMANDS).sort(); },
      // The molecules shown, in load order: the name they were loaded by,
      // their frames, and the archive code of those fetch brought.
      molecules: function () {
        return ctx.scene.shown.map(function (m) {
          var out = { name: m.name, frames: m.frames };
          if (m.fetched) out.fetched = m.fetched;
          return out;
        });
      },
      setMaxFps: function (fps) { ctx.motion.setMaxFps(fps); },
      // What 3Dmol holds for the atoms of SEL: for tests and for looking.
      inspect: function (text) {
        return ctx.scene.select(text || "").map(function (a) {
          var reps = Object.keys(a.style || {}).filter(function (k) { return a.style[k] && !a.style[k].hidden; });
          var first = reps.length ? a.style[reps[0]] : {};
          return {
            elem: a.elem, name: a.atom, resi: a.resi, chain: a.chain,
            reps: reps, color: first.color !== undefined ? first.color : null,
            colorscheme: first.colorscheme !== undefined ? first.colorscheme : null,
            x: a.x, y: a.y, z: a.z
          };
        });
      }
    };
  }

  return {
    createInterpreter: createInterpreter,
    splitStatements: S.splitStatements,
    parseColour: S.parseColour,
    colourText: S.colourText
  };
});
