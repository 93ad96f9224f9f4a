'use strict';
// The least-squares fit, the sequence alignment and the rejection of
// outliers as plain functions, held against rotations made here, an
// exhaustive search over every alignment of short sequences, and a set
// with known outliers.
const test = require('node:test');
const assert = require('node:assert/strict');
const Superpose = require('../../../page/language/superpose.js');
const SequenceAlign = require('../../../page/language/sequencealign.js');
const { rotation } = require('../support/structures.js');

function stream(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function cloud(n, seed, flat = false) {
  const next = stream(seed);
  return Array.from({ length: n }, () => ({ x: next() * 20 - 10, y: next() * 20 - 10, z: flat ? 0 : next() * 20 - 10 }));
}

function moved(points, r, shift) {
  return points.map((p) => ({
    x: r[0] * p.x + r[1] * p.y + r[2] * p.z + shift[0],
    y: r[3] * p.x + r[4] * p.y + r[5] * p.z + shift[1],
    z: r[6] * p.x + r[7] * p.y + r[8] * p.z + shift[2],
  }));
}

function det(r) {
  return r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) + r[2] * (r[3] * r[7] - r[4] * r[6]);
}

test('the fit finds the rotation and shift that made the target, whatever the angle', () => {
  const points = cloud(25, 7);
  const cases = [
    [[0, 0, 1], 0], [[1, 0, 0], 30], [[0, 1, 0], 90], [[1, 2, 3], 135], [[-2, 1, 0.5], 179.9], [[0, 0, 1], 180],
  ];
  for (const [axis, degrees] of cases) {
    const r = rotation(axis, degrees);
    const target = moved(points, r, [5, -3, 12]);
    const t = Superpose.fit(points, target);
    const label = `${degrees}° about ${axis}`;
    assert.ok(t.rmsd < 1e-9, `${label}: RMSD ${t.rmsd}`);
    t.rotation.forEach((v, i) => assert.ok(Math.abs(v - r[i]) < 1e-9, `${label}: element ${i} ${v} for ${r[i]}`));
    const p = Superpose.apply(t, points[3], {});
    assert.ok(Math.hypot(p.x - target[3].x, p.y - target[3].y, p.z - target[3].z) < 1e-9, label);
  }
});

test('a mirror image is fitted by a rotation, never reflected', () => {
  const mirror = (points) => points.map((p) => ({ x: -p.x, y: p.y, z: p.z }));
  // A flat set's mirror image is also a turn of it (180° about an axis in
  // its plane): a rotation fits it exactly. A solid set's is not.
  const flat = cloud(12, 3, true);
  const flatFit = Superpose.fit(flat, mirror(flat));
  assert.ok(Math.abs(det(flatFit.rotation) - 1) < 1e-9);
  assert.ok(flatFit.rmsd < 1e-9, `flat: ${flatFit.rmsd}`);

  const solid = cloud(12, 4);
  const target = mirror(solid);
  const t = Superpose.fit(solid, target);
  assert.ok(Math.abs(det(t.rotation) - 1) < 1e-9, `determinant ${det(t.rotation)}`);
  assert.ok(t.rmsd > 1, `a reflection would fit exactly, and a rotation cannot: ${t.rmsd}`);
  // And it is the best rotation: any small turn away from it fits worse.
  for (const axis of [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]]) {
    for (const degrees of [-0.5, 0.5]) {
      const d = rotation(axis, degrees);
      const r = [0, 1, 2].flatMap((i) => [0, 1, 2].map((j) => d[i * 3] * t.rotation[j] + d[i * 3 + 1] * t.rotation[3 + j] +
        d[i * 3 + 2] * t.rotation[6 + j]));
      const other = Superpose.rmsd(solid, target, { rotation: r, from: t.from, to: t.to });
      assert.ok(other > t.rmsd, `${degrees}° about ${axis}: ${other} against ${t.rmsd}`);
    }
  }
});

test('rmsd without a transform measures the points where they are', () => {
  const a = [{ x: 0, y: 0, z: 0 }, { x: 1, y: 0, z: 0 }];
  const b = [{ x: 0, y: 3, z: 4 }, { x: 1, y: 0, z: 0 }];
  // Distances 5 and 0: the root of their mean square.
  assert.equal(Superpose.rmsd(a, b, null), Math.sqrt(12.5));
});

test('refinement drops the outliers and only them, and fits the rest exactly', () => {
  // Few outliers among many, so the first fit leans on them too little
  // to push a good pair past the cut-off.
  const points = cloud(60, 11);
  const r = rotation([3, -1, 2], 40);
  const target = moved(points, r, [1, 2, 3]);
  const outliers = [4, 17, 25];
  for (const k of outliers) target[k] = { x: target[k].x + 3, y: target[k].y - 2.5, z: target[k].z };
  const done = Superpose.refine(points, target, 5, 2);
  assert.deepEqual(done.kept, points.map((_, i) => i).filter((i) => !outliers.includes(i)));
  assert.ok(done.rmsd < 1e-9, `RMSD ${done.rmsd}`);
  // A pass dropped them and left an exact fit, which ends the refinement
  // (PyMOL's align counts one cycle there too).
  assert.equal(done.cycles, 1);
  const none = Superpose.refine(points, target, 0, 2);
  assert.equal(none.kept.length, 60);
  assert.equal(none.cycles, 0);
  assert.ok(none.rmsd > 0.5, `RMSD ${none.rmsd}`);
});

