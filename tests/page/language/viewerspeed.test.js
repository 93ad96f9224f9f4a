'use strict';
// 3Dmol's lists of the atoms that answer the pointer, made again only when
// what they are made from has changed.
const test = require('node:test');
const assert = require('node:assert/strict');
const ViewerSpeed = require('../../../page/language/viewerspeed.js');
const { load3Dmol } = require('../support/threedmol.js');

const PDB = Array.from({ length: 6 }, (_, i) =>
  `ATOM  ${String(i + 1).padStart(5)}  CA  ALA A${String(i + 1).padStart(4)}    ${(i * 3.8).toFixed(3).padStart(8)}   0.000   0.000  1.00  0.00           C`)
  .join('\n') + '\n';

// A viewer as 3Dmol's holds its models, shapes and pointer lists, with its
// updateClickables.
function viewerWith(models) {
  return {
    models, shapes: [], clickables: [], hoverables: [], contextMenuEnabledObjects: [],
    updateClickables: load3Dmol().GLViewer.prototype.updateClickables,
  };
}

// The lists 3Dmol's own updateClickables makes of the same models and shapes.
function theirLists(viewer) {
  const twin = { ...viewerWith(viewer.models), shapes: viewer.shapes };
  load3Dmol().GLViewer.prototype.updateClickables.call(twin);
  return [twin.clickables, twin.hoverables, twin.contextMenuEnabledObjects];
}

function model(id, frames = 1) {
  const $3Dmol = load3Dmol();
  const m = new $3Dmol.GLModel(id, frames > 1 ? { multimodel: true, frames: true } : {});
  const text = frames > 1 ? Array.from({ length: frames }, () => `MODEL\n${PDB}ENDMDL\n`).join('') : PDB;
  m.addMolData(text, 'pdb', frames > 1 ? { multimodel: true, frames: true, keepH: true } : { keepH: true });
  return m;
}

test('the pointer lists are made again exactly when what they come from changes', () => {
  const a = model(0), b = model(1, 2);
  const viewer = viewerWith([a]);
  assert.equal(ViewerSpeed.install(viewer), true);
  assert.equal(ViewerSpeed.install(viewer), false, 'once only');
  const noop = () => {};
  // step, whether the lists are made again, clickables after it
  const steps = [
    ['first draw', () => {}, true, 0],
    ['nothing changed', () => {}, false, 0],
    ['atoms made clickable', () => a.setClickable({}, true, noop), true, 6],
    ['nothing changed again', () => {}, false, 6],
    ['hoverable too', () => a.setHoverable({ resi: 1 }, true, noop, noop), true, 6],
    ['a model added', () => viewer.models.push(b), true, 6],
    ['its atoms clickable', () => b.setClickable({}, true, noop), true, 12],
    // 3Dmol made only the atoms of the frame shown clickable.
    ['another frame shown', () => b.setFrame(1), true, 6],
    ['still that frame', () => {}, false, 6],
    ['a model removed', () => viewer.models.splice(0, 1), true, 0],
    ['a clickable shape', () => viewer.shapes.push({ clickable: true }), true, 1],
    ['the shape no longer', () => { viewer.shapes[0].clickable = false; }, true, 0],
  ];
  for (const [what, step, again, clickables] of steps) {
    // A list left as it was keeps this mark.
    const mark = { mark: true };
    viewer.hoverables.push(mark);
    step();
    viewer.updateClickables();
    assert.equal(!viewer.hoverables.includes(mark), again, what);
    if (!again) viewer.hoverables.pop();
    assert.equal(viewer.clickables.length, clickables, what);
    assert.deepEqual([viewer.clickables, viewer.hoverables, viewer.contextMenuEnabledObjects], theirLists(viewer), what);
  }
});

test('a viewer that is not the 3Dmol it knows is left alone', () => {
  for (const viewer of [null, {}, { updateClickables() {}, models: [] }]) {
    assert.equal(ViewerSpeed.install(viewer), false);
  }
});

// A model of `n` atoms of several elements wearing one style of spheres, as
// the page's reader leaves a huge molecule.
function spheres(n, style = { sphere: {} }) {
  const $3Dmol = load3Dmol();
  const elems = ['C', 'H', 'O', 'N', 'S', 'Fe'];
  const lines = Array.from({ length: n }, (_, i) =>
    `${elems[i % elems.length]} ${(i % 50) * 1.7} ${Math.floor(i / 50) % 50 * 1.7} ${Math.floor(i / 2500) * 1.7}`);
  const m = new $3Dmol.GLModel(0, {});
  m.addMolData(`${n}\nspheres\n${lines.join('\n')}\n`, 'xyz', {});
  for (const a of m.atoms) a.style = style;
  return m;
}

function drawn(obj) {
  return obj.children.map((mesh) => ({
    material: mesh.material.constructor.name,
    groups: mesh.geometry.geometryGroups.map((g) => ({
      vertices: g.vertices, faceidx: g.faceidx,
      vertex: Array.from(g.vertexArray.subarray(0, g.vertices * 3)),
      colour: Array.from(g.colorArray.subarray(0, g.vertices * 3)),
      normal: Array.from(g.normalArray.subarray(0, g.vertices * 3)),
      face: Array.from(g.faceArray.subarray(0, g.faceidx)),
    })),
  }));
}

test('spheres alone are drawn as 3Dmol draws them, and anything else is left to 3Dmol', () => {
  const $3Dmol = load3Dmol();
  const real = $3Dmol.GLModel.prototype.createMolObj;
  const noop = () => {};
  // what the model is, whether the quick way takes it
  const cases = [
    // Past 65,535 vertices 3Dmol starts another geometry group.
    ['20,000 atoms of six elements', () => spheres(20000), true],
    ['a sphere scale and colour', () => spheres(300, { sphere: { scale: 0.3, color: 'red' } }), true],
    ['an atom that can be clicked', () => { const m = spheres(300); m.setClickable({ serial: 3 }, true, noop); return m; }, false],
    ['two styles', () => { const m = spheres(300); m.atoms[5].style = { sphere: {} }; return m; }, false],
    ['spheres and sticks', () => spheres(300, { sphere: {}, stick: {} }), false],
    ['see-through spheres', () => spheres(300, { sphere: { opacity: 0.5 } }), false],
    ['coloured by a scheme', () => spheres(300, { sphere: { colorscheme: 'Jmol' } }), false],
  ];
  for (const [what, make, quick] of cases) {
    const model = make();
    const given = [];
    const counted = function (...args) { given.push(args[0].length); return real.apply(this, args); };
    const fast = ViewerSpeed.quickSpheres(model, counted, $3Dmol.getColorFromStyle);
    const mine = drawn(fast.call(model, model.atoms, { supportsImposters: true }));
    const theirs = drawn(real.call(model, model.atoms, { supportsImposters: true }));
    assert.deepEqual(mine, theirs, what);
    // The quick way asks 3Dmol to draw the first atom only; otherwise 3Dmol
    // draws them all, as it does without impostors.
    assert.deepEqual(given, [quick ? 1 : model.atoms.length], what);
    fast.call(model, model.atoms, { supportsImposters: false });
    assert.deepEqual(given.slice(1), [model.atoms.length], what);
  }
});
