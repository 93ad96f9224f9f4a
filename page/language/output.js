// Statements that write what the user made to a file: png (a picture of the
// view), movie (an animated PNG of one turn, or of the frames) and save (the
// coordinates of a selection). The page cannot write files; it hands the
// bytes and the name to the host (ctx.writeFile), which checks the name
// again and writes the file whole or not at all. Names follow outputnames.js.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(root, require("./statements.js"), require("./outputnames.js"), require("./writers.js"),
      require("./apng.js"), require("./picture.js"), require("./session.js"))
    : factory(root, root.VaskStatements, root.VaskOutputNames, root.VaskWriters, root.VaskApng, root.VaskPicture,
      root.VaskSession);
  if (node) module.exports = api;
  else root.VaskOutput = api;
})(typeof self !== "undefined" ? self : this, function (root, S, Names, Writers, Apng, Picture, Session) {
  "use strict";

  var fail = S.fail;
  var MAX_SIZE = 4096;
  var MOVIE_FPS = 30;
  var MOVIE_SECONDS = 6;
  var MAX_MOVIE_SECONDS = 60;
  var MAX_MOVIE_FRAMES = MOVIE_FPS * MAX_MOVIE_SECONDS;
  var DEFAULT_PLAY_FPS = 10;   // play's own speed unless told
  // The host answers at once; this is only for a host that never does.
  var WRITE_TIMEOUT_MS = 60000;

  var PICTURE = ["png"];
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

  function blobBytes(blob) {
    return blob.arrayBuffer().then(function (b) { return new Uint8Array(b); });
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

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;

    // The file name of a statement and what follows it; refused names fail
    // here, before anything is drawn.
    function target(arg, word, extensions) {
      if (arg === "") fail(word + " needs a file name, for example " + word + " " + (word === "save" ? "atoms.pdb" : "view.png"));
      var taken = S.takeFileName(arg);
      var checked = Names.check(taken.name, folderOf(ctx.workUrl), extensions);
      if (typeof checked !== "string") fail("cannot write " + taken.name + ": " + checked.refused);
      return taken;
    }

    // Hands the bytes to the host and waits for its word, so the next
    // statement runs once the file is there (or the error is known).
    async function hand(name, bytes) {
      if (!ctx.writeFile) {
        fail("cannot write " + name + ": files are written by the vask program, and this page runs without it");
      }
      var data = typeof bytes === "string" ? { text: bytes } : { base64: await base64Of(bytes) };
      var timer = null;
      var answer = await Promise.race([
        Promise.resolve(ctx.writeFile(name, data)),
        new Promise(function (resolve) {
          timer = setTimeout(resolve, WRITE_TIMEOUT_MS, { ok: false, error: "cannot write " + name + ": the vask program did not answer" });
        })
      ]).finally(function () { clearTimeout(timer); });
      if (!answer || answer.ok !== true) fail((answer && answer.error) || "cannot write " + name + ": the vask program refused it");
      return typeof answer.bytes === "number" ? answer.bytes : undefined;
    }

    // A written file as a reply gives it: { file, bytes, width, height, frames }.
    function written(name, bytes, more) {
      var value = { file: name };
      if (bytes !== undefined) value.bytes = bytes;
      return Object.assign(value, more);
    }

    // The viewer's size on screen, in pixels.
    function shownSize() {
      var canvas = viewer.getCanvas();
      var ratio = root.devicePixelRatio || 1;
      var w = Math.round(canvas.clientWidth * ratio);
      var h = Math.round(canvas.clientHeight * ratio);
      if (!(w > 0 && h > 0)) fail("the viewer has no size on screen; give the picture's WIDTH and HEIGHT");
      return { width: w, height: h };
    }

    function encode(canvas) {
      return new Promise(function (resolve, reject) {
        canvas.toBlob(function (blob) {
          if (blob) resolve(blob);
          else reject(new Error("the browser could not encode the picture (" + canvas.width + " × " + canvas.height + ")"));
        }, "image/png");
      });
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
      var taken = target(arg, "png", PICTURE);
      var asked = pictureWords(taken.rest);
      var width = asked.width;
      var height = asked.height;
      ctx.needViewer();
      ctx.flush();
      if (!width) {
        var shown = shownSize();
        width = shown.width;
        height = shown.height;
      }
      var drawn;
      try {
        drawn = Picture.drawSmoothed(viewer, width, height, { transparent: asked.transparent });
      } catch (e) {
        fail("cannot write " + taken.name + ": " + ((e && e.message) || e));
      }
      var png = await encode(drawn.canvas).then(blobBytes);
      drawn = null;
      if (asked.dpi !== null) png = Picture.withPhysicalSize(png, asked.dpi);
      var bytes = await hand(taken.name, png);
      ctx.report("saved " + taken.name + " (" + width + " × " + height + ")",
        written(taken.name, bytes, { width: width, height: height }));
    }

    function frameCount() {
      var most = 0;
      scene.shown.forEach(function (s) { most = Math.max(most, s.model.getNumFrames ? s.model.getNumFrames() : 1); });
      return most;
    }

    // Delay of each frame as a fraction of a second that APNG can hold.
    function delayOf(fps) {
      if (Number.isInteger(fps) && fps <= 65535) return [1, fps];
      return [100, Math.min(65535, Math.max(1, Math.round(fps * 100)))];
    }

    async function movie(arg) {
      var taken = target(arg, "movie", PICTURE);
      var frames = 0;
      ctx.needViewer();
      var count = frameCount();
      if (count === 0) fail("there is no molecule shown; load one first");
      var fps;
      if (count > 1) {
        if (taken.rest !== "") {
          fail("the molecule has " + count + " frames, and its movie shows each once at play's speed; " +
            "SECONDS is for the turn of a molecule with one frame");
        }
        if (count > MAX_MOVIE_FRAMES) fail("a movie holds at most " + MAX_MOVIE_FRAMES + " frames, and the molecule has " + count);
        frames = count;
        fps = (ctx.playSpeed && ctx.playSpeed()) || DEFAULT_PLAY_FPS;
      } else {
        var seconds = MOVIE_SECONDS;
        if (taken.rest !== "") {
          if (!S.isNumber(taken.rest) || !(Number(taken.rest) > 0) || Number(taken.rest) > MAX_MOVIE_SECONDS) {
            fail("'" + taken.rest + "' is not a number of seconds from above 0 to " + MAX_MOVIE_SECONDS);
          }
          seconds = Number(taken.rest);
        }
        frames = Math.max(1, Math.round(seconds * MOVIE_FPS));
        fps = MOVIE_FPS;
      }
      ctx.flush();
      var shown = shownSize();
      var view = viewer.getView();
      var frameShown = viewer.getFrame ? viewer.getFrame() : 0;
      var encoded = [];
      var canvas = viewer.getCanvas();
      try {
        // Every frame is drawn and copied in one go (nothing else moves the
        // view meanwhile, spin included); the browser encodes the copies
        // while the next ones are drawn.
        for (var i = 0; i < frames; i++) {
          if (count > 1) {
            viewer.setFrame(i);
            scene.changed();
            ctx.moved();
            viewer.render();
          } else {
            // setView draws the scene as it is; nothing else changed.
            viewer.setView(turned(view, 360 * i / frames));
          }
          var copy = root.document.createElement("canvas");
          copy.width = shown.width;
          copy.height = shown.height;
          copy.getContext("2d").drawImage(canvas, 0, 0, canvas.width, canvas.height, 0, 0, shown.width, shown.height);
          encoded.push(encode(copy).then(blobBytes));
        }
      } finally {
        // The view on screen ends where it started.
        if (count > 1) {
          viewer.setFrame(frameShown);
          scene.changed();
          ctx.moved();
        }
        viewer.setView(view);
        viewer.render();
      }
      var pictures = await Promise.all(encoded);
      var delay = delayOf(fps);
      var apng;
      try {
        apng = Apng.assemble(pictures, delay[0], delay[1]);
      } catch (e) {
        fail("cannot make the movie " + taken.name + ": " + e.message);
      }
      pictures = null;
      var bytes = await hand(taken.name, apng);
      ctx.report("saved " + taken.name + " (" + frames + " frames, " + shown.width + " × " + shown.height + ")",
        written(taken.name, bytes, { width: shown.width, height: shown.height, frames: frames }));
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
        molecules: scene.shown.map(function (s) { return { path: s.path || null, fetched: s.fetched || null }; }),
        name: taken.name.replace(/^.*\//, "")
      });
      if (session.refused) fail("cannot write " + taken.name + ": " + session.refused);
      var bytes = await hand(taken.name, session.text);
      ctx.report("saved " + taken.name + " (" + S.plural(session.statements, "statement", "statements") + ")",
        written(taken.name, bytes));
    }

    async function save(arg) {
      var taken = target(arg, "save", COORDINATES.concat([Session.EXTENSION]));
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
      var sources = scene.shown.map(function (s) { return s.name; }).join(", ");
      var text;
      try {
        text = Writers.WRITERS[ext](atoms, base + " written by vask from " + sources);
      } catch (e) {
        fail("cannot write " + taken.name + ": " + e.message);
      }
      var bytes = await hand(taken.name, text);
      ctx.report("saved " + taken.name + " (" + S.plural(atoms.length, "atom", "atoms") + ")",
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
          run: png
        },
        movie: {
          usage: "movie FILE [SECONDS]",
          about: "writes an animated PNG of one full turn about the vertical axis, " + MOVIE_FPS +
            " frames a second for SECONDS (" + MOVIE_SECONDS + " unless told); a molecule with several frames " +
            "shows its frames in order instead, at play's speed",
          example: "movie pocket-turn.png 4",
          run: movie
        },
        save: {
          usage: "save FILE [SEL] or save FILE.vsk",
          about: "writes the atoms of SEL (every atom unless told) to FILE in the working folder, " +
            "as .pdb, .xyz, .sdf or .mol by its extension; a .vsk is the session, the statements that show " +
            "it all again with script FILE.vsk",
          example: "save pocket.pdb byres (protein within 5 of ligand)",
          run: save
        }
      }
    };
  }

  return { install: install, folderOf: folderOf, turned: turned, MAX_SIZE: MAX_SIZE };
});
