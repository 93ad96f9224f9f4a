'use strict';
// What our PDB and mmCIF readers do where 3Dmol's went wrong, through the
// page's road: one rule for alternate locations in both formats (and the
// load saying how many positions it left out), MODEL without ENDMDL,
// hybrid-36 serials, mmCIF insertion codes and models; and files that
// cannot be read told by line and record, never by the engine's words
// nor the line's own text.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load3Dmol, readMolecule } = require('../support/threedmol.js');
const { toCif } = require('../support/formats.js');

globalThis.self = globalThis;
globalThis.$3Dmol = load3Dmol();
const { session, PROTEASE } = require('./fake.js');
const Pdb = require('../../../page/language/pdbreader.js');
const fs = require('node:fs');
const path = require('node:path');

// The test files of APBS, Debian's apbs-data (scripts/install-deps).
const APBS = '/usr/share/apbs/examples';
const noApbs = fs.existsSync(APBS) ? false : `${APBS} is absent (Debian's apbs-data is not installed)`;
const Readers = require('../../../page/language/readers.js');
const Writers = require('../../../page/language/writers.js');

function atomLine(serial, name, resn, chain, resi, x, y, z, { alt = ' ', icode = ' ', het = false, elem = '' } = {}) {
  const f = (v) => v.toFixed(3).padStart(8);
  return (het ? 'HETATM' : 'ATOM  ') + String(serial).padStart(5) + ' ' + (name.length < 4 ? ' ' + name.padEnd(3) : name) +
    alt + resn.padStart(3) + ' ' + chain + String(resi).padStart(4) + icode + '   ' + f(x) + f(y) + f(z) +
    '  1.00 20.00          ' + elem.padStart(2);
}

// A serine with two side-chain conformers, written in the order given.
function serine(order) {
  const lines = [atomLine(1, 'N', 'SER', 'A', 5, 0, 0, 0), atomLine(2, 'CA', 'SER', 'A', 5, 1.45, 0, 0)];
  const conformer = { A: [2.0, 1.2, 0], B: [2.0, -1.2, 0], C: [2.0, 0, 1.2] };
  let serial = 3;
  for (const alt of order) {
    const [x, y, z] = conformer[alt];
    lines.push(atomLine(serial++, 'CB', 'SER', 'A', 5, x, y, z, { alt }), atomLine(serial++, 'OG', 'SER', 'A', 5, x + 1.2, y, z, { alt }));
  }
  return lines;
}

test('alternate locations: the position without a letter, else the first the file gives, in PDB and mmCIF alike', async () => {
  const cases = [
    // name, lines, the CB shown
    ['A then B', serine('AB'), 2.0, 1.2],
    ['B first', serine('BA'), 2.0, -1.2],
    ['C, A, B', serine('CAB'), 2.0, 0],
    ['a blank position after lettered ones', [...serine('AB'), atomLine(9, 'CB', 'SER', 'A', 5, 7, 7, 7)], 7, 7],
  ];
  for (const [name, lines, x, y] of cases) {
    const pdb = lines.join('\n') + '\nEND\n';
    const atoms = Readers.read(pdb, 'pdb', globalThis.$3Dmol).frames[0];
    const all = readMolecule(pdb, 'pdb', 0, { altLoc: '*' });
    const cif = toCif(all);
    const hidden = all.length - 4;
    for (const [file, text] of [['s.pdb', pdb], ['s.cif', cif]]) {
      const s = session({ files: { [file]: text } });
      assert.equal(await s.run(`load ${file}`), `${file}: 4 atoms (${hidden} alternate position${hidden === 1 ? '' : 's'} not shown), 1 chain, 1 residue`, `${name}, ${file}`);
      const cb = s.viewer.models[0].selectedAtoms({}).find((a) => a.atom === 'CB');
      assert.deepEqual([cb.x, cb.y], [x, y], `${name}, ${file}: the CB shown`);
    }
    assert.equal(atoms.length, 4, name);
  }
});

