// Reads the one line the host writes to vaskcmd.js:  docmd("<script>",<tag>)
//
// The file is read as data, never run: whoever can write the user's working
// folder must not get to run code in a page that can read local files. So the
// grammar is exactly what the host writes and nothing more; a line that has
// anything else in it (a second statement, a comment, other escapes) is
// refused as a whole rather than half-understood.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskLine = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var HEAD = 'docmd("';
  // Decimal literal with optional fraction and exponent, as JavaScript writes
  // them; no sign, since "-0.5" is an expression and the host never writes one.
  var NUMBER = /^(?:(?:0|[1-9][0-9]*)(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;

  function bad(reason) {
    return { ok: false, reason: reason };
  }

  // Returns {ok: true, script, tag, tagText, key} or {ok: false, reason};
  // tagText is the tag as written, for the line's reply.
  // key is the line without its line break: a read that caught the call but
  // not yet the CR LF is the same command as the finished line, so it must
  // not count as a new one.
  function parseCommandLine(text) {
    if (typeof text !== "string") return bad("it is not text");
    if (text.length === 0) return bad("it is empty");
    if (text.slice(0, HEAD.length) !== HEAD) {
      return bad("it does not start with docmd(\"");
    }
    var i = HEAD.length;
    var script = "";
    var closed = false;
    while (i < text.length) {
      var c = text.charAt(i);
      if (c === "\\") {
        var e = text.charAt(i + 1);
        if (e === "\\" || e === '"') {
          script += e;
          i += 2;
          continue;
        }
        if (e === "") return bad("the script string is cut off after a backslash");
        return bad("the script string has a backslash before '" + e + "', which the host never writes");
      }
      if (c === '"') {
        closed = true;
        i += 1;
        break;
      }
      // The host turns line breaks into ';', so a raw one means the text was
      // not written by it.
      if (c === "\r" || c === "\n") return bad("the script string has a line break in it");
      script += c;
      i += 1;
    }
    if (!closed) return bad("the script string is not closed");
    if (text.charAt(i) !== ",") return bad("there is no ',' and tag after the script string");
    i += 1;
    var close = text.indexOf(")", i);
    if (close < 0) return bad("the call is not closed with ')'");
    var literal = text.slice(i, close);
    if (!NUMBER.test(literal)) return bad("the tag '" + literal + "' is not a plain number");
    var tag = Number(literal);
    if (!isFinite(tag)) return bad("the tag '" + literal + "' is not a finite number");
    var rest = text.slice(close + 1);
    if (rest !== "" && rest !== "\r\n" && rest !== "\n") {
      return bad("there is more after the docmd call");
    }
    return { ok: true, script: script, tag: tag, tagText: literal, key: text.slice(0, close + 1) };
  }

  return { parseCommandLine: parseCommandLine };
});
