'use strict';
// Maps in the page: marching cubes against known shapes and against PyMOL's
// isosurface of a real map, carving, and the statements (load of a map,
// isomesh, isosurface, delete, show, hide, color) on the host's answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { session, PROTEASE } = require('./fake.js');
const { load3Dmol } = require('../support/threedmol.js');
const { mapReply, errorReply, ballGrid } = require('../support/mapreply.js');
const Marching = require('../../../page/language/marching.js');
const MeshShape = require('../../../page/language/meshshape.js');
const Volumes = require('../../../page/language/volumes.js');
const Session = require('../../../page/language/session.js');

const TABLES = load3Dmol().MarchingCube;
const PYMOL = JSON.parse(fs.readFileSync(path.join(__dirname, '../fixtures/pymol-1jzv.json'), 'utf8'));

function distance(mesh, v, centre) {
  return Math.hypot(mesh.positions[3 * v] - centre[0], mesh.positions[3 * v + 1] - centre[1], mesh.positions[3 * v + 2] - centre[2]);
}

test('the surface of a ball lies on the ball, its normals pointing out, on square and slanted grids', () => {
  const centre = [0.3, -0.2, 0.1];
  const r = 3.2;
  const s = 0.5;
  const cases = [
    ['square grid', ballGrid({ centre })],
    // A monoclinic cell's axes, as a crystal's map has them.
    ['slanted grid', ballGrid({ centre, n: 30, origin: [-8, -6, -6], axes: [[s, 0, 0], [0, s, 0], [s * Math.cos(1.8), 0, s * Math.sin(1.8)]] })],
  ];
  for (const [name, grid] of cases) {
    const mesh = Marching.march(grid, 100 - r * r, TABLES);
    assert.ok(mesh.triangles > 500, name);
    let worst = 0;
    for (let v = 0; v < mesh.vertices; v++) {
      worst = Math.max(worst, Math.abs(distance(mesh, v, centre) - r));
      // Outward: along the way from the centre.
      const out = [0, 1, 2].map((c) => mesh.positions[3 * v + c] - centre[c]);
      const dot = out[0] * mesh.normals[3 * v] + out[1] * mesh.normals[3 * v + 1] + out[2] * mesh.normals[3 * v + 2];
      assert.ok(dot / distance(mesh, v, centre) > 0.95, `${name}: normal ${v} points out`);
    }
    // Linear interpolation of a squared distance errs by well under a step.
    assert.ok(worst < 0.05, `${name}: a vertex ${worst} Å off the ball`);
    // Every edge is shared by two triangles: the ball is closed, no vertex twice.
    const edges = new Map();
    for (let t = 0; t < mesh.triangles; t++) {
      for (let e = 0; e < 3; e++) {
        const a = mesh.indices[3 * t + e];
        const b = mesh.indices[3 * t + (e + 1) % 3];
        const key = Math.min(a, b) + ',' + Math.max(a, b);
        edges.set(key, (edges.get(key) || 0) + 1);
      }
    }
    assert.ok([...edges.values()].every((n) => n === 2), `${name}: the surface is closed`);
  }
});

