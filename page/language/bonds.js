// Bonds from distances, for formats that carry none (XYZ). 3Dmol's own pass
// compares every pair in cells of 4.95 Å held in nested objects and searches
// each atom's bond list for every pair it finds: about 1.7 s of the 2 s a
// 100,000-atom file took to read. This is the same rule (two atoms are bonded
// when closer than the sum of their bond lengths plus 0.25 Å, and not closer
// than 0.71 Å) over a flat grid of cells as wide as the longest bond the
// molecule's elements allow, so each atom meets only its near neighbours.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskBonds = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var FUDGE = 0.25;       // Å added to the two lengths, as 3Dmol does
  var MIN_SQUARED = 0.5;  // Å², closer than this is not a bond (3Dmol's limit)

  // Points sorted into cells at least `cell` wide: first[c] .. first[c + 1]
  // index into order the points of cell c, numbered (x * ny + y) * nz + z;
  // cellOf[i] is point i's cell. A very sparse set would need more cells
  // than points; a coarser grid then keeps the memory to the point count.
  // null where a coordinate is not a number.
  function grid(xs, ys, zs, cell) {
    var n = xs.length;
    var minX = Infinity, minY = Infinity, minZ = Infinity;
    var maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity;
    for (var p = 0; p < n; p++) {
      if (xs[p] < minX) minX = xs[p];
      if (ys[p] < minY) minY = ys[p];
      if (zs[p] < minZ) minZ = zs[p];
      if (xs[p] > maxX) maxX = xs[p];
      if (ys[p] > maxY) maxY = ys[p];
      if (zs[p] > maxZ) maxZ = zs[p];
    }
    if (!isFinite(minX + minY + minZ + maxX + maxY + maxZ)) return null;
    var nx, ny, nz;
    for (;;) {
      nx = Math.floor((maxX - minX) / cell) + 1;
      ny = Math.floor((maxY - minY) / cell) + 1;
      nz = Math.floor((maxZ - minZ) / cell) + 1;
      if (nx * ny * nz <= 8 * n + 64) break;
      cell *= 2;
    }
    var cells = nx * ny * nz;
    var cellOf = new Int32Array(n);
    var first = new Int32Array(cells + 1);
    for (var i = 0; i < n; i++) {
      var c = (Math.floor((xs[i] - minX) / cell) * ny + Math.floor((ys[i] - minY) / cell)) * nz +
        Math.floor((zs[i] - minZ) / cell);
      cellOf[i] = c;
      first[c + 1]++;
    }
    for (c = 0; c < cells; c++) first[c + 1] += first[c];
    var fill = first.slice(0, cells);
    var order = new Int32Array(n);
    // Points go in by number, so each cell lists its points in order.
    for (i = 0; i < n; i++) order[fill[cellOf[i]]++] = i;
    return { nx: nx, ny: ny, nz: nz, cellOf: cellOf, first: first, order: order };
  }

  // atoms: 3Dmol atom objects ({elem, x, y, z, index, bonds, bondOrder});
  // bondLength(elem) -> Å, 3Dmol's table. Adds each bond to both atoms'
  // bonds (by index) with order 1; returns the number of bonds.
  // accept(a, b), where given, decides instead of the distance alone
  // whether two near atoms are bonded (the residue readers' rule).
  function assignBonds(atoms, bondLength, accept) {
    var n = atoms.length;
    if (n === 0) return 0;
    var lengths = new Float64Array(n);
    var xs = new Float64Array(n), ys = new Float64Array(n), zs = new Float64Array(n);
    var longest = 0;
    var cache = {};
    for (var i = 0; i < n; i++) {
      var a = atoms[i];
      // Bonds name atoms by index; 3Dmol's pass numbers them where the
      // parser did not.
      if (!a.index) a.index = i;
      var l = cache[a.elem];
      if (l === undefined) l = cache[a.elem] = bondLength(a.elem);
      lengths[i] = l;
      xs[i] = a.x;
      ys[i] = a.y;
      zs[i] = a.z;
      if (l > longest) longest = l;
    }
    var g = grid(xs, ys, zs, 2 * longest + FUDGE);
    if (!g) return 0;
    var cellOf = g.cellOf, first = g.first, order = g.order;
    var near = new Int32Array(27);

    var bonds = 0;
    for (i = 0; i < n; i++) {
      var xi = xs[i], yi = ys[i], zi = zs[i], li = lengths[i] + FUDGE;
      for (var m = around(g, cellOf[i], near), q = 0; q < m; q++) {
        var cj = near[q];
        for (var k = first[cj], end = first[cj + 1]; k < end; k++) {
          var j = order[k];
          // Each pair once: from its lower-numbered atom.
          if (j <= i) continue;
          var max = li + lengths[j];
          var ex = xi - xs[j], ey = yi - ys[j], ez = zi - zs[j];
          var d2 = ex * ex + ey * ey + ez * ez;
          var ai = atoms[i], aj = atoms[j];
          if (accept ? !accept(ai, aj) : d2 < MIN_SQUARED || d2 > max * max) continue;
          ai.bonds.push(aj.index);
          ai.bondOrder.push(1);
          aj.bonds.push(ai.index);
          aj.bondOrder.push(1);
          bonds++;
        }
      }
    }
    return bonds;
  }

  // The cells next to cell c of grid g and c itself, into out; their count.
  function around(g, c, out) {
    var nx = g.nx, ny = g.ny, nz = g.nz;
    var iz = c % nz, iy = ((c - iz) / nz) % ny, ix = (c - iz - iy * nz) / (nz * ny);
    var m = 0;
    for (var x = Math.max(0, ix - 1); x <= ix + 1 && x < nx; x++) {
      for (var y = Math.max(0, iy - 1); y <= iy + 1 && y < ny; y++) {
        for (var z = Math.max(0, iz - 1); z <= iz + 1 && z < nz; z++) out[m++] = (x * ny + y) * nz + z;
      }
    }
    return m;
  }

  return { assignBonds: assignBonds, grid: grid, around: around };
});
