'use strict';
// Software GL's frames flushed every few thousand triangles: each draw still
// reaches 3Dmol's renderer, and the context is flushed where the triangles
// sent since the last flush reach the limit, never for a run of small draws.
const test = require('node:test');
const assert = require('node:assert/strict');
const SoftwareFlush = require('../../../page/language/softwareflush.js');

// A renderer as 3Dmol's looks to the wrapper; what happened, in order.
function fakeRenderer() {
  const log = [];
  const renderer = {
    _gl: { flush: () => log.push('flush') },
    renderBuffer(camera, lights, fog, material, group) {
      log.push('draw ' + group.name);
      return group.name;
    },
  };
  return { renderer, log };
}

const mesh = (name, triangles) => ({ name, faceidx: triangles * 3, vertices: triangles });
const lines = (name, vertices) => ({ name, faceidx: 0, vertices });

test('flushes after the draw that reaches the limit, counting from the last flush', () => {
  const cases = [
    { draws: [mesh('a', 6000)], flushAfter: ['a'] },
    { draws: [mesh('a', 3000), mesh('b', 1000), mesh('c', 96)], flushAfter: ['c'] },
    { draws: [mesh('a', 4000), mesh('b', 4000), mesh('c', 100)], flushAfter: ['b'] },
    { draws: [mesh('a', 5000), mesh('b', 5000)], flushAfter: ['a', 'b'] },
    // Lines and points count by their vertices.
    { draws: [lines('a', 2048), lines('b', 2048)], flushAfter: ['b'] },
    // Four hundred small draws: one flush a limit's worth.
    {
      draws: Array.from({ length: 400 }, (_, i) => mesh('s' + i, 420)),
      flushAfter: Array.from({ length: 40 }, (_, k) => 's' + (9 + 10 * k)),
    },
  ];
  for (const c of cases) {
    const { renderer, log } = fakeRenderer();
    assert.equal(SoftwareFlush.install(renderer, 4096), true);
    for (const g of c.draws) assert.equal(renderer.renderBuffer(null, null, null, {}, g, null), g.name);
    const flushed = log.flatMap((e, i) => (e === 'flush' ? [log[i - 1].slice(5)] : []));
    assert.deepEqual(flushed, c.flushAfter, c.draws.length + ' draws');
    assert.equal(log.filter((e) => e.startsWith('draw')).length, c.draws.length, 'every draw reached 3Dmol');
  }
});

test('a material 3Dmol does not draw adds nothing', () => {
  const { renderer, log } = fakeRenderer();
  SoftwareFlush.install(renderer, 4096);
  renderer.renderBuffer(null, null, null, { visible: false }, mesh('hidden', 9000));
  renderer.renderBuffer(null, null, null, {}, mesh('shown', 100));
  assert.deepEqual(log, ['draw hidden', 'draw shown']);
});

test('installs once, and not on a renderer it does not know', () => {
  const { renderer, log } = fakeRenderer();
  assert.equal(SoftwareFlush.install(renderer, 4096), true);
  assert.equal(SoftwareFlush.install(renderer, 4096), true);
  renderer.renderBuffer(null, null, null, {}, mesh('a', 4096));
  assert.deepEqual(log, ['draw a', 'flush'], 'wrapped once: one flush, not two');
  assert.equal(SoftwareFlush.install({ renderBuffer() {} }), false);
  assert.equal(SoftwareFlush.install(null), false);
});
