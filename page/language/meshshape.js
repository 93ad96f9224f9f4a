// A mesh of marching.js drawn as a 3Dmol shape. 3Dmol's own way in
// (addCustom) takes vertices as objects and splits them into pieces of
// 64,000 again; here its geometry groups are filled from the typed arrays
// directly, each at most 65,535 vertices as its 16-bit indices allow.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskMeshShape = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var GROUP_VERTICES = 65535;

  // The mesh's triangles, or with lines its lines, in groups: [{ positions,
  // normals, indices (Uint16), vertices, count }], each triangle's or line's
  // vertices in its own group.
  function split(mesh, lines) {
    var corners = lines ? 2 : 3;
    var items = lines ? mesh.lineCount : mesh.triangles;
    var from = lines ? mesh.lines : mesh.indices;
    var groups = [];
    var local = new Int32Array(mesh.vertices);
    var stamp = new Int32Array(mesh.vertices).fill(-1);
    var current = null;
    function open() {
      var room = Math.min(GROUP_VERTICES, mesh.vertices);
      current = {
        positions: new Float32Array(3 * room), normals: new Float32Array(3 * room),
        indices: new Uint16Array(corners * Math.min(items, 2 * room + 8)), vertices: 0, count: 0
      };
      groups.push(current);
    }
    for (var t = 0; t < items; t++) {
      if (!current || current.vertices + corners > GROUP_VERTICES) open();
      var id = groups.length - 1;
      if (corners * current.count + corners > current.indices.length) {
        var more = new Uint16Array(current.indices.length * 2 + corners);
        more.set(current.indices);
        current.indices = more;
      }
      for (var c = 0; c < corners; c++) {
        var old = from[corners * t + c];
        if (stamp[old] !== id) {
          stamp[old] = id;
          local[old] = current.vertices;
          current.positions.set(mesh.positions.subarray(3 * old, 3 * old + 3), 3 * current.vertices);
          current.normals.set(mesh.normals.subarray(3 * old, 3 * old + 3), 3 * current.vertices);
          current.vertices++;
        }
        current.indices[corners * current.count + c] = local[old];
      }
      current.count++;
    }
    return groups;
  }

  // look: { colour (0xrrggbb), wireframe, opacity }. -> the shape.
  function draw(viewer, lib, mesh, look) {
    var spec = {
      color: look.colour, wireframe: !!look.wireframe, opacity: look.opacity === undefined ? 1 : look.opacity,
      linewidth: 1, clickable: false
    };
    // Seen from inside (a pocket's density), a surface is lit all the same.
    if (lib && lib.DoubleSide !== undefined && !look.wireframe) spec.side = lib.DoubleSide;
    var shape = viewer.addShape(spec);
    // 3Dmol paints a shape with a colour of its own anew on every draw, and
    // then sends all its buffers to the GPU again (a 184,000-triangle mesh
    // held each frame up by 150 ms on software GL); without one, the
    // vertices' colours given here are drawn as they are.
    delete shape.color;
    var geo = shape.geo;
    var colour = { r: (look.colour >> 16 & 255) / 255, g: (look.colour >> 8 & 255) / 255, b: (look.colour & 255) / 255 };
    // A mesh is its lines alone: with no faces, 3Dmol makes no lines of its
    // own from them (three a triangle, each edge twice).
    var lines = !!look.wireframe;
    split(mesh, lines).forEach(function (part) {
      var group = geo.addGeoGroup();
      group.vertexArray = part.positions.subarray(0, 3 * part.vertices);
      group.normalArray = part.normals.subarray(0, 3 * part.vertices);
      var colours = new Float32Array(3 * part.vertices);
      for (var i = 0; i < part.vertices; i++) {
        colours[3 * i] = colour.r;
        colours[3 * i + 1] = colour.g;
        colours[3 * i + 2] = colour.b;
      }
      group.colorArray = colours;
      var used = part.indices.subarray(0, (lines ? 2 : 3) * part.count);
      group.faceArray = lines ? new Uint16Array(0) : used;
      group.lineArray = lines ? used : new Uint16Array(0);
      group.vertices = part.vertices;
      group.faceidx = lines ? 0 : used.length;
      group.lineidx = lines ? used.length : 0;
      group.__inittedArrays = true;
    });
    // Where 3Dmol looks for the shape when fitting the view to it.
    var lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
    for (var v = 0; v < mesh.vertices; v++) {
      for (var c = 0; c < 3; c++) {
        var x = mesh.positions[3 * v + c];
        if (x < lo[c]) lo[c] = x;
        if (x > hi[c]) hi[c] = x;
      }
    }
    if (mesh.vertices && shape.boundingSphere) {
      var centre = [0, 1, 2].map(function (c) { return (lo[c] + hi[c]) / 2; });
      shape.boundingSphere.center = lib && lib.Vector3 ? new lib.Vector3(centre[0], centre[1], centre[2])
        : { x: centre[0], y: centre[1], z: centre[2] };
      shape.boundingSphere.radius = Math.sqrt([0, 1, 2].reduce(function (s, c) {
        return s + (hi[c] - lo[c]) * (hi[c] - lo[c]) / 4;
      }, 0));
    }
    return shape;
  }

  return { draw: draw, split: split, GROUP_VERTICES: GROUP_VERTICES };
});
