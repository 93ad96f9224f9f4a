'use strict';
// Our readers of PDB, PQR, mmCIF, GRO and MOL2 must give the atoms 3Dmol's
// own readers give, field for field, with the bonds 3Dmol finds (once a
// look draws them) and its frames, on the pinned 3aid protease written out
// in each format. Where 3Dmol's readers go wrong (see readercases.test.js)
// the comparison is made on a file they read right.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { load3Dmol, modelViewer: viewer, PAGE } = require('../support/threedmol.js');
const { toCif, toPqr, toGro, toMol2 } = require('../support/formats.js');
const Readers = require('../../../page/language/readers.js');

const $3Dmol = load3Dmol();
const PROTEASE = fs.readFileSync(path.join(PAGE, 'node_modules/parse-pdb/dat/3aid.pdb'), 'utf8');
const NO_STRUCTURE = PROTEASE.split('\n').filter((l) => !/^(HELIX|SHEET)/.test(l)).join('\n');

// Ours through the page's road, with a stick style so bonds are found.
function ours(text, format) {
  const got = Readers.read(text, format, $3Dmol);
  assert.ok(got, `our ${format} reader took the text`);
  const model = Readers.addModel(viewer(), got, $3Dmol);
  const lazy = got.bonded || model.frames.every((f) => f.every((a) => a.bonds.length === 0));
  model.setStyle({}, { stick: {} });
  return { frames: model.frames, lazy, got };
}

function theirs(text, format, options = {}, frames = false) {
  const opts = { keepH: true, ...options, ...(frames ? { multimodel: true, frames: true } : {}) };
  const m = new $3Dmol.GLModel(0, opts);
  m.addMolData(text, format, opts);
  return m.frames;
}

// Fields 3Dmol's drawing and ours fill in alike, left out; undefined is no
// field; bonds as sorted [atom, order] pairs.
const DRAWN = new Set(['style', 'capDrawn', 'intersectionShape', 'color', 'model', 'pdbline']);
function plain(a, leave = []) {
  const out = {};
  for (const k of Object.keys(a).sort()) {
    if (DRAWN.has(k) || leave.includes(k) || a[k] === undefined || k === 'bondOrder') continue;
    out[k] = k === 'bonds' ? a.bonds.map((b, i) => [b, a.bondOrder[i]]).sort((p, q) => p[0] - q[0]) : a[k];
  }
  return out;
}

function same(mine, them, name, { leave = [], extra = [] } = {}) {
  assert.equal(mine.length, them.length, `${name}: frames`);
  for (let f = 0; f < them.length; f++) {
    assert.equal(mine[f].length, them[f].length, `${name}: atoms of frame ${f + 1}`);
    for (let i = 0; i < them[f].length; i++) {
      assert.deepEqual(plain(mine[f][i], [...leave, ...extra]), plain(them[f][i], leave), `${name}: frame ${f + 1} atom ${i}`);
    }
  }
}

const protein = theirs(PROTEASE, 'pdb', { noComputeSecondaryStructure: true })[0];
const helices = PROTEASE.split('\n').filter((l) => l.startsWith('HELIX ')).map((l) => ({
  chain: l[19], first: Number(l.slice(21, 25)), last: Number(l.slice(33, 37)),
}));
const sheets = PROTEASE.split('\n').filter((l) => l.startsWith('SHEET ')).map((l) => ({
  chain: l[21], first: Number(l.slice(22, 26)), last: Number(l.slice(33, 37)),
}));

// [name, text, format, 3Dmol's options, what 3Dmol's atoms lack]
const CASES = [
  ['3aid.pdb, its HELIX and SHEET records', PROTEASE, 'pdb', { noComputeSecondaryStructure: true }],
  ['3aid.pdb without them: helices guessed as 3Dmol guesses', NO_STRUCTURE, 'pdb', {}],
  ['3aid.pdb, CR LF line ends', NO_STRUCTURE.replace(/\n/g, '\r\n'), 'pdb', {}],
  ['3aid.pdb indented, records after blanks', NO_STRUCTURE.replace(/^ATOM/gm, '  ATOM'), 'pdb', {}],
  ['3aid as PQR in PDB columns', toPqr(protein), 'pqr', {}, ['icode']],
  ['3aid as mmCIF', toCif(protein), 'cif', {}, ['altLoc', 'icode', 'rescode']],
  ['3aid as GRO', toGro([protein]), 'gro', {}],
  ['3aid as GRO of two frames', toGro([protein, protein.map((a) => ({ ...a, x: a.x + 1 }))]), 'gro', {}],
];

