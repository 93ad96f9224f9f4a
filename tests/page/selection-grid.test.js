'use strict';
// `within` on its grid against a brute-force search over every pair, on
// clouds where the grid's cell sizing is under strain: zero and tiny
// distances, one far-flung atom, distances wider than the cloud, atoms on
// the same spot and atoms without coordinates.
const test = require('node:test');
const assert = require('node:assert/strict');
const { within } = require('../../page/language/selection/grid.js');

function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function cloud(count, side, seed) {
  const rand = random(seed);
  return Array.from({ length: count }, () => ({ x: rand() * side, y: rand() * side, z: rand() * side }));
}

function brute(atoms, candidates, targets, d) {
  return Uint8Array.from(atoms, (a, i) => {
    if (!candidates[i]) return 0;
    if (targets[i]) return 1;
    return atoms.some((b, j) => targets[j] &&
      (a.x - b.x) ** 2 + (a.y - b.y) ** 2 + (a.z - b.z) ** 2 <= d * d) ? 1 : 0;
  });
}

function masks(n, seed, share) {
  const rand = random(seed);
  return [Uint8Array.from({ length: n }, () => (rand() < share ? 1 : 0)),
    Uint8Array.from({ length: n }, () => (rand() < share ? 1 : 0))];
}

const sameSpot = cloud(300, 20, 3);
sameSpot.push({ ...sameSpot[0] }, { ...sameSpot[1] }, { x: NaN, y: 0, z: 0 }, { x: 1, y: undefined, z: 0 });
const farAway = cloud(400, 10, 4);
farAway.push({ x: 5e6, y: -5e6, z: 1e6 });

const CLOUDS = [
  ['dense cloud', cloud(1500, 25, 1)],
  ['sparse cloud', cloud(600, 400, 2)],
  ['same spots and no coordinates', sameSpot],
  ['one atom far away', farAway],
];
const DISTANCES = [0, 0.001, 0.8, 2.5, 5, 13.7, 1000, 1e9];

test('within agrees with a search over every pair', async (t) => {
  for (const [label, atoms] of CLOUDS) {
    for (const d of DISTANCES) {
      await t.test(`${label}, ${d} Å`, () => {
        for (const [seed, share] of [[11, 0.5], [12, 0.05], [13, 0.95]]) {
          const [candidates, targets] = masks(atoms.length, seed + d, share);
          assert.deepEqual(within(atoms, candidates, targets, d), brute(atoms, candidates, targets, d));
        }
      });
    }
  }
});

test('an atom is within any distance of itself, coordinates or not', () => {
  const atoms = [{ x: 0, y: 0, z: 0 }, { x: NaN, y: NaN, z: NaN }, { x: 0, y: 0, z: 0 }];
  const one = Uint8Array.of(1, 1, 1);
  assert.deepEqual(within(atoms, one, Uint8Array.of(0, 1, 0), 0), Uint8Array.of(0, 1, 0));
  assert.deepEqual(within(atoms, one, Uint8Array.of(1, 0, 0), 0), Uint8Array.of(1, 0, 1));
  assert.deepEqual(within(atoms, one, Uint8Array.of(0, 0, 0), 100), Uint8Array.of(0, 0, 0));
});
