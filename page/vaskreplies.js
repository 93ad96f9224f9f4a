// Tells the host what became of each command line the page takes, so that a
// program that wrote the line can read its answer (the host writes it to
// vaskreply.json, or shows it itself). The line is named by its tag exactly
// as the command file holds it: a number read back and written out again
// could come out with other digits.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskReplies = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var RESTARTED = "the viewer restarted while it ran";
  var MAX_SHOWN_SCRIPT = 200;

  // options: host, a Promise of the host's channel object (taken(tag),
  // done(tag, ok, status, reportsJson), each answering { ok, error }) or of
  // null where there is none; onProblem(message) when the host could not
  // pass a reply on (a full disk, a link where the reply file goes).
  function createReplies(options) {
    var host = options.host || Promise.resolve(null);
    var onProblem = options.onProblem || function () {};
    var lastProblem = null;

    function answered(answer) {
      var problem = answer && answer.ok === false ? String(answer.error || "the reply was not written") : null;
      // Told once while it lasts: every line would say the same.
      if (problem && problem !== lastProblem) onProblem(problem);
      lastProblem = problem;
    }

    function call(name, args) {
      return host.then(function (replies) {
        if (!replies || typeof replies[name] !== "function") return null;
        return new Promise(function (resolve) {
          replies[name].apply(replies, args.concat([function (answer) {
            answered(answer);
            resolve(answer);
          }]));
        });
      });
    }

    return {
      // The page took the line and will run it.
      taken: function (tagText) {
        return call("taken", [tagText]);
      },
      // outcome: { ok, status, reports } as the interpreter gives it.
      done: function (tagText, outcome) {
        return call("done", [tagText, !!outcome.ok, String(outcome.status || ""),
          JSON.stringify(outcome.reports || [])]);
      }
    };
  }

  // The outcome of the line that was running when the renderer died: it is
  // not run again, since it may be what killed it.
  function restarted(script, status) {
    script = String(script);
    return {
      ok: false,
      status: status,
      reports: [{
        statement: script.length > MAX_SHOWN_SCRIPT ? script.slice(0, MAX_SHOWN_SCRIPT) + "…" : script,
        text: "", error: RESTARTED
      }]
    };
  }

  return { createReplies: createReplies, restarted: restarted, RESTARTED: RESTARTED };
});
