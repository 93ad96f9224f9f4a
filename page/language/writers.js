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
  var PDB_TITLE_LINES = 4;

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

  // A text broken into lines of `width` columns at its spaces; a word
  // longer than a line fills the line it starts on and goes on in the next.
  function wrap(text, width) {
    var lines = [], line = "";
    text.split(" ").forEach(function (word) {
      if (word === "") return;
      if (line && line.length + 1 + word.length <= width) {
        line += " " + word;
        return;
      }
      if (word.length <= width) {
        if (line) lines.push(line);
        line = word;
        return;
      }
      for (line = line ? line + " " + word : word; line.length > width; line = line.slice(width)) {
        lines.push(line.slice(0, width));
      }
    });
    if (line) lines.push(line);
    return lines;
  }

  // A file's title in at most `most` lines of `width` columns. title: a
  // text, or { head, items } for a head followed by a list ("x.pdb written
  // by vask from" and the files it came from), each item named once, and
  // as many in full as fit, the rest counted ("a.pdb, b.cif and 3 more").
  function titleLines(title, width, most) {
    var head = typeof title === "object" && title ? title.head : String(title || "");
    var items = typeof title === "object" && title ? Array.from(new Set(title.items)) : [];
    function clean(text) { return String(text).replace(/[\r\n]+/g, " "); }
    function lines(k) {
      var rest = items.length - k;
      return wrap(clean(head) + (k ? " " + items.slice(0, k).map(clean).join(", ") : "") +
        (rest ? " and " + rest + " more" : ""), width);
    }
    var got = lines(items.length);
    if (got.length > most && items.length > 1) {
      // The first item always, then as many more as fit.
      got = lines(1);
      for (var k = 2; k < items.length; k++) {
        var next = lines(k);
        if (next.length > most) break;
        got = next;
      }
    }
    return got.slice(0, most);
  }

  // Molecule id -> (index in that molecule -> place in the list).
  function placesOf(atoms) {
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
    return place;
  }

  // Bonds between atoms of the list only, each once, as pairs of places in
  // the list (from < to) with their order.
  function bondsWithin(atoms) {
    var place = placesOf(atoms);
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

  // A coordinate in its 8 columns: three decimals, fewer for the rare
  // value that would not fit (never cut off).
  function pdbCoordinate(v) {
    // The common case by integer arithmetic: toFixed on 300,000 numbers
    // is a good part of saving a large molecule.
    if (v > -999.9995 && v < 9999.9995) {
      var n = Math.round(v * 1000);
      var sign = n < 0 ? "-" : "";
      if (n < 0) n = -n;
      var frac = n % 1000;
      var text3 = sign + ((n - frac) / 1000) + (frac < 10 ? ".00" : frac < 100 ? ".0" : ".") + frac;
      if (text3.length <= 8) return text3.padStart(8);
    }
    for (var places = 3; places >= 0; places--) {
      var text = v.toFixed(places);
      if (text.length <= 8) return text.padStart(8);
    }
    throw new Error("the coordinate " + v + " does not fit in a PDB file (at most 8 characters)");
  }

  // Bytes written one by one into a buffer that grows: a PDB file of
  // 100,000 atoms built as strings spends most of its time collecting
  // their garbage.
  function byteWriter(size) {
    var buf = new Uint8Array(size);
    var at = 0;
    function room(n) {
      if (at + n <= buf.length) return;
      var bigger = new Uint8Array(Math.max(buf.length * 2, at + n));
      bigger.set(buf.subarray(0, at));
      buf = bigger;
    }
    // ASCII only, as PDB files are; anything else becomes '?'.
    function text(s) {
      room(s.length);
      for (var i = 0; i < s.length; i++) {
        var c = s.charCodeAt(i);
        buf[at++] = c < 128 ? c : 63;
      }
    }
    // s right-aligned in width columns (its last ones if it is longer).
    function right(s, width) {
      room(width);
      var skip = s.length > width ? s.length - width : 0;
      for (var k = s.length - skip; k < width; k++) buf[at++] = 32;
      for (var i = skip; i < s.length; i++) {
        var c = s.charCodeAt(i);
        buf[at++] = c < 128 ? c : 63;
      }
    }
    // s left-aligned in width columns (cut to them).
    function left(s, width) {
      room(width);
      for (var i = 0; i < width; i++) {
        var c = i < s.length ? s.charCodeAt(i) : 32;
        buf[at++] = c < 128 ? c : 63;
      }
    }
    return {
      text: text, right: right, left: left,
      done: function () { return buf.subarray(0, at); }
    };
  }

  // A B-factor in its 6 columns with two decimals, held to what fits.
  function pdbFactor(b) {
    if (!isFinite(b)) b = 0;
    b = Math.min(999.99, Math.max(-99.99, b));
    var n = Math.round(b * 100);
    var sign = n < 0 ? "-" : "";
    if (n < 0) n = -n;
    var frac = n % 100;
    return (sign + ((n - frac) / 100) + (frac < 10 ? ".0" : ".") + frac).padStart(6);
  }

  function pdb(atoms, title) {
    var n = atoms.length;
    // The serials as loaded when they name every atom once; else 1, 2, ...
    var seen = new Uint8Array(PDB_SERIALS + 1);
    var keep = true;
    for (var i = 0; i < n && keep; i++) {
      var s = atoms[i].serial;
      if (!(Number.isInteger(s) && s > 0 && s <= PDB_SERIALS) || seen[s]) keep = false;
      else seen[s] = 1;
    }
    var serials = new Array(n);
    for (i = 0; i < n; i++) serials[i] = pdbSerial(keep ? atoms[i].serial : i + 1);
    var out = byteWriter(n * 82 + 1024);
    // A title longer than a line goes on in more REMARK lines, as PDB
    // continues free text.
    titleLines(title, 80 - "REMARK   1 ".length, PDB_TITLE_LINES).forEach(function (line) {
      out.text("REMARK   1 " + line + "\n");
    });
    // Names, elements and residues repeat from atom to atom: each text is
    // made once.
    var names = new Map();
    var elements = new Map();
    var residue = null;
    var residueText = "";
    for (i = 0; i < n; i++) {
      var a = atoms[i];
      var nameKey = a.atom + "|" + a.elem;
      var name = names.get(nameKey);
      if (name === undefined) {
        name = pdbName(a.atom, a.elem);
        names.set(nameKey, name);
      }
      var elem = elements.get(a.elem);
      if (elem === undefined) {
        elem = String(a.elem || "").toUpperCase().slice(0, 2).padStart(2);
        elements.set(a.elem, elem);
      }
      if (residue === null || residue.resn !== a.resn || residue.chain !== a.chain || residue.resi !== a.resi ||
          residue.icode !== a.icode || residue.hetflag !== a.hetflag) {
        residue = a;
        residueText = String(a.resn || (a.hetflag ? "UNL" : "UNK")).slice(0, 3).padStart(3) + " " +
          (a.chain ? String(a.chain).charAt(0) : " ") +
          String(Number.isInteger(a.resi) ? a.resi : 1).padStart(4).slice(-4) +
          (a.icode ? String(a.icode).charAt(0) : " ");
      }
      out.text(a.hetflag ? "HETATM" : "ATOM  ");
      out.text(serials[i]);
      out.text(" ");
      out.left(name, 4);
      out.left(a.altLoc ? String(a.altLoc) : " ", 1);
      out.text(residueText);
      out.text("   ");
      out.text(pdbCoordinate(a.x));
      out.text(pdbCoordinate(a.y));
      out.text(pdbCoordinate(a.z));
      out.text("  1.00");
      out.text(pdbFactor(a.b));
      out.text("          ");
      out.text(elem);
      out.text("\n");
      // A chain of polymer atoms ends with TER where the next atom is of
      // another chain or no polymer atom.
      var next = atoms[i + 1];
      if (!a.hetflag && (!next || next.hetflag || next.chain !== a.chain || next.model !== a.model)) {
        out.text("TER\n");
      }
    }
    var lines = [];
    // CONECT for bonds that touch a hetero atom (polymer bonds are found
    // again from distances by every reader), both ways, four to a line.
    var hetero = [];
    for (i = 0; i < n; i++) if (atoms[i].hetflag) hetero.push(i);
    if (hetero.length) {
      var partners = new Map();
      var add = function (from, to) {
        var list = partners.get(from);
        if (!list) partners.set(from, list = []);
        if (list.indexOf(to) < 0) list.push(to);
      };
      var place = placesOf(atoms);
      hetero.forEach(function (i) {
        var a = atoms[i];
        var m = place.get(a.model === undefined ? "" : a.model);
        (a.bonds || []).forEach(function (bonded) {
          var j = m.get(bonded);
          if (j === undefined) return;
          add(i, j);
          add(j, i);
        });
      });
      Array.from(partners.keys()).sort(function (x, y) { return x - y; }).forEach(function (i) {
        var list = partners.get(i).sort(function (x, y) { return x - y; });
        for (var k = 0; k < list.length; k += 4) {
          lines.push("CONECT" + serials[i] + list.slice(k, k + 4).map(function (j) { return serials[j]; }).join(""));
        }
      });
    }
    lines.push("END");
    out.text(lines.join("\n") + "\n");
    return new TextDecoder().decode(out.done());
  }

  function xyz(atoms, title) {
    var lines = [String(atoms.length), titleLines(title, Infinity, 1).join("")];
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
    var lines = [titleLines(title, 80, 1).join(""), "  vask      3D", ""];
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

  return { pdb: pdb, xyz: xyz, sdf: sdf, mol: mol, WRITERS: WRITERS, bondsWithin: bondsWithin, pdbSerial: pdbSerial,
    titleLines: titleLines };
});
