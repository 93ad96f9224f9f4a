'use strict';
// Smoothed pictures: how much larger the drawing is, how much labels grow
// for a picture size, the sampling down in linear light, and the print size
// written into the PNG (read back by the PNG decoder 3Dmol ships, upng-js).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const Picture = require('../../../page/language/picture.js');
const { PAGE } = require('../support/threedmol.js');
const UPNG = require(path.join(PAGE, 'node_modules', 'upng-js'));

test('the drawing is 3, 2 or 1 times the picture: the most within 16 million pixels and the GL limits', () => {
  const cases = [
    // width, height, GL's largest side, factor
    [417, 350, Infinity, 3],
    [1600, 1111, Infinity, 3],
    [1600, 1112, Infinity, 2],
    [2000, 1500, Infinity, 2],
    [2000, 1500, 4096, 2],
    [2000, 1500, 3999, 1],
    [1920, 1080, 4096, 2],
    [4096, 4096, Infinity, 1],
    [1000, 4000, 16384, 2],
    [1000, 4000, 4096, 1],
    [417, 350, 1024, 2],
    [1, 1, Infinity, 3],
  ];
  for (const [w, h, side, factor] of cases) {
    assert.equal(Picture.factorFor(w, h, { maxSide: side }), factor, `${w} × ${h}, side ${side}`);
  }
});

test('the GL limit is the least of its renderbuffer, texture and viewport sizes', () => {
  const gl = {
    MAX_RENDERBUFFER_SIZE: 1, MAX_TEXTURE_SIZE: 2, MAX_VIEWPORT_DIMS: 3,
    getParameter(p) { return { 1: 8192, 2: 16384, 3: [8192, 4096] }[p]; },
  };
  assert.equal(Picture.glSide(gl), 4096);
  assert.equal(Picture.glSide(null), Infinity);
});

test('labels, measurement text and their padding grow as the molecule does: by picture height over viewer height', () => {
  const label = { fontSize: 12, fontColor: 'white', backgroundOpacity: 0.6, inFront: true };
  const measurement = { fontSize: 14, fontColor: 'yellow', position: { x: 1, y: 2, z: 3 } };
  const cases = [
    // what, drawn height, viewer height, scale, label font, measurement font, padding
    ["the viewer's size", 350, 350, 1, 12, 14, 4],
    ['twice the size', 700, 350, 2, 24, 28, 8],
    ['4.8 times', 1680, 350, 4.8, 58, 67, 19.2],
    // 2000 × 350 of a 417 × 350 view: the height of view stays, so the
    // molecule and its labels keep their size and the picture is wider.
    ['wider, not taller', 350, 350, 1, 12, 14, 4],
    // 400 × 1500 of a 417 × 350 view: as tall as a 1500-pixel picture.
    ['narrow and tall', 1500, 350, 1500 / 350, 51, 60, 4 * 1500 / 350],
  ];
  for (const [what, drawn, shown, scale, font, measured, padding] of cases) {
    const s = Picture.labelScale(drawn, shown);
    assert.ok(Math.abs(s - scale) < 1e-9, what);
    const l = Picture.scaledLabelStyle(label, s);
    const m = Picture.scaledLabelStyle(measurement, s);
    assert.equal(l.fontSize, font, what);
    assert.equal(m.fontSize, measured, what);
    assert.ok(Math.abs(l.padding - padding) < 1e-9, what);
    // Colours, opacity and place stay.
    assert.equal(l.fontColor, 'white');
    assert.equal(l.backgroundOpacity, 0.6);
    assert.deepEqual(m.position, measurement.position);
  }
  assert.equal(Picture.scaledLabelStyle({ borderThickness: 2 }, 3).borderThickness, 6);
  // The style itself is left as it was.
  assert.equal(label.fontSize, 12);
});

test("the viewer's labels are drawn large and put back as they were, where they stand now", () => {
  const made = [];
  const position = (x) => ({ x, clone() { return position(this.x); }, copy(p) { this.x = p.x; } });
  const label = (text, style) => ({
    text, stylespec: style, canvas: { width: 40 },
    sprite: { position: position(style.position.x), material: {} },
    disposed: 0,
    dispose() { this.disposed++; },
    setContext() {
      made.push([this.text, this.stylespec.fontSize]);
      this.canvas = { width: 40 * (this.stylespec.fontSize / 12) };
      this.sprite.position.x = this.stylespec.position.x;
    },
  });
  const viewer = { labels: [label('CA', { fontSize: 12, position: { x: 5 } }), label('2.83 Å', { fontSize: 14, position: { x: 6 } })] };
  // The page moved the first label with its atom (another frame).
  viewer.labels[0].sprite.position.x = 9;
  const back = Picture.scaledLabels(viewer, 4);
  assert.deepEqual(made, [['CA', 48], ['2.83 Å', 56]]);
  assert.deepEqual(viewer.labels.map((l) => l.sprite.position.x), [9, 6]);
  back();
  assert.deepEqual(made.slice(2), [['CA', 12], ['2.83 Å', 14]]);
  assert.deepEqual(viewer.labels.map((l) => l.stylespec.fontSize), [12, 14]);
  assert.deepEqual(viewer.labels.map((l) => l.sprite.position.x), [9, 6]);
  assert.deepEqual(viewer.labels.map((l) => l.disposed), [2, 2], 'textures are let go');
  // At scale 1 nothing is made again.
  Picture.scaledLabels(viewer, 1)();
  assert.equal(made.length, 4);
});

