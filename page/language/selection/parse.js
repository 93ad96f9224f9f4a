// Turns the words of a selection expression into a tree.
//
// Binding, tightest first: `not`, then `S within D of S` (left to right, its
// right side one term: `a within 5 of b and c` is `(a within 5 of b) and c`),
// then `and`, then `or`. `byres` takes everything up to the next `and`/`or`,
// so `byres protein within 5 of ligand` widens the whole pocket to residues.
//
// Tree nodes: { type, position, word } plus
//   all | none | picked               picked: the atoms clicked in the view
//   flag    { flag }                 hetatm water hydrogens protein ...
//   text    { field, values, fold }  elem name resn chain (fold: compare upper-case)
//   number  { field, ranges }        resi index serial model copy, ranges [[lo, hi], ...]
//   name    { name }                 a name given with select, looked up when run
//   not     { operand }   byres { operand }
//   and/or  { left, right }
//   within  { left, right, distance }
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSelParse = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  var Tok = (typeof module === "object" && module.exports)
    ? require("./tokenise.js") : root.VaskSelTokenise;
  var SelectionError = Tok.SelectionError;
  var at = Tok.at;

  var FLAGS = ["hetatm", "water", "hydrogens", "protein", "nucleic", "backbone",
    "sidechain", "ligand", "helix", "sheet"];
  // Keyword -> the atom field it reads, and how its values are compared.
  var TEXT_FIELDS = {
    elem: { field: "elem", fold: true, what: "an element symbol such as C or C+N+O" },
    name: { field: "atom", fold: true, what: "an atom name such as CA or CA+CB" },
    resn: { field: "resn", fold: true, what: "a residue name such as ALA or ALA+GLY" },
    chain: { field: "chain", fold: false, what: "a chain such as A or A+B" }
  };
  var NUMBER_FIELDS = {
    resi: { signed: true, least: -Infinity, what: "a residue number or range such as 10, 10-20 or -5--1" },
    index: { signed: false, least: 0, what: "an atom index or range such as 0 or 0-9" },
    serial: { signed: false, least: 0, what: "an atom serial number or range such as 12 or 1-20" },
    model: { signed: false, least: 1, what: "a molecule number from 1, such as 2 or 1-3" },
    copy: { signed: false, least: 1, what: "a copy number from 1 (of an assembly or the crystal), such as 2 or 1-3" }
  };
  var OPERATORS = ["and", "or", "not", "within", "of", "byres"];
  var KEYWORDS = ["all", "none", "picked"].concat(FLAGS, Object.keys(TEXT_FIELDS),
    Object.keys(NUMBER_FIELDS), OPERATORS);

  var KEYWORD_SET = Object.create(null);
  KEYWORDS.forEach(function (k) { KEYWORD_SET[k] = true; });
  var FLAG_SET = Object.create(null);
  FLAGS.forEach(function (k) { FLAG_SET[k] = true; });
  var OPERATOR_SET = Object.create(null);
  OPERATORS.forEach(function (k) { OPERATOR_SET[k] = true; });

  var DISTANCE = /^(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$/;
  var SELECTION_NAME = /^[A-Za-z0-9_]+$/;

  function isKeyword(word) {
    return typeof word === "string" && KEYWORD_SET[word.toLowerCase()] === true;
  }

  function quote(word) {
    return "'" + word + "'";
  }

  function fail(message, token) {
    throw new SelectionError(message, token ? token.text : "", token ? token.position : 0);
  }

  // "C+N+O" -> ["C", "N", "O"] with each item's offset, or an error naming
  // the empty item.
  function listItems(token, keyword, what) {
    var items = [];
    var offset = 0;
    var parts = token.text.split("+");
    for (var i = 0; i < parts.length; i++) {
      if (parts[i] === "") {
        fail(quote(token.text) + " after " + quote(keyword) + " has an empty item in its list; " +
          "write " + what + " (" + at(token.position) + ")", token);
      }
      items.push({ text: parts[i], position: token.position + offset });
      offset += parts[i].length + 1;
    }
    return items;
  }

  function parseRanges(token, keyword) {
    var spec = NUMBER_FIELDS[keyword];
    var pattern = spec.signed ? /^(-?[0-9]+)(?:-(-?[0-9]+))?$/ : /^([0-9]+)(?:-([0-9]+))?$/;
    return listItems(token, keyword, spec.what).map(function (item) {
      var m = pattern.exec(item.text);
      var bad = { text: item.text, position: item.position };
      if (!m) {
        fail(quote(item.text) + " after " + quote(keyword) + " is not " + spec.what +
          " (" + at(item.position) + ")", bad);
      }
      var lo = Number(m[1]);
      var hi = m[2] === undefined ? lo : Number(m[2]);
      if (hi < lo) {
        fail("the range " + quote(item.text) + " runs backwards: write " + hi + "-" + lo +
          " (" + at(item.position) + ")", bad);
      }
      if (lo < spec.least) {
        fail(quote(item.text) + " after " + quote(keyword) + " is not " + spec.what +
          " (" + at(item.position) + ")", bad);
      }
      return [lo, hi];
    });
  }

  // A word where only `and`, `or`, `within` or the end can come.
  function notAnOperator(token) {
    if (token.paren === "" && token.lower === "of") {
      fail("'of' " + at(token.position) + " belongs after 'within D'", token);
    }
    fail(quote(token.text) + " " + at(token.position) + " needs 'and' or 'or' before it", token);
  }

  function Parser(tokens) {
    this.tokens = tokens;
    this.i = 0;
  }

  Parser.prototype.peek = function () {
    return this.i < this.tokens.length ? this.tokens[this.i] : null;
  };

  Parser.prototype.next = function () {
    return this.i < this.tokens.length ? this.tokens[this.i++] : null;
  };

  Parser.prototype.peekIs = function (lower) {
    var t = this.peek();
    return t !== null && t.paren === "" && t.lower === lower;
  };

  Parser.prototype.parseOr = function (after) {
    var left = this.parseAnd(after);
    while (this.peekIs("or")) {
      var op = this.next();
      var right = this.parseAnd(op);
      left = { type: "or", left: left, right: right, word: op.text, position: op.position };
    }
    return left;
  };

  Parser.prototype.parseAnd = function (after) {
    var left = this.parseWithin(after);
    while (this.peekIs("and")) {
      var op = this.next();
      var right = this.parseWithin(op);
      left = { type: "and", left: left, right: right, word: op.text, position: op.position };
    }
    return left;
  };

  Parser.prototype.parseWithin = function (after) {
    var left = this.parseUnary(after);
    while (this.peekIs("within")) {
      var op = this.next();
      var d = this.peek();
      if (d === null || d.paren !== "" || !DISTANCE.test(d.text)) {
        if (d !== null && d.paren === "" && /^[-+.0-9]/.test(d.text)) {
          fail(quote(d.text) + " after 'within' is not a distance in ångströms (" +
            at(d.position) + ")", d);
        }
        fail(quote(op.text) + " needs a distance in ångströms after it, as in " +
          "'within 5 of ligand' (" + at(op.position) + ")", op);
      }
      this.next();
      if (!this.peekIs("of")) {
        fail(quote(op.text) + " needs 'of' after its distance, as in 'within 5 of ligand' (" +
          at(op.position) + ")", op);
      }
      var of = this.next();
      var right = this.parseUnary(of);
      left = {
        type: "within", left: left, right: right, distance: Number(d.text),
        word: op.text, position: op.position
      };
    }
    return left;
  };

  // `after` is the word that asked for what comes next (null at the start
  // and after '('), so a missing operand is blamed on that word.
  Parser.prototype.parseUnary = function (after) {
    var t = this.peek();
    if (t === null || t.paren === ")") {
      if (after && after.paren === "(") {
        fail("the parentheses " + at(after.position) + " hold nothing", after);
      }
      if (after) fail(quote(after.text) + " " + at(after.position) + " has nothing after it", after);
      if (t !== null) fail(quote(")") + " " + at(t.position) + " closes nothing", t);
      fail("the selection is empty", null);
    }
    this.next();
    if (t.paren === "(") {
      var inner = this.parseOr(t);
      var close = this.next();
      if (close === null) fail("the parenthesis " + at(t.position) + " is never closed", t);
      if (close.paren !== ")") notAnOperator(close);
      return inner;
    }
    var word = t.lower;
    if (word === "and" || word === "or" || word === "within" || word === "of") {
      if (word === "of") fail("'of' " + at(t.position) + " belongs after 'within D'", t);
      fail(quote(t.text) + " " + at(t.position) + " has nothing before it", t);
    }
    if (word === "not" || word === "byres") {
      var operand = word === "not" ? this.parseUnary(t) : this.parseWithin(t);
      return { type: word, operand: operand, word: t.text, position: t.position };
    }
    if (word === "all" || word === "none" || word === "picked") {
      return { type: word, word: t.text, position: t.position };
    }
    if (FLAG_SET[word]) return { type: "flag", flag: word, word: t.text, position: t.position };
    var textField = TEXT_FIELDS[word];
    var numberField = NUMBER_FIELDS[word];
    if (textField || numberField) {
      var v = this.peek();
      if (v === null || v.paren !== "" || OPERATOR_SET[v.lower]) {
        fail(quote(t.text) + " needs a value, " + (textField || numberField).what +
          " (" + at(t.position) + ")", t);
      }
      this.next();
      var node = { word: t.text, position: t.position };
      if (textField) {
        node.type = "text";
        node.field = textField.field;
        node.fold = textField.fold;
        node.values = listItems(v, word, textField.what).map(function (item) {
          return textField.fold ? item.text.toUpperCase() : item.text;
        });
      } else {
        node.type = "number";
        node.field = word;
        node.ranges = parseRanges(v, word);
      }
      return node;
    }
    if (SELECTION_NAME.test(t.text)) {
      return { type: "name", name: t.lower, word: t.text, position: t.position };
    }
    fail(quote(t.text) + " is not a selection word (" + at(t.position) + ")", t);
  };

  // -> tree; throws SelectionError. Positions count from `offset`.
  function parse(text, offset) {
    var parser = new Parser(Tok.tokenise(String(text), offset));
    if (parser.tokens.length === 0) {
      throw new SelectionError("the selection is empty", "", offset || 0);
    }
    var tree = parser.parseOr(null);
    var rest = parser.peek();
    if (rest !== null) {
      if (rest.paren === ")") fail(quote(")") + " " + at(rest.position) + " closes nothing", rest);
      notAnOperator(rest);
    }
    return tree;
  }

  return { parse: parse, isKeyword: isKeyword, KEYWORDS: KEYWORDS.slice() };
});
