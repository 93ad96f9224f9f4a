// Density maps and the meshes and surfaces drawn from them: `load` of a map
// file (through loadMap, which files.js calls), isomesh, isosurface and
// delete, and show, hide and color of a mesh or surface by its name. The
// host reads each map (src/volume/) and sends the page its grid, or the part
// of it around a selection; the surface is marching.js's, its drawing
// meshshape.js's, the words volumes.js's.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./statements.js"), require("./volumes.js"), require("./marching.js"),
    require("./meshshape.js"), require("./filenames.js"), require("./marchpool.js"))
    : factory(root.VaskStatements, root.VaskVolumes, root.VaskMarching, root.VaskMeshShape, root.VaskFileNames,
      root.VaskMarchPool);
  if (node) module.exports = api;
  else root.VaskMaps = api;
})(typeof self !== "undefined" ? self : this, function (S, Volumes, Marching, MeshShape, Names, MarchPool) {
  "use strict";

  var fail = S.fail;
  var DEFAULT_AROUND = 5;
  var MESH_COLOUR = 0x3050f0, SURFACE_COLOUR = 0x8090c0;
  // Names the statements that take an object's name read as words of their own.
  var RESERVED = ["all", "none", "everything", "line", "stick", "ball-and-stick", "sphere", "cartoon", "surface"];
  var NAME = /^[A-Za-z_][A-Za-z0-9_.+-]*$/;

  function install(ctx) {
    var viewer = ctx.viewer;
    var lib = typeof self !== "undefined" && self.$3Dmol ? self.$3Dmol : null;
    var tables = ctx.marchingTables || (lib && lib.MarchingCube) || null;
    var maps = new Map();      // name -> { name, url, head, grid }
    var drawn = new Map();     // name -> { kind, mesh, shape, colour, opacity, visible }
    var pool;                  // the workers marching a big map: made with the first map
    var mapKeys = 0;

    function shownPath(url) {
      return Names.shownPath(url.replace(/\?.*$/, ""));
    }

    // Only the host reads maps, and it serves the page's files as vask://.
    function readsMaps(url) {
      return /^vask:/i.test(url || "");
    }
    ctx.readsMaps = readsMaps;

    // The map's reply for the file at url (a box: [lo, hi] in Å, or none).
    async function ask(url, box) {
      if (!readsMaps(url)) fail(shownPath(url) + " cannot be read here: maps are read by the vask program, not by a plain browser");
      var query = "?map=1" + (box ? "&box=" + box[0].concat(box[1]).map(function (x) { return x.toFixed(3); }).join(",") : "");
      var bytes;
      try {
        bytes = await ctx.read(url + query, true);
      } catch (e) {
        fail("cannot read " + shownPath(url) + " (" + ((e && e.message) || "not found or not readable") + ")");
      }
      var reply = Volumes.parseReply(bytes);
      if (reply.error) {
        fail(shownPath(url) + ": " + reply.error);
      }
      return reply;
    }

    // name: as the user gave it; url: where it was found (a cube file's
    // atoms were read from there already), or null to look it up as load does.
    async function loadMap(name, url) {
      ctx.needViewer();
      var where = url;
      if (!where && !readsMaps(ctx.baseUrl)) {
        fail(name + " cannot be read here: maps are read by the vask program, not by a plain browser");
      }
      if (!where) {
        var found = {};
        await ctx.readFound(name, found, null, "?map=1");
        where = found.url;
      }
      var reply = await ask(where, null);
      if (pool === undefined) pool = MarchPool.create(Marching, MeshShape, undefined, tables);
      var mapName = Volumes.mapName(name);
      if (drawn.has(mapName)) fail("'" + mapName + "' is the name of a mesh or surface already; delete it first");
      if (maps.has(mapName)) forget(maps.get(mapName));
      maps.set(mapName, { name: mapName, url: where, head: reply.head, grid: reply.grid, key: ++mapKeys });
      var said = Volumes.describe(name.replace(/"/g, ""), reply.head);
      ctx.report(said.text, said.value);
    }
    ctx.loadMap = loadMap;

    // What a mesh's parts took, as the page's performance entries, for the
    // benchmarks to break its time down.
    function now() {
      return typeof performance !== "undefined" ? performance.now() : 0;
    }
    function measured(name, start) {
      if (typeof performance === "undefined" || !performance.measure) return;
      try {
        performance.measure(name, { start: start, end: performance.now() });
      } catch (e) {
        // An engine without User Timing's start and end leaves no entry.
      }
    }

    function checkName(name, kind) {
      if (!NAME.test(name)) fail("'" + name + "' cannot name a " + kind + " (a letter, then letters, digits, _ . + or -)");
      if (RESERVED.indexOf(name.toLowerCase()) >= 0) fail("'" + name + "' is a word of the language and cannot name a " + kind);
    }

    // `NAME MAP LEVEL [absolute] [around SEL [DISTANCE]] [opacity X]`.
    function parse(arg, kind) {
      var words = arg.split(/\s+/).filter(Boolean);
      if (words.length < 3) fail(kind + " needs a name, a map and a level: " + kind + " NAME MAP LEVEL");
      var out = { name: words[0], map: words[1], absolute: false, around: null, distance: DEFAULT_AROUND, opacity: 1 };
      checkName(out.name, kind === "isomesh" ? "mesh" : "surface");
      if (!S.isNumber(words[2])) fail("the level must be a number (in σ, or the map's own units with absolute), not '" + words[2] + "'");
      out.level = Number(words[2]);
      var rest = words.slice(3);
      if (rest.length && rest[0].toLowerCase() === "absolute") {
        out.absolute = true;
        rest.shift();
      }
      var at = rest.map(function (w) { return w.toLowerCase(); }).lastIndexOf("opacity");
      if (at >= 0) {
        if (kind !== "isosurface") fail("opacity is for surfaces (isosurface); a mesh is drawn in lines");
        var o = rest[at + 1];
        if (o === undefined || !S.isNumber(o) || Number(o) < 0 || Number(o) > 1 || at + 2 !== rest.length) {
          fail("opacity takes one number from 0 to 1, at the end");
        }
        out.opacity = Number(o);
        rest = rest.slice(0, at);
      }
      if (rest.length) {
        if (rest[0].toLowerCase() !== "around") {
          fail("after the level come absolute, around SEL [DISTANCE]" + (kind === "isosurface" ? " and opacity X" : "") +
            ", not '" + rest[0] + "'");
        }
        var sel = rest.slice(1);
        if (!sel.length) fail("around needs a selection: around SEL [DISTANCE]");
        out.around = sel.join(" ");
        // A last number is the distance when what stands before it is a
        // selection of its own (around resi 25 takes resi 25 whole).
        var last = sel[sel.length - 1];
        if (sel.length > 1 && S.isNumber(last)) {
          var before = sel.slice(0, -1).join(" ");
          var ok = true;
          try { ctx.select(before); } catch (e) { ok = false; }
          if (ok) {
            out.around = before;
            out.distance = Number(last);
            if (!(out.distance > 0)) fail("the distance around the selection must be more than 0 Å");
          }
        }
      }
      return out;
    }

    function redraw(object) {
      if (object.shape) viewer.removeShape(object.shape);
      object.shape = null;
      if (object.visible && object.mesh.triangles > 0) {
        object.shape = MeshShape.draw(viewer, lib, object.mesh, {
          colour: object.colour, wireframe: object.kind === "isomesh", opacity: object.opacity
        });
      }
      ctx.render();
    }

    // A whole map in the workers where they help; on this thread where
    // there are none or one fails. Once the workers hold a map's grid the
    // page lets go of its own copy (a 256³ map is 64 MB), and asks the
    // host for it again should it need it.
    async function marchWhole(map, level, options) {
      var working = pool ? pool.march(map.key, map.grid, level, tables, options) : null;
      if (working) {
        try {
          var mesh = await working;
          map.grid = null;
          return mesh;
        } catch (e) {
          pool.close();
          pool = null;
        }
      }
      if (!map.grid) map.grid = (await ask(map.url, null)).grid;
      return Marching.march(map.grid, level, tables, options);
    }

    function forget(map) {
      if (pool) pool.forget(map.key);
    }

    async function contour(arg, kind) {
      ctx.needViewer();
      if (!tables) fail("this page has no marching cubes to draw with");
      var asked = parse(arg, kind);
      var map = maps.get(asked.map);
      if (!map) {
        fail(maps.size ? "'" + asked.map + "' is not a map (the maps are " + Array.from(maps.keys()).join(", ") + ")"
          : "there is no map loaded; load a map file first (.ccp4, .mrc, .map, .dx or .cube)");
      }
      if (maps.has(asked.name)) fail("'" + asked.name + "' is the name of a map; give the " + kind + " another");
      var lvl = Volumes.level(map.head.stats, asked.level, asked.absolute);
      var mesh;
      if (asked.around) {
        var atoms = ctx.select(asked.around);
        if (!atoms.length) fail("the selection around which to draw has no atoms");
        var lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
        atoms.forEach(function (a) {
          [a.x, a.y, a.z].forEach(function (x, c) { lo[c] = Math.min(lo[c], x); hi[c] = Math.max(hi[c], x); });
        });
        var d = asked.distance;
        var part = await ask(map.url, [lo.map(function (x) { return x - d; }), hi.map(function (x) { return x + d; })]);
        mesh = Marching.carve(Marching.march(part.grid, lvl.value, tables, { lines: kind === "isomesh" }), atoms, d);
      } else {
        var started = now();
        mesh = await marchWhole(map, lvl.value, { lines: kind === "isomesh" });
        measured("vask " + kind + ": march", started);
      }
      var old = drawn.get(asked.name);
      var object = {
        kind: kind, mesh: mesh, shape: null, visible: true, opacity: asked.opacity,
        colour: old && old.kind === kind ? old.colour : kind === "isomesh" ? MESH_COLOUR : SURFACE_COLOUR
      };
      if (old && old.shape) viewer.removeShape(old.shape);
      drawn.set(asked.name, object);
      var shaping = now();
      redraw(object);
      measured("vask " + kind + ": shape", shaping);
      // With no molecule to look at, the view goes to what was drawn.
      if (!ctx.scene.atoms().length) ctx.quietly(function () { viewer.zoomTo(); });
      var said = Volumes.describeMesh(kind, asked.name, lvl, asked.absolute, asked.level, mesh.triangles);
      ctx.report(said.text, said.value);
    }

    // Deletes the map, mesh or surface called name (deletion.js's delete):
    // true when there was one.
    function remove(name) {
      if (drawn.has(name)) {
        var object = drawn.get(name);
        if (object.shape) viewer.removeShape(object.shape);
        drawn.delete(name);
        ctx.render();
        ctx.report("deleted the " + (object.kind === "isomesh" ? "mesh " : "surface ") + name);
        return true;
      }
      if (maps.has(name)) {
        forget(maps.get(name));
        maps.delete(name);
        ctx.report("deleted the map " + name);
        return true;
      }
      return false;
    }
    ctx.deleteMapped = remove;
    // The names of the maps, meshes and surfaces, as delete takes them.
    ctx.mapNames = function () {
      return Array.from(maps.keys()).concat(Array.from(drawn.keys()));
    };

    // show NAME, hide NAME and color COLOUR NAME for a mesh or surface; any
    // other words go on to the statements on atoms.
    function wrap(commands) {
      var show = commands.show, hide = commands.hide, color = commands.color;
      function visible(base, on) {
        var run = base.run;
        return Object.assign({}, base, {
          about: base.about + "; " + (on ? "show NAME shows a mesh or surface"
            : "hide NAME hides a mesh or surface, and hide everything all of them too"),
          run: function (arg) {
            var object = drawn.get(arg.trim());
            if (object) {
              object.visible = on;
              redraw(object);
              return;
            }
            // hide everything, with no selection, hides the meshes and
            // surfaces too, as it does in PyMOL; with one it is about atoms.
            if (!on && /^everything$/i.test(arg.trim()) && drawn.size) {
              drawn.forEach(function (o) {
                if (!o.visible) return;
                o.visible = false;
                redraw(o);
              });
              if (!ctx.scene.shown.length) return;
            }
            return run(arg);
          }
        });
      }
      if (show) commands.show = visible(show, true);
      if (hide) commands.hide = visible(hide, false);
      if (color) {
        var recolour = color.run;
        commands.color = Object.assign({}, color, {
          about: color.about + "; color COLOUR NAME colours a mesh or surface",
          run: function (arg) {
            var w = S.takeColourWord(arg);
            var object = drawn.get(w.rest);
            if (!object) return recolour(arg);
            object.colour = S.parseColour(w.word, ctx.colours);
            redraw(object);
          }
        });
      }
    }

    function dropAll() {
      drawn.forEach(function (object) { if (object.shape) viewer.removeShape(object.shape); });
      drawn.clear();
      maps.forEach(forget);
      maps.clear();
    }

    return {
      commands: {
        isomesh: {
          usage: "isomesh NAME MAP LEVEL [absolute] [around SEL [DISTANCE]]",
          about: "draws a mesh of MAP where it has LEVEL, in σ from the map's mean (absolute: in the map's own " +
            "units); around SEL draws it only within DISTANCE Å (5 when left out) of SEL's atoms; the same NAME " +
            "again replaces it",
          example: "isomesh m 3aid 1.0 around ligand",
          group: "maps",
          setup: "load 3aid.pdb; load 3aid.ccp4",
          examples: ["isomesh m 3aid 1.5", "isomesh m 3aid 0.8 absolute around resi 25 and chain A 3", "color red m"],
          options: [
            ["absolute", "LEVEL in the map's own units, not in σ"],
            ["around SEL [DISTANCE]", "only the part of the map within DISTANCE Å (5 when left out) of SEL's atoms; " +
              "a selection that ends in a number takes the distance after it (`around resi 25 4`)"]
          ],
          strip: "`isomesh m: 1.0 σ (0.403), 184,051 triangles` (an absolute level first: `0.020 (0.05 σ)`)",
          run: function (arg) { return contour(arg, "isomesh"); }
        },
        isosurface: {
          usage: "isosurface NAME MAP LEVEL [absolute] [around SEL [DISTANCE]] [opacity X]",
          about: "draws a surface of MAP where it has LEVEL, as isomesh does, opaque or with opacity X from 0 to 1",
          example: "isosurface s 3aid 1.5 around ligand 4 opacity 0.5",
          group: "maps",
          setup: "load 3aid.pdb; load 3aid.ccp4",
          examples: ["isosurface s 3aid 1.0", "color yellow s", "hide s"],
          options: [
            ["absolute", "LEVEL in the map's own units, not in σ"],
            ["around SEL [DISTANCE]", "only within DISTANCE Å (5 when left out) of SEL's atoms"],
            ["opacity X", "seen through, from 0 (not at all) to 1 (opaque, as without it)"]
          ],
          strip: "`isosurface s: 1.5 σ (0.610), 2,310 triangles`",
          run: function (arg) { return contour(arg, "isosurface"); }
        },
      },
      wrap: wrap,
      // A load without add drops what was shown, maps and what they drew too.
      cleared: dropAll,
      state: function () {
        var out = {};
        drawn.forEach(function (o, name) {
          out[name] = { kind: o.kind, triangles: o.mesh.triangles, visible: o.visible, colour: o.colour, opacity: o.opacity };
        });
        // How many workers march a big map: 0 where there are none, or once one failed.
        return { maps: Array.from(maps.keys()), meshes: out, mapWorkers: pool ? pool.workers : 0 };
      }
    };
  }

  return { install: install, DEFAULT_AROUND: DEFAULT_AROUND };
});
