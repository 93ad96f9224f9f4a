'use strict';
// Picking atoms with the pointer: 3Dmol calls the click handler the page
// gave each atom (setClickable); these tests call it as 3Dmol would, on the
// models read by 3Dmol's own parsers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session, PROTEASE, pdbRecords } = require('./fake.js');
const { shortName } = require('../../../page/language/picking.js');

const WATER = '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n';
// The first hydrogen moves out frame by frame: x = 1.0, 1.5.
const FRAMES = '3\nf1\nO 0 0 0\nH 1.0 0 0\nH 0 1 0\n3\nf2\nO 0 0 0\nH 1.5 0 0\nH 0 1 0\n';
const RECORDS = pdbRecords(PROTEASE);
const record = (chain, resi, name) => RECORDS.find((r) => r.chain === chain && r.resi === resi && r.name === name);

function setup() {
  return session({ files: { 'p.pdb': PROTEASE, 'w.xyz': WATER, 'f.xyz': FRAMES } });
}

// The atom of model `m` (0-based, as loaded) that matches, as 3Dmol holds it now.
function atomOf(s, m, match) {
  const model = s.viewer.models[m];
  return model.selectedAtoms({}).find(match);
}

// What 3Dmol does on a release over an atom the page made clickable.
function click(s, atom, button = 0) {
  assert.equal(typeof atom.callback, 'function', 'the atom was made clickable');
  atom.callback(atom, s.viewer, { button });
  return s.state().status;
}

const residueAtom = (chain, resi, name) => (a) => a.chain === chain && a.resi === resi && a.atom === name;
const fixed = (v) => v.toFixed(3);

test('a click says which atom it is: file, chain, residue, name, serial and place', async () => {
  const s = setup();
  await s.run('load p.pdb; load w.xyz add');
  const od1 = record('A', 25, 'OD1');
  assert.equal(click(s, atomOf(s, 0, residueAtom('A', 25, 'OD1'))),
    `picked: p.pdb A ASP 25 OD1 (serial ${od1.serial}) at ${fixed(od1.x)} ${fixed(od1.y)} ${fixed(od1.z)}`);
  // An atom of an xyz file has only its element and place in the file.
  assert.equal(click(s, atomOf(s, 1, (a) => a.index === 0)), 'picked: w.xyz O (index 0) at 0.000 0.000 0.100');
  assert.equal(s.state().picked, 2);
});

test('the picked atoms, in click order: up to four, a fifth click starts again, a picked atom is not taken twice', async () => {
  const s = setup();
  await s.run('load p.pdb');
  const names = ['N', 'CA', 'C', 'O', 'CB'];
  const cases = [
    // clicks so far, what `count picked` then says
    [[0], '1 atom'],
    [[0, 1], '2 atoms'],
    [[0, 1, 1], '2 atoms'],
    [[0, 1, 2, 3], '4 atoms'],
    [[0, 1, 2, 3, 4], '1 atom'],
  ];
  for (const [clicks, count] of cases) {
    await s.run('measure off; load p.pdb');
    const fresh = names.map((n) => atomOf(s, 0, residueAtom('B', 30, n)));
    for (const k of clicks) click(s, fresh[k]);
    assert.equal(await s.run('count picked'), count, clicks.join(' '));
  }
  // After the fifth click, the fifth atom alone.
  assert.equal(await s.run('label picked name'), 'label picked name');
  assert.deepEqual([...s.viewer.labels].map((l) => l.text), ['CB']);
});

test('measure picked measures the picked atoms in click order', async () => {
  const s = setup();
  await s.run('load p.pdb');
  const [n, ca, c] = ['N', 'CA', 'C'].map((name) => record('A', 25, name));
  const d = Math.hypot(n.x - ca.x, n.y - ca.y, n.z - ca.z);
  const angleAt = (p, mid, q) => {
    const u = [p.x - mid.x, p.y - mid.y, p.z - mid.z];
    const v = [q.x - mid.x, q.y - mid.y, q.z - mid.z];
    return Math.acos((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (Math.hypot(...u) * Math.hypot(...v))) * 180 / Math.PI;
  };
  const pickAll = (list) => list.forEach((name) => click(s, atomOf(s, 0, residueAtom('A', 25, name))));
  assert.match(await s.run('measure picked'), /^error: measure picked: measure picked needs two, three or four picked atoms, and none are picked/);
  pickAll(['N']);
  assert.match(await s.run('measure picked'), /and one is picked \(click atoms in the view to pick them\)$/);
  pickAll(['CA']);
  assert.equal(await s.run('measure picked'), `distance ${d.toFixed(2)} Å`);
  // The middle atom of an angle is the second clicked.
  pickAll(['C']);
  assert.equal(await s.run('measure picked'), `angle ${angleAt(n, ca, c).toFixed(1)}°`);
  await s.run('load p.pdb');
  pickAll(['CA', 'N', 'C']);
  assert.equal(await s.run('measure picked'), `angle ${angleAt(ca, n, c).toFixed(1)}°`);
  assert.notEqual(angleAt(ca, n, c).toFixed(1), angleAt(n, ca, c).toFixed(1));
});

test('only the main button picks; a new load forgets the picked atoms, an added one keeps them', async () => {
  const s = setup();
  await s.run('load p.pdb');
  const before = s.state().status;
  assert.equal(click(s, atomOf(s, 0, residueAtom('A', 25, 'CA')), 2), before);
  assert.equal(s.state().picked, 0);
  click(s, atomOf(s, 0, residueAtom('A', 25, 'CA')));
  await s.run('load w.xyz add');
  click(s, atomOf(s, 1, (a) => a.index === 1));
  assert.equal(await s.run('count picked and model 2; count picked'), '1 atom; 2 atoms');
  await s.run('load w.xyz');
  assert.equal(await s.run('count picked'), '0 atoms');
});

test('after frame N the picked atoms are the same atoms where they stand now, and the new frame picks too', async () => {
  const s = setup();
  await s.run('load f.xyz');
  click(s, atomOf(s, 0, (a) => a.index === 0));
  click(s, atomOf(s, 0, (a) => a.index === 1));
  assert.equal(await s.run('measure picked'), 'distance 1.00 Å');
  await s.run('measure off; frame 2');
  assert.equal(await s.run('measure picked'), 'distance 1.50 Å');
  // The atoms of frame 2 answer clicks themselves.
  assert.equal(click(s, atomOf(s, 0, (a) => a.index === 2)), 'picked: f.xyz H (index 2) at 0.000 1.000 0.000');
  assert.equal(await s.run('count picked'), '3 atoms');
});

test('the short name beside the pointer: residue and atom name, or element and index', () => {
  const cases = [
    [{ resn: 'ASP', resi: 25, atom: 'OD1', elem: 'O', chain: 'A', index: 200 }, 'ASP 25 OD1'],
    [{ resn: 'HOH', resi: -3, atom: 'O', elem: 'O', index: 7 }, 'HOH -3 O'],
    [{ elem: 'C', atom: 'C', index: 3 }, 'C 3'],
  ];
  for (const [atom, name] of cases) assert.equal(shortName(atom), name);
});
