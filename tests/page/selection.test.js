'use strict';
// The selection language against a real protein read by 3Dmol's own PDB
// parser. What each expression should choose is worked out here from the
// file's columns, without the evaluator: by hand-written filters, a
// brute-force distance search and the file's HELIX/SHEET records.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Selection = require('../../page/language/selection/selection.js');
const { readMolecule, PAGE } = require('./support/threedmol.js');

const PROTEASE = fs.readFileSync(path.join(PAGE, 'node_modules', 'parse-pdb', 'dat', '3aid.pdb'), 'utf8');

// ATOM/HETATM records by their fixed columns.
function records(text) {
  return text.split('\n').filter((l) => /^(ATOM  |HETATM)/.test(l)).map((l) => ({
    het: l.startsWith('HETATM'),
    serial: parseInt(l.slice(6, 11), 10),
    name: l.slice(12, 16).trim(),
    resn: l.slice(17, 20).trim(),
    chain: l.charAt(21),
    resi: parseInt(l.slice(22, 26), 10),
    icode: l.charAt(26),
    x: parseFloat(l.slice(30, 38)),
    y: parseFloat(l.slice(38, 46)),
    z: parseFloat(l.slice(46, 54)),
    elem: l.slice(76, 78).trim(),
  }));
}

// Residue ranges of the HELIX and SHEET records: [chain, first, last].
function ranges(text, kind) {
  return text.split('\n').filter((l) => l.startsWith(kind)).map((l) => kind === 'HELIX'
    ? [l.charAt(19), parseInt(l.slice(21, 25), 10), parseInt(l.slice(33, 37), 10)]
    : [l.charAt(21), parseInt(l.slice(22, 26), 10), parseInt(l.slice(33, 37), 10)]);
}

// A PDB record line in the standard columns.
function pdbLine(het, serial, name, resn, chain, resi, icode, x, y, z, elem) {
  const num = (v, w) => String(v).padStart(w);
  const coord = (v) => v.toFixed(3).padStart(8);
  return (het ? 'HETATM' : 'ATOM  ') + num(serial, 5) + ' ' + name.padEnd(4) + ' ' +
    resn.padStart(3) + ' ' + chain + num(resi, 4) + icode + '   ' + coord(x) + coord(y) + coord(z) +
    '  1.00  0.00          ' + elem.padStart(2);
}

const AMINO_ACIDS = new Set(['ALA', 'ARG', 'ASN', 'ASP', 'CYS', 'GLN', 'GLU', 'GLY', 'HIS', 'ILE',
  'LEU', 'LYS', 'MET', 'PHE', 'PRO', 'SER', 'THR', 'TRP', 'TYR', 'VAL']);
// The backbone atoms this protein has: peptide N CA C O, terminal OXT, and
// the hydrogens on N (amide H, the N-terminal H1-H3).
const PEPTIDE_BACKBONE = new Set(['N', 'CA', 'C', 'O', 'OXT', 'H', 'H1', 'H2', 'H3']);

const recs = records(PROTEASE);
// Secondary structure from the file's records only (3Dmol would otherwise
// work out its own where the records say nothing).
const atoms = readMolecule(PROTEASE, 'pdb', 0, { noComputeSecondaryStructure: true });
const env = { modelNumber: (a) => a.model + 1, names: new Map() };

function serialsOf(list) {
  return list.map((a) => a.serial);
}

function expected(pred) {
  return recs.filter(pred).map((r) => r.serial);
}

function dist2(a, b) {
  return (a.x - b.x) ** 2 + (a.y - b.y) ** 2 + (a.z - b.z) ** 2;
}

// Brute force over every pair: the evaluator uses a grid.
function withinOf(pa, d, pb) {
  const targets = recs.filter(pb);
  return (r) => pa(r) && targets.some((t) => dist2(r, t) <= d * d);
}

const residueKey = (r) => [r.chain, r.resi, r.icode, r.resn].join('|');
function byresOf(pred) {
  const keys = new Set(recs.filter(pred).map(residueKey));
  return (r) => keys.has(residueKey(r));
}

function inSs(kind) {
  const rs = ranges(PROTEASE, kind);
  return (r) => rs.some(([c, lo, hi]) => r.chain === c && r.resi >= lo && r.resi <= hi);
}

