'use strict';
// Marching a big map in workers: the grid in slabs of planes, each marched
// alone, the surfaces joined in the groups they are drawn in, and the pool
// of workers running its own source, keeping a map's slabs between levels.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load3Dmol } = require('../support/threedmol.js');
const { ballGrid } = require('../support/mapreply.js');
const Marching = require('../../../page/language/marching.js');
const MeshShape = require('../../../page/language/meshshape.js');
const MarchPool = require('../../../page/language/marchpool.js');

const TABLES = load3Dmol().MarchingCube;

// The corners of a surface in groups (the workers' join) against those of
// one march over the whole grid, in the same order.
function sameCorners(whole, joined, lines, what) {
  assert.equal(joined.triangles, whole.triangles, what);
  assert.equal(joined.lineCount, whole.lineCount, what);
  assert.equal(joined.parts.lines, lines, what);
  const [from, per] = lines ? [whole.lines, 2] : [whole.indices, 3];
  let c = 0;
  for (const g of joined.parts.groups) {
    for (let n = 0; n < per * g.count; n++, c++) {
      const local = g.indices[n];
      assert.ok(local < g.vertices, what);
      for (let x = 0; x < 3; x++) {
        const a = whole.positions[3 * from[c] + x], b = g.positions[3 * local + x];
        assert.ok(Math.abs(a - b) < 1e-4, `${what}: corner ${c} at ${b}, not ${a}`);
        const na = whole.normals[3 * from[c] + x], nb = g.normals[3 * local + x];
        assert.ok(Math.abs(na - nb) < 1e-4, `${what}: normal of corner ${c} is ${nb}, not ${na}`);
      }
    }
  }
  assert.equal(c, from.length, what);
}

test('a grid marched in slabs, as the workers do, makes the triangles and lines of one march over it', () => {
  const slanted = ballGrid({ n: 30, axes: [[0.5, 0, 0], [0.1, 0.45, 0], [0.05, 0.1, 0.4]], centre: [0.4, -0.3, 0.2] });
  // [what, grid, level, slabs]: more slabs than cube layers gives one a layer.
  const cases = [
    ['a ball in 4 slabs', ballGrid({ n: 30, centre: [0.4, -0.3, 0.2] }), 1, 4],
    ['a ball on a slanted grid in 3 slabs', slanted, 1, 3],
    ['a negative level in 2 slabs', ballGrid({ n: 30, centre: [0.4, -0.3, 0.2] }), -0.5, 2],
    ['more slabs than layers', ballGrid({ n: 6, step: 1.2, centre: [0, 0, 0] }), 1, 9],
  ];
  for (const [what, grid, level, count] of cases) {
    for (const lines of [false, true]) {
      const whole = Marching.march(grid, level, TABLES, { lines });
      assert.ok(whole.triangles > 0, what);
      const parts = MarchPool.slabs(grid, count);
      assert.ok(parts.length > 1, what);
      // The workers' groups, joined: each group's corners in the order of
      // the whole's.
      const joined = MarchPool.join(parts.map((p) => MarchPool.slabSurface(Marching, MeshShape,
        { grid: p.grid, level, tables: TABLES, options: { lines, layers: p.layers } }).mesh), lines);
      sameCorners(whole, joined, lines, what);
      const box = MeshShape.boxOf(whole);
      for (const side of [0, 1]) for (let x = 0; x < 3; x++) assert.ok(Math.abs(joined.box[side][x] - box[side][x]) < 1e-4, what);
    }
  }
});

// Workers as the page makes them, each running the pool's worker source in a
// context of its own, their messages copied and their buffers moved as the
// browser does.
// failing: each worker's source fails as it starts, as a worker's error
// event tells it.
function fakeWorkers(hardwareConcurrency, failing = false) {
  const vm = require('node:vm');
  const sources = new Map();
  const made = [];
  class Worker {
    constructor(url) {
      this.sent = [];
      made.push(this);
      if (failing) {
        setImmediate(() => this.onerror({ message: 'the source did not run' }));
        return;
      }
      const context = vm.createContext({});
      context.self = context;
      context.postMessage = (data, transfer) => {
        const copy = structuredClone(data, { transfer });
        setImmediate(() => this.onmessage({ data: copy }));
      };
      vm.runInContext(sources.get(url), context);
      this.context = context;
    }
    postMessage(data, transfer) {
      this.sent.push(data);
      if (failing) return;
      const copy = structuredClone(data, { transfer });
      setImmediate(() => this.context.onmessage({ data: copy }));
    }
    terminate() {}
  }
  class Blob { constructor(parts) { this.text = parts.join(''); } }
  const URL = { createObjectURL: (blob) => { const url = `blob:${sources.size}`; sources.set(url, blob.text); return url; } };
  return { host: { Worker, Blob, URL, navigator: { hardwareConcurrency } }, made };
}

test('the workers march a big map as the page would, keep its slabs for the next level and let go of them', async () => {
  const grid = ballGrid({ n: 66, step: 0.3, origin: [-9.9, -9.9, -9.9], centre: [0.4, -0.3, 0.2] });
  assert.ok(grid.values.length >= MarchPool.LEAST_POINTS);
  const { host, made } = fakeWorkers(4);
  // Warmed up first: each worker marches a made-up map before any job, and
  // answers its jobs as a cold one would.
  const pool = MarchPool.create(Marching, MeshShape, host, TABLES);
  assert.equal(pool.workers, 3);
  for (const w of made) assert.ok(w.sent[0].warm && w.sent[0].warm.triTable2, 'a warm-up goes first');
  // [what, level, lines]: the first sends the grid, the others only a level.
  const cases = [['a mesh at 64', 64, true], ['a surface at 64', 64, false], ['a mesh at 36', 36, true]];
  for (const [n, [what, level, lines]] of cases.entries()) {
    const whole = Marching.march(grid, level, TABLES, { lines });
    const joined = await pool.march(7, n === 0 ? grid : null, level, TABLES, { lines });
    sameCorners(whole, joined, lines, what);
    for (const w of made) assert.equal(!!w.sent.at(-1).slab, n === 0, what);
  }
  assert.equal(pool.holds(7), true);
  // A grid too small to be worth it is left to the page.
  assert.equal(pool.march(8, ballGrid({ n: 24 }), 64, TABLES, {}), null);
  pool.forget(7);
  assert.equal(pool.holds(7), false);
  for (const w of made) assert.deepEqual(w.sent.at(-1), { forget: 7 });
  assert.equal(pool.march(7, null, 64, TABLES, {}), null);
  // One worker is no pool.
  assert.equal(MarchPool.create(Marching, MeshShape, fakeWorkers(1).host), null);
});

test('a worker that fails, before its first job or with it, fails the march rather than leave it waiting', async () => {
  const grid = ballGrid({ n: 66, step: 0.3, origin: [-9.9, -9.9, -9.9], centre: [0.4, -0.3, 0.2] });
  for (const [what, settle] of [['before its first job', true], ['with its job', false]]) {
    const pool = MarchPool.create(Marching, MeshShape, fakeWorkers(4, true).host);
    if (settle) await new Promise((resolve) => setImmediate(resolve));
    await assert.rejects(pool.march(1, grid, 64, TABLES, { lines: true }), /a worker failed/, what);
  }
});
