// The test probes: what the page, the interpreter and 3Dmol hold, asked for
// by the host's tests and the benchmarks (vaskState, vaskViewerLabels,
// vaskSurfaceColours, vaskScreenPositions, vaskInspect, vaskPicture). They
// only look.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskProbes = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  // page: { viewer (null without WebGL), interpreter, statusBox,
  // framesDrawn(), drawing() }.
  function install(window, page) {
    var viewer = page.viewer;
    var interpreter = page.interpreter;
    var statusBox = page.statusBox;

    window.vaskState = function () {
      // The interpreter's own state (atoms, spinning, frame, labels, ...) and
      // what only the page knows.
      var s = interpreter.state();
      s.background = viewer ? VaskScript.colourText(viewer.bgColor) : null;
      s.view = viewer ? viewer.getView() : null;
      s.status = statusBox.textContent;
      s.webgl = !!viewer;
      // What 3Dmol itself holds, to check the statements against.
      s.drawn = viewer ? {
        labels: viewer.labels ? viewer.labels.length : 0,
        shapes: viewer.shapes ? viewer.shapes.filter(Boolean).length : 0,
        surfaces: viewer.surfaces ? Object.keys(viewer.surfaces).length : 0,
        frame: viewer.getFrame ? viewer.getFrame() || 0 : 0,
        orthographic: !!(viewer.camera && viewer.camera.ortho),
        // The last frame's draw calls and triangles, for the benchmarks.
        calls: viewer.renderer.info ? viewer.renderer.info.render.calls : null,
        faces: viewer.renderer.info ? viewer.renderer.info.render.faces : null
      } : null;
      s.framesDrawn = page.framesDrawn();
      var drawing = page.drawing();
      s.drawing = drawing ? { quality: drawing.quality, reason: drawing.reason, maxFps: drawing.maxFps,
        renderer: drawing.renderer } : null;
      return s;
    };
    // The labels 3Dmol shows, as "TEXT X" with X where it stands, for tests.
    window.vaskViewerLabels = function () {
      return viewer ? viewer.labels.map(function (l) {
        return l.text + " " + Math.round(l.sprite.position.x * 1000) / 1000;
      }) : [];
    };
    // The colours 3Dmol gave the vertices of its surfaces, as sorted #rrggbb.
    window.vaskSurfaceColours = function () {
      var seen = {};
      var hex = function (v) { return (Math.round(v * 255) + 256).toString(16).slice(1); };
      Object.keys(viewer && viewer.surfaces ? viewer.surfaces : {}).forEach(function (id) {
        viewer.surfaces[id].forEach(function (part) {
          (part.geo ? part.geo.geometryGroups : []).forEach(function (g) {
            for (var j = 0; j < g.vertices; j++) {
              var c = g.colorArray;
              seen["#" + hex(c[3 * j]) + hex(c[3 * j + 1]) + hex(c[3 * j + 2])] = true;
            }
          });
        });
      });
      return Object.keys(seen).sort();
    };
    // Where the atoms of a selection stand in the page, in CSS pixels from its
    // top left corner: for tests that point at atoms.
    window.vaskScreenPositions = function (selection) {
      return viewer ? interpreter.inspect(selection).map(function (a) {
        var p = viewer.modelToScreen({ x: a.x, y: a.y, z: a.z });
        return [p.x, p.y];
      }) : [];
    };
    // The atoms of a selection as 3Dmol holds them (representations, colour).
    window.vaskInspect = function (selection) {
      return interpreter.inspect(selection);
    };
    // The view drawn as png draws it, but at the smoothing factor asked (1:
    // not smoothed), as a PNG data: URL; for tests that compare the two.
    // The view's smoothed picture averaged down on the GL and in script:
    // { onGl (the GL did), most (the largest difference of a channel),
    // shaded (pixels of neither the first pixel's colour) }.
    window.vaskAveragedBothWays = function (width, height, transparent) {
      if (!viewer || !root.VaskPicture) return null;
      var options = { transparent: !!transparent };
      var gl = root.VaskPicture.drawPixels(viewer, width, height, Object.assign({ onGl: true }, options));
      var script = root.VaskPicture.drawPixels(viewer, width, height, Object.assign({ onGl: false }, options));
      var most = 0, shaded = 0;
      for (var i = 0; i < gl.data.length; i++) {
        most = Math.max(most, Math.abs(gl.data[i] - script.data[i]));
        if (i % 4 === 0 && (gl.data[i] !== gl.data[0] || gl.data[i + 1] !== gl.data[1])) shaded++;
      }
      return { onGl: gl.onGl && !script.onGl, most: most, shaded: shaded };
    };
    window.vaskPicture = function (width, height, factor, transparent) {
      if (!viewer || !root.VaskPicture) return null;
      return root.VaskPicture.drawSmoothed(viewer, width, height, { factor: factor, transparent: !!transparent })
        .canvas.toDataURL("image/png");
    };
  }

  return { install: install };
});
