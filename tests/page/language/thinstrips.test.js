'use strict';
// Flat ribbons that fill more than one of 3Dmol's 65,535-vertex geometry
// groups: every face indexes vertices of its own group, and the strip runs
// on across the group's end without a gap or a torn face.
const test = require('node:test');
const assert = require('node:assert/strict');
const ThinStrips = require('../../../page/language/thinstrips.js');
const { load3Dmol } = require('../support/threedmol.js');

// One chain of `residues` residues wound as an alpha helix (N, CA, C, O each).
function helixPdb(residues) {
  const lines = [];
  let serial = 1;
  const place = (name, elem, resi, angle, radius, rise) => {
    const x = radius * Math.cos(angle), y = radius * Math.sin(angle), z = rise;
    lines.push('ATOM  ' + String(serial++).padStart(5) + '  ' + name.padEnd(3) + ' ALA A' +
      String(resi).padStart(4) + '    ' + x.toFixed(3).padStart(8) + y.toFixed(3).padStart(8) +
      z.toFixed(3).padStart(8) + '  1.00  0.00           ' + elem);
  };
  for (let i = 0; i < residues; i++) {
    const a = (i * 100 * Math.PI) / 180, z = i * 1.5;
    place('N', 'N', i + 1, a - 0.5, 1.6, z - 0.5);
    place('CA', 'C', i + 1, a, 2.3, z);
    place('C', 'C', i + 1, a + 0.5, 1.8, z + 0.5);
    place('O', 'O', i + 1, a + 0.6, 1.2, z + 1.6);
  }
  return lines.join('\n') + '\nEND\n';
}

function cartoonGroups(residues, thickness) {
  const $3Dmol = load3Dmol();
  const model = new $3Dmol.GLModel(0, {});
  model.addMolData(helixPdb(residues), 'pdb', { keepH: true });
  model.defaultCartoonQuality = 10;
  model.setStyle({}, { cartoon: thickness === undefined ? {} : { thickness } });
  const obj = model.createMolObj(model.selectedAtoms({}), { supportsImposters: true });
  assert.equal(obj.children.length, 1, 'the cartoon is one mesh');
  return obj.children[0].geometry.geometryGroups;
}

// The faces, as triangles of points, that do not index vertices of their
// own group, and the longest edge of any face.
function faults(groups) {
  let outside = 0, longest = 0;
  for (const g of groups) {
    const v = g.vertexArray, f = g.faceArray;
    for (let i = 0; i < g.faceidx; i += 3) {
      const ids = [f[i], f[i + 1], f[i + 2]];
      if (ids.some((k) => k >= g.vertices)) {
        outside++;
        continue;
      }
      for (let e = 0; e < 3; e++) {
        const p = ids[e], q = ids[(e + 1) % 3];
        longest = Math.max(longest, Math.hypot(v[3 * p] - v[3 * q], v[3 * p + 1] - v[3 * q + 1], v[3 * p + 2] - v[3 * q + 2]));
      }
    }
  }
  return { outside, longest };
}

test('3Dmol is the one whose drawing this mends', () => {
  assert.equal(ThinStrips.install(load3Dmol()), true);
  assert.equal(ThinStrips.install(load3Dmol()), true, 'a second install changes nothing');
  assert.equal(ThinStrips.install({}), false);
});

// Rows: [what, residues, thickness]. 4,000 residues at 3Dmol's quality 10
// are some 80,000 vertices; the thick ribbon (3Dmol copies its last
// section itself) shows the mending leaves other strips as they were.
const CASES = [
  ['a flat ribbon over two groups', 4000, 0],
  ['a flat ribbon over four groups', 9000, 0],
  ['a flat ribbon within one group', 300, 0],
  ['a thick ribbon over several groups', 2000, undefined],
];

for (const [what, residues, thickness] of CASES) {
  test(`${what}: each face in its group, none torn across`, () => {
    ThinStrips.install(load3Dmol());
    const groups = cartoonGroups(residues, thickness);
    const { outside, longest } = faults(groups);
    assert.equal(outside, 0, `${outside} faces index vertices past their group's end`);
    // Neighbouring points of a ribbon are well under 5 Å apart; a face
    // joined to the wrong vertices spans the helix's length.
    assert.ok(longest < 5, `a face has an edge of ${longest.toFixed(1)} Å`);
    const drawn = groups.reduce((n, g) => n + g.faceidx / 3, 0);
    assert.ok(drawn > residues * 10, `only ${drawn} faces drawn for ${residues} residues`);
  });
}
