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
        require("./output.js")])
    : factory(root, root.VaskStatements, root.VaskScene, root.VaskMotion,
      [root.VaskView, root.VaskRepresentation, root.VaskAnnotation, root.VaskFrames, root.VaskFiles,
        root.VaskQuality, root.VaskPicking, root.VaskOutput]);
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

  // options: viewer (3Dmol GLViewer or null where WebGL is missing),
  // readFile(url) -> Promise<string> (rejects with an Error saying why),
  // baseUrl (the program's folder, where the page is), workUrl (the working
  // folder, where the command file is), onStatus(text), noViewer (why there
  // is no viewer), colours (colour names -> 0xrrggbb; 3Dmol's by default),
  // selection (the selection module; VaskSelection by default), maxFps,
  // readTimeoutMs, motion (a VaskMotion stand-in for tests), drawing (the
  // page's choice of drawing settings, see quality.js), onDrawing(choice)
  // and colourFromStyle (3Dmol's getColorFromStyle by default); writeFile(name,
  // { base64 } or { text }) -> Promise<{ ok, error }> hands a file to the host
  // (output.js).
  function createInterpreter(options) {
    var viewer = options.viewer || null;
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
    var dirty = false;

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
    function read(url) {
      return new Promise(function (resolve, reject) {
        var timer = setTimeout(function () {
          var e = new Error("timed out after " + Math.round(readTimeoutMs / 100) / 10 + " s: the file never finished arriving");
          e.timedOut = true;
          reject(e);
        }, readTimeoutMs);
        Promise.resolve().then(function () { return options.readFile(url); }).then(function (text) {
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
      drawing: options.drawing || null,
      onDrawing: options.onDrawing || null,
      writeFile: options.writeFile || null,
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
      flush: function () {
        if (!dirty || !viewer) return;
        dirty = false;
        viewer.render();
      },
      report: function (text) {
        reports.push(text);
        // Shown while the script waits (for a file, say), once however many
        // reports came since: a pasted script of thousands of echoes would
        // otherwise join and show the growing text once per statement.
        if (pendingStatus === null) {
          pendingStatus = setTimeout(function () {
            pendingStatus = null;
            setStatus(reports.join("; "));
          }, 0);
        }
      },
      runStatements: runStatements,
      // Called by groups that drop every molecule: others forget theirs.
      cleared: function () {
        groups.forEach(function (g) { if (g.cleared) g.cleared(); });
      },
      // Called when atoms moved (another frame): others follow them.
      moved: function () {
        groups.forEach(function (g) { if (g.moved) g.moved(); });
      },
      // Called by load with each molecule it adds.
      loaded: function (model) {
        groups.forEach(function (g) { if (g.loaded) g.loaded(model); });
      },
      // What the pointer did (picking.js), shown like a script's report.
      notice: function (text) {
        setStatus(text);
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
    COMMANDS.help = {
      usage: "help [WORD]",
      about: "lists every statement, or shows one with an example; help selection lists the selection words",
      example: "help measure",
      run: function (arg) {
        if (arg === "") {
          ctx.report("statements: " + Object.keys(COMMANDS).sort().map(function (w) {
            return COMMANDS[w].usage;
          }).join(" · ") + " (help WORD for one, help selection for SEL)");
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

    // where: "" for a script from the host, " (in script FILE)" inside one.
    async function runStatements(statements, where, depth) {
      if (depth > SCRIPT_DEPTH) fail("scripts run each other more than " + SCRIPT_DEPTH + " deep");
      for (var i = 0; i < statements.length; i++) {
        try {
          ctx.depth = depth;
          ctx.statement = statements[i];
          await execute(statements[i]);
        } catch (e) {
          if (e instanceof Failure) throw e;
          var reason = e instanceof S.ScriptError ? e.message
            : "the viewer failed unexpectedly (" + ((e && e.message) || e) + ")";
          throw new Failure(statements[i], reason + where);
        }
      }
    }

    async function runScript(script, tag) {
      lastTag = tag;
      var statements;
      try {
        statements = S.splitStatements(script);
      } catch (e) {
        setStatus("error: " + script + ": " + e.message, true);
        return;
      }
      if (statements.length === 0) return;
      reports = [];
      var failure = null;
      try {
        await runStatements(statements, "", 0);
      } catch (f) {
        failure = f;
      }
      // What ran before an error is drawn too.
      try {
        ctx.flush();
      } catch (e) {
        if (!failure) failure = new Failure(statements[statements.length - 1],
          "the viewer failed unexpectedly (" + ((e && e.message) || e) + ")");
      }
      clearTimeout(pendingStatus);
      pendingStatus = null;
      // The reports of what ran before an error stay, in order, before it.
      if (failure) setStatus(reports.concat(["error: " + failure.statement + ": " + failure.reason]).join("; "), true);
      // Without reports the script itself, as statements: the script box's
      // line breaks arrive as empty statements (`rotate x 30;;`).
      else setStatus(reports.length ? reports.join("; ") : statements.join("; "));
    }

    // Scripts run one after another: a script that arrives while a load is
    // still reading waits, so its rotate applies to the new molecule.
    function docmd(script, tag) {
      waiting++;
      var done = function () { waiting--; };
      var run = queue.then(function () { return runScript(String(script), tag); }).then(done, done);
      queue = run;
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
      state: state,
      commands: function () { return Object.keys(COMMANDS).sort(); },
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
