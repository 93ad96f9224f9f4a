'use strict';
// Real structures as the archive and the programs that make them write
// them, loaded through the page's road (our readers, as in the page): PQR
// without chains and the electrostatics suite's test proteins, XYZ with
// atom labels, MOL2 of several molecules, mmCIF insertion codes and models,
// alternate locations in PDB and mmCIF, MODEL without ENDMDL, hybrid-36
// serials, and broken files told in our words.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { load3Dmol } = require('../support/threedmol.js');
const { toCif, toPqr, toGro, toMol2 } = require('../support/formats.js');

globalThis.self = globalThis;
globalThis.$3Dmol = load3Dmol();
const { session, PROTEASE } = require('./fake.js');
const { readMolecule } = require('../support/threedmol.js');

// The test proteins of APBS, Debian's apbs-data (scripts/install-deps).
const APBS = '/usr/share/apbs/examples';
const apbs = (name) => fs.readFileSync(path.join(APBS, name), 'utf8');
// Debian releases without the package: the test says so instead of failing.
const noApbs = fs.existsSync(APBS) ? false : `${APBS} is absent (Debian's apbs-data is not installed)`;

async function loaded(files, statement) {
  const s = session({ files });
  const report = await s.run(statement);
  return { s, report, atoms: s.viewer.models.length ? s.viewer.models[0].selectedAtoms({}) : [] };
}

// The residues of a whitespace PQR file, worked out here by its fields:
// with a chain, each chain, number and name once; without, a new residue
// wherever number or name changes from one atom to the next (as GROMACS
// and PyMOL count a chainless file).
function pqrResidues(text) {
  const keys = new Set(), waters = new Set();
  let previous = null, run = 0;
  for (const l of text.split('\n')) {
    const f = l.trim().split(/\s+/);
    if (!/^(ATOM|HETATM)$/.test(f[0])) continue;
    let key = f.slice(3, f.length - 5).join(' ');
    const chained = f.length - 5 - 3 === 3 && !/^[A-Za-z]-?[0-9]+$/.test(f[4]);
    if (!chained) {
      if (key !== previous) run++;
      previous = key;
      key = `${run} ${key}`;
    }
    keys.add(key);
    if (/^(HOH|WAT)$/.test(f[3])) waters.add(key);
  }
  return { residues: keys.size, waters: waters.size };
}

test('PQR is read by its fields, with or without a chain, as the electrostatics suite writes it', async () => {
  const protein = readMolecule(PROTEASE, 'pdb');
  const cases = [
    // name, text, atoms, chains shown
    ['no chain column', toPqr(protein, { columns: false, chain: false }), protein.length, false],
    ['a chain column', toPqr(protein, { columns: false }), protein.length, true],
    ['PDB columns', toPqr(protein), protein.length, true],
  ];
  for (const [name, text, count, chains] of cases) {
    const { s, report } = await loaded({ 'p.pqr': text }, 'load p.pqr');
    // Without chains, the two chains are told apart by file order alone.
    const want = chains ? '2 chains, 207 residues' : `${pqrResidues(text).residues} residues`;
    assert.equal(report, `p.pqr: ${count.toLocaleString('en')} atoms, ${want}`, name);
    const lys = protein.filter((a) => a.resn === 'LYS' && a.atom === 'CA').length;
    assert.equal(await s.run('count resn LYS and name CA'), `${lys} atoms`, `${name}: LYS read whole`);
    assert.equal(await s.run('count water'), `${protein.filter((a) => a.resn === 'HOH').length} atoms`, name);
    assert.equal(await s.run('count protein and name CA'), '198 atoms', name);
  }
});

test('the suite\'s test proteins load with their residues, those that held the page and those refused', { skip: noApbs }, async () => {
  const files = ['bem/test_proteins/1a63.pqr', 'bem/test_proteins/1ajj.pqr', 'bem/test_proteins/1bbl.pqr',
    'bem/test_proteins/451c.pqr', 'bem/test_proteins/oneb.pqr', 'bem/test_proteins/twob.pqr',
    'bem-binding-energy/test_proteins/1d30.pqr', 'pbsam-gly/gly_cg.pqr', 'actin-dimer/complex.pqr'];
  for (const file of files) {
    const text = apbs(file);
    const { s, report, atoms } = await loaded({ 'x.pqr': text }, 'load x.pqr');
    const records = text.split('\n').filter((l) => /^(ATOM|HETATM)/.test(l)).length;
    assert.match(report, new RegExp(`^x\\.pqr: ${records.toLocaleString('en')} atoms?(,| \\(|$)`), file);
    const { residues } = pqrResidues(text);
    if (!/oneb|twob/.test(file)) assert.match(report, new RegExp(`${residues.toLocaleString('en')} residues`), file);
    assert.ok(atoms.every((a) => Number.isFinite(a.x) && a.properties.radius > 0), `${file}: coordinates and radii`);
    assert.equal(s.state().atoms, records);
  }
});