test('alternate locations: every record of the letter shown is kept, two atoms of one name and letter are two atoms', async () => {
  // A superposition file's ASN: two 2HD at A and two at B (THESEUS writes
  // one per model it overlaid); an alkane whose every atom has the letter A.
  const asn = [atomLine(1, 'N', 'ASN', 'A', 151, 0, 0, 0), atomLine(2, 'CA', 'ASN', 'A', 151, 1.45, 0, 0),
    atomLine(3, 'ND2', 'ASN', 'A', 151, 3, 0, 0, { alt: 'A' }), atomLine(4, 'ND2', 'ASN', 'A', 151, 3, 1, 0, { alt: 'B' }),
    atomLine(5, '2HD', 'ASN', 'A', 151, 4, 0, 0, { alt: 'A' }), atomLine(6, '2HD', 'ASN', 'A', 151, 4, 0.5, 0, { alt: 'A' }),
    atomLine(7, '2HD', 'ASN', 'A', 151, 4, 1, 0, { alt: 'B' }), atomLine(8, '2HD', 'ASN', 'A', 151, 4, 1.5, 0, { alt: 'B' })];
  const alkane = Array.from({ length: 17 }, (_, i) => atomLine(i + 1, i < 5 ? 'C' : 'H', 'ALK', 'A', 1, i + 0.5, 0, 0, { alt: 'A', het: true }));
  const cases = [
    // name, lines, the atoms shown by x (y where they share it), positions not shown
    ['two at A and two at B', asn, [0, 1.45, 3, 4, 4], [0, 0, 0, 0, 0.5], 3],
    ['B written first is the one shown, both of its records', [...asn.slice(0, 2), asn[3], asn[2], asn[6], asn[7], asn[4], asn[5]],
      [0, 1.45, 3, 4, 4], [0, 0, 1, 1, 1.5], 3],
    ['every atom at A, names repeated', alkane, alkane.map((_, i) => i + 0.5), alkane.map(() => 0), 0],
  ];
  for (const [name, lines, xs, ys, hidden] of cases) {
    const pdb = lines.join('\n') + '\nEND\n';
    const cif = toCif(readMolecule(pdb, 'pdb', 0, { altLoc: '*' }));
    for (const [file, text] of [['s.pdb', pdb], ['s.cif', cif]]) {
      const s = session({ files: { [file]: text } });
      const report = await s.run(`load ${file}`);
      const shown = hidden ? ` (${hidden} alternate position${hidden === 1 ? '' : 's'} not shown)` : '';
      assert.ok(report.startsWith(`${file}: ${xs.length} atoms${shown},`), `${name}, ${file}: ${report}`);
      const atoms = s.viewer.models[0].selectedAtoms({});
      assert.deepEqual(atoms.map((a) => [a.x, a.y]), xs.map((x, i) => [x, ys[i]]), `${name}, ${file}: the atoms shown`);
    }
  }
});

test('the alkane of the electrostatics suite, every atom at letter A, loads whole', { skip: noApbs }, async () => {
  const s = session({ files: { 'm.pdb': fs.readFileSync(path.join(APBS, 'alkanes/2-methylbutane.pdb'), 'utf8') } });
  assert.match(await s.run('load m.pdb'), /^m\.pdb: 17 atoms, /);
  assert.equal(await s.run('count elem H'), '12 atoms');
});

test('PDB frames: MODEL with or without ENDMDL, and hybrid-36 serials past 99,999', async () => {
  const model = (k) => [`MODEL     ${k}`, atomLine(1, 'O', 'HOH', 'A', 1, k, 0, 0, { het: true }),
    atomLine(2, 'O', 'HOH', 'A', 2, k, 3, 0, { het: true })];
  const cases = [
    ['ENDMDL after each', [...model(1), 'ENDMDL', ...model(2), 'ENDMDL', ...model(3), 'ENDMDL'], 3],
    ['no ENDMDL at all', [...model(1), ...model(2), ...model(3)], 3],
    ['ENDMDL after the first only', [...model(1), 'ENDMDL', ...model(2), ...model(3)], 3],
  ];
  for (const [name, lines, frames] of cases) {
    const s = session({ files: { 'm.pdb': lines.join('\n') + '\nEND\n' } });
    assert.equal(await s.run('load m.pdb'), `m.pdb: 2 atoms, 1 chain, 2 residues, ${frames} frames`, name);
    const model1 = s.viewer.models[0];
    assert.deepEqual(model1.frames.map((f) => f.map((a) => a.x)), [[1, 1], [2, 2], [3, 3]], name);
  }
  // Serials 99,999, 100,000 (A0000) and 100,001; residue 10,000 is A000.
  const text = [atomLine(99999, 'N', 'GLY', 'A', 9999, 0, 0, 0), atomLine('A0000', 'CA', 'GLY', 'A', 9999, 1.4, 0, 0),
    atomLine('A0001', 'N', 'GLY', 'A', 'A000', 2.8, 0, 0), 'CONECT99999A0000', 'END'].join('\n');
  const s = session({ files: { 'h.pdb': text } });
  assert.equal(await s.run('load h.pdb'), 'h.pdb: 3 atoms, 1 chain, 2 residues');
  assert.equal(await s.run('count serial 100000; count serial 100001 and resi 10000; count serial 99999'), '1 atom; 1 atom; 1 atom');
  assert.deepEqual([Pdb.hybrid36('A0000', 0, 5), Pdb.hybrid36('a0000', 0, 5), Pdb.hybrid36('ZZZZZ', 0, 5), Pdb.hybrid36('  123', 0, 5)],
    [100000, 43770016, 43770015, 123]);
});

