// The reads of `load` and `script`, each given up after a time of its own,
// so a file that never finishes arriving (a FIFO, a device) cannot hold the
// queue of scripts.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskTimedRead = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // The page's reader gives up on a file that stops arriving (5 s without
  // data) and on FIFOs the host refuses; this limit is the last word for a
  // readFile that never settles at all, past the reader's own 60 s.
  var READ_TIMEOUT_MS = 70000;

  // options: readFile(url) -> Promise<string>, readBytes(url) ->
  // Promise<ArrayBuffer> (for compressed files), readTimeoutMs.
  // -> read(url, binary): the file's text, or with binary its bytes.
  function createRead(options) {
    var readTimeoutMs = options.readTimeoutMs || READ_TIMEOUT_MS;
    return function read(url, binary) {
      return new Promise(function (resolve, reject) {
        var timer = setTimeout(function () {
          var e = new Error("timed out after " + Math.round(readTimeoutMs / 100) / 10 + " s: the file never finished arriving");
          e.timedOut = true;
          reject(e);
        }, readTimeoutMs);
        Promise.resolve().then(function () {
          if (!binary) return options.readFile(url);
          if (!options.readBytes) throw new Error("this page cannot read compressed files");
          return options.readBytes(url);
        }).then(function (text) {
          clearTimeout(timer);
          resolve(text);
        }, function (e) {
          clearTimeout(timer);
          reject(e);
        });
      });
    };
  }

  return { createRead: createRead };
});