test('refinement never leaves fewer than three pairs', () => {
  // Every pair deviates by a different amount: each pass drops the worst.
  const points = cloud(6, 5);
  const target = points.map((p, i) => ({ x: p.x + (i % 2 ? 1 : -1) * i * i, y: p.y, z: p.z + i }));
  const done = Superpose.refine(points, target, 50, 0.5);
  assert.ok(done.kept.length >= 3, `${done.kept.length} kept`);
  assert.ok(done.cycles < 50);
});

// Every alignment of a and b, scored as the alignment is meant to score:
// BLOSUM62 for each pair, a gap run inside costing 10 + 0.5 per residue
// after its first, the unpaired residues before the first pair and after
// the last free in one sequence (the shorter run pays).
function bestByHand(a, b) {
  const gap = (n) => (n > 0 ? 10 + 0.5 * (n - 1) : 0);
  let best = -Infinity;
  const walk = (pairs, i, j) => {
    if (pairs.length) {
      const [li, lj] = pairs[pairs.length - 1];
      const [fi, fj] = pairs[0];
      let score = -gap(Math.min(fi, fj)) - gap(Math.min(a.length - 1 - li, b.length - 1 - lj));
      pairs.forEach(([pi, pj], k) => {
        score += SequenceAlign.score(a[pi], b[pj]);
        if (k > 0) score -= gap(pi - pairs[k - 1][0] - 1) + gap(pj - pairs[k - 1][1] - 1);
      });
      best = Math.max(best, score);
    }
    for (let x = i; x < a.length; x++) {
      for (let y = j; y < b.length; y++) walk([...pairs, [x, y]], x + 1, y + 1);
    }
  };
  walk([], 0, 0);
  return best;
}

test('the alignment scores as well as the best of every alignment of short sequences', () => {
  const next = stream(99);
  const letters = 'ARNDCQEGHILKMFPSTWYV';
  for (let round = 0; round < 40; round++) {
    const word = (n) => Array.from({ length: n }, () => letters[Math.floor(next() * letters.length)]).join('');
    const a = word(1 + Math.floor(next() * 6)), b = word(1 + Math.floor(next() * 6));
    const ca = [...a].map(SequenceAlign.letterCode), cb = [...b].map(SequenceAlign.letterCode);
    const got = SequenceAlign.align(ca, cb);
    const want = bestByHand(ca, cb);
    if (want < 0 && got.pairs.length === 0) continue;
    assert.equal(got.score, want, `${a} / ${b}`);
  }
});

test('alignments with gaps pair the residues a reader would', () => {
  const codes = (s) => [...s].map(SequenceAlign.letterCode);
  const cases = [
    // a run missing in the middle of the second
    ['MKTWYCHKQR', 'MKTWQR', [[0, 0], [1, 1], [2, 2], [3, 3], [8, 4], [9, 5]]],
    // a tail on either end of the first, free
    ['GGGGMKTWQR', 'MKTWQR', [[4, 0], [5, 1], [6, 2], [7, 3], [8, 4], [9, 5]]],
    ['MKTWQRPPPP', 'MKTWQR', [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4], [5, 5]]],
    // a mismatch (I for V) costs less than two gaps
    ['MKTWIQR', 'MKTWVQR', [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4], [5, 5], [6, 6]]],
    // one gap of three in the first, one of one in the second
    ['WCHKMYFWCH', 'WCHKDEGMYWCH', [[0, 0], [1, 1], [2, 2], [3, 3], [4, 7], [5, 8], [7, 9], [8, 10], [9, 11]]],
  ];
  for (const [a, b, pairs] of cases) assert.deepEqual(SequenceAlign.align(codes(a), codes(b)).pairs, pairs, `${a} / ${b}`);
});

test('residue names give the codes the alignment scores', () => {
  const cases = [['ALA', 'A'], ['HIE', 'H'], ['MSE', 'M'], ['gly', 'G']];
  for (const [resn, letter] of cases) assert.equal(SequenceAlign.residueCode(resn), SequenceAlign.letterCode(letter), resn);
  for (const resn of ['HOH', 'ARQ', '', undefined]) assert.equal(SequenceAlign.residueCode(resn), -1, String(resn));
  // Nucleotides score by identity among themselves.
  assert.ok(SequenceAlign.score(SequenceAlign.residueCode('DA'), SequenceAlign.residueCode('A')) > 0);
  assert.ok(SequenceAlign.score(SequenceAlign.residueCode('DA'), SequenceAlign.residueCode('DG')) < 0);
});

test('refinement keeps every pair of an exact superposition, whatever the rounding left', () => {
  // Two copies of one structure, the second turned and moved: the fit is
  // exact, and what deviates is the last bits of the arithmetic. A cut-off
  // of twice that nothing must not drop pairs (PyMOL keeps them all, no
  // cycle run).
  const points = cloud(200, 21).map((p) => ({ x: p.x * 3 + 40, y: p.y * 3 - 25, z: p.z * 3 + 60 }));
  const cases = [
    ['the same place', points],
    ['turned and moved', moved(points, rotation([1, -2, 0.5], 73), [12.5, -7.25, 30])],
  ];
  for (const [label, target] of cases) {
    const done = Superpose.refine(points, target, 5, 2);
    assert.equal(done.kept.length, points.length, `${label}: ${done.kept.length} kept`);
    assert.equal(done.cycles, 0, label);
    assert.ok(done.rmsd < 1e-9, `${label}: RMSD ${done.rmsd}`);
  }
});
