'use strict';
// Our XYZ reader must give the atoms 3Dmol's own reader gives, field for
// field (bonds included, once something draws them), take exactly the texts
// the page's check takes, and leave selections, counts and colours as they
// are on 3Dmol's atoms, on a large model too.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { load3Dmol, readMolecule, modelViewer: viewer, PAGE } = require('../support/threedmol.js');
const AtomReader = require('../../../page/language/atomreader.js');
const Files = require('../../../page/language/files.js');
const Selection = require('../../../page/language/selection/selection.js');

const $3Dmol = load3Dmol();
const CAFFEINE = fs.readFileSync(path.join(PAGE, 'caffeine.xyz'), 'utf8');

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function xyz(atoms, comment = 'generated') {
  return `${atoms.length}\n${comment}\n` + atoms.map((a) => a.join(' ')).join('\n') + '\n';
}

function box(count, side, elements, seed) {
  const r = random(seed);
  return xyz(Array.from({ length: count }, () => [elements[Math.floor(r() * elements.length)],
    (r() * side).toFixed(4), (r() * side - side / 2).toFixed(5), (r() * side).toFixed(3)]));
}

// Zig-zag chains with their hydrogens, as the benchmark's large molecules:
// carbons = 10 per chain, every carbon with two hydrogens, the chain ends one more.
function chains(count) {
  const atoms = [];
  for (let c = 0; atoms.length < count; c++) {
    const ox = (c % 20) * 4.5, oy = Math.floor(c / 20) % 20 * 4.5, oz = Math.floor(c / 400) * 14;
    for (let i = 0; i < 10; i++) {
      const x = ox + i * 1.26, y = oy + (i % 2 ? 0.89 : 0), dy = i % 2 ? 0.63 : -0.63;
      atoms.push(['C', x.toFixed(4), y.toFixed(4), oz.toFixed(4)],
        ['H', x.toFixed(4), (y + dy).toFixed(4), (oz + 0.89).toFixed(4)],
        ['H', x.toFixed(4), (y + dy).toFixed(4), (oz - 0.89).toFixed(4)]);
      if (i === 0) atoms.push(['H', (x - 1.05).toFixed(4), (y - 0.3).toFixed(4), oz.toFixed(4)]);
      if (i === 9) atoms.push(['H', (x + 1.05).toFixed(4), (y + 0.3).toFixed(4), oz.toFixed(4)]);
    }
  }
  return atoms.slice(0, count);
}

// Ours through the page's road: read, add, and a stick style so bonds are found.
function ours(text) {
  const frames = AtomReader.readXyz(text);
  assert.ok(frames, 'our reader took the text');
  const model = AtomReader.addModel(viewer(), frames, frames.length > 1, $3Dmol);
  const before = model.frames.map((f) => f.every((a) => a.bonds.length === 0));
  model.setStyle({}, { stick: {} });
  return { frames: model.frames, unbondedBefore: before };
}

// 3Dmol's, each frame with the bonds its own pass finds.
function theirs(text, frames) {
  if (frames === 1) return [readMolecule(text, 'xyz')];
  const m = new $3Dmol.GLModel(0, { multimodel: true, frames: true });
  m.addMolData(text, 'xyz', { keepH: true, multimodel: true, frames: true });
  return m.frames;
}

// Every field 3Dmol's atom has, bonds as sets; style is looked at elsewhere.
function plain(a) {
  const out = {};
  for (const k of Object.keys(a).sort()) {
    if (k === 'style' || k === 'capDrawn' || k === 'intersectionShape') continue;
    out[k] = k === 'bonds' ? [...a[k]].sort((p, q) => p - q) : k === 'bondOrder' ? [...a[k]] : a[k];
  }
  return out;
}