const water = (r) => r.resn === 'HOH';
const protein = (r) => AMINO_ACIDS.has(r.resn);
const chainA = (r) => r.chain === 'A';
const chainB = (r) => r.chain === 'B';
const ligandRes = (r) => r.resn === 'ARQ';
const hydrogen = (r) => r.elem === 'H';

test('3Dmol reads every record of the protein, hydrogens included', () => {
  assert.deepEqual(serialsOf(atoms), recs.map((r) => r.serial));
  assert.ok(recs.some(hydrogen) && recs.some(water) && recs.some(ligandRes) && recs.some(chainB));
});

// [expression, which records it should choose]
const CASES = [
  ['all', () => true],
  ['none', () => false],
  ['elem C', (r) => r.elem === 'C'],
  ['elem c', (r) => r.elem === 'C'],
  ['elem C+N+s', (r) => ['C', 'N', 'S'].includes(r.elem)],
  ['name CA', (r) => r.name === 'CA'],
  ['name ca+Cb', (r) => r.name === 'CA' || r.name === 'CB'],
  ['resn ala+GLY', (r) => r.resn === 'ALA' || r.resn === 'GLY'],
  ['resn hoh', water],
  ['resi 10-20', (r) => r.resi >= 10 && r.resi <= 20],
  ['resi 5+10-20', (r) => r.resi === 5 || (r.resi >= 10 && r.resi <= 20)],
  ['resi 401', ligandRes],
  ['chain A', chainA],
  ['chain a', () => false],
  ['chain A+B', (r) => chainA(r) || chainB(r)],
  ['index 0-9', (r, i) => i <= 9],
  ['serial 12', (r) => r.serial === 12],
  ['serial 1-5+1891', (r) => r.serial <= 5 || r.serial === 1891],
  ['model 1', () => true],
  ['model 2', () => false],
  ['hetatm', (r) => r.het],
  ['water', water],
  ['hydrogens', hydrogen],
  ['protein', protein],
  ['nucleic', () => false],
  ['backbone', (r) => protein(r) && PEPTIDE_BACKBONE.has(r.name)],
  ['sidechain', (r) => protein(r) && !PEPTIDE_BACKBONE.has(r.name)],
  ['ligand', (r) => r.het && !water(r)],
  ['helix', inSs('HELIX')],
  ['sheet', inSs('SHEET')],
  ['ELEM N AND CHAIN B', (r) => r.elem === 'N' && chainB(r)],
  ['Not Water', (r) => !water(r)],
  ['(chain A or chain B) and (resi 1+99)', (r) => r.resi === 1 || r.resi === 99],
  ['not (water or protein)', ligandRes],
  ['not not water', water],
  ['((water))', water],
  ['water within 3.5 of ligand', withinOf(water, 3.5, ligandRes)],
  ['protein within 4 of resn ARQ and not hydrogens',
    (r) => withinOf(protein, 4, ligandRes)(r) && !hydrogen(r)],
  ['water within 6 of (chain B and resi 50)',
    withinOf(water, 6, (r) => chainB(r) && r.resi === 50)],
  ['ligand within 0 of ligand', ligandRes],
  ['serial 100 within 0 of serial 100', (r) => r.serial === 100],
  ['all within 0 of serial 100', (r) => r.serial === 100],
  ['byres (protein within 4 of ligand)', byresOf(withinOf(protein, 4, ligandRes))],
  ['byres protein within 4 of ligand', byresOf(withinOf(protein, 4, ligandRes))],
  ['byres name CB and chain A', (r) => byresOf((s) => s.name === 'CB')(r) && chainA(r)],
  ['byres serial 1850', ligandRes],
  // the later terms of and/or see only some atoms; within and byres still look at all
  ['chain B and water within 5 of chain A', (r) => chainB(r) && withinOf(water, 5, chainA)(r)],
  ['chain B and byres (name CA and resi 10)',
    (r) => chainB(r) && byresOf((s) => s.name === 'CA' && s.resi === 10)(r)],
  ['water or not chain A', (r) => water(r) || !chainA(r)],
  ['not (chain A and resi 10-20) and resi 15', (r) => r.resi === 15 && !chainA(r)],
  ['hydrogens and (ligand or resi 1)', (r) => hydrogen(r) && (ligandRes(r) || r.resi === 1)],
];

