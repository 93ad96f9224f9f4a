'use strict';
// style, show, hide and color leave 3Dmol's atom styles as they say, on the
// protease read by 3Dmol's own parser.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session, PROTEASE, pdbRecords } = require('./fake.js');
const { load3Dmol } = require('../support/threedmol.js');

const RECORDS = pdbRecords(PROTEASE);
const WATERS = RECORDS.filter((r) => r.resn === 'HOH').length;
const LIGAND = RECORDS.filter((r) => r.het && r.resn !== 'HOH').length;

async function protease() {
  const s = session({ files: { 'p.pdb': PROTEASE, 'w.xyz': '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n' } });
  await s.run('load p.pdb');
  return s;
}

// How many atoms show each set of representations, e.g. { 'cartoon': 1800 }.
function looks(s, sel = 'all') {
  const out = {};
  for (const a of s.interp.inspect(sel)) {
    const key = a.reps.slice().sort().join('+') || '(nothing)';
    out[key] = (out[key] || 0) + 1;
  }
  return out;
}

test('a protein loads as cartoon with its ligand in ball and stick', async () => {
  const s = await protease();
  assert.deepEqual(looks(s), { cartoon: RECORDS.length - LIGAND, 'sphere+stick': LIGAND });
});

test('show, hide and style change only the selected atoms', async () => {
  const cases = [
    ['hide everything; show sphere resn HOH', { '(nothing)': RECORDS.length - WATERS, sphere: WATERS }],
    ['hide everything', { '(nothing)': RECORDS.length }],
    ['show stick ligand', { cartoon: RECORDS.length - LIGAND, 'sphere+stick': LIGAND }],
    ['hide stick ligand', { cartoon: RECORDS.length - LIGAND, sphere: LIGAND }],
    ['hide ball-and-stick', { cartoon: RECORDS.length - LIGAND, '(nothing)': LIGAND }],
    ['show line resn HOH', { cartoon: RECORDS.length - LIGAND - WATERS, 'cartoon+line': WATERS, 'sphere+stick': LIGAND }],
    ['style stick', { stick: RECORDS.length }],
    ['style line not ligand', { line: RECORDS.length - LIGAND, 'sphere+stick': LIGAND }],
    ['hide cartoon chain A', {
      '(nothing)': RECORDS.filter((r) => r.chain === 'A' && !(r.het && r.resn !== 'HOH')).length,
      cartoon: RECORDS.filter((r) => r.chain !== 'A' && !(r.het && r.resn !== 'HOH')).length,
      'sphere+stick': LIGAND,
    }],
  ];
  for (const [script, want] of cases) {
    const s = await protease();
    assert.equal(await s.run(script), script);
    assert.deepEqual(looks(s), want, script);
  }
});

test('one setStyle per distinct look, however many atoms', async () => {
  const s = await protease();
  s.viewer.calls.length = 0;
  await s.run('color red');
  // cartoon and ball-and-stick: two looks.
  assert.equal(s.viewer.calls.filter((c) => c[0] === 'setStyle').length, 2);
});

test('color gives the atoms of a selection a colour, and later representations wear it', async () => {
  const s = await protease();
  await s.run('color red chain A');
  const colours = (sel) => new Set(s.interp.inspect(sel).map((a) => a.color));
  assert.deepEqual(colours('chain A'), new Set([0xff0000]));
  assert.ok(!colours('chain B').has(0xff0000));
  await s.run('show stick resi 25');
  const sticks = s.viewer.models[0].selectedAtoms({}).filter((a) => a.resi === 25 && a.style.stick);
  assert.deepEqual(new Set(sticks.map((a) => `${a.chain}:${a.style.stick.color}`)), new Set(['A:16711680', 'B:undefined']));
  await s.run('color #00ff00 ligand; color [0, 0, 255] resn HOH');
  assert.deepEqual(colours('ligand'), new Set([0x00ff00]));
  assert.deepEqual(colours('resn HOH'), new Set([0x0000ff]));
});

test('colour schemes: element, chain, ss, bfactor and a spectrum along each chain', async () => {
  const s = await protease();
  const scheme = (sel) => s.interp.inspect(sel).map((a) => a.colorscheme);
  await s.run('color element');
  assert.deepEqual(new Set(scheme('all')), new Set(['default']));
  await s.run('color chain');
  assert.deepEqual(new Set(scheme('all')), new Set(['chain']));
  await s.run('color ss protein');
  assert.deepEqual(new Set(scheme('protein')), new Set(['ssPyMol']));
  await s.run('color spectrum protein');
  for (const chain of ['A', 'B']) {
    const resi = RECORDS.filter((r) => r.chain === chain && !r.het).map((r) => r.resi);
    const got = new Set(scheme(`chain ${chain} and protein`).map((c) => JSON.stringify(c)));
    assert.deepEqual(got, new Set([JSON.stringify({ prop: 'resi', gradient: 'roygb', min: Math.min(...resi), max: Math.max(...resi) })]));
  }
  await s.run('color bfactor');
  const b = RECORDS.map((r) => r.b);
  assert.deepEqual(new Set(scheme('all').map((c) => JSON.stringify(c))),
    new Set([JSON.stringify({ prop: 'b', gradient: 'rwb', min: Math.max(...b), max: Math.min(...b) })]));
  // A colour after a scheme replaces it.
  await s.run('color white');
  assert.deepEqual(new Set(scheme('all')), new Set([null]));
});

