'use strict';
// A trajectory's frame moved into 3Dmol's drawing in place must leave the
// same geometry, corner for corner, as 3Dmol making it anew from the moved
// atoms; and where it cannot (a cartoon, two atoms at one place) it must
// say so rather than move half of it.
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { load3Dmol } = require('../support/threedmol.js');
const InPlace = require('../../../page/language/inplace.js');

// Three waters, a hydrogen of the second in another colour by its element,
// and a glycine (its N at -0, which 3Dmol's lines make 0): bonds within a
// residue, two-coloured bonds across elements, atoms without bonds.
const PDB = [
  'ATOM      1  N   GLY A   1      -0.000   0.000   0.000  1.00  0.00           N',
  'ATOM      2  CA  GLY A   1       1.450   0.000   0.000  1.00  0.00           C',
  'ATOM      3  C   GLY A   1       2.000   1.400   0.000  1.00  0.00           C',
  'ATOM      4  O   GLY A   1       1.300   2.400   0.100  1.00  0.00           O',
  'HETATM    5  O   HOH A   2       5.000   5.000   5.000  1.00  0.00           O',
  'HETATM    6  H1  HOH A   2       5.950   5.000   5.000  1.00  0.00           H',
  'HETATM    7  H2  HOH A   2       4.760   5.920   5.000  1.00  0.00           H',
  'HETATM    8  O   HOH A   3       9.000   1.000   2.000  1.00  0.00           O',
  'HETATM    9  H1  HOH A   3       9.950   1.000   2.000  1.00  0.00           H',
  'HETATM   10  H2  HOH A   3       8.760   1.920   2.000  1.00  0.00           H',
  'HETATM   11 NA   NA  A   4      -4.000   3.000   1.000  1.00  0.00          NA',
  'END', ''].join('\n');

function model(style, text = PDB) {
  const $3Dmol = load3Dmol();
  const m = new $3Dmol.GLModel(0, {});
  m.addMolData(text, 'pdb', { keepH: true });
  m.setStyle({}, style);
  return m;
}

// 3Dmol's drawing of m's atoms as they stand, as the page's viewer makes it.
const build = (m) => m.createMolObj(m.atoms, { supportsImposters: true });

// Each group's vertices (and normals, where a stick's other end rides)
// of a drawing, as plain arrays.
function corners(obj) {
  return obj.children.map((child) => child.geometry.geometryGroups.map((g) => ({
    shader: child.material.shaderID,
    vertices: Array.from(g.vertexArray.subarray(0, 3 * g.vertices)),
    normals: g.normalArray ? Array.from(g.normalArray.subarray(0, 3 * g.vertices)) : [],
  })));
}

// Frame f: every atom moved by its own amount, so bonds turn and stretch.
function move(atoms, f) {
  atoms.forEach((a, i) => {
    a.x += Math.fround(0.3 * f + 0.11 * i);
    a.y += Math.fround(-0.2 * f + 0.07 * (i % 3));
    a.z += Math.fround(0.05 * f * i);
  });
}

const PROTEASE = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'page', 'node_modules', 'parse-pdb', 'dat', '3aid.pdb'),
  'utf8');

// Two bonds whose middles meet, as in a box of one water shifted about
// (neighbouring waters get bonds between them): the point is told by the
// atom at its other end.
const CROSSED = [
  'HETATM    1  C1  LIG A   1       0.000   0.000   0.000  1.00  0.00           C',
  'HETATM    2  C2  LIG A   1       3.000   0.000   0.000  1.00  0.00           C',
  'HETATM    3  O3  LIG A   1       0.000   3.000   0.000  1.00  0.00           O',
  'HETATM    4  N4  LIG A   1       3.000   3.000   0.000  1.00  0.00           N',
  'CONECT    1    4',
  'CONECT    2    3',
  'END', ''].join('\n');

const LOOKS = [
  ['line', { line: {} }],
  ['sphere', { sphere: {} }],
  ['stick', { stick: {} }],
  ['ball and stick', { stick: { radius: 0.2 }, sphere: { scale: 0.3 } }],
  ['line, pickable', { line: {} }, true],
  ['stick, pickable', { stick: {} }, true],
  ['sphere, pickable', { sphere: {} }, true],
  ['line, bonds whose middles meet', { line: {} }, true, CROSSED],
  ['stick, bonds whose middles meet', { stick: {} }, true, CROSSED],
  ['line, the protease', { line: {} }, true, PROTEASE],
];

// The pointer's hit shapes of the atoms, as plain values.
const shapes = (atoms) => atoms.map((a) => JSON.stringify(a.intersectionShape || null));