test('a mesh is the lines the surface draws on the grid\'s faces: four at each vertex of a closed one, none twice', () => {
  for (const grid of [ballGrid({}), ballGrid({ n: 30, origin: [-8, -6, -6], axes: [[0.5, 0, 0], [0, 0.5, 0], [0.5 * Math.cos(1.8), 0, 0.5 * Math.sin(1.8)]] })]) {
    const mesh = Marching.march(grid, 91, TABLES, { lines: true });
    assert.ok(mesh.lineCount > 0);
    // The longest diagonal of a face of the grid's cells.
    const [a, b, c] = grid.axes;
    const diagonal = Math.max(...[[a, b], [a, c], [b, c]].flatMap(([u, v]) => [1, -1].map((sign) =>
      Math.hypot(u[0] + sign * v[0], u[1] + sign * v[1], u[2] + sign * v[2]))));
    const seen = new Set();
    const meets = new Uint8Array(mesh.vertices);
    for (let l = 0; l < mesh.lineCount; l++) {
      const a = mesh.lines[2 * l];
      const b = mesh.lines[2 * l + 1];
      const key = Math.min(a, b) + ',' + Math.max(a, b);
      assert.ok(!seen.has(key), `line ${key} twice`);
      seen.add(key);
      meets[a]++;
      meets[b]++;
      // A face's line joins vertices at most a face's diagonal apart.
      const gap = Math.hypot(...[0, 1, 2].map((c) => mesh.positions[3 * a + c] - mesh.positions[3 * b + c]));
      assert.ok(gap <= diagonal + 1e-6 && gap > 0);
    }
    assert.ok(meets.every((n) => n === 4));
    // Carved, a line stays only with both its ends.
    const carved = Marching.carve(mesh, [{ x: 3.3, y: -0.2, z: 0.1 }], 2);
    assert.ok(carved.lineCount > 0 && carved.lineCount < mesh.lineCount);
    for (const i of carved.lines) assert.ok(i < carved.vertices);
  }
});

test('a negative level draws around the low values; a level the map never reaches draws nothing', () => {
  const grid = ballGrid({});
  const flipped = { ...grid, values: grid.values.map((x) => -x) };
  const high = Marching.march(grid, 91, TABLES);
  const low = Marching.march(flipped, -91, TABLES);
  assert.equal(low.triangles, high.triangles);
  // Inside is below a negative level: the normals point out of the ball still.
  for (let v = 0; v < low.vertices; v++) {
    const out = [0, 1, 2].map((c) => low.positions[3 * v + c] - [0.3, -0.2, 0.1][c]);
    assert.ok(out[0] * low.normals[3 * v] + out[1] * low.normals[3 * v + 1] + out[2] * low.normals[3 * v + 2] > 0);
  }
  assert.equal(Marching.march(grid, 101, TABLES).triangles, 0);
  assert.equal(Marching.march(flipped, -101, TABLES).triangles, 0);
  // Points the map does not give (NaN, where a crystal's cell was not
  // covered) leave a hole, not a wrong surface.
  const holed = { ...grid, values: grid.values.slice() };
  for (let p = 0; p < holed.values.length / 2; p++) holed.values[p] = NaN;
  const half = Marching.march(holed, 91, TABLES);
  assert.ok(half.triangles > 0 && half.triangles < high.triangles * 0.7);
  for (let v = 0; v < half.vertices; v++) assert.ok(Number.isFinite(half.positions[3 * v]));
});

// The 1jzv map of Debian's python3-griddataformats, its box as gemmi reads
// it (axes put in x, y, z order), against PyMOL's triangles of the same map.
function readWithGemmi(file) {
  const script = [
    'import gemmi, numpy as np, json, sys',
    'm = gemmi.read_ccp4_map(sys.argv[1])',
    'raw = np.array(m.grid, copy=True)',
    'm.setup(float("nan"), gemmi.MapSetup.ReorderOnly)',
    'a = np.asarray(m.grid)',
    'c = m.grid.unit_cell',
    's = [m.header_i32(8), m.header_i32(9), m.header_i32(10)]',
    'sys.stdout.write(json.dumps({"size": [m.grid.nu, m.grid.nv, m.grid.nw], "mean": float(raw.mean()), "sigma": float(raw.std()),',
    '  "step": [c.a / s[0], c.b / s[1], c.c / s[2]]}) + "\\n")',
    'sys.stdout.flush()',
    'sys.stdout.buffer.write(np.transpose(a, (2, 1, 0)).astype("<f4").tobytes())',
  ].join('\n');
  const out = execFileSync('/usr/bin/python3', ['-c', script, file], { maxBuffer: 64 << 20 });
  const line = out.indexOf(10);
  const head = JSON.parse(out.subarray(0, line).toString());
  const bytes = out.subarray(line + 1);
  const values = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  return { head, grid: { size: head.size, origin: [0, 0, 0], axes: [[head.step[0], 0, 0], [0, head.step[1], 0], [0, 0, head.step[2]]], values } };
}

