// Flat ribbons (cartoons of thickness 0, which the fast look uses for large
// molecules) broken where their geometry fills a buffer.
//
// 3Dmol keeps a geometry in groups of at most 65,535 vertices (16-bit
// indices). Its thin strip asks for room for two vertices at each step and
// joins them to the two before with faces that index them as offset - 1 and
// offset - 2; when that step opens a new group its offset is 0, so the faces
// index -1 and -2, which the 16-bit array keeps as 65,535 and 65,534: a
// single 600,000-atom protein in cartoon then drew with the engine's
// "glDrawElements: out of range vertices" on every frame, its ribbons torn
// at each group's end. (Thick strips copy the last cross-section into the
// new group; thin ones do not.)
//
// The workaround does what the thick strip does: while a model's drawing is
// built, a group opened for two more vertices starts with copies of the
// last two vertices of the group before, so the step's faces find the
// vertices they mean at offset - 1 and offset - 2. A strip that starts
// afresh in the new group leaves the two copies unused (no face names them).
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskThinStrips = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var STEP = 2; // the vertices a thin strip's step asks room for

  function copyLastTwo(from, to) {
    var n = from.vertices;
    var arrays = ["vertexArray", "colorArray", "normalArray"];
    for (var a = 0; a < arrays.length; a++) {
      var src = from[arrays[a]], dst = to[arrays[a]];
      if (!src || !dst) continue;
      for (var k = 0; k < 3 * STEP; k++) dst[k] = src[(n - STEP) * 3 + k];
    }
    to.vertices = STEP;
  }

  // 3Dmol does not export its Geometry; a shape holds one.
  function geometryClass(lib) {
    try {
      var shape = typeof lib.GLShape === "function" ? new lib.GLShape({}) : null;
      return shape && shape.geo ? shape.geo.constructor : null;
    } catch (e) {
      return null;
    }
  }

  // lib: the $3Dmol namespace. Returns false where its Geometry or GLModel
  // is not the one this knows; true once mended (again: already so).
  function install(lib) {
    var Geometry = lib ? geometryClass(lib) : null, Model = lib && lib.GLModel;
    if (!Geometry || !Model || typeof Geometry.prototype.updateGeoGroup !== "function" ||
        typeof Geometry.prototype.addGeoGroup !== "function" ||
        typeof Model.prototype.createMolObj !== "function") return false;
    if (Geometry.prototype.vaskThinStrips) return true;
    var building = 0;
    var realUpdate = Geometry.prototype.updateGeoGroup;
    Geometry.prototype.updateGeoGroup = function (addVertices) {
      var before = this.groups > 0 ? this.geometryGroups[this.groups - 1] : null;
      var group = realUpdate.apply(this, arguments);
      if (building > 0 && addVertices === STEP && this.mesh && before && group !== before &&
          group.vertices === 0 && before.vertices >= STEP) {
        copyLastTwo(before, group);
      }
      return group;
    };
    Geometry.prototype.vaskThinStrips = true;
    var realCreate = Model.prototype.createMolObj;
    Model.prototype.createMolObj = function () {
      building++;
      try {
        return realCreate.apply(this, arguments);
      } finally {
        building--;
      }
    };
    return true;
  }

  return { install: install };
});