test('show surface makes one surface over the atoms asked for; hide takes atoms out of it', async () => {
  const s = await protease();
  await s.run('show surface chain A');
  const surfaces = () => [...s.viewer.surfaces.values()].map((x) => x.atoms.length);
  const chainA = RECORDS.filter((r) => r.chain === 'A').length;
  assert.deepEqual(surfaces(), [chainA]);
  assert.equal(s.state().surfaces, 1);
  await s.run('show surface resn HOH');
  assert.deepEqual(surfaces(), [RECORDS.filter((r) => r.chain === 'A' || r.resn === 'HOH').length]);
  await s.run('hide surface chain A');
  const left = RECORDS.filter((r) => r.chain !== 'A' && r.resn === 'HOH').length;
  assert.ok(left > 0);
  assert.deepEqual(surfaces(), [left]);
  await s.run('hide everything');
  assert.deepEqual(surfaces(), []);
  assert.equal(s.state().surfaces, 0);
  // A new molecule in place of the old one takes the surface with it.
  await s.run('show surface ligand; load w.xyz');
  assert.deepEqual(surfaces(), []);
  await s.run('load p.pdb; show surface ligand; load w.xyz add');
  assert.deepEqual(surfaces(), [LIGAND]);
});

const hexText = (colour) => colour.getHex().toString(16).padStart(6, '0');

// The colour 3Dmol gives each surface atom: it asks getColorFromStyle per atom with the surface's style.
function surfaceColours(s) {
  const { getColorFromStyle } = load3Dmol();
  const [surface, more] = [...s.viewer.surfaces.values()];
  assert.ok(surface && !more, 'one surface');
  const out = {};
  for (const a of surface.atoms) {
    const key = a.resn === 'HOH' ? 'water' : a.hetflag ? 'ligand' : `chain ${a.chain}`;
    const hex = hexText(getColorFromStyle(a, surface.style));
    out[key] = out[key] || new Set();
    out[key].add(hex);
  }
  return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, [...v].sort().join(' ')]));
}

test('the surface wears the colour of each atom under it, given before or after it was shown', async () => {
  const { getColorFromStyle } = load3Dmol();
  const elements = (sel) => {
    const s = session({ files: { 'p.pdb': PROTEASE } });
    return s.run('load p.pdb').then(() => new Set(s.viewer.models[0].selectedAtoms({}).filter(sel)
      .map((a) => hexText(getColorFromStyle(a, {})))));
  };
  const ligandElements = [...await elements((a) => a.hetflag && a.resn !== 'HOH')].sort().join(' ');
  const chainColour = (chain) => hexText(getColorFromStyle({ chain }, { colorscheme: 'chain' }));
  const cases = [
    // Only the part over the selection changes.
    ['show surface; color red ligand', { ligand: 'ff0000' }],
    ['show surface; color red chain A; color blue resn HOH', { 'chain A': 'ff0000', water: '0000ff' }],
    // A colour given first is worn by the surface shown later.
    ['color green; show surface', { 'chain A': '008000', 'chain B': '008000', ligand: '008000', water: '008000' }],
    ['color red ligand; show surface ligand', { ligand: 'ff0000' }],
    ['color chain; show surface protein', { 'chain A': chainColour('A'), 'chain B': chainColour('B') }],
    // Atoms that show nothing keep their colour for the surface too.
    ['hide everything; color yellow ligand; show surface ligand', { ligand: 'ffff00' }],
    ['color red; color element ligand; show surface ligand', { ligand: ligandElements }],
  ];
  for (const [script, want] of cases) {
    const s = await protease();
    assert.equal(await s.run(script), script);
    const got = surfaceColours(s);
    for (const [part, colours] of Object.entries(want)) assert.equal(got[part], colours, `${script}: ${part}`);
    if (script.endsWith('color red ligand')) {
      // The rest of the surface is left in its element colours.
      assert.ok(got['chain A'].split(' ').length > 1, `${script}: chain A keeps its element colours`);
      assert.ok(!got['chain A'].split(' ').includes('ff0000'), script);
    }
  }
});

test('a colour given to atoms that show nothing is worn by what is shown on them later', async () => {
  const s = await protease();
  await s.run('hide everything ligand; color blue ligand; show stick ligand');
  assert.deepEqual(new Set(s.interp.inspect('ligand').map((a) => a.color)), new Set([0x0000ff]));
  assert.ok(!new Set(s.interp.inspect('protein').map((a) => a.color)).has(0x0000ff));
});

test('bad representations, colours and cartoons without a chain are errors that change nothing', async () => {
  const s = await protease();
  const cases = [
    ['show', /show needs one of line, stick/],
    // Each names what it takes: style no surface, hide also everything.
    ['style', /style needs one of line, stick, ball-and-stick, sphere or cartoon$/],
    ['hide', /hide needs one of line, stick, ball-and-stick, sphere, cartoon, surface or everything$/],
    ['style fuzzy', /'fuzzy' is not a style \(use line, stick, ball-and-stick, sphere or cartoon\)$/],
    ['show fuzzy', /'fuzzy' is not a representation/],
    ['hide fuzzy all', /'fuzzy' is not a representation/],
    ['style surface', /use show surface/],
    ['color', /color needs a colour/],
    ['color blurple', /'blurple' is not a colour name/],
    ['color red frobs', /'frobs' is not a selection word/],
    ['show cartoon resn HOH', /cartoon needs a protein or nucleic acid chain, and the selection has none/],
  ];
  const before = looks(s);
  for (const [script, why] of cases) {
    assert.match(await s.run(script), why, script);
    assert.deepEqual(looks(s), before, script);
  }
  await s.run('load w.xyz');
  assert.match(await s.run('show cartoon'), /this molecule has none/);
});
