'use strict';
// CIF files as crystallographers write them (a crystal library's data_global
// blocks, the COD's publication blocks, tabs, text fields, standard
// uncertainties, charged type symbols, save frames, one-tag loops), read
// through the page's road and compared atom by atom with gemmi's reading of
// the same text (Debian's python3-gemmi, scripts/install-deps): the sites'
// labels, elements and Cartesian positions (fractions turned by the cell).
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { load3Dmol } = require('../support/threedmol.js');

globalThis.self = globalThis;
globalThis.$3Dmol = load3Dmol();
const { session } = require('./fake.js');

// Debian's own interpreter, the one python3-gemmi is installed for.
const PYTHON = '/usr/bin/python3';
const GEMMI = `
import gemmi, json, sys
out = []
for text in json.load(sys.stdin):
    doc = gemmi.cif.read_string(text)
    block = next(b for b in doc if b.find_value('_atom_site_fract_x') is not None
                 or len(b.find_values('_atom_site_fract_x')) or len(b.find_values('_atom_site.Cartn_x')))
    atoms = []
    if len(block.find_values('_atom_site.Cartn_x')):
        st = gemmi.make_structure_from_block(block)
        for chain in st[0]:
            for res in chain:
                for a in res:
                    atoms.append([a.name, a.element.name, a.pos.x, a.pos.y, a.pos.z])
    else:
        st = gemmi.make_small_structure_from_block(block)
        for site in st.sites:
            p = st.cell.orthogonalize(site.fract)
            atoms.append([site.label, site.element.name, p.x, p.y, p.z])
    out.append(atoms)
print(json.dumps(out))
`;

function gemmi(texts) {
  return JSON.parse(execFileSync(PYTHON, ['-c', GEMMI], { input: JSON.stringify(texts), encoding: 'utf8' }));
}

const CELL = '_cell_length_a 5.4307\n_cell_length_b 6.1(2)\n_cell_length_c 7.25\n' +
  '_cell_angle_alpha 81.5\n_cell_angle_beta 96.2\n_cell_angle_gamma 103.75\n';
const SITES = 'loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n';

