// What `load` says it read: `3aid.pdb: 1,912 atoms, 2 chains, 207 residues`,
// `4e43.pdb: 1,843 atoms (34 alternate positions not shown), 2 chains, ...`,
// `1a2c.pqr: 4,707 atoms, 474 residues` for residues without chains, or for
// files without residues (xyz, sdf, mol2) `caffeine.xyz: 24 atoms,
// 1 molecule`, with `, 5 frames` for a file of several frames. The counts
// are of the first frame, the one shown after the load.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskLoadSummary = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // 1912 -> "1,912": the same in every locale, as the rest of the strip.
  function grouped(n) {
    return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  }

  function counted(n, one, many) {
    return grouped(n) + " " + (n === 1 ? one : many);
  }

  function hasChain(a) {
    return typeof a.chain === "string" && a.chain.trim() !== "";
  }

  // Residues as the selections count them (chain, number, insertion code,
  // name); atoms of a residue stand together, so only the first atom of
  // each run makes a key. Without a chain each run is a residue of its
  // own (selection/evaluate.js, byres): the copies of a chainless dimer
  // are two sets of residues, not one.
  function residuesAndChains(atoms) {
    var residues = new Set();
    var chains = new Set();
    var unchained = 0;
    var prev = null;
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      if (prev === null || a.resi !== prev.resi || a.chain !== prev.chain ||
          a.icode !== prev.icode || a.resn !== prev.resn) {
        if (hasChain(a)) {
          residues.add(a.chain + "\u0000" + a.resi + "\u0000" + (a.icode || "") + "\u0000" + a.resn);
          chains.add(a.chain);
        } else {
          unchained++;
        }
      }
      prev = a;
    }
    return { residues: residues.size + unchained, chains: chains.size };
  }

  // Molecules: groups of atoms joined by bonds (atom.bonds holds the
  // indices of the atoms each one is bonded to).
  function molecules(atoms) {
    var n = atoms.length;
    var parent = new Int32Array(n);
    var at = new Map();
    for (var i = 0; i < n; i++) {
      parent[i] = i;
      at.set(atoms[i].index, i);
    }
    function find(k) {
      while (parent[k] !== k) {
        parent[k] = parent[parent[k]];
        k = parent[k];
      }
      return k;
    }
    var groups = n;
    for (i = 0; i < n; i++) {
      var bonds = atoms[i].bonds || [];
      for (var b = 0; b < bonds.length; b++) {
        var j = at.get(bonds[b]);
        if (j === undefined) continue;
        var ri = find(i), rj = find(j);
        if (ri !== rj) {
          parent[ri] = rj;
          groups--;
        }
      }
    }
    return groups;
  }

  // name: the file name as given to load (a path is cut to its last part).
  // bondsKnown: false where the atoms' bonds were not looked for, so the
  // molecules cannot be counted (false leaves them out).
  // more.hidden: alternate positions of atoms left out of the scene;
  // more.residues: the format's atoms sit in residues, so those are
  // counted where there are no chains (PQR, GRO).
  function describe(name, atoms, frames, bondsKnown, more) {
    more = more || {};
    var parts = [counted(atoms.length, "atom", "atoms") +
      (more.hidden ? " (" + counted(more.hidden, "alternate position", "alternate positions") + " not shown)" : "")];
    if (atoms.some(hasChain)) {
      var rc = residuesAndChains(atoms);
      parts.push(counted(rc.chains, "chain", "chains"), counted(rc.residues, "residue", "residues"));
    } else if (more.residues && atoms.some(function (a) { return !!a.resn; })) {
      parts.push(counted(residuesAndChains(atoms).residues, "residue", "residues"));
    } else if (bondsKnown !== false) {
      parts.push(counted(molecules(atoms), "molecule", "molecules"));
    }
    if (frames > 1) parts.push(counted(frames, "frame", "frames"));
    return String(name).replace(/^.*[\\/]/, "") + ": " + parts.join(", ");
  }

  return { describe: describe, grouped: grouped };
});
