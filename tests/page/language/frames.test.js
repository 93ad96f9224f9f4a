'use strict';
// Files with several frames load as frames; frame, play and stop step them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./fake.js');

// Water stretching: frame k has its first hydrogen at x = 1 + k/10.
const FRAMES = 4;
const XYZ = Array.from({ length: FRAMES }, (_, k) =>
  `3\nframe ${k + 1}\nO 0 0 0\nH ${1 + k / 10} 0 0\nH 0 1 0\n`).join('');
const PDB = [1, 2, 3].map((k) =>
  `MODEL        ${k}\n` +
  `ATOM      1  N   GLY A   1       0.000   0.000   ${k}.000  1.00  0.00           N\n` +
  `ATOM      2  CA  GLY A   1       1.450   0.000   0.000  1.00  0.00           C\n` +
  'ENDMDL\n').join('') + 'END\n';
const MOL = (x) => `m\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n` +
  `    ${x.toFixed(4)}    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n` +
  '    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n' +
  '  1  2  1  0\nM  END\n';
const SDF = `${MOL(0)}$$$$\n${MOL(0.5)}$$$$\n`;

const firstH = (s) => s.interp.inspect('elem H')[0].x;

async function loaded(file, text) {
  const s = session({ files: { [file]: text, 'one.xyz': '1\none\nC 0 0 0\n' } });
  const status = await s.run(`load ${file}`);
  return { s, status };
}

test('several XYZ blocks, PDB models or SDF records load as frames and say how many', async () => {
  // What was read, counted on the first frame: a water, a glycine's N and
  // CA in chain A, a C=O.
  const cases = [['w.xyz', XYZ, 4, '3 atoms, 1 molecule'], ['g.pdb', PDB, 3, '2 atoms, 1 chain, 1 residue'],
    ['m.sdf', SDF, 2, '2 atoms, 1 molecule']];
  for (const [file, text, n, read] of cases) {
    const { s, status } = await loaded(file, text);
    assert.equal(status, `${file}: ${read}, ${n} frames`, file);
    assert.deepEqual([s.state().frames, s.state().frame], [n, 1], file);
    assert.equal(s.viewer.calls[0][0], 'addModelsAsFrames', file);
  }
  const { s, status } = await loaded('one.xyz', '');
  assert.equal(status, 'one.xyz: 1 atom, 1 molecule');
  assert.equal(s.state().frames, 1);
});

test('frame N shows that frame, and the statements that follow see its atoms', async () => {
  const { s } = await loaded('w.xyz', XYZ);
  for (const n of [3, 1, 4]) {
    assert.equal(await s.run(`frame ${n}`), `frame ${n}`);
    assert.equal(s.state().frame, n);
    assert.ok(Math.abs(firstH(s) - (1 + (n - 1) / 10)) < 1e-9, `frame ${n}`);
  }
  await s.run('frame 2');
  const status = await s.run('measure index 0, index 1');
  assert.equal(status, 'distance 1.10 Å');
});

test('frame numbers outside the file are errors that name the range', async () => {
  const { s } = await loaded('w.xyz', XYZ);
  const cases = [
    ['frame 5', /^error: frame 5: there is no frame 5: the frames go from 1 to 4$/],
    ['frame 0', /there is no frame 0/],
    ['frame', /frame needs a frame number/],
    ['frame two', /'two' is not a frame number/],
    ['frame -1', /'-1' is not a frame number/],
  ];
  for (const [script, why] of cases) assert.match(await s.run(script), why, script);
  assert.equal(s.state().frame, 1);
  await s.run('load one.xyz');
  assert.match(await s.run('frame 1'), /needs a file with several frames/);
  assert.match(await s.run('play'), /needs a file with several frames/);
});

test('play loops through the frames at the rate asked, and stop holds the frame', async () => {
  const { s } = await loaded('w.xyz', XYZ);
  await s.run('play');
  assert.equal(s.state().playing, true);
  const seen = [];
  for (let i = 0; i < 6; i++) {
    s.motion.advance(0.1);
    seen.push(s.state().frame);
  }
  assert.deepEqual(seen, [2, 3, 4, 1, 2, 3]);
  await s.run('stop');
  s.motion.advance(1);
  assert.deepEqual([s.state().playing, s.state().frame], [false, 3]);
  await s.run('play 2');
  s.motion.advance(0.25);
  assert.equal(s.state().frame, 3);
  s.motion.advance(0.25);
  assert.equal(s.state().frame, 4);
  // frame stops playing: the frame asked for is the one that stays.
  await s.run('frame 2');
  s.motion.advance(1);
  assert.deepEqual([s.state().playing, s.state().frame], [false, 2]);
  for (const bad of ['play 0', 'play fast', 'play 1000']) {
    assert.match(await s.run(bad), /is not a number of frames a second/, bad);
  }
  assert.match(await s.run('stop now'), /stop takes nothing after it/);
});

test('labels and measurements follow their atoms to another frame', async () => {
  const { s } = await loaded('w.xyz', XYZ);
  await s.run('label index 1; measure index 0, index 1');
  const where = () => [...s.viewer.labels].map((l) => [l.text, +l.sprite.position.x.toFixed(6)]);
  assert.deepEqual(where(), [['H', 1], ['distance 1.00 Å', 0.5]]);
  await s.run('frame 3');
  assert.deepEqual(where(), [['H', 1.2], ['distance 1.20 Å', 0.6]]);
  assert.equal(s.viewer.shapes.size, 1);
  await s.run('play');
  s.motion.advance(0.1);
  assert.deepEqual(where(), [['H', 1.3], ['distance 1.30 Å', 0.65]]);
  assert.deepEqual([s.state().labels, s.state().measures, s.viewer.shapes.size], [1, 1, 1]);
});
