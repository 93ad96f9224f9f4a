// Coordinate files of a list of atoms, as 3Dmol holds them: PDB, XYZ and
// SDF (a .mol file is one SDF record). What these write, 3Dmol's own readers
// read back to the same atoms, names, residues, chains and coordinates (to
// the precision of each format), and for PDB and SDF the same bonds.
//
// An atom is 3Dmol's: elem, atom (its name), resn, resi, icode, chain,
// serial, hetflag, altLoc, b, x, y, z, model (its molecule's id), index (its
// place in that molecule) and bonds/bondOrder (indices into that molecule).
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskWriters = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var PDB_SERIALS = 99999;
  var V2000_MOST = 999;

  function padLeft(text, width) {
    text = String(text);
    return text.length >= width ? text.slice(text.length - width) : " ".repeat(width - text.length) + text;
  }

  function padRight(text, width) {
    text = String(text);
    return text.length >= width ? text.slice(0, width) : text + " ".repeat(width - text.length);
  }

  function fixed(value, places, width) {
    return padLeft(Number(value).toFixed(places), width);
  }

  // Bonds between atoms of the list only, each once, as pairs of places in
  // the list (from < to) with their order.
  function bondsWithin(atoms) {
    var place = new Map();
    atoms.forEach(function (a, i) {
      var key = a.model === undefined ? "" : a.model;
      var m = place.get(key);
      if (!m) {
        m = new Map();
        place.set(key, m);
      }
      m.set(a.index === undefined ? i : a.index, i);
    });
    var out = [];
    atoms.forEach(function (a, i) {
      var m = place.get(a.model === undefined ? "" : a.model);
      (a.bonds || []).forEach(function (b, k) {
        var j = m.get(b);
        if (j === undefined || j <= i) return;
        var order = a.bondOrder && a.bondOrder[k] !== undefined ? a.bondOrder[k] : 1;
        out.push({ from: i, to: j, order: order });
      });
    });
    return out;
  }

  // Serials beyond five digits in hybrid-36 (A0000 follows 99999), as the
  // wwPDB does for very large files.
  function pdbSerial(n) {
    if (n <= PDB_SERIALS) return padLeft(n, 5);
    var digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    var rest = n - PDB_SERIALS - 1 + 10 * Math.pow(36, 4);
    var text = "";
    for (var i = 0; i < 5; i++) {
      text = digits.charAt(rest % 36) + text;
      rest = Math.floor(rest / 36);
    }
    return text;
  }

  // An atom name whose element has one letter starts in the second column
  // (" CA "), as PDB files do; four-character names fill the field.
  function pdbName(name, elem) {
    name = String(name || elem || "X");
    if (name.length < 4 && String(elem || "").length < 2) name = " " + name;
    return padRight(name, 4);
  }

  function pdb(atoms, title) {
    // The serials as loaded when they name every atom once; else 1, 2, ...
    var seen = new Set();
    var keep = atoms.every(function (a) {
      var s = a.serial;
      if (!(Number.isInteger(s) && s > 0 && s <= PDB_SERIALS) || seen.has(s)) return false;
      seen.add(s);
      return true;
    });
    var serials = atoms.map(function (a, i) { return keep ? a.serial : i + 1; });
    var lines = [];
    if (title) lines.push(padRight("REMARK   1 " + title, 80).trimEnd());
    atoms.forEach(function (a, i) {
      var resn = String(a.resn || (a.hetflag ? "UNL" : "UNK"));
      var elem = String(a.elem || "").toUpperCase();
      var resi = Number.isInteger(a.resi) ? a.resi : 1;
      lines.push((a.hetflag ? "HETATM" : "ATOM  ") + pdbSerial(serials[i]) + " " +
        pdbName(a.atom, a.elem) + padRight(a.altLoc && a.altLoc !== " " ? a.altLoc : " ", 1) +
        padLeft(resn.slice(0, 3), 3) + " " + padRight(a.chain || " ", 1) +
        padLeft(resi, 4) + padRight(a.icode || " ", 1) + "   " +
        fixed(a.x, 3, 8) + fixed(a.y, 3, 8) + fixed(a.z, 3, 8) +
        fixed(1, 2, 6) + fixed(isFinite(a.b) ? a.b : 0, 2, 6) + "          " + padLeft(elem.slice(0, 2), 2));
      // A chain of polymer atoms ends with TER where the next atom is of
      // another chain or no polymer atom.
      var next = atoms[i + 1];
      if (!a.hetflag && (!next || next.hetflag || next.chain !== a.chain || next.model !== a.model)) {
        lines.push("TER");
      }
    });
    // CONECT for bonds that touch a hetero atom (polymer bonds are found
    // again from distances by every reader), both ways, four to a line.
    var partners = atoms.map(function () { return []; });
    bondsWithin(atoms).forEach(function (b) {
      if (!atoms[b.from].hetflag && !atoms[b.to].hetflag) return;
      partners[b.from].push(b.to);
      partners[b.to].push(b.from);
    });
    partners.forEach(function (list, i) {
      for (var k = 0; k < list.length; k += 4) {
        lines.push("CONECT" + pdbSerial(serials[i]) + list.slice(k, k + 4).map(function (j) {
          return pdbSerial(serials[j]);
        }).join(""));
      }
    });
    lines.push("END");
    return lines.join("\n") + "\n";
  }

  function xyz(atoms, title) {
    var lines = [String(atoms.length), String(title || "").replace(/[\r\n]+/g, " ")];
    atoms.forEach(function (a) {
      lines.push(padRight(a.elem || "X", 2) + " " + fixed(a.x, 5, 12) + " " + fixed(a.y, 5, 12) + " " +
        fixed(a.z, 5, 12));
    });
    return lines.join("\n") + "\n";
  }

  // MDL bond types: 1, 2, 3, and 4 for aromatic (3Dmol's 1.5).
  function mdlOrder(order) {
    if (order === 1.5) return 4;
    var n = Math.round(order);
    return n >= 1 && n <= 3 ? n : 1;
  }

  // One record; V2000 up to 999 atoms and bonds, V3000 beyond.
  function sdf(atoms, title) {
    var bonds = bondsWithin(atoms);
    var lines = [String(title || "").replace(/[\r\n]+/g, " ").slice(0, 80), "  vask      3D", ""];
    if (atoms.length <= V2000_MOST && bonds.length <= V2000_MOST) {
      lines.push(padLeft(atoms.length, 3) + padLeft(bonds.length, 3) + "  0  0  0  0  0  0  0  0999 V2000");
      atoms.forEach(function (a) {
        lines.push(fixed(a.x, 4, 10) + fixed(a.y, 4, 10) + fixed(a.z, 4, 10) + " " +
          padRight(a.elem || "X", 3) + " 0  0  0  0  0  0  0  0  0  0  0  0");
      });
      bonds.forEach(function (b) {
        lines.push(padLeft(b.from + 1, 3) + padLeft(b.to + 1, 3) + padLeft(mdlOrder(b.order), 3) + "  0  0  0  0");
      });
    } else {
      lines.push("  0  0  0     0  0            999 V3000");
      lines.push("M  V30 BEGIN CTAB");
      lines.push("M  V30 COUNTS " + atoms.length + " " + bonds.length + " 0 0 0");
      lines.push("M  V30 BEGIN ATOM");
      atoms.forEach(function (a, i) {
        lines.push("M  V30 " + (i + 1) + " " + (a.elem || "X") + " " + Number(a.x).toFixed(4) + " " +
          Number(a.y).toFixed(4) + " " + Number(a.z).toFixed(4) + " 0");
      });
      lines.push("M  V30 END ATOM");
      lines.push("M  V30 BEGIN BOND");
      bonds.forEach(function (b, i) {
        lines.push("M  V30 " + (i + 1) + " " + mdlOrder(b.order) + " " + (b.from + 1) + " " + (b.to + 1));
      });
      lines.push("M  V30 END BOND");
      lines.push("M  V30 END CTAB");
    }
    lines.push("M  END");
    lines.push("$$$$");
    return lines.join("\n") + "\n";
  }

  // A .mol file is the record alone, without the $$$$ that ends one in a set.
  function mol(atoms, title) {
    return sdf(atoms, title).replace(/\$\$\$\$\n$/, "");
  }

  // Extension (lower case) -> writer.
  var WRITERS = { pdb: pdb, xyz: xyz, sdf: sdf, mol: mol };

  return { pdb: pdb, xyz: xyz, sdf: sdf, mol: mol, WRITERS: WRITERS, bondsWithin: bondsWithin, pdbSerial: pdbSerial };
});
