// A trajectory's frame moved into the drawn geometry where it stands,
// instead of 3Dmol making the molecule's drawing anew from its atoms (most
// of a frame change at 47,000 atoms: 170 ms in lines, near 400 in sticks).
//
// Lines, sphere impostors and stick impostors put every corner at an atom
// (a sphere's four corners at its centre, a line's or a stick's end at its
// atom) or at the middle of a bond (where a bond of two colours changes
// colour); a stick's other end rides in its normal. Which one each corner
// is, is read off the geometry 3Dmol made, by its exact float32 value,
// against the positions the atoms had when it was made; from then on a
// frame writes the atoms' new positions into the same arrays and into the
// GPU buffers 3Dmol already has. A drawing with any corner that is neither
// (cartoon, a double bond's offset lines, an aromatic ring, crosses, two
// atoms at one place) is left to 3Dmol to make anew, as before.
//
// The shapes 3Dmol finds the atom under the pointer with were made with the
// drawing; they are points of the same kind and follow the atoms too.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskInPlace = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var AMBIGUOUS = -2;
  var f32 = new Float32Array(3);
  var bits = new Int32Array(f32.buffer);

  function keyOf(x, y, z) {
    f32[0] = x;
    f32[1] = y;
    f32[2] = z;
    return bits[0] + "," + bits[1] + "," + bits[2];
  }

  // Where each atom and each bond's middle is, as the geometry holds it:
  // key -> code, an atom's index i as i, a bond's middle as -(3 + pair).
  // Two of them at one place cannot be told apart; such a key is AMBIGUOUS.
  function placesOf(atoms) {
    var places = new Map();
    var pairsA = [];
    var pairsB = [];
    function put(key, code) {
      places.set(key, places.has(key) ? AMBIGUOUS : code);
    }
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      if (!a) continue;
      put(keyOf(a.x, a.y, a.z), i);
    }
    for (var k = 0; k < atoms.length; k++) {
      var p = atoms[k];
      if (!p || !p.bonds) continue;
      for (var n = 0; n < p.bonds.length; n++) {
        var j = p.bonds[n];
        var q = atoms[j];
        if (j <= k || !q) continue;
        put(keyOf((p.x + q.x) * 0.5, (p.y + q.y) * 0.5, (p.z + q.z) * 0.5), -(3 + pairsA.length));
        pairsA.push(k);
        pairsB.push(j);
      }
    }
    return { places: places, pairsA: pairsA, pairsB: pairsB };
  }

  // The atoms (a, b; b = -1 for an atom itself) behind each point of
  // `count` in array `xyz`, or null when one is neither an atom nor a
  // bond's middle.
  function sourcesOf(xyz, count, found) {
    var a = new Int32Array(count);
    var b = new Int32Array(count);
    for (var v = 0, o = 0; v < count; v++, o += 3) {
      var code = found.places.get(keyOf(xyz[o], xyz[o + 1], xyz[o + 2]));
      if (code === undefined || code === AMBIGUOUS) return null;
      if (code >= 0) {
        a[v] = code;
        b[v] = -1;
      } else {
        a[v] = found.pairsA[-code - 3];
        b[v] = found.pairsB[-code - 3];
      }
    }
    return { a: a, b: b };
  }

  // What a drawing's pieces are that can move in place: 3Dmol's plain
  // lines, sphere impostors and stick impostors (by their shader).
  var MOVABLE = { basic: "line", sphereimposter: "sphere", stickimposter: "stick" };

  function pointOf(p) {
    return p && typeof p.x === "number" ? p : null;
  }

  // The pointer's hit shapes of the atoms: their points, and the cylinders
  // whose direction follows from them. null when a point is neither.
  function shapesOf(atoms, found) {
    var points = [];
    var cylinders = [];
    for (var i = 0; i < atoms.length; i++) {
      var s = atoms[i] && atoms[i].intersectionShape;
      if (!s) continue;
      if (s.triangle && s.triangle.length) return null;
      (s.sphere || []).forEach(function (sp) { points.push(pointOf(sp && sp.center)); });
      (s.line || []).forEach(function (p) { points.push(pointOf(p)); });
      (s.cylinder || []).forEach(function (c) {
        points.push(pointOf(c && c.c1), pointOf(c && c.c2));
        cylinders.push(c);
      });
    }
    var xyz = new Float64Array(3 * points.length);
    for (var k = 0; k < points.length; k++) {
      if (!points[k]) return null;
      xyz[3 * k] = points[k].x;
      xyz[3 * k + 1] = points[k].y;
      xyz[3 * k + 2] = points[k].z;
    }
    var from = sourcesOf(xyz, points.length, found);
    return from ? { points: points, from: from, cylinders: cylinders } : null;
  }

  // How molObj, made by 3Dmol from `atoms` as they stand now, moves with
  // them; null when it cannot.
  function plan(molObj, atoms) {
    if (!molObj || !molObj.children || molObj.children.length === 0) return null;
    var pieces = [];
    for (var c = 0; c < molObj.children.length; c++) {
      var child = molObj.children[c];
      var kind = child.material && MOVABLE[child.material.shaderID];
      if (!kind || !child.geometry || !child.geometry.geometryGroups || child.children.length) return null;
      pieces.push({ kind: kind, geometry: child.geometry });
    }
    var found = placesOf(atoms);
    var groups = [];
    for (var p = 0; p < pieces.length; p++) {
      var gs = pieces[p].geometry.geometryGroups;
      for (var g = 0; g < gs.length; g++) {
        var group = gs[g];
        var vertices = sourcesOf(group.vertexArray, group.vertices, found);
        if (!vertices) return null;
        var normals = null;
        if (pieces[p].kind === "stick") {
          normals = sourcesOf(group.normalArray, group.vertices, found);
          if (!normals) return null;
        }
        groups.push({ group: group, vertices: vertices, normals: normals });
      }
    }
    var shapes = shapesOf(atoms, found);
    if (!shapes) return null;
    return { molObj: molObj, groups: groups, shapes: shapes };
  }

  function write(out, from, count, atoms) {
    var a = from.a;
    var b = from.b;
    for (var v = 0, o = 0; v < count; v++, o += 3) {
      var p = atoms[a[v]];
      if (b[v] < 0) {
        out[o] = p.x;
        out[o + 1] = p.y;
        out[o + 2] = p.z;
      } else {
        var q = atoms[b[v]];
        out[o] = (p.x + q.x) * 0.5;
        out[o + 1] = (p.y + q.y) * 0.5;
        out[o + 2] = (p.z + q.z) * 0.5;
      }
    }
  }

  // The atoms' positions (moved since the plan was made) into the drawing,
  // its GPU buffers (gl: 3Dmol's context, or null before anything is
  // drawn) and the pointer's shapes.
  function apply(made, atoms, gl) {
    for (var i = 0; i < made.groups.length; i++) {
      var m = made.groups[i];
      var group = m.group;
      write(group.vertexArray, m.vertices, group.vertices, atoms);
      if (m.normals) write(group.normalArray, m.normals, group.vertices, atoms);
      if (!gl) continue;
      // Only the positions (and a stick's other end) change: colours,
      // radii and faces stay in the buffers 3Dmol filled.
      upload(gl, group.__webglVertexBuffer, group.vertexArray, group.vertices);
      if (m.normals) upload(gl, group.__webglNormalBuffer, group.normalArray, group.vertices);
    }
    var shapes = made.shapes;
    var points = shapes.points;
    var a = shapes.from.a;
    var b = shapes.from.b;
    for (var k = 0; k < points.length; k++) {
      var p = atoms[a[k]];
      var q = b[k] < 0 ? p : atoms[b[k]];
      points[k].x = (p.x + q.x) * 0.5;
      points[k].y = (p.y + q.y) * 0.5;
      points[k].z = (p.z + q.z) * 0.5;
    }
    shapes.cylinders.forEach(function (c) {
      if (c.direction && typeof c.direction.subVectors === "function") c.direction.subVectors(c.c2, c.c1).normalize();
    });
  }

  function upload(gl, buffer, array, vertices) {
    if (!buffer) return;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, array.subarray(0, 3 * vertices));
  }

  // Before a model's atoms move: the plan for its drawing as it stands
  // (kept on the model while 3Dmol keeps that drawing), or null when it has
  // none to move or cannot move it.
  function prepare(model) {
    var drawn = model.molObj;
    if (!drawn) return null;
    var kept = model.vaskInPlace;
    if (kept && kept.molObj === drawn) return kept.plan;
    var made = plan(drawn, model.atoms);
    model.vaskInPlace = { molObj: drawn, plan: made };
    return made;
  }

  return { plan: plan, apply: apply, prepare: prepare };
});
