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

  // Each code of a sequence as a row of a flat score table: the amino acids
  // as they are, the nucleotides after them, one table for the pair.
  function scoreTable(a, b) {
    var codes = [], place = new Map();
    function index(c) {
      var k = place.get(c);
      if (k === undefined) {
        k = codes.length;
        codes.push(c);
        place.set(c, k);
      }
      return k;
    }
    var ia = Int32Array.from(a, index), ib = Int32Array.from(b, index);
    var k = codes.length;
    var table = new Float64Array(k * k);
    for (var x = 0; x < k; x++) for (var y = 0; y < k; y++) table[x * k + y] = score(codes[x], codes[y]);
    return { a: ia, b: ib, size: k, table: table };
  }

  // Aligns two code arrays (see residueCode). options: open, extend (the
  // costs, positive). -> { pairs: [[i, j], ...] of the residues aligned, score }
  //
  // Three scores per cell: match (a_i against b_j), down (a_i against a
  // gap) and right (b_j against a gap), two rows of each kept; each cell
  // keeps only which state each of its three came from, two bits apiece.
  function align(a, b, options) {
    var open = options && options.open !== undefined ? options.open : 10;
    var extend = options && options.extend !== undefined ? options.extend : 0.5;
    var n = a.length, m = b.length, w = m + 1;
    var from = new Uint8Array((n + 1) * w);
    var pm = new Float64Array(w), pd = new Float64Array(w), pr = new Float64Array(w);
    var cm = new Float64Array(w), cd = new Float64Array(w), cr = new Float64Array(w);
    var i, j, t;
    var scores = scoreTable(a, b), ia = scores.a, ib = scores.b, table = scores.table;
    // Leading gaps are free: every cell of the first row and column is a
    // start (match 0, no gap under way), where the traceback ends.
    pd.fill(NONE);
    pr.fill(NONE);
    var top = NONE, end = -1, state = 0;
    function consider(value, cell, s) {
      if (value > top) {
        top = value;
        end = cell;
        state = s;
      }
    }
    for (i = 1; i <= n; i++) {
      var base = ia[i - 1] * scores.size;
      cm[0] = 0;
      cd[0] = NONE;
      cr[0] = NONE;
      var row = i * w;
      for (j = 1; j <= m; j++) {
        // match: from the cell up and left, in whichever state is best.
        var best = pm[j - 1], f = 0;
        if (pd[j - 1] > best) { best = pd[j - 1]; f = 1; }
        if (pr[j - 1] > best) { best = pr[j - 1]; f = 2; }
        cm[j] = best + table[base + ib[j - 1]];
        var bits = f;
        // down: from the cell above (a start in the first row).
        best = (i === 1 ? 0 : pm[j]) - open; f = 0;
        t = pd[j] - extend;
        if (t > best) { best = t; f = 1; }
        t = pr[j] - open;
        if (t > best) { best = t; f = 2; }
        cd[j] = best;
        bits |= f << 2;
        // right: from the cell to the left (a start in the first column).
        best = (j === 1 ? 0 : cm[j - 1]) - open; f = 0;
        t = cr[j - 1] - extend;
        if (t > best) { best = t; f = 2; }
        t = cd[j - 1] - open;
        if (t > best) { best = t; f = 1; }
        cr[j] = best;
        bits |= f << 4;
        from[row + j] = bits;
      }
      // Trailing gaps are free too: the best end anywhere on the last
      // column, or the last row.
      if (m > 0) {
        if (i === n) {
          for (j = 1; j <= m; j++) {
            consider(cm[j], row + j, 0);
            consider(cd[j], row + j, 1);
            consider(cr[j], row + j, 2);
          }
        } else {
          consider(cm[m], row + m, 0);
          consider(cd[m], row + m, 1);
          consider(cr[m], row + m, 2);
        }
      }
      t = pm; pm = cm; cm = t;
      t = pd; pd = cd; cd = t;
      t = pr; pr = cr; cr = t;
    }
    var pairs = [];
    if (end < 0) return { pairs: pairs, score: 0 };
    i = Math.floor(end / w);
    j = end % w;
    while (i > 0 && j > 0) {
      var cell = from[i * w + j];
      if (state === 0) {
        pairs.push([i - 1, j - 1]);
        state = cell & 3;
        i--;
        j--;
      } else if (state === 1) {
        state = (cell >> 2) & 3;
        i--;
      } else {
        state = (cell >> 4) & 3;
        j--;
      }
    }
    pairs.reverse();
    return { pairs: pairs, score: top };
  }

  return { align: align, residueCode: residueCode, letterCode: letterCode, score: score, LETTERS: LETTERS };
});
