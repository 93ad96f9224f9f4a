'use strict';
// Averaging a drawing down: halving read a word at a time against the
// byte-by-byte average, and the bands of a picture averaged by workers (the
// bands as the GL reads them, bottom first, each worker running
// downsample.js's own source), put together top row first as one average of
// the whole drawing makes it.
const test = require('node:test');
const assert = require('node:assert/strict');
const Downsample = require('../../../page/language/downsample.js');
const AveragePool = require('../../../page/language/averagepool.js');
const { fakeWorkers } = require('../support/fakeworkers.js');

// A drawing of w x h RGBA with edges, see-through and clear pixels, rows as
// the GL reads them.
function drawing(w, h) {
  const px = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const o = (y * w + x) * 4;
      const inside = (x - w / 2) ** 2 + (y - h / 3) ** 2 < (w / 3) ** 2;
      px[o] = inside ? 230 : 10 + y;
      px[o + 1] = (x * 7 + y * 3) & 255;
      px[o + 2] = inside ? 40 : 200;
      px[o + 3] = x % 5 === 0 ? 0 : y % 7 === 0 ? 100 : 255;
    }
  }
  return px;
}

// The drawing cut into bands of `rows` rows, bottom band first, as
// framebuffer.js reads them.
function bands(px, w, h, rows) {
  const out = [];
  for (let y = 0; y < h; y += rows) {
    const n = Math.min(rows, h - y);
    out.push({ pixels: px.slice(y * w * 4, (y + n) * w * 4), rows: n });
  }
  return out;
}

test('halving a word at a time gives what the byte-by-byte average gives', () => {
  for (const [w, h, bottomUp] of [[64, 48, true], [30, 46, false], [7, 5, true]]) {
    const px = drawing(w, h);
    // One byte in, the words cannot be read: the same pixels, averaged byte by byte.
    const offset = new Uint8Array(px.length + 1);
    offset.set(px, 1);
    const bytes = Downsample.downsample(offset.subarray(1), w, h, 2, bottomUp);
    const words = Downsample.downsample(px, w, h, 2, bottomUp);
    assert.equal(words.length, Math.floor(w / 2) * Math.floor(h / 2) * 4);
    assert.deepEqual(Array.from(words), Array.from(bytes), `${w} x ${h}`);
  }
});

test('bands averaged by the workers make the picture one average of the whole makes', async () => {
  // [what, drawn width, drawn height, factor, workers, opaque]
  const cases = [
    ['twice, four bands', 64, 48, 2, 5, false],
    ['twice, a short last band', 30, 46, 2, 5, true],
    ['three times, three bands', 36, 45, 3, 4, false],
    ['more bands than blocks of rows', 8, 4, 2, 5, false],
  ];
  for (const [what, w, h, factor, hardware, opaque] of cases) {
    const { host } = fakeWorkers(hardware);
    const pool = AveragePool.create(Downsample, host);
    assert.ok(pool, what);
    const px = drawing(w, h);
    let whole = Downsample.downsample(px, w, h, factor, true);
    // An opaque picture comes as RGB.
    if (opaque) whole = whole.filter((_, k) => k % 4 !== 3);
    const rows = AveragePool.bandRows(h, factor, pool.workers);
    assert.equal(rows % factor, 0, what);
    const cut = bands(px, w, h, rows);
    assert.ok(cut.length >= Math.min(2, h / factor), what);
    const got = await pool.average(cut, w, factor, opaque);
    assert.deepEqual(Array.from(got), Array.from(whole), what);
  }
});

test('a worker that fails fails the picture rather than leave it waiting, and one worker is no pool', async () => {
  const pool = AveragePool.create(Downsample, fakeWorkers(4, true).host);
  const px = drawing(16, 16);
  await assert.rejects(pool.average(bands(px, 16, 16, 8), 16, 2, false), /a worker failed/);
  await assert.rejects(pool.average(bands(px, 16, 16, 8), 16, 2, false), /a worker failed/);
  assert.equal(AveragePool.create(Downsample, fakeWorkers(1).host), null);
  assert.equal(AveragePool.create(Downsample, {}), null);
});
