// The selection language of the viewer: `chain A and resi 10-20`,
// `water within 5 of ligand`, `byres (protein within 4 of resn HEM)`.
//
//   var s = VaskSelection.compile(text[, offset]);  // throws VaskSelection.SelectionError
//   s.select(atoms, env) -> the atoms chosen, in the order given
//   s.mask(atoms, env)   -> Uint8Array, 1 for each atom chosen
// env: { modelNumber(atom) -> 1-based molecule number, names: Map(lower-case name -> atoms),
//        picked: the atoms picked with the pointer, in click order }
//
// In the page load, in order: language/selection/tokenise.js, parse.js,
// grid.js, evaluate.js, selection.js.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSelection = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  var node = typeof module === "object" && module.exports;
  var Tok = node ? require("./tokenise.js") : root.VaskSelTokenise;
  var Parse = node ? require("./parse.js") : root.VaskSelParse;
  var Evaluate = node ? require("./evaluate.js") : root.VaskSelEvaluate;

  function Selection(text, tree) {
    this.text = text;
    this.tree = tree;
  }

  Selection.prototype.mask = function (atoms, env) {
    return Evaluate.evaluate(this.tree, atoms, env);
  };

  Selection.prototype.select = function (atoms, env) {
    var mask = this.mask(atoms, env);
    var out = [];
    for (var i = 0; i < atoms.length; i++) if (mask[i]) out.push(atoms[i]);
    return out;
  };

  // `offset`: where `text` starts in the statement it came from, so that
  // errors count characters in the statement the user sees (default 0).
  function compile(text, offset) {
    text = String(text);
    return new Selection(text, Parse.parse(text, offset || 0));
  }

  return {
    compile: compile,
    isKeyword: Parse.isKeyword,
    KEYWORDS: Parse.KEYWORDS,
    SelectionError: Tok.SelectionError,
    WATER_NAMES: Evaluate.WATER_NAMES.slice(),
    PROTEIN_NAMES: Evaluate.PROTEIN_NAMES.slice(),
    NUCLEIC_NAMES: Evaluate.NUCLEIC_NAMES.slice()
  };
});