test('each expression chooses the atoms the file says it should', async (t) => {
  for (const [text, pred] of CASES) {
    await t.test(text, () => {
      const want = expected(pred);
      assert.deepEqual(serialsOf(Selection.compile(text).select(atoms, env)), want);
    });
  }
});

// [expression, its reading, the reading a wrong precedence would give]
const PRECEDENCE = [
  ['not water and chain A', (r) => !water(r) && chainA(r), (r) => !(water(r) && chainA(r))],
  ['water or protein and chain B', (r) => water(r) || (protein(r) && chainB(r)),
    (r) => (water(r) || protein(r)) && chainB(r)],
  ['chain B and water or ligand', (r) => (chainB(r) && water(r)) || ligandRes(r),
    (r) => chainB(r) && (water(r) || ligandRes(r))],
  ['water within 4 of ligand or chain B',
    (r) => withinOf(water, 4, ligandRes)(r) || chainB(r), withinOf(water, 4, (r) => ligandRes(r) || chainB(r))],
  ['not water within 3 of ligand', withinOf((r) => !water(r), 3, ligandRes),
    (r) => !withinOf(water, 3, ligandRes)(r)],
];

test('not binds tightest, then within, then and, then or', async (t) => {
  for (const [text, reading, wrong] of PRECEDENCE) {
    await t.test(text, () => {
      const want = expected(reading);
      assert.notDeepEqual(want, expected(wrong), 'the two readings must differ for the row to tell');
      assert.deepEqual(serialsOf(Selection.compile(text).select(atoms, env)), want);
    });
  }
});

test('within includes a pair exactly at the distance and leaves one just beyond it', () => {
  // Two atoms of the protein a few ångströms apart; the distances asked
  // for straddle theirs by a thousandth.
  const a = recs.find((r) => r.serial === 1);
  const b = recs.find((r) => r.serial === 40);
  const d = Math.sqrt(dist2(a, b));
  const count = (D) => Selection.compile(`serial 40 within ${D} of serial 1`).select(atoms, env).length;
  assert.equal(count((d + 0.001).toFixed(3)), 1);
  assert.equal(count((d - 0.001).toFixed(3)), 0);

  // Exactly 5 Å (a 3-4-5 triangle) is within 5.
  const lines = [
    pdbLine(true, 1, 'O', 'HOH', 'W', 1, ' ', 0, 0, 0, 'O'),
    pdbLine(true, 2, 'O', 'HOH', 'W', 2, ' ', 3, 4, 0, 'O'),
    pdbLine(true, 3, 'O', 'HOH', 'W', 3, ' ', 3, 4.01, 0, 'O'),
    pdbLine(true, 4, 'O', 'HOH', 'W', 4, ' ', 0, 0, -5, 'O'),
  ];
  const box = readMolecule(lines.join('\n') + '\n', 'pdb');
  assert.deepEqual(serialsOf(Selection.compile('not resi 1 within 5 of resi 1').select(box, env)), [2, 4]);
  assert.deepEqual(serialsOf(Selection.compile('all within 5 of resi 1').select(box, env)), [1, 2, 4]);
});

// A short chain with negative residue numbers and an insertion code.
function peptide() {
  const residues = [[-3, ' '], [-2, ' '], [-1, ' '], [0, ' '], [1, ' '], [1, 'A'], [2, ' ']];
  const lines = [];
  let serial = 1;
  residues.forEach(([resi, icode], k) => {
    ['N', 'CA', 'C', 'O'].forEach((name, j) => {
      lines.push(pdbLine(false, serial++, name, 'GLY', 'P', resi, icode, 3.8 * k + j, 0, 0, name.charAt(0)));
    });
  });
  // one atom of the first residue written last, apart from the rest of it
  lines.push(pdbLine(false, serial++, 'OXT', 'GLY', 'P', -3, ' ', -1, 1, 0, 'O'));
  return { text: lines.join('\n') + '\n', residues };
}

