// Statements on how atoms are drawn: style, show, hide, color.
//
// 3Dmol keeps each atom's representations in atom.style ({ stick: {...},
// cartoon: {...} }). A statement groups the selected atoms by what they show
// now, works out the new style once per group and hands 3Dmol one setStyle
// per group: a handful of calls however many atoms there are. The surface
// is surface.js's, what the colour words mean colourwords.js's.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./statements.js"), require("./surface.js"), require("./colourwords.js"))
    : factory(root.VaskStatements, root.VaskSurface, root.VaskColourWords);
  if (node) module.exports = api;
  else root.VaskRepresentation = api;
})(typeof self !== "undefined" ? self : this, function (S, Surface, ColourWords) {
  "use strict";

  var fail = S.fail;

  // Representation word -> the 3Dmol style it stands for.
  var REPS = {
    "ball-and-stick": { stick: { radius: 0.15 }, sphere: { scale: 0.25 } },
    stick: { stick: {} },
    sphere: { sphere: {} },
    line: { line: {} },
    cartoon: { cartoon: { color: "spectrum" } }
  };
  // From this many atoms a molecule that is not a protein is first drawn as
  // spheres (see defaultLook).
  var LARGE_ATOMS = 50000;
  var REP_NAMES = "line, stick, ball-and-stick, sphere, cartoon or surface";

  // Residues a ribbon can be drawn through.
  function isChainAtom(a) {
    return !!a.resn && !a.hetflag && (a.atom === "CA" || a.atom === "P");
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;
    var ids = new WeakMap();
    var nextId = 1;
    // The colour each atom was given by `color`, by molecule and index, kept
    // apart from its representations so an atom that shows nothing (or only
    // the surface) keeps it for what is shown on it later.
    var given = new Map();

    function idOf(value) {
      if (value === null || typeof value !== "object") return String(value);
      var id = ids.get(value);
      if (!id) {
        id = nextId++;
        ids.set(value, id);
      }
      return id;
    }

    // 3Dmol gives each atom its own copy of each representation's options,
    // so looks are told apart by content; nested objects (colour schemes)
    // stay shared, and count by identity.
    function signature(style) {
      var out = "";
      for (var key in style) {
        var value = style[key];
        out += key + "{";
        if (value && typeof value === "object") {
          for (var p in value) {
            var v = value[p];
            out += p + "=" + (v !== null && typeof v === "object" ? "#" + idOf(v) : typeof v + String(v)) + ",";
          }
        } else {
          out += String(value);
        }
        out += "}";
      }
      return out;
    }

    function givenColour(a) {
      var list = given.get(a.model);
      return (list && list[a.index]) || null;
    }

    var surface = Surface.createSurface(ctx, givenColour);
    // For the copies of atoms (assemblies.js) to keep the colours given.
    ctx.givenColours = { of: givenColour, give: function (a, colour) { give([a], colour); } };

    function give(atoms, colour) {
      for (var i = 0; i < atoms.length; i++) {
        var a = atoms[i];
        var list = given.get(a.model);
        if (!list) {
          list = [];
          given.set(a.model, list);
        }
        list[a.index] = colour;
      }
    }

    // Applies change(oldStyle, givenColour) -> newStyle to each group of
    // atoms that share a style and a given colour; `change` sees each such
    // pair once.
    function restyle(atoms, change) {
      var groups = new Map();
      for (var i = 0; i < atoms.length; i++) {
        var a = atoms[i];
        var colour = givenColour(a);
        var key = signature(a.style) + "|" + idOf(colour);
        var g = groups.get(key);
        if (!g) {
          g = { style: a.style || {}, colour: colour, atoms: [] };
          groups.set(key, g);
        }
        g.atoms.push(a);
      }
      groups.forEach(function (g) {
        viewer.setStyle(scene.selector(g.atoms), change(g.style, g.colour));
      });
    }

    function coloured(value, colour) {
      var out = {};
      Object.keys(value).forEach(function (k) { out[k] = value[k]; });
      delete out.color;
      delete out.colorscheme;
      if (!colour) return out;
      Object.keys(colour).forEach(function (k) { out[k] = colour[k]; });
      out.vaskColour = colour;
      return out;
    }

    // Cartoons as quality.js wants them for the atoms shown: flat ribbons
    // from its size on (thickness 0; the language sets no thickness, so 0
    // is only ever this).
    function flat() {
      return !!ctx.flatCartoon && ctx.flatCartoon(scene.atoms().length);
    }

    function ribbons(cartoon, thin) {
      var out = {};
      Object.keys(cartoon).forEach(function (k) { out[k] = cartoon[k]; });
      if (thin) out.thickness = 0;
      else delete out.thickness;
      return out;
    }

    function repStyle(rep, colour) {
      var out = {};
      Object.keys(REPS[rep]).forEach(function (k) {
        out[k] = colour ? coloured(REPS[rep][k], colour) : REPS[rep][k];
      });
      if (out.cartoon && flat()) out.cartoon = ribbons(out.cartoon, true);
      return out;
    }

    // After quality changes: every cartoon shown, flat or not as it now says;
    // atoms: as for that many shown (assemblies.js, before it adds copies
    // that take the looks of those shown).
    ctx.restyleCartoons = function (atoms) {
      var thin = atoms === undefined ? flat() : !!ctx.flatCartoon && ctx.flatCartoon(atoms);
      var differ = scene.atoms().filter(function (a) {
        return a.style && a.style.cartoon && (a.style.cartoon.thickness === 0) !== thin;
      });
      if (!differ.length) return;
      restyle(differ, function (old) {
        var out = {};
        Object.keys(old).forEach(function (k) { out[k] = old[k]; });
        out.cartoon = ribbons(old.cartoon, thin);
        return out;
      });
    };

    // What each statement takes: style draws atoms only, hide also takes
    // everything.
    function repChoices(statement) {
      if (statement === "style") return REP_NAMES.replace(" or surface", "").replace(", cartoon", " or cartoon");
      if (statement === "hide") return REP_NAMES.replace(" or surface", ", surface or everything");
      return REP_NAMES;
    }

    function parseRep(word, statement) {
      var rep = word.toLowerCase();
      if (rep === "surface" || Object.prototype.hasOwnProperty.call(REPS, rep)) return rep;
      fail(word === "" ? statement + " needs one of " + repChoices(statement)
        : "'" + word + "' is not a " + (statement === "style" ? "style" : "representation") + " (use " +
          repChoices(statement) + ")");
    }

    function shownAtoms(arg) {
      ctx.needViewer();
      if (!scene.shown.length) fail("there is no molecule shown; load one first");
      return ctx.select(arg);
    }

    function needChain(rep, atoms) {
      // 3Dmol draws a cartoon from residues and fails on bare atoms.
      if (rep === "cartoon" && !atoms.some(isChainAtom)) {
        fail("cartoon needs a protein or nucleic acid chain, and " +
          (atoms.length === scene.atoms().length ? "this molecule has none" : "the selection has none"));
      }
    }

    async function show(arg, only) {
      var w = S.firstWord(arg);
      var rep = parseRep(w.word, only ? "style" : "show");
      if (only && rep === "surface") fail("style takes a drawing of atoms; use show surface for a surface");
      var atoms = shownAtoms(w.rest);
      if (rep === "surface") {
        await surface.change(atoms, true);
      } else {
        needChain(rep, atoms);
        restyle(atoms, function (old, colour) {
          if (only) return repStyle(rep, colour);
          var out = {};
          Object.keys(old).forEach(function (k) { out[k] = old[k]; });
          var add = repStyle(rep, colour);
          Object.keys(add).forEach(function (k) { out[k] = add[k]; });
          return out;
        });
      }
      ctx.render();
    }

    async function hide(arg) {
      var w = S.firstWord(arg);
      var every = w.word.toLowerCase() === "everything";
      var rep = every ? null : parseRep(w.word, "hide");
      var atoms = shownAtoms(w.rest);
      if (every || rep === "surface") await surface.change(atoms, false);
      if (rep !== "surface") {
        var drop = every ? null : Object.keys(REPS[rep]);
        restyle(atoms, function (old) {
          var out = {};
          if (drop) {
            Object.keys(old).forEach(function (k) { if (drop.indexOf(k) < 0) out[k] = old[k]; });
          }
          return out;
        });
      }
      ctx.render();
    }

    async function color(arg) {
      var w = S.takeColourWord(arg);
      ColourWords.check(w.word, ctx.colours);
      var atoms = shownAtoms(w.rest);
      var plan = ColourWords.plan(w.word, atoms, ctx.colours);
      plan.forEach(function (step) {
        restyle(step.atoms, function (old) {
          var out = {};
          Object.keys(old).forEach(function (k) { out[k] = coloured(old[k], step.colour); });
          return out;
        });
        give(step.atoms, step.colour);
      });
      await surface.recolour(atoms, scene);
      ctx.render();
    }

    // The look a molecule gets when it is loaded: one pass over its atoms
    // finds the ribbon's residues and the ligands, then one style for every
    // atom and one for the ligands alone (3Dmol's test of every atom against
    // a selection of hetatm but not water took a tenth of a second at
    // 100,000 atoms, and more than half a second at 300,000).
    function defaultLook(model, atoms) {
      var alphaCarbons = 0;
      var ligands = null;
      for (var i = 0; i < atoms.length; i++) {
        var a = atoms[i];
        if (a.hetflag) {
          if (a.resn !== "HOH" && a.resn !== "WAT") (ligands || (ligands = new Map())).set(a.index, true);
        } else if (a.atom === "CA" && a.resn) {
          alphaCarbons++;
        }
      }
      // A chain of ten residues is where a ribbon starts to say more than sticks.
      if (alphaCarbons >= 10) {
        model.setStyle({}, repStyle("cartoon", null));
        // Every frame's atoms share their index with the first frame's.
        var chosen = ligands;
        if (chosen) {
          model.setStyle({ predicate: function (atom) { return chosen.has(atom.index); } }, REPS["ball-and-stick"]);
        }
      } else if (atoms.length >= LARGE_ATOMS) {
        // Balls and sticks of this many atoms take seconds to build and
        // draw; spheres alone are the cheapest look that still shows shape.
        model.setStyle({}, REPS.sphere);
        ctx.report(atoms.length.toLocaleString("en") + " atoms, drawn as spheres to be quick " +
          "(style ball-and-stick gives the usual look)");
      } else {
        model.setStyle({}, REPS["ball-and-stick"]);
      }
    }

    ctx.defaultLook = defaultLook;

    return {
      commands: {
        style: {
          usage: "style REP [SEL]",
          about: "draws SEL (all atoms when left out) only as REP: " + REP_NAMES.replace(" or surface", ""),
          example: "style stick ligand",
          group: "looks",
          examples: ["style cartoon", "style ball-and-stick resi 25"],
          options: [["line", "thin lines for the bonds"], ["stick", "sticks for the bonds"], ["ball-and-stick", "spheres for the atoms, sticks for the bonds"], ["sphere", "each atom a sphere of its van der Waals radius"], ["cartoon", "ribbons along the chain (only for a protein or nucleic acid chain)"]],
          strip: "nothing of its own",
          run: function (arg) { return show(arg, true); }
        },
        show: {
          usage: "show REP [SEL]",
          about: "adds the representation REP (" + REP_NAMES + ") to SEL",
          example: "show sphere resn HOH",
          group: "looks",
          examples: ["show surface ligand"],
          options: [["line, stick, ball-and-stick, sphere, cartoon", "as for `style`"], ["surface", "one surface over every atom shown with `show surface`"]],
          strip: "nothing of its own",
          run: function (arg) { return show(arg, false); }
        },
        hide: {
          usage: "hide REP [SEL] or hide everything [SEL]",
          about: "removes REP, or every representation, from SEL",
          example: "hide everything water",
          group: "looks",
          examples: ["hide cartoon"],
          options: [["everything", "every representation and the surface"]],
          strip: "nothing of its own",
          run: hide
        },
        color: {
          usage: "color COLOUR [SEL]",
          about: "colours what SEL shows: a colour name, #rrggbb, [r,g,b], element, chain, spectrum, bfactor or ss",
          example: "color red ligand",
          group: "looks",
          examples: ["color spectrum", "color element ligand", "color [255,128,0] resi 25"],
          options: [["element", "by element (3Dmol's colours: carbon grey, oxygen red, nitrogen blue …)"], ["chain", "a colour per chain"], ["spectrum", "a rainbow along each chain"], ["bfactor", "by B-factor, blue steady to red mobile"], ["ss", "by secondary structure: helix, sheet, loop"]],
          strip: "nothing of its own",
          run: color
        }
      },
      removed: function (ids) {
        ids.forEach(function (id) { given.delete(id); });
        surface.removed(ids);
      },
      cleared: function () {
        surface.cleared();
        given = new Map();
      },
      state: function () {
        return { surfaces: surface.count() };
      }
    };
  }

  // The words REP may be, as the script box completes them.
  var WORDS = Object.keys(REPS).concat(["surface"]);

  return { install: install, REPS: REPS, WORDS: WORDS, MAX_SURFACE_ATOMS: Surface.MAX_SURFACE_ATOMS };
});
