// `within` over a uniform grid: the target atoms are sorted into cubic cells
// at least D wide, so every atom within D of a point lies in the 27 cells
// around it. Building is linear in the targets, each query touches only its
// neighbourhood: no all-pairs pass however many atoms are shown.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSelGrid = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // Cells beyond a few per target only cost memory (tiny or zero D, or a
  // wide scatter of few atoms), so past that the cells grow instead.
  function cellLimit(count) {
    return Math.max(4096, 4 * count);
  }

  function Grid(xs, ys, zs, count, distance) {
    var minX = Infinity, minY = Infinity, minZ = Infinity;
    var maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity;
    for (var i = 0; i < count; i++) {
      if (xs[i] < minX) minX = xs[i];
      if (xs[i] > maxX) maxX = xs[i];
      if (ys[i] < minY) minY = ys[i];
      if (ys[i] > maxY) maxY = ys[i];
      if (zs[i] < minZ) minZ = zs[i];
      if (zs[i] > maxZ) maxZ = zs[i];
    }
    var cell = distance > 0 ? distance : 1e-3;
    var nx, ny, nz;
    for (;;) {
      nx = Math.floor((maxX - minX) / cell) + 1;
      ny = Math.floor((maxY - minY) / cell) + 1;
      nz = Math.floor((maxZ - minZ) / cell) + 1;
      if (nx * ny * nz <= cellLimit(count)) break;
      cell *= 2;
    }
    var cells = nx * ny * nz;
    var cellOf = new Int32Array(count);
    var start = new Int32Array(cells + 1);
    for (i = 0; i < count; i++) {
      var c = (Math.floor((xs[i] - minX) / cell) * ny + Math.floor((ys[i] - minY) / cell)) * nz +
        Math.floor((zs[i] - minZ) / cell);
      cellOf[i] = c;
      start[c + 1]++;
    }
    for (c = 0; c < cells; c++) start[c + 1] += start[c];
    var fill = start.slice(0, cells);
    var sx = new Float64Array(count), sy = new Float64Array(count), sz = new Float64Array(count);
    var order = new Int32Array(count);
    for (i = 0; i < count; i++) {
      var k = fill[cellOf[i]]++;
      order[k] = i;
      sx[k] = xs[i];
      sy[k] = ys[i];
      sz[k] = zs[i];
    }
    this.minX = minX; this.minY = minY; this.minZ = minZ;
    this.nx = nx; this.ny = ny; this.nz = nz;
    this.cell = cell;
    this.start = start;
    this.sx = sx; this.sy = sy; this.sz = sz;
    this.order = order;
    this.d2 = distance * distance;
    // Far points give cell numbers past 32 bits: kept as doubles.
    this.box = new Float64Array(6);
  }

  // The cells a query at (x, y, z) looks in, as [x0, x1, y0, y1, z0, z1],
  // each clamped to the grid (a range runs empty where the point lies
  // beyond it). Written into one array the grid keeps, so that a query
  // allocates nothing; queries copy the bounds out before they visit.
  Grid.prototype.around = function (x, y, z) {
    var cell = this.cell;
    var cx = Math.floor((x - this.minX) / cell);
    var cy = Math.floor((y - this.minY) / cell);
    var cz = Math.floor((z - this.minZ) / cell);
    var nx = this.nx, ny = this.ny, nz = this.nz;
    var b = this.box;
    b[0] = cx > 0 ? cx - 1 : 0;
    b[1] = cx + 1 < nx ? cx + 1 : nx - 1;
    b[2] = cy > 0 ? cy - 1 : 0;
    b[3] = cy + 1 < ny ? cy + 1 : ny - 1;
    b[4] = cz > 0 ? cz - 1 : 0;
    b[5] = cz + 1 < nz ? cz + 1 : nz - 1;
    return b;
  };

  // Calls visit(i, d²) for each target i (its place in the arrays the grid
  // was built from) within the distance of (x, y, z).
  Grid.prototype.each = function (x, y, z, visit) {
    var b = this.around(x, y, z);
    var x0 = b[0], x1 = b[1], y0 = b[2], y1 = b[3], z0 = b[4], z1 = b[5];
    var ny = this.ny, nz = this.nz;
    var start = this.start, sx = this.sx, sy = this.sy, sz = this.sz, d2 = this.d2, order = this.order;
    for (var i = x0; i <= x1; i++) {
      for (var j = y0; j <= y1; j++) {
        var row = (i * ny + j) * nz;
        var end = start[row + z1 + 1];
        for (var k = start[row + z0]; k < end; k++) {
          var dx = sx[k] - x, dy = sy[k] - y, dz = sz[k] - z;
          var e = dx * dx + dy * dy + dz * dz;
          if (e <= d2) visit(order[k], e);
        }
      }
    }
  };

  // Whether any target lies within the distance of (x, y, z).
  // A loop of its own rather than each's, so that it stops at the first.
  Grid.prototype.near = function (x, y, z) {
    var b = this.around(x, y, z);
    var x0 = b[0], x1 = b[1], y0 = b[2], y1 = b[3], z0 = b[4], z1 = b[5];
    var ny = this.ny, nz = this.nz;
    if (x0 > x1 || y0 > y1 || z0 > z1) return false;
    var start = this.start, sx = this.sx, sy = this.sy, sz = this.sz, d2 = this.d2;
    for (var i = x0; i <= x1; i++) {
      for (var j = y0; j <= y1; j++) {
        var row = (i * ny + j) * nz;
        var end = start[row + z1 + 1];
        for (var k = start[row + z0]; k < end; k++) {
          var dx = sx[k] - x, dy = sy[k] - y, dz = sz[k] - z;
          if (dx * dx + dy * dy + dz * dz <= d2) return true;
        }
      }
    }
    return false;
  };

  function finite(a) {
    return isFinite(a.x) && isFinite(a.y) && isFinite(a.z);
  }

  // -> mask of the atoms in `candidates` that lie within `distance` Å of an
  // atom in `targets`. An atom in both is always in: it is at distance 0
  // from itself, even when its coordinates are unknown.
  function within(atoms, candidates, targets, distance) {
    var n = atoms.length;
    var out = new Uint8Array(n);
    var count = 0;
    var i;
    for (i = 0; i < n; i++) if (targets[i] && finite(atoms[i])) count++;
    var xs = new Float64Array(count), ys = new Float64Array(count), zs = new Float64Array(count);
    var k = 0;
    for (i = 0; i < n; i++) {
      if (targets[i] && finite(atoms[i])) {
        xs[k] = atoms[i].x;
        ys[k] = atoms[i].y;
        zs[k] = atoms[i].z;
        k++;
      }
    }
    var grid = count > 0 ? new Grid(xs, ys, zs, count, distance) : null;
    for (i = 0; i < n; i++) {
      if (!candidates[i]) continue;
      if (targets[i]) {
        out[i] = 1;
      } else if (grid !== null) {
        var a = atoms[i];
        if (finite(a) && grid.near(a.x, a.y, a.z)) out[i] = 1;
      }
    }
    return out;
  }

  return { within: within, Grid: Grid };
});
