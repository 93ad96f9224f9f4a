// fetch through the host: the page reads no remote address, so the host's
// object on Qt's web channel (src/window/viewerfetch.*) downloads the
// structure into its cache and answers with the cached file, which the page
// then reads as it reads local files.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskHostFetch = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // fetcher: a promise of the host's vaskFetch object (null where the host
  // has none). Returns fetchStructure(code, onProgress) for the interpreter:
  // -> Promise<{ ok, path, bytes, cached } or { ok: false, error }>.
  function connect(fetcher) {
    var waiting = new Map();
    // Ids of this page's own, so the answers to an earlier page's requests
    // (before a reload) are not taken for this one's.
    var next = Math.floor(Math.random() * 1e9);
    var ready = fetcher.then(function (host) {
      if (!host) return null;
      host.progressed.connect(function (id, bytes, elapsedMs) {
        var w = waiting.get(id);
        if (w) w.progress(bytes, elapsedMs);
      });
      host.finished.connect(function (id, result) {
        var w = waiting.get(id);
        if (!w) return;
        waiting.delete(id);
        w.resolve(result);
      });
      return host;
    });

    return function fetchStructure(code, onProgress) {
      return ready.then(function (host) {
        if (!host) return { ok: false, error: "cannot fetch " + code + ": the vask program offers no way to fetch" };
        return new Promise(function (resolve) {
          var id = next++;
          waiting.set(id, { resolve: resolve, progress: onProgress || function () {} });
          host.fetch(id, code);
        });
      });
    };
  }

  return { connect: connect };
});
