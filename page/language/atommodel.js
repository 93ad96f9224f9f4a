// Atoms our readers made, handed to 3Dmol as a model of its own (through
// its parser table, so its frames, selections and drawing work on them),
// with one style object per setStyle call shared by the atoms it styles,
// every atom handed out at once for an empty selection, and bonds found
// only when a look that draws them is first asked for.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./bonds.js") : root.VaskBonds);
  if (node) module.exports = api;
  else root.VaskAtomModel = api;
})(typeof self !== "undefined" ? self : this, function (Bonds) {
  "use strict";

  // 3Dmol's parser-table name for atoms this module made.
  var FORMAT = "vask-atoms";
  // Representations 3Dmol draws from atom.bonds.
  var BOND_REPS = ["line", "stick"];

  // A style as 3Dmol's setStyle leaves it on an atom: each representation's
  // options copied one level deep.
  function copyStyle(style, base) {
    var out = {};
    var k;
    if (base) for (k in base) out[k] = base[k];
    for (k in style) {
      if (!Object.prototype.hasOwnProperty.call(style, k)) continue;
      var rep = {};
      var old = base && base[k];
      var p;
      if (old) for (p in old) rep[p] = old[p];
      for (p in style[k]) if (Object.prototype.hasOwnProperty.call(style[k], p)) rep[p] = style[k][p];
      out[k] = rep;
    }
    return out;
  }

  function hasKeys(value) {
    if (value) for (var key in value) return true;
    return false;
  }

  function drawsBonds(style) {
    for (var i = 0; i < BOND_REPS.length; i++) if (style[BOND_REPS[i]]) return true;
    return false;
  }

  // What the model's own setStyle does, with one style object for every
  // atom it gives the same style instead of a copy each.
  function sharedSetStyle(model, original, findBonds) {
    return function (sel, style, add) {
      if (typeof style === "undefined" && typeof add === "undefined") {
        style = sel;
        sel = {};
      }
      if (typeof style === "string" || !style) return original.call(model, sel, style, add);
      var bonds = drawsBonds(style);
      var changed = false;
      var fresh = add ? null : copyStyle(style, null);
      var merged = new Map();
      var every = !hasKeys(sel);
      function apply(list) {
        // An empty selection is every atom, as 3Dmol's selectedAtoms says,
        // without a copy of a list of a million.
        var selected = every ? list : model.selectedAtoms(sel, list);
        if (bonds) findBonds(selected);
        for (var i = 0; i < list.length; i++) if (list[i]) list[i].capDrawn = false;
        for (i = 0; i < selected.length; i++) {
          var a = selected[i];
          changed = true;
          if (a.clickable || a.hoverable) a.intersectionShape = { sphere: [], cylinder: [], line: [], triangle: [] };
          if (fresh) {
            a.style = fresh;
          } else {
            var next = merged.get(a.style);
            if (!next) {
              next = copyStyle(style, a.style);
              merged.set(a.style, next);
            }
            a.style = next;
          }
        }
      }
      var frames = model.frames;
      if (sel.frame !== undefined && sel.frame < frames.length) {
        apply(frames[sel.frame < 0 ? frames.length + sel.frame : sel.frame]);
      } else {
        apply(model.atoms);
        for (var f = 0; f < frames.length; f++) if (frames[f] !== model.atoms) apply(frames[f]);
      }
      if (changed) model.molObj = null;
    };
  }

  // 3Dmol's selectedAtoms tests each atom against the selection, even an
  // empty one, which takes every atom: on a million atoms that is a tenth
  // of a second each time the page or 3Dmol asks for all of them (zoomTo,
  // the scene's atom list, setStyle).
  function everyAtomQuickly(model, original) {
    return function (sel, from) {
      if (hasKeys(sel)) return original.call(model, sel, from);
      var list = from || model.atoms;
      for (var i = 0; i < list.length; i++) if (!list[i]) return original.call(model, sel, from);
      return list.slice();
    };
  }

  // Adds the frames as one model (several frames when asFrames), as
  // viewer.addModel / addModelsAsFrames would for 3Dmol's own atoms.
  // lib: the $3Dmol namespace (its parser table and bond lengths).
  // bonds: how a frame's bonds are found when first needed, bonds.all(atoms)
  // (by default from distances, as XYZ has none), and, where given,
  // bonds.some(frames, atoms): true where it found what those atoms need
  // without the rest (a ligand's sticks beside a protein's cartoon); null
  // where the reader gave every atom its bonds already.
  function addModel(viewer, frames, asFrames, lib, bonds) {
    if (!lib.Parsers[FORMAT]) lib.Parsers[FORMAT] = function (data) { return data; };
    // 3Dmol's default look, one object for all.
    var initial = { line: {} };
    for (var f = 0; f < frames.length; f++) {
      var list = frames[f];
      for (var i = 0; i < list.length; i++) list[i].style = initial;
    }
    var model = asFrames ? viewer.addModelsAsFrames(frames, FORMAT, { keepH: true })
      : viewer.addModel(frames, FORMAT, { keepH: true });
    var bonded = bonds === null;
    function findBonds(selected) {
      if (bonded) return;
      if (selected && bonds && bonds.some && bonds.some(model.frames, selected)) return;
      bonded = true;
      for (var f = 0; f < model.frames.length; f++) {
        var atoms = model.frames[f];
        if (bonds) {
          bonds.all(atoms);
          continue;
        }
        for (var i = 0; i < atoms.length; i++) {
          atoms[i].bonds = [];
          atoms[i].bondOrder = [];
        }
        Bonds.assignBonds(atoms, lib.bondLength);
      }
    }
    model.setStyle = sharedSetStyle(model, model.setStyle, findBonds);
    model.selectedAtoms = everyAtomQuickly(model, model.selectedAtoms);
    // 3Dmol's own bond pass, should anything ask the model for it.
    model.assignBonds = function () { findBonds(null); };
    model.bondsFound = function () { return bonded; };
    return model;
  }

  return { addModel: addModel, FORMAT: FORMAT };
});
