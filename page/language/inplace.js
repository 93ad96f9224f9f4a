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
// drawing; they are points of the same kind and follow the atoms too, when
// the pointer is next looked for.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskInPlace = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var f32 = new Float32Array(3);
  var bits = new Int32Array(f32.buffer);

  // 3Dmol's points (Vector3) make -0 and NaN 0; its sphere impostors take
  // the atom's own values; a key is the same for -0 and 0.
  function keyOf(x, y, z) {
    f32[0] = x + 0;
    f32[1] = y + 0;
    f32[2] = z + 0;
    return bits[0] + "," + bits[1] + "," + bits[2];
  }

  // Where each atom and each bond's middle is, as the geometry holds it:
  // key -> code, an atom's index i as i, a bond's middle as -(1 + pair).
  // Where several are at one place (boxes of waters made of one water
  // shifted have bonds between neighbours whose middles meet) the key has
  // them all, for the point's other end to tell apart.
  function placesOf(atoms) {
    var places = new Map();
    var pairsA = [];
    var pairsB = [];
    function put(key, code) {
      var had = places.get(key);
      if (had === undefined) places.set(key, code);
      else if (Array.isArray(had)) had.push(code);
      else places.set(key, [had, code]);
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
        put(keyOf((p.x + q.x) * 0.5, (p.y + q.y) * 0.5, (p.z + q.z) * 0.5), -(1 + pairsA.length));
        pairsA.push(k);
        pairsB.push(j);
      }
    }
    return { places: places, pairsA: pairsA, pairsB: pairsB };
  }

  // The place codes of `count` points of array `xyz`; null when one is
  // neither an atom nor a bond's middle.
  function codesOf(xyz, count, found) {
    var codes = new Array(count);
    for (var v = 0, o = 0; v < count; v++, o += 3) {
      var code = found.places.get(keyOf(xyz[o], xyz[o + 1], xyz[o + 2]));
      if (code === undefined) return null;
      codes[v] = code;
    }
    return codes;
  }

  // Of the codes at one place, the one that is atom `atom` or a bond of it.
  function oneOf(codes, atom, found) {
    var chosen = null;
    for (var i = 0; i < codes.length; i++) {
      var c = codes[i];
      var fits = c >= 0 ? c === atom : found.pairsA[-c - 1] === atom || found.pairsB[-c - 1] === atom;
      if (!fits) continue;
      if (chosen !== null) return null;
      chosen = c;
    }
    return chosen;
  }

  // The atoms (a, b; b = -1 for an atom itself) behind each point, from
  // its codes; a place of several is told by atomOf(v), the atom at the
  // point's other end (or whose shape it is), -1 for none. null when one
  // cannot be told.
  function sourcesOf(codes, found, atomOf) {
    if (!codes) return null;
    var a = new Int32Array(codes.length);
    var b = new Int32Array(codes.length);
    for (var v = 0; v < codes.length; v++) {
      var code = codes[v];
      if (Array.isArray(code)) {
        var atom = atomOf(v);
        code = atom >= 0 ? oneOf(code, atom, found) : null;
        if (code === null) return null;
      }
      if (code >= 0) {
        a[v] = code;
        b[v] = -1;
      } else {
        a[v] = found.pairsA[-code - 1];
        b[v] = found.pairsB[-code - 1];
      }
    }
    return { a: a, b: b };
  }

  // The atom a code is, or -1 for a bond's middle or a place of several.
  function atomAt(code) {
    return typeof code === "number" && code >= 0 ? code : -1;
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
    var owners = [];
    var cylinders = [];
    function add(p, owner) {
      points.push(pointOf(p));
      owners.push(owner);
    }
    for (var i = 0; i < atoms.length; i++) {
      var s = atoms[i] && atoms[i].intersectionShape;
      if (!s) continue;
      if (s.triangle && s.triangle.length) return null;
      for (var k = 0; k < (s.sphere || []).length; k++) add(s.sphere[k] && s.sphere[k].center, i);
      for (k = 0; k < (s.line || []).length; k++) add(s.line[k], i);
      for (k = 0; k < (s.cylinder || []).length; k++) {
        var c = s.cylinder[k];
        add(c && c.c1, i);
        add(c && c.c2, i);
        cylinders.push(c);
      }
    }
    var xyz = new Float64Array(3 * points.length);
    for (var n = 0; n < points.length; n++) {
      if (!points[n]) return null;
      xyz[3 * n] = points[n].x;
      xyz[3 * n + 1] = points[n].y;
      xyz[3 * n + 2] = points[n].z;
    }
    var from = sourcesOf(codesOf(xyz, points.length, found), found, function (v) { return owners[v]; });
    return from ? { points: points, from: from, cylinders: cylinders, xyz: xyz } : null;
  }

  // How molObj, made by 3Dmol from `atoms` as they stand now, moves with
  // them; null when it cannot.
  function plan(molObj, atoms) {
    refusal = "nothing drawn";
    if (!molObj || !molObj.children || molObj.children.length === 0) return null;
    var pieces = [];
    for (var c = 0; c < molObj.children.length; c++) {
      var child = molObj.children[c];
      var kind = child.material && MOVABLE[child.material.shaderID];
      refusal = "drawn by " + (child.material && child.material.shaderID);
      if (!kind || !child.geometry || !child.geometry.geometryGroups || child.children.length) return null;
      pieces.push({ kind: kind, geometry: child.geometry });
    }
    refusal = "corners away from the atoms";
    var found = placesOf(atoms);
    var groups = [];
    for (var p = 0; p < pieces.length; p++) {
      var gs = pieces[p].geometry.geometryGroups;
      for (var g = 0; g < gs.length; g++) {
        var group = gs[g];
        var at = codesOf(group.vertexArray, group.vertices, found);
        var vertices, normals = null;
        if (pieces[p].kind === "stick") {
          // A stick runs from its vertex to its normal.
          var to = codesOf(group.normalArray, group.vertices, found);
          if (!to) return null;
          vertices = sourcesOf(at, found, function (v) { return atomAt(to[v]); });
          normals = sourcesOf(to, found, function (v) { return atomAt(at[v]); });
          if (!normals) return null;
        } else if (pieces[p].kind === "line") {
          // Lines are pairs of vertices, end to end.
          vertices = sourcesOf(at, found, function (v) { return atomAt(at[v ^ 1]); });
        } else {
          vertices = sourcesOf(at, found, function () { return -1; });
        }
        if (!vertices) return null;
        groups.push({ group: group, vertices: vertices, normals: normals, raw: pieces[p].kind === "sphere" });
      }
    }
    refusal = "pointer's shapes away from the atoms";
    var shapes = shapesOf(atoms, found);
    if (!shapes) return null;
    refusal = "";
    return { molObj: molObj, groups: groups, shapes: shapes };
  }

  // The atoms' positions, packed once a frame: the corners read them many
  // times over, faster from one array than from the atom objects.
  function pack(atoms, into) {
    var xyz = into && into.length === 3 * atoms.length ? into : new Float64Array(3 * atoms.length);
    for (var i = 0, o = 0; i < atoms.length; i++, o += 3) {
      var a = atoms[i];
      if (!a) continue;
      xyz[o] = a.x;
      xyz[o + 1] = a.y;
      xyz[o + 2] = a.z;
    }
    return xyz;
  }

  // The points into out from the packed positions; raw: the atoms' own
  // values (a sphere's centre), else as 3Dmol's Vector3 holds them.
  function write(out, from, count, at, raw) {
    var a = from.a;
    var b = from.b;
    for (var v = 0, o = 0; v < count; v++, o += 3) {
      var i = 3 * a[v];
      if (b[v] < 0 && raw) {
        out[o] = at[i];
        out[o + 1] = at[i + 1];
        out[o + 2] = at[i + 2];
      } else if (b[v] < 0) {
        out[o] = at[i] || 0;
        out[o + 1] = at[i + 1] || 0;
        out[o + 2] = at[i + 2] || 0;
      } else {
        var j = 3 * b[v];
        out[o] = ((at[i] || 0) + (at[j] || 0)) * 0.5;
        out[o + 1] = ((at[i + 1] || 0) + (at[j + 1] || 0)) * 0.5;
        out[o + 2] = ((at[i + 2] || 0) + (at[j + 2] || 0)) * 0.5;
      }
    }
  }

  // The atoms' positions (moved since the plan was made) into the drawing,
  // its GPU buffers (gl: 3Dmol's context, or null before anything is
  // drawn) and the pointer's shapes.
  // positions: the atoms' x, y, z one after another, when the caller has
  // them so (a trajectory's frame), else read from the atoms.
  function apply(made, atoms, gl, positions) {
    var at = positions || (made.packed = pack(atoms, made.packed));
    for (var i = 0; i < made.groups.length; i++) {
      var m = made.groups[i];
      var group = m.group;
      write(group.vertexArray, m.vertices, group.vertices, at, m.raw);
      if (m.normals) write(group.normalArray, m.normals, group.vertices, at, false);
      if (!gl) continue;
      // Only the positions (and a stick's other end) change: colours,
      // radii and faces stay in the buffers 3Dmol filled.
      upload(gl, group.__webglVertexBuffer, group.vertexArray, group.vertices);
      if (m.normals) upload(gl, group.__webglNormalBuffer, group.normalArray, group.vertices);
    }
    // The pointer's shapes are many small objects (four points an atom in
    // lines): they are brought up to date when 3Dmol next looks for the atom
    // under the pointer (followPointer), not at every frame.
    made.shapesOwed = atoms;
    owed.add(made);
  }

  var owed = new Set();
  // Why the last drawing planned could not move in place ("" when it could).
  var refusal = "";

  // The shapes of every drawing moved since the pointer last looked.
  function settle() {
    owed.forEach(function (made) { moveShapes(made, made.shapesOwed); });
    owed.clear();
  }

  function moveShapes(made, atoms) {
    made.shapesOwed = null;
    var shapes = made.shapes;
    var points = shapes.points;
    var xyz = shapes.xyz;
    write(xyz, shapes.from, points.length, pack(atoms, made.packed), false);
    for (var k = 0, o = 0; k < points.length; k++, o += 3) {
      points[k].x = xyz[o];
      points[k].y = xyz[o + 1];
      points[k].z = xyz[o + 2];
    }
    shapes.cylinders.forEach(function (c) {
      if (c.direction && typeof c.direction.subVectors === "function") c.direction.subVectors(c.c2, c.c1).normalize();
    });
  }

  // viewer's search for the atom under the pointer (3Dmol's
  // targetedObjects, behind clicks, hovers and its context menu) first
  // brings the moved shapes up to date.
  function followPointer(viewer) {
    if (!viewer || typeof viewer.targetedObjects !== "function" || viewer.vaskFollowsPointer) return;
    var real = viewer.targetedObjects;
    viewer.targetedObjects = function () {
      settle();
      return real.apply(this, arguments);
    };
    viewer.vaskFollowsPointer = true;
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
    // A drawing that could not move (a double bond's lines, a cartoon) is
    // made again in the same looks at the next frame, and could not move
    // either: looking through it again would cost as much as a frame.
    var looks = looksOf(model.atoms);
    if (kept && !kept.plan && sameLooks(kept.looks, looks)) {
      kept.molObj = drawn;
      return null;
    }
    // Shapes owed from the drawing before stand where the atoms do now.
    settle();
    var made = plan(drawn, model.atoms);
    model.vaskInPlace = { molObj: drawn, plan: made, looks: looks };
    return made;
  }

  // The style objects the atoms wear (3Dmol's setStyle gives new ones).
  function looksOf(atoms) {
    var seen = new Set();
    for (var i = 0; i < atoms.length; i++) if (atoms[i]) seen.add(atoms[i].style);
    return Array.from(seen);
  }

  function sameLooks(a, b) {
    if (!a || a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  return {
    plan: plan, apply: apply, prepare: prepare, settle: settle, followPointer: followPointer,
    refusal: function () { return refusal; }
  };
});
