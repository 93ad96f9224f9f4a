// Readers of our own for PDB files (and the archive's .ent files, the same
// format) and PQR files, in one pass over the text, giving the atom objects
// 3Dmol's readers give, field for field, except where those readers go
// wrong: serials and residue numbers past 99,999 / 9,999 in hybrid-36 are
// decoded (A0000 is 100,000), MODEL starts a frame whether or not the one
// before ended with ENDMDL, alternate locations follow one rule for every
// format (structure.js), helices and sheets come from the file's HELIX and
// SHEET records and are guessed (secondary.js) only where it has none, a
// record whose fixed columns hold a tab or whose coordinates are not
// numbers is an error (3Dmol read what the columns happened to hold), an
// atom without an element column in a protein, nucleic acid or water takes
// its name's first letter (structure.js), and PQR is read by its
// whitespace-separated fields, with or without a chain, an insertion code
// against the residue number (60B) kept.
// 3Dmol's PDB reader made a string of every line and of every field, and
// bonded and guessed helices before anything was drawn; here bonds are
// found when a look draws them (atomreader.js's addModel).
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./structure.js")) : factory(root.VaskStructure);
  if (node) module.exports = api;
  else root.VaskPdbReader = api;
})(typeof self !== "undefined" ? self : this, function (St) {
  "use strict";

  var TENS = [];
  for (var t = 0, p = 1; t <= 22; t++, p *= 10) TENS.push(p);

  function isBlank(c) {
    return c === 32 || c === 9 || c === 11 || c === 12;
  }

  function blankFrom(text, i, end) {
    while (i < end && isBlank(text.charCodeAt(i))) i++;
    return i === end;
  }

  // The number in text[start, end), blanks around it allowed; NaN where
  // the field holds anything else. loose: what parseFloat reads at its
  // start, the rest ignored (as 3Dmol reads a B factor).
  function number(text, start, end, loose) {
    while (start < end && isBlank(text.charCodeAt(start))) start++;
    var i = start, c = text.charCodeAt(i), negative = false;
    if (c === 45 || c === 43) {
      negative = c === 45;
      c = text.charCodeAt(++i);
    }
    var m = 0, digits = 0, fraction = 0;
    while (i < end && c >= 48 && c <= 57) {
      m = m * 10 + (c - 48);
      digits++;
      c = text.charCodeAt(++i);
    }
    if (i < end && c === 46) {
      c = text.charCodeAt(++i);
      while (i < end && c >= 48 && c <= 57) {
        m = m * 10 + (c - 48);
        digits++;
        fraction++;
        c = text.charCodeAt(++i);
      }
    }
    // Exponents, long digit runs and the like: parseFloat itself.
    if (digits === 0 || digits > 15 || (i < end && (c === 101 || c === 69))) {
      return loose ? parseFloat(text.slice(start, end)) : wholeNumber(text, start, end);
    }
    // A field is a number or nothing: "1.5x" is not 1.5, as parseFloat
    // would have it (a field broken by a tab held the next field's start).
    if (!loose) for (; i < end; c = text.charCodeAt(++i)) if (!isBlank(c)) return NaN;
    var v = fraction ? m / TENS[fraction] : m;
    return negative ? -v : v;
  }

  var NUMBER = /^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;

  function wholeNumber(text, start, end) {
    var field = text.slice(start, end).trim();
    return NUMBER.test(field) ? parseFloat(field) : NaN;
  }

  // An integer field as parseInt reads it, or, where it starts with a
  // letter, hybrid-36 of its width (A000 = 10,000 in 4 columns).
  function integer(text, start, end) {
    var s = start;
    while (s < end && isBlank(text.charCodeAt(s))) s++;
    var c = text.charCodeAt(s);
    // Plain digits, the common case, without a string.
    var i = s, negative = false;
    if (c === 45) {
      negative = true;
      i++;
    }
    var v = 0, digits = 0;
    for (; i < end; i++) {
      var d = text.charCodeAt(i) - 48;
      if (d < 0 || d > 9) break;
      v = v * 10 + d;
      digits++;
    }
    if (digits > 0 && digits < 16 && (i === end || isBlank(text.charCodeAt(i)))) {
      var j = i;
      while (j < end && isBlank(text.charCodeAt(j))) j++;
      if (j === end) return negative ? -v : v;
    }
    var upperCase = c >= 65 && c <= 90, lowerCase = c >= 97 && c <= 122;
    if (!upperCase && !lowerCase) return parseInt(text.slice(start, end), 10);
    // Hybrid-36 fills its field: digits and letters of one case.
    if (s !== start) return NaN;
    var width = end - start, value = 0;
    for (var k = start; k < end; k++) {
      var h = text.charCodeAt(k), figure;
      if (h >= 48 && h <= 57) figure = h - 48;
      else if (upperCase && h >= 65 && h <= 90) figure = h - 55;
      else if (lowerCase && h >= 97 && h <= 122) figure = h - 87;
      else return NaN;
      value = value * 36 + figure;
    }
    var base = Math.pow(36, width - 1) * 10;
    var decimal = Math.pow(10, width);
    return c >= 97 ? value - base + decimal + 26 * Math.pow(36, width - 1) : value - base + decimal;
  }

  // The frames of a text, each a list of 3Dmol atoms, with the file's
  // helices and sheets and its CONECT records: { frames, ranges, conect }
  // (readers.js then applies the rules every format shares).
  // pqr: the text is PQR. Throws St.ReadError for what cannot be read.
  function read(text, pqr) {
    var strings = St.Strings(text);
    var pool = new Map();
    function intern(v) {
      var had = pool.get(v);
      if (had === undefined) pool.set(v, had = v);
      return had;
    }
    var elements = new Map();
    var rescodes = { resi: NaN, icode: "", code: "", resn: null, polymer: false };
    var frames = [], atoms = [];
    var ranges = new St.Ranges();
    var conect = [];
    var lineNo = 0;
    var pos = 0, n = text.length;
    var nextCr = text.indexOf("\r");
    var nextTab = pqr ? -1 : text.indexOf("\t");
    while (pos < n) {
      var nl = text.indexOf("\n", pos);
      var e = nl < 0 ? n : nl;
      lineNo++;
      var s = pos;
      pos = e + 1;
      if (nextCr >= 0 && nextCr < s) nextCr = text.indexOf("\r", s);
      if (nextCr >= 0 && nextCr < e) {
        // CR LF, or lines ended by a lone CR.
        pos = nextCr + (text.charCodeAt(nextCr + 1) === 10 ? 2 : 1);
        e = nextCr;
      }
      // 3Dmol reads a record after any indent; so do we.
      while (s < e && isBlank(text.charCodeAt(s))) s++;
      if (e - s < 3) continue;
      var c0 = text.charCodeAt(s);
      var atomRecord = e - s >= 6 && (c0 === 65 && text.startsWith("ATOM  ", s) || c0 === 72 && text.startsWith("HETATM", s));
      if (atomRecord || (pqr && (c0 === 65 || c0 === 72) && /^(ATOM|HETATM)/.test(text.slice(s, s + 6)))) {
        if (nextTab >= 0 && nextTab < s) nextTab = text.indexOf("\t", s);
        // A tab in a record of fixed columns moves every field after it:
        // read by its columns such a line gives an atom the file never had.
        // (Tabs after the last field move nothing.)
        if (nextTab >= 0 && nextTab < Math.min(e, s + 80) && !blankFrom(text, nextTab, e)) {
          throw St.problem(lineNo, text.slice(s, nextTab).replace(/\s.*/, ""), "column " + (nextTab - s + 1) +
            " holds a tab, but the fields of a PDB record stand in fixed columns (write them with spaces)");
        }
        var atom = pqr ? pqrAtom(text, s, e, lineNo, intern, atoms.length) :
          pdbAtom(text, s, e, lineNo, strings, elements, atoms.length, rescodes);
        atoms.push(atom);
        continue;
      }
      var head = text.slice(s, Math.min(e, s + 6));
      if (head.slice(0, 3) === "END") {
        if (head === "ENDMDL") {
          if (atoms.length) frames.push(atoms);
          atoms = [];
        } else {
          break;
        }
      } else if (head === "MODEL " || head === "MODEL") {
        if (atoms.length) frames.push(atoms);
        atoms = [];
      } else if (head === "CONECT") {
        var rec = [pqr ? parseInt(text.slice(s + 6, s + 11), 10) : integer(text, s + 6, Math.min(e, s + 11))];
        for (var k = 11; k < 31 && s + k < e; k += 5) rec.push(integer(text, s + k, Math.min(e, s + k + 5)));
        conect.push(rec);
      } else if (!pqr && head === "HELIX ") {
        ranges.add("h", text.charAt(s + 19), integer(text, s + 21, s + 25), integer(text, s + 33, s + 37));
      } else if (!pqr && head === "SHEET ") {
        ranges.add("s", text.charAt(s + 21), integer(text, s + 22, s + 26), integer(text, s + 33, s + 37));
      } else if (!pqr && head === "ANISOU" && atoms.length) {
        anisou(text, s, e, atoms);
      }
    }
    if (atoms.length) frames.push(atoms);
    return { frames: frames, ranges: ranges, conect: conect };
  }

  function pdbAtom(text, s, e, lineNo, strings, elements, index, rescodes) {
    if (e - s < 54) throw St.problem(lineNo, text.slice(s, s + 6).trim(), "the atom's coordinates are missing (the line ends at column " + (e - s) + ")");
    var altLoc = text.charAt(s + 16);
    var x = number(text, s + 30, s + 38), y = number(text, s + 38, s + 46), z = number(text, s + 46, s + 54);
    if (!isFinite(x) || !isFinite(y) || !isFinite(z)) {
      throw St.problem(lineNo, text.slice(s, s + 6).trim(), "columns 31-54 are not three coordinates");
    }
    var nameStart = s + 12, nameEnd = Math.min(e, s + 16);
    while (nameStart < nameEnd && text.charCodeAt(nameStart) === 32) nameStart++;
    while (nameEnd > nameStart && text.charCodeAt(nameEnd - 1) === 32) nameEnd--;
    var name = strings(nameStart, nameEnd);
    if (name.indexOf(" ") >= 0) name = name.replace(/ /g, "");
    var rs = s + 17, re = Math.min(e, s + 20);
    while (rs < re && text.charCodeAt(rs) === 32) rs++;
    while (re > rs && text.charCodeAt(re - 1) === 32) re--;
    var resn = strings(rs, re);
    if (resn.indexOf(" ") >= 0) resn = resn.replace(/ /g, "");
    var chain = strings(s + 21, Math.min(e, s + 22));
    var resi = integer(text, s + 22, Math.min(e, s + 26));
    var icode = strings(s + 26, Math.min(e, s + 27));
    var b = e - s > 60 ? number(text, s + 60, Math.min(e, s + 68), true) : NaN;
    var hetatm = text.charCodeAt(s) === 72;
    // 3Dmol's rescode, a string: one for all the atoms of a residue.
    if (resi !== rescodes.resi || icode !== rescodes.icode) {
      rescodes.resi = resi;
      rescodes.icode = icode;
      rescodes.code = resi + (icode !== " " ? "^" + icode : "");
    }
    if (resn !== rescodes.resn) {
      rescodes.resn = resn;
      rescodes.polymer = St.POLYMER.has(resn);
    }
    var polymer = rescodes.polymer;
    // Element: columns 77-78, else, in a protein, nucleic or water residue,
    // the name's first letter, else a guess from the name as 3Dmol guesses.
    // A small integer key (seven bits a character) keeps the lookup quick;
    // it holds columns 13-14 only, so a polymer name must have its first
    // letter there to be looked up by it.
    var k76 = e - s > 76 ? text.charCodeAt(s + 76) : 32, k77 = e - s > 77 ? text.charCodeAt(s + 77) : 32;
    var k12 = text.charCodeAt(s + 12), k13 = text.charCodeAt(s + 13);
    var key = (k76 | k77 | k12 | k13) > 127 || polymer && ((k12 | 32) - 97) >>> 0 > 25 && ((k13 | 32) - 97) >>> 0 > 25 ? -1
      : (((k76 << 7 | k77) << 7 | k12) << 7 | k13) << 2 | (polymer ? 2 : 0) | (hetatm ? 0 : 1);
    var elem = elements.get(key);
    if (elem === undefined) {
      var col = text.slice(s + 76, Math.min(e, s + 78)).replace(/ /g, "");
      if (col !== "" && St.ELEMENTS.has(col)) elem = col[0].toUpperCase() + col.substring(1).toLowerCase();
      else if (polymer) elem = St.polymerElement(name);
      else elem = St.nameToElem(text.slice(s + 12, s + 14), !hetatm);
      // SE and SD share their first two columns where the name starts in
      // column 14; the few sulphurs and seleniums are not kept by them.
      if (key >= 0 && !(polymer && elem.charCodeAt(0) === 83)) elements.set(key, elem);
    }
    return {
      resn: resn, x: x, y: y, z: z, elem: elem, hetflag: hetatm, altLoc: altLoc, chain: chain, resi: resi,
      icode: icode, rescode: rescodes.code, serial: integer(text, s + 6, s + 11),
      atom: name, bonds: NO_BONDS, ss: "c", bondOrder: NO_BONDS, properties: NO_PROPERTIES, b: b,
      index: index, reschain: undefined, ssbegin: undefined, ssend: undefined,
      style: undefined, color: undefined, model: undefined
    };
  }

  var NO_BONDS = Object.freeze([]);
  var NO_PROPERTIES = Object.freeze({});
  var RECORD = /^(ATOM|HETATM)(\d*)$/;
  var RESIDUE = /^([A-Za-z]?)(-?[0-9]+)([A-Za-z]?)$/;

  // PQR: record, serial, name, residue name, [chain,] residue number,
  // x, y, z, charge, radius, separated by blanks.
  function pqrAtom(text, s, e, lineNo, intern, index) {
    var f = text.slice(s, e).trim().split(/\s+/);
    var rec = RECORD.exec(f[0]);
    if (!rec) throw St.problem(lineNo, null, "the record begins as ATOM or HETATM does but is neither");
    if (rec[2] !== "") f.splice(1, 0, rec[2]);
    var record = rec[1];
    if (f.length < 10) {
      throw St.problem(lineNo, record, "an atom needs ten fields (record, serial, name, residue, " +
        "residue number, x, y, z, charge, radius), this line has " + f.length);
    }
    var m = f.length;
    var vals = [f[m - 5], f[m - 4], f[m - 3], f[m - 2], f[m - 1]].map(Number);
    for (var v = 0; v < 5; v++) {
      if (!isFinite(vals[v])) {
        throw St.problem(lineNo, record, "field " + (m - 4 + v) + " is not a number (it should be " +
          ["x", "y", "z", "the charge", "the radius"][v] + ")");
      }
    }
    var resiField = f[m - 6];
    var chain = m >= 11 ? f[4] : " ";
    // A chain letter against its residue number (A0) where the file keeps
    // PDB's columns and the number fills its four; an insertion code after
    // it (60B), where PDB2PQR writes it, in either case.
    var fused = RESIDUE.exec(resiField);
    if (!fused || fused[1] && m !== 10) throw St.problem(lineNo, record, "field " + (m - 5) + " is not a residue number");
    if (fused[1]) chain = fused[1];
    var resi = parseInt(fused[2], 10);
    var icode = fused[3] || " ";
    var name = f[2];
    var resn = intern(f[3]);
    // No element column: a polymer atom's name starts with its element;
    // another's is 3Dmol's guess, two letters only where the second is
    // lower case, but for an ion as its own residue (ZN ZN).
    var hetatm = record === "HETATM";
    var elem = St.POLYMER.has(resn) ? St.polymerElement(name) : St.freeElement(name, resn, pqrGuess);
    return {
      resn: resn, x: vals[0], y: vals[1], z: vals[2], elem: intern(elem),
      hetflag: hetatm, chain: intern(chain), resi: resi, icode: icode, serial: parseInt(f[1], 10),
      atom: intern(name), bonds: NO_BONDS, ss: "c", bondOrder: NO_BONDS,
      properties: { charge: vals[3], partialCharge: vals[3], radius: vals[4] },
      index: index, reschain: undefined, ssbegin: undefined, ssend: undefined,
      style: undefined, color: undefined, model: undefined
    };
  }

  function pqrGuess(name) {
    return name.length > 1 && name[1].toUpperCase() !== name[1] ? name.substring(0, 2) : name[0];
  }

  // ANISOU follows its atom's record; 3Dmol finds it by serial.
  function anisou(text, s, e, atoms) {
    var serial = integer(text, s + 6, s + 11);
    var atom = null;
    for (var k = atoms.length - 1; k >= 0 && k >= atoms.length - 64 && !atom; k--) {
      if (atoms[k].serial === serial) atom = atoms[k];
    }
    if (!atom) return;
    var vals = text.slice(s + 30, e).trim().split(/\s+/);
    atom.uMat = {
      u11: parseInt(vals[0]), u22: parseInt(vals[1]), u33: parseInt(vals[2]),
      u12: parseInt(vals[3]), u13: parseInt(vals[4]), u23: parseInt(vals[5])
    };
  }

  return { read: read, hybrid36: integer, number: number };
});
