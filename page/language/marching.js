// Marching cubes over a map's grid, on typed arrays: the surface where the
// map has a given value, its vertices where that value falls on the grid's
// edges (interpolated, as PyMOL's are), each vertex shared by the cubes that
// meet at its edge, and a normal from the map's gradient. 3Dmol's own puts
// vertices on grid points and smooths them after, on arrays of objects,
// several times slower on a crystal's map; only its tables are used here.
// Also the carving of a surface to the atoms it is drawn around. Pure: no
// viewer.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskMarching = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // 3Dmol's cube: corner p at (i + (p >> 2 & 1), j + (p >> 1 & 1), k + (p & 1)),
  // and its twelve edges as pairs of corners, for its edgeTable2/triTable2.
  var EDGES = [[0, 1], [1, 3], [3, 2], [2, 0], [4, 5], [5, 7], [7, 6], [6, 4], [0, 4], [1, 5], [3, 7], [2, 6]];
  // For each edge: the corner it starts at (the lower one) and its axis
  // (0 along i, 1 along j, 2 along k).
  var EDGE_FROM = [], EDGE_AXIS = [];
  EDGES.forEach(function (e) {
    var lo = Math.min(e[0], e[1]), diff = e[0] ^ e[1];
    EDGE_FROM.push(lo);
    EDGE_AXIS.push(diff === 4 ? 0 : diff === 2 ? 1 : 2);
  });

  // The cube face two of its edges both lie on, or -1: 0 and 1 the faces at
  // i and i + 1, 2 and 3 at j and j + 1, 4 and 5 at k and k + 1. A mesh is
  // the lines the surface draws on the faces, as PyMOL's isomesh draws it.
  var FACE = new Int8Array(144).fill(-1);
  (function () {
    var faces = [];
    for (var f = 0; f < 6; f++) {
      var bit = [4, 2, 1][f >> 1], high = f & 1;
      faces.push(EDGES.map(function (e, n) { return n; }).filter(function (n) {
        var a = EDGES[n][0], b = EDGES[n][1];
        return ((a & bit) !== 0) === !!high && ((b & bit) !== 0) === !!high;
      }));
    }
    faces.forEach(function (edges, f) {
      edges.forEach(function (a) {
        edges.forEach(function (b) { if (a !== b) FACE[a * 12 + b] = f; });
      });
    });
  })();

  function grow(array, need) {
    if (need <= array.length) return array;
    var bigger = new array.constructor(Math.max(need, array.length * 2));
    bigger.set(array);
    return bigger;
  }

  // The inverse transpose of the matrix whose columns are the axes: it
  // takes a gradient over grid indices to one in Å.
  function gradientMatrix(axes) {
    var a = axes[0], b = axes[1], c = axes[2];
    // Columns a, b, c: m[r][col].
    var m = [[a[0], b[0], c[0]], [a[1], b[1], c[1]], [a[2], b[2], c[2]]];
    var det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    var inv = [
      [(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det],
      [(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det],
      [(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det]
    ];
    // (inv)^T
    return [[inv[0][0], inv[1][0], inv[2][0]], [inv[0][1], inv[1][1], inv[2][1]], [inv[0][2], inv[1][2], inv[2][2]]];
  }

  // What the vertices of one march are made from and into. Kept in an
  // object of its own, not in variables a nested function shares with the
  // loop over the cubes: V8 keeps such shared variables in a slower place
  // (the 256³ map's march took a tenth longer so).
  function Vertices(grid, level, guess) {
    this.v = grid.values;
    this.nx = grid.size[0];
    this.ny = grid.size[1];
    this.nz = grid.size[2];
    this.plane = this.nx * this.ny;
    this.level = level;
    this.o = grid.origin;
    this.ax = grid.axes;
    this.g = gradientMatrix(grid.axes);
    this.sign = level >= 0 ? -1 : 1;   // normals point out, away from the inside
    this.positions = new Float32Array(3 * guess);
    this.normals = new Float32Array(3 * guess);
    this.count = 0;
    // The vertex on each edge of two planes of points, by point and axis.
    this.layers = [new Int32Array(this.plane * 3), new Int32Array(this.plane * 3)];
    this.layers[0].fill(-1);
    this.grad = new Float64Array(3);
  }

  // The gradient at point (i, j, k) over grid indices, added to out scaled by w.
  function gradientAt(b, i, j, k, w, out) {
    var v = b.v, nx = b.nx, plane = b.plane;
    var at = i + nx * (j + b.ny * k);
    var gx = i === 0 ? v[at + 1] - v[at] : i === nx - 1 ? v[at] - v[at - 1] : (v[at + 1] - v[at - 1]) / 2;
    var gy = j === 0 ? v[at + nx] - v[at] : j === b.ny - 1 ? v[at] - v[at - nx] : (v[at + nx] - v[at - nx]) / 2;
    var gz = k === 0 ? v[at + plane] - v[at] : k === b.nz - 1 ? v[at] - v[at - plane] : (v[at + plane] - v[at - plane]) / 2;
    out[0] += w * gx;
    out[1] += w * gy;
    out[2] += w * gz;
  }

  // The vertex on the edge from point (i, j, k) along axis, made once.
  function vertexOn(b, i, j, k, axis) {
    var layer = b.layers[k & 1];
    var slot = (i + b.nx * j) * 3 + axis;
    var known = layer[slot];
    if (known >= 0) return known;
    var v = b.v;
    var at = i + b.nx * (j + b.ny * k);
    var step = axis === 0 ? 1 : axis === 1 ? b.nx : b.plane;
    var lo = v[at], hi = v[at + step];
    var t = (b.level - lo) / (hi - lo);
    if (!(t >= 0)) t = 0;
    else if (t > 1) t = 1;
    var fi = i + (axis === 0 ? t : 0), fj = j + (axis === 1 ? t : 0), fk = k + (axis === 2 ? t : 0);
    var n = 3 * b.count;
    if (n + 3 > b.positions.length) {
      b.positions = grow(b.positions, n + 3);
      b.normals = grow(b.normals, n + 3);
    }
    var o = b.o, ax = b.ax, g = b.g, grad = b.grad, positions = b.positions, normals = b.normals;
    positions[n] = o[0] + fi * ax[0][0] + fj * ax[1][0] + fk * ax[2][0];
    positions[n + 1] = o[1] + fi * ax[0][1] + fj * ax[1][1] + fk * ax[2][1];
    positions[n + 2] = o[2] + fi * ax[0][2] + fj * ax[1][2] + fk * ax[2][2];
    grad[0] = grad[1] = grad[2] = 0;
    gradientAt(b, i, j, k, 1 - t, grad);
    gradientAt(b, i + (axis === 0 ? 1 : 0), j + (axis === 1 ? 1 : 0), k + (axis === 2 ? 1 : 0), t, grad);
    var sign = b.sign;
    var nxv = sign * (g[0][0] * grad[0] + g[0][1] * grad[1] + g[0][2] * grad[2]);
    var nyv = sign * (g[1][0] * grad[0] + g[1][1] * grad[1] + g[1][2] * grad[2]);
    var nzv = sign * (g[2][0] * grad[0] + g[2][1] * grad[1] + g[2][2] * grad[2]);
    var len = Math.sqrt(nxv * nxv + nyv * nyv + nzv * nzv) || 1;
    normals[n] = nxv / len;
    normals[n + 1] = nyv / len;
    normals[n + 2] = nzv / len;
    layer[slot] = b.count;
    return b.count++;
  }

  // grid: { size: [nx, ny, nz], origin: [x, y, z], axes: [[...], [...], [...]]
  // (one step along each index, in Å), values: Float32Array, i fastest }.
  // tables: 3Dmol's MarchingCube (edgeTable2, triTable2).
  // -> { positions, normals (Float32Array, 3 a vertex), indices (Uint32Array,
  // 3 a triangle), vertices, triangles, and with options.lines the mesh's
  // lines (Uint32Array, 2 a line) and their count }. The surface's inside is
  // where the values are above a level of 0 or more, below a negative one.
  function march(grid, level, tables, options) {
    var nx = grid.size[0], ny = grid.size[1], nz = grid.size[2];
    var v = grid.values;
    var edgeTable = tables.edgeTable2, triTable = tables.triTable2;
    // Room for a surface through a 32nd of the points to start with (a
    // crystal's map at 1 σ has about a fifth as many vertices as points): a
    // big map's arrays then grow once or twice, not ten times.
    var guess = Math.max(4096, v.length >> 5);
    var wantLines = !!(options && options.lines);
    var lines = new Uint32Array(wantLines ? 4 * guess : 0), lineCount = 0;
    var indices = new Uint32Array(6 * guess);
    var triangles = 0;
    var b = new Vertices(grid, level, guess);
    var above = level >= 0;
    var plane = nx * ny;
    var i, j, k, p;
    // Which points are inside, once for all the cubes that share them.
    var inside = new Uint8Array(v.length);
    for (p = 0; p < v.length; p++) inside[p] = (above ? v[p] > level : v[p] < level) ? 1 : 0;
    var corner = new Int32Array(8);
    var edgeVertex = new Int32Array(12);

    for (k = 0; k < nz - 1 && nx > 1 && ny > 1; k++) {
      b.layers[(k + 1) & 1].fill(-1);
      for (j = 0; j < ny - 1; j++) {
        // Corner p of cube (i, j, k) is +1 along k for bit 1, along j for
        // bit 2, along i for bit 4: the four corners at i + 1 are the next
        // cube's four at i, so each cube reads four points, not eight.
        var c0 = nx * (j + ny * k), c1 = c0 + plane, c2 = c0 + nx, c3 = c0 + nx + plane;
        var low = inside[c0] | inside[c1] << 1 | inside[c2] << 2 | inside[c3] << 3;
        for (i = 0; i < nx - 1; i++) {
          var high = inside[c0 + i + 1] | inside[c1 + i + 1] << 1 | inside[c2 + i + 1] << 2 | inside[c3 + i + 1] << 3;
          var code = low | high << 4;
          low = high;
          if (code === 0 || code === 255) continue;
          var edges = edgeTable[code];
          if (edges === 0) continue;
          var base = c0 + i;
          corner[0] = base;
          corner[1] = base + plane;
          corner[2] = base + nx;
          corner[3] = base + nx + plane;
          corner[4] = base + 1;
          corner[5] = base + 1 + plane;
          corner[6] = base + 1 + nx;
          corner[7] = base + 1 + nx + plane;
          // A cube with a point the map does not give (NaN) has no surface.
          var gap = false;
          for (p = 0; p < 8 && !gap; p++) gap = v[corner[p]] !== v[corner[p]];
          if (gap) continue;
          for (var e = 0; e < 12; e++) {
            if (!(edges & (1 << e))) continue;
            var from = EDGE_FROM[e];
            edgeVertex[e] = vertexOn(b, i + (from >> 2 & 1), j + (from >> 1 & 1), k + (from & 1), EDGE_AXIS[e]);
          }
          var tri = triTable[code];
          if (3 * triangles + tri.length > indices.length) indices = grow(indices, 3 * triangles + tri.length);
          for (var t = 0; t < tri.length; t += 3) {
            var at = 3 * triangles;
            indices[at] = edgeVertex[tri[t]];
            indices[at + 1] = edgeVertex[tri[t + 1]];
            indices[at + 2] = edgeVertex[tri[t + 2]];
            triangles++;
            if (!wantLines) continue;
            // Each face's line once: on the face at the cube's lower side,
            // or at its upper side where no cube lies beyond.
            for (var s = 0; s < 3; s++) {
              var ea = tri[t + s], eb = tri[t + (s + 1) % 3];
              var face = FACE[ea * 12 + eb];
              if (face < 0) continue;
              if (face & 1) {
                var axis = face >> 1;
                if (axis === 0 ? i !== nx - 2 : axis === 1 ? j !== ny - 2 : k !== nz - 2) continue;
              }
              if (2 * lineCount + 2 > lines.length) lines = grow(lines, 2 * lineCount + 2);
              lines[2 * lineCount] = edgeVertex[ea];
              lines[2 * lineCount + 1] = edgeVertex[eb];
              lineCount++;
            }
          }
        }
      }
    }
    return {
      positions: b.positions.subarray(0, 3 * b.count), normals: b.normals.subarray(0, 3 * b.count),
      indices: indices.subarray(0, 3 * triangles), vertices: b.count, triangles: triangles,
      lines: lines.subarray(0, 2 * lineCount), lineCount: lineCount
    };
  }

  // The triangles of mesh whose three vertices lie within distance of one of
  // the atoms (an array of { x, y, z }), as a mesh of its own.
  function carve(mesh, atoms, distance) {
    var d2 = distance * distance;
    var near = new Uint8Array(mesh.vertices);
    if (atoms.length && distance > 0) {
      var lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
      atoms.forEach(function (a) {
        lo[0] = Math.min(lo[0], a.x); lo[1] = Math.min(lo[1], a.y); lo[2] = Math.min(lo[2], a.z);
        hi[0] = Math.max(hi[0], a.x); hi[1] = Math.max(hi[1], a.y); hi[2] = Math.max(hi[2], a.z);
      });
      // Atoms in cells of the distance's size: a vertex looks at 27 cells.
      var dims = [0, 1, 2].map(function (c) { return Math.floor((hi[c] - lo[c]) / distance) + 1; });
      var head = new Int32Array(dims[0] * dims[1] * dims[2]).fill(-1);
      var next = new Int32Array(atoms.length);
      var xyz = new Float64Array(3 * atoms.length);
      atoms.forEach(function (a, n) {
        xyz[3 * n] = a.x; xyz[3 * n + 1] = a.y; xyz[3 * n + 2] = a.z;
        var cell = Math.floor((a.x - lo[0]) / distance) +
          dims[0] * (Math.floor((a.y - lo[1]) / distance) + dims[1] * Math.floor((a.z - lo[2]) / distance));
        next[n] = head[cell];
        head[cell] = n;
      });
      var pos = mesh.positions;
      for (var vtx = 0; vtx < mesh.vertices; vtx++) {
        var x = pos[3 * vtx], y = pos[3 * vtx + 1], z = pos[3 * vtx + 2];
        var cx = Math.floor((x - lo[0]) / distance), cy = Math.floor((y - lo[1]) / distance),
          cz = Math.floor((z - lo[2]) / distance);
        search:
        for (var a = Math.max(0, cx - 1); a <= Math.min(dims[0] - 1, cx + 1); a++) {
          for (var b = Math.max(0, cy - 1); b <= Math.min(dims[1] - 1, cy + 1); b++) {
            for (var c = Math.max(0, cz - 1); c <= Math.min(dims[2] - 1, cz + 1); c++) {
              for (var n = head[a + dims[0] * (b + dims[1] * c)]; n >= 0; n = next[n]) {
                var dx = xyz[3 * n] - x, dy = xyz[3 * n + 1] - y, dz = xyz[3 * n + 2] - z;
                if (dx * dx + dy * dy + dz * dz <= d2) {
                  near[vtx] = 1;
                  break search;
                }
              }
            }
          }
        }
      }
    }
    var renumber = new Int32Array(mesh.vertices).fill(-1);
    var positions = new Float32Array(mesh.positions.length), normals = new Float32Array(mesh.normals.length);
    var indices = new Uint32Array(mesh.indices.length);
    var vertices = 0, triangles = 0;
    function keep(old) {
      if (renumber[old] < 0) {
        renumber[old] = vertices;
        positions.set(mesh.positions.subarray(3 * old, 3 * old + 3), 3 * vertices);
        normals.set(mesh.normals.subarray(3 * old, 3 * old + 3), 3 * vertices);
        vertices++;
      }
      return renumber[old];
    }
    for (var t = 0; t < mesh.triangles; t++) {
      var i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
      if (!near[i0] || !near[i1] || !near[i2]) continue;
      indices[3 * triangles] = keep(i0);
      indices[3 * triangles + 1] = keep(i1);
      indices[3 * triangles + 2] = keep(i2);
      triangles++;
    }
    var lines = new Uint32Array(mesh.lines ? mesh.lines.length : 0), lineCount = 0;
    for (var l = 0; l < (mesh.lineCount || 0); l++) {
      var a = mesh.lines[2 * l], b = mesh.lines[2 * l + 1];
      if (!near[a] || !near[b]) continue;
      lines[2 * lineCount] = keep(a);
      lines[2 * lineCount + 1] = keep(b);
      lineCount++;
    }
    return {
      positions: positions.subarray(0, 3 * vertices), normals: normals.subarray(0, 3 * vertices),
      indices: indices.subarray(0, 3 * triangles), vertices: vertices, triangles: triangles,
      lines: lines.subarray(0, 2 * lineCount), lineCount: lineCount
    };
  }

  return { march: march, carve: carve };
});
