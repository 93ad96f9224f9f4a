'use strict';
// How the viewer draws: the guess from the WebGL renderer's name, and the
// quality statement that overrides it on a made viewer.
const test = require('node:test');
const assert = require('node:assert/strict');
const Quality = require('../../../page/language/quality.js');
const { createInterpreter } = require('../../../page/language/interpreter.js');
const { fakeViewer, manualMotion, htmlColors } = require('./fake.js');

const LLVMPIPE = 'llvmpipe (LLVM 15.0.6, 256 bits)';

test('renderer names drawn in software are told from GPUs', () => {
  const table = [
    [LLVMPIPE, true],
    ['ANGLE (Mesa, llvmpipe (LLVM 15.0.6 256 bits), OpenGL 4.5)', true],
    ['softpipe', true],
    ['Mesa swrast', true],
    ['Google SwiftShader', true],
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['Microsoft Basic Render Driver', true],
    ['Software Rasterizer', true],
    ['lavapipe', true],
    ['NVIDIA GeForce RTX 3060/PCIe/SSE2', false],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
    ['AMD Radeon Pro 5500M OpenGL Engine', false],
    ['ANGLE (Apple, Apple M1, OpenGL 4.1)', false],
    ['', false],
    [null, false],
  ];
  for (const [name, software] of table) {
    assert.equal(Quality.isSoftwareRenderer(name), software, String(name));
  }
});

test('the guess: cheap settings in software, 3Dmol defaults on a GPU, the asked one over both', () => {
  const table = [
    // renderer, asked, quality, viewer settings, maxFps
    [LLVMPIPE, null, 'fast', { antialias: false, cartoonQuality: 3 }, Quality.FAST_FPS],
    ['NVIDIA GeForce RTX 3060', null, 'smooth', {}, Quality.SMOOTH_FPS],
    [LLVMPIPE, 'smooth', 'smooth', {}, Quality.SMOOTH_FPS],
    ['NVIDIA GeForce RTX 3060', 'fast', 'fast', { antialias: false, cartoonQuality: 3 }, Quality.FAST_FPS],
    [LLVMPIPE, 'sharp', 'fast', { antialias: false, cartoonQuality: 3 }, Quality.FAST_FPS],
  ];
  for (const [renderer, asked, quality, viewer, maxFps] of table) {
    const c = Quality.choose(renderer, asked);
    assert.equal(c.quality, quality, `${renderer} ${asked}`);
    assert.deepEqual(c.viewer, viewer);
    assert.equal(c.maxFps, maxFps);
    assert.equal(c.flatCartoonAtoms, quality === 'fast' ? Quality.FLAT_CARTOON_ATOMS : 0);
    // The reason names the renderer and, for a guess, why.
    assert.match(c.reason, new RegExp(renderer.split(' ')[0]));
    if (asked === quality) assert.match(c.reason, new RegExp(`quality ${asked}`));
    else if (quality === 'fast') assert.match(c.reason, /software/);
  }
  assert.ok(Quality.FAST_FPS <= 30);
});

// A viewer whose renderer holds 3Dmol's two drawing fields.
function drawingViewer(antialias) {
  const viewer = fakeViewer();
  viewer.renderer = { _antialias: antialias, _upscale: antialias };
  viewer.resizes = 0;
  viewer.resize = () => { viewer.resizes++; };
  viewer.render = () => {};
  // A cartoon already built with the fast detail.
  viewer.models = [{ defaultCartoonQuality: 3, molObj: {} }];
  viewer.getModelList = () => viewer.models;
  viewer.setDefaultCartoonQuality = (q) => { viewer.cartoonQuality = q; };
  return viewer;
}

function setup(viewer, drawing) {
  const statuses = [];
  const fps = [];
  const motion = manualMotion();
  motion.setMaxFps = (n) => fps.push(n);
  const interp = createInterpreter({
    viewer, baseUrl: 'file:///opt/vask/', colours: htmlColors(), motion, drawing,
    onStatus: (s) => statuses.push(s), readFile: async () => { throw new Error('not found'); },
  });
  const run = async (script) => {
    await interp.docmd(script, 0.5);
    return statuses[statuses.length - 1];
  };
  return { interp, run, fps };
}

