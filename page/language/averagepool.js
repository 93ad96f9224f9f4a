// A smoothed picture averaged down by several workers at once, each a band
// of the drawing's rows: the page's thread took 70 ms for the pocket's
// 4000 x 3000 and was held all that time, while its pixels could not go on
// their way to the host either (the socket moves only while the page's
// thread is free). The workers run downsample.js, made anew from its
// source. Where workers cannot be made (node, a page without
// them), or one fails, the caller averages on its own thread.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskAveragePool = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  var MOST_WORKERS = 4;

  function workerSource(Downsample) {
    return "var VaskDownsample = (" + Downsample.factory.toString() + ")();\n" +
      "self.onmessage = function (e) {\n" +
      "  var d = e.data;\n" +
      "  var out = VaskDownsample.downsample(d.pixels, d.width, d.rows, d.factor, true);\n" +
      "  if (d.opaque) out = VaskDownsample.withoutOpacity(out);\n" +
      "  self.postMessage({ id: d.id, out: out }, [out.buffer]);\n" +
      "};\n";
  }

  // How many rows of the drawing each band holds: a whole number of blocks
  // of `factor` rows, the bands as even as that allows.
  function bandRows(drawnHeight, factor, bands) {
    var blocks = Math.floor(drawnHeight / factor);
    return Math.max(1, Math.ceil(blocks / bands)) * factor;
  }

  // A pool of workers, or null where none can be made. host: where Worker,
  // Blob, URL and navigator are found (the page's own when left out).
  function create(Downsample, host) {
    var env = host || root;
    var hardware = (env.navigator && env.navigator.hardwareConcurrency) || 2;
    var count = Math.min(MOST_WORKERS, Math.max(1, hardware - 1));
    if (typeof env.Worker !== "function" || typeof env.Blob !== "function" || !env.URL || count < 2 ||
      !Downsample || typeof Downsample.factory !== "function") return null;
    var workers = [];
    try {
      var url = env.URL.createObjectURL(new env.Blob([workerSource(Downsample)], { type: "text/javascript" }));
      for (var w = 0; w < count; w++) workers.push(new env.Worker(url));
    } catch (e) {
      workers.forEach(function (worker) { worker.terminate(); });
      return null;
    }
    var next = 0, broken = false;
    var waiting = new Map();  // job id -> { resolve, reject }
    workers.forEach(function (worker) {
      worker.onmessage = function (e) {
        var job = waiting.get(e.data.id);
        waiting.delete(e.data.id);
        if (job) job.resolve(e.data.out);
      };
      // A worker that failed, even before its first job, would never
      // answer: the pool is done for.
      worker.onerror = function (e) {
        if (e && e.preventDefault) e.preventDefault();
        broken = true;
        waiting.forEach(function (job) { job.reject(new Error("a worker failed")); });
        waiting.clear();
      };
    });

    // bands: the drawing's rows as the GL reads them, bottom band first,
    // each { pixels, rows }, drawnWidth wide; their buffers are handed over.
    // -> a promise of the picture's RGBA, top row first, or its RGB where
    // opaque (a quarter fewer bytes on their way to the host).
    function average(bands, drawnWidth, factor, opaque) {
      if (broken) return Promise.reject(new Error("a worker failed"));
      var width = Math.floor(drawnWidth / factor);
      var channels = opaque ? 3 : 4;
      return Promise.all(bands.map(function (band, i) {
        return new Promise(function (resolve, reject) {
          var id = ++next;
          waiting.set(id, { resolve: resolve, reject: reject });
          workers[i % workers.length].postMessage({ id: id, pixels: band.pixels, width: drawnWidth,
            rows: band.rows, factor: factor, opaque: !!opaque }, [band.pixels.buffer]);
        });
      })).then(function (outs) {
        var rows = outs.reduce(function (n, o) { return n + o.length / (channels * width); }, 0);
        // With room for the host's number of the picture before it, so the
        // socket sends it without a copy (vaskhostfiles.js's sendPixels).
        var data = new Uint8Array(new ArrayBuffer(4 + width * rows * channels), 4, width * rows * channels);
        // The bottom band holds the picture's last rows.
        var at = 0;
        for (var i = outs.length - 1; i >= 0; i--) {
          data.set(outs[i], at);
          at += outs[i].length;
        }
        return data;
      });
    }

    function close() {
      workers.forEach(function (worker) { worker.terminate(); });
    }

    return { workers: count, average: average, close: close };
  }

  return { create: create, bandRows: bandRows, MOST_WORKERS: MOST_WORKERS };
});