const CASES = [
  // name, text
  ['a crystal library\'s block named data_global', 'data_global\n_chemical_name_mineral \'Quartz\'\n' + CELL +
    '_symmetry_space_group_name_H-M \'P 32 2 1\'\nloop_\n_space_group_symop_operation_xyz\n  \'x,y,z\'\n  \'-y,x-y,z+1/3\'\n' +
    SITES + 'Si1 Si 0.4697 0 0\nO1 O 0.4135 0.2669 0.1191\n'],
  ['tabs between values, in the last row too', 'data_t\n' + CELL.replace(/ /g, '\t') +
    'loop_\n_atom_site_label\t_atom_site_fract_x\t_atom_site_fract_y\t_atom_site_fract_z\n' +
    'O1\t0.5\t0.25\t0.125\nSi1\t0.1\t0.2\t0.3'],
  ['a one-tag loop with its value on the tag\'s line, then items', 'data_o\nloop_\n_symmetry_equiv_pos_as_xyz \'x,y,z\'\n' + CELL +
    SITES + 'Na1 Na+ 0 0 0\nCl1 Cl- 0.5 0.5 0.5\n'],
  ['a COD entry: publication items, text fields, uncertainties, charges, comments', 'data_1000000\n' +
    '_journal_name_full \'Acta Cryst. # not a comment\'\n_publ_section_title\n;\nloop_\n_atom_site_fract_x\n 9 9 9\n' +
    'data_not_a_block\n;\n_chemical_formula_sum \'Fe2 O3\' # a comment\n' + CELL + '#------\n' + SITES.replace('_fract_z\n', '_fract_z\n_atom_site_U_iso_or_equiv\n') +
    'Fe1 Fe3+ 0.0000(3) 0.0000 0.35530(2) 0.0051(1)\nO1 O2- 0.3059(5) 0.0 0.25 0.0061(3)\n' +
    'H1A H 0.123(12) 0.456(11) 0.789(10) 0.05\nloop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\nFe1 0.0049(2)\n'],
  ['a publication block before the structure\'s', 'data_global\n_publ_contact_author_name \'A. Author\'\n_journal_year 1999\n' +
    'data_I\n' + CELL + SITES + 'C1 C 0.1 0.2 0.3\nN1 N 0.3 0.2 0.1\n'],
  ['a save frame in the block, its items not the block\'s', 'data_s\n' + CELL + 'save_definition\n_cell_length_a 99\n' +
    'loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nX9 0.9 0.9 0.9\nsave_\n' + SITES + 'S1 S 0.25 0.5 0.75\n'],
  ['labels without type symbols: elements from the labels\' letters', 'data_l\n' + CELL +
    'loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n' +
    'Si1 0.1 0.2 0.3\nCL2 0.2 0.3 0.4\nH1A 0.3 0.4 0.5\nCa3 0.4 0.5 0.6\nC12_2 0.5 0.6 0.7\n'],
  ['CR LF line ends and quoted labels', ('data_c\n' + CELL + SITES + '\'O 1\' O 0.1 0.1 0.1\n"C\'2" C 0.2 0.25 0.3\n').replace(/\n/g, '\r\n')],
  ['an atom given by single items', 'data_one\n' + CELL + '_atom_site_label Xe1\n_atom_site_type_symbol Xe\n' +
    '_atom_site_fract_x 0.5\n_atom_site_fract_y 0.25\n_atom_site_fract_z 0.125\n'],
  ['mmCIF with tabs and quoted atom names', 'data_m\nloop_\n' + ['group_PDB', 'id', 'type_symbol', 'label_atom_id', 'label_alt_id',
    'label_comp_id', 'label_asym_id', 'label_entity_id', 'label_seq_id', 'pdbx_PDB_ins_code', 'Cartn_x', 'Cartn_y', 'Cartn_z',
    'occupancy', 'B_iso_or_equiv', 'auth_seq_id', 'auth_asym_id', 'pdbx_PDB_model_num'].map((c) => `_atom_site.${c}\n`).join('') +
    ['P P . 1.5 2.5 3.5', 'O "O5\'" . 2.0 3.1 4.2', 'C "C5\'" . 3.0 3.9 4.4'].map((row, i) => {
      const [elem, name, alt, x, y, z] = row.split(' ');
      return ['ATOM', i + 1, elem, name, alt, 'DA', 'A', 1, 1, '?', x, y, z, 1, 20, 1, 'A', 1].join('\t');
    }).join('\n')],
];

test('CIF files as crystallographers write them are read as gemmi reads them', async () => {
  const reference = gemmi(CASES.map(([, text]) => text));
  for (const [k, [name, text]] of CASES.entries()) {
    const s = session({ files: { 'x.cif': text } });
    const report = await s.run('load x.cif');
    const want = reference[k];
    assert.match(report, new RegExp(`^x\\.cif: ${want.length} atoms?`), `${name}: ${report}`);
    const atoms = s.viewer.models[0].selectedAtoms({});
    assert.deepEqual(atoms.map((a) => [a.atom, a.elem]), want.map(([label, elem]) => [label, elem]), `${name}: names and elements`);
    for (const [i, a] of atoms.entries()) {
      for (const [d, axis] of ['x', 'y', 'z'].entries()) {
        assert.ok(Math.abs(a[axis] - want[i][2 + d]) < 1e-4, `${name}: atom ${i + 1} ${axis} ${a[axis]}, gemmi ${want[i][2 + d]}`);
      }
    }
  }
});

test('a small-molecule CIF without a cell, or with a cell of no volume, is told in our words', async () => {
  const cases = [
    ['no cell', 'data_n\n' + SITES + 'C1 C 0.1 0.2 0.3\n', /the atoms are given in fractions of the cell, but the block gives no cell lengths/],
    ['flat cell', 'data_f\n' + CELL.replace(/angle_(alpha|beta|gamma) [0-9.]+/g, 'angle_$1 130') + SITES + 'C1 C 0.1 0.2 0.3\n',
      /the cell's angles make no cell \(no volume\)/],
    ['an unknown coordinate', 'data_u\n' + CELL + SITES + 'C1 C 0.1 ? 0.3\n', /line 14 \(atom_site record\): the atom's y is not a number$/],
  ];
  for (const [name, text, why] of cases) {
    const s = session({ files: { 'x.cif': text } });
    assert.match(await s.run('load x.cif'), why, name);
    assert.equal(s.state().models, 0, name);
  }
});