test('mmCIF: insertion codes keep residues apart, author names are used, each model a frame', async () => {
  const atoms = [];
  for (const [resi, icode, x] of [[60, ' ', 0], [60, 'A', 4], [60, 'C', 8], [61, ' ', 12]]) {
    atoms.push({ atom: 'N', resn: 'ALA', chain: 'H', resi, icode, x, y: 0, z: 0, elem: 'N', hetflag: false },
      { atom: 'CA', resn: 'ALA', chain: 'H', resi, icode, x: x + 1.45, y: 0, z: 0, elem: 'C', hetflag: false });
  }
  const text = toCif(atoms, { models: 2 });
  const s = session({ files: { 'i.cif': text } });
  assert.equal(await s.run('load i.cif'), 'i.cif: 8 atoms, 1 chain, 4 residues, 2 frames');
  const first = s.viewer.models[0].frames[0];
  assert.deepEqual(first.map((a) => `${a.resi}${a.icode.trim()}`), ['60', '60', '60A', '60A', '60C', '60C', '61', '61']);
  assert.equal(await s.run('count chain H and resi 60'), '6 atoms');
  assert.equal(await s.run('count byres index 2'), '2 atoms', '60A is a residue of its own');
  assert.deepEqual(s.viewer.models[0].frames[1].map((a) => a.x), first.map((a) => a.x + 1), 'model 2 is the second frame');
  // Author chain and number where the archive gives both.
  const labelled = text.replace(/ H (\d+) \? /g, ' Q $1 ? ');
  const t = session({ files: { 'l.cif': labelled } });
  await t.run('load l.cif');
  assert.equal(await t.run('count chain H; count chain Q'), '8 atoms; 0 atoms');
});

test('mmCIF without the alternate-location and insertion-code columns: atoms without either, in a PDB saved too', async () => {
  const text = 'data_bare\nloop_\n' + ['group_PDB', 'id', 'type_symbol', 'label_atom_id', 'label_comp_id', 'label_asym_id',
    'label_seq_id', 'Cartn_x', 'Cartn_y', 'Cartn_z', 'auth_seq_id', 'auth_asym_id'].map((c) => `_atom_site.${c}\n`).join('') +
    'ATOM 1 N N GLY A 1 0 0 0 1 A\nATOM 2 C CA GLY A 1 1.45 0 0 1 A\nATOM 3 N N GLY A 2 3.8 0 0 2 A\n';
  const s = session({ files: { 'b.cif': text } });
  assert.equal(await s.run('load b.cif'), 'b.cif: 3 atoms, 1 chain, 2 residues');
  const atoms = s.viewer.models[0].selectedAtoms({});
  assert.deepEqual(atoms.map((a) => [a.altLoc, a.icode]), [[' ', ' '], [' ', ' '], [' ', ' ']]);
  const records = Writers.pdb(atoms, '').split('\n').filter((l) => l.startsWith('ATOM'));
  assert.deepEqual(records.map((l) => l[16] + l[26]), ['  ', '  ', '  '], records.join('\n'));
});