// An atom as PDB2PQR writes it: the insertion code against the residue
// number, the chain where it was asked for.
function pqrLine(serial, name, resn, chain, resi, icode, x) {
  return 'ATOM  ' + String(serial).padStart(5) + ' ' + (' ' + name).padEnd(4) + ' ' + resn.padStart(4) + ' ' + chain +
    String(resi).padStart(4) + (icode ? icode + '   ' : '    ') + [x, 0, 0].map((v) => v.toFixed(3).padStart(8)).join('') +
    ' -0.3500 1.8500';
}

test('PQR insertion codes written against the residue number (60B) keep the residues apart', async () => {
  const residues = [[60, ''], [60, 'A'], [60, 'B'], [60, 'C'], [61, '']];
  const file = (chain, first) => residues.flatMap(([resi, icode], r) => [
    pqrLine(2 * r + 1, 'N', 'PRO', chain, resi + first - 60, icode, 4 * r), pqrLine(2 * r + 2, 'CA', 'PRO', chain, resi + first - 60, icode, 4 * r + 1.5),
  ]).join('\n') + '\nEND\n';
  const cases = [
    // name, text, the number of the residues, their chain
    ['no chain, as PDB2PQR writes by default', file('', 60), 60, ' '],
    ['a chain', file('H', 60), 60, 'H'],
    ['a chain against a four-figure number', file('H', 1060), 1060, 'H'],
  ];
  for (const [name, text, first, chain] of cases) {
    const { s, report, atoms } = await loaded({ 'i.pqr': text }, 'load i.pqr');
    assert.match(report, /^i\.pqr: 10 atoms, (1 chain, )?5 residues$/, `${name}: ${report}`);
    assert.deepEqual(atoms.map((a) => `${a.chain}${a.resi}${a.icode.trim()}`),
      residues.flatMap(([resi, icode]) => Array(2).fill(`${chain}${resi + first - 60}${icode}`)), name);
    assert.equal(await s.run('count byres index 4'), '2 atoms', `${name}: ${first}B is a residue of its own`);
    assert.equal(await s.run(`count resi ${first}`), '8 atoms', `${name}: resi names the number whatever its code`);
  }
});

test('without chains a residue is a run of atoms, so the copies of a dimer stay apart', async () => {
  const protein = readMolecule(PROTEASE, 'pdb');
  const polymer = protein.filter((a) => !a.hetflag);
  const first = polymer.filter((a) => a.chain === 'A' && a.resi === polymer[0].resi).length;
  const cases = [
    // name, file, text, residues in the report, atoms of the first residue
    ['PQR without chains', 'p.pqr', toPqr(protein, { columns: false, chain: false }), '207 residues', first],
    ['GRO', 'p.gro', toGro([polymer]), '198 residues', first],
    ['PDB with its chains, as before', 'p.pdb', PROTEASE, '2 chains, 207 residues', first],
  ];
  for (const [name, file, text, residues, atoms] of cases) {
    const { s, report } = await loaded({ [file]: text }, `load ${file}`);
    assert.match(report, new RegExp(`, ${residues}$`), name);
    assert.equal(await s.run('count byres index 0'), `${atoms} atoms`, `${name}: byres takes one copy's residue`);
    const both = polymer.filter((a) => a.resi === polymer[0].resi).length;
    assert.equal(await s.run(`count resi ${polymer[0].resi}`), `${both} atoms`, `${name}: resi names the number in both copies`);
    assert.equal(await s.run(`count byres resi ${polymer[0].resi}`), `${both} atoms`, name);
  }
});

// Atom names as MD programs write them (a name of four starts in column
// 13, and so do some of fewer) and as the archive does, with no element
// column: residue, the name's four columns, HETATM, the element, and
// whether only PDB's columns tell it (a ligand's CL1 and FE may be C and F
// where nothing says which).
const NAMES = [
  ['ARG', 'NE  ', false, 'N'], ['ARG', ' NE ', false, 'N'], ['GLN', 'NE2 ', false, 'N'], ['HIS', 'ND1 ', false, 'N'],
  ['LYS', 'NZ  ', false, 'N'], ['GLU', 'OE1 ', false, 'O'], ['GLU', 'CD  ', false, 'C'], ['MET', 'CE  ', false, 'C'],
  ['MET', 'SD  ', false, 'S'], ['SER', 'HG  ', false, 'H'], ['LEU', '1HD1', false, 'H'], ['ASN', 'HD21', false, 'H'],
  ['CYS', ' SG ', false, 'S'], ['MSE', 'SE  ', true, 'Se'], ['DA', 'P   ', false, 'P'], ['DA', "H5''", false, 'H'],
  ['SOL', 'OW  ', false, 'O'], ['SOL', 'HW1 ', false, 'H'], ['HOH', ' O  ', true, 'O'],
  ['CA', 'CA  ', true, 'Ca'], ['ZN', 'ZN  ', true, 'Zn'], ['CL', 'CL  ', true, 'Cl'], ['MG', 'MG  ', true, 'Mg'],
  ['LIG', 'CL1 ', true, 'Cl', true], ['LIG', ' C1 ', true, 'C'], ['HEM', 'FE  ', true, 'Fe', true],
];