const EDGES = [
  ['caffeine', CAFFEINE],
  ['chains', xyz(chains(3000))],
  ['dense random box', box(1500, 12, ['C', 'H', 'O', 'N', 'Cl'], 7)],
  ['CR LF line ends', xyz(chains(200)).replace(/\n/g, '\r\n')],
  ['CR line ends', xyz(chains(200)).replace(/\n/g, '\r')],
  ['blank lines and spaces after the last atom', xyz(chains(50)) + '\n   \n\t\n\n'],
  ['no line break at the end', xyz(chains(50)).trimEnd()],
  ['blank comment line, spaces and tabs around fields', '3\n\n  O\t0.0  0.0 0.1173 \n\tH 0.0 0.7572 -0.4692\nH   0.0 -0.7572\t-0.4692\t\n'],
  ['element case and atomic numbers', '5\nx\nCL 0 0 0\nc 1.5 0 0\nna 5 5 5\n8 3 3 3\nBrx 9 9 9\n'],
  ['number forms', '6\nx\nC +1.5 .5 5.\nC -0.0 1e1 2.5E-1\nC 1.25e+2 -3.000000000000001 0.1\n' +
    'C 123456789012345678901 1e-30 7\nC 00012.5 -.25 +.75\nH 0.30000000000000004 1e22 1e23\n'],
  ['displacement columns', '3\nx\nO 0 0 0 0.1 0.2 0.3\nH 0.9 0 0 x y z w\nH 0 0.9 0 5\n'],
  ['no-break spaces between fields', '2\nx\nC\u00a00 0 0\nO 1.2\u00a00 0\n'],
  ['two frames', xyz(chains(30), 'frame 1') + xyz(chains(30).map(([e, x, y, z]) => [e, (x * 1.01).toFixed(4), y, z]), 'frame 2')],
  ['three frames, CR LF, trailing blank line', (xyz(chains(12)) + xyz(chains(12)) + xyz(chains(12))).replace(/\n/g, '\r\n') + '\r\n'],
];

test('our reader gives the atoms and bonds 3Dmol reads, field for field', () => {
  for (const [name, text] of EDGES) {
    const frames = Files.frameCount(text, 'xyz');
    const mine = ours(text);
    const them = theirs(text, frames);
    assert.equal(mine.frames.length, frames, name);
    assert.equal(mine.frames.length, them.length, name);
    assert.ok(mine.unbondedBefore.every(Boolean), `${name}: no bonds until something draws them`);
    for (let f = 0; f < them.length; f++) {
      assert.equal(mine.frames[f].length, them[f].length, `${name}, frame ${f + 1}`);
      for (let i = 0; i < them[f].length; i++) {
        assert.deepEqual(plain(mine.frames[f][i]), plain(them[f][i]), `${name}, frame ${f + 1}, atom ${i}`);
      }
    }
    assert.ok(them.some((f) => f.some((a) => a.bonds.length)) || name.includes('number'), `${name} has bonds to compare`);
  }
});

// What the page's own check refuses, our reader declines, and the check
// then says why; a lattice comment is 3Dmol's to read.
const DECLINED = [
  ['no count', 'C 0 0 0\n'],
  ['blank line before the count', '\n1\nx\nC 0 0 0\n'],
  ['count of zero', '0\nx\n'],
  ['fewer atom lines than the count', '3\nx\nC 0 0 0\nO 1 1 1\n'],
  ['more lines than the count', '1\nx\nC 0 0 0\nO 1 1 1\n'],
  ['blank line between frames', '1\nx\nC 0 0 0\n\n1\nx\nC 0 0 0\n'],
  ['a missing element column', '2\nx\n0.0 0.0 0.0\nC 1 1 1\n'],
  ['a missing coordinate', '2\nx\nC 0.0 0.0\nC 1 1 1\n'],
  ['a word for a coordinate', '1\nx\nC 0 zero 0\n'],
  ['a coordinate with a unit', '1\nx\nC 0 1.5A 0\n'],
  ['a bare sign or point', '2\nx\nC - 0 0\nC . 0 0\n'],
  ['an exponent without digits', '1\nx\nC 1e 0 0\n'],
  ['a label whose letters name no element', '1\nx\nQ1 0 0 0\n'],
  ['element too long', '1\nx\nCarb 0 0 0\n'],
  ['a blank atom line', '2\nx\nC 0 0 0\n   \n'],
];

test('our reader declines what the page check refuses, and the check says why', () => {
  for (const [name, text] of DECLINED) {
    assert.equal(AtomReader.readXyz(text), null, name);
    assert.throws(() => Files.frameCount(text, 'xyz'), (e) => /^(the file|line \d+)/.test(e.message), name);
  }
  const lattice = '2\nLattice="5.0 0 0 0 5.0 0 0 0 5.0" Properties=species:S:1:pos:R:3\nC 0 0 0\nO 1.2 0 0\n';
  assert.equal(Files.frameCount(lattice, 'xyz'), 1);
  assert.equal(AtomReader.readXyz(lattice), null, 'a lattice is left to 3Dmol');
});