// 3Dmol's GRO and MOL2 readers assign no helices or sheets at all; ours
// give 3Dmol's assignment (computeSecondaryStructure), which 3Dmol's PQR
// reader runs on the same atoms written without chains or HETATM records,
// as GRO has neither.
// 3Dmol's PDB-like readers start every atom as coil ('c'); GRO and MOL2
// atoms have no ss where they are coil, which the cartoon takes as coil.
const SS = ['ss', 'ssbegin', 'ssend'];
const marks = (atoms) => atoms.map((a) => `${a.ss || 'c'}${a.ssbegin ? '<' : ''}${a.ssend ? '>' : ''}`).join();

test('our readers give the atoms, fields, bonds and frames 3Dmol reads', () => {
  for (const [name, text, format, options, extra = []] of CASES) {
    const mine = ours(text, format);
    assert.ok(mine.lazy, `${name}: no bonds until a look draws them`);
    const gro = format === 'gro';
    // 3Dmol's GRO reader guesses an element from two letters (NE neon);
    // ours gives what the PDB file's element column says.
    same(mine.frames, theirs(text, format, options), name, { extra: gro ? [...extra, ...SS] : extra, leave: gro ? ['elem'] : [] });
    if (gro) for (const frame of mine.frames) assert.deepEqual(frame.map((a) => a.elem), protein.map((a) => a.elem), `${name}: elements`);
    assert.ok(mine.frames[0].some((a) => a.ss === 'h' || a.ss === 's'), `${name}: helices or sheets`);
    if (gro) {
      const chainless = theirs(toPqr(protein.map((a) => ({ ...a, hetflag: false })), { chain: false }), 'pqr')[0];
      for (const frame of mine.frames) assert.equal(marks(frame), marks(chainless), `${name}: 3Dmol's assignment`);
    }
  }
});

test('a protein given as MOL2 gets 3Dmol\'s helices and sheets; a ligand none', () => {
  const polymer = protein.filter((a) => !a.hetflag);
  const receptor = toMol2([{ name: 'receptor', residue: 'X', bonds: [], atoms: polymer.map((a) => ({
    name: a.atom, type: a.elem, x: a.x, y: a.y, z: a.z, residue: a.resn + a.resi, subst: a.resi })) }]);
  const mine = ours(receptor, 'mol2').frames[0];
  const chainless = theirs(toPqr(polymer, { chain: false }), 'pqr')[0];
  assert.ok(mine.some((a) => a.ss === 'h') && mine.some((a) => a.ss === 's'), 'helices and sheets');
  assert.equal(marks(mine), marks(chainless), 'as 3Dmol assigns them');
  const ligand = ours(toMol2([{ name: 'l', residue: 'UNL1', bonds: [[1, 2, 1]], atoms: [
    { name: 'N', type: 'N.3', x: 0, y: 0, z: 0 }, { name: 'O', type: 'O.3', x: 2.9, y: 0, z: 0 }] }]), 'mol2').frames[0];
  assert.ok(ligand.every((a) => a.ss === undefined || a.ss === 'c'), 'no helix in a ligand');
});

test('mmCIF helices and sheets come from _struct_conf and _struct_sheet_range', () => {
  const pdb = ours(PROTEASE, 'pdb').frames[0];
  const cif = ours(toCif(protein, { helices, sheets }), 'cif').frames[0];
  assert.equal(marks(cif), marks(pdb), 'the same as the PDB file\'s HELIX and SHEET records');
  // Where the file lists them, nothing is guessed: the residues it leaves
  // out are coil, though 3Dmol's guess would call some of them helix.
  const guessed = theirs(PROTEASE, 'pdb')[0];
  assert.notEqual(marks(guessed), marks(pdb), 'the guess differs from the file on this protein');
});

