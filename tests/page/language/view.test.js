'use strict';
// The view statements and the one motion clock spin, rock and play step by.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createMotion } = require('../../../page/language/motion.js');
const { session, PROTEASE, pdbRecords } = require('./fake.js');

// A page whose animation frames come every `frameMs`, run by hand.
function clock(frameMs) {
  let t = 0;
  let pending = [];
  return {
    now: () => t,
    requestFrame: (fn) => { pending.push(fn); return pending.length; },
    cancelFrame: () => { pending = []; },
    run(ms) {
      for (const end = t + ms; t < end;) {
        t += frameMs;
        const due = pending;
        pending = [];
        due.forEach((fn) => fn(t));
      }
    },
  };
}

test('motions step at most maxFps times a second, with the time that passed', () => {
  const cases = [
    // page frames every ms, cap, steps expected in one second
    [1000 / 60, 40, 40],
    [1000 / 60, 30, 30],
    [1000 / 60, 100, 60],
    [50, 40, 20],
  ];
  for (const [frameMs, maxFps, steps] of cases) {
    const c = clock(frameMs);
    const motion = createMotion({ maxFps, now: c.now, requestFrame: c.requestFrame, cancelFrame: c.cancelFrame });
    const seen = [];
    motion.start('spin', (dt) => seen.push(dt));
    c.run(1000);
    assert.ok(Math.abs(seen.length - steps) <= 1, `${frameMs} ms frames, ${maxFps} fps: ${seen.length} steps`);
    const total = seen.reduce((a, b) => a + b, 0);
    assert.ok(Math.abs(total - 1) <= 2 / steps, `${maxFps} fps: ${total} s stepped`);
  }
});

test('several motions share one step, and a stopped clock asks for no frames', () => {
  const c = clock(10);
  const motion = createMotion({ maxFps: 20, now: c.now, requestFrame: c.requestFrame, cancelFrame: c.cancelFrame });
  const seen = [];
  motion.start('spin', () => seen.push('spin'));
  motion.start('play', () => seen.push('play'));
  c.run(100);
  assert.deepEqual(seen, ['spin', 'play', 'spin', 'play']);
  assert.equal(motion.stop('spin'), true);
  assert.equal(motion.stop('spin'), false);
  motion.stop('play');
  let asked = 0;
  const counting = createMotion({ maxFps: 20, now: c.now, requestFrame: () => { asked++; }, cancelFrame() {} });
  counting.start('x', () => {});
  counting.stop('x');
  assert.equal(asked, 1);
  motion.setMaxFps(10);
  assert.equal(motion.maxFps(), 10);
  assert.throws(() => motion.setMaxFps(0));
});

test('rock swings 15 degrees each way about the vertical axis and rock off turns back', async () => {
  const s = session();
  await s.run('rock');
  assert.equal(s.state().rocking, true);
  let angle = 0;
  let most = 0;
  for (let i = 0; i < 300; i++) {
    s.motion.advance(0.01);
    const last = s.viewer.calls[s.viewer.calls.length - 1];
    assert.equal(last[2], 'y');
    angle += last[1];
    most = Math.max(most, Math.abs(angle));
  }
  assert.ok(most > 14.9 && most <= 15.0001, `swung ${most}`);
  await s.run('rock off');
  const back = s.viewer.calls.reduce((sum, c) => sum + (c[0] === 'rotate' ? c[1] : 0), 0);
  assert.ok(Math.abs(back) < 1e-9, `ended ${back} degrees off`);
  assert.equal(s.state().rocking, false);
});

test('rock off after reset leaves the view reset', async () => {
  const s = session();
  await s.run('rock');
  s.motion.advance(0.5);
  await s.run('reset');
  s.viewer.calls.length = 0;
  // The swing goes on from the reset view without a jump.
  s.motion.advance(0.01);
  const [step] = s.viewer.calls.filter((c) => c[0] === 'rotate');
  assert.ok(Math.abs(step[1]) < 0.5, `first step after reset: ${step[1]} degrees`);
  await s.run('rock off');
  const back = s.viewer.calls.filter((c) => c[0] === 'rotate').reduce((sum, c) => sum + c[1], 0);
  assert.ok(Math.abs(back) < 1e-9);
});

test('spin and rock take turns: starting one stops the other', async () => {
  const s = session();
  await s.run('spin; rock');
  assert.deepEqual([s.state().spinning, s.state().rocking], [false, true]);
  await s.run('spin on');
  assert.deepEqual([s.state().spinning, s.state().rocking], [true, false]);
  assert.match(await s.run('rock sideways'), /rock takes on or off, not 'sideways'/);
});

test('center and zoom on a selection hand 3Dmol exactly its atoms; zoom PERCENT stays', async () => {
  const s = session({ files: { 'p.pdb': PROTEASE } });
  await s.run('load p.pdb');
  const atoms = s.viewer.models[0].selectedAtoms({});
  const ligand = pdbRecords(PROTEASE).filter((r) => r.het && r.resn !== 'HOH').map((r) => r.serial);
  for (const word of ['center', 'zoom']) {
    s.viewer.calls.length = 0;
    assert.equal(await s.run(`${word} ligand`), `${word} ligand`);
    const [name, sel] = s.viewer.calls[0];
    assert.equal(name, word === 'zoom' ? 'zoomTo' : 'center');
    assert.deepEqual(atoms.filter(sel.predicate).map((a) => a.serial), ligand, word);
  }
  s.viewer.calls.length = 0;
  await s.run('center');
  assert.deepEqual(s.viewer.calls, [['center', {}], ['render']]);
  s.viewer.calls.length = 0;
  await s.run('zoom 150');
  assert.deepEqual(s.viewer.calls, [['zoomTo'], ['zoom', 1.5], ['render']]);
  assert.match(await s.run('center none'), /^error: center none: 'none' selects no atoms$/);
});

test('projection switches between perspective and orthographic', async () => {
  const s = session();
  for (const [script, want] of [['projection orthographic', 'orthographic'], ['PROJECTION Perspective', 'perspective']]) {
    await s.run(script);
    assert.equal(s.viewer.projection, want);
    assert.equal(s.state().projection, want);
  }
  assert.match(await s.run('projection fisheye'), /'fisheye' is not a projection/);
  assert.match(await s.run('projection'), /projection needs perspective or orthographic/);
});