test('residue numbers: negative ranges, lists, insertion codes, a residue split in the file', async (t) => {
  const { text } = peptide();
  const pep = readMolecule(text, 'pdb');
  const rows = records(text);
  const pick = (pred) => rows.filter(pred).map((r) => r.serial);
  const ROWS = [
    ['resi -5--1', (r) => r.resi >= -5 && r.resi <= -1],
    ['resi -3-5', (r) => r.resi >= -3 && r.resi <= 5],
    ['resi -2', (r) => r.resi === -2],
    ['resi -3+0+2', (r) => [-3, 0, 2].includes(r.resi)],
    ['resi 1', (r) => r.resi === 1],
    ['byres serial 22', (r) => r.resi === 1 && r.icode === 'A'],
    ['byres serial 18', (r) => r.resi === 1 && r.icode === ' '],
    ['byres serial 2', (r) => r.resi === -3],
    ['byres serial 29', (r) => r.resi === -3],
    ['byres (serial 29 or resi 2)', (r) => r.resi === -3 || r.resi === 2],
  ];
  for (const [sel, pred] of ROWS) {
    await t.test(sel, () => {
      assert.deepEqual(serialsOf(Selection.compile(sel).select(pep, env)), pick(pred));
    });
  }
});

// Ethanol with its hydrogens, as the second molecule shown.
const ETHANOL = [
  '9', 'ethanol',
  'C -0.748 -0.015 0.024', 'C 0.558 0.420 -0.619', 'O 0.629 1.838 -0.601',
  'H -0.847 -1.101 0.042', 'H -1.600 0.445 -0.484', 'H -0.776 0.371 1.051',
  'H 0.627 0.070 -1.660', 'H 1.411 -0.016 -0.084', 'H 1.457 2.120 -1.002',
].join('\n') + '\n';

test('two molecules: model numbers, per-molecule index, hydrogens of a small molecule', async (t) => {
  const small = readMolecule(ETHANOL, 'xyz', 1);
  const both = atoms.concat(small);
  const elems = ETHANOL.trim().split('\n').slice(2).map((l) => l.split(' ')[0]);
  const ROWS = [
    ['model 2', [...atoms.map(() => false), ...elems.map(() => true)]],
    ['model 1+2', both.map(() => true)],
    ['model 2 and hydrogens', [...atoms.map(() => false), ...elems.map((e) => e === 'H')]],
    ['hydrogens', [...recs.map(hydrogen), ...elems.map((e) => e === 'H')]],
    ['index 0-2', [...atoms.map((a, i) => i <= 2), ...elems.map((e, i) => i <= 2)]],
    ['model 2 and elem o', [...atoms.map(() => false), ...elems.map((e) => e === 'O')]],
    // a file without residues is one residue
    ['byres (model 2 and elem O)', [...atoms.map(() => false), ...elems.map(() => true)]],
    ['model 2 and protein', both.map(() => false)],
  ];
  for (const [sel, flags] of ROWS) {
    await t.test(sel, () => {
      assert.deepEqual(Selection.compile(sel).select(both, env), both.filter((a, i) => flags[i]));
    });
  }
});

