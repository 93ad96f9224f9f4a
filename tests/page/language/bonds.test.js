'use strict';
// Bonds from distances must be the ones 3Dmol's own pass finds, atom for
// atom, on molecules, on a dense random box and on a sparse one.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { assignBonds } = require('../../../page/language/bonds.js');
const { load3Dmol, readMolecule, PAGE } = require('../support/threedmol.js');

// A seeded generator, so a failure can be run again.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function xyz(atoms) {
  return `${atoms.length}\ngenerated\n` + atoms.map(([e, x, y, z]) => `${e} ${x.toFixed(4)} ${y.toFixed(4)} ${z.toFixed(4)}`).join('\n') + '\n';
}

function box(count, side, elements, seed) {
  const r = random(seed);
  return xyz(Array.from({ length: count }, () => [elements[Math.floor(r() * elements.length)], r() * side, r() * side, r() * side]));
}

// Zig-zag chains with hydrogens, as the benchmark's large molecules.
function chains(count) {
  const atoms = [];
  for (let c = 0; atoms.length < count; c++) {
    const ox = (c % 6) * 4.5, oy = Math.floor(c / 6) * 4.5;
    for (let i = 0; i < 10 && atoms.length < count; i++) {
      const x = ox + i * 1.26, y = oy + (i % 2 ? 0.89 : 0), dy = i % 2 ? 0.63 : -0.63;
      atoms.push(['C', x, y, 0], ['H', x, y + dy, 0.89], ['H', x, y + dy, -0.89]);
    }
  }
  return xyz(atoms.slice(0, count));
}

const bondSets = (atoms) => atoms.map((a) => [...a.bonds].sort((p, q) => p - q).join(','));

const CASES = [
  ['caffeine', fs.readFileSync(path.join(PAGE, 'caffeine.xyz'), 'utf8')],
  ['chains', chains(3000)],
  ['dense box, near and overlapping atoms', box(1500, 12, ['C', 'H', 'O', 'N'], 7)],
  ['long bonds (Cs, I) among light atoms', box(800, 14, ['Cs', 'I', 'H', 'C', 'Na'], 11)],
  ['sparse: two clusters far apart', xyz([['C', 0, 0, 0], ['C', 1.5, 0, 0], ['O', 1000, 1000, 1000], ['H', 1000.9, 1000, 1000]])],
  ['one atom', xyz([['C', 0, 0, 0]])],
];

test('bonds from distances are those 3Dmol finds', () => {
  const { bondLength } = load3Dmol();
  for (const [name, text] of CASES) {
    const theirs = readMolecule(text, 'xyz');
    const ours = readMolecule(text, 'xyz', 0, { assignBonds: false });
    assert.ok(ours.every((a) => a.bonds.length === 0), name);
    const count = assignBonds(ours, bondLength);
    assert.deepEqual(bondSets(ours), bondSets(theirs), name);
    assert.equal(count * 2, theirs.reduce((n, a) => n + a.bonds.length, 0), name);
    assert.ok(ours.every((a) => a.bondOrder.length === a.bonds.length && a.bondOrder.every((o) => o === 1)), name);
  }
  // The cases do have bonds to find.
  assert.ok(readMolecule(CASES[2][1], 'xyz').some((a) => a.bonds.length > 3));
});
