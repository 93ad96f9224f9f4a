// One drawing for the copies of an assembly that look alike. Each copy is a
// 3Dmol model of its own (selections, labels and files see its atoms), but
// a copy whose atoms look as the first copy's do is not built again: the
// first copy's geometry is drawn once more, turned by the copy's operator
// (3Dmol's symmetries of a model). Sixty copies of a capsid are then built
// once; a copy given a look of its own is built and drawn by itself.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskCopyDrawing = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // A look as text, so looks made by separate calls compare whatever order
  // their options were set in; a function in it (a colour scheme's) by its
  // identity.
  var functionIds = new WeakMap();
  var nextFunction = 1;
  var keys = new WeakMap();

  function lookKey(style) {
    if (!style || typeof style !== "object") return String(style);
    var key = keys.get(style);
    if (key === undefined) {
      key = JSON.stringify(style, function (k, v) {
        if (typeof v === "function") {
          if (!functionIds.has(v)) functionIds.set(v, nextFunction++);
          return "function " + functionIds.get(v);
        }
        if (!v || typeof v !== "object" || Array.isArray(v)) return v;
        var sorted = {};
        Object.keys(v).sort().forEach(function (name) { sorted[name] = v[name]; });
        return sorted;
      });
      keys.set(style, key);
    }
    return key;
  }

  // Whether copy's atoms are first's, one for one, in the same looks.
  function sameLooks(copy, first) {
    if (copy.length !== first.length) return false;
    for (var i = 0; i < copy.length; i++) {
      var a = copy[i], b = first[i];
      if (a.from !== b.from || a.color !== b.color) return false;
      if (a.style !== b.style && lookKey(a.style) !== lookKey(b.style)) return false;
    }
    return true;
  }

  function inverse(tr) {
    var m = tr.r;
    var det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    var r = [
      [(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
        (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det],
      [(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
        (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det],
      [(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
        (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det]];
    var t = [0, 1, 2].map(function (i) { return -(r[i][0] * tr.t[0] + r[i][1] * tr.t[1] + r[i][2] * tr.t[2]); });
    return { r: r, t: t };
  }

  // p after q.
  function compose(p, q) {
    var r = [0, 1, 2].map(function (i) {
      return [0, 1, 2].map(function (j) { return p.r[i][0] * q.r[0][j] + p.r[i][1] * q.r[1][j] + p.r[i][2] * q.r[2][j]; });
    });
    var t = [0, 1, 2].map(function (i) { return p.r[i][0] * q.t[0] + p.r[i][1] * q.t[1] + p.r[i][2] * q.t[2] + p.t[i]; });
    return { r: r, t: t };
  }

  // What a model drawn by another's geometry holds instead of its own: a
  // stand-in a change of look sets to null, as it does a built one.
  var DRAWN_ELSEWHERE = { setVisible: function () {} };

  function noDrawing() {}

  // lib: the $3Dmol namespace (its Matrix4). -> { sync(groups) } where each
  // group is { first: model, copies: [{ model, transform }], transform (the
  // first's) }: called before each draw, it builds again only where a look
  // changed since the last.
  function createSharing(lib) {
    function matrix(tr) {
      var r = tr.r, t = tr.t;
      return new lib.Matrix4(r[0][0], r[0][1], r[0][2], t[0], r[1][0], r[1][1], r[1][2], t[1],
        r[2][0], r[2][1], r[2][2], t[2], 0, 0, 0, 1);
    }

    function draws(model, itself) {
      if (itself) {
        if (model.globj === noDrawing) {
          delete model.globj;
          model.molObj = null;
          model.show();
        }
      } else if (model.globj !== noDrawing) {
        model.hide();
        model.globj = noDrawing;
        model.molObj = DRAWN_ELSEWHERE;
      } else if (model.molObj === null) {
        model.molObj = DRAWN_ELSEWHERE;
      }
    }

    function changed(group) {
      if (group.first.molObj === null) return true;
      for (var i = 0; i < group.copies.length; i++) if (group.copies[i].model.molObj === null) return true;
      return false;
    }

    function share(group) {
      var firstAtoms = group.first.selectedAtoms({});
      var back = inverse(group.transform);
      var mats = [new lib.Matrix4()];
      group.copies.forEach(function (c) {
        var alike = sameLooks(c.model.selectedAtoms({}), firstAtoms);
        draws(c.model, !alike);
        if (alike) mats.push(matrix(compose(c.transform, back)));
      });
      group.first.dontDuplicateAtoms = true;
      group.first.setSymmetries(mats);
      // Only its drawing is turned: 3Dmol's surfaces would put a surface of
      // the first copy on every other (which have their own), and number
      // models by place in a way that fails once one was removed.
      if (!Object.prototype.hasOwnProperty.call(group.first, "getSymmetries")) {
        group.first.getSymmetries = function () { return [new lib.Matrix4()]; };
      }
      group.first.molObj = null;
    }

    return {
      sync: function (groups) {
        groups.forEach(function (g) { if (changed(g)) share(g); });
      },
      // The copies draw themselves again (the group is going away).
      release: function (group) {
        group.copies.forEach(function (c) { draws(c.model, true); });
      }
    };
  }

  return { createSharing: createSharing, sameLooks: sameLooks, lookKey: lookKey, inverse: inverse, compose: compose };
});
