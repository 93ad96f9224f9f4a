// Pairing the residues of two chains by a global alignment of their
// sequences: BLOSUM62 scores, a gap costing 10 to open and 0.5 for each
// residue more (PyMOL's align's defaults). Gaps at either end cost nothing,
// so a chain with a longer tail or a fragment pairs as it lies.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSequenceAlign = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var LETTERS = "ARNDCQEGHILKMFPSTWYVBZX";
  // BLOSUM62, rows and columns in LETTERS' order.
  var BLOSUM62 = [
    "4 -1 -2 -2 0 -1 -1 0 -2 -1 -1 -1 -1 -2 -1 1 0 -3 -2 0 -2 -1 0",
    "-1 5 0 -2 -3 1 0 -2 0 -3 -2 2 -1 -3 -2 -1 -1 -3 -2 -3 -1 0 -1",
    "-2 0 6 1 -3 0 0 0 1 -3 -3 0 -2 -3 -2 1 0 -4 -2 -3 3 0 -1",
    "-2 -2 1 6 -3 0 2 -1 -1 -3 -4 -1 -3 -3 -1 0 -1 -4 -3 -3 4 1 -1",
    "0 -3 -3 -3 9 -3 -4 -3 -3 -1 -1 -3 -1 -2 -3 -1 -1 -2 -2 -1 -3 -3 -2",
    "-1 1 0 0 -3 5 2 -2 0 -3 -2 1 0 -3 -1 0 -1 -2 -1 -2 0 3 -1",
    "-1 0 0 2 -4 2 5 -2 0 -3 -3 1 -2 -3 -1 0 -1 -3 -2 -2 1 4 -1",
    "0 -2 0 -1 -3 -2 -2 6 -2 -4 -4 -2 -3 -3 -2 0 -2 -2 -3 -3 -1 -2 -1",
    "-2 0 1 -1 -3 0 0 -2 8 -3 -3 -1 -2 -1 -2 -1 -2 -2 2 -3 0 0 -1",
    "-1 -3 -3 -3 -1 -3 -3 -4 -3 4 2 -3 1 0 -3 -2 -1 -3 -1 3 -3 -3 -1",
    "-1 -2 -3 -4 -1 -2 -3 -4 -3 2 4 -2 2 0 -3 -2 -1 -2 -1 1 -4 -3 -1",
    "-1 2 0 -1 -3 1 1 -2 -1 -3 -2 5 -1 -3 -1 0 -1 -3 -2 -2 0 1 -1",
    "-1 -1 -2 -3 -1 0 -2 -3 -2 1 2 -1 5 0 -2 -1 -1 -1 -1 1 -3 -1 -1",
    "-2 -3 -3 -3 -2 -3 -3 -3 -1 0 0 -3 0 6 -4 -2 -2 1 3 -1 -3 -3 -1",
    "-1 -2 -2 -1 -3 -1 -1 -2 -2 -3 -3 -1 -2 -4 7 -1 -1 -4 -3 -2 -2 -1 -2",
    "1 -1 1 0 -1 0 0 0 -1 -2 -2 0 -1 -2 -1 4 1 -3 -2 -2 0 0 0",
    "0 -1 0 -1 -1 -1 -1 -2 -2 -1 -1 -1 -1 -2 -1 1 5 -2 -2 0 -1 -1 0",
    "-3 -3 -4 -4 -2 -2 -3 -2 -2 -3 -2 -3 -1 1 -4 -3 -2 11 2 -3 -4 -3 -2",
    "-2 -2 -2 -3 -2 -1 -2 -3 2 -1 -1 -2 -1 3 -3 -2 -2 2 7 -1 -3 -2 -1",
    "0 -3 -3 -3 -1 -2 -2 -3 -3 3 1 -2 1 -1 -2 -2 0 -3 -1 4 -3 -2 -1",
    "-2 -1 3 4 -3 0 1 -1 0 -3 -4 0 -3 -3 -2 0 -1 -4 -3 -3 4 1 -1",
    "-1 0 0 1 -3 3 4 -2 0 -3 -3 1 -1 -3 -1 0 -1 -3 -2 -2 1 4 -1",
    "0 -1 -1 -1 -2 -1 -1 -1 -1 -1 -1 -1 -1 -1 -2 0 0 -2 -1 -1 -1 -1 -1"
  ].map(function (row) { return row.split(" ").map(Number); });
  var UNKNOWN = LETTERS.indexOf("X");

  // Residue names to one-letter codes: the standard amino acids and the
  // forms force fields and structures give them.
  var AMINO = {
    ALA: "A", ARG: "R", ASN: "N", ASP: "D", CYS: "C", GLN: "Q", GLU: "E", GLY: "G", HIS: "H", ILE: "I",
    LEU: "L", LYS: "K", MET: "M", PHE: "F", PRO: "P", SER: "S", THR: "T", TRP: "W", TYR: "Y", VAL: "V",
    HID: "H", HIE: "H", HIP: "H", HSD: "H", HSE: "H", HSP: "H", CYX: "C", CYM: "C", ASH: "D", GLH: "E",
    LYN: "K", ARN: "R", MSE: "M", HYP: "P", ASX: "B", GLX: "Z"
  };
  var NUCLEIC = {
    A: "A", C: "C", G: "G", U: "U", T: "T", I: "I", DA: "A", DC: "C", DG: "G", DT: "T", DU: "U", DI: "I",
    ADE: "A", CYT: "C", GUA: "G", THY: "T", URA: "U", RA: "A", RC: "C", RG: "G", RU: "U"
  };
  var NUCLEIC_MATCH = 5, NUCLEIC_MISMATCH = -4, MIXED = -4;

  // A residue name's code: 0..22 an amino acid (LETTERS), 100 + char code a
  // nucleotide, -1 neither (a ligand, a water: not in the sequence).
  function residueCode(resn) {
    var name = String(resn || "").toUpperCase();
    if (Object.prototype.hasOwnProperty.call(AMINO, name)) return LETTERS.indexOf(AMINO[name]);
    if (Object.prototype.hasOwnProperty.call(NUCLEIC, name)) return 100 + NUCLEIC[name].charCodeAt(0);
    return -1;
  }

  // The code of a one-letter amino acid (X for one BLOSUM62 lacks).
  function letterCode(letter) {
    var k = LETTERS.indexOf(String(letter).toUpperCase());
    return k < 0 ? UNKNOWN : k;
  }

  function score(a, b) {
    if (a < 100 && b < 100) return BLOSUM62[a][b];
    if (a >= 100 && b >= 100) return a === b ? NUCLEIC_MATCH : NUCLEIC_MISMATCH;
    return MIXED;
  }

  var NONE = -Infinity;

  // Aligns two code arrays (see residueCode). options: open, extend (the
  // costs, positive), maxCells (the largest table it will fill).
  // -> { pairs: [[i, j], ...] of the residues aligned, score }
  function align(a, b, options) {
    var open = options && options.open !== undefined ? options.open : 10;
    var extend = options && options.extend !== undefined ? options.extend : 0.5;
    var n = a.length, m = b.length, w = m + 1;
    var cells = (n + 1) * w;
    // match: ends with a_i against b_j; down: a_i against a gap; right:
    // b_j against a gap. Each keeps which state it came from.
    var match = new Float64Array(cells), down = new Float64Array(cells), right = new Float64Array(cells);
    var fromMatch = new Uint8Array(cells), fromDown = new Uint8Array(cells), fromRight = new Uint8Array(cells);
    var i, j, k;
    // Leading gaps are free: every cell of the first row and column is a
    // start, where the traceback ends.
    for (k = 0; k < cells; k++) {
      down[k] = NONE;
      right[k] = NONE;
    }
    for (i = 1; i <= n; i++) {
      var ai = a[i - 1];
      for (j = 1; j <= m; j++) {
        k = i * w + j;
        var d = k - w - 1;
        var best = match[d], from = 0;
        if (down[d] > best) { best = down[d]; from = 1; }
        if (right[d] > best) { best = right[d]; from = 2; }
        match[k] = best + score(ai, b[j - 1]);
        fromMatch[k] = from;
        var u = k - w;
        var openUp = (u < w || u % w === 0 ? 0 : match[u]) - open;
        best = openUp; from = 0;
        if (down[u] - extend > best) { best = down[u] - extend; from = 1; }
        if (right[u] - open > best) { best = right[u] - open; from = 2; }
        down[k] = best;
        fromDown[k] = from;
        var l = k - 1;
        var openLeft = (l % w === 0 || l < w ? 0 : match[l]) - open;
        best = openLeft; from = 0;
        if (right[l] - extend > best) { best = right[l] - extend; from = 2; }
        if (down[l] - open > best) { best = down[l] - open; from = 1; }
        right[k] = best;
        fromRight[k] = from;
      }
    }
    // Trailing gaps are free too: the best end anywhere on the last row or
    // column.
    var end = -1, state = 0, top = NONE;
    function consider(c) {
      var v = [match[c], down[c], right[c]];
      for (var s = 0; s < 3; s++) if (v[s] > top) { top = v[s]; end = c; state = s; }
    }
    if (n > 0 && m > 0) {
      for (j = 1; j <= m; j++) consider(n * w + j);
      for (i = 1; i < n; i++) consider(i * w + m);
    }
    var pairs = [];
    if (end < 0) return { pairs: pairs, score: 0 };
    i = Math.floor(end / w);
    j = end % w;
    while (i > 0 && j > 0) {
      k = i * w + j;
      if (state === 0) {
        pairs.push([i - 1, j - 1]);
        state = fromMatch[k];
        i--;
        j--;
      } else if (state === 1) {
        state = fromDown[k];
        i--;
      } else {
        state = fromRight[k];
        j--;
      }
    }
    pairs.reverse();
    return { pairs: pairs, score: top };
  }

  return { align: align, residueCode: residueCode, letterCode: letterCode, score: score, LETTERS: LETTERS };
});
