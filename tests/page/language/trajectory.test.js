'use strict';
// Trajectories: the host opens the file and answers frames as float32
// coordinates at the file's address (?index=K, ?frame=N); the page puts
// them onto the molecule loaded last and moves its atoms in place.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./fake.js');
const { parseRange, watchIndexing } = require('../../../page/language/trajectory.js');

const BASE = 'file:///opt/vask/';
const TOP = [
  'ATOM      1  N   GLY A   1       0.000   0.000   0.000  1.00  0.00           N',
  'ATOM      2  CA  GLY A   1       1.450   0.000   0.000  1.00  0.00           C',
  'ATOM      3  C   GLY A   1       2.000   1.400   0.000  1.00  0.00           C',
  'END', ''].join('\n');
const ATOMS = 3;

// File frame f (from 0) moves atom a to (10 f + a, a, -f).
const place = (f, a) => [10 * f + a, a, -f];

function frameAnswer(f, atoms = ATOMS) {
  const xyz = new Float32Array(3 * atoms);
  for (let a = 0; a < atoms; a++) xyz.set(place(f, a), 3 * a);
  return Buffer.concat([Buffer.from('VTF1'), Buffer.from(xyz.buffer)]);
}

// A stand-in host with one trajectory, md.xtc, of `frames` frames. told:
// what its opening says besides; frame(f): the answer for frame f (a
// promise may hold it back).
function trajectoryHost({ frames = 5, atoms = ATOMS, told = {}, frame = frameAnswer, file = 'md.xtc' } = {}) {
  const asked = [];
  const host = async (url) => {
    const m = /^(.*?)\?(index|frame)=(\d+)/.exec(url);
    if (!m) return undefined;
    if (m[1] !== BASE + file) {
      return Buffer.from(JSON.stringify({ ok: false, error: `cannot read ${m[1].replace(/^.*\//, '')}: there is no such file` }));
    }
    if (m[2] === 'index') {
      return Buffer.from(JSON.stringify({ ok: true, file, atoms, frames, leftoverBytes: 0, damaged: '', note: '', ...told }));
    }
    asked.push(Number(m[3]));
    return frame(Number(m[3]), atoms);
  };
  return { host, asked };
}

async function withTrajectory(options = {}, load = 'load md.xtc') {
  const h = trajectoryHost(options);
  const s = session({ files: { 'top.pdb': TOP }, host: h.host });
  await s.run('load top.pdb');
  const outcome = await s.interp.docmd(load, 0.5);
  return { s, h, outcome, status: s.state().status };
}

const xs = (s) => s.interp.inspect('all').map((a) => [a.x, a.y, a.z]);
const expectFrame = (s, f) => assert.deepEqual(xs(s), [0, 1, 2].map((a) => place(f, a)), `file frame ${f + 1}`);

test('a trajectory goes onto the molecule loaded last, says how many frames and atoms, and shows its first', async () => {
  const { s, outcome, status } = await withTrajectory({ frames: 47681 });
  assert.equal(status, 'md.xtc: 47,681 frames onto top.pdb (3 atoms)');
  assert.equal(outcome.ok, true);
  assert.deepEqual(outcome.reports[0].value, { frames: 47681, atoms: 3 });
  expectFrame(s, 0);
  assert.deepEqual([s.state().frames, s.state().frame], [47681, 1]);
  // Still the one molecule, its atoms moved rather than made anew.
  assert.equal(s.state().models, 1);
});

test('frames FIRST-LAST:STEP picks the frames that frame N and play step through', async () => {
  const cases = [
    ['frames 2-4', [1, 2, 3]],
    ['frames 1-5:2', [0, 2, 4]],
    ['frames 3-', [2, 3, 4]],
    ['frames 2', [1]],
    ['frames 4-99', [3, 4]],
    ['frames 1-:3', [0, 3]],
  ];
  for (const [range, picked] of cases) {
    const { s, h, status } = await withTrajectory({}, `load md.xtc ${range}`);
    assert.match(status, new RegExp(`^md.xtc: ${picked.length} frames? onto top.pdb`), range);
    assert.equal(s.state().frames, picked.length, range);
    for (let k = picked.length; k >= 1 && picked.length > 1; k--) {
      assert.equal(await s.run(`frame ${k}`), `frame ${k}`, range);
      expectFrame(s, picked[k - 1]);
    }
    // Only the frames picked were ever asked of the host.
    assert.deepEqual([...new Set(h.asked)].sort(), [...picked].sort(), range);
  }
});

