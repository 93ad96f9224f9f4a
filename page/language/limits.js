// The most text the viewer takes of one file, in one place: the page's
// reader, the unpacking of compressed files, the host's fetch and every
// molecule reader stop at the same size.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskLimits = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // The page holds a file as one string, and the engine's longest string is
  // 2^29 - 24 characters (about 537 million): 512 MB counted in millions
  // stays below it, and is a million-atom mmCIF five times over.
  var MAX_FILE_MB = 512;
  var MAX_FILE_CHARS = MAX_FILE_MB * 1000 * 1000;

  // What the strip says of a file past the limit.
  function tooLarge() {
    return "the file is larger than " + MAX_FILE_MB + " MB, the most the viewer reads";
  }

  return { MAX_FILE_MB: MAX_FILE_MB, MAX_FILE_CHARS: MAX_FILE_CHARS, tooLarge: tooLarge };
});
