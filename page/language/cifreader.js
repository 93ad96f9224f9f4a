// A reader of our own for mmCIF, in one pass over the text, giving the atom
// objects 3Dmol's reader gives. 3Dmol's splits the text into lines, copies
// every value of every loop into lists and reads the atoms from those; it
// also ignored what the archive's files say beyond the atoms themselves.
// Here: residues keep their insertion codes (pdbx_PDB_ins_code: 60A and
// 60C stay apart), names are the author's (auth_*, what a paper and a
// user call them, as PyMOL reads them) with the label_* ones beside them,
// each model (pdbx_PDB_model_num) is a frame, alternate locations follow
// the rule of every format (structure.js), and helices and sheets are the
// file's own (_struct_conf, _struct_sheet_range), guessed only where it
// lists none. Files this reader does not cover (fractional coordinates of
// small-molecule CIF, no element column) go to 3Dmol's reader: read gives
// null for them.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./structure.js"), require("./pdbreader.js"))
    : factory(root.VaskStructure, root.VaskPdbReader);
  if (node) module.exports = api;
  else root.VaskCifReader = api;
})(typeof self !== "undefined" ? self : this, function (St, Pdb) {
  "use strict";

  var NO_BONDS = Object.freeze([]);
  var NO_PROPERTIES = Object.freeze({});
  // The atom_site columns read, by their name after the category.
  var COLUMNS = ["group_pdb", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
    "label_asym_id", "label_seq_id", "pdbx_pdb_ins_code", "cartn_x", "cartn_y", "cartn_z",
    "b_iso_or_equiv", "auth_seq_id", "auth_comp_id", "auth_asym_id", "auth_atom_id", "pdbx_pdb_model_num"];

  function lineOf(text, at) {
    var n = 1;
    for (var i = text.indexOf("\n"); i >= 0 && i < at; i = text.indexOf("\n", i + 1)) n++;
    return n;
  }

  // Tokens of CIF text: t.start..t.end is the value (quotes taken off),
  // t.kind 0 at the end, 1 plain, 2 quoted or a text field.
  function Tokens(text) {
    var n = text.length;
    var t = { start: 0, end: 0, kind: 0, at: 0 };
    var pos = 0;
    t.next = function () {
      for (;;) {
        while (pos < n && text.charCodeAt(pos) <= 32) pos++;
        if (pos >= n) {
          t.kind = 0;
          return false;
        }
        var c = text.charCodeAt(pos);
        if (c === 35) {  // # comment
          var nl = text.indexOf("\n", pos);
          pos = nl < 0 ? n : nl + 1;
          continue;
        }
        t.at = pos;
        var lineStart = pos === 0 || text.charCodeAt(pos - 1) === 10 || text.charCodeAt(pos - 1) === 13;
        if (c === 59 && lineStart) {  // ; text field, to the next line that starts with ;
          var close = pos;
          for (;;) {
            close = text.indexOf(";", close + 1);
            if (close < 0) throw St.problem(lineOf(text, pos), null, "the text field that starts here (a line starting with ;) is never closed");
            var before = text.charCodeAt(close - 1);
            if (before === 10 || before === 13) break;
          }
          t.start = pos + 1;
          t.end = close - 1;
          t.kind = 2;
          pos = close + 1;
          return true;
        }
        if (c === 39 || c === 34) {  // 'quoted' or "quoted": closed by the quote before a blank
          var q = pos + 1;
          for (;;) {
            q = text.indexOf(c === 39 ? "'" : '"', q);
            var eol = text.indexOf("\n", pos);
            if (q < 0 || (eol >= 0 && q > eol)) throw St.problem(lineOf(text, pos), null, "a quoted value is not closed on its line");
            if (q + 1 >= n || text.charCodeAt(q + 1) <= 32) break;
            q++;
          }
          t.start = pos + 1;
          t.end = q;
          t.kind = 2;
          pos = q + 1;
          return true;
        }
        t.start = pos;
        while (pos < n && text.charCodeAt(pos) > 32) pos++;
        t.end = pos;
        t.kind = 1;
        return true;
      }
    };
    t.text = function () { return text.slice(t.start, t.end); };
    // The next token where it is a plain value that cannot end a loop (the
    // bulk of an atom_site loop), read here without the general way's
    // checks; false where the general way must read it.
    t.plain = function () {
      var p = pos;
      while (p < n && text.charCodeAt(p) <= 32) p++;
      if (p >= n) return false;
      var c = text.charCodeAt(p);
      if (c === 35 || c === 39 || c === 34 || c === 59 || c === 95) return false;
      var lower = c | 32;
      if ((lower === 108 || lower === 100 || lower === 115 || lower === 103) &&
          (text.charCodeAt(p + 4) === 95 || text.charCodeAt(p + 6) === 95)) return false;
      t.at = t.start = p;
      while (p < n && text.charCodeAt(p) > 32) p++;
      t.end = pos = p;
      t.kind = 1;
      return true;
    };
    return t;
  }

  function isTag(text, t) { return t.kind === 1 && text.charCodeAt(t.start) === 95; }
  // A reserved word (loop_, data_...) at the token's start, in any case,
  // told without making a string: every value of a loop is asked.
  function isWord(text, t, word) {
    if (t.kind !== 1 || t.end - t.start < word.length) return false;
    for (var i = 0; i < word.length; i++) {
      var c = text.charCodeAt(t.start + i);
      if (c >= 65 && c <= 90) c += 32;
      if (c !== word.charCodeAt(i)) return false;
    }
    return true;
  }
  // "_atom_site.Cartn_x" and "_atom_site_Cartn_x" alike, as 3Dmol takes them.
  function tagName(text, t) {
    return text.slice(t.start, t.end).toLowerCase().replace(".", "_");
  }

  function read(text) {
    var t = Tokens(text);
    var strings = St.Strings(text);
    var frames = [];
    var ranges = new St.Ranges();
    var sawAtoms = false, sawSites = false;
    var more = t.next();
    while (more) {
      if (isWord(text, t, "loop_")) {
        var tags = [];
        more = t.next();
        while (more && isTag(text, t)) {
          tags.push(tagName(text, t));
          more = t.next();
        }
        if (tags.length && tags[0].indexOf("_atom_site_") === 0) sawSites = true;
        if (tags.length && tags[0].indexOf("_atom_site_") === 0 && tags.indexOf("_atom_site_cartn_x") >= 0) {
          if (tags.indexOf("_atom_site_type_symbol") < 0) return null;
          more = more && atomSite(text, t, tags, strings, frames);
          sawAtoms = true;
        } else if (tags.length && (tags[0].indexOf("_struct_conf_") === 0 || tags[0].indexOf("_struct_sheet_range_") === 0)) {
          more = more && structure(text, t, tags, ranges);
        } else {
          while (more && !(t.kind === 1 && (isTag(text, t) || isWord(text, t, "loop_") || isWord(text, t, "data_")))) more = t.next();
        }
      } else if (isTag(text, t)) {
        var tag = tagName(text, t);
        if (tag.indexOf("_atom_site_") === 0 && !sawAtoms) return null;
        more = t.next();
        if (more && !isTag(text, t) && !isWord(text, t, "loop_")) more = t.next();
      } else {
        more = t.next();
      }
    }
    // No atom sites at all: a file of no atoms, told as such. Sites of
    // another kind (fractional coordinates, no element) are 3Dmol's to read.
    if (!sawAtoms) return sawSites ? null : { frames: [], ranges: ranges, conect: null };
    return { frames: frames, ranges: ranges, conect: null };
  }

  function endOfLoop(text, t) {
    if (t.kind !== 1) return false;
    var c = text.charCodeAt(t.start);
    if (c === 95) return true;
    c |= 32;
    if (c !== 108 && c !== 100 && c !== 115 && c !== 103) return false;
    return isWord(text, t, "loop_") || isWord(text, t, "data_") || isWord(text, t, "save_") ||
      isWord(text, t, "stop_") || isWord(text, t, "global_");
  }

  // The rows of the atom_site loop, each an atom; a new model number
  // starts a frame.
  function atomSite(text, t, tags, strings, frames) {
    var ncol = tags.length;
    var role = new Int8Array(ncol).fill(-1);
    var has = new Uint8Array(COLUMNS.length);
    for (var c = 0; c < ncol; c++) {
      var k = COLUMNS.indexOf(tags[c].slice("_atom_site_".length));
      if (k >= 0 && !has[k]) {
        role[c] = k;
        has[k] = 1;
      }
    }
    // A loop without a coordinate's column would otherwise be told, row by
    // row, as a value that is not a number.
    for (var k2 = 8; k2 <= 10; k2++) {
      if (!has[k2]) {
        throw St.problem(lineOf(text, t.at), "atom_site", "the loop has no _atom_site." +
          ["Cartn_x", "Cartn_y", "Cartn_z"][k2 - 8] + " column, so its atoms have no " + "xyz".charAt(k2 - 8));
      }
    }
    var starts = new Int32Array(COLUMNS.length), ends = new Int32Array(COLUMNS.length);
    var kinds = new Int8Array(COLUMNS.length);
    var elements = new Map();
    var atoms = [];
    var model = null;
    var row = 0, col = 0, rowAt = 0;
    var lastResi = NaN, lastIcode = "", rescode = "";
    var more;
    function value(k) { return strings(starts[k], ends[k]); }
    function num(k, what) {
      var v = Pdb.number(text, starts[k], ends[k]);
      if (!isFinite(v)) throw St.problem(lineOf(text, rowAt), "atom_site", "the atom's " + what + " is not a number");
      return v;
    }
    // The loop's first value is the token at hand.
    for (more = true; more && !endOfLoop(text, t); more = t.plain() || t.next()) {
      if (col === 0) rowAt = t.at;
      var r = role[col];
      if (r >= 0) {
        starts[r] = t.start;
        ends[r] = t.end;
        kinds[r] = t.kind;
      }
      if (++col < ncol) continue;
      col = 0;
      var serial = row++;
      var group = has[0] ? value(0) : "";
      if (group === "TER") continue;
      if (has[16]) {
        var m = value(16);
        if (model !== null && m !== model && atoms.length) {
          frames.push(atoms);
          atoms = [];
        }
        model = m;
      }
      var x = num(8, "x"), y = num(9, "y"), z = num(10, "z");
      var label = has[5] ? value(5) : undefined;
      var chain = has[14] ? value(14) : label;
      var seq = has[12] ? value(12) : has[6] ? value(6) : undefined;
      var resi = seq === undefined ? undefined : parseInt(seq, 10);
      var resn = has[13] ? value(13) : has[4] ? value(4) : undefined;
      var name = has[15] ? value(15) : has[2] ? value(2) : undefined;
      if (name !== undefined && name.indexOf('"') >= 0) name = name.replace(/"/g, "");
      var symbol = value(1);
      var elem = elements.get(symbol);
      if (elem === undefined) {
        var e = symbol.replace(/\(?\+?\d+.*/, "");
        elem = e === "" ? "" : e[0].toUpperCase() + e.substring(1, 2).toLowerCase();
        elements.set(symbol, elem);
      }
      var alt = has[3] ? value(3) : ".";
      var ins = has[7] ? value(7) : "?";
      var icode = (ins === "?" || ins === ".") && kinds[7] === 1 ? " " : ins;
      // One rescode string for all the atoms of a residue.
      if (resi !== lastResi || icode !== lastIcode) {
        lastResi = resi;
        lastIcode = icode;
        rescode = resi + (icode !== " " ? "^" + icode : "");
      }
      atoms.push({
        x: x, y: y, z: z, chain: chain, lchain: label, resi: resi, resn: resn,
        atom: name, hetflag: !has[0] || group === "HETA" || group === "HETATM",
        b: has[11] ? Pdb.number(text, starts[11], ends[11]) : undefined, elem: elem,
        bonds: NO_BONDS, ss: "c", serial: serial, bondOrder: NO_BONDS, properties: NO_PROPERTIES,
        altLoc: (alt === "." || alt === "?") && kinds[3] === 1 ? " " : alt, icode: icode,
        rescode: rescode,
        index: atoms.length, reschain: undefined, ssbegin: undefined, ssend: undefined,
        style: undefined, color: undefined, model: undefined
      });
    }
    if (col !== 0) {
      throw St.problem(lineOf(text, rowAt), "atom_site", "the last row has " + col + " of the loop's " + ncol + " values");
    }
    if (atoms.length) frames.push(atoms);
    return more;
  }

  // _struct_conf (helices: conf_type_id HELX...) and _struct_sheet_range,
  // by author chain and residue number where the file gives them.
  function structure(text, t, tags, ranges) {
    var sheet = tags[0].indexOf("_struct_sheet_range_") === 0;
    var prefix = sheet ? "_struct_sheet_range_" : "_struct_conf_";
    function column(name) { return tags.indexOf(prefix + name); }
    var type = column("conf_type_id");
    var chain = column("beg_auth_asym_id"), first = column("beg_auth_seq_id"), last = column("end_auth_seq_id");
    if (chain < 0 || first < 0 || last < 0) {
      chain = column("beg_label_asym_id");
      first = column("beg_label_seq_id");
      last = column("end_label_seq_id");
    }
    var row = [];
    var more;
    for (more = true; more && !endOfLoop(text, t); more = t.next()) {
      row.push(text.slice(t.start, t.end));
      if (row.length < tags.length) continue;
      var kind = sheet ? "s" : type >= 0 && /^HELX/i.test(row[type]) ? "h" : null;
      if (kind && chain >= 0 && first >= 0 && last >= 0) {
        ranges.add(kind, row[chain], parseInt(row[first], 10), parseInt(row[last], 10));
      }
      row = [];
    }
    return more;
  }

  return { read: read };
});
