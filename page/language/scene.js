// The molecules shown, in load order, and the atoms a selection picks out of
// them. Statement groups ask the scene for atoms and hand 3Dmol the result as
// one predicate over per-model index flags: 3Dmol's own index lists are
// searched linearly per atom, which is quadratic on a large protein.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskScene = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // selection: the VaskSelection module (compile(text) -> { select(atoms, env) }).
  function createScene(selection) {
    var shown = [];          // { model, frames, name }
    var atomsCache = null;
    var names = new Map();   // lower-case name -> flags (see flagsOf)
    var namesCache = null;
    // The atoms picked with the pointer, in click order, as { model, index }
    // (the same atoms in every frame); see picking.js.
    var picks = [];
    var pickedCache = null;

    function changed() {
      pickedCache = null;
      atomsCache = null;
      namesCache = null;
      numbers = null;
    }

    // Every atom of every molecule shown, in load order; after a frame
    // change 3Dmol hands out other atom objects, so this is rebuilt then.
    function atoms() {
      if (atomsCache) return atomsCache;
      var out = [];
      for (var i = 0; i < shown.length; i++) {
        var list = shown[i].model.selectedAtoms({});
        for (var k = 0; k < list.length; k++) out.push(list[k]);
      }
      atomsCache = out;
      return out;
    }

    var numbers = null;      // 3Dmol model id -> 1-based place in load order

    function modelNumber(atom) {
      if (!numbers) {
        numbers = new Map();
        shown.forEach(function (s, i) { numbers.set(s.model.getID(), i + 1); });
      }
      return numbers.get(atom.model) || 0;
    }

    // Atom identity that survives frame changes: model id and index.
    function flagsOf(list) {
      var flags = new Map();
      for (var i = 0; i < list.length; i++) {
        var a = list[i];
        var f = flags.get(a.model);
        if (!f) {
          f = [];
          flags.set(a.model, f);
        }
        f[a.index] = 1;
      }
      return flags;
    }

    function resolve(flags) {
      return atoms().filter(function (a) {
        var f = flags.get(a.model);
        return f !== undefined && f[a.index] === 1;
      });
    }

    function env() {
      if (!namesCache) {
        namesCache = new Map();
        names.forEach(function (flags, name) { namesCache.set(name, resolve(flags)); });
      }
      return { modelNumber: modelNumber, names: namesCache, picked: picked() };
    }

    // The picked atoms as shown now, in click order.
    function picked() {
      if (pickedCache) return pickedCache;
      var wanted = new Map();
      picks.forEach(function (p) { wanted.set(p.model + ":" + p.index, null); });
      if (picks.length) {
        var all = atoms();
        for (var i = 0; i < all.length; i++) {
          var key = all[i].model + ":" + all[i].index;
          if (wanted.has(key)) wanted.set(key, all[i]);
        }
      }
      pickedCache = picks.map(function (p) { return wanted.get(p.model + ":" + p.index); })
        .filter(function (a) { return a; });
      return pickedCache;
    }

    // The atoms SEL stands for; `text` "" means all of them. `offset` is
    // where the text stands in its statement, so errors point into that.
    function select(text, offset) {
      var all = atoms();
      if (text.trim() === "") return all;
      var compiled = selection.compile(text, offset || 0);
      return compiled.select(all, env());
    }

    // What 3Dmol holds for the atoms of SEL (its looks, their colour, where
    // they are): for tests and for looking.
    function inspect(text) {
      return select(text || "").map(function (a) {
        var reps = Object.keys(a.style || {}).filter(function (k) { return a.style[k] && !a.style[k].hidden; });
        var first = reps.length ? a.style[reps[0]] : {};
        return {
          elem: a.elem, name: a.atom, resi: a.resi, chain: a.chain,
          reps: reps, color: first.color !== undefined ? first.color : null,
          colorscheme: first.colorscheme !== undefined ? first.colorscheme : null,
          x: a.x, y: a.y, z: a.z
        };
      });
    }

    // A lookup from an atom identity ({ model, index }, as kept across frame
    // changes) to the atom shown now, or undefined where it is gone.
    function finder() {
      var byModel = new Map();
      atoms().forEach(function (a) {
        if (!byModel.has(a.model)) byModel.set(a.model, []);
        byModel.get(a.model)[a.index] = a;
      });
      return function (id) {
        var list = byModel.get(id.model);
        return list ? list[id.index] : undefined;
      };
    }

    // A 3Dmol selection for exactly these atoms, in every frame.
    function selector(list) {
      if (list.length === atoms().length) return {};
      var flags = flagsOf(list);
      return {
        predicate: function (a) {
          var f = flags.get(a.model);
          return f !== undefined && f[a.index] === 1;
        }
      };
    }

    // The molecules deleted since the last load without add, as a session
    // needs them: the journal still holds their loads, which it runs again
    // before the delete that took them ({ order, path, fetched, trajectory }).
    var departed = [];
    var loads = 0;

    // What is kept of the models with these 3Dmol ids goes with them (a
    // later molecule may be given one of their ids).
    function forgetModels(ids) {
      names.forEach(function (flags) { ids.forEach(function (id) { flags.delete(id); }); });
      for (var i = picks.length - 1; i >= 0; i--) if (ids.has(picks[i].model)) picks.splice(i, 1);
      changed();
    }

    return {
      shown: shown,
      departed: departed,
      // The next number in load order, for an entry of shown.
      nextLoad: function () { return ++loads; },
      forgetModels: forgetModels,
      changed: changed,
      atoms: atoms,
      select: select,
      inspect: inspect,
      selector: selector,
      finder: finder,
      flagsOf: flagsOf,
      contains: function (flags, a) {
        var f = flags.get(a.model);
        return f !== undefined && f[a.index] === 1;
      },
      nameSelection: function (name, list) {
        names.set(name.toLowerCase(), flagsOf(list));
        namesCache = null;
      },
      // The names given with select, as now (lower-case, as they match).
      nameList: function () { return Array.from(names.keys()); },
      forgetNames: function () {
        names.clear();
        namesCache = null;
      },
      env: env,
      picks: picks,
      picked: picked,
      picksChanged: function () { pickedCache = null; }
    };
  }

  return { createScene: createScene };
});