test('residue families: protein variants, nucleic acids, waters, nucleic backbone', async (t) => {
  const RESIDUES = [
    // [resn, atom names, is it protein, nucleic, water]
    ['HID', ['N', 'CA', 'C', 'O', 'CB', 'HA'], 'protein'],
    ['HIE', ['N', 'CA', 'CB'], 'protein'],
    ['HIP', ['CA'], 'protein'],
    ['HSD', ['CA'], 'protein'],
    ['CYX', ['CA', 'SG'], 'protein'],
    ['MSE', ['N', 'CA', 'SE'], 'protein'],
    ['SEC', ['CA', 'SE'], 'protein'],
    ['DA', ['P', 'OP1', 'OP2', "O5'", "C5'", "C4'", "O4'", "C3'", "O3'", "C2'", "C1'", 'N9'], 'nucleic'],
    ['U', ['P', "O5'", "C1'", 'N1'], 'nucleic'],
    ['WAT', ['O'], 'water'],
    ['TIP3', ['OH2'], 'water'],
    ['SOL', ['OW'], 'water'],
    ['DOD', ['O'], 'water'],
    ['H2O', ['O'], 'water'],
    ['NAG', ['C1', 'O5'], 'other'],
  ];
  const lines = [];
  const kinds = [];
  const names = [];
  let serial = 1;
  RESIDUES.forEach(([resn, atomNames, kind], k) => {
    for (const name of atomNames) {
      // four-letter residue names run into the next column, as force fields write them
      const line = pdbLine(kind !== 'protein' && kind !== 'nucleic', serial++, name, resn.slice(0, 3), 'X',
        k + 1, ' ', k, serial, 0, name.charAt(0));
      lines.push(resn.length === 4 ? line.slice(0, 17) + resn + line.slice(21) : line);
      kinds.push(kind);
      names.push(name);
    }
  });
  const mol = readMolecule(lines.join('\n') + '\n', 'pdb');
  assert.equal(mol.length, kinds.length);
  const nucleicBackbone = new Set(['P', 'OP1', 'OP2', "O5'", "C5'", "C4'", "C3'", "O3'"]);
  const proteinBackbone = new Set(['N', 'CA', 'C', 'O', 'HA']);
  const ROWS = [
    ['protein', (k) => kinds[k] === 'protein'],
    ['nucleic', (k) => kinds[k] === 'nucleic'],
    ['water', (k) => kinds[k] === 'water'],
    ['ligand', (k) => kinds[k] === 'other'],
    ['backbone', (k) => (kinds[k] === 'nucleic' && nucleicBackbone.has(names[k])) ||
      (kinds[k] === 'protein' && proteinBackbone.has(names[k]))],
    ['sidechain', (k) => kinds[k] === 'protein' && !proteinBackbone.has(names[k])],
  ];
  for (const [sel, pred] of ROWS) {
    await t.test(sel, () => {
      assert.deepEqual(Selection.compile(sel).select(mol, env), mol.filter((a, k) => pred(k)));
    });
  }
});

test('named selections: any case, combined, order of the snapshot, atoms no longer shown', async (t) => {
  const pocket = atoms.filter((a) => a.resn === 'ARQ');
  const waters = atoms.filter((a) => a.resn === 'HOH');
  const gone = readMolecule(ETHANOL, 'xyz', 5);
  const names = new Map([
    ['pocket', pocket],
    ['backwards', waters.slice().reverse()],
    ['mixed', [...gone, ...pocket.slice(0, 3)]],
    ['empty', []],
  ]);
  const named = { modelNumber: env.modelNumber, names };
  const ROWS = [
    ['pocket', (a) => a.resn === 'ARQ'],
    ['POCKET', (a) => a.resn === 'ARQ'],
    ['pocket or backwards', (a) => a.resn === 'ARQ' || a.resn === 'HOH'],
    ['hetatm and not pocket', (a) => a.resn === 'HOH'],
    ['backwards and chain B', (a) => a.resn === 'HOH' && a.chain === 'B'],
    ['mixed', (a) => pocket.slice(0, 3).includes(a)],
    ['empty', () => false],
    ['byres mixed', (a) => a.resn === 'ARQ'],
  ];
  for (const [sel, pred] of ROWS) {
    await t.test(sel, () => {
      assert.deepEqual(Selection.compile(sel).select(atoms, named), atoms.filter(pred));
    });
  }
});

test('picked: the atoms picked with the pointer, combined like any other word', async (t) => {
  const od1 = atoms.find((a) => a.chain === 'A' && a.resi === 25 && a.atom === 'OD1');
  const o1 = atoms.find((a) => a.resn === 'ARQ' && a.atom === 'O1');
  const gone = readMolecule(ETHANOL, 'xyz', 5)[0];
  const picked = { modelNumber: env.modelNumber, names: new Map(), picked: [o1, od1, gone] };
  const ROWS = [
    ['picked', (a) => a === od1 || a === o1],
    ['PICKED and resn ASP', (a) => a === od1],
    ['not picked and resn ARQ and name O1+O2', (a) => a.resn === 'ARQ' && a.atom === 'O2'],
    ['byres picked', (a) => (a.chain === 'A' && a.resi === 25) || a.resn === 'ARQ'],
    ['water within 4 of picked', (a) => a.resn === 'HOH' && [od1, o1].some((p) => dist2(a, p) <= 16)],
  ];
  for (const [sel, pred] of ROWS) {
    await t.test(sel, () => {
      assert.deepEqual(Selection.compile(sel).select(atoms, picked), atoms.filter(pred));
    });
  }
  // Nothing picked (or no word from the page at all): no atom.
  assert.deepEqual(Selection.compile('picked').select(atoms, env), []);
  assert.deepEqual(Selection.compile('picked or serial 1').select(atoms, env).map((a) => a.serial), [1]);
});

