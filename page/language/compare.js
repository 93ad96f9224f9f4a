// Statements that compare two structures: align (by sequence, then by
// least squares with outliers dropped), fit (atoms paired in order, one
// fit or one per frame) and rmsd (the same pairs, nothing moved). The
// mathematics is superpose.js's and sequencealign.js's.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(require("./statements.js"), require("./superpose.js"), require("./sequencealign.js"))
    : factory(root.VaskStatements, root.VaskSuperpose, root.VaskSequenceAlign);
  if (node) module.exports = api;
  else root.VaskCompare = api;
})(typeof self !== "undefined" ? self : this, function (S, Superpose, SequenceAlign) {
  "use strict";

  var fail = S.fail;
  var DEFAULT_CYCLES = 5;
  var DEFAULT_CUTOFF = 2.0;
  var MAX_CYCLES = 1000;
  // The alignment table is residues × residues: two chains of 5,000 fill
  // 25 million cells, a few hundred megabytes for the page.
  var MAX_CELLS = 25e6;

  // The coordinates of paired atoms (two lists as long), each atom read
  // once, the pairs with a position unknown on either side left out:
  // { mobile, target (Float64Array x y z …), count }.
  function pairCoordinates(mobile, target) {
    var n = mobile.length;
    var m = new Float64Array(3 * n), t = new Float64Array(3 * n);
    var k = 0;
    for (var i = 0; i < n; i++) {
      var a = mobile[i], b = target[i];
      var ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
      if (!(isFinite(ax) && isFinite(ay) && isFinite(az) && isFinite(bx) && isFinite(by) && isFinite(bz))) continue;
      m[k] = ax; m[k + 1] = ay; m[k + 2] = az;
      t[k] = bx; t[k + 1] = by; t[k + 2] = bz;
      k += 3;
    }
    return { mobile: m.subarray(0, k), target: t.subarray(0, k), count: k / 3 };
  }

  // The residues of a selection that a sequence has (amino acids and
  // nucleotides; ligands and waters are not in it), in the order given:
  // [{ code, atoms: Map(name -> first atom of that name) }].
  function residuesOf(atoms) {
    var out = [];
    var last = null, key = null;
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      var k = a.model + "\u0000" + a.chain + "\u0000" + a.resi + "\u0000" + a.icode + "\u0000" + a.resn;
      if (k !== key) {
        key = k;
        var code = SequenceAlign.residueCode(a.resn);
        last = code < 0 ? null : { code: code, atoms: new Map() };
        if (last) out.push(last);
      }
      if (last && !last.atoms.has(a.atom)) last.atoms.set(a.atom, a);
    }
    return out;
  }

  // Atoms of the aligned residues paired by name: { mobile, target, residues }.
  function pairByAlignment(mobile, target) {
    var rm = residuesOf(mobile), rt = residuesOf(target);
    var why = " to align by sequence (fit pairs a ligand's atoms in order)";
    if (!rm.length) fail("the first selection has no amino acids or nucleotides" + why);
    if (!rt.length) fail("the second selection has no amino acids or nucleotides" + why);
    if (rm.length * rt.length > MAX_CELLS) {
      fail("aligning " + rm.length.toLocaleString("en") + " residues with " + rt.length.toLocaleString("en") +
        " is more than the page can hold; align a chain at a time");
    }
    var result = SequenceAlign.align(rm.map(function (r) { return r.code; }), rt.map(function (r) { return r.code; }));
    var pm = [], pt = [];
    result.pairs.forEach(function (p) {
      var a = rm[p[0]].atoms, b = rt[p[1]].atoms;
      a.forEach(function (atom, name) {
        var other = b.get(name);
        if (other) {
          pm.push(atom);
          pt.push(other);
        }
      });
    });
    if (!result.pairs.length) fail("the sequences pair no residues");
    var pairs = pairCoordinates(pm, pt);
    pairs.residues = result.pairs.length;
    return pairs;
  }

  function format(r) {
    return r.toFixed(3);
  }

  function install(ctx) {
    var scene = ctx.scene;

    function side(text, which) {
      if (!scene.shown.length) fail("there is no molecule shown; load one first");
      if (text === "") fail("the " + which + " selection is empty");
      var atoms = ctx.select(text);
      if (!atoms.length) fail("the " + which + " selection '" + text + "' has no atoms");
      return atoms;
    }

    // The molecule shown that holds every atom of `atoms`, or an error.
    function moleculeOf(atoms, word) {
      var id = atoms[0].model;
      for (var i = 1; i < atoms.length; i++) {
        if (atoms[i].model !== id) {
          fail(word + " moves one molecule, and the first selection has atoms of several (narrow it with model N)");
        }
      }
      for (i = 0; i < scene.shown.length; i++) if (scene.shown[i].model.getID() === id) return scene.shown[i];
      fail("the first selection's molecule is no longer shown");
    }

    function notItself(molecule, target, word) {
      var id = molecule.model.getID();
      if (target.some(function (a) { return a.model === id; })) {
        fail(word + " moves the first selection's molecule, which holds atoms of the second too: " +
          "a molecule cannot be " + (word === "align" ? "aligned" : "fitted") + " to itself");
      }
    }

    // The frames of a molecule as 3Dmol keeps them (its atoms alone where
    // it has one).
    function framesOf(molecule) {
      var model = molecule.model;
      var frames = model.frames && model.frames.length ? model.frames.slice() : [];
      if (frames.indexOf(model.atoms) < 0 && model.atoms) frames.push(model.atoms);
      return frames;
    }

    function moveAtoms(list, t) {
      for (var i = 0; i < list.length; i++) if (list[i]) Superpose.apply(t, list[i], list[i]);
    }

    // The drawing of the molecule is made again from the atoms it has now.
    function redrawn(molecule) {
      molecule.model.molObj = null;
      scene.changed();
      ctx.moved();
      ctx.render();
    }

    // Every frame of the molecule moved alike, so they stay in register.
    function moveMolecule(molecule, t) {
      framesOf(molecule).forEach(function (list) { moveAtoms(list, t); });
      redrawn(molecule);
    }

    function needPairs(n, word) {
      if (n < 3) {
        fail(word + " needs at least three pairs of atoms with known positions to fit, and found " +
          (n === 0 ? "none" : S.plural(n, "pair", "pairs")));
      }
    }

    // MOBILE, TARGET and the option words after TARGET.
    function readArguments(arg, word, options) {
      var parts = S.splitList(arg);
      // The example names two molecules: two chains of one would be refused.
      if (arg === "" || parts.length !== 2) fail(word + " takes two selections separated by a comma, for example " +
        word + " model 2, model 1");
      var found = {};
      var target = parts[1];
      var once = function (key) {
        if (Object.prototype.hasOwnProperty.call(found, key)) fail(key + " is given twice");
      };
      var flags = options.flags || [], numbers = options.numbers || [];
      for (;;) {
        var last = S.lastWord(target);
        var lower = last.word.toLowerCase();
        if (flags.indexOf(lower) >= 0 && last.before !== "") {
          once(lower);
          found[lower] = true;
          target = last.before;
          continue;
        }
        var pair = S.lastWord(last.before);
        var key = pair.word.toLowerCase();
        if (numbers.indexOf(key) >= 0 && pair.before !== "") {
          if (!S.isNumber(last.word)) fail("'" + last.word + "' is not a number for " + key);
          once(key);
          found[key] = Number(last.word);
          target = pair.before;
          continue;
        }
        // Otherwise the selection would be blamed for the word.
        if (numbers.indexOf(lower) >= 0 && last.before !== "") fail(lower + " needs a number after it");
        break;
      }
      return { mobile: parts[0], target: target, options: found };
    }

    function align(arg) {
      var a = readArguments(arg, "align", { numbers: ["cycles", "cutoff"] });
      var cycles = a.options.cycles !== undefined ? a.options.cycles : DEFAULT_CYCLES;
      var cutoff = a.options.cutoff !== undefined ? a.options.cutoff : DEFAULT_CUTOFF;
      if (!(cycles >= 0 && cycles <= MAX_CYCLES && Math.floor(cycles) === cycles)) {
        fail("cycles takes a whole number from 0 to " + MAX_CYCLES);
      }
      if (!(cutoff > 0)) fail("cutoff takes a number above 0 (times the RMSD)");
      var mobile = side(a.mobile, "first"), target = side(a.target, "second");
      var molecule = moleculeOf(mobile, "align");
      notItself(molecule, target, "align");
      var pairs = pairByAlignment(mobile, target);
      if (!pairs.count) {
        fail("the " + S.plural(pairs.residues, "residue", "residues") + " the sequences pair have no atoms " +
          "of the same names");
      }
      needPairs(pairs.count, "align");
      var fitted = Superpose.refine(pairs.mobile, pairs.target, cycles, cutoff);
      moveMolecule(molecule, fitted.transform);
      var value = { rmsd: fitted.rmsd, atoms: fitted.kept.length, paired: pairs.count, cycles: fitted.cycles };
      ctx.report("align: RMSD " + format(value.rmsd) + " Å over " + S.plural(value.atoms, "atom", "atoms") +
        " (" + value.paired + " paired, " + S.plural(value.cycles, "cycle", "cycles") + ")", value);
    }

    // Pairs in order, as many on each side, those with unknown positions left out.
    function inOrder(word, mobile, target) {
      if (mobile.length !== target.length) {
        fail(word + " pairs atoms in order, and the first selection has " + S.plural(mobile.length, "atom", "atoms") +
          ", the second " + S.plural(target.length, "atom", "atoms"));
      }
      return pairCoordinates(mobile, target);
    }

    function fitFrames(mobile, target) {
      var molecule = moleculeOf(mobile, "fit");
      var frames = framesOf(molecule);
      inOrder("fit", mobile, target);
      // The target as it stands now, before any frame of its molecule moves.
      var fixed = target.map(function (a) { return { x: a.x, y: a.y, z: a.z }; });
      var rmsds = [];
      var used = 0;
      // Every frame's fit first: a frame that cannot be fitted fails the
      // statement before any frame has moved.
      var fits = frames.map(function (list, k) {
        var here = mobile.map(function (a) { return list[a.index] || { x: NaN, y: NaN, z: NaN }; });
        var pairs = pairCoordinates(here, fixed);
        if (pairs.count < 3) {
          fail("fit needs at least three pairs of atoms with known positions in each frame, and frame " + (k + 1) +
            " has " + (pairs.count === 0 ? "none" : S.plural(pairs.count, "pair", "pairs")));
        }
        used = Math.max(used, pairs.count);
        return Superpose.fit(pairs.mobile, pairs.target);
      });
      frames.forEach(function (list, k) {
        moveAtoms(list, fits[k]);
        rmsds.push(fits[k].rmsd);
      });
      redrawn(molecule);
      var low = Math.min.apply(null, rmsds), high = Math.max.apply(null, rmsds);
      ctx.report("fit: " + S.plural(frames.length, "frame", "frames") + ", RMSD " + format(low) + "–" + format(high) +
        " Å over " + S.plural(used, "atom", "atoms"), { rmsd: rmsds, atoms: used });
    }

    function fit(arg) {
      var a = readArguments(arg, "fit", { flags: ["frames"] });
      var mobile = side(a.mobile, "first"), target = side(a.target, "second");
      if (a.options.frames) return fitFrames(mobile, target);
      var molecule = moleculeOf(mobile, "fit");
      notItself(molecule, target, "fit");
      var pairs = inOrder("fit", mobile, target);
      needPairs(pairs.count, "fit");
      var t = Superpose.fit(pairs.mobile, pairs.target);
      moveMolecule(molecule, t);
      var value = { rmsd: t.rmsd, atoms: pairs.count };
      ctx.report("fit: RMSD " + format(value.rmsd) + " Å over " + S.plural(value.atoms, "atom", "atoms"), value);
    }

    function rmsd(arg) {
      var a = readArguments(arg, "rmsd", {});
      var pairs = inOrder("rmsd", side(a.mobile, "first"), side(a.target, "second"));
      if (!pairs.count) fail("rmsd found no pair of atoms with known positions");
      var value = { rmsd: Superpose.rmsd(pairs.mobile, pairs.target, null), atoms: pairs.count };
      ctx.report("RMSD " + format(value.rmsd) + " Å over " + S.plural(value.atoms, "atom", "atoms"), value);
    }

    return {
      commands: {
        align: {
          usage: "align MOBILE, TARGET [cycles N] [cutoff C]",
          about: "moves the molecule that holds MOBILE onto TARGET: their residues paired by a global alignment " +
            "of the sequences, the atoms of paired residues by name, fitted by least squares, then the pairs " +
            "that fit worst dropped and the fit made again",
          example: "align model 2 and chain B, model 1 and chain A",
          setup: "load 3aid.pdb; load 3aid.pdb add",
          group: "comparing",
          examples: ["align model 2 and chain B and name CA, model 1 and chain A and name CA cycles 0"],
          options: [["cycles N", "at most N rounds of dropping and fitting again, 5 unless told (0: none)"],
            ["cutoff C", "a round drops the pairs more than C times the RMSD apart, 2 unless told"]],
          strip: "`align: RMSD 0.450 Å over 704 atoms (923 paired, 5 cycles)`: the RMSD of the pairs kept, how " +
            "many atoms were paired before any was dropped, and the rounds run (the last may have found none to drop)",
          run: align
        },
        fit: {
          usage: "fit MOBILE, TARGET [frames]",
          about: "moves the molecule that holds MOBILE onto TARGET by least squares, the atoms paired in order " +
            "(both selections the same size)",
          example: "fit model 2 and chain B and name CA, model 1 and chain A and name CA",
          setup: "load 3aid.pdb; load 3aid.pdb add",
          group: "comparing",
          examples: ["load frames.pdb; frame 1; fit name CA, name CA frames"],
          options: [["frames", "each frame of MOBILE's molecule fitted on its own to TARGET as it stands now " +
            "(an NMR ensemble onto its first model, a trajectory onto a reference)"]],
          strip: "`fit: RMSD 0.545 Å over 99 atoms`; with frames `fit: 3 frames, RMSD 0.000–0.000 Å over 198 atoms`, " +
            "the lowest and highest",
          run: fit
        },
        rmsd: {
          usage: "rmsd MOBILE, TARGET",
          about: "the root mean square distance of MOBILE's atoms from TARGET's, paired in order, where they " +
            "stand: nothing moves",
          example: "rmsd chain B and name CA, chain A and name CA",
          group: "comparing",
          strip: "`RMSD 30.074 Å over 99 atoms` (the two chains of the protease stand side by side)",
          run: rmsd
        }
      }
    };
  }

  return { install: install, residuesOf: residuesOf, pairByAlignment: pairByAlignment };
});