test("3Dmol's GL lines are drawn as much wider and put back, its memory of the width cleared both ways", () => {
  const widths = [];
  const renderer = {
    _oldLineWidth: null,
    setLineWidth(w) { if (w !== this._oldLineWidth) { widths.push(w); this._oldLineWidth = w; } },
  };
  renderer.setLineWidth(1);
  for (const [scale, drawn] of [[1, null], [2, [2, 3]], [4.8, [4.8, 4.8 * 1.5]]]) {
    widths.length = 0;
    const back = Picture.scaledLines(renderer, scale);
    // 3Dmol sets the width it last set again: it reaches the GL all the same.
    renderer.setLineWidth(1);
    renderer.setLineWidth(1.5);
    back();
    if (scale === 1) assert.deepEqual(widths, [1.5], 'scale 1 changes nothing');
    else assert.deepEqual(widths, drawn, `scale ${scale}`);
    renderer.setLineWidth(1.5);
    assert.equal(widths[widths.length - 1], 1.5, 'the screen gets its own width back');
    renderer.setLineWidth(1);
  }
});

function pixels(list) {
  return new Uint8ClampedArray(list.flat());
}

test('sampling down averages each block in linear light, weighted by opacity', () => {
  const black = [0, 0, 0, 255], white = [255, 255, 255, 255], clear = [0, 0, 0, 0], red = [255, 0, 0, 255];
  const cases = [
    // what, source pixels (rows), width, height, factor, result
    ['one colour stays', [red, red, red, red], 2, 2, 2, [[255, 0, 0, 255]]],
    // Half white in linear light is 188 in sRGB, not 128.
    ['black and white', [black, white, white, black], 2, 2, 2, [[188, 188, 188, 255]]],
    ['half clear keeps its colour, half opaque', [red, clear, clear, red], 2, 2, 2, [[255, 0, 0, 128]]],
    ['all clear', [clear, clear, clear, clear], 2, 2, 2, [[0, 0, 0, 0]]],
    ['three by three', [white, black, black, black, black, black, black, black, black], 3, 3, 3, [[94, 94, 94, 255]]],
    ['two pixels from a 4 × 2', [black, black, white, white, black, black, white, white], 4, 2, 2,
      [[0, 0, 0, 255], [255, 255, 255, 255]]],
    ['factor 1 is the same pixels', [red, white], 2, 1, 1, [red, white]],
  ];
  for (const [what, src, w, h, f, expected] of cases) {
    assert.deepEqual(Array.from(Picture.downsample(pixels(src), w, h, f)), expected.flat(), what);
  }
});

function chunkTypes(bytes) {
  const out = [];
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = Buffer.from(bytes.subarray(at, at + 4)).readUInt32BE(0);
    out.push(String.fromCharCode(...bytes.subarray(at + 4, at + 8)));
    at += 12 + length;
  }
  return out;
}

test('dpi writes the physical size chunk after the header, in place of one there was', () => {
  const png = new Uint8Array(UPNG.encode([new Uint8Array(4 * 6).fill(200).buffer], 3, 2, 0));
  for (const [dpi, perMetre] of [[72, 2835], [300, 11811], [1200, 47244]]) {
    const once = Picture.withPhysicalSize(png, dpi);
    const twice = Picture.withPhysicalSize(once, dpi);
    for (const bytes of [once, twice]) {
      const types = chunkTypes(bytes);
      assert.equal(types[0], 'IHDR');
      assert.equal(types[1], 'pHYs');
      assert.equal(types.filter((t) => t === 'pHYs').length, 1);
      assert.equal(types[types.length - 1], 'IEND');
      const at = 8 + 25;
      const b = Buffer.from(bytes);
      assert.equal(b.readUInt32BE(at), 9);
      assert.equal(b.readUInt32BE(at + 8), perMetre);
      assert.equal(b.readUInt32BE(at + 12), perMetre);
      assert.equal(b[at + 16], 1, 'the unit is the metre');
      // zlib's own CRC agrees with the one written.
      if (require('node:zlib').crc32) {
        assert.equal(b.readUInt32BE(at + 17), require('node:zlib').crc32(b.subarray(at + 4, at + 17)));
      }
      const image = UPNG.decode(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
      assert.deepEqual([image.width, image.height], [3, 2]);
      assert.equal(new Uint8Array(UPNG.toRGBA8(image)[0])[0], 200);
    }
    assert.equal(twice.length, once.length);
  }
  assert.throws(() => Picture.withPhysicalSize(png.subarray(0, 30), 300), /ends inside a chunk/);
});

test('dpi takes 72 to 1200', () => {
  for (const ok of ['72', '300', '1200']) assert.equal(Picture.parseDpi(ok), Number(ok));
  for (const bad of ['71', '1201', '300.5', '-300', 'x', '']) {
    assert.throws(() => Picture.parseDpi(bad), /is not a resolution from 72 to 1200 dots an inch/, bad);
  }
});
