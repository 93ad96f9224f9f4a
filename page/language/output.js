// Statements that write what the user made to a file: png (a picture of the
// view) and save (the coordinates of a selection); movie.js makes movies
// with the helpers here. The page cannot write files; it hands the bytes
// and the name to the host (ctx.writeFile), which checks the name again and
// writes the file whole or not at all. Names follow outputnames.js.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(root, require("./statements.js"), require("./outputnames.js"), require("./writers.js"))
    : factory(root, root.VaskStatements, root.VaskOutputNames, root.VaskWriters);
  if (node) module.exports = api;
  else root.VaskOutput = api;
})(typeof self !== "undefined" ? self : this, function (root, S, Names, Writers) {
  "use strict";

  var fail = S.fail;
  var MAX_SIZE = 4096;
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

    // A 2-D canvas of width x height with the view drawn afresh: at another
    // size the viewer is drawn at that size with the same camera (the same
    // height of view, the width following the shape), then set back, all in
    // one go so the screen never shows the stand-in size.
    function picture(width, height, transparent) {
      var canvas = viewer.getCanvas();
      var shown = shownSize(viewer);
      var resized = width !== shown.width || height !== shown.height;
      var out = root.document.createElement("canvas");
      out.width = width;
      out.height = height;
      // The view as shown is on the canvas already (3Dmol keeps its drawing
      // buffer): at the viewer's size nothing is drawn again.
      if (!resized && !transparent) {
        out.getContext("2d").drawImage(canvas, 0, 0, canvas.width, canvas.height, 0, 0, width, height);
        return out;
      }
      try {
        // 3Dmol keeps the background's opacity only in its renderer; the
        // page's backgrounds are always opaque, so 1 is put back.
        if (transparent) viewer.setBackgroundColor(viewer.bgColor, 0);
        if (resized) {
          // 3Dmol draws at its own pixel ratio (twice the size when smoothing).
          var ratio = (viewer.getRenderer() && viewer.getRenderer().devicePixelRatio) || 1;
          viewer.setWidth(width / ratio);
          viewer.setHeight(height / ratio);
        }
        viewer.render();
        var g = out.getContext("2d");
        g.drawImage(canvas, 0, 0, canvas.width, canvas.height, 0, 0, width, height);
      } finally {
        if (transparent) viewer.setBackgroundColor(viewer.bgColor, 1);
        if (resized) viewer.resize();
        viewer.render();
      }
      return out;
    }

    function size(text, what) {
      if (!/^[0-9]+$/.test(text) || Number(text) < 1 || Number(text) > MAX_SIZE) {
        fail("'" + text + "' is not a " + what + " in pixels from 1 to " + MAX_SIZE);
      }
      return Number(text);
    }

    async function png(arg) {
      var taken = target(ctx, arg, "png", PICTURE, "view.png");
      var words = taken.rest === "" ? [] : taken.rest.split(/\s+/);
      var transparent = false;
      if (words.length && words[words.length - 1].toLowerCase() === "transparent") {
        transparent = true;
        words.pop();
      }
      if (words.length !== 0 && words.length !== 2) {
        fail(words.length === 1 ? "png needs both WIDTH and HEIGHT, or neither"
          : "png takes a file name, WIDTH HEIGHT and transparent, and '" + taken.rest + "' is more");
      }
      var width = words.length ? size(words[0], "width") : 0;
      var height = words.length ? size(words[1], "height") : 0;
      ctx.needViewer();
      ctx.flush();
      if (!words.length) {
        var shown = shownSize(viewer);
        width = shown.width;
        height = shown.height;
      }
      var blob = await encode(picture(width, height, transparent));
      var bytes = await hand(taken.name, blob);
      ctx.report("saved " + taken.name + " (" + width + " × " + height + ")",
        written(taken.name, bytes, { width: width, height: height }));
    }

    async function save(arg) {
      var taken = target(ctx, arg, "save", COORDINATES, "atoms.pdb");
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
          usage: "png FILE [WIDTH HEIGHT] [transparent]",
          about: "writes the view as a PNG picture in the working folder: at the viewer's size, or drawn afresh " +
            "at WIDTH x HEIGHT (up to " + MAX_SIZE + "); transparent leaves the background out",
          example: "png pocket.png 2000 1500",
          run: png
        },
        save: {
          usage: "save FILE [SEL]",
          about: "writes the atoms of SEL (every atom unless told) to FILE in the working folder, " +
            "as .pdb, .xyz, .sdf or .mol by its extension",
          example: "save pocket.pdb byres (protein within 5 of ligand)",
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
