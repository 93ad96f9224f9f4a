// Decides what to do with each read of the command file. Kept free of timers
// and XHR so the rules can be checked in node: the page does the reading and
// the waiting, this only says what a given text means.
//
// The host rewrites the file in place (truncate, write, close), so a read can
// land between the truncate and the write and see an empty or cut-off line.
// Such a read is retried a moment later before anyone is told the file is bad.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskReader = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  function lineParser() {
    if (typeof module === "object" && module.exports) return require("./vaskline.js");
    return root.VaskLine;
  }

  // options: fileName (for messages), retries (re-reads of a malformed text
  // before it is reported), retryDelay (ms the page should wait between them).
  function createCommandFileReader(options) {
    options = options || {};
    var parse = (options.parse || lineParser().parseCommandLine);
    var fileName = options.fileName || "vaskcmd.js";
    var retries = options.retries === undefined ? 2 : options.retries;
    var retryDelay = options.retryDelay === undefined ? 30 : options.retryDelay;

    var lastKey = null;      // the line last run; null until the first one
    var badText = null;      // the malformed text last seen
    var badReads = 0;        // reads in a row that gave exactly badText
    var reported = null;     // what was last reported, so it is not repeated

    function report(what, message) {
      if (reported === what) return { kind: "none" };
      reported = what;
      return { kind: "report", message: message };
    }

    // A read that gave text. Returns one of
    //   {kind: "run", script, tag, tagText}  a line not run before: run it now
    //   {kind: "retry", delay}      looks torn: read again after delay ms
    //   {kind: "report", message}   stays malformed: tell the user once
    //   {kind: "none"}              nothing to do
    function take(text) {
      var line = parse(text);
      if (line.ok) {
        badText = null;
        badReads = 0;
        reported = null;
        if (line.key === lastKey) return { kind: "none" };
        lastKey = line.key;
        return { kind: "run", script: line.script, tag: line.tag, tagText: line.tagText };
      }
      // A different bad text is a fresh suspicion of a torn read (the host
      // may be writing a new line over a bad one), so it gets its own retries.
      if (text !== badText) {
        badText = text;
        badReads = 0;
      }
      badReads += 1;
      if (badReads <= retries) return { kind: "retry", delay: retryDelay };
      return report("text:" + text,
        "error: the command file " + fileName + " is not a docmd call line (" + line.reason + ")");
    }

    // A read that failed outright (missing file, no permission). Not retried
    // quickly: the slow poll or the host's next poke will try again.
    function fail(reason) {
      badText = null;
      badReads = 0;
      return report("fail:" + reason,
        "error: cannot read the command file " + fileName + " (" + reason + ")");
    }

    return { take: take, fail: fail };
  }

  return { createCommandFileReader: createCommandFileReader };
});
