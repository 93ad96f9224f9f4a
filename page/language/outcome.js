// What a command line came to, as its reply gives it: ok, the strip's text
// and one entry per statement run; a statement of a script outside the
// working folder keeps its words out of the reply.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskOutcome = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var MAX_SHOWN_STATEMENT = 200;
  // The reason a reply gives for a failed statement of a script outside the
  // working folder: the strip shows the real one, which may quote the file.
  var HIDDEN_ERROR = "it failed; the viewer's status strip says why (the script lies outside the working folder, " +
    "so its words are not written to the reply)";

  // A statement as the strip names it: one of a hundred thousand
  // characters is shown by its start.
  function clipped(statement) {
    return statement.length > MAX_SHOWN_STATEMENT ? statement.slice(0, MAX_SHOWN_STATEMENT) + "…" : statement;
  }

  // What a line came to, for its reply: ok, status (the strip's text, or
  // where a statement of a script outside the working folder is among
  // them, the same without its words) and one entry per statement run.
  function outcome(ok, shown, list) {
    var hidden = list.some(function (e) { return e.hidden; });
    var out = list.map(function (e) {
      var r = { statement: e.statement };
      if (e.in !== undefined) r.in = e.in;
      if (e.line !== undefined) r.line = e.line;
      if (!e.hidden) r.text = e.text;
      if (e.value !== undefined) r.value = e.hidden ? numbersOf(e.value) : e.value;
      if (e.error !== undefined) r.error = e.hidden ? HIDDEN_ERROR : e.error;
      return r;
    });
    if (hidden) {
      var parts = out.filter(function (r) { return r.text; }).map(function (r) { return r.text; });
      var failed = out.filter(function (r) { return r.error !== undefined; })[0];
      if (failed) parts.push("error: " + (failed.in !== undefined ? failed.statement : clipped(failed.statement)) + ": " + failed.error);
      shown = parts.join("; ");
    }
    return { ok: ok, status: shown, reports: out };
  }

  // The numbers of a value only (a count, a distance, a picture's size),
  // for a statement whose words stay out of the reply: a file name it
  // wrote came from those words.
  function numbersOf(value) {
    if (typeof value === "number") return value;
    if (!value || typeof value !== "object") return undefined;
    var out = {};
    Object.keys(value).forEach(function (k) { if (typeof value[k] === "number") out[k] = value[k]; });
    return out;
  }

  return { clipped: clipped, outcome: outcome };
});