for (const [name, style, pickable, text] of LOOKS) {
  test(`frames moved in place in ${name} give 3Dmol's own drawing of them`, () => {
    const m = model(style, text);
    // The same molecule drawn anew by 3Dmol at each frame.
    const twin = model(style, text);
    if (pickable) for (const x of [m, twin]) x.setClickable({}, true, () => {});
    const drawn = build(m);
    const made = InPlace.plan(drawn, m.atoms);
    assert.ok(made, `a drawing in ${name} moves in place`);
    for (const f of [1, 2]) {
      move(m.atoms, f);
      move(twin.atoms, f);
      InPlace.apply(made, m.atoms, null);
      for (const a of twin.atoms) if (a.intersectionShape) a.intersectionShape = { sphere: [], cylinder: [], line: [], triangle: [] };
      assert.deepEqual(corners(drawn), corners(build(twin)), `frame ${f}`);
      InPlace.settle();
      assert.deepEqual(shapes(m.atoms), shapes(twin.atoms), `frame ${f}: the pointer's shapes`);
    }
    if (pickable) assert.ok(m.atoms.some((a) => a.intersectionShape.line.length + a.intersectionShape.sphere.length +
      a.intersectionShape.cylinder.length > 0), 'the atoms have shapes to follow');
  });
}

test('a drawing that cannot move in place is told apart', () => {
  const cases = [
    ['a cartoon', (m) => m.setStyle({}, { cartoon: {} }), PROTEASE],
    ['a cartoon beside lines', (m) => m.setStyle({ hetflag: false }, { cartoon: {}, line: {} }), PROTEASE],
    ['crosses', (m) => m.setStyle({}, { cross: {} })],
    ['two atoms at one place', (m) => {
      const [a, b] = [m.atoms[4], m.atoms[7]];
      b.x = a.x; b.y = a.y; b.z = a.z;
    }],
  ];
  for (const [what, change, text] of cases) {
    const m = model({ line: {}, sphere: {} }, text);
    change(m);
    const drawn = build(m);
    assert.ok(drawn.children.length > 0, `${what} draws something`);
    assert.equal(InPlace.plan(drawn, m.atoms), null, what);
  }
});

test('a drawing made before the atoms last moved is not taken for theirs', () => {
  const m = model({ line: {} });
  const drawn = build(m);
  move(m.atoms, 1);
  assert.equal(InPlace.plan(drawn, m.atoms), null);
});

test('the plan is kept while 3Dmol keeps its drawing, and made anew for a new one', () => {
  const m = model({ sphere: {} });
  assert.equal(InPlace.prepare(m), null, 'nothing drawn yet');
  m.molObj = build(m);
  const first = InPlace.prepare(m);
  assert.ok(first);
  move(m.atoms, 1);
  InPlace.apply(first, m.atoms, null);
  assert.equal(InPlace.prepare(m), first);
  m.molObj = build(m);
  const second = InPlace.prepare(m);
  assert.ok(second && second !== first && second.molObj === m.molObj);
});

test('the GPU gets only the moved positions, in the buffers 3Dmol made', () => {
  const m = model({ stick: {} });
  const drawn = build(m);
  const made = InPlace.plan(drawn, m.atoms);
  const groups = drawn.children.flatMap((c) => c.geometry.geometryGroups);
  groups.forEach((g, i) => {
    g.__webglVertexBuffer = { vertices: i };
    g.__webglNormalBuffer = { normals: i };
  });
  const sent = [];
  let bound = null;
  const gl = {
    ARRAY_BUFFER: 34962,
    bindBuffer(target, buffer) { assert.equal(target, 34962); bound = buffer; },
    bufferSubData(target, offset, data) { sent.push({ buffer: bound, offset, data: Array.from(data) }); },
  };
  move(m.atoms, 1);
  InPlace.apply(made, m.atoms, gl);
  const want = [];
  drawn.children.forEach((c, i) => c.geometry.geometryGroups.forEach((g) => {
    want.push({ buffer: g.__webglVertexBuffer, offset: 0, data: Array.from(g.vertexArray.subarray(0, 3 * g.vertices)) });
    if (c.material.shaderID === 'stickimposter') {
      want.push({ buffer: g.__webglNormalBuffer, offset: 0, data: Array.from(g.normalArray.subarray(0, 3 * g.vertices)) });
    }
  }));
  assert.deepEqual(sent, want);
  assert.ok(want.some((w) => w.buffer.normals !== undefined), 'a stick sends its other ends');
});

test("the pointer's shapes follow the atoms before 3Dmol looks under the pointer", () => {
  const m = model({ line: {} });
  m.setClickable({}, true, () => {});
  const made = InPlace.plan(build(m), m.atoms);
  const looked = [];
  const viewer = { targetedObjects(x, y) { looked.push([x, y, m.atoms[0].intersectionShape.line[0].x]); return []; } };
  InPlace.followPointer(viewer);
  InPlace.followPointer(viewer);
  move(m.atoms, 1);
  InPlace.apply(made, m.atoms, null);
  viewer.targetedObjects(3, 4);
  assert.deepEqual(looked, [[3, 4, m.atoms[0].x]]);
});

test('a drawing that could not move is looked at again once the looks change', () => {
  const m = model({ cross: {} });
  m.molObj = build(m);
  assert.equal(InPlace.prepare(m), null);
  // Made again in the same looks (as a frame that could not move does).
  m.molObj = build(m);
  assert.equal(InPlace.prepare(m), null);
  m.setStyle({}, { line: {} });
  m.molObj = build(m);
  const made = InPlace.prepare(m);
  assert.ok(made && made.molObj === m.molObj, 'lines move in place');
});
