// A reader of our own for XYZ files, for molecules of hundreds of thousands
// of atoms. 3Dmol's reader splits the text into line strings and each line
// into token strings, then gives every atom six objects of its own (bonds,
// bond orders, properties, style and its one representation); on a million
// atoms that is millions of small objects, and the page spent more time in
// the garbage collector than in reading. This reader walks the text once,
// checks it as files.js's checkXyz does, and makes the atom objects 3Dmol's
// reader makes, field for field, but with
//   - one frozen empty bond list and properties object shared until the
//     atoms need their own (bonds are found from distances only when a
//     representation that draws them is asked for: spheres draw none);
//   - one style object per setStyle call shared by the atoms it styles,
//     instead of two per atom (the model's setStyle is replaced by one that
//     never changes a style object in place, so sharing is safe);
//   - element strings shared by every atom of that element;
//   - every atom handed out at once for an empty selection, where 3Dmol
//     tests each against it.
// The atoms are handed to 3Dmol through its parser table, so its model,
// frames, selections and drawing work on them as on their own
// (atommodel.js, which the other readers use too).
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./atommodel.js") : root.VaskAtomModel);
  if (node) module.exports = api;
  else root.VaskAtomReader = api;
})(typeof self !== "undefined" ? self : this, function (AtomModel) {
  "use strict";

  var NO_BONDS = Object.freeze([]);
  var NO_PROPERTIES = Object.freeze({});
  // 10^k exactly, for the decimal digits of a coordinate.
  var TENS = [];
  for (var t = 0, p = 1; t <= 22; t++, p *= 10) TENS.push(p);
  var LATTICE = /Lattice\s*=\s*["{}]([^"{}]+)["{}]/i;
  // Every element symbol, for atom labels (C01, H12, Cl3): the element is
  // the label's first two letters where they name one, else its first.
  var SYMBOLS = new Set(("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni " +
    "Cu Zn Ga Ge As Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd " +
    "Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U " +
    "Np Pu Am Cm Bk Cf Es Fm Md No Lr Rf Db Sg Bh Hs Mt Ds Rg Cn Nh Fl Mc Lv Ts Og").split(" "));
  var LABEL = /^([A-Za-z]{1,3})[0-9]{1,5}$/;

  // The element of an atom label (letters then digits), or null where the
  // token is not one or its letters name no element.
  function labelElement(token) {
    var m = LABEL.exec(token);
    if (!m) return null;
    var two = m[1].charAt(0).toUpperCase() + m[1].substring(1, 2).toLowerCase();
    if (two.length === 2 && SYMBOLS.has(two)) return two;
    var one = two.charAt(0);
    return SYMBOLS.has(one) ? one : null;
  }

  // An XYZ atom's first field: 1-3 letters or 1-3 digits (3Dmol's reading),
  // or an atom label.
  function elementToken(token) {
    return /^(?:[A-Za-z]{1,3}|[0-9]{1,3})$/.test(token) || labelElement(token) !== null;
  }

  function isBlank(c) {
    return c === 32 || c === 9 || c === 11 || c === 12;
  }

  // A cursor over the lines of the text (split at CR LF, LF or CR as
  // checkXyz splits), without making a string of each line.
  function lines(text) {
    var hasCr = text.indexOf("\r") >= 0;
    var end = text.length;
    // Trailing lines that trim to nothing are not part of the molecule.
    while (end > 0) {
      var lf = Math.max(text.lastIndexOf("\n", end - 1), hasCr ? text.lastIndexOf("\r", end - 1) : -1);
      if (text.slice(lf + 1, end).trim() !== "") break;
      end = lf < 0 ? 0 : lf;
    }
    var pos = 0;
    var nextLf = -2, nextCr = -2;
    var cur = { start: 0, end: 0, number: 0 };
    return {
      end: end,
      // Moves to the next line; false past the last one.
      next: function () {
        if (pos > end || end === 0) return false;
        if (nextLf < pos && nextLf !== -1) nextLf = text.indexOf("\n", pos);
        if (hasCr && nextCr < pos && nextCr !== -1) nextCr = text.indexOf("\r", pos);
        var stop = nextLf < 0 ? end : Math.min(nextLf, end);
        if (hasCr && nextCr >= 0 && nextCr < stop) stop = nextCr;
        cur.start = pos;
        cur.end = stop;
        cur.number++;
        pos = stop + 1;
        if (stop < end && text.charCodeAt(stop) === 13 && text.charCodeAt(stop + 1) === 10) pos++;
        return true;
      },
      line: cur
    };
  }

  // Parses the coordinate at text[i..end) in 3Dmol's and checkXyz's terms:
  // the number parseFloat gives for a token that checkXyz's COORDINATE
  // accepts. Sets out.value and out.next (the index after it); false when
  // the token is not such a number or needs the slow way.
  function coordinate(text, i, end, out) {
    var start = i;
    var c = text.charCodeAt(i);
    var negative = false;
    if (c === 43 || c === 45) {
      negative = c === 45;
      c = text.charCodeAt(++i);
    }
    var mantissa = 0, digits = 0, fraction = 0;
    while (i < end && c >= 48 && c <= 57) {
      mantissa = mantissa * 10 + (c - 48);
      digits++;
      c = text.charCodeAt(++i);
    }
    if (i < end && c === 46) {
      c = text.charCodeAt(++i);
      while (i < end && c >= 48 && c <= 57) {
        mantissa = mantissa * 10 + (c - 48);
        digits++;
        fraction++;
        c = text.charCodeAt(++i);
      }
    }
    if (digits === 0) return false;
    var exponent = 0;
    if (i < end && (c === 101 || c === 69)) {
      c = text.charCodeAt(++i);
      var expNegative = false;
      if (c === 43 || c === 45) {
        expNegative = c === 45;
        c = text.charCodeAt(++i);
      }
      var expDigits = 0;
      while (i < end && c >= 48 && c <= 57) {
        exponent = exponent * 10 + (c - 48);
        expDigits++;
        c = text.charCodeAt(++i);
      }
      if (expDigits === 0) return false;
      if (expNegative) exponent = -exponent;
    }
    if (i < end && !isBlank(c)) return false;
    var scale = exponent - fraction;
    var value;
    // An integer below 2^53 times or over an exact power of ten is rounded
    // once, as parseFloat rounds; anything else goes to parseFloat itself.
    if (mantissa < 9007199254740992 && scale >= -22 && scale <= 22) {
      value = scale < 0 ? mantissa / TENS[-scale] : mantissa * TENS[scale];
    } else {
      value = parseFloat(text.slice(start + (negative || text.charCodeAt(start) === 43 ? 1 : 0), i));
    }
    out.value = negative ? -value : value;
    out.next = i;
    return true;
  }

  // Reads an XYZ text into frames of 3Dmol atoms: [[atom, ...], ...], or
  // null where 3Dmol's reader must do it (a lattice in a comment line) or
  // where the text is not a well-formed XYZ file (checkXyz then says why).
  function readXyz(text) {
    var cursor = lines(text);
    var line = cursor.line;
    var frames = [];
    var elements = new Map();   // token char codes -> 3Dmol element string
    var labels = new Map();     // label char codes -> the label string
    var number = { value: 0, next: 0 };
    var xyz = [0, 0, 0];
    while (cursor.next()) {
      var count = text.slice(line.start, line.end).trim();
      if (!/^[0-9]+$/.test(count)) return null;
      var n = Number(count);
      if (n === 0 || !cursor.next()) return null;
      if (LATTICE.test(text.slice(line.start, line.end))) return null;
      // push, not new Array(n): a long array made at its length is kept
      // as a dictionary, slow to fill and to walk.
      var atoms = [];
      for (var k = 0; k < n; k++) {
        if (!cursor.next()) return null;
        var i = line.start, end = line.end;
        while (i < end && isBlank(text.charCodeAt(i))) i++;
        // The element: 1-3 letters or 1-3 digits, or a label.
        var e0 = i, key = 0, letters = 0, figures = 0;
        while (i < end && !isBlank(text.charCodeAt(i))) {
          var c = text.charCodeAt(i);
          if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122)) letters++;
          else if (c >= 48 && c <= 57) figures++;
          else return slowLines(text);
          key = key * 128 + c;
          i++;
        }
        var width = i - e0;
        var label = letters && figures;
        if (width === 0 || width > (label ? 8 : 3)) return null;
        var elem = elements.get(key);
        if (elem === undefined) {
          var token = text.slice(e0, i);
          elem = label ? labelElement(token) : token.charAt(0).toUpperCase() + token.substring(1, 2).toLowerCase();
          if (elem === null) return null;
          elements.set(key, elem);
          if (label) labels.set(key, token);
        }
        for (var d = 0; d < 3; d++) {
          while (i < end && isBlank(text.charCodeAt(i))) i++;
          if (i >= end) return null;
          if (!coordinate(text, i, end, number)) return slowLines(text);
          xyz[d] = number.value;
          i = number.next;
        }
        while (i < end && isBlank(text.charCodeAt(i))) i++;
        var atom = makeAtom(k, elem, xyz[0], xyz[1], xyz[2], label ? labels.get(key) : elem);
        if (i < end) {
          // More columns: 3Dmol reads three of them as a displacement.
          var tokens = text.slice(line.start, line.end).trim().split(/\s+/);
          if (tokens.length >= 7) {
            atom.dx = parseFloat(tokens[4]);
            atom.dy = parseFloat(tokens[5]);
            atom.dz = parseFloat(tokens[6]);
          }
        }
        atoms.push(atom);
      }
      frames.push(atoms);
    }
    return frames.length ? frames : null;
  }

  // Lines with characters beyond ASCII or numbers the quick scan does not
  // take: the whole text the checked slow way, with the same results.
  function slowLines(text) {
    var rows = text.split(/\r\n|\n|\r/);
    while (rows.length && rows[rows.length - 1].trim() === "") rows.pop();
    var COORDINATE = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;
    var frames = [];
    var r = 0;
    while (r < rows.length) {
      var count = rows[r].trim();
      if (!/^[0-9]+$/.test(count)) return null;
      var n = Number(count);
      if (n === 0 || r + 2 + n > rows.length) return null;
      if (LATTICE.test(rows[r + 1])) return null;
      // push, not new Array(n): a long array made at its length is kept
      // as a dictionary, slow to fill and to walk.
      var atoms = [];
      for (var k = 0; k < n; k++) {
        var fields = rows[r + 2 + k].trim().split(/\s+/);
        var ok = fields.length >= 4 && elementToken(fields[0]) &&
          COORDINATE.test(fields[1]) && COORDINATE.test(fields[2]) && COORDINATE.test(fields[3]);
        if (!ok) return null;
        var token = fields[0];
        var label = labelElement(token);
        var elem = label || token.charAt(0).toUpperCase() + token.substring(1, 2).toLowerCase();
        var atom = makeAtom(k, elem, parseFloat(fields[1]), parseFloat(fields[2]), parseFloat(fields[3]),
          label ? token : elem);
        if (fields.length >= 7) {
          atom.dx = parseFloat(fields[4]);
          atom.dy = parseFloat(fields[5]);
          atom.dz = parseFloat(fields[6]);
        }
        atoms.push(atom);
      }
      frames.push(atoms);
      r += 2 + n;
    }
    return frames.length ? frames : null;
  }

  // The fields 3Dmol's XYZ reader and its model give an atom, in one order
  // so every atom has the same shape. serial counts from 0, as 3Dmol's does.
  // name: the element, or the atom's label where the file gives one.
  function makeAtom(i, elem, x, y, z, name) {
    return {
      serial: i, elem: elem, atom: name, x: x, y: y, z: z, hetflag: true,
      bonds: NO_BONDS, bondOrder: NO_BONDS, properties: NO_PROPERTIES,
      style: undefined, color: undefined, model: undefined, index: i, capDrawn: false
    };
  }

  return {
    readXyz: readXyz, addModel: AtomModel.addModel, FORMAT: AtomModel.FORMAT, labelElement: labelElement,
    elementToken: elementToken, SYMBOLS: SYMBOLS
  };
});
