// The text of a CIF file as the CIF 1.1 grammar reads it, for cifreader.js:
// tokens separated by any whitespace (space, tab, line end), comments from
// a # that starts a token to the line's end, values 'quoted' or "quoted"
// (closed by the quote that is followed by whitespace, so O5' and 'it's'
// stay whole), text fields from a line starting with ; to the next such
// line, and the reserved words data_NAME, save_NAME, save_, loop_, stop_
// and global_ (data_global is a block like any other: only global_ itself
// is reserved). Values are handed out as positions in the text, never as
// strings, so a million-atom loop makes only the strings it keeps.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./structure.js"), require("./pdbreader.js"))
    : factory(root.VaskStructure, root.VaskPdbReader);
  if (node) module.exports = api;
  else root.VaskCifText = api;
})(typeof self !== "undefined" ? self : this, function (St, Pdb) {
  "use strict";

  // Token kinds: 0 the end of the text, 1 a plain token (a value, a tag or
  // a reserved word), 2 a quoted value or a text field (always a value).
  var END = 0, PLAIN = 1, QUOTED = 2;

  function lineOf(text, at) {
    var n = 1;
    for (var i = text.indexOf("\n"); i >= 0 && i < at; i = text.indexOf("\n", i + 1)) n++;
    if (n === 1 && text.indexOf("\n") < 0) {
      // Lines ended by a lone CR.
      for (i = text.indexOf("\r"); i >= 0 && i < at; i = text.indexOf("\r", i + 1)) n++;
    }
    return n;
  }

  function isLineEnd(c) {
    return c === 10 || c === 13;
  }

  // The end of the line that pos is on (its LF or CR), or the text's end.
  function lineEnd(text, pos) {
    var n = text.length;
    while (pos < n && !isLineEnd(text.charCodeAt(pos))) pos++;
    return pos;
  }

  // Tokens of CIF text: after next(), t.start..t.end is the token (quotes
  // and the text field's marks taken off), t.kind its kind, t.at where it
  // starts in the text.
  function Tokens(text) {
    var n = text.length;
    var t = { start: 0, end: 0, kind: END, at: 0 };
    var pos = 0;
    t.next = function () {
      for (;;) {
        while (pos < n && text.charCodeAt(pos) <= 32) pos++;
        if (pos >= n) {
          t.kind = END;
          return false;
        }
        var c = text.charCodeAt(pos);
        if (c === 35) {  // # comment
          pos = lineEnd(text, pos);
          continue;
        }
        t.at = pos;
        var lineStart = pos === 0 || isLineEnd(text.charCodeAt(pos - 1));
        if (c === 59 && lineStart) {  // ; text field, to the next line that starts with ;
          var close = pos;
          for (;;) {
            close = text.indexOf(";", close + 1);
            if (close < 0) throw St.problem(lineOf(text, pos), null, "the text field that starts here (a line starting with ;) is never closed");
            if (isLineEnd(text.charCodeAt(close - 1))) break;
          }
          // The line end before the closing ; belongs to the mark.
          var last = close - 1;
          if (text.charCodeAt(last) === 10 && text.charCodeAt(last - 1) === 13) last--;
          t.start = pos + 1;
          t.end = Math.max(t.start, last);
          t.kind = QUOTED;
          pos = close + 1;
          return true;
        }
        if (c === 39 || c === 34) {  // 'quoted' or "quoted": closed by the quote before whitespace
          var eol = lineEnd(text, pos);
          var q = pos + 1;
          for (;;) {
            q = text.indexOf(c === 39 ? "'" : '"', q);
            if (q < 0 || q > eol) throw St.problem(lineOf(text, pos), null, "a quoted value is not closed on its line");
            if (q + 1 >= n || text.charCodeAt(q + 1) <= 32) break;
            q++;
          }
          t.start = pos + 1;
          t.end = q;
          t.kind = QUOTED;
          pos = q + 1;
          return true;
        }
        t.start = pos;
        while (pos < n && text.charCodeAt(pos) > 32) pos++;
        t.end = pos;
        t.kind = PLAIN;
        return true;
      }
    };
    t.text = function () { return text.slice(t.start, t.end); };
    // The next token where it is a plain value that cannot end a loop (the
    // bulk of an atom_site loop), read here without the general way's
    // checks; false where the general way must read it.
    t.plain = function () {
      var p = pos;
      while (p < n && text.charCodeAt(p) <= 32) p++;
      if (p >= n) return false;
      var c = text.charCodeAt(p);
      if (c === 35 || c === 39 || c === 34 || c === 59 || c === 95) return false;
      var lower = c | 32;
      if ((lower === 108 || lower === 100 || lower === 115 || lower === 103) &&
          (text.charCodeAt(p + 4) === 95 || text.charCodeAt(p + 6) === 95)) return false;
      t.at = t.start = p;
      while (p < n && text.charCodeAt(p) > 32) p++;
      t.end = pos = p;
      t.kind = PLAIN;
      return true;
    };
    return t;
  }

  function isTag(text, t) { return t.kind === PLAIN && text.charCodeAt(t.start) === 95; }

  // A reserved word (loop_, data_...) at the token's start, in any case,
  // told without making a string: every value of a loop is asked.
  function isWord(text, t, word) {
    if (t.kind !== PLAIN || t.end - t.start < word.length) return false;
    for (var i = 0; i < word.length; i++) {
      var c = text.charCodeAt(t.start + i);
      if (c >= 65 && c <= 90) c += 32;
      if (c !== word.charCodeAt(i)) return false;
    }
    return true;
  }

  // The whole token is the word (loop_, stop_, global_, a lone save_).
  function isExactly(text, t, word) {
    return t.end - t.start === word.length && isWord(text, t, word);
  }

  // Where a loop's values end: at a tag or a reserved word.
  function endOfLoop(text, t) {
    if (t.kind !== PLAIN) return false;
    var c = text.charCodeAt(t.start);
    if (c === 95) return true;
    c |= 32;
    if (c !== 108 && c !== 100 && c !== 115 && c !== 103) return false;
    return isWord(text, t, "data_") || isWord(text, t, "save_") || isExactly(text, t, "loop_") ||
      isExactly(text, t, "stop_") || isExactly(text, t, "global_");
  }

  // "_atom_site.Cartn_x" and "_atom_site_Cartn_x" alike, as 3Dmol takes them.
  function tagName(text, t) {
    return text.slice(t.start, t.end).toLowerCase().replace(".", "_");
  }

  // A CIF number: digits with an optional standard uncertainty in
  // brackets (0.1234(5) is 0.1234); NaN for ? and . (unknown, not given)
  // and anything else that is not a number.
  function number(text, start, end) {
    if (end > start && text.charCodeAt(end - 1) === 41) {
      var open = text.lastIndexOf("(", end - 1);
      if (open <= start || !/^\([0-9]+\)$/.test(text.slice(open, end))) return NaN;
      end = open;
    }
    return Pdb.number(text, start, end);
  }

  return {
    Tokens: Tokens, isTag: isTag, isWord: isWord, isExactly: isExactly, endOfLoop: endOfLoop, tagName: tagName,
    number: number, lineOf: lineOf, END: END, PLAIN: PLAIN, QUOTED: QUOTED
  };
});
