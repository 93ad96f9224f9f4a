'use strict';
// Hydrogen bonds and contacts over atoms placed by hand: the geometry that
// makes or breaks a hydrogen bond with hydrogens and without, and contacts
// at their cut-off, held against a count of every pair.
const test = require('node:test');
const assert = require('node:assert/strict');
const I = require('../../../page/language/interactions.js');
const { readMolecule } = require('../support/threedmol.js');
const { PROTEASE } = require('../support/structures.js');

let index = 0;
function atom(elem, name, resn, resi, x, y = 0, z = 0, chain = 'A') {
  return { elem, atom: name, resn, resi, chain, icode: '', model: 0, index: index++, x, y, z };
}

const names = (pairs) => pairs.map((p) => `${p.from.resn}${p.from.resi} ${p.from.atom}-${p.to.resn}${p.to.resi} ${p.to.atom}`);

// Two waters as a file without hydrogens gives them, and a serine's
// hydroxyl with its hydrogen turned towards or away from an acceptor.
test('hydrogen bonds by distance and angle, with and without hydrogens', () => {
  const serine = (hx = 0, hy = 0.96) => [
    atom('C', 'CB', 'SER', 1, -1.43, 0, 0), atom('O', 'OG', 'SER', 1, 0, 0, 0), atom('H', 'HG', 'SER', 1, hx, hy, 0),
  ];
  const water = (x, y = 0) => atom('O', 'O', 'HOH', 9, x, y, 0);
  // A carbonyl oxygen 2.8 Å along x, its carbon beyond it.
  const ketone = () => [atom('O', 'O', 'GLY', 3, 2.8, 0, 0), atom('C', 'C', 'GLY', 3, 3.8, 0.7, 0)];
  // A water 3 Å from the hydroxyl, `degrees` from the direction of its carbon.
  const atWater = (degrees) => {
    const t = (degrees * Math.PI) / 180;
    return water(-3 * Math.cos(t), 3 * Math.sin(t));
  };
  const cases = [
    // heavy atoms only: the distance decides, and no neighbour behind
    ['waters 2.9 Å apart', [water(0), { ...water(2.9), resi: 10 }], ['HOH9 O-HOH10 O']],
    ['waters 3.6 Å apart', [water(0), { ...water(3.6), resi: 10 }], []],
    ['waters 3.5 Å apart', [water(0), { ...water(3.5), resi: 10 }], ['HOH9 O-HOH10 O']],
    // the hydroxyl's hydrogen points at the water: told from the hydrogen
    ['hydrogen towards', [...serine(0.96, 0), water(2.8)], ['SER1 HG-HOH9 O']],
    // 90° away: the hydroxyl cannot give; the water gives to it
    ['hydrogen across', [...serine(0, 0.96), water(2.8)], ['HOH9 O-SER1 OG']],
    // a carbonyl oxygen, which gives none, takes one from a hydrogen 50°
    // off the line, not from one 70° off
    ['hydrogen 50° off', [...serine(0.617, 0.735), ...ketone()], ['SER1 HG-GLY3 O']],
    ['hydrogen 70° off', [...serine(0.328, 0.902), ...ketone()], []],
    // without hydrogens, a water 3 Å from the hydroxyl but 60° from its
    // carbon stands on the carbon's side; at 100° it does not
    ['towards the carbon', [...serine().slice(0, 2), atWater(60)], []],
    ['away from the carbon', [...serine().slice(0, 2), atWater(100)], ['SER1 OG-HOH9 O']],
    // outside the residue tables the neighbours decide: a hydroxyl gives,
    // a phosphate's oxygen does not, an ammonium gives from its hydrogen
    ['hydroxyl of a ligand', [atom('C', 'C1', 'LIG', 1, -1.43, 0, 0), atom('O', 'O1', 'LIG', 1, 0, 0, 0), ...ketone()],
      ['LIG1 O1-GLY3 O']],
    ['phosphate oxygen', [atom('P', 'P1', 'LIG', 1, -1.5, 0, 0), atom('O', 'O1', 'LIG', 1, 0, 0, 0), ...ketone()], []],
    ['ammonium', [atom('N', 'N1', 'LIG', 1, 0, 0, 0), atom('C', 'C1', 'LIG', 1, -0.5, 1.4, 0),
      atom('C', 'C2', 'LIG', 1, -0.5, -0.7, 1.2), atom('C', 'C3', 'LIG', 1, -0.5, -0.7, -1.2),
      atom('H', 'H1', 'LIG', 1, 1.0, 0, 0), ...ketone()], ['LIG1 H1-GLY3 O']],
    // a carbonyl oxygen takes one, the amide N gives one, from behind no one
    ['carbonyl and amide', [atom('C', 'C', 'GLY', 1, 0, 0, 0), atom('O', 'O', 'GLY', 1, 1.23, 0, 0),
      atom('N', 'N', 'ALA', 5, 4.2, 0, 0), atom('C', 'CA', 'ALA', 5, 5.0, 1.2, 0)], ['ALA5 N-GLY1 O']],
    // proline's N carries no hydrogen
    ['proline', [atom('C', 'C', 'GLY', 1, 0, 0, 0), atom('O', 'O', 'GLY', 1, 1.23, 0, 0),
      atom('N', 'N', 'PRO', 5, 4.2, 0, 0), atom('C', 'CA', 'PRO', 5, 5.0, 1.2, 0)], []],
  ];
  for (const [label, atoms, want] of cases) {
    assert.deepEqual(names(I.hydrogenBonds(atoms, null, atoms)), want, label);
  }
});

