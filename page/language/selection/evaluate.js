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

  function upper(v) {
    return typeof v === "string" ? v.toUpperCase() : v === undefined || v === null ? "" : String(v).toUpperCase();
  }

  function isWater(resn) { return WATER.has(upper(resn)); }
  function isProtein(resn) { return PROTEIN.has(upper(resn)); }
  function isNucleic(resn) { return NUCLEIC.has(upper(resn)); }
  function isHydrogen(elem) { return HYDROGEN.has(upper(elem)); }

  // A test of one field's value, asked once per distinct value: neighbouring
  // atoms mostly share resn, chain and name.
  function memoised(test) {
    var memo = new Map();
    return function (v) {
      var hit = memo.get(v);
      if (hit === undefined) {
        hit = test(v) ? 1 : 0;
        memo.set(v, hit);
      }
      return hit;
    };
  }

  // Every evaluation takes a domain: null for all atoms, or a mask; the
  // mask it returns is 0 outside the domain. `a and b` evaluates b only
  // where a holds, so a narrow first term makes the rest cheap. Reading a
  // field of 100,000 atom objects is the cost that counts (each is its own
  // heap object), so every pass skips the atoms outside the domain.
  function byValue(atoms, domain, field, test) {
    var n = atoms.length;
    var out = new Uint8Array(n);
    var last = out;  // no field value is this object
    var hit = 0;
    for (var i = 0; i < n; i++) {
      if (domain !== null && domain[i] === 0) continue;
      var v = atoms[i][field];
      if (v !== last) {
        last = v;
        hit = test(v);
      }
      out[i] = hit;
    }
    return out;
  }

  function inRanges(ranges) {
    if (ranges.length === 1) {
      var lo = ranges[0][0], hi = ranges[0][1];
      return function (v) { return typeof v === "number" && v >= lo && v <= hi ? 1 : 0; };
    }
    return function (v) {
      if (typeof v !== "number") return 0;
      for (var r = 0; r < ranges.length; r++) {
        if (v >= ranges[r][0] && v <= ranges[r][1]) return 1;
      }
      return 0;
    };
  }

  function Context(atoms, env) {
    this.atoms = atoms;
    this.n = atoms.length;
    env = env || {};
    this.modelNumber = typeof env.modelNumber === "function" ? env.modelNumber : function () { return 1; };
    this.names = env.names || new Map();
    this.picked = env.picked || [];
  }

  Context.prototype.flag = function (flag, domain) {
    var atoms = this.atoms, n = this.n, out, i;
    switch (flag) {
      case "hetatm":
        return byValue(atoms, domain, "hetflag", function (v) { return v === true ? 1 : 0; });
      case "ligand":
        out = this.flag("hetatm", domain);
        return byValue(atoms, out, "resn", memoised(function (v) { return !isWater(v); }));
      case "water": return byValue(atoms, domain, "resn", memoised(isWater));
      case "protein": return byValue(atoms, domain, "resn", memoised(isProtein));
      case "nucleic": return byValue(atoms, domain, "resn", memoised(isNucleic));
      case "hydrogens": return byValue(atoms, domain, "elem", memoised(isHydrogen));
      case "helix": return byValue(atoms, domain, "ss", function (v) { return v === "h" ? 1 : 0; });
      case "sheet": return byValue(atoms, domain, "ss", function (v) { return v === "s" ? 1 : 0; });
      case "backbone":
      case "sidechain":
        var backbone = flag === "backbone";
        var protein = memoised(isProtein), nucleic = memoised(isNucleic);
        var peptideName = memoised(function (v) { return PROTEIN_BB.has(upper(v)); });
        var nucleicName = memoised(function (v) { return NUCLEIC_BB.has(upper(v)); });
        out = new Uint8Array(n);
        for (i = 0; i < n; i++) {
          if (domain !== null && domain[i] === 0) continue;
          var a = atoms[i];
          if (protein(a.resn)) out[i] = peptideName(a.atom) === (backbone ? 1 : 0) ? 1 : 0;
          else if (backbone && nucleic(a.resn)) out[i] = nucleicName(a.atom);
        }
        return out;
    }
    throw new Error("no such selection flag: " + flag);
  };

  Context.prototype.number = function (node, domain) {
    var test = inRanges(node.ranges);
    // An atom no assembly or crystal copied is the first copy, the only one.
    if (node.field === "copy") return byValue(this.atoms, domain, "copy", function (v) { return test(v === undefined ? 1 : v); });
    if (node.field !== "model") return byValue(this.atoms, domain, node.field, test);
    var out = new Uint8Array(this.n);
    for (var i = 0; i < this.n; i++) {
      if (domain !== null && domain[i] === 0) continue;
      out[i] = test(this.modelNumber(this.atoms[i]));
    }
    return out;
  };

  Context.prototype.named = function (node, domain) {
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
    return restrict(out, domain);
  };

  // Residue = same molecule, chain, number, insertion code and name. Atoms
  // of a residue are nearly always consecutive, so the atoms are cut into
  // runs where one of those changes; a run is taken when it has an atom in
  // the mask or matches a run that has (a residue split across the file).
  // Atoms without a chain (PQR, GRO) have only the file's order to tell
  // copies apart, so there a run is a residue, as GROMACS and PyMOL read
  // such files: residue 5 of the second copy of a dimer is not the first's.
  Context.prototype.byres = function (mask, domain) {
    var atoms = this.atoms, n = this.n;
    var runStart = new Int32Array(n + 1);
    var models = new Float64Array(n);
    var runs = 0;
    var prev = null, prevModel = 0;
    for (var i = 0; i < n; i++) {
      var a = atoms[i];
      var model = this.modelNumber(a);
      if (prev === null || model !== prevModel || a.resi !== prev.resi || a.chain !== prev.chain ||
          a.icode !== prev.icode || a.resn !== prev.resn) {
        models[runs] = model;
        runStart[runs++] = i;
      }
      prev = a;
      prevModel = model;
    }
    runStart[runs] = n;
    var taken = new Uint8Array(runs);
    var byResi = new Map();  // resi -> runs that hold a masked atom
    var r, k;
    for (r = 0; r < runs; r++) {
      for (k = runStart[r]; k < runStart[r + 1]; k++) {
        if (mask[k]) {
          taken[r] = 1;
          if (!hasChain(atoms[runStart[r]])) break;
          var key = atoms[runStart[r]].resi;
          var list = byResi.get(key);
          if (list === undefined) byResi.set(key, list = []);
          list.push(r);
          break;
        }
      }
    }
    if (byResi.size > 0) {
      for (r = 0; r < runs; r++) {
        if (taken[r]) continue;
        var first = atoms[runStart[r]];
        if (!hasChain(first)) continue;
        var same = byResi.get(first.resi);
        if (same === undefined) continue;
        for (var s = 0; s < same.length; s++) {
          var other = atoms[runStart[same[s]]];
          if (models[same[s]] === models[r] && other.chain === first.chain &&
              other.icode === first.icode && other.resn === first.resn) {
            taken[r] = 1;
            break;
          }
        }
      }
    }
    var out = new Uint8Array(n);
    for (r = 0; r < runs; r++) {
      if (taken[r]) out.fill(1, runStart[r], runStart[r + 1]);
    }
    return restrict(out, domain);
  };

  function hasChain(a) {
    return typeof a.chain === "string" && a.chain.trim() !== "";
  }

  function restrict(mask, domain) {
    if (domain !== null) {
      for (var i = 0; i < mask.length; i++) mask[i] &= domain[i];
    }
    return mask;
  }

  function allOf(n, domain) {
    return domain === null ? new Uint8Array(n).fill(1) : domain.slice();
  }

  Context.prototype.run = function (t, domain) {
    var out, other, i, n = this.n;
    switch (t.type) {
      case "all": return allOf(n, domain);
      case "none": return new Uint8Array(n);
      case "flag": return this.flag(t.flag, domain);
      case "text":
        var values = new Set(t.values);
        var fold = t.fold;
        return byValue(this.atoms, domain, t.field, memoised(function (v) {
          if (v === undefined || v === null) return false;
          return values.has(fold ? upper(v) : String(v));
        }));
      case "number": return this.number(t, domain);
      case "name": return this.named(t, domain);
      case "picked":
        var chosen = new Set(this.picked);
        out = new Uint8Array(n);
        for (i = 0; i < n; i++) {
          if (domain === null || domain[i] === 1) out[i] = chosen.has(this.atoms[i]) ? 1 : 0;
        }
        return out;
      case "not":
        out = allOf(n, domain);
        other = this.run(t.operand, domain);
        for (i = 0; i < n; i++) out[i] &= other[i] ^ 1;
        return out;
      case "and":
        return this.run(t.right, this.run(t.left, domain));
      case "or":
        out = this.run(t.left, domain);
        var rest = allOf(n, domain);
        for (i = 0; i < n; i++) rest[i] &= out[i] ^ 1;
        other = this.run(t.right, rest);
        for (i = 0; i < n; i++) out[i] |= other[i];
        return out;
      case "within":
        // The targets are every atom of the right side, whatever the domain.
        return Grid.within(this.atoms, this.run(t.left, domain), this.run(t.right, null), t.distance);
      case "byres":
        // A residue counts when any of its atoms does, domain or not.
        return this.byres(this.run(t.operand, null), domain);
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
    return context.run(tree, null);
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
