// Statements that write what the user made to a file: png (a picture of the
// view) and save (the coordinates of a selection); movie.js makes movies
// with the helpers here. The page cannot write files; it hands the bytes
// and the name to the host (ctx.writeFile), which checks the name again and
// writes the file whole or not at all. Names follow outputnames.js.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(root, require("./statements.js"), require("./outputnames.js"), require("./writers.js"),
      require("./picture.js"), require("./session.js"), require("./averagepool.js"), require("./downsample.js"))
    : factory(root, root.VaskStatements, root.VaskOutputNames, root.VaskWriters, root.VaskPicture, root.VaskSession,
      root.VaskAveragePool, root.VaskDownsample);
  if (node) module.exports = api;
  else root.VaskOutput = api;
})(typeof self !== "undefined" ? self : this, function (root, S, Names, Writers, Picture, Session, AveragePool, Downsample) {
  "use strict";

  var fail = S.fail;
  var MAX_SIZE = 4096;
  // The host answers at once; this is only for a host that never does.
  var WRITE_TIMEOUT_MS = 60000;

  var PICTURE = ["png"];

  // The workers that average pictures down, made with the first picture
  // that wants them (null where none can be made).
  var pool;
  function averagePool() {
    if (pool === undefined) {
      pool = AveragePool ? AveragePool.create(Downsample) : null;
      if (pool) pool.bandRows = AveragePool.bandRows;
    }
    return pool;
  }
  var COORDINATES = Object.keys(Writers.WRITERS);

  // The bytes as base64, by the browser's own encoder where there is one.
  function base64Of(bytes) {
    if (typeof root.FileReader === "function" && typeof root.Blob === "function") {
      return new Promise(function (resolve, reject) {
        var reader = new root.FileReader();
        reader.onload = function () {
          var url = String(reader.result);
          resolve(url.slice(url.indexOf(",") + 1));
        };
        reader.onerror = function () { reject(reader.error || new Error("the bytes could not be encoded")); };
        reader.readAsDataURL(bytes instanceof root.Blob ? bytes : new root.Blob([bytes]));
      });
    }
    return Promise.resolve(Buffer.from(bytes).toString("base64"));
  }

  // The working folder as a path, from its URL (file:, or the vask
  // program's vask://files and the path).
  function folderOf(url) {
    if (!url || !/^(?:file:\/\/|vask:\/\/files\/)/i.test(url)) return null;
    try {
      return decodeURIComponent(new URL(url).pathname).replace(/\/+$/, "") || "/";
    } catch (e) {
      return null;
    }
  }

  // The view turned by `degrees` about the vertical axis, as 3Dmol's
  // rotate(degrees, "y") would turn it: its rotation times the turn's.
  function turned(view, degrees) {
    var half = Math.PI * degrees / 360;
    var by = Math.sin(half), bw = Math.cos(half);
    var ax = view[4], ay = view[5], az = view[6], aw = view[7];
    var out = view.slice();
    out[4] = ax * bw - az * by;
    out[5] = ay * bw + aw * by;
    out[6] = az * bw + ax * by;
    out[7] = aw * bw - ay * by;
    return out;
  }

  // The file name of a statement and what follows it; refused names fail
  // here, before anything is drawn.
  function target(ctx, arg, word, extensions, example) {
    if (arg === "") fail(word + " needs a file name, for example " + word + " " + example);
    var taken = S.takeFileName(arg);
    var checked = Names.check(taken.name, folderOf(ctx.workUrl), extensions);
    if (typeof checked !== "string") fail("cannot write " + taken.name + ": " + checked.refused);
    return taken;
  }

  // The host's answer to a request about `name`, failing on a refusal or
  // on no answer at all.
  async function answerOf(request, name) {
    var timer = null;
    var answer = await Promise.race([
      Promise.resolve(request),
      new Promise(function (resolve) {
        timer = setTimeout(resolve, WRITE_TIMEOUT_MS, { ok: false, error: "cannot write " + name + ": the vask program did not answer" });
      })
    ]).finally(function () { clearTimeout(timer); });
    if (!answer || answer.ok !== true) fail((answer && answer.error) || "cannot write " + name + ": the vask program refused it");
    return answer;
  }

  // A written file as a reply gives it: { file, bytes, width, height, frames }.
  function written(name, bytes, more) {
    var value = { file: name };
    if (bytes !== undefined) value.bytes = bytes;
    return Object.assign(value, more);
  }

  function noHost(name) {
    fail("cannot write " + name + ": files are written by the vask program, and this page runs without it");
  }

  // The viewer's size on screen, in pixels.
  function shownSize(viewer) {
    var canvas = viewer.getCanvas();
    var ratio = root.devicePixelRatio || 1;
    var w = Math.round(canvas.clientWidth * ratio);
    var h = Math.round(canvas.clientHeight * ratio);
    if (!(w > 0 && h > 0)) fail("the viewer has no size on screen; give the picture's WIDTH and HEIGHT");
    return { width: w, height: h };
  }

  // A canvas's picture as PNG (or JPEG) bytes, encoded by the browser.
  function encode(canvas, type, quality) {
    return new Promise(function (resolve, reject) {
      canvas.toBlob(function (blob) {
        if (blob) resolve(blob);
        else reject(new Error("the browser could not encode the picture (" + canvas.width + " × " + canvas.height + ")"));
      }, type || "image/png", quality);
    });
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;

    // Hands the bytes to the host and waits for its word, so the next
    // statement runs once the file is there (or the error is known).
    async function hand(name, bytes) {
      if (!ctx.writeFile) noHost(name);
      var data = typeof bytes === "string" ? { text: bytes } : { base64: await base64Of(bytes) };
      var answer = await answerOf(ctx.writeFile(name, data), name);
      return typeof answer.bytes === "number" ? answer.bytes : undefined;
    }

    function size(text, what) {
      if (!/^[0-9]+$/.test(text) || Number(text) < 1 || Number(text) > MAX_SIZE) {
        fail("'" + text + "' is not a " + what + " in pixels from 1 to " + MAX_SIZE);
      }
      return Number(text);
    }

    // After the name: [WIDTH HEIGHT] then transparent and dpi N, in either order.
    function pictureWords(rest) {
      var words = rest === "" ? [] : rest.split(/\s+/);
      var out = { transparent: false, dpi: null, width: 0, height: 0 };
      var sizes = [];
      for (var i = 0; i < words.length; i++) {
        var w = words[i].toLowerCase();
        if (w === "transparent" && !out.transparent) out.transparent = true;
        else if (w === "dpi" && out.dpi === null) {
          if (i + 1 >= words.length) fail("dpi needs a number of dots an inch, for example dpi 300");
          try {
            out.dpi = Picture.parseDpi(words[++i]);
          } catch (e) {
            fail(e.message);
          }
        } else if (!out.transparent && out.dpi === null && sizes.length < 2) sizes.push(words[i]);
        else fail("png takes a file name, WIDTH HEIGHT, transparent and dpi N, and '" + rest + "' is more");
      }
      if (sizes.length === 1) fail("png needs both WIDTH and HEIGHT, or neither");
      if (sizes.length) {
        out.width = size(sizes[0], "width");
        out.height = size(sizes[1], "height");
      }
      return out;
    }

    async function png(arg) {
      var taken = target(ctx, arg, "png", PICTURE, "view.png");
      var asked = pictureWords(taken.rest);
      var width = asked.width;
      var height = asked.height;
      ctx.needViewer();
      var writer = ctx.writePicture;
      if (!writer) noHost(taken.name);
      var way = await writer.way();
      ctx.flush();
      if (!width) {
        var shown = shownSize(viewer);
        width = shown.width;
        height = shown.height;
      }
      // The pixels go to the host as they are, which writes the PNG on a
      // thread of its own: the browser's encoder took several times as long.
      // The drawing goes into a framebuffer of ours, which halved it; where
      // the script averages (llvmpipe without threads: the window) workers
      // average it, else the GL does from that framebuffer's texture.
      var drawn;
      try {
        drawn = await Picture.drawPixelsAsync(viewer, width, height,
          { transparent: asked.transparent, onGl: way.onGl, ownFramebuffer: true },
          way.onGl ? null : averagePool());
      } catch (e) {
        fail("cannot write " + taken.name + ": " + ((e && e.message) || e));
      }
      var picture = { width: width, height: height, data: drawn.data, transparent: asked.transparent, dpi: asked.dpi };
      drawn = null;
      var answer = await answerOf(writer.write(taken.name, picture), taken.name);
      picture = null;
      var bytes = typeof answer.bytes === "number" ? answer.bytes : undefined;
      ctx.report("saved " + taken.name + " (" + width + " × " + height + ")",
        written(taken.name, bytes, { width: width, height: height }));
    }

    // The session as a script of statements (session.js), from the journal.
    async function saveSession(taken) {
      if (taken.rest !== "") fail("a session holds everything shown; save " + taken.name + " takes no selection");
      ctx.needViewer();
      if (!ctx.journal) fail("cannot write " + taken.name + ": this page keeps no record of what it shows");
      var session = Session.write({
        entries: ctx.journal.entries(),
        dropped: ctx.journal.dropped(),
        workFolder: folderOf(ctx.workUrl),
        view: ctx.views ? ctx.views.current() : null,
        // An assembly's copies come from their molecule's load, not one of
        // their own; a molecule deleted since is loaded and deleted again.
        molecules: scene.shown.filter(function (s) { return !s.copyOf; }).map(function (s) {
          return {
            order: s.order, path: s.path || null, fetched: s.fetched || null,
            trajectory: s.trajectory ? { path: s.trajectory.path, range: s.trajectory.range } : null
          };
        }).concat(scene.departed).sort(function (a, b) { return a.order - b.order; }),
        frame: ctx.frameShown ? ctx.frameShown() : null,
        name: taken.name.replace(/^.*\//, "")
      });
      if (session.refused) fail("cannot write " + taken.name + ": " + session.refused);
      var bytes = await hand(taken.name, session.text);
      ctx.report("saved " + taken.name + " (" + S.plural(session.statements, "statement", "statements") + ")",
        written(taken.name, bytes));
    }

    async function save(arg) {
      var taken = target(ctx, arg, "save", COORDINATES.concat([Session.EXTENSION]), "atoms.pdb");
      if (Session.isSession(taken.name)) return saveSession(taken);
      var base = taken.name.replace(/^.*\//, "");
      var ext = base.slice(base.lastIndexOf(".") + 1).toLowerCase();
      var atoms = ctx.select(taken.rest);
      if (!scene.shown.length) fail("there is no molecule shown; load one first");
      if (!atoms.length) fail("'" + taken.rest + "' has no atoms, so there is nothing to save");
      // A huge XYZ molecule drawn as spheres has not looked for its bonds
      // yet (atomreader.js); the formats that carry bonds need them.
      if (ext !== "xyz") {
        scene.shown.forEach(function (s) {
          if (s.model.bondsFound && !s.model.bondsFound()) s.model.assignBonds();
        });
      }
      // The copies of an assembly or crystal bear their molecule's name:
      // the writers name each source once.
      var sources = { head: base + " written by vask from", items: scene.shown.map(function (s) { return s.name; }) };
      var text;
      // Copies of an assembly or of the crystal as shown, their chains apart.
      var asShown = ctx.asWritten ? ctx.asWritten(atoms) : { atoms: atoms, note: "" };
      try {
        text = Writers.WRITERS[ext](asShown.atoms, sources);
      } catch (e) {
        fail("cannot write " + taken.name + ": " + e.message);
      }
      var bytes = await hand(taken.name, text);
      ctx.report("saved " + taken.name + " (" + S.plural(atoms.length, "atom", "atoms") +
        (asShown.note ? "; " + asShown.note : "") + ")",
        written(taken.name, bytes, { atoms: atoms.length }));
    }

    return {
      commands: {
        png: {
          usage: "png FILE [WIDTH HEIGHT] [transparent] [dpi N]",
          about: "writes the view as a smoothed PNG picture in the working folder: at the viewer's size, or at " +
            "WIDTH x HEIGHT (up to " + MAX_SIZE + "), labels growing with the molecule; transparent leaves the " +
            "background out, dpi N (" + Picture.MIN_DPI + " to " + Picture.MAX_DPI + ") writes its print size",
          example: "png pocket.png 2000 1500 dpi 300",
          group: "pictures",
          examples: ["png view.png", "png logo.png 800 800 transparent"],
          options: [["WIDTH HEIGHT", "drawn afresh at that size (up to 4096 × 4096), the same framing"], ["transparent", "leaves the background transparent"], ["dpi N", "writes the print size, 72 to 1200 dots an inch"]],
          strip: "`saved FILE (W × H)`",
          run: png
        },
        save: {
          usage: "save FILE [SEL] or save FILE.vsk",
          about: "writes the atoms of SEL (every atom unless told) to FILE in the working folder, " +
            "as .pdb, .xyz, .sdf or .mol by its extension; a .vsk is the session, the statements that show " +
            "it all again with script FILE.vsk",
          example: "save pocket.pdb byres (protein within 5 of ligand)",
          group: "files",
          examples: ["save ligand.sdf ligand", "save pocket.vsk"],
          strip: "`saved FILE (N atoms)` (`1 atom`); for a session `saved FILE (N statements)`",
          run: save
        }
      }
    };
  }

  return {
    install: install, folderOf: folderOf, turned: turned, MAX_SIZE: MAX_SIZE,
    target: target, answerOf: answerOf, noHost: noHost, written: written, shownSize: shownSize, encode: encode, base64Of: base64Of
  };
});