test('a residue the file gives hydrogens gives no bond from an atom without one', () => {
  // The amide N has lost its hydrogen, but its residue has others.
  const atoms = [atom('C', 'C', 'GLY', 1, 0, 0, 0), atom('O', 'O', 'GLY', 1, 1.23, 0, 0),
    atom('N', 'N', 'ALA', 5, 4.2, 0, 0), atom('C', 'CA', 'ALA', 5, 5.0, 1.2, 0), atom('H', 'HA', 'ALA', 5, 5.0, 1.8, 0.9)];
  assert.deepEqual(names(I.hydrogenBonds(atoms, null, atoms)), []);
  // Given back, pointing at the oxygen, it is found again, from the hydrogen.
  atoms.push(atom('H', 'H', 'ALA', 5, 3.2, 0, 0));
  assert.deepEqual(names(I.hydrogenBonds(atoms, null, atoms)), ['ALA5 H-GLY1 O']);
});

test('between two selections only pairs across them count, and neighbours come from the world', () => {
  const atoms = [atom('C', 'CB', 'SER', 1, -1.43, 0, 0), atom('O', 'OG', 'SER', 1, 0, 0, 0),
    atom('O', 'O', 'HOH', 9, 2.8, 0, 0), atom('O', 'O', 'HOH', 10, 2.8, 2.8, 0)];
  const [cb, og, w1, w2] = atoms;
  // The carbon is not in either side, yet it keeps the serine from giving
  // to an atom behind it.
  assert.deepEqual(names(I.hydrogenBonds([og], [w1, w2], atoms)).sort(), ['SER1 OG-HOH9 O']);
  assert.deepEqual(names(I.hydrogenBonds([w1], [w2], atoms)), ['HOH9 O-HOH10 O']);
  assert.equal(cb.elem, 'C');
});

test('contacts count the pairs at the cut-off and none past it, each once', () => {
  const a = atom('C', 'C1', 'LIG', 1, 0);
  const cases = [[4, 1], [4 + 1e-9, 0], [3.999, 1]];
  for (const [x, want] of cases) {
    const b = atom('C', 'CA', 'ALA', 2, x);
    assert.equal(I.contacts([a], [b], 4).count, want, `at ${x} Å`);
  }
  // Atoms on both sides: three atoms in a row 1 Å apart make three pairs
  // within 2 Å, not six, and none of an atom with itself.
  const row = [0, 1, 2].map((x) => atom('C', 'C' + x, 'LIG', 1, x));
  const { pairs } = I.contacts(row, row, 2);
  assert.deepEqual(pairs.map((p) => [p.from.atom, p.to.atom, p.distance]).sort(),
    [['C0', 'C1', 1], ['C0', 'C2', 2], ['C1', 'C2', 1]]);
  // Past a limit pairs are counted, not kept.
  const some = I.contacts(row, row, 2, 2);
  assert.deepEqual([some.count, some.pairs.length], [3, 2]);
});

test('contacts of the protease\'s inhibitor are every pair a full count finds', () => {
  const atoms = readMolecule(PROTEASE, 'pdb');
  const ligand = atoms.filter((a) => a.resn === 'ARQ');
  const protein = atoms.filter((a) => a.resn !== 'ARQ' && a.resn !== 'HOH');
  for (const reach of [3.5, 4, 5]) {
    const want = [];
    for (const p of ligand) {
      for (const q of protein) {
        const d = Math.hypot(p.x - q.x, p.y - q.y, p.z - q.z);
        if (d <= reach) want.push(`${p.serial}-${q.serial}`);
      }
    }
    const got = I.contacts(ligand, protein, reach).pairs.map((p) => `${p.from.serial}-${p.to.serial}`);
    assert.ok(want.length > 20, `${reach} Å: ${want.length}`);
    assert.deepEqual(got.sort(), want.sort(), `${reach} Å`);
  }
});

test('a dashed line is cut into dashes and gaps that end at its end', () => {
  const { dashes } = require('../../../page/language/contacts.js');
  const a = { x: 0, y: 0, z: 0 };
  const cases = [
    // length, dash, gap -> pieces as [from, to] along the line
    [1, 0.3, 0.2, [[0, 0.3], [0.5, 0.8]]],
    [0.9, 0.3, 0.2, [[0, 0.3], [0.5, 0.8]]],
    [0.6, 0.3, 0.2, [[0, 0.3], [0.5, 0.6]]],
    [0, 0.3, 0.2, []],
  ];
  for (const [length, dash, gap, want] of cases) {
    const got = dashes(a, { x: 0, y: 0, z: length }, dash, gap).map(([p, q]) => [p.z, q.z].map((v) => Math.round(v * 1e9) / 1e9));
    assert.deepEqual(got, want, `${length} Å`);
  }
});