test('quality switches a made viewer and the motion pace, and says which and why', async () => {
  const viewer = drawingViewer(false);
  const { interp, run, fps } = setup(viewer, Quality.choose(LLVMPIPE, null));
  assert.match(await run('quality'), /^quality fast: WebGL is drawn by llvmpipe.*software/);
  assert.equal(viewer.resizes, 0);

  assert.match(await run('quality smooth'), /^quality smooth: asked for with 'quality smooth'/);
  assert.deepEqual(viewer.renderer, { _antialias: true, _upscale: true });
  assert.equal(viewer.resizes, 1);
  // Cartoons are built again with 3Dmol's own detail, new ones get it too.
  assert.deepEqual(viewer.models, [{ defaultCartoonQuality: 10, molObj: null }]);
  assert.equal(viewer.cartoonQuality, 10);
  assert.deepEqual(fps, [Quality.SMOOTH_FPS]);
  assert.equal(interp.state().quality, 'smooth');

  assert.match(await run('QUALITY Fast'), /^quality fast: asked for/);
  assert.deepEqual(viewer.renderer, { _antialias: false, _upscale: false });
  assert.deepEqual(fps, [Quality.SMOOTH_FPS, Quality.FAST_FPS]);
  assert.equal(viewer.models[0].defaultCartoonQuality, 3);
  assert.equal(viewer.cartoonQuality, 3);
  assert.equal(interp.state().quality, 'fast');

  // The same again changes nothing but the reason.
  assert.match(await run('quality fast'), /^quality fast: asked for/);
  assert.equal(viewer.resizes, 2);
});

test('quality refuses other words and a viewer it cannot switch', async () => {
  const cases = [
    [drawingViewer(false), Quality.choose(LLVMPIPE, null), 'quality best', /^error: quality best: quality takes fast or smooth, not 'best'/],
    [null, null, 'quality', /^error: quality: WebGL is not available/],
    [fakeViewer(), Quality.choose(LLVMPIPE, null), 'quality smooth', /^error: quality smooth: .*cannot change how it draws/],
  ];
  for (const [viewer, drawing, script, expected] of cases) {
    const { run } = setup(viewer, drawing);
    assert.match(await run(script), expected, script);
  }
});

// A protein of `residues` alpha carbons in a row, as a PDB text.
const chainOf = (residues) => Array.from({ length: residues }, (_, i) =>
  `ATOM ${i + 1} CA ALA A ${(i % 9999) + 1} ${(i % 100) * 3.8} ${Math.floor(i / 100) * 4} 0.0`).join('\n') + '\n';

test('fast draws the cartoons of a large molecule as flat ribbons, and smooth gives them back their thickness', async () => {
  const cases = [
    // atoms, the ribbon's thickness after the load in fast
    [Quality.FLAT_CARTOON_ATOMS - 1, undefined],
    [Quality.FLAT_CARTOON_ATOMS, 0],
  ];
  for (const [atoms, thickness] of cases) {
    const viewer = drawingViewer(false);
    viewer.models = [];
    const files = { 'big.pdb': chainOf(atoms) };
    const statuses = [];
    const interp = createInterpreter({
      viewer, baseUrl: 'file:///opt/vask/', colours: htmlColors(), motion: manualMotion(),
      drawing: Quality.choose(LLVMPIPE, null), onStatus: (s) => statuses.push(s),
      readFile: async (url) => files[decodeURIComponent(url.slice('file:///opt/vask/'.length))],
    });
    const run = (script) => interp.docmd(script, 0.5);
    const ribbons = () => new Set(viewer.models[0].atoms.map((a) => a.style.cartoon && a.style.cartoon.thickness));
    await run('load big.pdb');
    assert.deepEqual(ribbons(), new Set([thickness]), `${atoms} atoms, ${statuses.at(-1)}`);
    await run('style stick; style cartoon');
    assert.deepEqual(ribbons(), new Set([thickness]), `${atoms} atoms, style cartoon`);
    await run('quality smooth');
    assert.deepEqual(ribbons(), new Set([undefined]), `${atoms} atoms, smooth`);
    await run('quality fast');
    assert.deepEqual(ribbons(), new Set([thickness]), `${atoms} atoms, fast again`);
    assert.doesNotMatch(statuses.at(-1), /error/);
  }
});
