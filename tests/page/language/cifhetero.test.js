'use strict';
// mmCIF files whose atom table has no group_PDB column (gemmi 0.5, Debian
// 12's, writes its files so; 0.6 writes the column unless told not to):
// which atoms are hetero is then the residue's entity's and name's to say.
// Each file is written by the installed gemmi (Debian's python3-gemmi,
// scripts/install-deps) from a PDB file, and read back by gemmi, whose
// reading is told as the ATOM and HETATM records it writes out; the page
// must flag the same atoms. A few files are written here as another
// program might write them, and read by gemmi as they are.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { load3Dmol } = require('../support/threedmol.js');

globalThis.self = globalThis;
globalThis.$3Dmol = load3Dmol();
const { session } = require('./fake.js');

const PYTHON = '/usr/bin/python3';
const GEMMI = `
import gemmi, json, sys
out = []
def written(pdb, form):
    st = gemmi.read_pdb_string(pdb)
    st.setup_entities()
    if form == 'as gemmi writes it':
        return st.make_mmcif_document().as_string()
    groups = gemmi.MmcifOutputGroups(True)
    groups.group_pdb = False
    if form == 'no group_PDB, no entities':
        groups.entity = groups.struct_asym = groups.entity_poly = groups.entity_poly_seq = False
    return st.make_mmcif_document(groups).as_string()

for source, form in json.load(sys.stdin):
    text = source if form == 'mmCIF as it is' else written(source, form)
    back = gemmi.make_structure_from_block(gemmi.cif.read_string(text)[0])
    pdb = back.make_pdb_string() if hasattr(back, 'make_pdb_string') else back.make_minimal_pdb()
    records = [[l[21], l[22:27].strip(), l[17:20].strip(), l.startswith('HETATM')]
               for l in pdb.splitlines() if l.startswith(('ATOM', 'HETATM'))]
    out.append({'text': text, 'records': records})
print(json.dumps(out))
`;

// A free amino acid given as a non-polymer entity, the entity and the
// subchain by single items, not loops.
const FREE_ALANINE = 'data_free\n_entity.id 1\n_entity.type non-polymer\n_struct_asym.id B\n_struct_asym.entity_id 1\nloop_\n' +
  ['id', 'type_symbol', 'label_atom_id', 'label_alt_id', 'label_comp_id', 'label_asym_id', 'label_entity_id', 'label_seq_id',
    'Cartn_x', 'Cartn_y', 'Cartn_z', 'occupancy', 'B_iso_or_equiv', 'auth_seq_id', 'auth_asym_id'].map((c) => `_atom_site.${c}\n`).join('') +
  '1 N N . ALA B 1 . 0 0 0 1 10 1 A\n2 C CA . ALA B 1 . 1.45 0 0 1 10 1 A\n3 C C . ALA B 1 . 2 1.4 0 1 10 1 A\n';

function gemmi(jobs) {
  return JSON.parse(execFileSync(PYTHON, ['-c', GEMMI], { input: JSON.stringify(jobs), encoding: 'utf8', maxBuffer: 1 << 26 }));
}

function pdbLine(record, serial, name, resn, chain, resi, x, elem) {
  return record.padEnd(6) + String(serial).padStart(5) + ' ' + name.padEnd(4) + ' ' + resn.padStart(3) + ' ' + chain +
    String(resi).padStart(4) + '    ' + x.toFixed(3).padStart(8) + '   0.000   0.000  1.00 10.00          ' + elem.padStart(2);
}

// A chain with a modified residue (MSE, HETATM in the archive) between
// standard ones, a DNA chain, a free amino acid and a ligand beside the
// chain, and waters.
const RESIDUES = [
  ['ATOM', 'ALA', 'A', 1, ['N', 'CA', 'C', 'O']],
  ['HETATM', 'MSE', 'A', 2, ['N', 'CA', 'C', 'O', 'SE']],
  ['ATOM', 'GLY', 'A', 3, ['N', 'CA', 'C', 'O']],
  ['TER'],
  ['ATOM', 'DA', 'B', 1, ['P', 'OP1', "C1'"]],
  ['ATOM', 'DC', 'B', 2, ['P', 'OP1', "C1'"]],
  ['TER'],
  ['HETATM', 'ALA', 'A', 101, ['N', 'CA']],
  ['HETATM', 'LIG', 'A', 102, ['C1', 'O1']],
  ['HETATM', 'HOH', 'A', 201, ['O']],
  ['HETATM', 'HOH', 'B', 202, ['O']],
];

function mixed({ freeAminoAcid = true } = {}) {
  const lines = [];
  let serial = 0;
  for (const [record, resn, chain, resi, names] of RESIDUES) {
    if (record === 'TER') { lines.push('TER'); continue; }
    if (resi === 101 && !freeAminoAcid) continue;
    for (const name of names) {
      serial++;
      lines.push(pdbLine(record, serial, name.length < 4 && name !== 'SE' ? ' ' + name : name, resn, chain, resi, 1.5 * serial,
        name === 'SE' ? 'SE' : name.charAt(0)));
    }
  }
  return lines.join('\n') + '\nEND\n';
}

const AID = fs.readFileSync(path.join(__dirname, '../../../page/node_modules/parse-pdb/dat/3aid.pdb'), 'utf8');

const CASES = [
  // name, PDB text, how gemmi is to write it
  ['3aid as the installed gemmi writes it', AID, 'as gemmi writes it'],
  ['3aid without group_PDB', AID, 'no group_PDB'],
  ['a modified residue, DNA, a free amino acid, a ligand and waters', mixed(), 'no group_PDB'],
  // gemmi 0.5 and 0.6 disagree on a standard residue alone in its subchain
  // when the file names no entities, so the free amino acid is left out.
  ['the same without entities: residues of a subchain of several are a polymer\'s',
    mixed({ freeAminoAcid: false }), 'no group_PDB, no entities'],
  ['a free amino acid of a non-polymer entity told by single items', FREE_ALANINE, 'mmCIF as it is'],
];

test('an mmCIF file without group_PDB has the hetero atoms gemmi reads in it', async () => {
  const reference = gemmi(CASES.map(([, pdb, form]) => [pdb, form]));
  for (const [k, [name]] of CASES.entries()) {
    const { text, records } = reference[k];
    if (k > 0) assert.doesNotMatch(text, /_atom_site\.group_PDB/, `${name}: the file is written without group_PDB`);
    const s = session({ files: { 'x.cif': text } });
    assert.match(await s.run('load x.cif'), new RegExp(`^x\\.cif: ${records.length.toLocaleString('en-US')} atoms`), name);
    const atoms = s.viewer.models[0].selectedAtoms({});
    assert.deepEqual(atoms.map((a) => [a.chain, String(a.resi) + (a.icode && a.icode !== ' ' ? a.icode : ''), a.resn, a.hetflag]),
      records, `${name}: chain, residue, name and hetero flag of each atom`);
  }
});

test('a protein\'s mmCIF without group_PDB has the ligand and hetero atoms its PDB file has', async () => {
  const [{ text }] = gemmi([[AID, 'no group_PDB']]);
  const counts = [];
  for (const [file, content] of [['3aid.pdb', AID], ['x.cif', text]]) {
    const s = session({ files: { [file]: content } });
    await s.run(`load ${file}`);
    counts.push([await s.run('count ligand'), await s.run('count hetatm')]);
  }
  assert.deepEqual(counts[1], counts[0]);
  assert.notEqual(counts[0][0], '0 atoms', 'the file has a ligand');
});
