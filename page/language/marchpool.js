// Marching cubes over a big map in several workers at once: the grid cut
// into slabs of planes, each marched on its own (marching.js's layers), the
// surfaces joined in the slabs' order, so the triangles and lines come out
// as one march over the whole grid makes them. A 256³ map took half a
// second on the page's thread. Where workers cannot be made (node, a page
// without them), or one fails, the caller marches on its own thread.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskMarchPool = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  // Below this many points, handing the grid over costs more than it saves.
  var LEAST_POINTS = 1 << 18;
  var MOST_WORKERS = 4;

  // The grid cut into at most parts slabs: [{ grid, layers }], each grid its
  // slab's planes with one more either side where the grid has one (for the
  // gradient at the slab's faces), layers the cubes it marches.
  function slabs(grid, parts) {
    var nx = grid.size[0], ny = grid.size[1], nz = grid.size[2], plane = nx * ny;
    var cubes = nz - 1;
    var count = Math.max(1, Math.min(parts, cubes));
    var out = [];
    for (var s = 0; s < count; s++) {
      var k0 = Math.floor(cubes * s / count), k1 = Math.floor(cubes * (s + 1) / count);
      if (k1 <= k0) continue;
      var lo = Math.max(0, k0 - 1), hi = Math.min(nz - 1, k1 + 1);
      var o = grid.origin, c = grid.axes[2];
      out.push({
        grid: {
          size: [nx, ny, hi - lo + 1], axes: grid.axes,
          origin: [o[0] + lo * c[0], o[1] + lo * c[1], o[2] + lo * c[2]],
          values: grid.values.slice(lo * plane, (hi + 1) * plane)
        },
        layers: [k0 - lo, k1 - lo]
      });
    }
    return out;
  }

  // The slabs' surfaces as one, in their order.
  function merge(meshes) {
    var vertices = 0, triangles = 0, lineCount = 0;
    meshes.forEach(function (m) {
      vertices += m.vertices;
      triangles += m.triangles;
      lineCount += m.lineCount;
    });
    var positions = new Float32Array(3 * vertices), normals = new Float32Array(3 * vertices);
    var indices = new Uint32Array(3 * triangles), lines = new Uint32Array(2 * lineCount);
    var v = 0, t = 0, l = 0;
    meshes.forEach(function (m) {
      positions.set(m.positions.subarray(0, 3 * m.vertices), 3 * v);
      normals.set(m.normals.subarray(0, 3 * m.vertices), 3 * v);
      var i, n;
      for (i = 0, n = 3 * m.triangles; i < n; i++) indices[3 * t + i] = m.indices[i] + v;
      for (i = 0, n = 2 * m.lineCount; i < n; i++) lines[2 * l + i] = m.lines[i] + v;
      v += m.vertices;
      t += m.triangles;
      l += m.lineCount;
    });
    return {
      positions: positions, normals: normals, indices: indices, vertices: vertices, triangles: triangles,
      lines: lines, lineCount: lineCount
    };
  }

  // What each worker runs: marching.js made anew from its own source.
  function workerSource(Marching) {
    return "var VaskMarching = (" + Marching.factory.toString() + ")();\n" +
      "self.onmessage = function (e) {\n" +
      "  var d = e.data, m = VaskMarching.march(d.grid, d.level, d.tables, d.options);\n" +
      "  self.postMessage({ id: d.id, mesh: m }, [m.positions.buffer, m.normals.buffer, m.indices.buffer, m.lines.buffer]);\n" +
      "};\n";
  }

  // A pool of workers marching slabs, or null where none can be made.
  function create(Marching) {
    var hardware = (root.navigator && root.navigator.hardwareConcurrency) || 2;
    var count = Math.min(MOST_WORKERS, Math.max(1, hardware - 1));
    if (typeof root.Worker !== "function" || typeof root.Blob !== "function" || !root.URL || count < 2) return null;
    var workers = [];
    try {
      var url = root.URL.createObjectURL(new root.Blob([workerSource(Marching)], { type: "text/javascript" }));
      for (var w = 0; w < count; w++) workers.push(new root.Worker(url));
    } catch (e) {
      workers.forEach(function (worker) { worker.terminate(); });
      return null;
    }
    var next = 0;
    var waiting = new Map();  // job id -> { resolve, reject }
    workers.forEach(function (worker) {
      worker.onmessage = function (e) {
        var job = waiting.get(e.data.id);
        waiting.delete(e.data.id);
        if (job) job.resolve(e.data.mesh);
      };
      worker.onerror = function (e) {
        if (e && e.preventDefault) e.preventDefault();
        waiting.forEach(function (job) { job.reject(new Error("a worker failed")); });
        waiting.clear();
      };
    });

    function run(worker, message, transfer) {
      return new Promise(function (resolve, reject) {
        waiting.set(message.id, { resolve: resolve, reject: reject });
        worker.postMessage(message, transfer);
      });
    }

    // -> a promise of the surface march(grid, level, tables, options) makes,
    // or null for a grid too small to be worth the workers.
    function march(grid, level, tables, options) {
      if (grid.values.length < LEAST_POINTS) return null;
      var parts = slabs(grid, workers.length);
      var table = { edgeTable2: tables.edgeTable2, triTable2: tables.triTable2 };
      return Promise.all(parts.map(function (part, n) {
        var job = {
          id: ++next, grid: part.grid, level: level, tables: table,
          options: { lines: !!(options && options.lines), layers: part.layers }
        };
        return run(workers[n % workers.length], job, [part.grid.values.buffer]);
      })).then(merge);
    }

    function close() {
      workers.forEach(function (worker) { worker.terminate(); });
    }

    return { march: march, close: close, workers: workers.length };
  }

  return { slabs: slabs, merge: merge, create: create, LEAST_POINTS: LEAST_POINTS };
});
