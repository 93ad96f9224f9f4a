// Splits a selection expression into words and parentheses, each with the
// character offset it starts at, so every later error can say where it stands.
//
// A word is any run of characters other than white space and parentheses:
// atom names carry primes and stars (O5', C1*), lists carry '+', ranges '-'.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSelTokenise = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // A fault in the expression the user wrote. `position` is the 0-based
  // offset of `word` in the text; messages count characters from 1.
  function SelectionError(message, word, position) {
    var error = new Error(message);
    Object.setPrototypeOf(error, SelectionError.prototype);
    error.word = word;
    error.position = position;
    return error;
  }
  SelectionError.prototype = Object.create(Error.prototype, {
    constructor: { value: SelectionError, writable: true, configurable: true },
    name: { value: "SelectionError", writable: true, configurable: true }
  });

  function at(position) {
    return "at character " + (position + 1);
  }

  // Selections are read and run by recursion, one level per operator: past
  // this many words a selection would run the page out of stack, and none
  // anyone writes comes near it (name a part with select and use the name).
  var MAX_WORDS = 2000;

  function isSpace(c) {
    return c === " " || c === "\t" || c === "\n" || c === "\r" || c === "\f" || c === "\v";
  }

  // -> [{ text, lower, position, paren }] where paren is "(" or ")" or "".
  // `offset` (default 0) is added to every position: where the text starts
  // in the statement it was cut from.
  function tokenise(text, offset) {
    var base = offset || 0;
    var tokens = [];
    var i = 0;
    var n = text.length;
    while (i < n) {
      var c = text.charAt(i);
      if (isSpace(c)) {
        i++;
      } else if (c === "(" || c === ")") {
        tokens.push({ text: c, lower: c, position: base + i, paren: c });
        i++;
      } else {
        var start = i;
        while (i < n) {
          c = text.charAt(i);
          if (isSpace(c) || c === "(" || c === ")") break;
          i++;
        }
        var word = text.slice(start, i);
        tokens.push({ text: word, lower: word.toLowerCase(), position: base + start, paren: "" });
      }
      if (tokens.length > MAX_WORDS) {
        throw new SelectionError("the selection has more than " + MAX_WORDS.toLocaleString("en") +
          " words and parentheses, the most one takes (give parts of it names with select)",
          tokens[tokens.length - 1].text, tokens[tokens.length - 1].position);
      }
    }
    return tokens;
  }

  return { tokenise: tokenise, SelectionError: SelectionError, at: at, MAX_WORDS: MAX_WORDS };
});