test('a range that picks nothing or is not a range is an error, and the molecule keeps no trajectory', async () => {
  const cases = [
    ['frames 0-3', /frames are counted from 1/],
    ['frames 4-2', /the range of frames 4-2 runs backwards/],
    ['frames 1-3:0', /the step between frames is at least 1/],
    ['frames 9-', /there is no frame 9: the file has 5 frames/],
    ['frames x', /'x' is not a range of frames/],
    ['add', /after the trajectory's name only frames FIRST-LAST\[:STEP\] may follow, not 'add'/],
  ];
  for (const [range, why] of cases) {
    const { s, status } = await withTrajectory({}, `load md.xtc ${range}`);
    assert.match(status, why, range);
    assert.equal(s.state().trajectories, 0, range);
  }
  assert.deepEqual(parseRange(''), { first: 1, last: null, step: 1 });
});

test('given whole paths, as vask top.gro md.xtc gives them, the reports name the files as load does', async () => {
  const ok = trajectoryHost();
  const s = session({ files: { 'top.pdb': TOP }, host: ok.host });
  assert.equal(await s.run('load "/opt/vask/top.pdb"'), 'top.pdb: 3 atoms, 1 chain, 1 residue');
  assert.equal(await s.run('load "/opt/vask/md.xtc"'), 'md.xtc: 5 frames onto top.pdb (3 atoms)');
  const wider = trajectoryHost({ atoms: 4 });
  const t = session({ files: { 'top.pdb': TOP }, host: wider.host });
  await t.run('load "/opt/vask/top.pdb"');
  assert.equal(await t.run('load "/opt/vask/md.xtc"'), 'error: load "/opt/vask/md.xtc": md.xtc has 4 atoms in each ' +
    'frame, but top.pdb has 3: a trajectory goes onto the molecule it was written for');
});

test('atom counts that differ, no molecule, and the host\'s own errors are told in words', async () => {
  const { status } = await withTrajectory({ atoms: 4 });
  assert.equal(status, 'error: load md.xtc: md.xtc has 4 atoms in each frame, but top.pdb has 3: a trajectory goes onto ' +
    'the molecule it was written for');
  const h = trajectoryHost();
  const s = session({ files: { 'top.pdb': TOP }, host: h.host });
  assert.match(await s.run('load md.xtc'), /there is no molecule to put md.xtc's frames onto: load its topology/);
  await s.run('load top.pdb');
  assert.match(await s.run('load gone.dcd'), /^error: load gone.dcd: cannot read gone.dcd: there is no such file$/);
  const damaged = trajectoryHost({ told: { ok: false, error: 'md.xtc holds no whole XTC frame' } });
  const t = session({ files: { 'top.pdb': TOP }, host: damaged.host });
  await t.run('load top.pdb');
  assert.equal(await t.run('load md.xtc'), 'error: load md.xtc: md.xtc holds no whole XTC frame');
});

test('while the host walks a long file for its frames the strip says how far it is, then the report', async () => {
  // The host's channel object, and a clock the test moves.
  const heard = [];
  const channel = { indexing: { connect: (fn) => heard.push(fn) } };
  let clock = 1000;
  const watch = watchIndexing(Promise.resolve(channel), 300, () => clock);
  const tell = (file, open, percent) => heard.forEach((fn) => fn(file, open, percent));
  let answer;
  const held = new Promise((resolve) => { answer = resolve; });
  const h = trajectoryHost({ frames: 5 });
  const opens = [];
  const host = async (url) => {
    const m = /\?index=(\d+)$/.exec(url);
    if (m) {
      opens.push(Number(m[1]));
      await held;
    }
    return h.host(url);
  };
  const s = session({ files: { 'top.pdb': TOP }, host, trajectoryIndexing: watch });
  await s.run('load top.pdb');
  const settle = () => new Promise((r) => setImmediate(r));
  const loading = s.interp.docmd('load md.xtc', 0.5);
  while (opens.length === 0) await settle();
  const open = opens[0];
  assert.equal(heard.length, 1);
  // Opened in a moment, a file leaves the strip alone.
  tell('md.xtc', open, 3);
  assert.doesNotMatch(s.state().status, /indexing/);
  clock += 350;
  tell('md.xtc', open, 41);
  assert.equal(s.state().status, 'indexing md.xtc: 41 %');
  // Word of another open, or of another file, is not this one's.
  tell('md.xtc', open + 1, 90);
  tell('other.xtc', open, 95);
  assert.equal(s.state().status, 'indexing md.xtc: 41 %');
  tell('md.xtc', open, 77);
  assert.equal(s.state().status, 'indexing md.xtc: 77 %');
  answer();
  await loading;
  assert.equal(s.state().status, 'md.xtc: 5 frames onto top.pdb (3 atoms)');
  // Late word once the open is answered changes nothing.
  tell('md.xtc', open, 99);
  assert.equal(s.state().status, 'md.xtc: 5 frames onto top.pdb (3 atoms)');
});

test('a file still being written and a damaged frame: the whole frames load and the report says what was left', async () => {
  const cut = await withTrajectory({ told: { leftoverBytes: 3100 } });
  assert.equal(cut.status, 'md.xtc: 5 frames onto top.pdb (3 atoms); 3,100 bytes after the last whole frame were left ' +
    'out (a frame not yet written whole)');
  const claimed = await withTrajectory({ told: { note: 'its header says 11 frames, the file holds 5' } });
  assert.equal(claimed.status, 'md.xtc: 5 frames onto top.pdb (3 atoms); its header says 11 frames, the file holds 5');
  const damaged = await withTrajectory({ frames: 2, told: { damaged: 'frame 3 (at byte 1376) is damaged: it does not start as an XTC frame does' } });
  assert.equal(damaged.outcome.ok, false);
  assert.match(damaged.status, /error: load md.xtc: md.xtc: frame 3 \(at byte 1376\) is damaged: it does not start as an XTC frame does; the 2 frames before it are shown$/);
  assert.equal(damaged.s.state().frames, 2);
  assert.equal(await damaged.s.run('frame 2'), 'frame 2');
  expectFrame(damaged.s, 1);
});

test('frame N moves the atoms, and measure and save see the frame shown', async () => {
  const { s } = await withTrajectory();
  await s.run('frame 4');
  expectFrame(s, 3);
  // Atoms 1 and 3 of file frame 4: (30, 0, -3) and (32, 2, -3).
  assert.equal(await s.run('measure index 0, index 2'), `distance ${Math.hypot(2, 2).toFixed(2)} Å`);
  await s.run('save frame4.pdb');
  const pdb = s.written.find((w) => w.name === 'frame4.pdb').bytes.toString('utf8');
  const first = pdb.split('\n').find((l) => l.startsWith('ATOM'));
  assert.deepEqual([first.slice(30, 38), first.slice(38, 46), first.slice(46, 54)].map(Number), [30, 0, -3]);
});

test('a frame the host cannot read is an error naming it, and the frame shown stays', async () => {
  const frame = (f, atoms) => (f === 2 ? Buffer.from('VTFEmd.xtc: frame 3 (at byte 1376) is damaged: its packed coordinates end before its atoms do') : frameAnswer(f, atoms));
  const { s } = await withTrajectory({ frame });
  await s.run('frame 2');
  assert.equal(await s.run('frame 3'), 'error: frame 3: md.xtc: frame 3 (at byte 1376) is damaged: its packed coordinates end before its atoms do');
  expectFrame(s, 1);
  assert.equal(s.state().frame, 2);
  // Not coordinates of the atoms shown: nothing is drawn of it.
  const short = await withTrajectory({ frame: (f) => frameAnswer(f, 2) });
  assert.match(short.status, /the host's answer for frame 1 of md.xtc is not 3 atoms' coordinates/);
});

test('play never asks for a frame while one is on its way, and then skips to the frame due', async () => {
  const held = [];
  const frame = (f, atoms) => new Promise((resolve) => held.push(() => resolve(frameAnswer(f, atoms))));
  const { s, h } = await withTrajectory({ frames: 20, frame: (f, atoms) => (f === 0 ? frameAnswer(f, atoms) : frame(f, atoms)) });
  const settle = () => new Promise((r) => setImmediate(r));
  await s.run('play 10');
  s.motion.advance(0.1);
  await settle();
  assert.deepEqual(h.asked, [0, 1]);
  // A slow draw: half a second passes with frame 2 not yet there.
  for (let i = 0; i < 5; i++) {
    s.motion.advance(0.1);
    await settle();
  }
  assert.deepEqual(h.asked, [0, 1]);
  held.shift()();
  await settle();
  assert.equal(s.state().frame, 2);
  expectFrame(s, 1);
  s.motion.advance(0.1);
  // Six frames were due since: the next asked is frame 8, none between.
  await settle();
  assert.deepEqual(h.asked, [0, 1, 7]);
  held.shift()();
  await settle();
  assert.equal(s.state().frame, 8);
  assert.equal(s.state().playing, true);
  await s.run('stop');
  assert.equal(s.state().playing, false);
});

// A host whose frames (after the first) come only when the test lets them,
// keeping how many were on their way at once.
function heldFrames() {
  const held = new Map();
  const on = { most: 0, now: 0 };
  const frame = (f, atoms) => (f === 0 ? frameAnswer(f, atoms) : new Promise((resolve) => {
    on.now++;
    on.most = Math.max(on.most, on.now);
    held.set(f, () => { on.now--; held.delete(f); resolve(frameAnswer(f, atoms)); });
  }));
  return { frame, held, on };
}

test('play asks for the next frame while one is shown, and shows a frame only once it is due', async () => {
  const { frame, held, on } = heldFrames();
  const { s, h } = await withTrajectory({ frames: 20, frame });
  const settle = async () => { for (let i = 0; i < 3; i++) await new Promise((r) => setImmediate(r)); };
  await s.run('play 10');
  // Steps of the clock a fifth of a frame apart: frame 2 is asked for at
  // once, before it is due.
  s.motion.advance(0.02);
  await settle();
  assert.deepEqual(h.asked, [0, 1]);
  held.get(1)();
  await settle();
  assert.equal(s.state().frame, 1, 'come early, not yet due');
  for (let i = 0; i < 4; i++) s.motion.advance(0.02);
  await settle();
  expectFrame(s, 1);
  // Shown as it became due; the one after it is already on its way, while
  // this one is drawn.
  assert.deepEqual(h.asked, [0, 1, 2]);
  held.get(2)();
  for (let i = 0; i < 5; i++) s.motion.advance(0.02);
  await settle();
  expectFrame(s, 2);
  assert.deepEqual(h.asked, [0, 1, 2, 3]);
  assert.equal(on.most, 1);
});

test('play on a slow draw drops a frame the clock has passed and shows the one due, never two on their way', async () => {
  const { frame, held, on } = heldFrames();
  const { s, h } = await withTrajectory({ frames: 20, frame });
  const settle = async () => { for (let i = 0; i < 3; i++) await new Promise((r) => setImmediate(r)); };
  await s.run('play 10');
  s.motion.advance(0.1);
  await settle();
  held.get(1)();
  await settle();
  expectFrame(s, 1);
  assert.deepEqual(h.asked, [0, 1, 2]);
  // The draw of frame 2 held the clock for 0.4 s: frame 3, asked for
  // ahead, is now behind the clock. It is waited for, not shown, and the
  // frame due is asked for only once it came.
  s.motion.advance(0.4);
  await settle();
  assert.deepEqual(h.asked, [0, 1, 2]);
  held.get(2)();
  await settle();
  expectFrame(s, 1);
  s.motion.advance(0.1);
  await settle();
  assert.deepEqual(h.asked, [0, 1, 2, 6]);
  held.get(6)();
  await settle();
  expectFrame(s, 6);
  assert.equal(s.state().frame, 7);
  assert.equal(on.most, 1);
  // Playing runs round the end of the frames.
  const last = s.run('frame 20');
  await settle();
  held.get(19)();
  await last;
  await s.run('play 10');
  s.motion.advance(0.1);
  await settle();
  assert.deepEqual(h.asked.slice(-2), [0, 1]);
  expectFrame(s, 0);
  await s.run('stop');
});

test('a frame that fails while playing stops play and says why', async () => {
  const frame = (f, atoms) => (f === 1 ? Buffer.from('VTFEframe 2 of md.xtc could not be read from the disk') : frameAnswer(f, atoms));
  const { s } = await withTrajectory({ frame });
  await s.run('play 10');
  s.motion.advance(0.1);
  for (let i = 0; i < 3; i++) await new Promise((r) => setImmediate(r));
  assert.equal(s.state().playing, false);
  assert.equal(s.state().status, 'error: play stopped: frame 2 of md.xtc could not be read from the disk');
  expectFrame(s, 0);
});

test('a session writes the trajectory after its topology, with its frames, and the frame shown', async () => {
  const { createJournal } = require('../../../page/language/journal.js');
  const h = trajectoryHost();
  const work = 'file:///home/me/md/';
  const files = { [work + 'top.pdb']: TOP };
  const inWork = async (url) => h.host(url.replace(work, BASE));
  const s = session({ files, work, journal: createJournal(), host: inWork });
  await s.run('load top.pdb');
  assert.match(await s.run('load md.xtc frames 2-5'), /^md.xtc: 4 frames onto top.pdb/);
  await s.run('frame 2');
  await s.run('play 10');
  s.motion.advance(0.1);
  for (let i = 0; i < 3; i++) await new Promise((r) => setImmediate(r));
  await s.run('stop');
  assert.equal(s.state().frame, 3);
  await s.run('save md.vsk');
  const text = s.written.find((w) => w.name === 'md.vsk').bytes.toString('utf8');
  const lines = text.split('\n').filter((l) => l && !l.startsWith('#') && !l.startsWith('view set'));
  assert.deepEqual(lines, ['load top.pdb', 'load md.xtc frames 2-5', 'frame 3']);
  // Run again elsewhere, it shows the same frame of the same file.
  const again = session({ files: { ...files, [work + 'md.vsk']: text }, work, journal: createJournal(), host: inWork });
  assert.doesNotMatch(await again.run('script md.vsk'), /error/);
  assert.equal(again.state().frame, 3);
  expectFrame(again, 3);
});

test('count within and labels see the frame shown, not the one the molecule was loaded with', async () => {
  // In file frame 2 the third atom is far from the others.
  const frame = (f, atoms) => {
    const answer = frameAnswer(f, atoms);
    if (f === 1) new Float32Array(answer.buffer, answer.byteOffset + 4 + 24, 3).set([500, 500, 500]);
    return answer;
  };
  const { s } = await withTrajectory({ frame });
  const near = async () => (await s.interp.docmd('count all within 3 of index 0', 0.5)).reports[0].value;
  assert.equal(await near(), 3);
  await s.run('frame 2');
  assert.equal(await near(), 2);
  await s.run('frame 1');
  assert.equal(await near(), 3);
});

test('stop holds the frame shown: one still on its way is not shown when it comes', async () => {
  const held = [];
  const frame = (f, atoms) => (f === 0 ? frameAnswer(f, atoms)
    : new Promise((resolve) => held.push(() => resolve(frameAnswer(f, atoms)))));
  const { s, h } = await withTrajectory({ frame });
  const settle = () => new Promise((r) => setImmediate(r));
  await s.run('play 10');
  s.motion.advance(0.1);
  await settle();
  assert.deepEqual(h.asked, [0, 1]);
  await s.run('stop');
  held.shift()();
  for (let i = 0; i < 3; i++) await settle();
  assert.equal(s.state().frame, 1);
  expectFrame(s, 0);
});