test('bonds: CONECT records, their repeats as bond orders, and a one-way record made two-way', () => {
  const lines = PROTEASE.split('\n').filter((l) => /^(ATOM  |HETATM)/.test(l)).slice(0, 40);
  const conect = (from, ...to) => 'CONECT' + [from, ...to].map((n) => String(n).padStart(5)).join('');
  const text = lines.join('\n') + '\n' + [conect(1, 30), conect(1, 30), conect(5, 33), conect(5, 33), conect(5, 33),
    conect(7, 8, 9), conect(2, 4000)].join('\n') + '\nEND\n';
  same(ours(text, 'pdb').frames, theirs(text, 'pdb'), 'CONECT');
  const pqr = toPqr(protein.slice(0, 40)).replace('END\n', conect(1, 30) + '\n' + conect(3, 12) + '\nEND\n');
  same(ours(pqr, 'pqr').frames, theirs(pqr, 'pqr'), 'PQR CONECT, one way as 3Dmol keeps it', { extra: ['icode'] });
});

test('MOL2: each molecule a frame, its atoms as 3Dmol reads the first', () => {
  const water = (dx, residue) => ({
    name: 'water', residue, bonds: [[1, 2, 1], [1, 3, 1]], atoms: [
      { name: 'O1', type: 'O.3', x: dx, y: 0, z: 0, charge: -0.8 },
      { name: 'H1', type: 'H', x: dx + 0.96, y: 0, z: 0, charge: 0.4 },
      { name: 'H2', type: 'H', x: dx - 0.24, y: 0.93, z: 0, charge: 0.4 }],
  });
  const benzene = {
    name: 'benzene', residue: 'BNZ1', bonds: [[1, 2, 'ar'], [2, 3, 'ar'], [3, 4, 'ar'], [4, 5, 'ar'], [5, 6, 'ar'], [6, 1, 'ar']],
    atoms: Array.from({ length: 6 }, (_, i) => ({ name: `C${i + 1}`, type: 'C.ar',
      x: 1.39 * Math.cos(i * Math.PI / 3), y: 1.39 * Math.sin(i * Math.PI / 3), z: 0 })),
  };
  const text = toMol2([benzene, water(5, 'HOH1'), water(9, 'HOH2')]);
  const mine = ours(text, 'mol2').frames;
  assert.equal(mine.length, 3, 'three molecules, three frames');
  // 3Dmol reads the first molecule right; it gives atoms their SYBYL type as name.
  same([mine[0]], [theirs(text, 'mol2')[0]], 'first molecule', { leave: ['atom'], extra: ['resn', 'resi', 'hetflag'] });
  assert.deepEqual(mine[0].map((a) => a.atom), ['C1', 'C2', 'C3', 'C4', 'C5', 'C6']);
  assert.deepEqual(mine.map((f) => [f[0].resn, f[0].resi, f[0].hetflag]), [['BNZ', 1, true], ['HOH', 1, false], ['HOH', 2, false]]);
  assert.deepEqual(mine[2].map((a) => a.bonds), [[1, 2], [0], [0]], 'each frame its own bonds');
});

test('sticks on the ligands alone find their bonds only, as 3Dmol finds them; a stick on the chain finds the rest', () => {
  const got = Readers.read(PROTEASE, 'pdb', $3Dmol);
  const model = Readers.addModel(viewer(), got, $3Dmol);
  const them = theirs(PROTEASE, 'pdb', { noComputeSecondaryStructure: true })[0];
  model.setStyle({ hetflag: true }, { stick: {} });
  const het = model.atoms.filter((a) => a.hetflag);
  assert.ok(het.some((a) => a.bonds.length > 0), 'the ligand has its bonds');
  assert.ok(model.atoms.filter((a) => !a.hetflag).every((a) => a.bonds.length === 0 || het.some((h) => a.bonds.includes(h.index))),
    'the chains have none but those the file lists to a ligand');
  for (const a of het) assert.deepEqual(plain(a), plain(them[a.index]), `ligand atom ${a.index}`);
  model.setStyle({ resi: 25 }, { stick: {} });
  same([model.atoms], [them], 'every bond once a chain atom draws sticks');
});
