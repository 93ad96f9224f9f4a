// Which atoms of an mmCIF file are hetero atoms (PDB's HETATM) where its
// atom table has no group_PDB column to say so, as gemmi decides it when it
// reads such a file (and writes it out as PDB); gemmi 0.5 itself writes
// its files without that column. A residue of a non-polymer, branched or
// water entity (_entity.type) is hetero; one of a polymer is hetero unless
// it is one of PDB's standard residues, so a modified residue of a chain
// (MSE) stays HETATM as in the archive's PDB files. A residue whose entity
// the file does not tell is taken as a polymer's where its label_asym_id
// holds more than one residue, as a non-polymer otherwise.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory();
  if (node) module.exports = api;
  else root.VaskCifEntities = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // The residues PDB writes as ATOM records: the amino acids (with the
  // ambiguous ASX and GLX, UNK, selenocysteine and pyrrolysine) and the
  // nucleotides, gemmi's standard residues.
  var STANDARD = new Set(("ALA ARG ASN ASP ASX CYS GLN GLU GLX GLY HIS ILE LEU LYS MET PHE PRO SER " +
    "THR TRP TYR UNK VAL SEC PYL A C G I U DA DC DG DI DT DU").split(" "));
  var HETERO = new Set(["non-polymer", "branched", "water"]);
  var KNOWN = new Set(["polymer", "non-polymer", "branched", "water"]);

  function standard(resn) { return STANDARD.has(resn); }

  // Sets hetflag on the atoms of one model, in file order. entityOf: each
  // atom's label_entity_id (undefined where not given); entities: entity
  // id -> _entity.type; asyms: label_asym_id -> entity id, or null where
  // the file has no _struct_asym (then an atom's own entity id counts).
  // A subchain is a run of atoms of one chain and one label_asym_id; it
  // takes the entity of its first atom, as gemmi's subchains do.
  function decide(atoms, entityOf, entities, asyms) {
    var i = 0;
    while (i < atoms.length) {
      var first = atoms[i], j = i + 1, residues = 1;
      for (; j < atoms.length && atoms[j].chain === first.chain && atoms[j].lchain === first.lchain; j++) {
        var a = atoms[j], p = atoms[j - 1];
        if (a.resi !== p.resi || a.icode !== p.icode || a.resn !== p.resn) residues++;
      }
      var id = asyms ? asyms.get(first.lchain) : entityOf[i];
      var type = id === undefined ? undefined : entities.get(id);
      type = type === undefined ? "" : String(type).toLowerCase();
      if (!KNOWN.has(type)) type = residues > 1 ? "polymer" : "non-polymer";
      var hetero = HETERO.has(type);
      for (var k = i; k < j; k++) atoms[k].hetflag = hetero || !STANDARD.has(atoms[k].resn);
      i = j;
    }
  }

  return { decide: decide, standard: standard };
});
