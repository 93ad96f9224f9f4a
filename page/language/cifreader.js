// A reader of our own for CIF, macromolecular (mmCIF) and small-molecule
// alike, in one pass over the text (its grammar is ciftext.js's), giving
// the atom objects 3Dmol's reader gives. 3Dmol's splits the text into
// lines, copies every value of every loop into lists and reads the atoms
// from those; it took only spaces between values (a tab-separated row came
// out at 0,0,0), skipped a block named data_global, the block a crystal
// library names its one structure, and read a loop's tag line as a tag
// whatever stood after it. It also ignored what the archive's files say
// beyond the atoms themselves. Here: residues keep their insertion codes
// (pdbx_PDB_ins_code: 60A and 60C stay apart), names are the author's
// (auth_*, what a paper and a user call them, as PyMOL reads them) with the
// label_* ones beside them, each model (pdbx_PDB_model_num) is a frame,
// alternate locations follow the rule of every format (structure.js), and
// helices and sheets are the file's own (_struct_conf,
// _struct_sheet_range), guessed only where it lists none, and a table
// without group_PDB (gemmi 0.5 writes none) has its hetero atoms told by
// their entities (cifentities.js), not every atom hetero. Atoms given in
// fractions of the cell (_atom_site_fract_*) are turned into Å by the
// block's cell as 3Dmol turns them, and take their name from their label.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./structure.js"), require("./ciftext.js"), require("./atomreader.js"),
    require("./cifentities.js"))
    : factory(root.VaskStructure, root.VaskCifText, root.VaskAtomReader, root.VaskCifEntities);
  if (node) module.exports = api;
  else root.VaskCifReader = api;
})(typeof self !== "undefined" ? self : this, function (St, Cif, AtomReader, Entities) {
  "use strict";

  var NO_BONDS = Object.freeze([]);
  var NO_PROPERTIES = Object.freeze({});
  // The atom_site columns read, by their name after the category.
  var COLUMNS = ["group_pdb", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
    "label_asym_id", "label_seq_id", "pdbx_pdb_ins_code", "cartn_x", "cartn_y", "cartn_z",
    "b_iso_or_equiv", "auth_seq_id", "auth_comp_id", "auth_asym_id", "auth_atom_id", "pdbx_pdb_model_num",
    "fract_x", "fract_y", "fract_z", "label", "label_entity_id"];
  var CARTN = 8, FRACT = 17, LABEL = 20, ENTITY = 21;
  var isTag = Cif.isTag, isWord = Cif.isWord, isExactly = Cif.isExactly, tagName = Cif.tagName;
  var endOfLoop = Cif.endOfLoop, lineOf = Cif.lineOf;
  // An entity or a subchain given by single items (a file of one).
  var ONE_ROW = new Set(["_entity_id", "_entity_type", "_struct_asym_id", "_struct_asym_entity_id"]);

  function isAtomSite(tag) {
    return tag === "_atom_site_cartn_x" || tag === "_atom_site_fract_x";
  }

  // What a data block has told so far: the single items of its cell and
  // atom site (an atom given without a loop), and the frames of its atoms
  // given in fractions, to be turned once the block's cell is known; its
  // entities' types and subchains' entities, and the models whose atoms
  // wait for those to be told hetero or not (undecided).
  function Block(frames) {
    return {
      items: new Map(), sites: false, fractions: [], first: frames.length, at: 0,
      entities: new Map(), asyms: null, undecided: []
    };
  }

  function read(text) {
    var t = Cif.Tokens(text);
    var strings = St.Strings(text);
    var frames = [];
    var ranges = new St.Ranges();
    var block = Block(frames);
    var more = t.next();
    while (more) {
      if (t.kind === Cif.PLAIN && (isWord(text, t, "data_") || isExactly(text, t, "global_"))) {
        endBlock(text, block, strings, frames);
        block = Block(frames);
        more = t.next();
      } else if (isWord(text, t, "save_")) {
        // A save frame (a dictionary's definition) describes no atoms of
        // the block: passed over to its closing save_.
        var frameAt = t.at;
        do more = t.next(); while (more && !isExactly(text, t, "save_"));
        if (!more) throw St.problem(lineOf(text, frameAt), null, "the save frame that starts here is never closed (a save_ on its own)");
        more = t.next();
      } else if (isExactly(text, t, "loop_")) {
        var tags = [];
        var loopAt = t.at;
        more = t.next();
        while (more && isTag(text, t)) {
          tags.push(tagName(text, t));
          more = t.next();
        }
        var prefix = tags.length ? tags[0] : "";
        if (prefix.indexOf("_atom_site_") === 0 && tags.some(isAtomSite)) {
          var table = Sites(text, tags, strings, frames, more ? t.at : loopAt);
          more = more && rows(text, t, table);
          table.end(block);
          block.sites = true;
        } else if (prefix.indexOf("_struct_conf_") === 0 || prefix.indexOf("_struct_sheet_range_") === 0) {
          more = more && structure(text, t, tags, ranges);
        } else if (tags.indexOf("_entity_id") >= 0 && tags.indexOf("_entity_type") >= 0) {
          more = more && pairs(text, t, tags, "_entity_id", "_entity_type", block.entities);
        } else if (tags.indexOf("_struct_asym_id") >= 0 && tags.indexOf("_struct_asym_entity_id") >= 0) {
          block.asyms = block.asyms || new Map();
          more = more && pairs(text, t, tags, "_struct_asym_id", "_struct_asym_entity_id", block.asyms);
        } else {
          while (more && !endOfLoop(text, t)) more = t.next();
        }
      } else if (isTag(text, t)) {
        var tag = tagName(text, t);
        var tagAt = t.at;
        more = t.next();
        if (more && !endOfLoop(text, t)) {
          if (tag.indexOf("_atom_site_") === 0 || tag.indexOf("_cell_") === 0 || ONE_ROW.has(tag)) {
            block.items.set(tag, { start: t.start, end: t.end, kind: t.kind, at: tagAt });
          }
          more = t.next();
        }
      } else {
        more = t.next();
      }
    }
    endBlock(text, block, strings, frames);
    return { frames: frames, ranges: ranges, conect: null };
  }

  // The rows of an atom_site loop, each an atom; the loop's first value is
  // the token at hand.
  function rows(text, t, table) {
    var ncol = table.ncol, role = table.role, starts = table.starts, ends = table.ends, kinds = table.kinds;
    var col = 0, more;
    for (more = true; more && !endOfLoop(text, t); more = t.plain() || t.next()) {
      if (col === 0) table.rowAt = t.at;
      var r = role[col];
      if (r >= 0) {
        starts[r] = t.start;
        ends[r] = t.end;
        kinds[r] = t.kind;
      }
      if (++col < ncol) continue;
      col = 0;
      table.row();
    }
    if (col !== 0) {
      throw St.problem(lineOf(text, table.rowAt), "atom_site", "the last row has " + col + " of the loop's " + ncol + " values");
    }
    return more;
  }

  // An atom given by single items (a structure of one atom, or one site
  // written without a loop), and the block's fractions turned into Å.
  function endBlock(text, block, strings, frames) {
    var items = block.items;
    if (!block.sites && (items.has("_atom_site_cartn_x") || items.has("_atom_site_fract_x"))) {
      var tags = [];
      items.forEach(function (v, tag) { if (tag.indexOf("_atom_site_") === 0) tags.push(tag); });
      var table = Sites(text, tags, strings, frames, items.get(tags[0]).at);
      tags.forEach(function (tag, c) {
        var r = table.role[c], v = items.get(tag);
        if (r < 0) return;
        table.starts[r] = v.start;
        table.ends[r] = v.end;
        table.kinds[r] = v.kind;
      });
      table.rowAt = items.get(tags[0]).at;
      table.row();
      table.end(block);
    }
    heteroAtoms(text, block);
    if (!block.fractions.length) return;
    var cell = cellMatrix(text, block);
    block.fractions.forEach(function (f) {
      var atoms = frames[f];
      for (var i = 0; i < atoms.length; i++) {
        var a = atoms[i], x = a.x, y = a.y, z = a.z;
        a.x = cell[0] * x + cell[1] * y + cell[2] * z;
        a.y = cell[3] * x + cell[4] * y + cell[5] * z;
        a.z = cell[6] * x + cell[7] * y + cell[8] * z;
      }
    });
  }

  // The hetero flags of the block's atoms read from a table without
  // group_PDB, once the block has told its entities (cifentities.js).
  function heteroAtoms(text, block) {
    if (!block.undecided.length) return;
    var items = block.items;
    function item(tag) {
      var v = items.get(tag);
      return v ? text.slice(v.start, v.end) : undefined;
    }
    if (items.has("_entity_id") && items.has("_entity_type")) block.entities.set(item("_entity_id"), item("_entity_type"));
    if (items.has("_struct_asym_id") && items.has("_struct_asym_entity_id")) {
      block.asyms = block.asyms || new Map();
      block.asyms.set(item("_struct_asym_id"), item("_struct_asym_entity_id"));
    }
    block.undecided.forEach(function (u) { Entities.decide(u.atoms, u.entities, block.entities, block.asyms); });
  }

  // The block's cell as 3Dmol's conversionMatrix3 makes it (a along x, b
  // in the xy plane), angles of 90° where the file gives none.
  function cellMatrix(text, block) {
    function item(name) {
      var v = block.items.get("_cell_" + name);
      return v ? Cif.number(text, v.start, v.end) : NaN;
    }
    var a = item("length_a"), b = item("length_b"), c = item("length_c");
    if (!(a > 0 && b > 0 && c > 0)) {
      throw St.problem(lineOf(text, block.at), "atom_site", "the atoms are given in fractions of the cell, " +
        "but the block gives no cell lengths (_cell_length_a, _b and _c)");
    }
    var rad = Math.PI / 180;
    var alpha = (item("angle_alpha") || 90) * rad, beta = (item("angle_beta") || 90) * rad;
    var gamma = (item("angle_gamma") || 90) * rad;
    var ca = Math.cos(alpha), cb = Math.cos(beta), cg = Math.cos(gamma), sg = Math.sin(gamma);
    var volume = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
    if (!(volume > 0) || !(sg > 0)) {
      throw St.problem(lineOf(text, block.at), "atom_site", "the cell's angles make no cell (no volume)");
    }
    return [a, b * cg, c * cb, 0, b * sg, c * (ca - cb * cg) / sg, 0, 0, c * Math.sqrt(volume) / sg];
  }

  // The element of a small-molecule site label (Si1, CL2, H1A, O1_2): its
  // leading letters, two where they name an element.
  function labelElement(label) {
    var m = /^[A-Za-z]+/.exec(label.split("_")[0]);
    if (!m) return "X";
    var two = m[0].charAt(0).toUpperCase() + m[0].substring(1, 2).toLowerCase();
    if (two.length === 2 && AtomReader.SYMBOLS.has(two)) return two;
    return AtomReader.SYMBOLS.has(two.charAt(0)) ? two.charAt(0) : "X";
  }

  // An atom_site table: which column holds what, and row() making the atom
  // of the values at hand (starts, ends, kinds by COLUMNS); a new model
  // number starts a frame. end(block) hands the last frame over.
  function Sites(text, tags, strings, frames, at) {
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
    var cartesian = has[CARTN] && has[CARTN + 1] && has[CARTN + 2];
    var fractional = !cartesian && has[FRACT] && has[FRACT + 1] && has[FRACT + 2];
    // A loop without a coordinate's column would otherwise be told, row by
    // row, as a value that is not a number.
    if (!cartesian && !fractional) {
      var base = has[CARTN] || has[CARTN + 1] || has[CARTN + 2] ? CARTN : FRACT;
      for (var k2 = base; k2 < base + 3; k2++) {
        if (!has[k2]) {
          var column = (base === CARTN ? "Cartn_" : "fract_") + "xyz".charAt(k2 - base);
          throw St.problem(lineOf(text, at), "atom_site", "the loop has no _atom_site." + column +
            " column, so its atoms have no " + "xyz".charAt(k2 - base));
        }
      }
    }
    var xyz = cartesian ? CARTN : FRACT;
    var starts = new Int32Array(COLUMNS.length), ends = new Int32Array(COLUMNS.length);
    var kinds = new Int8Array(COLUMNS.length);
    var elements = new Map();
    var atoms = [];
    var model = null;
    var serial = 0;
    var lastResi = NaN, lastIcode = "", rescode = "";
    // Without group_PDB the block's entities tell the hetero atoms.
    var undecided = !has[0], entities = [];
    var table = { ncol: ncol, role: role, starts: starts, ends: ends, kinds: kinds, rowAt: at };
    var firstFrame = frames.length;
    function value(k) { return strings(starts[k], ends[k]); }
    function num(k, what) {
      var v = Cif.number(text, starts[k], ends[k]);
      if (!isFinite(v)) throw St.problem(lineOf(text, table.rowAt), "atom_site", "the atom's " + what + " is not a number");
      return v;
    }
    function elementOf(name, hetflag, resn) {
      if (has[1]) {
        var symbol = value(1);
        var elem = elements.get(symbol);
        if (elem === undefined) {
          var e = symbol.replace(/\(?\+?\d+.*/, "");
          elem = e === "" ? "" : e[0].toUpperCase() + e.substring(1, 2).toLowerCase();
          elements.set(symbol, elem);
        }
        return elem;
      }
      if (has[LABEL]) return labelElement(value(LABEL));
      if (name === undefined) return "X";
      return St.POLYMER.has(resn) ? St.polymerElement(name) : St.nameToElem(name.substring(0, 2), !hetflag);
    }
    table.row = function () {
      var index = serial++;
      var group = has[0] ? value(0) : "";
      if (group === "TER") return;
      if (has[16]) {
        var m = value(16);
        if (model !== null && m !== model && atoms.length) {
          frame();
        }
        model = m;
      }
      var x = num(xyz, "x"), y = num(xyz + 1, "y"), z = num(xyz + 2, "z");
      var label = has[5] ? value(5) : undefined;
      var chain = has[14] ? value(14) : label;
      var seq = has[12] ? value(12) : has[6] ? value(6) : undefined;
      var resi = seq === undefined ? undefined : parseInt(seq, 10);
      var resn = has[13] ? value(13) : has[4] ? value(4) : undefined;
      var name = has[15] ? value(15) : has[2] ? value(2) : has[LABEL] ? value(LABEL) : undefined;
      if (name !== undefined && name.indexOf('"') >= 0) name = name.replace(/"/g, "");
      var hetflag = undecided ? !Entities.standard(resn) : group === "HETA" || group === "HETATM";
      if (undecided) entities.push(has[ENTITY] ? value(ENTITY) : undefined);
      // A file without the column has none, as one giving ? or . has.
      var alt = has[3] ? value(3) : ".";
      var ins = has[7] ? value(7) : "?";
      var icode = (ins === "?" || ins === ".") && (!has[7] || kinds[7] === Cif.PLAIN) ? " " : ins;
      // One rescode string for all the atoms of a residue.
      if (resi !== lastResi || icode !== lastIcode) {
        lastResi = resi;
        lastIcode = icode;
        rescode = resi + (icode !== " " ? "^" + icode : "");
      }
      atoms.push({
        x: x, y: y, z: z, chain: chain, lchain: label, resi: resi, resn: resn,
        atom: name, hetflag: hetflag, b: has[11] ? Cif.number(text, starts[11], ends[11]) : undefined,
        elem: elementOf(name, hetflag, resn),
        bonds: NO_BONDS, ss: "c", serial: index, bondOrder: NO_BONDS, properties: NO_PROPERTIES,
        altLoc: (alt === "." || alt === "?") && (!has[3] || kinds[3] === Cif.PLAIN) ? " " : alt, icode: icode,
        rescode: rescode,
        index: atoms.length, reschain: undefined, ssbegin: undefined, ssend: undefined,
        style: undefined, color: undefined, model: undefined
      });
    };
    var waiting = [];
    function frame() {
      frames.push(atoms);
      if (undecided) waiting.push({ atoms: atoms, entities: entities });
      atoms = [];
      entities = [];
    }
    table.end = function (block) {
      if (atoms.length) frame();
      Array.prototype.push.apply(block.undecided, waiting);
      waiting = [];
      if (!fractional) return;
      block.at = at;
      for (var f = firstFrame; f < frames.length; f++) block.fractions.push(f);
    };
    return table;
  }

  // _struct_conf (helices: conf_type_id HELX...) and _struct_sheet_range,
  // by author chain and residue number where the file gives them.
  // A loop's two columns as a map from the first's values to the
  // second's (_entity's types, _struct_asym's entities).
  function pairs(text, t, tags, key, value, map) {
    var k = tags.indexOf(key), v = tags.indexOf(value);
    var row = [];
    var more;
    for (more = true; more && !endOfLoop(text, t); more = t.next()) {
      row.push(text.slice(t.start, t.end));
      if (row.length < tags.length) continue;
      map.set(row[k], row[v]);
      row = [];
    }
    return more;
  }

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

  return { read: read, labelElement: labelElement };
});