test('the triangles at 1 and 2 σ of a real X-ray map are within 2 % of PyMOL\'s', { skip: !fs.existsSync(PYMOL.map) && 'python3-griddataformats is not installed' }, () => {
  const { head, grid } = readWithGemmi(PYMOL.map);
  for (const [sigma, theirs] of Object.entries(PYMOL.isosurface)) {
    const ours = Marching.march(grid, head.mean + Number(sigma) * head.sigma, TABLES).triangles;
    assert.ok(Math.abs(ours - theirs) / theirs < 0.02, `${sigma} σ: ${ours} triangles, PyMOL ${theirs}`);
  }
});

test('carving keeps the triangles whose corners all lie near an atom', () => {
  const centre = [0.3, -0.2, 0.1];
  const mesh = Marching.march(ballGrid({ centre }), 91, TABLES);
  const atoms = [{ x: 3.3, y: -0.2, z: 0.1 }, { x: 0.3, y: 2.8, z: 0.1 }];
  const cases = [[1.5], [2.5], [4]];
  let before = 0;
  for (const [d] of cases) {
    const carved = Marching.carve(mesh, atoms, d);
    assert.ok(carved.triangles > before, `${d} Å keeps more than less does`);
    before = carved.triangles;
    for (let v = 0; v < carved.vertices; v++) {
      const p = [0, 1, 2].map((c) => carved.positions[3 * v + c]);
      assert.ok(atoms.some((a) => Math.hypot(a.x - p[0], a.y - p[1], a.z - p[2]) <= d + 1e-6), `${d} Å: vertex ${v} is near an atom`);
    }
    for (const i of carved.indices) assert.ok(i < carved.vertices);
  }
  // Near every atom of the ball's surface, none is left out.
  const whole = Marching.carve(mesh, [{ x: centre[0], y: centre[1], z: centre[2] }], 3.5);
  assert.equal(whole.triangles, mesh.triangles);
  assert.equal(Marching.carve(mesh, [], 5).triangles, 0);
});

// Stripes along i, one point wide: a cube layer makes more vertices than a
// group holds, so a triangle's corners lie further apart than that.
function stripes(n) {
  const values = new Float32Array(n * n * 3);
  for (let p = 0; p < values.length; p++) values[p] = (p % n) & 1;
  return { size: [n, n, 3], origin: [0, 0, 0], axes: [[0.5, 0, 0], [0, 0.5, 0], [0, 0, 0.5]], values };
}

test('a large mesh is drawn in groups of 16-bit indices, every triangle kept with its corners', () => {
  const ball = () => ballGrid({ n: 160, step: 0.08, origin: [-6.4, -6.4, -6.4], centre: [0, 0, 0] });
  // shared: the groups are windows on the mesh's own vertices, not copies.
  const cases = [
    ['a ball, surface', ball, 64, false, true],
    ['a ball, mesh', ball, 64, true, true],
    ['stripes wider than a group, surface', () => stripes(400), 0.5, false, false],
    ['stripes wider than a group, mesh', () => stripes(400), 0.5, true, false],
  ];
  for (const [what, grid, level, lines, shared] of cases) {
    const m = Marching.march(grid(), level, TABLES, { lines });
    assert.ok(m.vertices > MeshShape.GROUP_VERTICES, `${what}: ${m.vertices} vertices`);
    const corners = lines ? 2 : 3;
    const all = lines ? m.lines : m.indices;
    const groups = MeshShape.split(m, lines);
    assert.ok(groups.length >= 2, what);
    assert.equal(groups.reduce((n, g) => n + g.count, 0), lines ? m.lineCount : m.triangles, what);
    let t = 0;
    for (const g of groups) {
      assert.ok(g.vertices <= MeshShape.GROUP_VERTICES, what);
      assert.equal(g.positions.buffer === m.positions.buffer, shared, what);
      for (let f = 0; f < g.count; f++, t++) {
        for (let c = 0; c < corners; c++) {
          const local = g.indices[corners * f + c];
          assert.ok(local < g.vertices, what);
          const global = all[corners * t + c];
          for (let x = 0; x < 3; x++) {
            assert.equal(g.positions[3 * local + x], m.positions[3 * global + x], what);
            assert.equal(g.normals[3 * local + x], m.normals[3 * global + x], what);
          }
        }
      }
    }
  }
});

