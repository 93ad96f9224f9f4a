// The words the script box completes, as the page knows them now: each
// statement with its usage (the host reads from it what may follow the
// statement's word), the representation, colour and selection words, the
// names given with select and the words help takes. The host keeps no list
// of its own, so a statement added here is completed there at once.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(require("./representation.js"), require("./colourwords.js"), require("./selection/selection.js"))
    : factory(root.VaskRepresentation, root.VaskColourWords, root.VaskSelection);
  if (node) module.exports = api;
  else root.VaskWords = api;
})(typeof self !== "undefined" ? self : this, function (Representation, ColourWords, Selection) {
  "use strict";

  function sorted(list) {
    return Array.from(new Set(list)).sort();
  }

  // interpreter: see interpreter.js (its words()); colours: the colour-name
  // table statements read colours from (3Dmol's).
  // -> { statements: { word: usage }, representations, colours, selection,
  //      names, objects, help } (lists of words, sorted).
  function lists(interpreter, colours) {
    var own = interpreter.words();
    var keywords = (Selection && Selection.KEYWORDS) || [];
    return {
      statements: own.statements,
      representations: sorted(Representation.WORDS),
      colours: sorted(Object.keys(colours || {}).concat(ColourWords.WORDS)),
      selection: sorted(keywords),
      names: sorted(own.names),
      // What delete takes: the molecules', maps', meshes' and surfaces' names.
      objects: sorted(own.objects || []),
      // help takes a statement, "selection" or a selection word.
      help: sorted(Object.keys(own.statements).concat(["selection"], keywords))
    };
  }

  return { lists: lists };
});
