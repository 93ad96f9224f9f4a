// Readers of our own for GRO and MOL2, giving the atoms 3Dmol's readers
// give. GRO as 3Dmol reads it (fixed columns, nanometres to Å, one frame a
// block), but a block shorter than its atom count is an error, not an empty
// molecule, the atoms of proteins, nucleic acids and water take their
// element from their name's first letter (3Dmol read an arginine's NE as
// neon) and an ion given as its own residue is that element (3Dmol made a
// CA ion carbon). MOL2: every molecule of the file a frame (3Dmol read the first
// only, or lost its place after a SUBSTRUCTURE section); atoms keep their
// names (3Dmol gave them the SYBYL type instead, so `name CA` found nothing
// in a receptor) and get their residue from the substructure name (ALA12:
// ALA, 12); they are hetatm unless that residue is one `protein`,
// `nucleic` or `water` knows, so a receptor given as MOL2 stays a protein
// and a docked pose is a ligand.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./structure.js"), require("./selection/evaluate.js"))
    : factory(root.VaskStructure, root.VaskSelEvaluate);
  if (node) module.exports = api;
  else root.VaskSmallReaders = api;
})(typeof self !== "undefined" ? self : this, function (St, Evaluate) {
  "use strict";

  var NO_BONDS = Object.freeze([]);
  var NO_PROPERTIES = Object.freeze({});
  var POLYMER = new Set([].concat(Evaluate.PROTEIN_NAMES, Evaluate.NUCLEIC_NAMES, Evaluate.WATER_NAMES));
  // 3Dmol's SYBYL atom types whose element is not the letters before the dot.
  var SYBYL = {
    C1: "C", C2: "C", C3: "C", Car: "C", Ccat: "C", Hspc: "H", Ht3p: "H", N1: "N", N2: "N", N3: "N",
    N4: "N", Nam: "N", Nar: "N", Np13: "N", O2: "O", O3: "O", Oco2: "O", Ospc: "O", Ot3p: "O",
    P3: "P", S2: "S", S3: "S", So: "S", So2: "S"
  };

  function splitLines(text) {
    var lines = text.split(/\r\n|\n|\r/);
    while (lines.length && lines[lines.length - 1].trim() === "") lines.pop();
    return lines;
  }

  function fields(line) {
    return line.trim().split(/\s+/);
  }

  function groGuess(name) {
    return St.nameToElem(name, true);
  }

  // GRO: title, atom count, the atoms, the box; blocks one after another.
  function readGro(text) {
    var lines = splitLines(text);
    var frames = [];
    var box = null;
    var at = 0;
    while (at < lines.length) {
      var count = (lines[at + 1] || "").trim();
      if (!/^[0-9]+$/.test(count) || Number(count) === 0) {
        if (frames.length) break;
        throw St.problem(at + 2, null, "the second line of a GRO file is its atom count, and this one is not");
      }
      var n = Number(count);
      if (at + 2 + n > lines.length) {
        var have = Math.max(0, lines.length - at - 2);
        throw St.problem(at + 2, null, "the file says it has " + n + " atoms but has only " + have +
          (have === 1 ? " line" : " lines") + " after it");
      }
      var atoms = [];
      for (var i = 0; i < n; i++) {
        var no = at + 3 + i;
        var line = lines[no - 1];
        var x = 10 * parseFloat(line.slice(20, 28)), y = 10 * parseFloat(line.slice(28, 36)), z = 10 * parseFloat(line.slice(36, 44));
        if (!isFinite(x) || !isFinite(y) || !isFinite(z)) throw St.problem(no, null, "columns 21-44 are not three coordinates");
        var name = line.slice(10, 15).trim();
        var resn = line.slice(5, 10).trim();
        var atom = {
          serial: i, atom: name, elem: St.POLYMER.has(resn) ? St.polymerElement(name) : St.freeElement(name, resn, groGuess),
          x: x, y: y, z: z, resi: parseInt(line.slice(0, 5), 10), resn: resn,
          bonds: NO_BONDS, bondOrder: NO_BONDS, properties: NO_PROPERTIES,
          index: i, reschain: undefined, style: undefined, color: undefined, model: undefined
        };
        if (line.length > 44) {
          atom.dx = 10 * parseFloat(line.slice(44, 52));
          atom.dy = 10 * parseFloat(line.slice(52, 60));
          atom.dz = 10 * parseFloat(line.slice(60, 68));
        }
        atoms.push(atom);
      }
      frames.push(atoms);
      at += 2 + n;
      var last = lines[at];
      if (last !== undefined) {
        var b = fields(last);
        if (at === lines.length - 1 && b.length === 3) box = b.map(function (v) { return (parseFloat(v) * 10).toString(); });
      }
      at++;
    }
    if (box) frames.box = box;
    return { frames: frames, conect: null };
  }

  function section(lines, from, name) {
    for (var i = from; i < lines.length; i++) {
      var l = lines[i].trim();
      if (l === name) return i;
      if (l === "@<TRIPOS>MOLECULE") return -1;
    }
    return -1;
  }

  // MOL2: each @<TRIPOS>MOLECULE with its ATOM and BOND sections a frame.
  function readMol2(text) {
    var lines = splitLines(text);
    var frames = [];
    var pool = new Map();
    function intern(v) {
      var had = pool.get(v);
      if (had === undefined) pool.set(v, had = v);
      return had;
    }
    for (var at = 0; at < lines.length; at++) {
      if (lines[at].trim() !== "@<TRIPOS>MOLECULE") continue;
      var counts = fields(lines[at + 2] || "");
      var natoms = parseInt(counts[0], 10), nbonds = parseInt(counts[1], 10) || 0;
      if (!(natoms > 0)) throw St.problem(at + 3, "MOLECULE", "the molecule's atom count is missing");
      var start = section(lines, at + 1, "@<TRIPOS>ATOM");
      if (start < 0) throw St.problem(at + 1, "MOLECULE", "the molecule has no @<TRIPOS>ATOM section");
      var atoms = [], bySerial = new Map();
      for (var i = 0; i < natoms; i++) {
        var no = start + 2 + i;
        var f = fields(lines[no - 1] || "");
        if (no > lines.length || f.length < 6 || f[0].charAt(0) === "@") {
          throw St.problem(Math.min(no, lines.length), "ATOM", "the molecule says it has " + natoms +
            " atoms, but atom " + (i + 1) + " is not a line of at least six fields");
        }
        var x = Number(f[2]), y = Number(f[3]), z = Number(f[4]);
        if (!isFinite(x) || !isFinite(y) || !isFinite(z)) throw St.problem(no, "ATOM", "fields 3-5 are not three coordinates");
        var type = f[5];
        var elem = SYBYL[type] || SYBYL[type.replace(".", "")];
        if (!elem) {
          elem = type.split(".")[0];
          elem = elem[0].toUpperCase() + elem.substring(1).toLowerCase();
        }
        var residue = residueOf(f[7], f[6]);
        var charge = parseFloat(f[8]);
        var serial = parseInt(f[0], 10);
        bySerial.set(serial, atoms.length);
        atoms.push({
          atom: intern(f[1]), elem: intern(elem), serial: serial, x: x, y: y, z: z, index: atoms.length,
          bonds: [], bondOrder: [], properties: { charge: charge, partialCharge: charge },
          resn: intern(residue.resn), resi: residue.resi, hetflag: !POLYMER.has(residue.resn.toUpperCase()),
          style: undefined, color: undefined, model: undefined
        });
      }
      var bonds = section(lines, start + 1 + natoms, "@<TRIPOS>BOND");
      for (var k = 0; bonds >= 0 && k < nbonds && bonds + 1 + k < lines.length; k++) {
        var bf = fields(lines[bonds + 1 + k]);
        if (bf[0].charAt(0) === "@") break;
        var from = bySerial.get(parseInt(bf[1], 10)), to = bySerial.get(parseInt(bf[2], 10));
        var order = parseInt(bf[3], 10);
        if (isNaN(order)) order = 1;
        if (from === undefined || to === undefined) continue;
        atoms[from].bonds.push(to);
        atoms[from].bondOrder.push(order);
        atoms[to].bonds.push(from);
        atoms[to].bondOrder.push(order);
      }
      frames.push(atoms);
    }
    return { frames: frames, conect: null, bonded: true };
  }

  // "ALA12" -> ALA, 12; "LIG" -> LIG with the substructure number.
  function residueOf(name, id) {
    var m = /^(.*?[^0-9-])-?([0-9]+)$/.exec(name || "");
    if (m) return { resn: m[1], resi: parseInt(m[2], 10) };
    return { resn: name || "", resi: parseInt(id, 10) };
  }

  return { readGro: readGro, readMol2: readMol2 };
});