const WORK = 'vask://files/home/me/work/';

// A session whose host answers maps: the ball's grid for ball.ccp4, and the
// part of it around a box as the host cuts it (here: the whole grid again,
// with the box asked kept).
function mapSession(extra = {}) {
  const ball = ballGrid({ centre: [0.3, -0.2, 0.1] });
  const boxes = [];
  const answers = {
    [WORK + 'ball.ccp4']: mapReply({ ...ball, grid: [24, 24, 24] }),
    [WORK + 'bad.mrc']: errorReply('it is cut short: its header says 24 × 24 × 24 points of 4 bytes'),
    [WORK + 'plain.ccp4']: new TextEncoder().encode('MAP file bytes as a plain browser hands them'),
  };
  const s = session({
    work: WORK, base: 'vask://files/opt/vask/', files: { [WORK + 'p.pdb']: PROTEASE, ...(extra.files || {}) },
    maps: (url) => {
      const [file, query] = url.split('?');
      const box = /box=([^&]+)/.exec(query);
      if (box) boxes.push(box[1].split(',').map(Number));
      return (extra.maps && extra.maps[file]) || answers[file];
    },
  });
  s.boxes = boxes;
  return s;
}

test('load of a map says its grid, spacing and statistics, and keeps the molecules shown', async () => {
  const s = mapSession();
  assert.equal(await s.run('load p.pdb'), 'p.pdb: 1,912 atoms, 2 chains, 207 residues');
  const said = await s.run('load ball.ccp4');
  const stats = Volumes.describe('x', Volumes.parseReply(mapReply(ballGrid({ centre: [0.3, -0.2, 0.1] }))).head).value;
  assert.equal(said, `ball.ccp4: map 24 × 24 × 24, 0.5 Å spacing, mean ${stats.mean.toFixed(3)}, σ ${stats.sigma.toFixed(3)}`);
  assert.equal(s.state().atoms, 1912);
  assert.deepEqual(s.state().maps, ['ball']);
  assert.ok(s.reads.includes(WORK + 'ball.ccp4?map=1'));
});

test('isomesh and isosurface draw at a level in σ or absolute, and say how many triangles', async () => {
  const s = mapSession();
  await s.run('load ball.ccp4');
  const head = Volumes.parseReply(mapReply(ballGrid({ centre: [0.3, -0.2, 0.1] }))).head;
  const { mean, sigma } = head.stats;
  const grid = ballGrid({ centre: [0.3, -0.2, 0.1] });
  const count = (level) => Marching.march(grid, level, TABLES).triangles.toLocaleString('en');
  const cases = [
    ['isomesh m ball 1.0', `isomesh m: 1.0 σ (${(mean + sigma).toFixed(3)}), ${count(mean + sigma)} triangles`],
    ['isomesh m ball 1.5', `isomesh m: 1.5 σ (${(mean + 1.5 * sigma).toFixed(3)}), ${count(mean + 1.5 * sigma)} triangles`],
    ['isosurface s ball 91 absolute', `isosurface s: 91.000 (${((91 - mean) / sigma).toFixed(2)} σ), ${count(91)} triangles`],
    ['isosurface t ball 0.5 opacity 0.4', `isosurface t: 0.5 σ (${(mean + 0.5 * sigma).toFixed(3)}), ${count(mean + 0.5 * sigma)} triangles`],
  ];
  for (const [statement, said] of cases) assert.equal(await s.run(statement), said);
  // The same name replaces: one mesh m, drawn once.
  const meshes = s.state().meshes;
  assert.deepEqual(Object.keys(meshes).sort(), ['m', 's', 't']);
  assert.equal(meshes.t.opacity, 0.4);
  assert.equal(s.viewer.shapes.size, 3);
  const surface = [...s.viewer.shapes].find((x) => !x.spec.wireframe && x.spec.opacity === 1);
  assert.equal(surface.geo.groups.reduce((n, g) => n + g.faceidx / 3, 0), meshes.s.triangles);
  // The mesh is drawn as lines alone.
  const m = [...s.viewer.shapes].find((x) => x.spec.wireframe);
  assert.ok(m.geo.groups.every((g) => g.faceidx === 0 && g.lineidx > 0));
});