test('a broken file is told by line and record in our words, never by the engine\'s or with its text', async () => {
  const secret = 'SECRET';
  const cases = [
    ['c.pdb', `ATOM      1  CA  ALA A   1      ${secret}\n`, /^error: load c\.pdb: the file is not a readable pdb file: line 1 \(ATOM record\): the atom's coordinates are missing/],
    ['l.pdb', atomLine(1, 'CA', 'ALA', 'A', 1, 0, 0, 0) + '\n' + atomLine(2, 'CB', 'ALA', 'A', 1, 0, 0, 0).replace('   0.000   0.000', 'SECRETSECRETSECR'),
      /^error: load l\.pdb: the file is not a readable pdb file: line 2 \(ATOM record\): columns 31-54 are not three coordinates$/],
    // Tabs for the blanks of fixed columns (a hand-made or spreadsheet file),
    // and a coordinate too wide for its eight columns.
    ['g.pdb', `REMARK x\nATOM      1  C  UNK A   1\t0.0000\t 0.0000\t 0.0000  1.00 0.00\n`,
      /^error: load g\.pdb: the file is not a readable pdb file: line 2 \(ATOM record\): column 26 holds a tab, but the fields of a PDB record stand in fixed columns/],
    ['h.pdb', atomLine(1, 'CA', 'ALA', 'A', 1, 0, 0, 0) + '\nHETATM\t  2  O  HOH A   2    1.000   2.000   3.000  1.00 20.00\n',
      /line 2 \(HETATM record\): column 7 holds a tab/],
    ['w.pdb', atomLine(1, 'CA', 'ALA', 'A', 1, -10000.5, 2, 3), /^error: load w\.pdb: the file is not a readable pdb file: line 1 \(ATOM record\): columns 31-54 are not three coordinates$/],
    ['f.pqr', `REMARK x\nATOM 1 N ALA 1 0 0 ${secret}\n`, /line 2 \(ATOM record\): an atom needs ten fields/],
    ['q.pqr', `ATOM 1 N ALA 1 0 0 0 ${secret} 1.5\n`, /line 1 \(ATOM record\): field 9 is not a number \(it should be the charge\)$/],
    ['u.cif', toCif([{ atom: 'N', resn: 'ALA', chain: 'A', resi: 1, x: 0, y: 0, z: 0, elem: 'N' }]).replace(/ 0\.000 0\.000 0\.000 /, ` ${secret} ? ? `),
      /^error: load u\.cif: the file is not a readable cif file: line \d+ \(atom_site record\): the atom's x is not a number$/],
    ['z.cif', `data_x\nloop_\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n1 C 0 ${secret}\n`,
      /^error: load z\.cif: the file is not a readable cif file: line 7 \(atom_site record\): the loop has no _atom_site\.Cartn_z column, so its atoms have no z$/],
    ['t.cif', `data_x\n_struct.title\n;\n${secret}\n`, /line 3: the text field that starts here \(a line starting with ;\) is never closed$/],
    ['a.cif', 'data_x\nloop_\n_cell.length_a\n10.0\n', /: the file is not a readable cif file: no atoms were found in it$/],
    ['n.gro', `x\n3\n    1ALA      N    1   0.000   0.000   0.000\n`, /line 2: the file says it has 3 atoms but has only 1 line after it$/],
    ['s.gro', `x\n1\n    1ALA      N    1   ${secret}   0.000   0.000\n   1 1 1\n`, /line 3: columns 21-44 are not three coordinates$/],
    ['m.mol2', `@<TRIPOS>MOLECULE\nx\n 2 0\nSMALL\n\n@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n2 ${secret}\n`, /line 8 \(ATOM record\): the molecule says it has 2 atoms, but atom 2 is not a line of at least six fields$/],
  ];
  for (const [file, text, why] of cases) {
    const s = session({ files: { [file]: text, 'ok.pdb': PROTEASE } });
    await s.run('load ok.pdb');
    const report = await s.run(`load ${file}`);
    assert.match(report, why, file);
    assert.ok(!report.includes(secret), `${file}: the file's text stays out of the message`);
    assert.equal(s.state().models, 1, `${file}: the molecule shown stays`);
  }
});

test('a tab after the last field of a PDB record moves no column and is read past', async () => {
  const s = session({ files: { 't.pdb': atomLine(1, 'CA', 'ALA', 'A', 1, 1.5, 2.5, 3.5) + '\t\nEND\n' } });
  assert.equal(await s.run('load t.pdb'), 't.pdb: 1 atom, 1 chain, 1 residue');
  const [a] = s.viewer.models[0].selectedAtoms({});
  assert.deepEqual([a.x, a.y, a.z, a.atom], [1.5, 2.5, 3.5, 'CA']);
});

test('the suite\'s tab-separated glycine is refused by line and record, not shown with made-up coordinates', { skip: noApbs }, async () => {
  const s = session({ files: { 'gly.pdb': fs.readFileSync(path.join(APBS, 'geoflow/gly.pdb'), 'utf8') } });
  assert.match(await s.run('load gly.pdb'), /^error: load gly\.pdb: the file is not a readable pdb file: line 1 \(ATOM record\): column 26 holds a tab/);
  assert.equal(s.state().models, 0);
});
