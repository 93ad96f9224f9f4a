// `delete NAME`: a molecule by the name load gives it (its file's name
// without folder and extension, as PyMOL names it, or the file's name as
// loaded), a map, mesh or surface by its own (maps.js), or `delete all`.
// A molecule takes with it what belongs to its atoms: the groups' removing
// hook comes before it goes (assemblies put the molecule back together),
// their removed hook after, with its 3Dmol model ids. The journal keeps the
// statement, so a replay or a session loads the molecule and deletes it
// again, in the order they ran.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./statements.js"), require("./volumes.js"))
    : factory(root.VaskStatements, root.VaskVolumes);
  if (node) module.exports = api;
  else root.VaskDeletion = api;
})(typeof self !== "undefined" ? self : this, function (S, Volumes) {
  "use strict";

  var fail = S.fail;

  // The name delete knows a molecule by: its file's base name.
  function moleculeName(entry) {
    return Volumes.mapName(entry.name);
  }

  // Whether the typed name stands for the molecule: its base name, or the
  // name it was loaded by (`delete 3aid.pdb` where a map is called 3aid too).
  function names(entry, name) {
    return moleculeName(entry) === name || String(entry.name).replace(/"/g, "") === name;
  }

  // The buffers of the molecule's drawing: 3Dmol's removeModel takes the
  // drawing out of its scene but disposes only of what the drawing holds
  // itself, not of its meshes (a trajectory's molecule holds a frame's).
  function release(model) {
    var drawn = model && model.renderedMolObj;
    if (!drawn || !drawn.children) return;
    drawn.children.forEach(function (mesh) {
      if (mesh.geometry && typeof mesh.geometry.dispose === "function") mesh.geometry.dispose();
      if (mesh.material && typeof mesh.material.dispose === "function") mesh.material.dispose();
    });
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;

    function molecules() {
      return scene.shown.filter(function (s) { return !s.copyOf; });
    }

    function removeMolecules(entries) {
      if (ctx.removing) ctx.removing(entries);
      var ids = new Set();
      entries.forEach(function (entry) {
        // Copies of it still shown (its assembly was put back above).
        scene.shown.filter(function (s) { return s.copyOf === entry; }).forEach(function (copy) {
          ids.add(copy.model.getID());
          release(copy.model);
          viewer.removeModel(copy.model);
          scene.shown.splice(scene.shown.indexOf(copy), 1);
        });
        ids.add(entry.model.getID());
        release(entry.model);
        viewer.removeModel(entry.model);
        scene.shown.splice(scene.shown.indexOf(entry), 1);
        scene.departed.push({
          order: entry.order, path: entry.path || null, fetched: entry.fetched || null,
          trajectory: entry.trajectory ? { path: entry.trajectory.path, range: entry.trajectory.range } : null
        });
        // The trajectory's frames and atoms go with the entry.
        entry.trajectory = null;
      });
      scene.forgetModels(ids);
      if (ctx.removed) ctx.removed(ids);
      ctx.render();
    }

    function everything() {
      var counts = { molecules: molecules().length, maps: ctx.mapNames ? ctx.mapNames().length : 0 };
      if (viewer) ctx.dropMolecules();
      // The journal starts afresh as after a load (ctx.cleared): nothing
      // before it is run again, and neither is this.
      ctx.recordAs = false;
      ctx.render();
      var gone = [];
      if (counts.molecules) gone.push(S.plural(counts.molecules, "molecule", "molecules"));
      if (counts.maps) gone.push(S.plural(counts.maps, "map, mesh or surface", "maps, meshes and surfaces"));
      ctx.report(gone.length ? "deleted " + gone.join(" and ") : "there was nothing to delete",
        { molecules: counts.molecules, maps: counts.maps });
    }

    function remove(arg) {
      var name = arg.trim().replace(/^"(.*)"$/, "$1");
      if (name === "") fail("delete needs the name of a molecule, map, mesh or surface, or all");
      if (name.toLowerCase() === "all") return everything();
      ctx.needViewer();
      if (ctx.deleteMapped && ctx.deleteMapped(name)) return;
      var these = molecules().filter(function (entry) { return names(entry, name); });
      if (!these.length) {
        var known = molecules().map(moleculeName).concat(ctx.mapNames ? ctx.mapNames() : []);
        fail("'" + name + "' is not a molecule, map, mesh or surface" +
          (known.length ? " (there are " + Array.from(new Set(known)).join(", ") + ")" : " (nothing is shown)"));
      }
      removeMolecules(these);
      var atoms = scene.atoms().length;
      ctx.report("deleted the molecule" + (these.length > 1 ? "s " : " ") + name +
        (these.length > 1 ? " (" + these.length + ")" : ""), { molecules: these.length, atomsLeft: atoms });
    }

    // The names delete takes now, for the script box's completion.
    ctx.deletableNames = function () {
      var out = molecules().map(moleculeName).concat(ctx.mapNames ? ctx.mapNames() : []);
      return Array.from(new Set(out));
    };

    return {
      commands: {
        delete: {
          usage: "delete OBJECT or delete all",
          about: "removes the molecule called OBJECT (its file's name without folder and extension, or the file's " +
            "name as loaded) with its labels, measurements, surface and copies, or the map, mesh or surface called " +
            "OBJECT (where a map and a molecule share a name the map goes first, and the molecule by its file's name); " +
            "all removes every molecule, map, mesh and surface",
          example: "delete 3aid",
          group: "files",
          setup: "load 3aid.pdb; load caffeine.xyz add; load 3aid.ccp4; isomesh m 3aid 1.0",
          examples: ["delete m", "delete 3aid.pdb", "delete caffeine", "delete all"],
          options: [["all", "every molecule, map, mesh and surface; what a load without add leaves stays " +
            "(background, view, quality)"]],
          strip: "`deleted the molecule caffeine`, `deleted the mesh m` (`the surface`, `the map`), " +
            "`deleted 2 molecules and 1 map, mesh or surface`",
          run: remove
        }
      }
    };
  }

  return { install: install, moleculeName: moleculeName };
});