test('around a selection asks the host for the box about its atoms and carves to the distance', async () => {
  const atoms = 'HETATM    1  C1  LIG A   1       3.300  -0.200   0.100  1.00  0.00           C\n' +
    'HETATM    2  C2  LIG A   1       0.300   2.800   0.100  1.00  0.00           C\nEND\n';
  const s = mapSession({ files: { [WORK + 'lig.pdb']: atoms } });
  await s.run('load lig.pdb; load ball.ccp4');
  const whole = Number((await s.run('isosurface w ball 91 absolute')).match(/([\d,]+) triangles/)[1].replace(/,/g, ''));
  for (const [words, d] of [['', 5], [' 2', 2], [' 1.5', 1.5]]) {
    const said = await s.run('isosurface c ball 91 absolute around resn LIG' + words);
    const n = Number(said.match(/([\d,]+) triangles/)[1].replace(/,/g, ''));
    assert.deepEqual(s.boxes.pop(), [0.3 - d, -0.2 - d, 0.1 - d, 3.3 + d, 2.8 + d, 0.1 + d]);
    const grid = ballGrid({ centre: [0.3, -0.2, 0.1] });
    const want = Marching.carve(Marching.march(grid, 91, TABLES), [{ x: 3.3, y: -0.2, z: 0.1 }, { x: 0.3, y: 2.8, z: 0.1 }], d);
    assert.equal(n, want.triangles);
    assert.ok(n < whole);
  }
  // A selection that ends in a number keeps it when it is not a distance.
  await s.run('isomesh r ball 1 around resi 1');
  assert.deepEqual(s.boxes.pop(), [0.3 - 5, -0.2 - 5, 0.1 - 5, 3.3 + 5, 2.8 + 5, 0.1 + 5]);
});

test('color, show, hide and delete act on a mesh by its name; other words still reach the atoms', async () => {
  const s = mapSession();
  await s.run('load p.pdb; load ball.ccp4; isomesh m ball 1');
  await s.run('color red m');
  assert.equal(s.state().failed, false);
  assert.equal(s.state().meshes.m.colour, 0xff0000);
  const drawnRed = [...s.viewer.shapes][0];
  assert.equal(drawnRed.spec.color, 0xff0000);
  await s.run('hide m');
  assert.equal(s.viewer.shapes.size, 0);
  assert.equal(s.state().meshes.m.visible, false);
  await s.run('show m');
  assert.equal(s.viewer.shapes.size, 1);
  // The mesh keeps its colour when drawn at another level.
  await s.run('isomesh m ball 1.5');
  assert.equal([...s.viewer.shapes][0].spec.color, 0xff0000);
  await s.run('color blue resn HOH');
  assert.equal(s.state().failed, false);
  assert.equal(await s.run('delete m'), 'deleted the mesh m');
  assert.equal(s.viewer.shapes.size, 0);
  assert.equal(await s.run('delete ball'), 'deleted the map ball');
  assert.match(await s.run('delete ball'), /^error: delete ball: 'ball' is not a molecule, map, mesh or surface/);
});

