// How much of the page one command line may take: a line too long or of
// too many statements is refused before it starts rather than hold the
// page for minutes, and a long script pauses now and then so the page can
// answer the host's questions and the mouse.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(root, node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskPacing = api;
})(typeof self !== "undefined" ? self : this, function (root, S) {
  "use strict";

  // A script the page can take in one go: longer ones, or ones that run more
  // statements with those of their script files, are refused.
  var MAX_SCRIPT_CHARS = 4000000;
  var MAX_STATEMENTS = 20000;
  // A long script lets the page answer this often; nothing is drawn then.
  var YIELD_MS = 50;

  // The statements of a line -> { statements } or, for one refused,
  // { shown (the strip's text), reason }.
  function split(script, clipped) {
    if (script.length > MAX_SCRIPT_CHARS) {
      var tooLong = "the script is " + script.length.toLocaleString("en") +
        " characters long, and the viewer takes at most " + MAX_SCRIPT_CHARS.toLocaleString("en") +
        " in one command (use script FILE for long ones)";
      return { shown: "error: " + script.slice(0, 60) + "…: " + tooLong, reason: tooLong };
    }
    var statements;
    try {
      statements = S.splitStatements(script);
    } catch (e) {
      return { shown: "error: " + clipped(script) + ": " + e.message, reason: e.message };
    }
    if (statements.length > MAX_STATEMENTS) {
      var tooMany = "the script has " + statements.length.toLocaleString("en") +
        " statements, and a script runs at most " + MAX_STATEMENTS.toLocaleString("en") + "; split it";
      return { shown: "error: " + statements[0] + "; …: " + tooMany, reason: tooMany };
    }
    return { statements: statements };
  }

  // The pauses of a long script: start() as a line starts, pause() before
  // each statement (a promise only where one is due), breathing() while
  // the page is let answer.
  function createBreather() {
    var yielded = 0;
    var breathing = false;
    // A message to itself lets the page's other tasks run: unlike a timer,
    // it is not slowed down to once a second while the page is hidden.
    // Only in a page (node keeps a process alive for an open port).
    var channel = typeof root.requestAnimationFrame === "function" && typeof root.MessageChannel === "function"
      ? new root.MessageChannel() : null;
    function breathe() {
      return new Promise(function (resolve) {
        if (!channel) {
          setTimeout(resolve, 0);
          return;
        }
        channel.port1.onmessage = function () { resolve(); };
        channel.port2.postMessage(0);
      });
    }
    return {
      start: function () { yielded = Date.now(); },
      pause: function () {
        if (Date.now() - yielded <= YIELD_MS) return null;
        breathing = true;
        return breathe().then(function () {
          breathing = false;
          yielded = Date.now();
        });
      },
      breathing: function () { return breathing; }
    };
  }

  return { MAX_STATEMENTS: MAX_STATEMENTS, split: split, createBreather: createBreather };
});
