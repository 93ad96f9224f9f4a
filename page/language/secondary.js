// Helices and sheets for a file that lists none: 3Dmol's own assignment
// (computeSecondaryStructure), with the same answer, but its search for
// backbone hydrogen bonds done over a grid. 3Dmol sorts the N and O atoms
// by z and compares each with every atom in a slab 3.2 Å deep; in a
// structure of 300,000 atoms such a slab holds thousands, and the guess
// took 2.5 s. The grid compares each atom only with the cells around it.
// Where two partners are equally near, 3Dmol keeps the one earlier in its
// z order; so does this.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./bonds.js") : root.VaskBonds);
  if (node) module.exports = api;
  else root.VaskSecondary = api;
})(typeof self !== "undefined" ? self : this, function (Bonds) {
  "use strict";

  var CUTOFF = 3.2;

  // For each backbone N and O: the index (into atoms) of its nearest
  // partner, or -1. 3Dmol's assignBackboneHBonds.
  function backboneHBonds(atoms) {
    var list = [];
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      if (!a.hetflag && (a.atom === "N" || a.atom === "O")) list.push(i);
    }
    // 3Dmol's order: by z, file order among equals (its sort is stable).
    list.sort(function (p, q) { return atoms[p].z - atoms[q].z || p - q; });
    var n = list.length;
    var other = new Int32Array(atoms.length).fill(-1);
    if (n === 0) return other;
    var xs = new Float64Array(n), ys = new Float64Array(n), zs = new Float64Array(n);
    for (var r = 0; r < n; r++) {
      a = atoms[list[r]];
      xs[r] = a.x; ys[r] = a.y; zs[r] = a.z;
    }
    // Ranks go in increasing, so each cell lists its atoms in z order.
    var g = Bonds.grid(xs, ys, zs, CUTOFF);
    if (!g) return slowHBonds(atoms, list, other);
    var cellOf = g.cellOf, first = g.first, order = g.order;
    var best = new Float64Array(n).fill(Infinity), mate = new Int32Array(n).fill(-1);
    var maxSq = CUTOFF * CUTOFF;
    var near = new Int32Array(27);
    for (r = 0; r < n; r++) {
      var ar = atoms[list[r]];
      for (var m = Bonds.around(g, cellOf[r], near), w = 0; w < m; w++) {
        var cq = near[w];
        for (var k = first[cq], end = first[cq + 1]; k < end; k++) {
          var q = order[k];
          if (q === r) continue;
          var aq = atoms[list[q]];
          if (aq.atom === ar.atom) continue;
          var ez = Math.abs(zs[q] - zs[r]), ey = Math.abs(ys[q] - ys[r]), ex = Math.abs(xs[q] - xs[r]);
          if (ez > CUTOFF || ey > CUTOFF || ex > CUTOFF) continue;
          var d = ex * ex + ey * ey + ez * ez;
          if (d > maxSq) continue;
          if (aq.chain == ar.chain && Math.abs(aq.resi - ar.resi) < 4) continue;
          if (d < best[r] || (d === best[r] && q < mate[r])) {
            best[r] = d;
            mate[r] = q;
          }
        }
      }
    }
    for (r = 0; r < n; r++) if (mate[r] >= 0) other[list[r]] = list[mate[r]];
    return other;
  }

  // Coordinates that are not numbers: 3Dmol's own slab walk, as it is.
  function slowHBonds(atoms, list, other) {
    var dist = new Float64Array(list.length).fill(Infinity);
    var maxSq = CUTOFF * CUTOFF;
    for (var i = 0; i < list.length; i++) {
      var ai = atoms[list[i]];
      for (var j = i + 1; j < list.length; j++) {
        var aj = atoms[list[j]];
        var zdiff = aj.z - ai.z;
        if (zdiff > CUTOFF) break;
        if (aj.atom == ai.atom) continue;
        var ydiff = Math.abs(aj.y - ai.y);
        if (ydiff > CUTOFF) continue;
        var xdiff = Math.abs(aj.x - ai.x);
        if (xdiff > CUTOFF) continue;
        var d = xdiff * xdiff + ydiff * ydiff + zdiff * zdiff;
        if (d > maxSq) continue;
        if (aj.chain == ai.chain && Math.abs(aj.resi - ai.resi) < 4) continue;
        if (d < dist[i]) { other[list[i]] = list[j]; dist[i] = d; }
        if (d < dist[j]) { other[list[j]] = list[i]; dist[j] = d; }
      }
    }
    return other;
  }

  // 3Dmol's computeSecondaryStructure from here on, step for step.
  function assign(atoms) {
    for (var i = 0; i < atoms.length; i++) atoms[i].index = i;
    var other = backboneHBonds(atoms);
    var chres = {};
    var a, o, c, r, val;
    for (i = 0; i < atoms.length; i++) {
      a = atoms[i];
      if (chres[a.chain] === undefined) chres[a.chain] = [];
      if (other[i] >= 0) {
        o = atoms[other[i]];
        if (chres[o.chain] === undefined) chres[o.chain] = [];
        if (Math.abs(o.resi - a.resi) === 4) chres[a.chain][a.resi] = "h";
      }
    }
    for (c in chres) {
      for (r = 1; r < chres[c].length - 1; r++) {
        var before = chres[c][r - 1], after = chres[c][r + 1];
        val = chres[c][r];
        if (before == "h" && before == after && val != before) chres[c][r] = before;
      }
    }
    for (i = 0; i < atoms.length; i++) {
      a = atoms[i];
      if (other[i] >= 0 && chres[a.chain][a.resi] != "h" && a.ss !== "h") chres[a.chain][a.resi] = "maybesheet";
    }
    for (i = 0; i < atoms.length; i++) {
      a = atoms[i];
      if (other[i] >= 0 && chres[a.chain][a.resi] == "maybesheet") {
        o = atoms[other[i]];
        var otherval = chres[o.chain][o.resi];
        if (otherval == "maybesheet" || otherval == "s") {
          chres[a.chain][a.resi] = "s";
          chres[o.chain][o.resi] = "s";
        }
      }
    }
    for (c in chres) {
      for (r = 1; r < chres[c].length - 1; r++) {
        var b2 = chres[c][r - 1], a2 = chres[c][r + 1];
        val = chres[c][r];
        if (b2 == "s" && b2 == a2 && val != b2) chres[c][r] = b2;
      }
      for (r = 0; r < chres[c].length; r++) {
        val = chres[c][r];
        if ((val == "h" || val == "s") && chres[c][r - 1] != val && chres[c][r + 1] != val) delete chres[c][r];
      }
    }
    for (i = 0; i < atoms.length; i++) {
      a = atoms[i];
      val = chres[a.chain][a.resi];
      if (val === undefined || val === "maybesheet") continue;
      a.ss = val;
      if (chres[a.chain][a.resi - 1] != val) a.ssbegin = true;
      if (chres[a.chain][a.resi + 1] != val) a.ssend = true;
    }
  }

  return { assign: assign, backboneHBonds: backboneHBonds };
});