test('hide everything hides the meshes and surfaces too; with a selection only its atoms', async () => {
  const shownAtoms = (s) => s.interp.inspect('all').filter((a) => a.reps.length).length;
  // [what, set-up, statement, meshes left shown, atoms left shown (null: none loaded)]
  const cases = [
    ['molecule, mesh and surface', 'load p.pdb; load ball.ccp4 add; isomesh m ball 1; isosurface s ball 1', 'hide everything', [], 0],
    ['a map alone', 'load ball.ccp4; isomesh m ball 1', 'hide everything', [], null],
    ['a selection', 'load p.pdb; load ball.ccp4 add; isomesh m ball 1', 'hide everything resn HOH', ['m'], 'some'],
    ['one hidden already', 'load p.pdb; load ball.ccp4 add; isomesh m ball 1; isomesh n ball 1.5; hide n', 'hide everything', [], 0],
  ];
  for (const [what, setup, statement, meshes, atoms] of cases) {
    const s = mapSession();
    await s.run(setup);
    const before = shownAtoms(s);
    await s.run(statement);
    assert.equal(s.state().failed, false, `${what}: ${s.state().status}`);
    const shown = Object.keys(s.state().meshes).filter((n) => s.state().meshes[n].visible);
    assert.deepEqual(shown, meshes, what);
    assert.equal(s.viewer.shapes.size, meshes.length, what);
    if (atoms === 'some') assert.ok(shownAtoms(s) > 0 && shownAtoms(s) < before, what);
    else if (atoms !== null) assert.equal(shownAtoms(s), atoms, what);
  }
  // And they come back one by one.
  const s = mapSession();
  await s.run('load ball.ccp4; isomesh m ball 1; hide everything; show m');
  assert.equal(s.state().meshes.m.visible, true);
  assert.equal(s.viewer.shapes.size, 1);
});

test('a load without add drops the maps and what they drew; with add they stay', async () => {
  const s = mapSession();
  await s.run('load ball.ccp4; isomesh m ball 1; load p.pdb add');
  assert.equal(s.viewer.shapes.size, 1);
  await s.run('load p.pdb');
  assert.equal(s.viewer.shapes.size, 0);
  assert.deepEqual(s.state().maps, []);
});

test('wrong words, missing maps and the host\'s refusals are errors that say what is wrong', async () => {
  const s = mapSession();
  const cases = [
    ['isomesh m ball 1', "error: isomesh m ball 1: there is no map loaded; load a map file first (.ccp4, .mrc, .map, .dx or .cube)"],
    ['load bad.mrc', 'error: load bad.mrc: /home/me/work/bad.mrc: it is cut short: its header says 24 × 24 × 24 points of 4 bytes'],
    ['load plain.ccp4', 'error: load plain.ccp4: /home/me/work/plain.ccp4: the vask program did not send a map for it'],
    ['load gone.ccp4', /^error: load gone.ccp4: cannot read gone.ccp4: it is not in the working folder/],
  ];
  for (const [statement, said] of cases) {
    if (typeof said === 'string') assert.equal(await s.run(statement), said);
    else assert.match(await s.run(statement), said);
  }
  await s.run('load ball.ccp4');
  const after = [
    ['isomesh m other 1', "error: isomesh m other 1: 'other' is not a map (the maps are ball)"],
    ['isomesh m ball high', "error: isomesh m ball high: the level must be a number (in σ, or the map's own units with absolute), not 'high'"],
    ['isomesh m ball', 'error: isomesh m ball: isomesh needs a name, a map and a level: isomesh NAME MAP LEVEL'],
    ['isomesh ball ball 1', "error: isomesh ball ball 1: 'ball' is the name of a map; give the isomesh another"],
    ['isomesh stick ball 1', "error: isomesh stick ball 1: 'stick' is a word of the language and cannot name a mesh"],
    ['isomesh m ball 1 opacity 0.5', 'error: isomesh m ball 1 opacity 0.5: opacity is for surfaces (isosurface); a mesh is drawn in lines'],
    ['isosurface s ball 1 opacity 2', 'error: isosurface s ball 1 opacity 2: opacity takes one number from 0 to 1, at the end'],
    ['isosurface s ball 1 near x', "error: isosurface s ball 1 near x: after the level come absolute, around SEL [DISTANCE] and opacity X, not 'near'"],
    ['isomesh m ball 1 around', 'error: isomesh m ball 1 around: around needs a selection: around SEL [DISTANCE]'],
  ];
  for (const [statement, said] of after) assert.equal(await s.run(statement), said);
  assert.deepEqual(s.state().meshes, {});
});

