// Which of our readers reads a format, and how what it read becomes a
// 3Dmol model: PDB and PQR (pdbreader.js), CIF, macromolecular and
// small-molecule (cifreader.js), GRO and MOL2 (smallreaders.js); XYZ has
// its own road (atomreader.js). 3Dmol's readers stay for the rest (SDF,
// cube).
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./pdbreader.js"), require("./cifreader.js"), require("./smallreaders.js"),
    require("./structure.js"), require("./secondary.js"), require("./atomreader.js"))
    : factory(root.VaskPdbReader, root.VaskCifReader, root.VaskSmallReaders, root.VaskStructure, root.VaskSecondary,
      root.VaskAtomReader);
  if (node) module.exports = api;
  else root.VaskReaders = api;
})(typeof self !== "undefined" ? self : this, function (Pdb, Cif, Small, St, Secondary, AtomReader) {
  "use strict";

  var OWN = { pdb: true, pqr: true, cif: true, gro: true, mol2: true };
  // Formats whose atoms sit in residues: the load counts those even where
  // the file names no chains (PQR and GRO often do not).
  var RESIDUES = { pdb: true, pqr: true, cif: true, gro: true };

  function owns(format) {
    return Object.prototype.hasOwnProperty.call(OWN, format);
  }

  function inResidues(format) {
    return Object.prototype.hasOwnProperty.call(RESIDUES, format);
  }

  // SDF atoms are a ligand's, as XYZ and MOL2 atoms are (3Dmol gives them
  // no hetflag, so `ligand` and `hetatm` found none).
  function ligandAtoms(model) {
    var frames = model.frames && model.frames.length ? model.frames : [model.selectedAtoms({})];
    for (var f = 0; f < frames.length; f++) {
      for (var i = 0; i < frames[f].length; i++) if (frames[f][i].hetflag === undefined) frames[f][i].hetflag = true;
    }
  }

  // What our reader of `format` makes of the text: { frames, hidden (the
  // alternate positions left out), conect, pqr, bonded } or null where
  // 3Dmol's reader is to read it.
  // lib: the $3Dmol namespace (bond lengths, for the chains' runs).
  // A file that cannot be read goes to fail(message) where given (the
  // message says where the file is wrong), else throws St.ReadError.
  function read(text, format, lib, fail) {
    try {
      return readFormat(text, format, lib);
    } catch (e) {
      if (fail && e && e.readError) fail("the file is not a readable " + format + " file: " + e.message);
      throw e;
    }
  }

  function readFormat(text, format, lib) {
    var got;
    if (format === "pdb") got = Pdb.read(text, false);
    else if (format === "pqr") got = Pdb.read(text, true);
    else if (format === "cif") got = Cif.read(text);
    else if (format === "gro") got = Small.readGro(text);
    else if (format === "mol2") got = Small.readMol2(text);
    else return null;
    if (!got) return null;
    got.pqr = format === "pqr";
    got.hidden = 0;
    // PDB, PQR and mmCIF: one rule for alternate locations. Helices and
    // sheets the file's, else 3Dmol's assignment, for GRO and MOL2 too
    // (they never list any, and 3Dmol's readers of them left a protein
    // without a helix).
    for (var k = 0; k < got.frames.length; k++) {
      if (got.ranges) {
        var picked = St.pickLocations(got.frames[k]);
        got.frames[k] = picked.atoms;
        if (k === 0) got.hidden = picked.hidden;
      }
      if (got.ranges && got.ranges.count) got.ranges.apply(got.frames[k]);
      else Secondary.assign(got.frames[k]);
    }
    // The cartoon follows runs of bonded residues (reschain), so they are
    // known before anything is drawn; the bonds themselves wait.
    if (!got.bonded) for (var f = 0; f < got.frames.length; f++) St.reschains(got.frames[f], lib);
    return got;
  }

  // Bonds wait for a look that draws them; sticks on ligands alone (the
  // default look of a protein) need only the bonds outside the chains.
  function addModel(viewer, got, lib) {
    var outside = false;
    var bonds = got.bonded ? null : {
      all: function (atoms) { St.findBonds(atoms, lib, got.conect, got.pqr); },
      some: function (frames, atoms) {
        for (var i = 0; i < atoms.length; i++) if (!St.outsideChains(atoms[i])) return false;
        if (!outside) {
          outside = true;
          for (var f = 0; f < frames.length; f++) St.outsideBonds(frames[f], lib, got.conect, got.pqr);
        }
        return true;
      }
    };
    return AtomReader.addModel(viewer, got.frames, got.frames.length > 1, lib, bonds);
  }

  return {
    owns: owns, inResidues: inResidues, read: read, addModel: addModel, ligandAtoms: ligandAtoms,
    ReadError: St.ReadError
  };
});
