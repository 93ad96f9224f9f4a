// Statements that show what holds atoms together: hbonds (hydrogen bonds)
// and contacts (close pairs), drawn as dashes like measure's and reported
// pair by pair. What counts as either is interactions.js's.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(require("./statements.js"), require("./interactions.js"))
    : factory(root.VaskStatements, root.VaskInteractions);
  if (node) module.exports = api;
  else root.VaskContacts = api;
})(typeof self !== "undefined" ? self : this, function (S, Interactions) {
  "use strict";

  var fail = S.fail;
  var HBOND_COLOUR = 0xffcc00;
  var CONTACT_COLOUR = 0x66ccff;
  var DEFAULT_CONTACT = 4;
  var MAX_CONTACT = 12;
  // Tens of thousands of dashes hold the page for seconds and show nothing
  // one can read; the reply lists as many pairs as are drawn.
  var MAX_DRAWN = 5000;
  var PAIRS_A_SHAPE = 100;

  // The pieces [start, end] of a dashed line from a to b.
  function dashes(a, b, dash, gap) {
    var dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    var length = Math.sqrt(dx * dx + dy * dy + dz * dz);
    var out = [];
    if (!(length > 0)) return out;
    for (var at = 0; at < length; at += dash + gap) {
      var to = Math.min(at + dash, length);
      out.push([{ x: a.x + dx * at / length, y: a.y + dy * at / length, z: a.z + dz * at / length },
        { x: a.x + dx * to / length, y: a.y + dy * to / length, z: a.z + dz * to / length }]);
    }
    return out;
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;
    // kind -> { pairs: [{ from, to }] as { model, index } pairs, shapes }
    var shown = { hbonds: null, contacts: null };

    function atomsOf(text, which) {
      if (text === "") fail("the " + which + " selection is empty");
      var atoms = ctx.select(text);
      if (!atoms.length) fail("the " + which + " selection '" + text + "' has no atoms");
      return atoms;
    }

    // The dashes of a kind go a hundred pairs to a shape: 3Dmol makes a
    // mesh for each shape, and each piece it adds to one looks again at all
    // the shape holds, so a shape per pair or one for all held the page for
    // seconds at a thousand pairs. Hydrogen bonds are dashed cylinders
    // without caps (caps double the cost), contacts dashed lines.
    function drawn(kind, pairs) {
      var hbond = kind === "hbonds";
      var shapes = [];
      var shape = null;
      pairs.forEach(function (p, i) {
        if (i % PAIRS_A_SHAPE === 0) {
          if (shape) shape.finalize();
          shape = viewer.addShape({ color: hbond ? HBOND_COLOUR : CONTACT_COLOUR, wireframe: !hbond });
          shapes.push(shape);
        }
        var a = p[0], b = p[1];
        if (hbond) {
          shape.addDashedCylinder({ start: { x: a.x, y: a.y, z: a.z }, end: { x: b.x, y: b.y, z: b.z },
            radius: 0.06, dashLength: 0.25, gapLength: 0.15, color: HBOND_COLOUR, fromCap: 0, toCap: 0 });
        } else {
          dashes(a, b, 0.3, 0.2).forEach(function (d) { shape.addLine({ start: d[0], end: d[1] }); });
        }
      });
      if (shape) shape.finalize();
      return shapes;
    }

    function removeAll(list) {
      list.forEach(function (shape) { viewer.removeShape(shape); });
    }

    function clear(kind) {
      var s = shown[kind];
      if (!s) return;
      removeAll(s.shapes);
      shown[kind] = null;
    }

    function draw(kind, pairs) {
      clear(kind);
      var kept = pairs.slice(0, MAX_DRAWN);
      shown[kind] = {
        pairs: kept.map(function (p) {
          return { from: { model: p.from.model, index: p.from.index }, to: { model: p.to.model, index: p.to.index } };
        }),
        shapes: drawn(kind, kept.map(function (p) { return [p.from, p.to]; }))
      };
      ctx.render();
    }

    function valueOf(pairs, count) {
      return {
        count: count === undefined ? pairs.length : count,
        pairs: pairs.slice(0, MAX_DRAWN).map(function (p) {
          return [Interactions.describe(p.from), Interactions.describe(p.to), p.distance];
        })
      };
    }

    function drawnNote(n) {
      return n > MAX_DRAWN ? " (the first " + MAX_DRAWN.toLocaleString("en") + " drawn)" : "";
    }

    // Every atom of the molecules the atoms belong to, where their bonded
    // neighbours are looked for.
    function worldOf(lists) {
      var models = new Set();
      lists.forEach(function (l) { if (l) l.forEach(function (a) { models.add(a.model); }); });
      return scene.atoms().filter(function (a) { return models.has(a.model); });
    }

    function parses(text) {
      try {
        ctx.selection.compile(text);
        return true;
      } catch (e) {
        if (ctx.selection.SelectionError && e instanceof ctx.selection.SelectionError) return false;
        throw e;
      }
    }

    function needMolecule() {
      ctx.needViewer();
      if (!scene.shown.length) fail("there is no molecule shown; load one first");
    }

    // `hbonds off`, `contacts off`: nothing to find, so no molecule needed.
    function off(kind) {
      ctx.needViewer();
      clear(kind);
      ctx.render();
    }

    function hbonds(arg) {
      if (arg.toLowerCase() === "off") return off("hbonds");
      needMolecule();
      var parts = S.splitList(arg);
      if (arg === "" || parts.length > 2) {
        fail("hbonds takes one selection or two separated by a comma, for example hbonds ligand, protein");
      }
      var one = atomsOf(parts[0], "first");
      var other = parts.length === 2 ? atomsOf(parts[1], "second") : null;
      var pairs = Interactions.hydrogenBonds(one, other, worldOf([one, other]));
      draw("hbonds", pairs);
      ctx.report("hbonds: " + pairs.length.toLocaleString("en") + drawnNote(pairs.length), valueOf(pairs));
    }

    function contacts(arg) {
      if (arg.toLowerCase() === "off") return off("contacts");
      needMolecule();
      var parts = S.splitList(arg);
      if (arg === "" || parts.length !== 2) {
        fail("contacts takes two selections separated by a comma and a distance if not 4 Å, for example " +
          "contacts ligand, protein 3.5");
      }
      var second = parts[1];
      var reach = DEFAULT_CONTACT;
      var last = S.lastWord(second);
      // A number ends a selection too (`resi 25`): it is the distance only
      // where the words before it are a selection of their own.
      if (last.before !== "" && S.isNumber(last.word) && parses(last.before)) {
        reach = Number(last.word);
        second = last.before;
        if (!(reach > 0 && reach <= MAX_CONTACT)) {
          fail("'" + last.word + "' is not a distance from above 0 to " + MAX_CONTACT + " Å");
        }
      }
      var found = Interactions.contacts(atomsOf(parts[0], "first"), atomsOf(second, "second"), reach, MAX_DRAWN);
      draw("contacts", found.pairs);
      var n = found.count;
      ctx.report("contacts: " + n.toLocaleString("en") + (n === 1 ? " pair" : " pairs") + " within " + reach + " Å" +
        drawnNote(n), valueOf(found.pairs, n));
    }

    // After a frame change or a fit the same atoms stand elsewhere: the
    // dashes follow them.
    function moved() {
      if (!shown.hbonds && !shown.contacts) return;
      var find = scene.finder();
      ["hbonds", "contacts"].forEach(function (kind) {
        var s = shown[kind];
        if (!s) return;
        removeAll(s.shapes);
        s.pairs = s.pairs.filter(function (p) { return find(p.from) && find(p.to); });
        s.shapes = drawn(kind, s.pairs.map(function (p) { return [find(p.from), find(p.to)]; }));
      });
    }

    return {
      commands: {
        hbonds: {
          usage: "hbonds SEL[, SEL] or hbonds off",
          about: "finds the hydrogen bonds within SEL, or between the two selections, and draws them as dashes",
          example: "hbonds ligand, protein",
          group: "comparing",
          examples: ["hbonds ligand or resn HOH", "hbonds off"],
          options: [["off", "takes the hydrogen bonds' dashes away"]],
          strip: "`hbonds: 4`, or how many were found and `(the first 5,000 drawn)` past that",
          run: hbonds
        },
        contacts: {
          usage: "contacts SEL, SEL [DISTANCE] or contacts off",
          about: "finds the pairs of atoms, one of each selection, at most DISTANCE Å apart (4 unless told, at " +
            "most 12), and draws them as thin dashed lines",
          example: "contacts ligand, protein 3.5",
          group: "comparing",
          examples: ["contacts ligand, chain A and resi 25", "contacts off"],
          options: [["off", "takes the contacts' dashes away"]],
          strip: "`contacts: 32 pairs within 3.5 Å`, and `(the first 5,000 drawn)` past that",
          run: contacts
        }
      },
      moved: moved,
      // A molecule deleted: the dashes to its atoms go, the others stay.
      removed: function (ids) {
        ["hbonds", "contacts"].forEach(function (kind) {
          var s = shown[kind];
          if (!s) return;
          var touches = function (p) { return ids.has(p.from.model) || ids.has(p.to.model); };
          if (!s.pairs.some(touches)) return;
          var find = ctx.scene.finder();
          var left = s.pairs.filter(function (p) { return !touches(p); }).map(function (p) {
            return { from: find(p.from), to: find(p.to) };
          }).filter(function (p) { return p.from && p.to; });
          if (left.length) draw(kind, left);
          else clear(kind);
        });
      },
      cleared: function () {
        clear("hbonds");
        clear("contacts");
      },
      state: function () {
        return {
          hbonds: shown.hbonds ? shown.hbonds.pairs.length : 0,
          contacts: shown.contacts ? shown.contacts.pairs.length : 0
        };
      }
    };
  }

  return { install: install, dashes: dashes, MAX_DRAWN: MAX_DRAWN };
});
