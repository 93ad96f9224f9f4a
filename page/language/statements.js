// How a script is cut into statements and how a statement's words are read:
// file names, numbers, colours, comma-separated selections. Nothing here
// touches the viewer, so every statement group shares one way of reading.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskStatements = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var NUMBER = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$/;

  // A fault in what the user wrote or asked for, as opposed to a bug here.
  function ScriptError(message) {
    this.message = message;
  }

  function fail(message) {
    throw new ScriptError(message);
  }

  // Split on ';' but not inside double quotes, so `load "a;b.xyz"` survives.
  function splitStatements(script) {
    var out = [];
    var current = "";
    var quoted = false;
    for (var i = 0; i < script.length; i++) {
      var c = script.charAt(i);
      if (c === '"') quoted = !quoted;
      if (c === ";" && !quoted) {
        out.push(current);
        current = "";
      } else {
        current += c;
      }
    }
    if (quoted) fail("a double quote is not closed, so where one statement ends is unclear");
    out.push(current);
    return out.map(function (s) { return s.trim(); })
      .filter(function (s) { return s !== ""; });
  }

  // "word rest" -> { word, rest } with rest trimmed; word is "" for "".
  function firstWord(text) {
    var m = /^(\S*)\s*([\s\S]*)$/.exec(text.trim());
    return { word: m[1], rest: m[2].trim() };
  }

  // The last word and what stands before it.
  function lastWord(text) {
    var m = /^([\s\S]*?)\s*(\S*)$/.exec(text.trim());
    return { before: m[1].trim(), word: m[2] };
  }

  function isNumber(text) {
    return NUMBER.test(text);
  }

  // Splits on commas outside parentheses and quotes: `measure A, B, C`.
  function splitList(text) {
    var parts = [];
    var depth = 0;
    var quoted = false;
    var current = "";
    for (var i = 0; i < text.length; i++) {
      var c = text.charAt(i);
      if (c === '"') quoted = !quoted;
      else if (!quoted && c === "(") depth++;
      else if (!quoted && c === ")") depth--;
      if (c === "," && depth === 0 && !quoted) {
        parts.push(current.trim());
        current = "";
      } else {
        current += c;
      }
    }
    parts.push(current.trim());
    return parts;
  }

  // A file name as typed: bare, or in double quotes when it has spaces.
  // Returns { name, rest } so statements can take words after it.
  function takeFileName(arg) {
    if (arg === "") fail("a file name is needed");
    var name;
    var rest;
    if (arg.charAt(0) === '"') {
      // Quotes come in pairs by now: the statements were split on them.
      var close = arg.indexOf('"', 1);
      name = arg.slice(1, close);
      rest = arg.slice(close + 1);
      if (rest !== "" && !/^\s/.test(rest)) fail("there is text after the quoted file name");
      if (name.trim() === "") fail("a file name is needed");
    } else {
      var m = /^(\S+)([\s\S]*)$/.exec(arg);
      name = m[1];
      rest = m[2];
    }
    return { name: name, rest: rest.trim() };
  }

  function hex2(n) {
    return (n < 16 ? "0" : "") + n.toString(16);
  }

  function colourText(value) {
    return "#" + hex2((value >> 16) & 255) + hex2((value >> 8) & 255) + hex2(value & 255);
  }

  // `table` is 3Dmol's own colour-name table (lower-case name -> 0xrrggbb).
  function parseColour(arg, table) {
    if (arg === "") fail("a colour is needed, for example black, #203040 or [32,48,64]");
    var m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(arg);
    if (m) return parseInt(m[1] + m[1] + m[2] + m[2] + m[3] + m[3], 16);
    if (/^#[0-9a-f]{6}$/i.test(arg)) return parseInt(arg.slice(1), 16);
    m = /^\[([^,\]]*),([^,\]]*),([^,\]]*)\]$/.exec(arg);
    if (m) {
      var value = 0;
      for (var i = 1; i <= 3; i++) {
        var part = m[i].trim();
        if (!NUMBER.test(part) || Number(part) < 0 || Number(part) > 255) {
          fail("the colour component '" + part + "' is not a number from 0 to 255");
        }
        value = value * 256 + Math.round(Number(part));
      }
      return value;
    }
    var key = arg.toLowerCase();
    if (table && Object.prototype.hasOwnProperty.call(table, key)) return table[key];
    fail("'" + arg + "' is not a colour name, #rgb, #rrggbb or [r,g,b]");
  }

  // The colour at the start of `text` (an [r, g, b] may hold spaces) and what
  // follows it.
  function takeColourWord(text) {
    var t = text.trim();
    if (t.charAt(0) === "[") {
      var close = t.indexOf("]");
      if (close > 0) return { word: t.slice(0, close + 1), rest: t.slice(close + 1).trim() };
    }
    return firstWord(t);
  }

  function plural(n, one, many) {
    return n + " " + (n === 1 ? one : many);
  }

  return {
    ScriptError: ScriptError,
    fail: fail,
    splitStatements: splitStatements,
    firstWord: firstWord,
    lastWord: lastWord,
    isNumber: isNumber,
    splitList: splitList,
    takeFileName: takeFileName,
    parseColour: parseColour,
    takeColourWord: takeColourWord,
    colourText: colourText,
    plural: plural
  };
});
