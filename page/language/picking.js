// Atoms answer the pointer: a click on an atom says in the status strip what
// it is and adds it to the atoms picked (the selection word `picked`, up to
// four, in click order, which `measure picked` measures); a click on empty
// space clears them. Resting the pointer on an atom shows its short name
// beside the pointer.
//
// 3Dmol finds the atom under the pointer itself (setClickable,
// setHoverable): it tells a click from a drag by the pointer standing at the
// same place from press to release, and looks for a hovered atom once the
// pointer has stood still for a moment, not while it stands still after that.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements, root);
  if (node) module.exports = api;
  else root.VaskPicking = api;
})(typeof self !== "undefined" ? self : this, function (S, root) {
  "use strict";

  var MAX_PICKED = 4;
  // Every pickable atom carries 3Dmol's hit shapes (a few small objects per
  // atom) and is gone through on each hover and click; past this many atoms
  // in one molecule that costs more memory and time than a pointer is worth.
  var MAX_PICKABLE_ATOMS = 250000;
  // For the benchmark that weighs what picking costs: ?pick=off leaves
  // every atom as 3Dmol loads it.
  var OFF = !!(root && root.location && typeof root.location.search === "string" &&
    /[?&]pick=off(?:&|$)/.test(root.location.search));

  function fixed(v) {
    var text = Number(v).toFixed(3);
    return Number(text) === 0 ? "0.000" : text;
  }

  function hasResidue(a) {
    return typeof a.resn === "string" && a.resn.trim() !== "" && a.resi !== undefined;
  }

  // `ASP 25 OD1`; an atom without a residue (xyz) by element and index: `C 3`.
  function shortName(a) {
    if (hasResidue(a)) return a.resn + " " + a.resi + " " + (a.atom || a.elem || "");
    return (a.elem || a.atom || "?") + " " + a.index;
  }

  // `3aid.pdb A ASP 25 OD1 (serial 247) at X Y Z`; `caffeine.xyz C (index 3) at X Y Z`.
  function describe(a, fileName) {
    var parts = [fileName];
    if (hasResidue(a)) {
      if (typeof a.chain === "string" && a.chain.trim() !== "") parts.push(a.chain);
      parts.push(a.resn, String(a.resi), a.atom || a.elem || "");
      parts.push(a.serial !== undefined ? "(serial " + a.serial + ")" : "(index " + a.index + ")");
    } else {
      parts.push(a.elem || a.atom || "?", "(index " + a.index + ")");
    }
    return parts.join(" ") + " at " + fixed(a.x) + " " + fixed(a.y) + " " + fixed(a.z);
  }

  // A pick as a program reading replies gets it.
  function picked(a, fileName) {
    return {
      file: fileName, chain: a.chain === undefined ? null : a.chain, resn: a.resn === undefined ? null : a.resn,
      resi: a.resi === undefined ? null : a.resi, name: a.atom || a.elem || null,
      serial: a.serial === undefined ? null : a.serial
    };
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;
    var box = null;        // the short name beside the pointer
    var inside = false;    // the pointer is over the viewer
    var pressed = false;   // a button is held (dragging, or about to click)
    var down = null;       // where the last press was
    var pickedBy = null;   // the release event that picked an atom

    function fileOf(a) {
      for (var i = 0; i < scene.shown.length; i++) {
        if (scene.shown[i].model.getID() === a.model) return scene.shown[i].name.replace(/^.*[\\/]/, "");
      }
      return "";
    }

    function hideName() {
      if (box) box.style.display = "none";
    }

    // 3Dmol hands over the release event; only the main button picks.
    function clicked(atom, _viewer, event) {
      if (event && typeof event.button === "number" && event.button !== 0) return;
      pickedBy = event || null;
      var picks = scene.picks;
      if (picks.length >= MAX_PICKED) picks.splice(0);
      var known = picks.some(function (p) { return p.model === atom.model && p.index === atom.index; });
      if (!known) picks.push({ model: atom.model, index: atom.index });
      scene.picksChanged();
      hideName();
      ctx.notice("picked: " + describe(atom, fileOf(atom)), picked(atom, fileOf(atom)));
    }

    function clickedNothing() {
      if (!scene.picks.length) return;
      scene.picks.splice(0);
      scene.picksChanged();
      ctx.notice("picked: none");
    }

    function hovered(atom, _viewer, event) {
      if (!box || !inside || pressed || !event) return;
      var at = box.parentNode.getBoundingClientRect();
      box.textContent = shortName(atom);
      box.style.left = (event.clientX - at.left + 12) + "px";
      box.style.top = (event.clientY - at.top + 12) + "px";
      box.style.display = "block";
    }

    function pickable(model) {
      if (OFF || !model || typeof model.setClickable !== "function") return;
      if (model.selectedAtoms({}).length > MAX_PICKABLE_ATOMS) return;
      model.setClickable({}, true, clicked);
      model.setHoverable({}, true, hovered, hideName);
      model.vaskPickableAtoms = model.atoms;
    }

    // The page's pointer: the press and release around a click, and the
    // pointer leaving the viewer (3Dmol only hears moves within it).
    if (viewer && typeof viewer.getCanvas === "function" && typeof document !== "undefined" &&
        document.body && typeof document.body.addEventListener === "function") {
      var canvas = viewer.getCanvas();
      var area = canvas.parentNode;
      box = document.createElement("div");
      box.className = "vask-hover";
      box.style.display = "none";
      area.appendChild(box);
      canvas.addEventListener("mousedown", function (e) {
        pressed = true;
        down = { x: e.pageX, y: e.pageY, button: e.button };
        hideName();
      });
      // After 3Dmol's own handler on the same element (it was made first), so
      // a release that picked nothing is known to have hit empty space.
      document.body.addEventListener("mouseup", function (e) {
        pressed = false;
        var click = down && down.button === 0 && e.pageX === down.x && e.pageY === down.y;
        down = null;
        if (click && pickedBy !== e) clickedNothing();
      });
      // A release outside the page is never heard: a move with no button
      // held says the press is over.
      var moved = function (e) {
        inside = true;
        if (e.buttons === 0) pressed = false;
      };
      area.addEventListener("mouseenter", moved);
      area.addEventListener("mousemove", moved);
      area.addEventListener("mouseleave", function () {
        inside = false;
        hideName();
        // So the same atom shows its name again when the pointer comes back.
        if (typeof viewer.setHover === "function") viewer.setHover(null);
      });
    }

    return {
      commands: {},
      loaded: pickable,
      moved: function () {
        // Another frame is other atom objects: they are made pickable too,
        // and the picked atoms are the same atoms there. A trajectory moves
        // the same atoms, whose shapes follow them (inplace.js): made
        // pickable again, 3Dmol would make their whole drawing anew.
        hideName();
        scene.shown.forEach(function (s) {
          if (s.model && s.model.vaskPickableAtoms !== s.model.atoms) pickable(s.model);
        });
      },
      // The scene let go of a deleted molecule's picks; its name may be shown.
      removed: function () {
        hideName();
      },
      cleared: function () {
        scene.picks.splice(0);
        scene.picksChanged();
        hideName();
      },
      state: function () {
        return { picked: scene.picks.length, hoverName: box && box.style.display !== "none" ? box.textContent : "" };
      }
    };
  }

  return { install: install, describe: describe, shortName: shortName, picked: picked, MAX_PICKED: MAX_PICKED };
});
