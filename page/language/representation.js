// Statements on how atoms are drawn: style, show, hide, color.
//
// 3Dmol keeps each atom's representations in atom.style ({ stick: {...},
// cartoon: {...} }). A statement groups the selected atoms by what they show
// now, works out the new style once per group and hands 3Dmol one setStyle
// per group: a handful of calls however many atoms there are.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskRepresentation = api;
})(typeof self !== "undefined" ? self : this, function (S) {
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
  var SURFACE_OPACITY = 0.85;
  // 3Dmol builds a surface on a grid over its atoms, in memory that grows
  // with them; past this many atoms it takes minutes and may take the page
  // down with it.
  var MAX_SURFACE_ATOMS = 30000;

  var SCHEMES = {
    element: { colorscheme: "default" },
    chain: { colorscheme: "chain" },
    ss: { colorscheme: "ssPyMol" }
  };

  // Residues a ribbon can be drawn through.
  function isChainAtom(a) {
    return !!a.resn && !a.hetflag && (a.atom === "CA" || a.atom === "P");
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;
    var ids = new WeakMap();
    var nextId = 1;
    var surface = null;          // { id, flags } of the one surface shown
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

    // The surface wears each atom's given colour (3Dmol asks per atom);
    // atoms never coloured keep 3Dmol's element colour.
    function surfaceColour(a) {
      var colour = givenColour(a);
      if (!colour) return a.color;
      if (ctx.colourFromStyle) return ctx.colourFromStyle(a, colour);
      return colour.color !== undefined ? colour.color : a.color;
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

    // After quality changes: every cartoon shown, flat or not as it now says.
    ctx.restyleCartoons = function () {
      var thin = flat();
      var atoms = scene.atoms().filter(function (a) {
        return a.style && a.style.cartoon && (a.style.cartoon.thickness === 0) !== thin;
      });
      if (!atoms.length) return;
      restyle(atoms, function (old) {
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

    function redrawSurface() {
      var old = surface;
      surface = null;
      if (old && old.id !== null) ctx.quietly(function () { viewer.removeSurface(old.id); });
      if (!old || !old.flags.size) return Promise.resolve();
      var flags = old.flags;
      var sel = {
        predicate: function (a) {
          var f = flags.get(a.model);
          return f !== undefined && f[a.index] === 1;
        }
      };
      var style = { opacity: SURFACE_OPACITY, colorfunc: surfaceColour };
      var made = viewer.addSurface("VDW", style, sel, sel);
      surface = { id: made && made.surfid !== undefined ? made.surfid : made, flags: flags };
      return Promise.resolve(made).then(function (id) {
        if (surface && surface.flags === flags && typeof id === "number") surface.id = id;
      });
    }

    function changeSurface(atoms, on) {
      // A copy, so a surface refused as too big leaves the one shown as it was.
      var flags = new Map();
      if (surface) surface.flags.forEach(function (f, model) { flags.set(model, f.slice()); });
      for (var i = 0; i < atoms.length; i++) {
        var a = atoms[i];
        var f = flags.get(a.model);
        if (!f) {
          if (!on) continue;
          f = [];
          flags.set(a.model, f);
        }
        f[a.index] = on ? 1 : 0;
      }
      var covered = 0;
      flags.forEach(function (f, model) {
        var n = 0;
        for (var k = 0; k < f.length; k++) if (f[k] === 1) n++;
        if (!n) flags.delete(model);
        covered += n;
      });
      if (on && covered > MAX_SURFACE_ATOMS) {
        fail("a surface over " + covered.toLocaleString("en") + " atoms is more than the viewer builds (at most " +
          MAX_SURFACE_ATOMS.toLocaleString("en") + "); show it on part of the molecule, for example show surface chain A");
      }
      surface = surface || { id: null, flags: flags };
      surface.flags = flags;
      return redrawSurface();
    }

    async function show(arg, only) {
      var w = S.firstWord(arg);
      var rep = parseRep(w.word, only ? "style" : "show");
      if (only && rep === "surface") fail("style takes a drawing of atoms; use show surface for a surface");
      var atoms = shownAtoms(w.rest);
      if (rep === "surface") {
        await changeSurface(atoms, true);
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
      if (every || rep === "surface") await changeSurface(atoms, false);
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

    function range(atoms, prop) {
      var lo = Infinity;
      var hi = -Infinity;
      for (var i = 0; i < atoms.length; i++) {
        var v = atoms[i][prop];
        if (typeof v === "number" && isFinite(v)) {
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
      }
      return lo <= hi ? [lo, hi] : null;
    }

    // Colour word -> list of { atoms, colour } to apply.
    function colourPlan(word, atoms) {
      var key = word.toLowerCase();
      if (Object.prototype.hasOwnProperty.call(SCHEMES, key)) return [{ atoms: atoms, colour: SCHEMES[key] }];
      if (key === "bfactor") {
        var b = range(atoms, "b");
        if (!b) fail("these atoms carry no B-factors");
        // Blue for the steady atoms, red for the mobile ones.
        return [{ atoms: atoms, colour: { colorscheme: { prop: "b", gradient: "rwb", min: b[1], max: b[0] === b[1] ? b[0] - 1 : b[0] } } }];
      }
      if (key === "spectrum") {
        // A rainbow along each chain of each molecule, from its first residue.
        var chains = new Map();
        atoms.forEach(function (a) {
          var k = a.model + "/" + (a.chain || "");
          if (!chains.has(k)) chains.set(k, []);
          chains.get(k).push(a);
        });
        var plan = [];
        chains.forEach(function (list) {
          var prop = range(list, "resi") ? "resi" : "index";
          var r = range(list, prop) || [0, 0];
          plan.push({
            atoms: list,
            colour: { colorscheme: { prop: prop, gradient: "roygb", min: r[0], max: r[1] > r[0] ? r[1] : r[0] + 1 } }
          });
        });
        return plan;
      }
      return [{ atoms: atoms, colour: { color: S.parseColour(word, ctx.colours) } }];
    }

    async function color(arg) {
      var w = S.takeColourWord(arg);
      if (w.word === "") fail("color needs a colour: a name, #rrggbb, [r,g,b], element, chain, spectrum, bfactor or ss");
      var key = w.word.toLowerCase();
      if (!SCHEMES[key] && key !== "bfactor" && key !== "spectrum") S.parseColour(w.word, ctx.colours);
      var atoms = shownAtoms(w.rest);
      var plan = colourPlan(w.word, atoms);
      plan.forEach(function (step) {
        restyle(step.atoms, function (old) {
          var out = {};
          Object.keys(old).forEach(function (k) { out[k] = coloured(old[k], step.colour); });
          return out;
        });
        give(step.atoms, step.colour);
      });
      if (surface && atoms.some(function (a) { return scene.contains(surface.flags, a); })) {
        await redrawSurface();
      }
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
          run: function (arg) { return show(arg, true); }
        },
        show: {
          usage: "show REP [SEL]",
          about: "adds the representation REP (" + REP_NAMES + ") to SEL",
          example: "show sphere resn HOH",
          run: function (arg) { return show(arg, false); }
        },
        hide: {
          usage: "hide REP [SEL] or hide everything [SEL]",
          about: "removes REP, or every representation, from SEL",
          example: "hide everything water",
          run: hide
        },
        color: {
          usage: "color COLOUR [SEL]",
          about: "colours what SEL shows: a colour name, #rrggbb, [r,g,b], element, chain, spectrum, bfactor or ss",
          example: "color red ligand",
          run: color
        }
      },
      cleared: function () {
        // 3Dmol keeps a surface after its molecule is removed.
        if (surface && surface.id !== null) {
          var id = surface.id;
          ctx.quietly(function () { viewer.removeSurface(id); });
        }
        surface = null;
        given = new Map();
      },
      state: function () {
        return { surfaces: surface && surface.flags.size ? 1 : 0 };
      }
    };
  }

  return { install: install, REPS: REPS, MAX_SURFACE_ATOMS: MAX_SURFACE_ATOMS };
});