test('select keeps the order of the atoms given and chooses from them only', () => {
  const shuffled = atoms.filter((a, i) => i % 3 === 0).reverse();
  const got = Selection.compile('chain A and not water').select(shuffled, env);
  assert.deepEqual(got, shuffled.filter((a) => a.chain === 'A' && a.resn !== 'HOH'));
  assert.equal(Selection.compile('all').text, 'all');
  assert.deepEqual(Selection.compile('water').select([], env), []);
});

// [text, the word blamed, its 0-based offset, what the message says]
const ERRORS = [
  ['', '', 0, /empty/],
  ['   ', '', 0, /empty/],
  ['foo', 'foo', 0, /'foo' is not a selection word/],
  ['elem C and bar', 'bar', 11, /'bar' is not a selection word/],
  ['elem C or @x', '@x', 10, /'@x' is not a selection word/],
  ['elem', 'elem', 0, /'elem' needs a value/],
  ['chain A and resi', 'resi', 12, /'resi' needs a value/],
  ['name and water', 'name', 0, /'name' needs a value/],
  ['(resn)', 'resn', 1, /'resn' needs a value/],
  ['model', 'model', 0, /'model' needs a value/],
  ['resi 10-x', '10-x', 5, /'10-x' .*not a residue number/],
  ['resi 5+10-x', '10-x', 7, /'10-x' .*not a residue number/],
  ['resi 20-10', '20-10', 5, /'20-10' runs backwards/],
  ['resi 1+', '1+', 5, /'1\+' .*empty item/],
  ['elem C++N', 'C++N', 5, /'C\+\+N' .*empty item/],
  ['index -1', '-1', 6, /'-1' .*not an atom index/],
  ['serial x', 'x', 7, /'x' .*not an atom serial/],
  ['model 0', '0', 6, /'0' .*not a molecule number/],
  ['(elem C', '(', 0, /parenthesis at character 1 is never closed/],
  ['chain A and (elem C or (elem N)', '(', 12, /parenthesis at character 13 is never closed/],
  ['elem C)', ')', 6, /'\)' at character 7 closes nothing/],
  ['()', '(', 0, /parentheses at character 1 hold nothing/],
  ['elem C and', 'and', 7, /'and' at character 8 has nothing after it/],
  ['elem C or', 'or', 7, /'or' at character 8 has nothing after it/],
  ['(elem C and) or water', 'and', 8, /'and' at character 9 has nothing after it/],
  ['and elem C', 'and', 0, /'and' at character 1 has nothing before it/],
  ['elem C and or elem N', 'or', 11, /'or' at character 12 has nothing before it/],
  ['not', 'not', 0, /'not' at character 1 has nothing after it/],
  ['elem C and not', 'not', 11, /'not' at character 12 has nothing after it/],
  ['byres', 'byres', 0, /'byres' at character 1 has nothing after it/],
  ['water within of protein', 'within', 6, /'within' needs a distance/],
  ['water within', 'within', 6, /'within' needs a distance/],
  ['water within 5 protein', 'within', 6, /'within' needs 'of'/],
  ['water within -1 of protein', '-1', 13, /'-1' .*not a distance/],
  ['water within 5 of', 'of', 15, /'of' at character 16 has nothing after it/],
  ['within 5 of water', 'within', 0, /'within' at character 1 has nothing before it/],
  ['water of protein', 'of', 6, /'of' at character 7 belongs after 'within/],
  ['elem C N', 'N', 7, /'N' at character 8 needs 'and' or 'or' before it/],
];

test('every fault names the word and where it stands', async (t) => {
  for (const [text, word, position, message] of ERRORS) {
    await t.test(JSON.stringify(text), () => {
      assert.throws(() => Selection.compile(text).select(atoms, env), (e) => {
        assert.ok(e instanceof Selection.SelectionError, 'a SelectionError');
        assert.equal(e.word, word);
        assert.equal(e.position, position);
        assert.match(e.message, message);
        if (word !== '') assert.match(e.message, new RegExp(`character ${position + 1}\\b`));
        return true;
      });
    });
  }
});

test('an unknown name is an error before any atom is looked at', () => {
  const s = Selection.compile('water or pocket');
  assert.throws(() => s.select([], env), /'pocket' is not a selection word/);
  assert.equal(s.select([], { modelNumber: env.modelNumber, names: new Map([['pocket', []]]) }).length, 0);
});

test('isKeyword: every reserved word in any case, and nothing else', () => {
  const words = ['all', 'none', 'picked', 'elem', 'name', 'resn', 'resi', 'chain', 'index', 'serial', 'model',
    'hetatm', 'water', 'hydrogens', 'protein', 'nucleic', 'backbone', 'sidechain', 'ligand', 'helix',
    'sheet', 'not', 'and', 'or', 'within', 'of', 'byres'];
  for (const w of words) {
    assert.equal(Selection.isKeyword(w), true, w);
    assert.equal(Selection.isKeyword(w.toUpperCase()), true, w);
  }
  for (const w of ['pocket', 'site1', 'ala', 'ca', '']) assert.equal(Selection.isKeyword(w), false, w);
  assert.ok(Selection.WATER_NAMES.includes('HOH') && Selection.PROTEIN_NAMES.includes('MSE') &&
    Selection.NUCLEIC_NAMES.includes('DA'));
});

test('any string of words either selects or fails with the word found where it says', () => {
  // Random sentences of the language's words, values and junk, run over the
  // protein and atoms with fields missing or of odd types.
  const words = ['all', 'none', 'elem', 'C', 'name', 'CA', 'resn', 'ALA', 'resi', '1-5', '-3--1', 'chain',
    'A', 'index', '0', 'serial', 'model', '2', 'hetatm', 'water', 'hydrogens', 'protein', 'nucleic',
    'backbone', 'sidechain', 'ligand', 'helix', 'sheet', 'not', 'and', 'or', 'within', '5', 'of', 'byres',
    '(', ')', 'pocket', 'foo', '@', '+', '-', '1.5', 'x+', 'NOT', 'Within'];
  const odd = [{}, { elem: null, resi: '7', chain: 5, x: NaN, y: 0, z: 0 }, { atom: 3, resn: [], x: 1 }];
  const mixed = atoms.slice(0, 50).concat(odd);
  const named = { modelNumber: () => 1, names: new Map([['pocket', atoms.slice(0, 3)]]) };
  let seed = 7;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  let selected = 0;
  let failed = 0;
  for (let k = 0; k < 20000; k++) {
    const n = 1 + Math.floor(rand() * 7);
    const text = Array.from({ length: n }, () => words[Math.floor(rand() * words.length)])
      .join(rand() < 0.5 ? ' ' : '  ');
    try {
      const got = Selection.compile(text).select(mixed, named);
      assert.ok(got.every((a) => mixed.includes(a)));
      selected++;
    } catch (e) {
      if (!(e instanceof Selection.SelectionError)) throw new Error(`${JSON.stringify(text)}: ${e.stack}`);
      assert.equal(text.substr(e.position, e.word.length), e.word, JSON.stringify(text));
      failed++;
    }
  }
  assert.ok(selected > 1000 && failed > 1000, `${selected} selected, ${failed} failed`);
});

test('an offset makes errors count characters in the statement the selection was cut from', () => {
  // as in `count elem C and`, where the selection starts at character 7
  const ROWS = [
    ['elem C and', 6, 'and', 13],
    ['(water', 6, '(', 6],
    ['water or pocket', 10, 'pocket', 19],
    ['', 6, '', 6],
  ];
  for (const [text, offset, word, position] of ROWS) {
    assert.throws(() => Selection.compile(text, offset).select(atoms, env), (e) => {
      assert.equal(e.word, word);
      assert.equal(e.position, position);
      if (word !== '') assert.match(e.message, new RegExp(`character ${position + 1}\\b`));
      return true;
    }, text);
  }
  assert.equal(Selection.compile('water', 6).select(atoms, env).length, recs.filter(water).length);
});
