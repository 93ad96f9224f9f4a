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
    var minX = Infinity, minY = Infinity, minZ = Infinity;
    var maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity;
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
      if (a.x < minX) minX = a.x;
      if (a.y < minY) minY = a.y;
      if (a.z < minZ) minZ = a.z;
      if (a.x > maxX) maxX = a.x;
      if (a.y > maxY) maxY = a.y;
      if (a.z > maxZ) maxZ = a.z;
    }
    var cell = 2 * longest + FUDGE;
    var nx = Math.floor((maxX - minX) / cell) + 1;
    var ny = Math.floor((maxY - minY) / cell) + 1;
    var nz = Math.floor((maxZ - minZ) / cell) + 1;
    // Atoms sorted by cell: first[c] .. first[c + 1] hold cell c's atoms.
    // A very sparse molecule would need more cells than atoms; a coarser
    // grid then keeps the memory to the atom count.
    while (nx * ny * nz > 8 * n + 64) {
      cell *= 2;
      nx = Math.floor((maxX - minX) / cell) + 1;
      ny = Math.floor((maxY - minY) / cell) + 1;
      nz = Math.floor((maxZ - minZ) / cell) + 1;
    }
    var cells = nx * ny * nz;
    var cellOf = new Int32Array(n);
    var first = new Int32Array(cells + 1);
    for (i = 0; i < n; i++) {
      var cx = Math.floor((xs[i] - minX) / cell);
      var cy = Math.floor((ys[i] - minY) / cell);
      var cz = Math.floor((zs[i] - minZ) / cell);
      var c = (cx * ny + cy) * nz + cz;
      cellOf[i] = c;
      first[c + 1]++;
    }
    for (c = 0; c < cells; c++) first[c + 1] += first[c];
    var fill = first.slice(0, cells);
    var order = new Int32Array(n);
    for (i = 0; i < n; i++) order[fill[cellOf[i]]++] = i;

    var bonds = 0;
    for (i = 0; i < n; i++) {
      var ci = cellOf[i];
      var xi = xs[i], yi = ys[i], zi = zs[i], li = lengths[i] + FUDGE;
      var iz = ci % nz, iy = ((ci - iz) / nz) % ny, ix = (ci - iz - iy * nz) / (nz * ny);
      for (var dx = -1; dx <= 1; dx++) {
        var x = ix + dx;
        if (x < 0 || x >= nx) continue;
        for (var dy = -1; dy <= 1; dy++) {
          var y = iy + dy;
          if (y < 0 || y >= ny) continue;
          for (var dz = -1; dz <= 1; dz++) {
            var z = iz + dz;
            if (z < 0 || z >= nz) continue;
            var cj = (x * ny + y) * nz + z;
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
      }
    }
    return bonds;
  }

  return { assignBonds: assignBonds };
});
