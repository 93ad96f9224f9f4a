// Statements that tell about atoms rather than draw them differently:
// count, select, label, measure.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskAnnotation = api;
})(typeof self !== "undefined" ? self : this, function (S) {
  "use strict";

  var fail = S.fail;
  var LABEL_KINDS = ["name", "element", "residue", "index", "serial"];
  var MEASURE_COLOUR = 0xffff66;
  var MAX_LABELS = 10000;
  // A label is a texture of its text: a long one holds the page for good
  // and shows nothing anyone can read.
  var MAX_LABEL_CHARS = 200;
  var MAX_NAME_CHARS = 64;
  var ORDINALS = ["first", "second", "third", "fourth"];

  function sub(a, b) { return [a.x - b.x, a.y - b.y, a.z - b.z]; }
  function dot(u, v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }
  function cross(u, v) {
    return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
  }
  function norm(u) { return Math.sqrt(dot(u, u)); }

  function distance(a, b) { return norm(sub(a, b)); }

  // The angle at b, in degrees.
  function angle(a, b, c) {
    var u = sub(a, b);
    var v = sub(c, b);
    var cos = dot(u, v) / (norm(u) * norm(v));
    return Math.acos(Math.max(-1, Math.min(1, cos))) * 180 / Math.PI;
  }

  // The dihedral about b-c, from -180 to 180 degrees.
  function torsion(a, b, c, d) {
    var b1 = sub(b, a);
    var b2 = sub(c, b);
    var b3 = sub(d, c);
    var n1 = cross(b1, b2);
    var n2 = cross(b2, b3);
    var y = norm(b2) * dot(b1, n2);
    var x = dot(n1, n2);
    return Math.atan2(y, x) * 180 / Math.PI;
  }

  function fixed(value, decimals) {
    var text = value.toFixed(decimals);
    // No "-0.0" for a flat torsion.
    return Number(text) === 0 ? (0).toFixed(decimals) : text;
  }

  function labelText(a, kind) {
    switch (kind) {
      case "element": return a.elem || "";
      case "residue": return (a.resn || "") + " " + (a.resi !== undefined ? a.resi : "");
      case "index": return String(a.index);
      case "serial": return a.serial !== undefined ? String(a.serial) : "";
      default: return a.atom || a.elem || "";
    }
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;
    var labels = [];     // { model, index, label }
    var measures = [];   // { shapes: [...], label }

    function atomsOf(arg) {
      ctx.needViewer();
      if (!scene.shown.length) fail("there is no molecule shown; load one first");
      return ctx.select(arg);
    }

    function label(arg) {
      var w = S.firstWord(arg);
      if (w.word.toLowerCase() === "off") {
        var off = atomsOf(w.rest);
        var flags = scene.flagsOf(off);
        var keep = labels.filter(function (l) {
          var f = flags.get(l.model);
          return f === undefined || f[l.index] !== 1;
        });
        // 3Dmol redraws after each label it removes, so all go at once and
        // those that stay are made again.
        if (keep.length < labels.length) {
          removeAllLabels();
          labels = keep.map(function (l) {
            return { model: l.model, index: l.index, text: l.text, options: l.options,
              label: viewer.addLabel(l.text, Object.assign({}, l.options), undefined, true) };
          });
        }
        ctx.render();
        return;
      }
      var kind = "name";
      var text = null;
      var selText = arg;
      var quoted = /^([\s\S]*?)\s*"([^"]*)"$/.exec(arg);
      if (quoted) {
        selText = quoted[1];
        text = quoted[2];
        if (text.length > MAX_LABEL_CHARS) {
          fail("the label text is " + text.length.toLocaleString("en") + " characters long, and a label takes at most " +
            MAX_LABEL_CHARS);
        }
      } else {
        var last = S.lastWord(arg);
        if (LABEL_KINDS.indexOf(last.word.toLowerCase()) >= 0 && last.before !== "") {
          kind = last.word.toLowerCase();
          selText = last.before;
        }
      }
      if (selText.trim() === "") fail("label needs a selection, for example label resi 10 residue");
      var atoms;
      try {
        atoms = atomsOf(selText);
      } catch (e) {
        // A mistyped label kind reads as a stray selection word: say both.
        var end = S.lastWord(arg);
        if (e instanceof S.ScriptError && selText === arg && end.before !== "" &&
            e.message.indexOf("'" + end.word + "'") === 0) {
          fail(e.message + "; if it is meant as what to write, label takes " + LABEL_KINDS.join(", ") +
            " or \"TEXT\"");
        }
        throw e;
      }
      // Each label is a texture of its own: a whole protein of them would
      // hold the page for minutes and show nothing readable.
      if (labels.length + atoms.length > MAX_LABELS) {
        fail("that makes " + (labels.length + atoms.length) + " labels, and the view takes at most " + MAX_LABELS +
          " (label fewer atoms, for example with and name CA)");
      }
      atoms.forEach(function (a) {
        var shown = text !== null ? text : labelText(a, kind);
        var options = {
          position: { x: a.x, y: a.y, z: a.z },
          fontSize: 12,
          fontColor: "white",
          backgroundColor: "black",
          backgroundOpacity: 0.6,
          inFront: true
        };
        // 3Dmol keeps the options object; ours stays apart for remaking.
        var made = viewer.addLabel(shown, Object.assign({}, options), undefined, true);
        labels.push({ model: a.model, index: a.index, text: shown, options: options, label: made });
      });
      ctx.render();
    }

    // Every atom label at once: 3Dmol removes one label at a time with a
    // search and a redraw each, too slow for a thousand. Measure labels are
    // few and are put back.
    function removeAllLabels() {
      // 3Dmol draws after removing; the statement's own draw comes later.
      ctx.quietly(function () { viewer.removeAllLabels(); });
      labels = [];
      measures.forEach(function (m) { m.label = viewer.addLabel(m.text, Object.assign({}, m.options), undefined, true); });
    }

    function clearMeasures() {
      measures.forEach(function (m) {
        m.shapes.forEach(function (s) { viewer.removeShape(s); });
        ctx.quietly(function () { viewer.removeLabel(m.label); });
      });
      measures = [];
    }

    function dashed(a, b) {
      return viewer.addCylinder({
        start: { x: a.x, y: a.y, z: a.z },
        end: { x: b.x, y: b.y, z: b.z },
        radius: 0.06,
        dashed: true,
        dashLength: 0.25,
        gapLength: 0.15,
        color: MEASURE_COLOUR,
        fromCap: 1,
        toCap: 1
      });
    }

    // The text, dashed lines and label of a measurement over these atoms.
    function draw(m, atoms) {
      var at;
      if (atoms.length === 2) {
        m.value = { distance: distance(atoms[0], atoms[1]) };
        m.text = "distance " + fixed(m.value.distance, 2) + " Å";
        at = [atoms[0], atoms[1]];
      } else if (atoms.length === 3) {
        m.value = { angle: angle(atoms[0], atoms[1], atoms[2]) };
        m.text = "angle " + fixed(m.value.angle, 1) + "°";
        at = [atoms[1]];
      } else {
        m.value = { torsion: torsion(atoms[0], atoms[1], atoms[2], atoms[3]) };
        m.text = "torsion " + fixed(m.value.torsion, 1) + "°";
        at = [atoms[1], atoms[2]];
      }
      m.shapes = [];
      for (var i = 0; i + 1 < atoms.length; i++) m.shapes.push(dashed(atoms[i], atoms[i + 1]));
      var centre = { x: 0, y: 0, z: 0 };
      at.forEach(function (a) {
        centre.x += a.x / at.length;
        centre.y += a.y / at.length;
        centre.z += a.z / at.length;
      });
      m.options = {
        position: centre,
        fontSize: 14,
        fontColor: "yellow",
        backgroundColor: "black",
        backgroundOpacity: 0.5,
        inFront: true
      };
      m.label = viewer.addLabel(m.text, Object.assign({}, m.options), undefined, true);
    }

    // After a frame change the same atoms stand elsewhere: labels move with
    // them and measurements are made again over the new positions.
    function moved() {
      if (!labels.length && !measures.length) return;
      var find = scene.finder();
      labels.forEach(function (l) {
        var a = find(l);
        var sprite = l.label && l.label.sprite;
        if (!a || !sprite || !sprite.position) return;
        l.options.position = { x: a.x, y: a.y, z: a.z };
        sprite.position.set(a.x, a.y, a.z);
      });
      if (!measures.length) return;
      var again = measures;
      clearMeasures();
      again.forEach(function (old) {
        var atoms = old.ids.map(find);
        if (atoms.some(function (a) { return !a; })) return;
        var m = { ids: old.ids };
        draw(m, atoms);
        measures.push(m);
      });
    }

    function measure(arg) {
      if (arg.toLowerCase() === "off") {
        ctx.needViewer();
        clearMeasures();
        ctx.render();
        return;
      }
      var parts = S.splitList(arg);
      // The atoms clicked in the view, in click order.
      if (parts.length === 1 && parts[0].toLowerCase() === "picked") {
        atomsOf("picked");
        var picked = scene.picked();
        if (picked.length < 2) {
          fail("measure picked needs two, three or four picked atoms, and " +
            (picked.length === 1 ? "one is" : "none are") + " picked (click atoms in the view to pick them)");
        }
        measureAtoms(picked);
        return;
      }
      if (arg === "" || parts.length < 2 || parts.length > 4) {
        fail("measure takes two, three or four selections of one atom each, separated by commas");
      }
      var atoms = parts.map(function (text, i) {
        if (text === "") fail("the " + ORDINALS[i] + " selection is empty");
        var found = atomsOf(text);
        if (found.length !== 1) {
          fail("the " + ORDINALS[i] + " selection '" + text + "' has " + S.plural(found.length, "atom", "atoms") +
            ", and measure needs exactly one");
        }
        return found[0];
      });
      measureAtoms(atoms);
    }

    function measureAtoms(atoms) {
      var m = { ids: atoms.map(function (a) { return { model: a.model, index: a.index }; }) };
      draw(m, atoms);
      measures.push(m);
      ctx.render();
      ctx.report(m.text, m.value);
    }

    return {
      commands: {
        count: {
          usage: "count SEL",
          about: "says how many atoms SEL has",
          example: "count elem C",
          group: "selections",
          examples: ["count byres protein within 5 of ligand"],
          strip: "`N atoms` (`1 atom`)",
          run: function (arg) {
            if (arg === "") fail("count needs a selection, for example count all");
            var n = ctx.select(arg).length;
            ctx.report(S.plural(n, "atom", "atoms"), n);
          }
        },
        select: {
          usage: "select NAME SEL",
          about: "names the atoms of SEL, so NAME can stand for them in later selections",
          example: "select pocket byres (protein within 5 of ligand)",
          group: "selections",
          examples: ["select lig ligand"],
          strip: "`NAME: N atoms`",
          run: function (arg) {
            var w = S.firstWord(arg);
            if (w.word === "") fail("select needs a name and a selection, for example select site resi 10-20");
            if (w.word.length > MAX_NAME_CHARS) {
              fail("the name '" + w.word.slice(0, 20) + "…' is " + w.word.length.toLocaleString("en") +
                " characters long, and a name takes at most " + MAX_NAME_CHARS);
            }
            if (!/^[A-Za-z0-9_]+$/.test(w.word) || /^[0-9]+$/.test(w.word)) {
              fail("'" + w.word + "' is not a name: use letters, digits and _, not only digits");
            }
            var sel = ctx.selection;
            if (sel && sel.isKeyword && sel.isKeyword(w.word)) {
              fail("'" + w.word + "' is a word of the selection language and cannot be a name");
            }
            if (w.rest === "") fail("select needs a selection after the name " + w.word);
            var atoms = ctx.select(w.rest);
            scene.nameSelection(w.word, atoms);
            ctx.report(w.word + ": " + S.plural(atoms.length, "atom", "atoms"), atoms.length);
          }
        },
        label: {
          usage: "label SEL [name|element|residue|index|serial|\"TEXT\"] or label off [SEL]",
          about: "puts a label on each atom of SEL (its atom name unless told otherwise); label off removes them",
          example: "label resi 25 and name CA residue",
          group: "labels",
          examples: ["label ligand and elem N element", "label off"],
          options: [["name", "the atom name (the start)"], ["element", "the element"], ["residue", "the residue, `ASP 25`"], ["index", "the atom's index in its molecule"], ["serial", "the atom number in the file"], ["\"TEXT\"", "the text given (at most 200 characters)"], ["off [SEL]", "takes the labels of SEL away (all of them without SEL)"]],
          strip: "nothing of its own",
          run: label
        },
        measure: {
          usage: "measure SEL, SEL[, SEL[, SEL]], measure picked or measure off",
          about: "distance, angle or torsion between one-atom selections, or the atoms picked in the view " +
            "in click order, drawn as a dashed line",
          example: "measure chain A and resi 25 and name CA, chain B and resi 25 and name CA",
          group: "labels",
          examples: ["measure chain A and resi 25 and name N, chain A and resi 25 and name CA, chain A and resi 25 and name C", "measure off"],
          options: [["picked", "the two, three or four atoms picked with the pointer, in click order"], ["off", "takes every measurement away"]],
          strip: "`distance 3.81 Å`, `angle 87.0°` (at the middle atom) or `torsion -66.2°` (−180 to 180)",
          run: measure
        }
      },
      moved: moved,
      // A molecule deleted: its atoms' labels and the measurements that
      // touch it go.
      removed: function (ids) {
        labels = labels.filter(function (l) {
          if (!ids.has(l.model)) return true;
          ctx.quietly(function () { viewer.removeLabel(l.label); });
          return false;
        });
        measures = measures.filter(function (m) {
          if (!m.ids.some(function (id) { return ids.has(id.model); })) return true;
          m.shapes.forEach(function (s) { viewer.removeShape(s); });
          ctx.quietly(function () { viewer.removeLabel(m.label); });
          return false;
        });
      },
      cleared: function () {
        // The viewer dropped the molecules; these would float over nothing.
        clearMeasures();
        if (labels.length) removeAllLabels();
      },
      state: function () {
        return {
          labels: labels.length,
          measures: measures.length,
          shapes: measures.reduce(function (n, m) { return n + m.shapes.length; }, 0)
        };
      }
    };
  }

  return {
    install: install, distance: distance, angle: angle, torsion: torsion,
    MAX_LABELS: MAX_LABELS, MAX_LABEL_CHARS: MAX_LABEL_CHARS, MAX_NAME_CHARS: MAX_NAME_CHARS
  };
});
