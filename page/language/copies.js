// The copies of a molecule's atoms that an assembly or the crystal shows
// (assemblies.js): each moved by its operator, with the looks of the atom it
// copies, and, when saved, its chains named apart from another copy's.
// Pure: atoms in, atoms out.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskCopies = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var NO_BONDS = Object.freeze([]);
  var CHAIN_NAMES = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

  // The fields our readers give an atom (pdbreader.js, cifreader.js), in
  // one order, so every copy has one shape; an atom with others (3Dmol's
  // readers give more) is copied whole, which is slower.
  var FIELDS = ["chain", "lchain", "resi", "resn", "atom", "hetflag", "b", "elem", "ss", "serial", "properties",
    "altLoc", "icode", "rescode", "reschain", "ssbegin", "ssend", "color", "uMat", "clickable", "callback",
    "hoverable", "hover_callback", "unhover_callback", "capDrawn"];
  var KNOWN = new Set(FIELDS.concat(["x", "y", "z", "index", "bonds", "bondOrder", "style", "model",
    "intersectionShape", "copy", "from", "look"]));

  function ours(atom) {
    for (var key in atom) if (!KNOWN.has(key)) return false;
    return true;
  }

  // A copy of each atom at `indices` of `source`, moved by { r, t }, with
  // its looks; `copy`: the number `copy N` selects it by.
  // lookOf(from, atom): the atom whose looks the copy of source[from] takes.
  function copyAtoms(source, indices, tr, copy, lookOf) {
    var out = [];
    var r = tr.r, t = tr.t;
    var quick = indices.length > 0 && ours(source[indices[0]]);
    for (var k = 0; k < indices.length; k++) {
      var from = indices[k];
      var a = source[from];
      var c = quick ? {
        x: 0, y: 0, z: 0, chain: a.chain, lchain: a.lchain, resi: a.resi, resn: a.resn, atom: a.atom,
        hetflag: a.hetflag, b: a.b, elem: a.elem, bonds: NO_BONDS, ss: a.ss, serial: a.serial, bondOrder: NO_BONDS,
        properties: a.properties, altLoc: a.altLoc, icode: a.icode, rescode: a.rescode, index: k,
        reschain: a.reschain, ssbegin: a.ssbegin, ssend: a.ssend, style: undefined, color: a.color,
        model: undefined, uMat: a.uMat, clickable: a.clickable, callback: a.callback, hoverable: a.hoverable,
        hover_callback: a.hover_callback, unhover_callback: a.unhover_callback, capDrawn: false,
        intersectionShape: undefined, copy: copy, from: from, look: undefined
      } : Object.assign({}, a);
      c.x = r[0][0] * a.x + r[0][1] * a.y + r[0][2] * a.z + t[0];
      c.y = r[1][0] * a.x + r[1][1] * a.y + r[1][2] * a.z + t[1];
      c.z = r[2][0] * a.x + r[2][1] * a.y + r[2][2] * a.z + t[2];
      if (!quick) {
        c.index = k;
        c.bonds = NO_BONDS;
        c.bondOrder = NO_BONDS;
        c.intersectionShape = undefined;
        c.copy = copy;
        c.from = from;
      }
      c.look = lookOf ? lookOf(from, a) : a;
      c.style = c.look.style;
      out.push(c);
    }
    return out;
  }

  // The atoms as a file is to hold them: copies of one chain given other
  // chain names where two copies would write the same one.
  // -> { atoms, note } (note: what was renamed, or "").
  function chainsApart(atoms) {
    var used = new Set(), seen = new Map(), renamed = [];
    atoms.forEach(function (a) { if (!a.copy || a.copy === 1) used.add(String(a.chain)); });
    var out = atoms.map(function (a) {
      if (!a.copy || a.copy === 1) return a;
      var key = a.copy + "\u0000" + a.chain;
      var name = seen.get(key);
      if (name === undefined) {
        name = String(a.chain);
        if (used.has(name)) {
          var free = null;
          for (var i = 0; i < CHAIN_NAMES.length && !free; i++) if (!used.has(CHAIN_NAMES[i])) free = CHAIN_NAMES[i];
          if (free) {
            renamed.push("copy " + a.copy + " " + (name.trim() ? name : "(blank)") + "→" + free);
            name = free;
          }
        }
        used.add(name);
        seen.set(key, name);
      }
      if (name === a.chain) return a;
      var c = Object.assign({}, a);
      c.chain = name;
      return c;
    });
    var note = renamed.length ? "chains renamed where copies would clash: " + renamed.slice(0, 6).join(", ") +
      (renamed.length > 6 ? " and " + (renamed.length - 6) + " more" : "") : "";
    return { atoms: out, note: note };
  }

  return { copyAtoms: copyAtoms, chainsApart: chainsApart };
});
