// What the readers of residue files (pdbreader.js, cifreader.js,
// gro/mol2 in smallreaders.js) share: element names as 3Dmol derives them
// (but for the atoms of proteins, nucleic acids and water),
// one string for every repeat of a name, the rule for alternate locations,
// helices and sheets from the file, and the bonds 3Dmol finds, found only
// when a look draws them (secondary.js finds helices where a file has none).
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./bonds.js"), require("./selection/evaluate.js"))
    : factory(root.VaskBonds, root.VaskSelEvaluate);
  if (node) module.exports = api;
  else root.VaskStructure = api;
})(typeof self !== "undefined" ? self : this, function (Bonds, Evaluate) {
  "use strict";

  // The elements 3Dmol's bond table knows: a name is taken as an element
  // only if it is one of these, as 3Dmol's readers take it.
  var ELEMENTS = new Set(("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Mn Fe Co Ni Cu " +
    "Zn Ga Ge Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba Lu Hf Ta W Re Os " +
    "Ir Pt Au Hg Tl Pb Bi Rn").split(" "));
  // Residues 3Dmol bonds along the chain (the others by distance alone).
  var STANDARD = new Set(("ABU ACD ALA ALB ALI ARG AR0 ASN ASP ASX BAS CYS CYH CYX CSS CSH GLN GLU " +
    "GLX GLY HIS HIE HID HIP HYP ILE ILU LEU LYS MET PCA PGA PHE PR0 PRO PRZ SER THR TRP TYR VAL " +
    "A 1MA C 5MC OMC G 1MG 2MG M2G 7MG OMG YG I T U +U H2U 5MU PSU ACE F0R H2O HOH WAT").split(" "));
  var FUDGE = 0.25;
  // Residues whose atom names are the force fields' and the archive's:
  // there a name starts with its element (NE, ND1, OE1, CD, HG are
  // nitrogen, oxygen, carbon, hydrogen), whatever the column it starts in.
  var POLYMER = new Set([].concat(Evaluate.PROTEIN_NAMES, Evaluate.NUCLEIC_NAMES, Evaluate.WATER_NAMES));

  // A file's problem, told with where it is: "line 12 (ATOM record): ...".
  function ReadError(message) {
    this.message = message;
    this.readError = true;
  }
  ReadError.prototype = Object.create(Error.prototype);
  ReadError.prototype.name = "ReadError";

  function problem(line, record, what) {
    return new ReadError("line " + line + (record ? " (" + record + " record)" : "") + ": " + what);
  }

  // 3Dmol's guess of an element from an atom name (atomNameToElem).
  function nameToElem(name, nothetero) {
    var elem = name.replace(/ /g, "");
    if (elem.length > 0 && elem[0] === "H" && elem !== "Hg" && elem !== "He" && elem !== "Hf" &&
        elem !== "Hs" && elem !== "Ho") elem = "H";
    if (elem.length > 1) {
      elem = elem[0].toUpperCase() + elem.substring(1).toLowerCase();
      if (!ELEMENTS.has(elem)) elem = elem[0];
      else if (nothetero && (elem === "Ca" || elem === "Cd")) elem = "C";
    }
    return elem;
  }

  // The element of an atom of a protein, nucleic or water residue (POLYMER)
  // where the file gives none: the first letter of its name (1HD1 is a
  // hydrogen), but selenium, the one two-letter element of those residues
  // (SE of MSE and SEC; no other of their names starts SE). MD programs
  // start four-letter names in column 13, so 3Dmol's two-column guess read
  // every NE, NE2 and HG as neon and mercury.
  function polymerElement(name) {
    for (var i = 0; i < name.length; i++) {
      var c = name.charCodeAt(i) | 32;
      if (c < 97 || c > 122) continue;
      if (c === 115 && (name.charCodeAt(i + 1) | 32) === 101) return "Se";
      return name.charAt(i).toUpperCase();
    }
    return nameToElem(name, true);
  }

  // The element of an atom of a file without columns (PQR, GRO) outside
  // the polymers: an ion given as a residue of its own (ZN ZN, CA CA) is
  // that element, any other atom is read by guess(name) as before (a
  // ligand's PB is phosphorus, not lead).
  function freeElement(name, resn, guess) {
    if (name.length === 2 && name.toUpperCase() === String(resn).toUpperCase()) {
      var two = name.charAt(0).toUpperCase() + name.charAt(1).toLowerCase();
      if (ELEMENTS.has(two)) return two;
    }
    return guess(name);
  }

  // One string per distinct short ASCII text, found by its character codes
  // without making a string first: a million atoms share a few hundred.
  function Strings(text) {
    var map = new Map();
    return function (start, end) {
      if (end - start > 7) return text.slice(start, end);
      var key = 1;
      for (var i = start; i < end; i++) {
        var c = text.charCodeAt(i);
        if (c > 127) return text.slice(start, end);
        key = key * 128 + c;
      }
      var s = map.get(key);
      if (s === undefined) {
        s = text.slice(start, end);
        map.set(key, s);
      }
      return s;
    };
  }

  // One rule for alternate locations in every format: per atom (chain,
  // residue number, insertion code, name), the position without a letter
  // is shown, else the first letter the file gives. Every record of that
  // letter is kept: superposition files and some force fields give two
  // atoms one name and one letter, and they are two atoms, not two places
  // of one. Returns the atoms kept (the same array when nothing is left
  // out) and how many were left out (records of the other letters).
  function pickLocations(atoms) {
    var residues = new Set();
    var i, a;
    for (i = 0; i < atoms.length; i++) {
      a = atoms[i];
      if (a.altLoc !== " " && a.altLoc !== "" && a.altLoc !== undefined) {
        residues.add(a.chain + "\u0000" + a.resi + "\u0000" + a.icode);
      }
    }
    if (residues.size === 0) return { atoms: atoms, hidden: 0 };
    var chosen = new Map();  // atom key -> its blank position or first letter
    for (i = 0; i < atoms.length; i++) {
      a = atoms[i];
      var r = a.chain + "\u0000" + a.resi + "\u0000" + a.icode;
      if (!residues.has(r)) continue;
      var key = r + "\u0000" + a.atom;
      var letter = letterOf(a);
      var had = chosen.get(key);
      if (had === undefined || (letter === " " && had !== " ")) chosen.set(key, letter);
    }
    var kept = [];
    for (i = 0; i < atoms.length; i++) {
      a = atoms[i];
      var rk = a.chain + "\u0000" + a.resi + "\u0000" + a.icode;
      if (!residues.has(rk) || chosen.get(rk + "\u0000" + a.atom) === letterOf(a)) {
        a.index = kept.length;
        kept.push(a);
      }
    }
    return { atoms: kept, hidden: atoms.length - kept.length };
  }

  function letterOf(a) {
    return a.altLoc === " " || a.altLoc === "" || a.altLoc === undefined ? " " : a.altLoc;
  }

  // Helices and sheets as a file lists them: ranges of residue numbers in
  // a chain, marked as 3Dmol marks them (h1 first, h, h2 last).
  function Ranges() {
    this.byChain = Object.create(null);
    this.count = 0;
  }
  Ranges.prototype.add = function (kind, chain, first, last) {
    if (!isFinite(first) || !isFinite(last)) return;
    var marks = this.byChain[chain] || (this.byChain[chain] = new Map());
    marks.set(first, kind + "1");
    for (var r = first + 1; r < last; r++) marks.set(r, kind);
    marks.set(last, kind + "2");
    this.count++;
  };
  Ranges.prototype.apply = function (atoms) {
    var chain = null, resi = NaN, code;
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      // Atoms of a residue stand together: one look-up for each.
      if (a.resi !== resi || a.chain !== chain) {
        chain = a.chain;
        resi = a.resi;
        var marks = this.byChain[chain];
        code = marks && marks.get(resi);
      }
      if (code === undefined) continue;
      a.ss = code[0];
      if (code[1] === "1") a.ssbegin = true;
      else if (code[1] === "2") a.ssend = true;
    }
  };

  function bondLengthOf(lib) {
    var cache = new Map();
    return function (elem) {
      var l = cache.get(elem);
      if (l === undefined) {
        l = lib.bondLength(elem);
        cache.set(elem, l);
      }
      return l;
    };
  }

  // 3Dmol's areConnected.
  function connected(a, b, length) {
    var max = length(a.elem) + length(b.elem) + FUDGE;
    max *= max;
    var dx = a.x - b.x;
    dx *= dx;
    if (dx > max) return false;
    var dy = a.y - b.y;
    dy *= dy;
    if (dy > max) return false;
    var dz = a.z - b.z;
    dz *= dz;
    if (dz > max) return false;
    var d = dx + dy + dz;
    if (isNaN(d) || d < 0.5 || d > max) return false;
    return !(a.altLoc !== b.altLoc && a.altLoc.trim() !== "" && b.altLoc.trim() !== "");
  }

  // The atoms of standard residues in 3Dmol's order: by chain, then by
  // residue number, file order kept within (a stable sort, done only where
  // the file is out of order).
  function polymerOrder(atoms) {
    var chains = new Map();
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      if (a.hetflag || !STANDARD.has(a.resn)) continue;
      var list = chains.get(a.chain);
      if (!list) chains.set(a.chain, list = []);
      list.push(a);
    }
    var names = Array.from(chains.keys()).sort(function (p, q) { return p === q ? 0 : p < q ? -1 : 1; });
    var out = [];
    names.forEach(function (name) {
      var list = chains.get(name);
      for (var k = 1; k < list.length; k++) {
        if (!(list[k].resi - list[k - 1].resi >= 0)) {
          list.sort(function (p, q) { return p.resi - q.resi; });
          break;
        }
      }
      for (k = 0; k < list.length; k++) out.push(list[k]);
    });
    return out;
  }

  // 3Dmol's walk along the chains (assignPDBBonds): bonds between atoms of
  // a residue and the next, and reschain, the number of the run of bonded
  // residues each atom is in, which the cartoon needs. bond(a, b) is told
  // each bond; without it only reschain is worked out, which needs no more
  // than one bond from each residue to the next.
  function walkChains(atoms, length, bond) {
    var prot = polymerOrder(atoms);
    var currentResi = -1, reschain = -1, lastConnected = false;
    for (var i = 0, n = prot.length; i < n; i++) {
      var ai = prot[i];
      if (ai.resi !== currentResi) {
        currentResi = ai.resi;
        if (!lastConnected) reschain++;
        lastConnected = false;
      }
      ai.reschain = reschain;
      if (!bond && lastConnected) continue;
      for (var j = i + 1; j < n; j++) {
        var aj = prot[j];
        if (aj.chain !== ai.chain || aj.resi - ai.resi > 1) break;
        if (!bond && aj.resi === ai.resi) continue;
        if (connected(ai, aj, length)) {
          if (bond) bond(ai, aj);
          if (ai.resi !== aj.resi) {
            lastConnected = true;
            if (!bond) break;
          }
        }
      }
    }
  }

  function addBond(a, b, order) {
    if (a.bonds.indexOf(b.index) === -1) {
      a.bonds.push(b.index);
      a.bondOrder.push(order);
      b.bonds.push(a.index);
      b.bondOrder.push(order);
    }
  }

  function outsideChains(a) {
    return a.hetflag || !STANDARD.has(a.resn);
  }

  // The bonds 3Dmol's PDB reader gives a model's atoms: those its file
  // lists (conect: [[fromSerial, toSerial, ...], ...], a repeat raising
  // the order), then along the chains and by distance for the rest.
  // oneWay: listed bonds stay as listed (3Dmol's PQR reader).
  function findBonds(atoms, lib, conect, oneWay) {
    var length = bondLengthOf(lib);
    for (var i = 0; i < atoms.length; i++) {
      atoms[i].bonds = [];
      atoms[i].bondOrder = [];
    }
    if (conect && conect.length) listedBonds(atoms, conect, oneWay);
    walkChains(atoms, length, function (a, b) { addBond(a, b, 1); });
    otherBonds(atoms.filter(outsideChains), length);
  }

  // The bonds of the atoms outside the chains (ligands, waters, ions), all
  // that sticks on those need: the listed ones and those by distance among
  // them, which 3Dmol finds apart from the chains'. The chains' atoms keep
  // the shared empty list, but where the file lists a bond to them.
  function outsideBonds(atoms, lib, conect, oneWay) {
    var others = [];
    for (var i = 0; i < atoms.length; i++) {
      if (!outsideChains(atoms[i])) continue;
      atoms[i].bonds = [];
      atoms[i].bondOrder = [];
      others.push(atoms[i]);
    }
    if (conect && conect.length) {
      var named = new Set();
      conect.forEach(function (rec) { rec.forEach(function (serial) { named.add(serial); }); });
      for (i = 0; i < atoms.length; i++) {
        if (named.has(atoms[i].serial) && Object.isFrozen(atoms[i].bonds)) {
          atoms[i].bonds = [];
          atoms[i].bondOrder = [];
        }
      }
      listedBonds(atoms, conect, oneWay);
    }
    otherBonds(others, bondLengthOf(lib));
  }

  function otherBonds(others, length) {
    Bonds.assignBonds(others, length, function (a, b) {
      if (!connected(a, b, length)) return false;
      var ab = a.bonds.indexOf(b.index), ba = b.bonds.indexOf(a.index);
      if (ab === -1 && ba === -1) return true;
      // A bond the file lists one way only is made two-way, as 3Dmol does.
      if (ab === -1) {
        a.bonds.push(b.index);
        a.bondOrder.push(b.bondOrder[ba]);
      } else if (ba === -1) {
        b.bonds.push(a.index);
        b.bondOrder.push(a.bondOrder[ab]);
      }
      return false;
    });
  }

  function listedBonds(atoms, conect, oneWay) {
    var bySerial = new Map();
    for (var i = 0; i < atoms.length; i++) bySerial.set(atoms[i].serial, i);
    var seen = new Map();
    for (var r = 0; r < conect.length; r++) {
      var rec = conect[r];
      var from = bySerial.get(rec[0]);
      var a = atoms[from];
      for (var k = 1; k < rec.length; k++) {
        var to = bySerial.get(rec[k]);
        if (a === undefined || to === undefined) continue;
        if (oneWay) {
          a.bonds.push(to);
          a.bondOrder.push(1);
          continue;
        }
        var key = from + ":" + to;
        var times = (seen.get(key) || 0) + 1;
        seen.set(key, times);
        if (times === 1) {
          if (a.bonds.length === 0 || a.bonds[a.bonds.length - 1] !== to) {
            a.bonds.push(to);
            a.bondOrder.push(1);
          }
        } else {
          for (var b = 0; b < a.bonds.length; b++) if (a.bonds[b] === to) a.bondOrder[b] = times >= 4 ? 1 : times;
        }
      }
    }
    if (oneWay) return;
    // 3Dmol's validateBonds, with its skip of the first atom kept.
    for (i = 0; i < atoms.length; i++) {
      var atom = atoms[i];
      for (b = 0; b < atom.bonds.length; b++) {
        var other = atoms[atom.bonds[b]];
        var self = bySerial.get(atom.serial);
        if (other && self && other.bonds.indexOf(self) < 0) {
          other.bonds.push(self);
          other.bondOrder.push(atom.bondOrder[b]);
        }
      }
    }
  }

  function reschains(atoms, lib) {
    walkChains(atoms, bondLengthOf(lib), null);
  }

  return {
    ReadError: ReadError, problem: problem, nameToElem: nameToElem, polymerElement: polymerElement, freeElement: freeElement,
    POLYMER: POLYMER, Strings: Strings,
    pickLocations: pickLocations, Ranges: Ranges, findBonds: findBonds, reschains: reschains,
    outsideBonds: outsideBonds, outsideChains: outsideChains, ELEMENTS: ELEMENTS, STANDARD: STANDARD
  };
});
