// Work 3Dmol repeats on every draw that a large molecule makes slow, done
// only when its answer can have changed.
//
// 3Dmol's render() lists the clickable, hoverable and context-menu atoms
// afresh each time, testing every atom of every model three times (a tenth
// of a second at 100,000 atoms, up to half a second at a million, on each
// statement's draw). Those lists change only when a model comes or goes,
// shows another frame (3Dmol swaps its atom list), gets atoms, or is told
// which atoms answer the pointer; the page does all of that through 3Dmol's
// own calls, which are watched here; when they have changed, the lists are
// made in one pass over the atoms.
//
// 3Dmol builds a model's drawing atom by atom, asking each of its six
// drawers (sphere, click sphere, cross, lines, sticks, cartoon) about every
// atom's style; for a million atoms drawn as spheres that took two seconds,
// half of it in the calls and small objects around the four corners each
// sphere impostor gets. Where every atom wears one and the same style of
// spheres alone (the look of a huge molecule when loaded), with nothing
// that answers the pointer, the impostors are written here straight into
// 3Dmol's own geometry, corner for corner as 3Dmol writes them.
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

  // The one style every atom wears, where it is spheres alone drawn plainly
  // and no atom answers the pointer; else null.
  function sphereOnlyStyle(atoms) {
    var style = null;
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      if (!a) continue;
      if (style === null) style = a.style;
      if (!a.style || a.style !== style || a.clickable || a.hoverable) return null;
    }
    if (!style) return null;
    var keys = Object.keys(style);
    var sphere = style.sphere;
    if (keys.length !== 1 || keys[0] !== "sphere" || !sphere || typeof sphere !== "object") return null;
    if (sphere.hidden || sphere.opacity !== undefined || sphere.colorscheme !== undefined ||
        sphere.colorfunc !== undefined) return null;
    return style;
  }

  // model.createMolObj (real) for spheres alone, as 3Dmol's
  // drawSphereImposter writes them; 3Dmol's own call on the first atom makes
  // the object, mesh and material, whose geometry then gets every atom.
  // colourFromStyle: 3Dmol's getColorFromStyle.
  function quickSpheres(model, real, colourFromStyle) {
    return function (atoms, options) {
      var style = options && options.supportsImposters && atoms && atoms.length > 1 ? sphereOnlyStyle(atoms) : null;
      if (!style) return real.apply(this, arguments);
      var first = 0;
      while (!atoms[first]) first++;
      var made = real.call(this, [atoms[first]], options);
      var mesh = made && made.children && made.children.length === 1 ? made.children[0] : null;
      var geo = mesh && mesh.geometry;
      if (!geo || !geo.imposter || typeof geo.updateGeoGroup !== "function" || geo.groups !== 1) {
        return real.apply(this, arguments);
      }
      geo.geometryGroups.length = 0;
      geo.groups = 0;
      var sphere = style.sphere;
      var radii = new Map();
      var colours = new Map();
      var group = null, verts = null, cols = null, norms = null, faces = null;
      for (var i = 0; i < atoms.length; i++) {
        var a = atoms[i];
        if (!a) continue;
        var r = radii.get(a.elem);
        if (r === undefined) {
          r = model.getRadiusFromStyle(a, sphere);
          radii.set(a.elem, r);
        }
        var c = colours.get(a.color);
        if (c === undefined) {
          c = colourFromStyle(a, sphere);
          colours.set(a.color, c);
        }
        if (group === null || group.vertices + 4 > group.vertexArray.length / 3) {
          group = geo.updateGeoGroup(4);
          verts = group.vertexArray;
          cols = group.colorArray;
          norms = group.normalArray;
          faces = group.faceArray;
        }
        var v = group.vertices, at = v * 3;
        for (var k = 0; k < 12; k += 3) {
          verts[at + k] = a.x;
          verts[at + k + 1] = a.y;
          verts[at + k + 2] = a.z;
          cols[at + k] = c.r;
          cols[at + k + 1] = c.g;
          cols[at + k + 2] = c.b;
        }
        norms[at] = -r; norms[at + 1] = r; norms[at + 2] = 0;
        norms[at + 3] = -r; norms[at + 4] = -r; norms[at + 5] = 0;
        norms[at + 6] = r; norms[at + 7] = -r; norms[at + 8] = 0;
        norms[at + 9] = r; norms[at + 10] = r; norms[at + 11] = 0;
        group.vertices = v + 4;
        var f = group.faceidx;
        faces[f] = v; faces[f + 1] = v + 1; faces[f + 2] = v + 2;
        faces[f + 3] = v + 2; faces[f + 4] = v + 3; faces[f + 5] = v;
        group.faceidx = f + 6;
      }
      geo.initTypedArrays();
      return made;
    };
  }

  // Counts, on each model, the calls that change its pointer atoms, and
  // gives it the quick spheres.
  function watchModel(model, colourFromStyle) {
    if (!model || model.vaskPointerWatched) return;
    model.vaskPointerWatched = true;
    if (typeof model.createMolObj === "function" && typeof model.getRadiusFromStyle === "function" &&
        typeof colourFromStyle === "function") {
      model.createMolObj = quickSpheres(model, model.createMolObj, colourFromStyle);
    }
    POINTER_CALLS.forEach(function (name) {
      var real = model[name];
      if (typeof real !== "function") return;
      model[name] = function () {
        model.vaskPointerChanges = (model.vaskPointerChanges || 0) + 1;
        return real.apply(this, arguments);
      };
    });
  }

  // 3Dmol's lists made as its updateClickables makes them (clickable, then
  // hoverable and context-menu atoms of each model, then the shapes), in one
  // pass over the atoms instead of a selection test of each, three times.
  // False where a model is not as this expects (3Dmol's own call then).
  function pointerLists(viewer) {
    var models = viewer.models;
    for (var i = 0; i < models.length; i++) {
      if (models[i] && !Array.isArray(models[i].atoms)) return false;
    }
    var click = viewer.clickables, hover = viewer.hoverables, menu = viewer.contextMenuEnabledObjects;
    if (!Array.isArray(hover) || !Array.isArray(menu)) return false;
    click.length = 0;
    hover.length = 0;
    menu.length = 0;
    for (i = 0; i < models.length; i++) {
      if (!models[i]) continue;
      var atoms = models[i].atoms;
      var hovered = [], menus = [];
      for (var k = 0; k < atoms.length; k++) {
        var a = atoms[k];
        if (!a) continue;
        if (a.clickable === true) click.push(a);
        if (a.hoverable === true) hovered.push(a);
        if (a.contextMenuEnabled === true) menus.push(a);
      }
      for (k = 0; k < hovered.length; k++) hover.push(hovered[k]);
      for (k = 0; k < menus.length; k++) menu.push(menus[k]);
    }
    var shapes = viewer.shapes || [];
    for (i = 0; i < shapes.length; i++) {
      var s = shapes[i];
      if (s && s.clickable) click.push(s);
      if (s && s.hoverable) hover.push(s);
      if (s && s.contextMenuEnabled) menu.push(s);
    }
    return true;
  }

  // Makes viewer.updateClickables skip its work while nothing it reads has
  // changed, and the models it sees draw spheres quickly (colourFromStyle:
  // 3Dmol's getColorFromStyle). Returns false where the viewer is not the
  // 3Dmol this knows.
  function install(viewer, colourFromStyle) {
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
      for (var i = 0; i < models.length; i++) watchModel(models[i], colourFromStyle);
      var key = pointerKey(viewer, ids, next);
      if (key === last) return;
      if (!pointerLists(viewer)) real.apply(this, arguments);
      last = key;
    };
    return true;
  }

  return { install: install, pointerKey: pointerKey, quickSpheres: quickSpheres };
});
