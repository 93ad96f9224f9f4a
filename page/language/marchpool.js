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
  // Named, for the workers are made from its own source.
})(typeof self !== "undefined" ? self : this, function marchPool(root) {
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

  // One slab's surface as a worker makes it: d the message it is sent ({ grid,
  // level, tables, options }). -> { mesh: { triangles, lineCount, vertices,
  // box, groups }, the surface in the groups it is drawn in (the page draws
  // them as they come), moved: the buffers to hand back }.
  function slabSurface(Marching, MeshShape, d) {
    var m = Marching.march(d.grid, d.level, d.tables, d.options);
    var groups = MeshShape.split(m, !!d.options.lines);
    var moved = [m.positions.buffer, m.normals.buffer];
    groups.forEach(function (g) {
      if (moved.indexOf(g.positions.buffer) < 0) moved.push(g.positions.buffer, g.normals.buffer);
      moved.push(g.indices.buffer);
    });
    return {
      mesh: { triangles: m.triangles, lineCount: m.lineCount, vertices: m.vertices, box: MeshShape.boxOf(m), groups: groups },
      moved: moved
    };
  }

  // A worker's first marches ran before V8 had compiled the march: each
  // worker's quarter of the 1jzv map took 100-150 ms the first time, 45-80
  // the second, 13-20 from the third on. So each worker marches a small
  // made-up map, as meshes and surfaces, as soon as it is made (with the
  // first map's load), and the first meshes a user asks for find it ready.
  function warmUp(Marching, MeshShape, tables) {
    var n = 20, values = new Float32Array(n * n * n);
    for (var k = 0, p = 0; k < n; k++) {
      for (var j = 0; j < n; j++) {
        for (var i = 0; i < n; i++, p++) {
          values[p] = Math.sin(i * 0.7) + Math.cos(j * 0.6) + Math.sin(k * 0.5 + i * 0.2);
        }
      }
    }
    var grid = { size: [n, n, n], origin: [0, 0, 0], axes: [[0.5, 0, 0], [0, 0.5, 0], [0, 0, 0.5]], values: values };
    for (var round = 0; round < 5; round++) {
      [true, false].forEach(function (lines) {
        slabSurface(Marching, MeshShape, { grid: grid, level: 0.8, tables: tables, options: { lines: lines, layers: [1, n - 2] } });
      });
    }
  }

  // What each worker runs: the three modules made anew from their sources.
  // A worker keeps its slab of each map (by the map's key) from its first
  // march: after that only a level is sent, not the grid again.
  function workerSource(Marching, MeshShape) {
    return "var VaskMarching = (" + Marching.factory.toString() + ")();\n" +
      "var VaskMeshShape = (" + MeshShape.factory.toString() + ")();\n" +
      "var VaskMarchPool = (" + marchPool.toString() + ")(self);\n" +
      "var held = {};\n" +
      "self.onmessage = function (e) {\n" +
      "  var d = e.data;\n" +
      "  if (d.forget !== undefined) { delete held[d.forget]; return; }\n" +
      "  if (d.warm) { VaskMarchPool.warmUp(VaskMarching, VaskMeshShape, d.warm); return; }\n" +
      "  if (d.slab) held[d.key] = d.slab;\n" +
      "  var slab = held[d.key];\n" +
      "  var made = VaskMarchPool.slabSurface(VaskMarching, VaskMeshShape, { grid: slab.grid, level: d.level,\n" +
      "    tables: slab.tables, options: { lines: d.lines, layers: slab.layers } });\n" +
      "  self.postMessage({ id: d.id, mesh: made.mesh }, made.moved);\n" +
      "};\n";
  }

  // The slabs' surfaces from the workers as one, in groups.
  function join(parts, lines) {
    var out = { triangles: 0, lineCount: 0, vertices: 0, box: [[Infinity, Infinity, Infinity], [-Infinity, -Infinity, -Infinity]],
      parts: { lines: lines, groups: [] } };
    parts.forEach(function (p) {
      out.triangles += p.triangles;
      out.lineCount += p.lineCount;
      out.vertices += p.vertices;
      for (var c = 0; c < 3; c++) {
        out.box[0][c] = Math.min(out.box[0][c], p.box[0][c]);
        out.box[1][c] = Math.max(out.box[1][c], p.box[1][c]);
      }
      out.parts.groups = out.parts.groups.concat(p.groups);
    });
    return out;
  }

  // A pool of workers marching slabs, or null where none can be made.
  // host: where Worker, Blob, URL and navigator are found (the page's own
  // when left out); warmTables: the marching cubes tables to warm each
  // worker up with (warmUp), or none.
  function create(Marching, MeshShape, host, warmTables) {
    var env = host || root;
    var hardware = (env.navigator && env.navigator.hardwareConcurrency) || 2;
    var count = Math.min(MOST_WORKERS, Math.max(1, hardware - 1));
    if (typeof env.Worker !== "function" || typeof env.Blob !== "function" || !env.URL || count < 2) return null;
    var workers = [];
    try {
      var url = env.URL.createObjectURL(new env.Blob([workerSource(Marching, MeshShape)], { type: "text/javascript" }));
      for (var w = 0; w < count; w++) workers.push(new env.Worker(url));
    } catch (e) {
      workers.forEach(function (worker) { worker.terminate(); });
      return null;
    }
    if (warmTables) {
      var warm = { edgeTable2: warmTables.edgeTable2, triTable2: warmTables.triTable2 };
      workers.forEach(function (worker) { worker.postMessage({ warm: warm }); });
    }
    var next = 0, broken = false;
    var waiting = new Map();  // job id -> { resolve, reject }
    workers.forEach(function (worker) {
      worker.onmessage = function (e) {
        var job = waiting.get(e.data.id);
        waiting.delete(e.data.id);
        if (job) job.resolve(e.data.mesh);
      };
      // A worker that failed, even before its first job (its source did not
      // run), would never answer: the pool is done for.
      worker.onerror = function (e) {
        if (e && e.preventDefault) e.preventDefault();
        broken = true;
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

    var held = new Map();  // map key -> how many workers hold a slab of it

    // -> a promise of the surface march(grid, level, tables, options) makes,
    // in the groups it is drawn in (join), or null for a grid too small to
    // be worth the workers. key names the map: the workers keep its slabs,
    // and once they hold them grid may be null.
    function march(key, grid, level, tables, options) {
      if (broken) return Promise.reject(new Error("a worker failed"));
      var lines = !!(options && options.lines);
      var jobs = [];
      if (held.has(key)) {
        for (var n = 0; n < held.get(key); n++) jobs.push({ message: { key: key, level: level, lines: lines }, moved: [] });
      } else {
        if (!grid || grid.values.length < LEAST_POINTS) return null;
        var table = { edgeTable2: tables.edgeTable2, triTable2: tables.triTable2 };
        jobs = slabs(grid, workers.length).map(function (part) {
          return {
            message: { key: key, level: level, lines: lines, slab: { grid: part.grid, layers: part.layers, tables: table } },
            moved: [part.grid.values.buffer]
          };
        });
        held.set(key, jobs.length);
      }
      return Promise.all(jobs.map(function (job, w) {
        job.message.id = ++next;
        return run(workers[w], job.message, job.moved);
      })).then(function (done) { return join(done, lines); });
    }

    function holds(key) {
      return held.has(key);
    }

    // The workers let go of the map's slabs.
    function forget(key) {
      for (var n = 0; n < (held.get(key) || 0); n++) workers[n].postMessage({ forget: key });
      held.delete(key);
    }

    function close() {
      workers.forEach(function (worker) { worker.terminate(); });
    }

    return { march: march, holds: holds, forget: forget, close: close, workers: workers.length };
  }

  return {
    slabs: slabs, slabSurface: slabSurface, join: join, create: create, warmUp: warmUp, LEAST_POINTS: LEAST_POINTS
  };
});