test('in a plain browser a map is refused and a cube file shows its atoms alone, saying so', async () => {
  const cube = 'orbital\nmade by the test\n    1    0.0 0.0 0.0\n    2 0.5 0 0\n    2 0 0.5 0\n    2 0 0 0.5\n    8 8.0 0.0 0.0 0.0\n' +
    '1 1 1 1 1 1 1 1\n';
  const s = session({ work: 'file:///home/me/work/', files: { 'file:///home/me/work/mo.cube': cube, 'file:///home/me/work/m.ccp4': 'MAP' } });
  assert.equal(await s.run('load m.ccp4'),
    'error: load m.ccp4: m.ccp4 cannot be read here: maps are read by the vask program, not by a plain browser');
  assert.equal(await s.run('load mo.cube'), 'mo.cube: 1 atom, 1 molecule; its volume is shown only in the vask program');
  assert.equal(s.state().atoms, 1);
});

test('a cube file loads its atoms and its volume; the two signs of an orbital are two surfaces', async () => {
  const ball = ballGrid({ centre: [0, 0, 0] });
  const orbital = { ...ball, values: ball.values.map((x, i) => (i % 24 < 12 ? -1 : 1) * Math.exp((x - 100) / 4)) };
  const cube = 'orbital\nmade by the test\n    1    0.0 0.0 0.0\n    2 0.5 0 0\n    2 0 0.5 0\n    2 0 0 0.5\n    8 8.0 0.0 0.0 0.0\n' +
    '1 1 1 1 1 1 1 1\n';
  const s = mapSession({ files: { [WORK + 'mo.cube']: cube }, maps: { [WORK + 'mo.cube']: mapReply({ ...orbital, format: 'cube' }) } });
  const said = await s.run('load mo.cube');
  assert.match(said, /^mo.cube: 1 atom[^;]*; mo.cube: map 24 × 24 × 24, 0.5 Å spacing/);
  assert.equal(s.state().atoms, 1);
  const p = await s.run('isosurface p mo 0.02 absolute; color red p');
  const n = await s.run('isosurface n mo -0.02 absolute; color blue n');
  assert.match(p, /^isosurface p: 0.020 /);
  assert.match(n, /^isosurface n: -0.020 /);
  const meshes = s.state().meshes;
  assert.ok(meshes.p.triangles > 0 && meshes.n.triangles > 0);
  assert.deepEqual([meshes.p.colour, meshes.n.colour], [0xff0000, 0x0000ff]);
});

test('a session keeps a map\'s load as written and the meshes drawn from it', () => {
  const written = Session.write({
    entries: ['load p.pdb', 'load "my maps/x.ccp4"', 'isomesh m x 1.0 around ligand', 'color red m', 'load y.cube add', 'delete m'],
    molecules: [{ path: '/home/me/work/p.pdb' }, { path: '/home/me/work/y.cube' }],
    workFolder: '/home/me/work',
  });
  assert.deepEqual(written.text.split('\n').slice(1, -1),
    ['load p.pdb', 'load "my maps/x.ccp4"', 'isomesh m x 1.0 around ligand', 'color red m', 'load y.cube add', 'delete m']);
  for (const line of ['isomesh m x 1', 'isosurface s x 1', 'delete s']) assert.equal(Session.refusal(line), null);
});

test('the host\'s answer is read whole or called cut short', () => {
  const reply = mapReply({ size: [2, 2, 2], values: [1, 2, 3, 4, 5, 6, 7, 8] });
  const read = Volumes.parseReply(reply);
  assert.deepEqual(Array.from(read.grid.values), [1, 2, 3, 4, 5, 6, 7, 8]);
  // At an odd place in a larger buffer, as an engine may hand it.
  const shifted = new Uint8Array(reply.length + 1);
  shifted.set(reply, 1);
  assert.deepEqual(Array.from(Volumes.parseReply(shifted.subarray(1)).grid.values), [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.equal(Volumes.parseReply(reply.subarray(0, reply.length - 4)).error, "the vask program's answer was cut short");
  assert.equal(Volumes.parseReply(errorReply('it is not a CCP4/MRC map')).error, 'it is not a CCP4/MRC map');
});