test('an atom without an element column takes it from its name: a protein\'s NE is nitrogen, a CA residue calcium', async () => {
  const pdb = NAMES.map(([resn, name, het], i) => (het ? 'HETATM' : 'ATOM  ') + String(i + 1).padStart(5) + ' ' + name + ' ' +
    resn.padStart(3) + ' A' + String(i + 1).padStart(4) + '    ' + (3 * i).toFixed(3).padStart(8) + '   0.000   0.000  1.00  0.00').join('\n');
  const named = NAMES.filter(([, , , , columns]) => !columns);
  const atoms = named.map(([resn, name, het], i) => ({ serial: i + 1, atom: name.trim(), resn, resi: i + 1, chain: 'A', hetflag: het, x: 3 * i, y: 0, z: 0 }));
  const files = { 'e.pdb': [pdb + '\nEND\n', NAMES], 'e.pqr': [toPqr(atoms, { columns: false }), named], 'e.gro': [toGro([atoms]), named] };
  for (const [file, [text, names]] of Object.entries(files)) {
    const { s, atoms: read } = await loaded({ [file]: text }, `load ${file}`);
    assert.deepEqual(read.map((a) => [a.resn, a.atom, a.elem]), names.map(([resn, name, , elem]) => [resn, name.trim(), elem]), file);
    assert.equal(await s.run('count elem Ne or elem Nd or elem Os or elem Cd or elem Ce or elem Hg'), '0 atoms', file);
  }
});

test('XYZ atoms given by label take their element from its letters', async () => {
  const text = '5\nlabels\nC01 0 0 0\nH12 1.09 0 0\nCl3 -1.8 0 0\nO1 0 1.4 0\nCA7 5 5 5\n';
  const { s, report, atoms } = await loaded({ 'l.xyz': text }, 'load l.xyz');
  assert.match(report, /^l\.xyz: 5 atoms/);
  assert.deepEqual(atoms.map((a) => [a.elem, a.atom]), [['C', 'C01'], ['H', 'H12'], ['Cl', 'Cl3'], ['O', 'O1'], ['Ca', 'CA7']]);
  assert.equal(await s.run('count elem Cl or name H12'), '2 atoms');
  const bad = await loaded({ 'q.xyz': '1\nx\nQ1 0 0 0\n' }, 'load q.xyz');
  assert.match(bad.report, /^error: load q\.xyz: line 3 is not an atom line \(an element and three coordinates\)$/);
});

// A docked pose: a few atoms in a substructure the selections do not know.
function pose(k) {
  return { name: `pose ${k}`, residue: 'UNL1', bonds: [[1, 2, 1], [2, 3, 2]], atoms: [
    { name: 'C1', type: 'C.3', x: k * 0.1, y: 0, z: 0 }, { name: 'C2', type: 'C.2', x: 1.5 + k * 0.1, y: 0, z: 0 },
    { name: 'O1', type: 'O.2', x: 2.2 + k * 0.1, y: 1, z: 0 }] };
}

test('MOL2: 200 poses play as 200 frames of a ligand; a receptor given as MOL2 stays a protein', async () => {
  const poses = toMol2(Array.from({ length: 200 }, (_, k) => pose(k)));
  const protein = readMolecule(PROTEASE, 'pdb').filter((a) => !a.hetflag);
  const receptor = toMol2([{ name: 'receptor', residue: 'X', bonds: [], atoms: protein.map((a) => ({
    name: a.atom, type: a.elem, x: a.x, y: a.y, z: a.z, residue: a.resn + a.resi, subst: a.resi })) }]);
  const s = session({ files: { 'poses.mol2': poses, 'rec.mol2': receptor } });
  assert.equal(await s.run('load poses.mol2'), 'poses.mol2: 3 atoms, 1 molecule, 200 frames');
  assert.equal(await s.run('frame 150; count ligand'), '3 atoms');
  assert.equal(s.viewer.frame, 149);
  assert.match(await s.run('load rec.mol2; load poses.mol2 add'), /rec\.mol2: [\d,]+ atoms, [\d,]+ molecules?; poses\.mol2: 3 atoms/);
  assert.equal(await s.run('count protein and name CA'), '198 atoms', 'the receptor is protein, with its atom names');
  assert.equal(await s.run('count ligand'), '3 atoms', 'the pose beside it is the ligand');
  assert.deepEqual([...new Set(s.interp.inspect('model 1 and name CA').map((a) => a.reps.join()))], ['cartoon']);
});

test('SDF atoms are hetatm, so a ligand beside a protein is found', async () => {
  const sdf = 'x\n  vask\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n    0.0000    0.0000    0.0000 C   0  0\n' +
    '    1.2000    0.0000    0.0000 O   0  0\n  1  2  2  0\nM  END\n$$$$\n';
  const s = session({ files: { 'p.pdb': PROTEASE, 'l.sdf': sdf } });
  await s.run('load p.pdb; load l.sdf add');
  assert.equal(await s.run('count ligand and model 2'), '2 atoms');
});
