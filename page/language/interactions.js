// What holds atoms together without a bond: hydrogen bonds and close
// contacts, found over plain atom objects (3Dmol's fields: elem, atom, resn,
// resi, icode, chain, model, x, y, z) with a grid, so no pass is all-pairs.
//
// A hydrogen bond needs a donor and an acceptor no more than 3.5 Å apart.
// Where the donor carries hydrogens in the file, one of them must point at
// the acceptor (the angle H–donor…acceptor at most 63°, PyMOL's largest),
// and the bond is told from that hydrogen, as PyMOL's polar contacts draw
// it. Where the file has no hydrogens there, the heavy atoms decide: no
// bonded neighbour of the donor or the acceptor may stand towards the
// partner (each angle neighbour–atom…partner at least 80°, which keeps the
// bifurcated bonds to both oxygens of a carboxylate).
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./selection/grid.js") : root.VaskSelGrid);
  if (node) module.exports = api;
  else root.VaskInteractions = api;
})(typeof self !== "undefined" ? self : this, function (GridModule) {
  "use strict";

  var Grid = GridModule.Grid;
  var HBOND_DISTANCE = 3.5;
  var HBOND_HYDROGEN_ANGLE = 63;
  var HBOND_HEAVY_ANGLE = 80;
  // Closer than this the two are bonded to one atom between them (the
  // carbonyl O of one residue and the N of the next).
  var HBOND_NEAREST = 2.5;
  var BOND_HEAVY = 1.9, BOND_HYDROGEN = 1.25;
  // A carbon–oxygen bond shorter than this is a double bond: a carbonyl,
  // whose oxygen takes hydrogen bonds but gives none.
  var CARBONYL = 1.3;

  var WATER = new Set(["HOH", "WAT", "H2O", "DOD", "TIP3", "TIP", "SOL"]);
  var AMINO = new Set(["ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS", "MET",
    "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "HID", "HIE", "HIP", "HSD", "HSE", "HSP", "CYX", "CYM", "ASH",
    "GLH", "LYN", "ARN", "MSE", "HYP"]);
  // The side-chain atoms of amino acids that give or take hydrogen bonds
  // (D donor, A acceptor); backbone N gives (but proline's), every O takes.
  var SIDE = {
    ARG: { NE: "D", NH1: "D", NH2: "D" }, ASN: { ND2: "D" }, GLN: { NE2: "D" }, LYS: { NZ: "D" },
    TRP: { NE1: "D" }, SER: { OG: "DA" }, THR: { OG1: "DA" }, TYR: { OH: "DA" }, HYP: { OD1: "DA" },
    HIS: { ND1: "DA", NE2: "DA" }, HID: { ND1: "D", NE2: "A" }, HIE: { ND1: "A", NE2: "D" },
    HIP: { ND1: "D", NE2: "D" }, HSD: { ND1: "D", NE2: "A" }, HSE: { ND1: "A", NE2: "D" }, HSP: { ND1: "D", NE2: "D" },
    ASH: { OD2: "DA" }, GLH: { OE2: "DA" }
  };

  function upper(v) { return v === undefined || v === null ? "" : String(v).toUpperCase(); }
  function isHydrogen(a) { var e = upper(a.elem); return e === "H" || e === "D"; }
  function finite(a) { return isFinite(a.x) && isFinite(a.y) && isFinite(a.z); }
  function sameResidue(a, b) {
    return a.model === b.model && a.chain === b.chain && a.resi === b.resi && a.icode === b.icode && a.resn === b.resn;
  }

  // The angle at b, in degrees.
  function angle(a, b, c) {
    var ux = a.x - b.x, uy = a.y - b.y, uz = a.z - b.z;
    var vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
    var cos = (ux * vx + uy * vy + uz * vz) / Math.sqrt((ux * ux + uy * uy + uz * uz) * (vx * vx + vy * vy + vz * vz));
    return Math.acos(Math.max(-1, Math.min(1, cos))) * 180 / Math.PI;
  }

  function distance(a, b) {
    var dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return Math.sqrt(dx * dx + dy * dy + dz * dz);
  }

  function gridOf(atoms, reach) {
    var n = atoms.length;
    var xs = new Float64Array(n), ys = new Float64Array(n), zs = new Float64Array(n);
    for (var i = 0; i < n; i++) {
      xs[i] = atoms[i].x;
      ys[i] = atoms[i].y;
      zs[i] = atoms[i].z;
    }
    return n ? new Grid(xs, ys, zs, n, reach) : null;
  }

  // Bonded neighbours by distance among `world` (every atom of the
  // molecules concerned, so a selection of polar atoms alone still finds
  // the hydrogens and carbons they carry), asked only for the few atoms
  // that need them.
  function bondFinder(world) {
    var placed = world.filter(finite);
    var grid = gridOf(placed, BOND_HEAVY);
    var memo = new Map();
    // Residues the file gives hydrogens, keyed by model and residue.
    var withHydrogens = new Set();
    placed.forEach(function (a) { if (isHydrogen(a)) withHydrogens.add(residueKey(a)); });
    return {
      neighbours: function (a) {
        var got = memo.get(a);
        if (got) return got;
        got = [];
        if (grid) {
          grid.each(a.x, a.y, a.z, function (i, d2) {
            var b = placed[i];
            if (b === a || b.model !== a.model || d2 < 0.16) return;
            var limit = isHydrogen(a) || isHydrogen(b) ? BOND_HYDROGEN : BOND_HEAVY;
            if (d2 <= limit * limit && !(isHydrogen(a) && isHydrogen(b))) got.push(b);
          });
        }
        memo.set(a, got);
        return got;
      },
      residueHasHydrogens: function (a) { return withHydrogens.has(residueKey(a)); }
    };
  }

  function residueKey(a) {
    return a.model + "\u0000" + a.chain + "\u0000" + a.resi + "\u0000" + a.icode + "\u0000" + a.resn;
  }

  // "D", "A", "DA" or "" by element and residue chemistry; for residues
  // outside the tables the neighbours decide (see bondFinder).
  function polarity(a, bonds) {
    var e = upper(a.elem);
    if (e !== "N" && e !== "O") return "";
    var resn = upper(a.resn), name = upper(a.atom);
    if (WATER.has(resn)) return e === "O" ? "DA" : "";
    if (AMINO.has(resn)) {
      var side = SIDE[resn] && SIDE[resn][name];
      if (side) return side;
      if (name === "N") return resn === "PRO" || resn === "HYP" ? "" : "D";
      if (name === "OXT" || name === "OT1" || name === "OT2") return "A";
      if (e === "O") return "A";
      return "";
    }
    var near = bonds.neighbours(a);
    var heavy = near.filter(function (b) { return !isHydrogen(b); });
    var carries = heavy.length < near.length;
    if (e === "O") {
      // A carbonyl, or an oxygen of a phosphate or sulphate, whose proton a
      // file without hydrogens cannot show and which mostly has none.
      var single = heavy.length === 1 ? upper(heavy[0].elem) : "";
      var bare = heavy.length >= 2 || single === "P" || single === "S" ||
        (single === "C" && distance(a, heavy[0]) < CARBONYL);
      return carries || !bare ? "DA" : "A";
    }
    // A nitrogen with a hydrogen gives one (an ammonium too); with three
    // heavy neighbours and none it has nothing to give or take.
    if (carries) return heavy.length <= 1 ? "D" : "DA";
    if (heavy.length >= 3) return "";
    return heavy.length === 2 ? "DA" : "D";
  }

  function describe(a) {
    return { chain: a.chain === undefined ? "" : a.chain, resn: a.resn === undefined ? "" : a.resn,
      resi: a.resi === undefined ? "" : a.resi, name: a.atom === undefined ? "" : a.atom };
  }

  // Whether no bonded neighbour of `a` stands behind it as seen from `b`.
  function facing(a, b, bonds) {
    var list = bonds.neighbours(a);
    for (var i = 0; i < list.length; i++) {
      if (!isHydrogen(list[i]) && angle(list[i], a, b) < HBOND_HEAVY_ANGLE) return false;
    }
    return true;
  }

  // The hydrogen bond donor d gives acceptor a, or null: { from, to,
  // distance } with `from` the hydrogen where the file gives one.
  function bondBetween(d, a, bonds) {
    var hydrogens = bonds.neighbours(d).filter(isHydrogen);
    if (hydrogens.length) {
      var best = null;
      hydrogens.forEach(function (h) {
        if (angle(h, d, a) > HBOND_HYDROGEN_ANGLE) return;
        var r = distance(h, a);
        if (!best || r < best.distance) best = { from: h, to: a, distance: r };
      });
      return best;
    }
    // The file gives this residue hydrogens but none here: no donor.
    if (bonds.residueHasHydrogens(d)) return null;
    if (!facing(d, a, bonds) || !facing(a, d, bonds)) return null;
    return { from: d, to: a, distance: distance(d, a) };
  }

  // Hydrogen bonds within `one` (other null) or between `one` and `other`.
  // world: every atom the bonded neighbours are looked for among (at least
  // those of one and other). -> [{ from, to, distance }] in the order of
  // `one`, each pair of atoms once.
  function hydrogenBonds(one, other, world) {
    var bonds = bondFinder(world || (other ? one.concat(other) : one));
    var polar = new Map();
    function roleOf(a) {
      var r = polar.get(a);
      if (r === undefined) {
        r = finite(a) ? polarity(a, bonds) : "";
        polar.set(a, r);
      }
      return r;
    }
    var first = one.filter(function (a) { return roleOf(a) !== ""; });
    var second = other ? other.filter(function (a) { return roleOf(a) !== ""; }) : first;
    var grid = gridOf(second, HBOND_DISTANCE);
    var out = [];
    var seen = new Set();
    var ids = new Map();
    function id(a) {
      var k = ids.get(a);
      if (k === undefined) {
        k = ids.size;
        ids.set(a, k);
      }
      return k;
    }
    var near2 = HBOND_NEAREST * HBOND_NEAREST;
    first.forEach(function (p) {
      if (!grid) return;
      grid.each(p.x, p.y, p.z, function (i, d2) {
        var q = second[i];
        if (q === p || d2 < near2 || sameResidue(p, q)) return;
        var key = id(p) < id(q) ? id(p) + ":" + id(q) : id(q) + ":" + id(p);
        if (seen.has(key)) return;
        var rp = roleOf(p), rq = roleOf(q);
        var found = null;
        if (rp.indexOf("D") >= 0 && rq.indexOf("A") >= 0) found = bondBetween(p, q, bonds);
        if (rq.indexOf("D") >= 0 && rp.indexOf("A") >= 0) {
          var back = bondBetween(q, p, bonds);
          if (back && (!found || back.distance < found.distance)) found = back;
        }
        if (found) {
          seen.add(key);
          out.push(found);
        }
      });
    });
    return out;
  }

  // Pairs of atoms, one from each side, no more than `reach` Å apart (an
  // atom on both sides is not paired with itself, and a pair is told once).
  // Pairs past `limit` are counted, not kept: two proteins 12 Å apart meet
  // in millions. -> { pairs: [{ from, to, distance }] (`from` of `one`),
  // count }
  function contacts(one, other, reach, limit) {
    var keep = limit === undefined ? Infinity : limit;
    var second = other.filter(finite);
    var grid = gridOf(second, reach);
    var out = [];
    var count = 0;
    if (!grid) return { pairs: out, count: 0 };
    var inOther = new Set(second);
    var place = new Map();
    one.forEach(function (a, i) { place.set(a, i); });
    one.forEach(function (p, i) {
      if (!finite(p)) return;
      var both = inOther.has(p);
      grid.each(p.x, p.y, p.z, function (k, d2) {
        var q = second[k];
        if (q === p) return;
        // Both atoms on both sides: told from the one met first.
        if (both && place.has(q) && place.get(q) < i) return;
        if (count++ < keep) out.push({ from: p, to: q, distance: Math.sqrt(d2) });
      });
    });
    return { pairs: out, count: count };
  }

  return {
    hydrogenBonds: hydrogenBonds,
    contacts: contacts,
    describe: describe,
    polarity: function (a, world) { return polarity(a, bondFinder(world || [a])); },
    HBOND_DISTANCE: HBOND_DISTANCE
  };
});
