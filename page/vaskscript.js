// The little viewer language users type in vask, run against a 3Dmol viewer.
//
// It talks to the viewer only through the handful of 3Dmol GLViewer methods
// named below, so node tests can hand it a recording stand-in and the page can
// hand it the real thing without an adapter layer that could drift.
//   setBackgroundColor(hex) addModel(text, format) removeModel(model)
//   setStyle(sel, style) zoomTo() zoom(factor) rotate(deg, axis)
//   spin(axis | false) getView() setView(view) render()
// and of the model returned by addModel: selectedAtoms({}).
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskScript = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  var COLOURS = (typeof module === "object" && module.exports)
    ? require("./vaskcolours.js") : root.VaskColours;

  // File extension -> 3Dmol format name. A .mol file is one SDF record.
  var FORMATS = {
    xyz: "xyz", pdb: "pdb", sdf: "sdf", mol: "sdf", mol2: "mol2",
    cif: "cif", pqr: "pqr", gro: "gro", cube: "cube"
  };

  var BALL_AND_STICK = { stick: { radius: 0.15 }, sphere: { scale: 0.25 } };
  var STYLES = {
    "ball-and-stick": BALL_AND_STICK,
    stick: { stick: {} },
    sphere: { sphere: {} },
    line: { line: {} },
    cartoon: { cartoon: { color: "spectrum" } }
  };

  var NUMBER = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$/;

  // A fault in what the user wrote or asked for, as opposed to a bug here.
  function ScriptError(message) {
    this.message = message;
  }

  function fail(message) {
    throw new ScriptError(message);
  }

  // Split on ';' but not inside double quotes, so `load "a;b.xyz"` survives.
  function splitStatements(script) {
    var out = [];
    var current = "";
    var quoted = false;
    for (var i = 0; i < script.length; i++) {
      var c = script.charAt(i);
      if (c === '"') quoted = !quoted;
      if (c === ";" && !quoted) {
        out.push(current);
        current = "";
      } else {
        current += c;
      }
    }
    if (quoted) fail("a double quote is not closed, so where one statement ends is unclear");
    out.push(current);
    return out.map(function (s) { return s.trim(); })
      .filter(function (s) { return s !== ""; });
  }

  function hex2(n) {
    return (n < 16 ? "0" : "") + n.toString(16);
  }

  function colourText(value) {
    return "#" + hex2((value >> 16) & 255) + hex2((value >> 8) & 255) + hex2(value & 255);
  }

  function parseColour(arg) {
    if (arg === "") fail("a colour is needed, for example black, #203040 or [32,48,64]");
    var m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(arg);
    if (m) return parseInt(m[1] + m[1] + m[2] + m[2] + m[3] + m[3], 16);
    if (/^#[0-9a-f]{6}$/i.test(arg)) return parseInt(arg.slice(1), 16);
    m = /^\[([^,\]]*),([^,\]]*),([^,\]]*)\]$/.exec(arg);
    if (m) {
      var value = 0;
      for (var i = 1; i <= 3; i++) {
        var part = m[i].trim();
        if (!NUMBER.test(part) || Number(part) < 0 || Number(part) > 255) {
          fail("the colour component '" + part + "' is not a number from 0 to 255");
        }
        value = value * 256 + Math.round(Number(part));
      }
      return value;
    }
    var named = COLOURS[arg.toLowerCase()];
    if (Object.prototype.hasOwnProperty.call(COLOURS, arg.toLowerCase())) return named;
    fail("'" + arg + "' is not a colour name, #rgb, #rrggbb or [r,g,b]");
  }

  function parseFileName(arg) {
    if (arg === "") fail("a file name is needed");
    if (arg.charAt(0) === '"') {
      // Quotes come in pairs by now: the statements were split on them.
      var close = arg.indexOf('"', 1);
      if (close !== arg.length - 1) fail("there is text after the quoted file name");
      var inner = arg.slice(1, close);
      if (inner.trim() === "") fail("a file name is needed");
      return inner;
    }
    if (/\s/.test(arg)) fail("a file name with spaces must be put in double quotes");
    return arg;
  }

  function encodePath(path) {
    return path.split("/").map(encodeURIComponent).join("/");
  }

  // Where `load NAME` reads from: absolute paths as they are, anything else
  // beside the page (the build puts the page and sample files together).
  function fileUrl(name, baseUrl) {
    var drive = /^([A-Za-z]):[\\/](.*)$/.exec(name);
    if (drive) return "file:///" + drive[1] + ":/" + encodePath(drive[2].replace(/\\/g, "/"));
    if (name.charAt(0) === "/") return "file://" + encodePath(name);
    return new URL(encodePath(name), baseUrl).href;
  }

  // A file: URL as the path the user would type.
  function shownPath(url) {
    if (!/^file:\/\//i.test(url)) return url;
    try {
      return decodeURIComponent(url.replace(/^file:\/\//i, "")).replace(/^\/([A-Za-z]:)/, "$1");
    } catch (e) {
      return url;
    }
  }

  function formatOf(name) {
    var base = name.replace(/^.*[\\/]/, "");
    var dot = base.lastIndexOf(".");
    var ext = dot > 0 ? base.slice(dot + 1).toLowerCase() : "";
    if (!Object.prototype.hasOwnProperty.call(FORMATS, ext)) {
      fail((ext ? "files ending in ." + ext : "files without an extension") +
        " are not a molecule format vask knows (use xyz, pdb, sdf, mol, mol2, cif, pqr, gro or cube)");
    }
    return FORMATS[ext];
  }

  // 3Dmol's XYZ reader takes whatever it is given and may show half a
  // molecule, so the atom count and coordinates are checked here.
  function checkXyz(text) {
    var lines = text.split(/\r\n|\n|\r/);
    while (lines.length && lines[lines.length - 1].trim() === "") lines.pop();
    var i = 0;
    while (i < lines.length) {
      var count = lines[i].trim();
      if (!/^[0-9]+$/.test(count)) {
        fail(i === 0
          ? "the file does not start with an atom count (line 1 is '" + count.slice(0, 40) + "')"
          : "the file has more lines than its atom count says (line " + (i + 1) + ")");
      }
      var n = Number(count);
      if (n === 0) fail("the file says it has no atoms");
      var have = Math.max(0, Math.min(n, lines.length - i - 2));
      if (have < n) fail("the file says it has " + n + " atoms but has only " + have + " atom lines");
      for (var k = i + 2; k < i + 2 + n; k++) {
        var fields = lines[k].trim().split(/\s+/);
        var ok = fields.length >= 4 && /^(?:[A-Za-z]{1,3}|[0-9]{1,3})$/.test(fields[0]) &&
          /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/.test(fields[1]) &&
          /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/.test(fields[2]) &&
          /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/.test(fields[3]);
        if (!ok) {
          fail("line " + (k + 1) + " is not an element and three coordinates: '" +
            lines[k].trim().slice(0, 40) + "'");
        }
      }
      i += 2 + n;
    }
  }

  function checkText(text, format) {
    if (text.trim() === "") fail("the file is empty");
    // Control characters other than tab and line breaks, or bytes that did
    // not decode, mean this is not a text molecule file at all.
    var odd = text.match(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffd]/g);
    if (odd && (odd.length > 2 || text.indexOf("\u0000") >= 0)) {
      fail("the file is not a text molecule file (it holds binary data)");
    }
    if (format === "xyz") checkXyz(text);
  }

  function isProtein(atoms) {
    var alphaCarbons = 0;
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      if (a.atom === "CA" && a.resn && !a.hetflag) alphaCarbons++;
    }
    // A chain of ten residues is where a ribbon starts to say more than sticks.
    return alphaCarbons >= 10;
  }

  // options: viewer (3Dmol GLViewer or null where WebGL is missing),
  // readFile(url) -> Promise<string> (rejects with an Error saying why),
  // baseUrl (the page's folder), onStatus(text), noViewer (why there is none).
  function createInterpreter(options) {
    var viewer = options.viewer || null;
    var readFile = options.readFile;
    var baseUrl = options.baseUrl || "file:///";
    var onStatus = options.onStatus || function () {};
    var noViewer = options.noViewer || "WebGL is not available here, so molecules cannot be shown";

    var model = null;
    var atomCount = 0;
    var hasChain = false;
    var spinning = false;
    var status = "";
    var lastTag = null;
    var waiting = 0;
    var queue = Promise.resolve();

    function setStatus(text) {
      status = text;
      onStatus(text);
    }

    function needViewer() {
      if (!viewer) fail(noViewer);
    }

    function noArgument(word, arg) {
      if (arg !== "") fail(word + " takes nothing after it");
    }

    async function load(arg) {
      var name = parseFileName(arg);
      var format = formatOf(name);
      needViewer();
      var text;
      var url = fileUrl(name, baseUrl);
      try {
        text = await readFile(url);
      } catch (e) {
        // Say where it looked: relative names are read beside the page, not
        // in the folder the program was started from.
        fail("cannot read " + shownPath(url) + " (" + ((e && e.message) || "not found or not readable") + ")");
      }
      checkText(text, format);
      var added;
      try {
        added = viewer.addModel(text, format);
      } catch (e) {
        fail("the file could not be read as " + format + " data (" + ((e && e.message) || e) + ")");
      }
      var atoms = added ? added.selectedAtoms({}) : [];
      var bad = atoms.length === 0 ? "no atoms were found in it" : null;
      for (var i = 0; !bad && i < atoms.length; i++) {
        if (!isFinite(atoms[i].x) || !isFinite(atoms[i].y) || !isFinite(atoms[i].z)) {
          bad = "atom " + (i + 1) + " has no proper coordinates";
        }
      }
      if (bad) {
        if (added) viewer.removeModel(added);
        fail("the file is not a readable " + format + " file: " + bad);
      }
      if (model) viewer.removeModel(model);
      model = added;
      atomCount = atoms.length;
      hasChain = atoms.some(function (a) {
        return a.resn && !a.hetflag && (a.atom === "CA" || a.atom === "P");
      });
      if (isProtein(atoms)) {
        viewer.setStyle({}, STYLES.cartoon);
        viewer.setStyle({ hetflag: true, not: { resn: ["HOH", "WAT"] } }, BALL_AND_STICK);
      } else {
        viewer.setStyle({}, BALL_AND_STICK);
      }
      viewer.zoomTo();
      viewer.render();
    }

    var COMMANDS = {
      background: function (arg) {
        var value = parseColour(arg);
        needViewer();
        viewer.setBackgroundColor(value);
      },
      load: load,
      spin: function (arg) {
        var word = arg.toLowerCase();
        if (word !== "" && word !== "on" && word !== "off") fail("spin takes on or off, not '" + arg + "'");
        needViewer();
        spinning = word !== "off";
        viewer.spin(spinning ? "y" : false);
      },
      rotate: function (arg) {
        var m = /^(\S+)\s+(\S+)$/.exec(arg);
        if (!m) fail("rotate needs an axis and an angle, for example rotate x 30");
        var axis = m[1].toLowerCase();
        if (axis !== "x" && axis !== "y" && axis !== "z") fail("the axis must be x, y or z, not '" + m[1] + "'");
        if (!NUMBER.test(m[2])) fail("the angle '" + m[2] + "' is not a number of degrees");
        needViewer();
        viewer.rotate(Number(m[2]), axis);
      },
      zoom: function (arg) {
        var m = /^(\S+?)%?$/.exec(arg);
        if (arg === "") fail("zoom needs a percentage, for example zoom 150");
        if (!m || !NUMBER.test(m[1]) || !(Number(m[1]) > 0)) fail("'" + arg + "' is not a percentage above 0");
        needViewer();
        viewer.zoomTo();
        viewer.zoom(Number(m[1]) / 100);
      },
      reset: function (arg) {
        noArgument("reset", arg);
        needViewer();
        var view = viewer.getView().slice();
        view[4] = 0; view[5] = 0; view[6] = 0; view[7] = 1;
        viewer.setView(view);
        viewer.zoomTo();
      },
      style: function (arg) {
        var name = arg.toLowerCase();
        if (!Object.prototype.hasOwnProperty.call(STYLES, name)) {
          fail(arg === "" ? "style needs one of ball-and-stick, stick, sphere, line or cartoon"
            : "'" + arg + "' is not a style (use ball-and-stick, stick, sphere, line or cartoon)");
        }
        needViewer();
        if (!model) fail("there is no molecule to style; load one first");
        // 3Dmol draws a cartoon from residues and fails on bare atoms.
        if (name === "cartoon" && !hasChain) {
          fail("cartoon needs a protein or nucleic acid chain, and this molecule has none");
        }
        viewer.setStyle({}, STYLES[name]);
        viewer.render();
      },
      echo: function (arg) {
        setStatus(arg);
        return { echoed: arg };
      }
    };

    async function runScript(script, tag) {
      lastTag = tag;
      var statements;
      try {
        statements = splitStatements(script);
      } catch (e) {
        setStatus("error: " + script + ": " + e.message);
        return;
      }
      if (statements.length === 0) return;
      var echoed = null;
      for (var i = 0; i < statements.length; i++) {
        var statement = statements[i];
        var m = /^(\S+)\s*([\s\S]*)$/.exec(statement);
        var word = m[1].toLowerCase();
        try {
          if (!Object.prototype.hasOwnProperty.call(COMMANDS, word)) {
            fail("'" + m[1] + "' is not a command (use background, load, spin, rotate, zoom, reset, style or echo)");
          }
          var result = await COMMANDS[word](m[2].trim());
          if (result && "echoed" in result) echoed = result.echoed;
        } catch (e) {
          var reason = e instanceof ScriptError ? e.message
            : "the viewer failed unexpectedly (" + ((e && e.message) || e) + ")";
          setStatus("error: " + statement + ": " + reason);
          return;
        }
      }
      setStatus(echoed !== null ? echoed : script);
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
      return {
        atoms: atomCount,
        spinning: spinning,
        busy: waiting > 0,
        lastTag: lastTag,
        status: status
      };
    }

    return { docmd: docmd, state: state };
  }

  return {
    createInterpreter: createInterpreter,
    splitStatements: splitStatements,
    parseColour: parseColour,
    colourText: colourText,
    fileUrl: fileUrl
  };
});
