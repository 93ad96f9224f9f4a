// Statements that read files: load (replace or add a molecule) and script
// (run the statements of a text file). A relative name is looked for in the
// working folder first, where the command file is and where people keep
// their molecules, then beside the program, where the sample files are.
// What a name points to is filenames.js's.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./statements.js"), require("./bonds.js"), require("./loadsummary.js"),
    require("./atomreader.js"), require("./limits.js"), require("./gzip.js"), require("./readers.js"),
    require("./session.js"), require("./filenames.js"), require("./volumes.js"), require("./trajectory.js"))
    : factory(root.VaskStatements, root.VaskBonds, root.VaskLoadSummary, root.VaskAtomReader, root.VaskLimits,
      root.VaskGzip, root.VaskReaders, root.VaskSession, root.VaskFileNames, root.VaskVolumes, root.VaskTrajectory);
  if (node) module.exports = api;
  else root.VaskFiles = api;
})(typeof self !== "undefined" ? self : this, function (S, Bonds, Summary, AtomReader, Limits, Gzip, Readers, Session, Names, Volumes, Traj) {
  "use strict";

  var fail = S.fail;
  // Below this, a molecule without chains is drawn with bonds anyway.
  var SUMMARY_BONDS_ATOMS = 50000;
  var root = typeof self !== "undefined" ? self : this;
  var isAbsolute = Names.isAbsolute, localPath = Names.localPath, fileUrl = Names.fileUrl;
  var shownPath = Names.shownPath, formatOf = Names.formatOf;

  var COORDINATE = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;
  // Farther out 3Dmol's view arithmetic has no room left (a fit to such a
  // molecule puts the camera out of reach of the near atoms).
  var MAX_COORDINATE = 1000000;
  // 3Dmol's PDB and XYZ readers go over the rest of the file once per frame,
  // so their time grows with frames times lines: 100,000 empty MODEL
  // records held the page for minutes. This bound is a few seconds at most.
  var MAX_FRAME_LINES = 200000000;

  // 3Dmol's XYZ reader takes whatever it is given and may show half a
  // molecule, so the atom count and coordinates are checked here. Returns
  // the number of blocks (frames).
  function checkXyz(text) {
    var lines = text.split(/\r\n|\n|\r/);
    while (lines.length && lines[lines.length - 1].trim() === "") lines.pop();
    var i = 0;
    var blocks = 0;
    while (i < lines.length) {
      var count = lines[i].trim();
      if (!/^[0-9]+$/.test(count)) {
        fail(i === 0
          ? "the file does not start with an atom count (line 1)"
          : "the file has more lines than its atom count says (line " + (i + 1) + ")");
      }
      var n = Number(count);
      if (n === 0) fail("the file says it has no atoms");
      var have = Math.max(0, Math.min(n, lines.length - i - 2));
      if (have < n) fail("the file says it has " + n + " atoms but has only " + have + " atom lines");
      for (var k = i + 2; k < i + 2 + n; k++) {
        var fields = lines[k].trim().split(/\s+/);
        var ok = fields.length >= 4 && AtomReader.elementToken(fields[0]) &&
          COORDINATE.test(fields[1]) && COORDINATE.test(fields[2]) && COORDINATE.test(fields[3]);
        if (!ok) {
          fail("line " + (k + 1) + " is not an atom line (an element and three coordinates)");
        }
      }
      i += 2 + n;
      blocks++;
    }
    return blocks;
  }

  // A CIF text field runs from a line starting with ';' to the next such
  // line; 3Dmol's reader, given one that is never closed, reads on past the
  // end until the page runs out of string (half a minute), so it is told here.
  function checkCif(text) {
    var marks = text.match(/^;/gm);
    if (marks && marks.length % 2 === 1) {
      var lines = text.split(/\r\n|\n|\r/);
      var open = 0;
      for (var i = 0, seen = 0; i < lines.length; i++) {
        if (lines[i].charAt(0) === ";" && seen++ % 2 === 0) open = i;
      }
      fail("the text field that starts on line " + (open + 1) + " (a line starting with ;) is never closed");
    }
  }

  // How many frames the text holds; 1 for formats read as one structure.
  function frameCount(text, format) {
    if (format === "xyz") return checkXyz(text);
    if (format === "cif") checkCif(text);
    var m;
    if (format === "pdb" || format === "pqr") {
      m = text.match(/^MODEL\b/gm);
      return m && m.length > 1 ? m.length : 1;
    }
    if (format === "sdf") {
      m = text.match(/^\$\$\$\$\s*$/gm);
      if (!m) return 1;
      // The last record may end without its $$$$.
      var tail = text.slice(text.lastIndexOf("$$$$") + 4).trim();
      var records = m.length + (tail !== "" ? 1 : 0);
      return records > 1 ? records : 1;
    }
    return 1;
  }

  // read: counts the frames instead of frameCount, checking as it goes.
  function checkText(text, format, read) {
    if (text.length > Limits.MAX_FILE_CHARS) fail(Limits.tooLarge());
    if (text.trim() === "") fail("the file is empty");
    // Control characters other than tab and line breaks, or bytes that did
    // not decode, mean this is not a text file at all.
    var odd = text.match(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffd]/g);
    if (odd && (odd.length > 2 || text.indexOf("\u0000") >= 0)) {
      fail(format ? "the file is not a text molecule file (it holds binary data)"
        : "the file is not a text file (it holds binary data)");
    }
    if (!format) return 0;
    return read ? read() : frameCount(text, format);
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;

    // Whether a file: URL lies in the working folder (by its name: a link
    // there that points elsewhere is not seen through).
    function inWorkFolder(url) {
      if (!ctx.workUrl || !url) return false;
      var folder = ctx.workUrl.replace(/\/?$/, "/");
      try {
        return new URL(url).href.indexOf(new URL(folder).href) === 0;
      } catch (e) {
        return false;
      }
    }

    // Where a name is looked for, in order: [{ url, where }].
    function places(name) {
      if (isAbsolute(name)) return [{ url: fileUrl(name, ctx.baseUrl), where: null }];
      var out = [];
      if (ctx.workUrl) out.push({ url: fileUrl(name, ctx.workUrl), where: "the working folder " + shownPath(ctx.workUrl) });
      var beside = fileUrl(name, ctx.baseUrl);
      if (!out.length || out[0].url !== beside) {
        out.push({ url: beside, where: "beside the program in " + shownPath(ctx.baseUrl) });
      }
      return out;
    }

    ctx.places = places;

    // The text of the first place that has the file. A file that is there
    // but cannot be read to the end (too slow, a folder) is not skipped:
    // reading another file of the same name instead would only puzzle.
    // found.url is set to where it was read from. A name ending in .gz is
    // read as bytes and unpacked here (gzip.js). path: the absolute path to
    // read instead of looking name up. query: asks the host for what it
    // makes of the file (a map's grid, maps.js), its bytes as they come.
    async function readFound(name, found, path, query) {
      var tried = path ? [{ url: fileUrl(path, ctx.baseUrl), where: null }] : places(name);
      var missed = [];
      var packed = !query && Gzip.isGzipName(path || name);
      // Show what the script did so far while the file comes.
      ctx.flush();
      for (var i = 0; i < tried.length; i++) {
        var got;
        try {
          got = query ? await ctx.read(tried[i].url + query, true) : await ctx.read(tried[i].url, packed);
          if (found) found.url = tried[i].url;
        } catch (e) {
          var why = (e && e.message) || "not found or not readable";
          var absent = !e || e.timedOut !== true && /not found/i.test(why);
          if (tried.length === 1 || !absent) fail("cannot read " + shownPath(tried[i].url) + " (" + why + ")");
          missed.push(tried[i].where + " (" + why + ")");
          continue;
        }
        if (!packed) return got;
        try {
          return await Gzip.unpackText(got, name, { charset: ctx.charset });
        } catch (e) {
          if (e && e.unpacking) fail(e.message);
          throw e;
        }
      }
      fail("cannot read " + name + ": it is not in " + missed.join(" nor ") );
    }

    async function load(arg) {
      var taken = S.takeFileName(arg);
      // Frames for the molecule shown (trajectory.js).
      if (ctx.loadTrajectory && Traj.isTrajectoryName(taken.name)) return ctx.loadTrajectory(taken);
      var add = false;
      if (taken.rest !== "") {
        if (taken.rest.toLowerCase() !== "add") {
          fail(arg.charAt(0) !== '"' ? "a file name with spaces must be put in double quotes"
            : "there is text after the quoted file name (only add may follow it)");
        }
        add = true;
      }
      // A map is shown beside the molecules; a cube file holds both.
      var volume = ctx.loadMap && Volumes.formatOf(taken.name);
      if (volume && volume !== "cube") {
        await ctx.loadMap(taken.name, null);
        return;
      }
      // A session file is run as the script it is; it replaces what is shown.
      if (Session.isSession(taken.name)) {
        if (add) fail("a session replaces what is shown, so load " + taken.name + " takes no add");
        await runFile(taken.name);
        ctx.recordAs = false;
        return;
      }
      var from = await loadMolecule(taken.name, add, null);
      if (!volume) return;
      // The atoms are shown whatever becomes of the volume, and are said so.
      if (!ctx.readsMaps(from)) {
        ctx.report("its volume is shown only in the vask program");
        return;
      }
      try {
        await ctx.loadMap(taken.name, from);
      } catch (e) {
        if (!(e instanceof S.ScriptError)) throw e;
        ctx.report(taken.name + ": its volume was not read (" + e.message + ")");
      }
    }

    // name: as the user gave it (shown in the reports, and what the scene
    // calls the molecule). from: null to look name up as load does, or
    // { path, format, fetched } for a file the host fetched (fetch.js):
    // read from path, of that format, the archive's code kept on the scene.
    async function loadMolecule(name, add, from) {
      var format = from ? from.format : formatOf(name);
      ctx.needViewer();
      var found = {};
      var text = await readFound(name, found, from && from.path);
      // XYZ atoms are made by our own reader (atomreader.js), which 3Dmol's
      // takes several times as long and as much memory for; where it
      // declines, checkXyz says what is wrong or 3Dmol reads the file.
      var lib = root && root.$3Dmol;
      var own = null, read = null;
      var frames = checkText(text, format, lib && lib.Parsers && (format === "xyz" || Readers.owns(format)) &&
        function () {
          if (format === "xyz") {
            own = AtomReader.readXyz(text);
            return own ? own.length : frameCount(text, format);
          }
          read = Readers.read(text, format, lib, fail);
          return read ? Math.max(1, read.frames.length) : frameCount(text, format);
        });
      // Ours reads XYZ frames in one pass; 3Dmol's PDB reader does not.
      if (frames > 1 && (format === "pdb" && !read || format === "xyz" && !own)) {
        var lines = 1;
        for (var at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) lines++;
        if (frames * lines > MAX_FRAME_LINES) {
          fail("the file has " + frames.toLocaleString("en") + " frames in " + lines.toLocaleString("en") +
            " lines, more than the viewer reads in a few seconds (frames times lines at most " +
            MAX_FRAME_LINES.toLocaleString("en") + "); keep fewer frames");
        }
      }
      var added;
      // An XYZ file has no bonds; they are found from distances here, the
      // same bonds 3Dmol would find, in a fraction of its time (bonds.js).
      var bondLength = lib && lib.bondLength;
      var ownBonds = !own && format === "xyz" && frames === 1 && typeof bondLength === "function";
      try {
        // 3Dmol drops hydrogens unless asked to keep them; selections and
        // counts should see what the file holds.
        if (own) added = AtomReader.addModel(viewer, own, frames > 1, lib);
        else if (read) added = Readers.addModel(viewer, read, lib);
        else added = frames > 1 ? viewer.addModelsAsFrames(text, format, { keepH: true })
          : viewer.addModel(text, format, { keepH: true, assignBonds: !ownBonds });
      } catch (e) {
        // The engine's words would say nothing to the user, and may quote the file.
        fail("the file could not be read as " + format + " data (the viewer's " + format +
          " reader stopped part-way: the file is damaged or not " + format + ")");
      }
      var atoms = added ? added.selectedAtoms({}) : [];
      var bad = atoms.length === 0 ? "no atoms were found in it" : null;
      // Our reader took only numbers; 3Dmol's may leave NaN.
      for (var i = 0; !bad && i < atoms.length; i++) {
        if (!own && (!isFinite(atoms[i].x) || !isFinite(atoms[i].y) || !isFinite(atoms[i].z))) {
          bad = "atom " + (i + 1) + " has no proper coordinates";
        } else if (Math.abs(atoms[i].x) > MAX_COORDINATE || Math.abs(atoms[i].y) > MAX_COORDINATE ||
            Math.abs(atoms[i].z) > MAX_COORDINATE) {
          bad = "atom " + (i + 1) + " lies more than " + MAX_COORDINATE.toLocaleString("en") + " Å from the origin";
        }
      }
      if (bad) {
        if (added) viewer.removeModel(added);
        fail("the file is not a readable " + format + " file: " + bad);
      }
      if (ownBonds) Bonds.assignBonds(atoms, bondLength);
      if (format === "sdf") Readers.ligandAtoms(added);
      if (!add) dropMolecules();
      // path: the file it came from, for a session to load the same one.
      var entry = {
        model: added, name: name, frames: frames, path: found.url ? shownPath(found.url) : null, order: scene.nextLoad()
      };
      // Which archive entry the molecule came from, so a saved session can
      // say `fetch CODE` again.
      if (from && from.fetched) entry.fetched = from.fetched;
      scene.shown.push(entry);
      scene.changed();
      // Our reader finds bonds only when a look needs them; the molecules of
      // a file small enough to be drawn with bonds are counted from them,
      // a huge one drawn as spheres is not made to find bonds just to be
      // counted (two seconds for a million atoms).
      var ours = own || read;
      var bondsKnown = !ours || added.bondsFound() || atoms.length < SUMMARY_BONDS_ATOMS;
      if (ours && bondsKnown) added.assignBonds();
      ctx.report(Summary.describe(name, atoms, added.getNumFrames ? added.getNumFrames() : frames,
        bondsKnown, { hidden: read ? read.hidden : 0, residues: Readers.inResidues(format) }));
      ctx.defaultLook(added, atoms);
      // The text too, for what the file says beyond its atoms (assemblies.js).
      if (ctx.loaded) ctx.loaded(added, { text: text, format: format });
      ctx.quietly(function () { viewer.zoomTo(); });
      return found.url;
    }

    // Every molecule goes, and with it what was done to it.
    function dropMolecules() {
      scene.shown.splice(0).forEach(function (s) { viewer.removeModel(s.model); });
      scene.departed.splice(0);
      scene.forgetNames();
      scene.changed();
      ctx.cleared();
    }

    // fetch (fetch.js) loads what the host fetched through the same steps.
    ctx.loadMolecule = loadMolecule;
    // delete all (deletion.js) drops them as a load does.
    ctx.dropMolecules = dropMolecules;
    ctx.readFound = readFound;

    async function script(arg) {
      var taken = S.takeFileName(arg);
      if (taken.rest !== "") {
        fail(arg.charAt(0) !== '"' ? "a file name with spaces must be put in double quotes"
          : "there is text after the quoted file name");
      }
      await runFile(taken.name);
    }

    async function runFile(name) {
      var found = {};
      var text = await readFound(name, found);
      checkText(text, null);
      var session = Session.isSession(name);
      // Each line is a statement or several separated by ';'; lines that
      // start with # are comments.
      var statements = [];
      var numbers = [];
      var lines = text.split(/\r\n|\n|\r/);
      for (var i = 0; i < lines.length; i++) {
        var line = lines[i].trim();
        if (line === "" || line.charAt(0) === "#") continue;
        var these;
        try {
          these = S.splitStatements(line);
        } catch (e) {
          fail("line " + (i + 1) + " of " + name + ": " + e.message);
        }
        // Every line is looked at before any runs: a session file that
        // would write or run files runs not at all.
        for (var k = 0; session && k < these.length; k++) {
          var why = Session.refusal(these[k]);
          if (why) fail("line " + (i + 1) + " of " + name + ": " + why + "; nothing of it was run");
        }
        for (var n = 0; n < these.length; n++) {
          statements.push(these[n]);
          numbers.push(i + 1);
        }
      }
      // A session stands for the whole scene: what it does not name is as
      // the page started, not as it was left.
      if (session) {
        ctx.needViewer();
        ctx.reset();
      }
      await ctx.runStatements(statements, " (in script " + name + ")", (ctx.depth || 0) + 1,
        { file: name, lines: numbers, outside: !inWorkFolder(found.url) });
    }

    return {
      commands: {
        load: {
          usage: "load FILE [add] | load TRAJECTORY [frames FIRST-LAST[:STEP]]",
          about: "shows the molecule in FILE instead of those shown, or beside them with add " +
            "(xyz, pdb, ent, sdf, mol, mol2, cif, pdbx, mmcif, pqr, gro, cube, each also as .gz; " +
            "several frames load as frames); a .vsk session is run as script runs it; a map (ccp4, mrc, map, " +
            "dx, and a cube file's volume) is loaded beside the molecules, named after its file, for isomesh; a " +
            "trajectory (xtc, trr, dcd, nc, ncdf) puts its frames, or those picked, onto the molecule loaded last",
          example: "load caffeine.xyz",
          group: "files",
          examples: ["load 3aid.pdb add", "load 3aid.ccp4"],
          options: [["add", "beside the molecules shown instead of in their place (`model 2` selects the second)"],
            ["frames FIRST-LAST[:STEP]", "of a trajectory, the frames to put onto the molecule (`frames 1-500:10`, " +
              "`frames 100-` to its end); every frame unless told"]],
          strip: "what it read, counted on the first frame: `3aid.pdb: 1,912 atoms, 2 chains, 207 residues`, `caffeine.xyz: 24 atoms, 1 molecule`; of a map its grid, spacing and statistics: `1jzv.ccp4: map 96 × 76 × 70, 0.545 × 0.545 × 0.560 Å spacing, mean -0.001, σ 0.403`; of a trajectory `md.xtc: 500 frames onto top.gro (47,681 atoms)`",
          run: load
        },
        script: {
          usage: "script FILE",
          about: "runs the statements in the text file FILE (or FILE.gz), found like load files; a .vsk " +
            "session file runs only the statements a session holds (" + Session.ALLOWED.join(", ") + ")",
          example: "script setup.txt",
          group: "files",
          strip: "the reports of its statements",
          run: script
        }
      },
      reset: function () {
        if (viewer) dropMolecules();
      },
      state: function () {
        return { atoms: scene.atoms().length, models: scene.shown.length };
      }
    };
  }

  return {
    install: install, fileUrl: fileUrl, shownPath: shownPath, localPath: localPath, frameCount: frameCount
  };
});
