// Trajectories (XTC, TRR, DCD, AMBER NetCDF) on the molecule shown last:
// `load md.xtc [frames A-B[:S]]`. The host reads the file (src/trajectory/)
// and answers one frame at a time, as float32 coordinates, at the file's
// own address with ?frame=N; the page keeps the one molecule and writes
// each frame's coordinates into its atoms, so nothing holds every frame.
// frames.js plays them as it plays a file's own frames.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./statements.js"), require("./filenames.js"), require("./inplace.js"))
    : factory(root.VaskStatements, root.VaskFileNames, root.VaskInPlace);
  if (node) module.exports = api;
  else root.VaskTrajectory = api;
})(typeof self !== "undefined" ? self : this, function (S, Names, InPlace) {
  "use strict";

  var fail = S.fail;
  var EXTENSIONS = ["xtc", "trr", "dcd", "nc", "ncdf"];
  var FRAME_MAGIC = "VTF1";
  var ERROR_MAGIC = "VTFE";

  function isTrajectoryName(name) {
    var m = /\.([A-Za-z0-9]+)$/.exec(String(name));
    return !!m && EXTENSIONS.indexOf(m[1].toLowerCase()) >= 0;
  }

  // "" or "frames A-B[:S]" (or "frames A" for one) -> { first, last, step }
  // from 1, last null for the file's last.
  function parseRange(text) {
    if (text === "") return { first: 1, last: null, step: 1 };
    var m = /^frames\s+(\S+)$/i.exec(text);
    if (!m) fail("after the trajectory's name only frames FIRST-LAST[:STEP] may follow, not '" + text + "'");
    var r = /^([0-9]+)(?:-([0-9]+)?)?(?::([0-9]+))?$/.exec(m[1]);
    if (!r) fail("'" + m[1] + "' is not a range of frames (FIRST-LAST, FIRST-LAST:STEP, FIRST- or FIRST)");
    var first = Number(r[1]);
    var open = m[1].indexOf("-") >= 0;
    var last = r[2] !== undefined ? Number(r[2]) : open ? null : first;
    var step = r[3] !== undefined ? Number(r[3]) : 1;
    if (first < 1) fail("frames are counted from 1");
    if (step < 1) fail("the step between frames is at least 1");
    if (last !== null && last < first) fail("the range of frames " + m[1] + " runs backwards");
    return { first: first, last: last, step: step };
  }

  // The file's frames (from 0) a range picks, of `frames` there are.
  function pickFrames(range, frames) {
    if (range.first > frames) {
      fail("there is no frame " + range.first + ": the file has " + frames.toLocaleString("en") +
        " frame" + (frames === 1 ? "" : "s"));
    }
    var last = range.last === null ? frames : Math.min(range.last, frames);
    var out = [];
    for (var f = range.first; f <= last; f += range.step) out.push(f - 1);
    return out;
  }

  // An answer's bytes as a Uint8Array, whether they came as an ArrayBuffer
  // or a view of one; null for anything else.
  function bytesOf(got) {
    if (got instanceof ArrayBuffer) return new Uint8Array(got);
    if (ArrayBuffer.isView(got)) return new Uint8Array(got.buffer, got.byteOffset, got.byteLength);
    return null;
  }

  function textOf(bytes) {
    return new TextDecoder("utf-8").decode(bytes);
  }

  // The host's answer for a frame: its coordinates, or its reason as a fail.
  function frameCoordinates(got, atoms, what) {
    var bytes = bytesOf(got);
    if (!bytes || bytes.length < 4) fail("the host sent nothing for " + what);
    var magic = textOf(bytes.subarray(0, 4));
    if (magic === ERROR_MAGIC) fail(textOf(bytes.subarray(4)));
    if (magic !== FRAME_MAGIC || bytes.length !== 4 + 12 * atoms) {
      fail("the host's answer for " + what + " is not " + atoms.toLocaleString("en") + " atoms' coordinates");
    }
    // Float32Array needs its start on a multiple of 4.
    if ((bytes.byteOffset + 4) % 4 !== 0) bytes = bytes.slice();
    return new Float32Array(bytes.buffer, bytes.byteOffset + 4, 3 * atoms);
  }

  // On the same clock as the benchmark's recorder.
  function stamp() {
    return performance.timeOrigin + performance.now();
  }

  // The host's word of how far the opening of a trajectory has gone (its
  // object vaskTrajectories on the web channel, src/window/trajectoryrequests.*,
  // which tells indexing(file, open, percent) while it walks a file for its
  // frames). host: a promise of that object, or of null; afterMs: how long an
  // open waits before its progress is shown, so that files opened in a moment
  // leave the strip alone; now() in ms. -> watch(open, file, told(file,
  // percent)) -> stop(), for the interpreter's trajectoryIndexing.
  function watchIndexing(host, afterMs, now) {
    now = now || function () { return Date.now(); };
    var watching = new Map();
    Promise.resolve(host).then(function (h) {
      if (!h || !h.indexing || typeof h.indexing.connect !== "function") return;
      h.indexing.connect(function (file, open, percent) {
        var w = watching.get(open);
        if (w && w.file === file && now() - w.since >= afterMs) w.told(file, percent);
      });
    });
    return function watch(open, file, told) {
      var w = { file: file, told: told, since: now() };
      watching.set(open, w);
      return function () {
        if (watching.get(open) === w) watching.delete(open);
      };
    };
  }

  // The file's name in its address, as the host names it.
  function fileNameOf(url) {
    var path = Names.localPath(url);
    return (path === null ? url.replace(/[?#].*$/, "") : path).replace(/^.*[\\/]/, "");
  }

  function install(ctx) {
    var scene = ctx.scene;
    InPlace.followPointer(ctx.viewer);
    var opens = 0;
    // Frames moved into the drawing in place (for the tests and benchmarks).
    var movedInPlace = 0;
    // When the last frame shown was asked for, came, was written into the
    // atoms and moved into the drawing (the benchmark's breakdown).
    var lastMarks = null;

    // What the host found in the file at url: { ok, file, atoms, frames,
    // leftoverBytes, damaged, note } or { ok: false, error }.
    async function openAt(url) {
      var open = ++opens;
      // A long XTC or TRR is walked for its frames before it answers.
      var stop = ctx.trajectoryIndexing ? ctx.trajectoryIndexing(open, fileNameOf(url), function (file, percent) {
        ctx.progress("indexing " + file + ": " + percent + " %");
      }) : null;
      var bytes;
      try {
        bytes = bytesOf(await ctx.read(url + "?index=" + open, true));
      } finally {
        if (stop) stop();
      }
      var told;
      try {
        told = JSON.parse(textOf(bytes));
      } catch (e) {
        told = null;
      }
      if (!told || typeof told.ok !== "boolean") {
        fail("the vask program did not open " + Names.shownPath(url) + " as a trajectory (this page has no host " +
          "to read trajectories)");
      }
      told.open = open;
      return told;
    }

    // Looked for where load looks for molecules: the working folder first.
    async function open(name) {
      var tried = ctx.places(name);
      var missed = [];
      for (var i = 0; i < tried.length; i++) {
        var told = await openAt(tried[i].url);
        if (told.ok) return { told: told, url: tried[i].url };
        if (tried.length === 1 || !/there is no such file/.test(told.error)) fail(told.error);
        missed.push(tried[i].where);
      }
      fail("cannot read " + name + ": it is not in " + missed.join(" nor "));
    }

    // Frame k (from 0, of those loaded) of entry's trajectory asked of the
    // host: once it comes, a function that puts it into the atoms.
    async function fetchFrame(entry, k) {
      var t = entry.trajectory;
      var file = t.frames[k];
      var marks = { asked: stamp() };
      var bytes = await ctx.read(t.url + "?frame=" + file + "&index=" + t.open, true);
      marks.arrived = stamp();
      var xyz = frameCoordinates(bytes, t.atoms.length, "frame " + (file + 1) + " of " + t.name);
      return function () {
        if (entry.trajectory !== t) return;
        marks.taken = stamp();
        lastMarks = marks;
        putFrame(entry, k, xyz, marks);
      };
    }

    // Frame k into entry's atoms, unless wanted() says by the time it comes
    // that it is no longer wanted.
    async function showFrame(entry, k, wanted) {
      var put;
      try {
        put = await fetchFrame(entry, k);
      } catch (e) {
        if (wanted && !wanted()) return;
        throw e;
      }
      if (wanted && !wanted()) return;
      put();
    }

    function putFrame(entry, k, xyz, marks) {
      var t = entry.trajectory;
      var model = entry.model;
      var moving = InPlace.prepare(model);
      var atoms = t.atoms;
      for (var i = 0, j = 0; i < atoms.length; i++, j += 3) {
        atoms[i].x = xyz[j];
        atoms[i].y = xyz[j + 1];
        atoms[i].z = xyz[j + 2];
      }
      t.shown = k;
      marks.written = stamp();
      if (moving) {
        // The frame's own array is the atoms' positions where the atoms are
        // the model's, in its order.
        InPlace.apply(moving, model.atoms, glOf(ctx.viewer), sameOrder(t, model) ? xyz : null);
        movedInPlace++;
        marks.moved = stamp();
        return;
      }
      release(model);
      // 3Dmol makes the drawn geometry anew from the atoms at the next draw,
      // adding the pointer's shapes to those an atom has: the last frame's
      // would stay where the atom was.
      for (i = 0; i < atoms.length; i++) {
        if (atoms[i].intersectionShape) atoms[i].intersectionShape = { sphere: [], cylinder: [], line: [], triangle: [] };
      }
      model.molObj = null;
    }

    function sameOrder(t, model) {
      if (t.sameOrderOf === model.atoms) return t.sameOrder;
      var same = model.atoms.length === t.atoms.length;
      for (var i = 0; same && i < t.atoms.length; i++) same = model.atoms[i] === t.atoms[i];
      t.sameOrderOf = model.atoms;
      t.sameOrder = same;
      return same;
    }

    function keepFrame() {
      return Promise.resolve();
    }

    function glOf(viewer) {
      var r = viewer && viewer.renderer;
      return r && typeof r.getContext === "function" ? r.getContext() : null;
    }

    // The buffers of the geometry drawn last. 3Dmol only takes the object
    // out of its scene when it makes the model's geometry anew, and keeps
    // each mesh's buffers until the mesh is disposed of: a frame at a time,
    // a trajectory would leave every frame's behind.
    function release(model) {
      var drawn = model.renderedMolObj;
      if (!drawn || !drawn.children) return;
      drawn.children.forEach(function (mesh) {
        if (mesh.geometry && typeof mesh.geometry.dispose === "function") mesh.geometry.dispose();
        if (mesh.material && typeof mesh.material.dispose === "function") mesh.material.dispose();
      });
    }

    function withTrajectories() {
      return scene.shown.filter(function (s) { return !!s.trajectory; });
    }

    // How many frames a molecule has to show: a trajectory's loaded ones,
    // or its file's own.
    ctx.framesOf = function (entry) {
      if (entry.trajectory) return entry.trajectory.frames.length;
      return entry.model.getNumFrames ? entry.model.getNumFrames() : 1;
    };

    // Shows frame k (from 0) of every trajectory that has it; wanted: see
    // showFrame.
    ctx.showTrajectoryFrame = function (k, wanted) {
      var these = withTrajectories().filter(function (s) { return k < s.trajectory.frames.length; });
      return Promise.all(these.map(function (s) { return showFrame(s, k, wanted); }));
    };
    ctx.hasTrajectory = function () { return withTrajectories().length > 0; };
    // Frame k of every trajectory that has it, asked of the host ahead of
    // being shown: once all came, a function that shows them.
    ctx.fetchTrajectoryFrame = function (k) {
      var these = withTrajectories().filter(function (s) { return k < s.trajectory.frames.length; });
      return Promise.all(these.map(function (s) { return fetchFrame(s, k); })).then(function (puts) {
        return function () { puts.forEach(function (put) { put(); }); };
      });
    };

    function describe(told, count, onto, atoms) {
      var text = told.file + ": " + count.toLocaleString("en") + " frame" + (count === 1 ? "" : "s") +
        " onto " + onto + " (" + atoms.toLocaleString("en") + " atoms)";
      if (told.leftoverBytes > 0) {
        text += "; " + told.leftoverBytes.toLocaleString("en") + " bytes after the last whole frame were left " +
          "out (a frame not yet written whole)";
      }
      if (told.note) text += "; " + told.note;
      return text;
    }

    async function load(taken) {
      var range = parseRange(taken.rest);
      ctx.needViewer();
      var entry = scene.shown[scene.shown.length - 1];
      if (!entry) {
        fail("there is no molecule to put " + taken.name + "'s frames onto: load its topology (pdb, cif, gro or " +
          "pqr) first");
      }
      // Named as load's report names it: a path cut to its file's name
      // (vask top.gro md.xtc gives load the whole paths).
      var onto = String(entry.name).replace(/^.*[\\/]/, "");
      var own = entry.model.getNumFrames ? entry.model.getNumFrames() : 1;
      if (own > 1 && !entry.trajectory) {
        fail(onto + " has " + own + " frames of its own; a trajectory goes onto a molecule of one frame");
      }
      var found = await open(taken.name);
      var told = found.told;
      var atoms = entry.model.selectedAtoms({});
      if (told.atoms !== atoms.length) {
        fail(told.file + " has " + told.atoms.toLocaleString("en") + " atoms in each frame, but " + onto +
          " has " + atoms.length.toLocaleString("en") + ": a trajectory goes onto the molecule it was written for");
      }
      var frames = pickFrames(range, told.frames);
      // 3Dmol's viewer.setFrame, which frame changes go through for the
      // files' own frames, throws away each model's drawing (molObj = null)
      // and puts back the model's one frame of atoms; the molecule of a
      // trajectory keeps its one atom list and the drawing moved in place.
      entry.model.setFrame = keepFrame;
      entry.trajectory = {
        name: taken.name, url: found.url, path: Names.shownPath(found.url), open: told.open,
        atoms: atoms, frames: frames, shown: 0, range: taken.rest
      };
      await showFrame(entry, 0);
      scene.changed();
      ctx.moved();
      ctx.render();
      if (ctx.trajectoryLoaded) ctx.trajectoryLoaded();
      ctx.report(describe(told, frames.length, onto, atoms.length),
        { frames: frames.length, atoms: atoms.length });
      if (told.damaged) {
        fail(told.file + ": " + told.damaged + "; the " + told.frames.toLocaleString("en") + " frame" +
          (told.frames === 1 ? "" : "s") + " before it are shown");
      }
    }
    ctx.loadTrajectory = load;

    return {
      commands: {},
      state: function () {
        var these = withTrajectories();
        return { trajectories: these.length, framesMovedInPlace: movedInPlace, notInPlace: InPlace.refusal(),
          frameMarks: lastMarks };
      }
    };
  }

  return {
    install: install, isTrajectoryName: isTrajectoryName, parseRange: parseRange, pickFrames: pickFrames,
    frameCoordinates: frameCoordinates, watchIndexing: watchIndexing
  };
});
