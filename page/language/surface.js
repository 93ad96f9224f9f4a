// The one molecular surface `show surface` draws: which atoms it covers
// (a flag per atom, by molecule), built again by 3Dmol when that changes
// or its colours do, and refused past the size 3Dmol can build.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskSurface = api;
})(typeof self !== "undefined" ? self : this, function (S) {
  "use strict";

  var fail = S.fail;
  var SURFACE_OPACITY = 0.85;
  // 3Dmol builds a surface on a grid over its atoms, in memory that grows
  // with them; past this many atoms it takes minutes and may take the page
  // down with it.
  var MAX_SURFACE_ATOMS = 30000;

  // ctx: the statements' context (viewer, quietly, colourFromStyle);
  // givenColour(atom): the colour `color` gave the atom, or null.
  function createSurface(ctx, givenColour) {
    var viewer = ctx.viewer;
    var surface = null;          // { id, flags } of the one surface shown

    // The surface wears each atom's given colour (3Dmol asks per atom);
    // atoms never coloured keep 3Dmol's element colour.
    function surfaceColour(a) {
      var colour = givenColour(a);
      if (!colour) return a.color;
      if (ctx.colourFromStyle) return ctx.colourFromStyle(a, colour);
      return colour.color !== undefined ? colour.color : a.color;
    }

    function redraw() {
      var old = surface;
      surface = null;
      if (old && old.id !== null) ctx.quietly(function () { viewer.removeSurface(old.id); });
      if (!old || !old.flags.size) return Promise.resolve();
      var flags = old.flags;
      var sel = {
        predicate: function (a) {
          var f = flags.get(a.model);
          return f !== undefined && f[a.index] === 1;
        }
      };
      var style = { opacity: SURFACE_OPACITY, colorfunc: surfaceColour };
      var made = viewer.addSurface("VDW", style, sel, sel);
      surface = { id: made && made.surfid !== undefined ? made.surfid : made, flags: flags };
      return Promise.resolve(made).then(function (id) {
        if (surface && surface.flags === flags && typeof id === "number") surface.id = id;
      });
    }

    // Covers atoms (on) or uncovers them. -> Promise, settled once 3Dmol
    // has built the surface.
    function change(atoms, on) {
      // A copy, so a surface refused as too big leaves the one shown as it was.
      var flags = new Map();
      if (surface) surface.flags.forEach(function (f, model) { flags.set(model, f.slice()); });
      for (var i = 0; i < atoms.length; i++) {
        var a = atoms[i];
        var f = flags.get(a.model);
        if (!f) {
          if (!on) continue;
          f = [];
          flags.set(a.model, f);
        }
        f[a.index] = on ? 1 : 0;
      }
      var covered = 0;
      flags.forEach(function (f, model) {
        var n = 0;
        for (var k = 0; k < f.length; k++) if (f[k] === 1) n++;
        if (!n) flags.delete(model);
        covered += n;
      });
      if (on && covered > MAX_SURFACE_ATOMS) {
        fail("a surface over " + covered.toLocaleString("en") + " atoms is more than the viewer builds (at most " +
          MAX_SURFACE_ATOMS.toLocaleString("en") + "); show it on part of the molecule, for example show surface chain A");
      }
      surface = surface || { id: null, flags: flags };
      surface.flags = flags;
      return redraw();
    }

    return {
      change: change,
      // After a colour change: built again where it covers one of atoms.
      recolour: function (atoms, scene) {
        if (surface && atoms.some(function (a) { return scene.contains(surface.flags, a); })) return redraw();
        return Promise.resolve();
      },
      cleared: function () {
        // 3Dmol keeps a surface after its molecule is removed.
        if (surface && surface.id !== null) {
          var id = surface.id;
          ctx.quietly(function () { viewer.removeSurface(id); });
        }
        surface = null;
      },
      // Molecules deleted: the surface covers the rest, or goes.
      removed: function (ids) {
        if (!surface) return;
        var covered = false;
        ids.forEach(function (id) { covered = surface.flags.delete(id) || covered; });
        if (covered) redraw();
      },
      count: function () { return surface && surface.flags.size ? 1 : 0; }
    };
  }

  return { createSurface: createSurface, MAX_SURFACE_ATOMS: MAX_SURFACE_ATOMS };
});
