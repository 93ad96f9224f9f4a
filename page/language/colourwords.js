// What the colour words of `color` stand for: a colour (a name, #rrggbb,
// [r,g,b]) or one of 3Dmol's schemes (element, chain, ss), a rainbow along
// each chain (spectrum) or the B-factors from steady to mobile (bfactor),
// worked out over the atoms they are to colour.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskColourWords = api;
})(typeof self !== "undefined" ? self : this, function (S) {
  "use strict";

  var fail = S.fail;

  var SCHEMES = {
    element: { colorscheme: "default" },
    chain: { colorscheme: "chain" },
    ss: { colorscheme: "ssPyMol" }
  };

  function range(atoms, prop) {
    var lo = Infinity;
    var hi = -Infinity;
    for (var i = 0; i < atoms.length; i++) {
      var v = atoms[i][prop];
      if (typeof v === "number" && isFinite(v)) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    return lo <= hi ? [lo, hi] : null;
  }

  // Fails on a word that is no colour, before any atom is chosen.
  function check(word, colours) {
    if (word === "") fail("color needs a colour: a name, #rrggbb, [r,g,b], element, chain, spectrum, bfactor or ss");
    var key = word.toLowerCase();
    if (!SCHEMES[key] && key !== "bfactor" && key !== "spectrum") S.parseColour(word, colours);
  }

  // Colour word -> list of { atoms, colour } to apply.
  function plan(word, atoms, colours) {
    var key = word.toLowerCase();
    if (Object.prototype.hasOwnProperty.call(SCHEMES, key)) return [{ atoms: atoms, colour: SCHEMES[key] }];
    if (key === "bfactor") {
      var b = range(atoms, "b");
      if (!b) fail("these atoms carry no B-factors");
      // Blue for the steady atoms, red for the mobile ones.
      return [{ atoms: atoms, colour: { colorscheme: { prop: "b", gradient: "rwb", min: b[1], max: b[0] === b[1] ? b[0] - 1 : b[0] } } }];
    }
    if (key === "spectrum") {
      // A rainbow along each chain of each molecule, from its first residue.
      var chains = new Map();
      atoms.forEach(function (a) {
        var k = a.model + "/" + (a.chain || "");
        if (!chains.has(k)) chains.set(k, []);
        chains.get(k).push(a);
      });
      var out = [];
      chains.forEach(function (list) {
        var prop = range(list, "resi") ? "resi" : "index";
        var r = range(list, prop) || [0, 0];
        out.push({
          atoms: list,
          colour: { colorscheme: { prop: prop, gradient: "roygb", min: r[0], max: r[1] > r[0] ? r[1] : r[0] + 1 } }
        });
      });
      return out;
    }
    return [{ atoms: atoms, colour: { color: S.parseColour(word, colours) } }];
  }

  // The words that are no colour name but colour all the same.
  var WORDS = Object.keys(SCHEMES).concat(["bfactor", "spectrum"]);

  return { check: check, plan: plan, WORDS: WORDS };
});
