// Work 3Dmol repeats on every draw that a large molecule makes slow, done
// only when its answer can have changed.
//
// 3Dmol's render() lists the clickable, hoverable and context-menu atoms
// afresh each time, testing every atom of every model three times (a tenth
// of a second at 100,000 atoms, up to half a second at a million, on each
// statement's draw). Those lists change only when a model comes or goes,
// shows another frame (3Dmol swaps its atom list), gets atoms, or is told
// which atoms answer the pointer; the page does all of that through 3Dmol's
// own calls, which are watched here.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskViewerSpeed = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // The model calls that change which atoms answer the pointer.
  var POINTER_CALLS = ["setClickable", "setHoverable", "enableContextMenu", "addAtoms", "removeAtoms"];

  // What the pointer lists depend on, as one string; `ids` numbers atom
  // lists (a frame change swaps model.atoms for another array).
  function pointerKey(viewer, ids, next) {
    var models = viewer.models || [];
    var key = "";
    for (var i = 0; i < models.length; i++) {
      var m = models[i];
      if (!m) {
        key += "-,";
        continue;
      }
      var atoms = m.atoms;
      var id = 0;
      if (atoms && typeof atoms === "object") {
        id = ids.get(atoms);
        if (!id) {
          id = next();
          ids.set(atoms, id);
        }
      }
      key += (m.getID ? m.getID() : i) + ":" + id + ":" + (atoms ? atoms.length : 0) + ":" +
        (m.vaskPointerChanges || 0) + ",";
    }
    // Shapes are few; their flags are read each time.
    var shapes = viewer.shapes || [];
    key += "|";
    for (var k = 0; k < shapes.length; k++) {
      var s = shapes[k];
      key += s ? (s.clickable ? "c" : "") + (s.hoverable ? "h" : "") + (s.contextMenuEnabled ? "m" : "") + "," : "-,";
    }
    return key;
  }

  // Counts, on each model, the calls that change its pointer atoms.
  function watchModel(model) {
    if (!model || model.vaskPointerWatched) return;
    model.vaskPointerWatched = true;
    POINTER_CALLS.forEach(function (name) {
      var real = model[name];
      if (typeof real !== "function") return;
      model[name] = function () {
        model.vaskPointerChanges = (model.vaskPointerChanges || 0) + 1;
        return real.apply(this, arguments);
      };
    });
  }

  // Makes viewer.updateClickables skip its work while nothing it reads has
  // changed. Returns false where the viewer is not the 3Dmol this knows.
  function install(viewer) {
    if (!viewer || typeof viewer.updateClickables !== "function" || !Array.isArray(viewer.models) ||
        !Array.isArray(viewer.clickables) || viewer.vaskQuickPointerLists) return false;
    viewer.vaskQuickPointerLists = true;
    var real = viewer.updateClickables;
    var ids = new WeakMap();
    var counter = 0;
    var next = function () { return ++counter; };
    var last = null;
    viewer.updateClickables = function () {
      var models = viewer.models;
      for (var i = 0; i < models.length; i++) watchModel(models[i]);
      var key = pointerKey(viewer, ids, next);
      if (key === last) return;
      real.apply(this, arguments);
      last = key;
    };
    return true;
  }

  return { install: install, pointerKey: pointerKey };
});
