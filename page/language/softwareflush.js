// Frames drawn in software GL handed over in parts.
//
// Mesa's llvmpipe sets up and sorts into screen tiles every triangle of a
// frame, and draws them only when the frame is flushed. With no rasteriser
// threads (the window's setting) the one thread that does both was measured
// slowing down as that backlog grew: a 600,000-atom capsid's ribbons sent
// as six draws of 65,000 triangles spun at 7 frames a second, and at 14 with
// a flush after each draw; as 3Dmol sends them, 120 draws of 6,000 triangles
// or fewer, 13.2-13.5 against 14.6-14.9 with a flush every few thousand
// triangles. The likely cause is that a long backlog no longer fits in the
// processor's cache, so drawing reads it back from memory; each flush costs
// a few commands, so small scenes are left as they are.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSoftwareFlush = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var TRIANGLES = 4096; // sent since the last flush, before the next

  // What a draw of 3Dmol's renderer sends: a mesh's triangles, else (lines,
  // points) its vertices.
  function trianglesOf(group) {
    if (!group) return 0;
    if (group.faceidx > 0) return group.faceidx / 3;
    return group.vertices > 0 ? group.vertices : 0;
  }

  // renderer: 3Dmol's (renderBuffer(camera, lights, fog, material, group,
  // object) draws one geometry group; _gl its context). Returns false where
  // it is not one this knows; true once installed (again: already so).
  function install(renderer, every) {
    if (!renderer || typeof renderer.renderBuffer !== "function" || !renderer._gl ||
        typeof renderer._gl.flush !== "function") return false;
    if (renderer.vaskSoftwareFlush) return true;
    var limit = every > 0 ? every : TRIANGLES;
    var draw = renderer.renderBuffer;
    var pending = 0;
    renderer.renderBuffer = function (camera, lights, fog, material, group) {
      var result = draw.apply(this, arguments);
      pending += material && material.visible === false ? 0 : trianglesOf(group);
      if (pending >= limit) {
        pending = 0;
        this._gl.flush();
      }
      return result;
    };
    renderer.vaskSoftwareFlush = true;
    return true;
  }

  return { install: install, trianglesOf: trianglesOf, TRIANGLES: TRIANGLES };
});
