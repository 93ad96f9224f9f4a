// Runs a selection tree over 3Dmol atom objects. Every node yields a mask
// (one byte per atom of the array it was given) and masks are combined
// byte by byte, so a whole expression costs a few linear passes.
//
// The atom fields read are 3Dmol's: elem, atom (the atom name), resn, resi,
// icode, chain, index, serial, hetflag, ss, x, y, z. Files without residues
// (xyz, most sdf) simply have no resn/resi/chain: those words match nothing
// there, and all of such a molecule counts as one residue for `byres`.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSelEvaluate = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  var node = typeof module === "object" && module.exports;
  var Tok = node ? require("./tokenise.js") : root.VaskSelTokenise;
  var Grid = node ? require("./grid.js") : root.VaskSelGrid;
  var SelectionError = Tok.SelectionError;

  // TIP: a PDB file's TIP3 as 3Dmol reads it (residue names are 3 columns
  // there; force fields let the fourth run into the chain column).
  var WATER_NAMES = ["HOH", "WAT", "H2O", "DOD", "TIP3", "TIP", "SOL"];
  var PROTEIN_NAMES = [
    "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
    "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL",
    // protonation states and other forms force fields and structures use
    "HID", "HIE", "HIP", "HSD", "HSE", "HSP", "CYX", "CYM", "ASH", "GLH",
    "LYN", "ARN", "MSE", "SEC", "PYL", "HYP"
  ];
  var NUCLEIC_NAMES = [
    "A", "C", "G", "U", "T", "I", "DA", "DC", "DG", "DT", "DU", "DI",
    "ADE", "CYT", "GUA", "THY", "URA", "RA", "RC", "RG", "RU"
  ];
  // Protein backbone: the peptide chain N-CA-C(=O), the C-terminal oxygens,
  // and the hydrogens on N and CA (a hydrogen goes with its heavy atom, so
  // `sidechain` keeps HB.. and glycine has no side chain).
  var PROTEIN_BACKBONE = ["N", "CA", "C", "O", "OXT", "OT1", "OT2",
    "H", "HN", "H1", "H2", "H3", "HA", "HA2", "HA3"];
  // Nucleic backbone: the phosphodiester path P-O5'-C5'-C4'-C3'-O3', the
  // phosphate oxygens (new and old names, primes written ' or *) and the
  // hydrogens on those carbons and end oxygens. Sugar ring and base are not.
  var NUCLEIC_BACKBONE = ["P", "OP1", "OP2", "OP3", "O1P", "O2P", "O3P",
    "O5'", "C5'", "C4'", "C3'", "O3'", "O5*", "C5*", "C4*", "C3*", "O3*",
    "H5'", "H5''", "H4'", "H3'", "HO5'", "HO3'", "H5'1", "H5'2"];
  var HYDROGEN_ELEMENTS = ["H", "D"];

  function setOf(list) {
    var s = new Set();
    list.forEach(function (v) { s.add(v); });
    return s;
  }
  var WATER = setOf(WATER_NAMES), PROTEIN = setOf(PROTEIN_NAMES), NUCLEIC = setOf(NUCLEIC_NAMES);
  var PROTEIN_BB = setOf(PROTEIN_BACKBONE), NUCLEIC_BB = setOf(NUCLEIC_BACKBONE);
  var HYDROGEN = setOf(HYDROGEN_ELEMENTS);

  var RES_WATER = 1, RES_PROTEIN = 2, RES_NUCLEIC = 4;
  var NAME_PROTEIN_BB = 1, NAME_NUCLEIC_BB = 2;

  function upper(v) {
    return typeof v === "string" ? v.toUpperCase() : v === undefined || v === null ? "" : String(v).toUpperCase();
  }

  // mask[i] = test(atoms[i][field]), calling test once per distinct value:
  // neighbouring atoms mostly share resn, chain, resi.
  function byValue(atoms, field, test) {
    var n = atoms.length;
    var out = new Uint8Array(n);
    var memo = new Map();
    var last = memo;  // no field value is this object
    var hit = 0;
    for (var i = 0; i < n; i++) {
      var v = atoms[i][field];
      if (v !== last) {
        last = v;
        hit = memo.get(v);
        if (hit === undefined) {
          hit = test(v) ? 1 : 0;
          memo.set(v, hit);
        }
      }
      out[i] = hit;
    }
    return out;
  }

  function inRanges(ranges) {
    return function (v) {
      if (typeof v !== "number") return false;
      for (var r = 0; r < ranges.length; r++) {
        if (v >= ranges[r][0] && v <= ranges[r][1]) return true;
      }
      return false;
    };
  }

  function Context(atoms, env) {
    this.atoms = atoms;
    this.n = atoms.length;
    env = env || {};
    this.modelNumber = typeof env.modelNumber === "function" ? env.modelNumber : function () { return 1; };
    this.names = env.names || new Map();
    this.residueKinds = null;
    this.nameKinds = null;
  }

  Context.prototype.resKinds = function () {
    if (this.residueKinds === null) {
      var kinds = this.residueKinds = new Uint8Array(this.n);
      var memo = new Map();
      for (var i = 0; i < this.n; i++) {
        var v = this.atoms[i].resn;
        var k = memo.get(v);
        if (k === undefined) {
          var u = upper(v);
          k = (WATER.has(u) ? RES_WATER : 0) | (PROTEIN.has(u) ? RES_PROTEIN : 0) |
            (NUCLEIC.has(u) ? RES_NUCLEIC : 0);
          memo.set(v, k);
        }
        kinds[i] = k;
      }
    }
    return this.residueKinds;
  };

  Context.prototype.atomNameKinds = function () {
    if (this.nameKinds === null) {
      var kinds = this.nameKinds = new Uint8Array(this.n);
      var memo = new Map();
      for (var i = 0; i < this.n; i++) {
        var v = this.atoms[i].atom;
        var k = memo.get(v);
        if (k === undefined) {
          var u = upper(v);
          k = (PROTEIN_BB.has(u) ? NAME_PROTEIN_BB : 0) | (NUCLEIC_BB.has(u) ? NAME_NUCLEIC_BB : 0);
          memo.set(v, k);
        }
        kinds[i] = k;
      }
    }
    return this.nameKinds;
  };

  Context.prototype.fromKinds = function (kinds, bits) {
    var out = new Uint8Array(this.n);
    for (var i = 0; i < this.n; i++) out[i] = (kinds[i] & bits) !== 0 ? 1 : 0;
    return out;
  };

  Context.prototype.flag = function (flag) {
    var atoms = this.atoms, n = this.n, out, i, res, names;
    switch (flag) {
      case "hetatm":
      case "ligand":
        out = new Uint8Array(n);
        for (i = 0; i < n; i++) out[i] = atoms[i].hetflag === true ? 1 : 0;
        if (flag === "ligand") {
          res = this.resKinds();
          for (i = 0; i < n; i++) if (res[i] & RES_WATER) out[i] = 0;
        }
        return out;
      case "water": return this.fromKinds(this.resKinds(), RES_WATER);
      case "protein": return this.fromKinds(this.resKinds(), RES_PROTEIN);
      case "nucleic": return this.fromKinds(this.resKinds(), RES_NUCLEIC);
      case "hydrogens": return byValue(atoms, "elem", function (v) { return HYDROGEN.has(upper(v)); });
      case "helix": return byValue(atoms, "ss", function (v) { return v === "h"; });
      case "sheet": return byValue(atoms, "ss", function (v) { return v === "s"; });
      case "backbone":
      case "sidechain":
        res = this.resKinds();
        names = this.atomNameKinds();
        out = new Uint8Array(n);
        for (i = 0; i < n; i++) {
          if (flag === "backbone") {
            out[i] = ((res[i] & RES_PROTEIN) && (names[i] & NAME_PROTEIN_BB)) ||
              ((res[i] & RES_NUCLEIC) && (names[i] & NAME_NUCLEIC_BB)) ? 1 : 0;
          } else {
            out[i] = (res[i] & RES_PROTEIN) && !(names[i] & NAME_PROTEIN_BB) ? 1 : 0;
          }
        }
        return out;
    }
    throw new Error("no such selection flag: " + flag);
  };

  Context.prototype.number = function (node) {
    var test = inRanges(node.ranges);
    if (node.field !== "model") return byValue(this.atoms, node.field, test);
    var out = new Uint8Array(this.n);
    for (var i = 0; i < this.n; i++) out[i] = test(this.modelNumber(this.atoms[i])) ? 1 : 0;
    return out;
  };

  Context.prototype.named = function (node) {
    var members = this.names.get(node.name) || [];
    var atoms = this.atoms, n = this.n;
    var out = new Uint8Array(n);
    // A name holds a snapshot taken from an earlier atoms array, so usually
    // in the same order: walk both together, and fall back to a set only
    // if the order differs or some of its atoms are no longer shown.
    var j = 0;
    for (var i = 0; i < n && j < members.length; i++) {
      if (atoms[i] === members[j]) {
        out[i] = 1;
        j++;
      }
    }
    if (j < members.length) {
      var set = new Set(members);
      for (i = 0; i < n; i++) if (set.has(atoms[i])) out[i] = 1;
    }
    return out;
  };

  // Residue = same molecule, chain, number, insertion code and name.
  Context.prototype.byres = function (mask) {
    var atoms = this.atoms, n = this.n;
    var ids = new Int32Array(n);
    var keys = new Map();
    var prev = null, prevModel = 0, id = -1;
    for (var i = 0; i < n; i++) {
      var a = atoms[i];
      var model = this.modelNumber(a);
      if (prev === null || model !== prevModel || a.chain !== prev.chain || a.resi !== prev.resi ||
          a.icode !== prev.icode || a.resn !== prev.resn) {
        var key = model + "\u0000" + a.chain + "\u0000" + a.resi + "\u0000" + a.icode + "\u0000" + a.resn;
        id = keys.get(key);
        if (id === undefined) {
          id = keys.size;
          keys.set(key, id);
        }
      }
      ids[i] = id;
      prev = a;
      prevModel = model;
    }
    var hit = new Uint8Array(keys.size);
    for (i = 0; i < n; i++) if (mask[i]) hit[ids[i]] = 1;
    var out = new Uint8Array(n);
    for (i = 0; i < n; i++) out[i] = hit[ids[i]];
    return out;
  };

  Context.prototype.run = function (t) {
    var out, other, i, n = this.n;
    switch (t.type) {
      case "all": return new Uint8Array(n).fill(1);
      case "none": return new Uint8Array(n);
      case "flag": return this.flag(t.flag);
      case "text":
        var values = new Set(t.values);
        var fold = t.fold;
        return byValue(this.atoms, t.field, function (v) {
          if (v === undefined || v === null) return false;
          return values.has(fold ? upper(v) : String(v));
        });
      case "number": return this.number(t);
      case "name": return this.named(t);
      case "not":
        out = this.run(t.operand);
        for (i = 0; i < n; i++) out[i] ^= 1;
        return out;
      case "and":
        out = this.run(t.left);
        other = this.run(t.right);
        for (i = 0; i < n; i++) out[i] &= other[i];
        return out;
      case "or":
        out = this.run(t.left);
        other = this.run(t.right);
        for (i = 0; i < n; i++) out[i] |= other[i];
        return out;
      case "within": return Grid.within(this.atoms, this.run(t.left), this.run(t.right), t.distance);
      case "byres": return this.byres(this.run(t.operand));
    }
    throw new Error("no such selection node: " + t.type);
  };

  // Names are checked before any atom is looked at, so an unknown word
  // is reported the same way whatever is loaded.
  function checkNames(t, names) {
    if (!t) return;
    if (t.type === "name" && !names.has(t.name)) {
      throw new SelectionError("'" + t.word + "' is not a selection word or a name given with select (" +
        Tok.at(t.position) + ")", t.word, t.position);
    }
    checkNames(t.operand, names);
    checkNames(t.left, names);
    checkNames(t.right, names);
  }

  // -> Uint8Array over `atoms`; throws SelectionError for an unknown name.
  function evaluate(tree, atoms, env) {
    var context = new Context(atoms, env);
    checkNames(tree, context.names);
    return context.run(tree);
  }

  return {
    evaluate: evaluate,
    WATER_NAMES: WATER_NAMES,
    PROTEIN_NAMES: PROTEIN_NAMES,
    NUCLEIC_NAMES: NUCLEIC_NAMES,
    PROTEIN_BACKBONE: PROTEIN_BACKBONE,
    NUCLEIC_BACKBONE: NUCLEIC_BACKBONE
  };
});