test('atoms styled alike share one style that no later style changes', () => {
  const frames = AtomReader.readXyz(xyz(chains(400)));
  const model = AtomReader.addModel(viewer(), frames, false, $3Dmol);
  const atoms = model.selectedAtoms({});
  model.setStyle({}, { sphere: { scale: 0.3 } });
  const sphere = atoms[0].style;
  assert.ok(atoms.every((a) => a.style === sphere));
  const table = [
    // [selection, style, add, what the selected atoms show after it]
    [{ elem: 'C' }, { stick: { radius: 0.2 } }, true, { sphere: { scale: 0.3 }, stick: { radius: 0.2 } }],
    [{ elem: 'H' }, { sphere: { color: 'red' } }, true, { sphere: { scale: 0.3, color: 'red' } }],
    [{ index: 5 }, { line: {} }, false, { line: {} }],
  ];
  for (const [sel, style, add, picked] of table) {
    const before = new Map(atoms.map((a) => [a, JSON.stringify(a.style)]));
    model.setStyle(sel, style, add);
    for (const a of atoms) {
      if (model.atomIsSelected(a, sel)) assert.deepEqual(a.style, picked, JSON.stringify(sel));
      else assert.equal(JSON.stringify(a.style), before.get(a), `${JSON.stringify(sel)} leaves the others as they were`);
    }
  }
  assert.deepEqual(sphere, { sphere: { scale: 0.3 } }, 'the first shared style was never changed in place');
  // Its quick way to every atom gives what 3Dmol's own selectedAtoms gives.
  const own = $3Dmol.GLModel.prototype.selectedAtoms;
  for (const sel of [{}, undefined, { elem: 'H' }, { index: [1, 2, 3] }, { not: { elem: 'C' } }]) {
    const quick = model.selectedAtoms(sel);
    assert.deepEqual(quick.map((a) => a.index), own.call(model, sel).map((a) => a.index), JSON.stringify(sel));
    assert.notEqual(quick, model.atoms, 'a list of its own');
  }
  assert.equal(model.selectedAtoms({}, model.atoms.slice(0, 7)).length, 7);
  assert.ok(atoms.every((a) => Object.isFrozen(a.properties)));
});

test('on 120,000 atoms read our way, count, select and color are exact', async () => {
  // The page's road: the interpreter finds 3Dmol as the page does.
  globalThis.self = globalThis;
  globalThis.$3Dmol = $3Dmol;
  delete require.cache[require.resolve('../../../page/language/files.js')];
  const { session } = require('./fake.js');
  const atoms = chains(120000);
  const text = xyz(atoms);
  const s = session({ files: { 'big.xyz': text } });
  assert.match(await s.run('load big.xyz'), /^big\.xyz: 120,000 atoms; 120,000 atoms, drawn as spheres/);
  const model = s.viewer.models[0];
  assert.equal(model.atoms[0].properties, model.atoms[1].properties, 'read by our reader');
  assert.ok(model.atoms.every((a) => a.bonds.length === 0), 'spheres needed no bonds');
  // The same selections on 3Dmol's own reading of the same text.
  const reference = readMolecule(text, 'xyz', 0);
  const env = { modelNumber: () => 1, names: new Map() };
  const sels = ['all', 'elem C', 'elem H', 'hydrogens', 'index 0-9+119990-119999', 'serial 12',
    'elem C within 1.2 of index 100', 'not elem C and index 1000-1999', 'hetatm', 'byres index 5', 'model 1'];
  for (const sel of sels) {
    const want = Selection.compile(sel).select(reference, env).length;
    const n = await s.run(`count ${sel}`);
    assert.equal(n, `${want} atom${want === 1 ? '' : 's'}`, sel);
  }
  assert.equal(await s.run('count elem C'), `${atoms.filter((a) => a[0] === 'C').length} atoms`);
  await s.run('select carbons elem C; color red carbons; style stick index 0-99');
  const shown = s.interp.inspect('');
  const red = shown.filter((a) => a.color === 0xff0000 || a.color === 'red' || a.color === '#ff0000' || a.color === 16711680);
  assert.equal(red.length, atoms.filter((a) => a[0] === 'C').length, 'every carbon red, nothing else');
  assert.ok(red.every((a) => a.elem === 'C'));
  assert.deepEqual([...new Set(s.interp.inspect('index 0-99').map((a) => a.reps.join()))], ['stick']);
  assert.deepEqual([...new Set(s.interp.inspect('index 100-119999').map((a) => a.reps.join()))], ['sphere']);
  // Sticks asked for bonds: the ones 3Dmol finds.
  const bonds = (list) => list.slice(0, 2000).map((a) => [...a.bonds].sort((p, q) => p - q).join());
  assert.deepEqual(bonds(model.atoms), bonds(reference));
});
