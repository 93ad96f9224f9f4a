// Statements that show more of a structure than its file's asymmetric unit:
// `assembly` (the file's assemblies, and one of them built), and `symmetry`
// (the crystal's neighbours near what is shown). Each copy beyond the first
// is a molecule of its own, so `model N` takes it as it takes a loaded one,
// and each atom carries its copy's number for `copy N`; the copies start
// with the looks of the atoms they copy (the same style objects, so they
// cost no more to keep than one).
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(root, require("./statements.js"), require("./assemblydata.js"), require("./crystal.js"),
    require("./readers.js"), require("./copydrawing.js"), require("./copies.js"))
    : factory(root, root.VaskStatements, root.VaskAssemblyData, root.VaskCrystal, root.VaskReaders,
      root.VaskCopyDrawing, root.VaskCopies);
  if (node) module.exports = api;
  else root.VaskAssemblies = api;
})(typeof self !== "undefined" ? self : this, function (root, S, Data, Crystal, Readers, CopyDrawing, Copies) {
  "use strict";

  var fail = S.fail, plural = S.plural;
  // Copies of this many atoms hold several GB of the page's memory (the
  // bench's 600,000 held about 480 MB): past it the page would run short
  // before drawing them.
  var MAX_ATOMS = 4000000;
  var MAX_DISTANCE = 30;

  function grouped(n) {
    return n.toLocaleString("en");
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;
    // The models of asymmetric units put aside while an assembly stands in
    // their place, to be shown again by `assembly 0`.
    var asideModels = [];

    function lib() {
      if (typeof self !== "undefined" && self.$3Dmol) return self.$3Dmol;
      return typeof globalThis !== "undefined" ? globalThis.$3Dmol : root && root.$3Dmol;
    }

    // What load read of a molecule's file (assemblydata.js), or an error
    // in it to tell when it is asked for.
    function loaded(model, file) {
      if (!file) return;
      var entry = entryOf(model);
      if (!entry) return;
      var data = null, problem = null;
      try {
        data = Data.read(file.text, file.format);
      } catch (e) {
        if (!(e instanceof Data.DataError)) throw e;
        problem = e.message;
      }
      entry.unit = { data: data, problem: problem, original: model, assembly: null, copies: [], mates: [],
        symmetry: null };
      // Said at the load where an assembly is other than what is shown.
      if (data && data.assemblies.length) {
        var atoms = model.selectedAtoms({});
        var index = Data.chainIndex(atoms, data.byLabel);
        var other = data.assemblies.filter(function (a) {
          var copies = Data.copies(a, atoms, data.byLabel, index);
          var count = copies.reduce(function (n, c) { return n + c.atoms.length; }, 0);
          return copies.length !== 1 || count !== atoms.length || !Crystal.sameTransform(copies[0], Crystal.IDENTITY);
        });
        if (other.length) {
          ctx.report(plural(data.assemblies.length, "assembly", "assemblies") + " (assembly " +
            other[0].id + " shows " + plural(Data.copies(other[0], atoms, data.byLabel, index).length, "copy", "copies") + ")");
        }
      }
    }

    // Copies that look as their assembly's first copy does are drawn by its
    // geometry (copydrawing.js), checked before each draw.
    var sharing = null;
    if (viewer && typeof viewer.render === "function") {
      var render = viewer.render;
      viewer.render = function () {
        var groups = bases().filter(function (e) { return e.unit.group; }).map(function (e) { return e.unit.group; });
        if (groups.length) {
          sharing = sharing || CopyDrawing.createSharing(lib());
          sharing.sync(groups);
        }
        return render.apply(this, arguments);
      };
    }

    // After copies came or went: cartoons flat or not for the number of
    // atoms now shown, as quality.js has it for a load (representation.js).
    function shownChanged() {
      scene.changed();
      if (ctx.restyleCartoons) ctx.restyleCartoons();
      ctx.render();
    }

    function entryOf(model) {
      for (var i = 0; i < scene.shown.length; i++) if (scene.shown[i].model === model) return scene.shown[i];
      return null;
    }

    function bases() {
      return scene.shown.filter(function (s) { return s.unit && !s.copyOf; });
    }

    function usable(entry) {
      if (entry.unit.problem) fail(entry.name + " cannot be read for its assemblies: " + entry.unit.problem);
      return entry.unit.data;
    }

    // A model of these atoms, drawn and bonded as a loaded one is, with the
    // looks and given colours of the atoms they copy.
    function addCopy(atoms) {
      var model = Readers.addModel(viewer, { frames: [atoms], conect: null, pqr: false, bonded: false }, lib());
      var colours = ctx.givenColours;
      for (var i = 0; i < atoms.length; i++) {
        var a = atoms[i];
        a.style = a.look.style;
        var colour = colours && colours.of(a.look);
        if (colour) colours.give(a, colour);
        a.look = undefined;
      }
      model.molObj = null;
      return model;
    }

    function dropCopies(entries) {
      entries.forEach(function (e) {
        viewer.removeModel(e.model);
        var at = scene.shown.indexOf(e);
        if (at >= 0) scene.shown.splice(at, 1);
      });
      if (entries.length) scene.changed();
    }

    // The molecule's asymmetric unit back in its place.
    function restore(entry) {
      var unit = entry.unit;
      dropMates(entry);
      if (unit.assembly === null) return;
      dropCopies(unit.copies);
      unit.copies = [];
      if (entry.model !== unit.original) {
        viewer.removeModel(entry.model);
        unit.original.show();
        var at = asideModels.indexOf(unit.original);
        if (at >= 0) asideModels.splice(at, 1);
        entry.model = unit.original;
        entry.frames = unit.frames;
        scene.changed();
      }
      unit.assembly = null;
      unit.transforms = null;
      unit.group = null;
    }

    function dropMates(entry) {
      dropCopies(entry.unit.mates);
      entry.unit.mates = [];
    }

    function build(entry, assembly) {
      var unit = entry.unit;
      var atoms = unit.original.selectedAtoms({});
      var copies = Data.copies(assembly, atoms, unit.data.byLabel);
      if (!copies.length) fail("assembly " + assembly.id + " of " + entry.name + " names no chain the file has");
      var total = copies.reduce(function (n, c) { return n + c.atoms.length; }, 0);
      if (total > MAX_ATOMS) {
        fail("assembly " + assembly.id + " of " + entry.name + " has " + grouped(total) + " atoms, more than the " +
          grouped(MAX_ATOMS) + " the viewer shows at once");
      }
      // The copies take the looks of the atoms they copy: those are made
      // flat first where so many atoms are (not every copy afterwards).
      if (ctx.restyleCartoons) ctx.restyleCartoons(scene.atoms().length - atoms.length + total);
      var models = copies.map(function (copy, k) { return addCopy(Copies.copyAtoms(atoms, copy.atoms, copy, k + 1)); });
      unit.frames = entry.frames;
      unit.original.hide();
      asideModels.push(unit.original);
      entry.model = models[0];
      entry.frames = 1;
      unit.copies = models.slice(1).map(function (model, k) {
        var e = { model: model, name: entry.name, frames: 1, path: null, copyOf: entry, copy: k + 2 };
        scene.shown.push(e);
        return e;
      });
      unit.assembly = assembly.id;
      unit.transforms = copies.map(function (c) { return { r: c.r, t: c.t }; });
      unit.group = unit.copies.length ? {
        first: entry.model, transform: unit.transforms[0],
        copies: unit.copies.map(function (e, k) { return { model: e.model, transform: unit.transforms[k + 1] }; })
      } : null;
      return { copies: copies.length, atoms: total, chains: chainCount(copies, atoms) };
    }

    function chainCount(copies, atoms) {
      var n = 0;
      copies.forEach(function (copy) {
        var seen = new Set();
        copy.atoms.forEach(function (i) { seen.add(atoms[i].chain); });
        n += seen.size;
      });
      return n;
    }

    function summary(entry, assembly) {
      var atoms = entry.unit.original.selectedAtoms({});
      var copies = Data.copies(assembly, atoms, entry.unit.data.byLabel);
      return {
        id: assembly.id, copies: copies.length, atoms: copies.reduce(function (n, c) { return n + c.atoms.length; }, 0),
        chains: chainCount(copies, atoms)
      };
    }

    function list() {
      var shown = bases();
      if (!scene.shown.length) fail("there is no molecule shown; load one first");
      var texts = [], value = [];
      shown.forEach(function (entry) {
        var data = usable(entry);
        if (!data || !data.assemblies.length) return;
        var parts = data.assemblies.map(function (a) {
          var s = summary(entry, a);
          value.push(s);
          return s.id + " (" + plural(s.copies, "copy", "copies") + ", " + grouped(s.atoms) + " atoms)";
        });
        texts.push(entry.name.replace(/^.*[\\/]/, "") + ": " + plural(data.assemblies.length, "assembly", "assemblies") +
          ": " + parts.join(", "));
      });
      ctx.report(texts.length ? texts.join("; ") : "no molecule shown defines an assembly", value);
      // A list changes nothing shown: a session need not say it again.
      ctx.recordAs = false;
    }

    function assemblyStatement(arg) {
      ctx.needViewer();
      if (arg === "") return list();
      if (!scene.shown.length) fail("there is no molecule shown; load one first");
      var id = arg.trim();
      var off = id === "0" || id.toLowerCase() === "off";
      if (/\s/.test(id)) fail("assembly takes one assembly name or number (assembly alone lists them)");
      var targets = [];
      bases().forEach(function (entry) {
        var data = usable(entry);
        var found = data && data.assemblies.filter(function (a) { return a.id === id; })[0];
        if (off || found) targets.push({ entry: entry, assembly: found });
      });
      if (!off && !targets.length) {
        var named = [];
        bases().forEach(function (e) {
          if (e.unit.data) e.unit.data.assemblies.forEach(function (a) { named.push(a.id); });
        });
        fail(named.length ? "there is no assembly " + id + " (the molecules shown define " + named.join(", ") + ")"
          : "no molecule shown defines an assembly");
      }
      var done = { copies: 0, atoms: 0, chains: 0 };
      targets.forEach(function (t) {
        var distance = t.entry.unit.symmetry;
        restore(t.entry);
        if (!off) {
          var got = build(t.entry, t.assembly);
          done.copies += got.copies;
          done.atoms += got.atoms;
          done.chains += got.chains;
        }
        // The neighbours follow what is shown now.
        if (distance !== null) mates(t.entry, distance);
      });
      shownChanged();
      ctx.quietly(function () { viewer.zoomTo(); });
      if (off) {
        var atoms = scene.atoms().length;
        ctx.report("assembly off: the asymmetric unit again (" + grouped(atoms) + " atoms)", { atoms: atoms });
        return;
      }
      ctx.report("assembly " + id + ": " + plural(done.copies, "copy", "copies") + ", " + grouped(done.atoms) +
        " atoms, " + plural(done.chains, "chain", "chains"), { id: id, copies: done.copies, atoms: done.atoms, chains: done.chains });
    }

    // The crystal's copies of the asymmetric unit near the atoms shown of
    // the molecule (all of an assembly's copies when one is shown).
    function mates(entry, distance) {
      var unit = entry.unit;
      var crystal = unit.data && unit.data.crystal;
      if (!crystal) return null;
      if (!crystal.spaceGroup) {
        fail(entry.name + " names the space group '" + (crystal.named || "") + "', which the viewer does not know");
      }
      var atoms = unit.original.selectedAtoms({});
      var shownAtoms = [entry].concat(unit.copies).reduce(function (all, e) {
        return all.concat(e.model.selectedAtoms({}));
      }, []);
      var xyz = coordinates(atoms), target = coordinates(shownAtoms);
      var skip = unit.transforms || [Crystal.IDENTITY];
      var found = Crystal.neighbours(crystal.cell, Crystal.operations(crystal.spaceGroup), xyz, distance, target, skip);
      if ((found.length + 1) * atoms.length + shownAtoms.length > MAX_ATOMS) {
        fail("symmetry " + distance + " would show " + grouped(found.length) + " copies of " + entry.name +
          ", more atoms than the " + grouped(MAX_ATOMS) + " the viewer shows at once; give a shorter distance");
      }
      if (ctx.restyleCartoons) ctx.restyleCartoons(scene.atoms().length + found.length * atoms.length);
      // The looks of the atoms as shown: an assembly's first copy of each.
      var looks = new Map();
      shownAtoms.forEach(function (a) { if (a.from !== undefined && !looks.has(a.from)) looks.set(a.from, a); });
      var lookOf = function (from, a) { return looks.get(from) || a; };
      var all = [];
      for (var i = 0; i < atoms.length; i++) all.push(i);
      var first = 1 + unit.copies.length + 1;
      unit.mates = found.map(function (f, k) {
        var e = { model: addCopy(Copies.copyAtoms(atoms, all, f, first + k, lookOf)), name: entry.name, frames: 1, path: null,
          copyOf: entry, copy: first + k };
        scene.shown.push(e);
        return e;
      });
      unit.symmetry = distance;
      return found.length;
    }

    function coordinates(atoms) {
      var xyz = new Float64Array(atoms.length * 3);
      for (var i = 0; i < atoms.length; i++) {
        xyz[3 * i] = atoms[i].x;
        xyz[3 * i + 1] = atoms[i].y;
        xyz[3 * i + 2] = atoms[i].z;
      }
      return xyz;
    }

    function symmetryStatement(arg) {
      ctx.needViewer();
      if (!scene.shown.length) fail("there is no molecule shown; load one first");
      var word = arg.trim().toLowerCase();
      if (word === "off") {
        bases().forEach(function (e) {
          dropMates(e);
          e.unit.symmetry = null;
        });
        shownChanged();
        ctx.report("symmetry off");
        return;
      }
      if (!S.isNumber(word) || !(Number(word) > 0) || Number(word) > MAX_DISTANCE) {
        fail("symmetry takes a distance in Å from 0 to " + MAX_DISTANCE + " (symmetry 4) or off");
      }
      var distance = Number(word);
      var count = 0, any = false;
      bases().forEach(function (e) {
        usable(e);
        dropMates(e);
        var n = mates(e, distance);
        if (n !== null) {
          any = true;
          count += n;
        }
      });
      if (!any) fail("no molecule shown has a crystal cell (CRYST1 or _cell), so it has no crystal neighbours");
      shownChanged();
      ctx.quietly(function () { viewer.zoomTo(); });
      ctx.report("symmetry: " + plural(count, "copy", "copies") + " within " + distance + " Å", { copies: count, distance: distance });
    }

    // Copies of one chain apart in a file that is saved (output.js).
    ctx.asWritten = Copies.chainsApart;

    return {
      loaded: loaded,
      cleared: function () {
        asideModels.splice(0).forEach(function (m) { viewer.removeModel(m); });
      },
      // A molecule about to be deleted is its asymmetric unit again first:
      // its copies and crystal neighbours go, and the model set aside for
      // them is the one delete removes.
      removing: function (entries) {
        entries.forEach(function (entry) { if (entry.unit) restore(entry); });
      },
      commands: {
        assembly: {
          usage: "assembly [N | 0 | off]",
          about: "lists the file's assemblies, or shows assembly N (each copy a molecule of its own, " +
            "copy N selecting it) in place of the asymmetric unit; 0 or off shows the asymmetric unit again",
          example: "assembly 1",
          group: "assemblies",
          examples: ["assembly", "assembly off"],
          strip: "`assembly 1: 1 copy, 1,912 atoms, 2 chains`; the list `3aid.pdb: 1 assembly: 1 (1 copy, 1,912 atoms)`",
          run: assemblyStatement
        },
        symmetry: {
          usage: "symmetry DISTANCE | off",
          about: "adds the copies the crystal's symmetry puts within DISTANCE Å of the atoms shown " +
            "(from the file's cell and space group), or takes them away",
          example: "symmetry 4",
          group: "assemblies",
          examples: ["symmetry off"],
          strip: "`symmetry: 10 copies within 4 Å`",
          run: symmetryStatement
        }
      }
    };
  }

  return { install: install };
});
