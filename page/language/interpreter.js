// The viewer language users type in vask: the queue scripts wait in, the
// dispatch of each statement to its group, and the reports. The line's
// reply is outcome.js's, `echo` and `help` are help.js's, the one draw of a
// script redraw.js's, the reads that give up timedread.js's and what a line
// may take of the page pacing.js's.
//
// Statement groups live beside this file, one per thing they act on (view,
// representation, annotation, frames, files); each gets the shared context
// built here and talks to the 3Dmol viewer directly, so node tests can hand
// them a recording stand-in and the page the real thing. A group's install
// returns its commands and, where it keeps something, the hooks the others'
// changes call: cleared (the molecules went), moved (another frame), loaded
// (a molecule came), reset (back to the start-up state, see ctx.reset) and
// state.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(root, require("./statements.js"), require("./scene.js"), require("./motion.js"),
      require("./outcome.js"), require("./help.js"), require("./redraw.js"), require("./timedread.js"),
      require("./pacing.js"),
      [require("./view.js"), require("./representation.js"), require("./annotation.js"),
        require("./frames.js"), require("./files.js"), require("./quality.js"), require("./picking.js"),
        require("./output.js"), require("./fetch.js"), require("./movie.js"), require("./views.js"),
        require("./compare.js"), require("./contacts.js"), require("./maps.js"), require("./assemblies.js"),
        require("./trajectory.js"), require("./deletion.js")])
    : factory(root, root.VaskStatements, root.VaskScene, root.VaskMotion,
      root.VaskOutcome, root.VaskHelp, root.VaskRedraw, root.VaskTimedRead, root.VaskPacing,
      [root.VaskView, root.VaskRepresentation, root.VaskAnnotation, root.VaskFrames, root.VaskFiles,
        root.VaskQuality, root.VaskPicking, root.VaskOutput, root.VaskFetch, root.VaskMovie, root.VaskViews,
        root.VaskCompare, root.VaskContacts, root.VaskMaps, root.VaskAssemblies, root.VaskTrajectory,
        root.VaskDeletion]);
  if (node) module.exports = api;
  else root.VaskScript = api;
})(typeof self !== "undefined" ? self : this, function (root, S, Scene, Motion, Outcome, Help, Redraw, TimedRead, Pacing, GROUPS) {
  "use strict";

  var fail = S.fail;

  // Where a statement inside `script FILE` failed, carried out unchanged.
  function Failure(statement, reason) {
    this.statement = statement;
    this.reason = reason;
  }

  var SCRIPT_DEPTH = 8;
  var MAX_STATEMENTS = Pacing.MAX_STATEMENTS;
  var clipped = Outcome.clipped, outcome = Outcome.outcome;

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
  // (output.js), writePicture { way(), write(name, picture) } the host that
  // writes pictures' pixels as PNG (vaskhostfiles.js); requestFrame(fn) (the page's animation frames by default; at
  // once where there are none), journal (a VaskJournal journal told what ran,
  // see journal.js), onScriptStart(script, tag) (a script from docmd starts),
  // fetchStructure(code, onProgress) (the host's fetch, see fetch.js),
  // trajectoryIndexing (how far the host is in opening a trajectory, see
  // trajectory.js's watchIndexing) and
  // showAllFiles (statements of a script outside the working folder are named
  // in full, for a run whose reports go only to the user who started it).
  function createInterpreter(options) {
    var viewer = options.viewer || null;
    var speed = root.VaskViewerSpeed ||
      (typeof module === "object" && module.exports ? require("./viewerspeed.js") : null);
    if (viewer && speed) speed.install(viewer, root.$3Dmol && root.$3Dmol.getColorFromStyle);
    var strips = root.VaskThinStrips ||
      (typeof module === "object" && module.exports ? require("./thinstrips.js") : null);
    if (viewer && strips && root.$3Dmol) strips.install(root.$3Dmol);
    var onStatus = options.onStatus || function () {};
    var noViewer = options.noViewer || "WebGL is not available here, so molecules cannot be shown";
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
    var journal = options.journal || null;
    var replaying = false;
    var ran = 0;             // statements run by the script under way
    var breather = Pacing.createBreather();
    var requestFrame = options.requestFrame ||
      (typeof root.requestAnimationFrame === "function"
        ? function (fn) { root.requestAnimationFrame(fn); }
        : function (fn) { fn(); });

    var redraw = Redraw.createRedraw(viewer, requestFrame, function (text) { setStatus(text, true); });
    var pendingStatus = null;

    // failed: the script stopped at an error (its text may start with the
    // reports of what ran before it).
    function setStatus(text, failed) {
      status = text;
      lastFailed = !!failed;
      onStatus(text, !!failed);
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
      read: TimedRead.createRead(options),
      charset: options.charset || "utf-8",
      drawing: options.drawing || null,
      onDrawing: options.onDrawing || null,
      writeFile: options.writeFile || null,
      journal: journal,
      writeMovie: options.writeMovie || null,
      writePicture: options.writePicture || null,
      fetchStructure: options.fetchStructure || null,
      trajectoryIndexing: options.trajectoryIndexing || null,
      // 3Dmol's marching cubes tables (maps.js), where the page has no $3Dmol.
      marchingTables: options.marchingTables || null,
      needViewer: function () {
        if (!viewer) fail(noViewer);
      },
      noArgument: function (word, arg) {
        if (arg !== "") fail(word + " takes nothing after it");
      },
      // Statements ask for a redraw; it happens once, when the script ends
      // or before it waits for a file (redraw.js).
      render: redraw.mark,
      flush: redraw.flush,
      quietly: redraw.quietly,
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
            if (breather.breathing()) return;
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
      // Before a session file runs (files.js): every group puts back what
      // it keeps to how the page started, so the session shows the same
      // whatever was shown before. A group keeping something a session can
      // write gives itself a reset(); a load's own clearing (cleared) comes
      // with the molecules that files.js's reset drops.
      reset: function () {
        groups.forEach(function (g) { if (g.reset) g.reset(); });
        if (journal && !replaying) journal.clear();
      },
      // Called by delete (deletion.js) with the molecules' scene entries
      // before they go, and with their 3Dmol model ids once gone: others
      // drop what they keep of them.
      removing: function (entries) {
        groups.forEach(function (g) { if (g.removing) g.removing(entries); });
      },
      removed: function (ids) {
        groups.forEach(function (g) { if (g.removed) g.removed(ids); });
      },
      // Called when atoms moved (another frame): others follow them.
      moved: function () {
        groups.forEach(function (g) { if (g.moved) g.moved(); });
      },
      // Called by load with each molecule it adds, and the file's { text,
      // format } (none for the copies assemblies.js makes).
      loaded: function (model, file) {
        groups.forEach(function (g) { if (g.loaded) g.loaded(model, file); });
      },
      // How a statement that waits is getting on (fetch), shown after the
      // reports so far until its own report replaces it.
      progress: function (text) {
        if (!breather.breathing()) setStatus(reports.concat([text]).join("; "));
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
    // A group may take over another's statements for words of its own.
    groups.forEach(function (g) { if (g.wrap) g.wrap(COMMANDS); });
    Help.add(COMMANDS, ctx, selection);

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
          var pause = breather.pause();
          if (pause) await pause;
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

    // A line that fails before any statement runs.
    function refused(script, text, reason) {
      setStatus(text, true);
      return outcome(false, text, [{ statement: clipped(script), text: "", error: reason }]);
    }

    async function runScript(script, tag) {
      lastTag = tag;
      if (options.onScriptStart) options.onScriptStart(script, tag);
      var line = Pacing.split(script, clipped);
      if (!line.statements) return refused(script, line.shown, line.reason);
      var statements = line.statements;
      if (statements.length === 0) return outcome(true, status, []);
      reports = [];
      entries = [];
      current = null;
      ran = 0;
      breather.start();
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
      // Until the line's draw comes, where atoms stand on screen is the last frame's.
      s.drawPending = redraw.pending();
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
        redraw.mark();
        redraw.flush();
      },
      state: state,
      commands: function () { return Object.keys(COMMANDS).sort(); },
      // Each statement's usage and the names given with select, for the
      // script box's completion (words.js).
      words: function () {
        var usages = {};
        Object.keys(COMMANDS).forEach(function (w) { usages[w] = COMMANDS[w].usage; });
        return { statements: usages, names: ctx.scene.nameList(), objects: ctx.deletableNames ? ctx.deletableNames() : [] };
      },
      // What help and the reference (scripts/language-reference.js) tell.
      statements: function () { return Help.describe(COMMANDS); },
      // The molecules shown, in load order: the name they were loaded by,
      // their frames, and the archive code of those fetch brought (an
      // assembly's copies were not loaded: assemblies.js).
      molecules: function () {
        return ctx.scene.shown.filter(function (m) { return !m.copyOf; }).map(function (m) {
          var out = { name: m.name, frames: m.frames };
          if (m.fetched) out.fetched = m.fetched;
          return out;
        });
      },
      setMaxFps: function (fps) { ctx.motion.setMaxFps(fps); },
      // What 3Dmol holds for the atoms of SEL: for tests and for looking.
      inspect: function (text) { return ctx.scene.inspect(text); }
    };
  }

  return {
    createInterpreter: createInterpreter,
    splitStatements: S.splitStatements,
    parseColour: S.parseColour,
    colourText: S.colourText
  };
});
