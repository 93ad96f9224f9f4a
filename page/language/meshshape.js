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

  // The mesh's triangles in groups: [{ positions, normals, indices (Uint16),
  // vertices, faces }], each triangle's vertices in its own group.
  function split(mesh) {
    var groups = [];
    var local = new Int32Array(mesh.vertices);
    var stamp = new Int32Array(mesh.vertices).fill(-1);
    var current = null;
    function open() {
      var room = Math.min(GROUP_VERTICES, mesh.vertices);
      current = {
        positions: new Float32Array(3 * room), normals: new Float32Array(3 * room),
        indices: new Uint16Array(3 * Math.min(mesh.triangles, 2 * room + 8)), vertices: 0, faces: 0
      };
      groups.push(current);
    }
    for (var t = 0; t < mesh.triangles; t++) {
      if (!current || current.vertices + 3 > GROUP_VERTICES) open();
      var id = groups.length - 1;
      if (3 * current.faces + 3 > current.indices.length) {
        var more = new Uint16Array(current.indices.length * 2 + 3);
        more.set(current.indices);
        current.indices = more;
      }
      for (var c = 0; c < 3; c++) {
        var old = mesh.indices[3 * t + c];
        if (stamp[old] !== id) {
          stamp[old] = id;
          local[old] = current.vertices;
          current.positions.set(mesh.positions.subarray(3 * old, 3 * old + 3), 3 * current.vertices);
          current.normals.set(mesh.normals.subarray(3 * old, 3 * old + 3), 3 * current.vertices);
          current.vertices++;
        }
        current.indices[3 * current.faces + c] = local[old];
      }
      current.faces++;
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
    var geo = shape.geo;
    var colour = { r: (look.colour >> 16 & 255) / 255, g: (look.colour >> 8 & 255) / 255, b: (look.colour & 255) / 255 };
    split(mesh).forEach(function (part) {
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
      group.faceArray = part.indices.subarray(0, 3 * part.faces);
      group.lineArray = new Uint16Array(0);
      group.vertices = part.vertices;
      group.faceidx = 3 * part.faces;
      group.lineidx = 0;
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
