// A crystal's cell and space group, and the copies of a molecule the
// crystal's symmetry puts next to it. The settings come from gemmi's table
// (spacegroups.js, made by scripts/spacegroups.py); the cell's axes follow
// the archive's convention (a along x, b in the xy plane), as gemmi's do.
// Pure: coordinates in, operators out.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./spacegroups.js") : root.VaskSpaceGroupRows);
  if (node) module.exports = api;
  else root.VaskCrystal = api;
})(typeof self !== "undefined" ? self : this, function (ROWS) {
  "use strict";

  var RAD = Math.PI / 180;

  function squash(name) {
    return String(name).replace(/[\s_]/g, "").toUpperCase();
  }

  // One of x,y,z's triplets ("-y,x-y,z+1/3") as a fractional rotation
  // (rows) and translation; null where it is not one.
  function parseTriplet(text) {
    var parts = String(text).replace(/\s/g, "").toLowerCase().split(",");
    if (parts.length !== 3) return null;
    var r = [[0, 0, 0], [0, 0, 0], [0, 0, 0]], t = [0, 0, 0];
    for (var i = 0; i < 3; i++) {
      var re = /([+-]?)(?:(\d+(?:\.\d+)?)(?:\/(\d+))?\*?)?([xyz])?/g;
      var s = parts[i], m, used = 0;
      if (s === "") return null;
      while (used < s.length && (m = re.exec(s)) && m[0] !== "") {
        if (m.index !== used) return null;
        used += m[0].length;
        var sign = m[1] === "-" ? -1 : 1;
        var value = m[2] !== undefined ? Number(m[2]) / (m[3] !== undefined ? Number(m[3]) : 1) : 1;
        if (m[4]) r[i]["xyz".indexOf(m[4])] += sign * value;
        else if (m[2] !== undefined) t[i] += sign * value;
        else return null;
      }
      if (used !== s.length) return null;
    }
    return { r: r, t: t };
  }

  var table = null;
  function rows() {
    if (table) return table;
    table = ROWS.map(function (row) {
      return {
        number: row[0], ccp4: row[1], name: row[2], short: row[3], hall: row[4],
        ops: row[5].split(";"), centring: row[6].split(";").map(function (c) {
          return c.split(",").map(function (v) { return Number(v) / 24; });
        })
      };
    });
    return table;
  }

  // The setting a file names: by number (its reference setting), by its
  // Hermann-Mauguin name as the archive writes it ("P 21 21 21", "P 1 21 1",
  // "P 21", "H 3", "R 3 2" on hexagonal axes) or by its Hall symbol.
  // gamma: the cell's, which tells R on hexagonal axes from R on its own.
  function findSpaceGroup(name, gamma) {
    var text = String(name === undefined || name === null ? "" : name).trim();
    if (text === "" || text === "?" || text === ".") return null;
    var all = rows();
    if (/^\d+$/.test(text)) {
      var n = Number(text);
      for (var i = 0; i < all.length; i++) if (all[i].number === n) return all[i];
      return null;
    }
    var key = squash(text);
    var hexagonal = gamma === undefined || Math.abs(gamma - 120) < 1;
    // The archive's H for R on hexagonal axes.
    if (key.charAt(0) === "H" && key.indexOf(":") < 0) key = "R" + key.slice(1) + ":H";
    else if (key.charAt(0) === "R" && key.indexOf(":") < 0) key += hexagonal ? ":H" : ":R";
    var fields = ["name", "short", "hall"];
    for (var f = 0; f < fields.length; f++) {
      for (var k = 0; k < all.length; k++) {
        var v = squash(all[k][fields[f]]);
        if (v === key || (fields[f] !== "hall" && v.replace(/:[12]$/, "") === key)) return all[k];
      }
    }
    // A short name with its setting's ":1" or ":H" dropped (P 21, not P 1 21 1).
    for (k = 0; k < all.length; k++) if (squash(all[k].short) === key.replace(/:H$/, "")) return all[k];
    return null;
  }

  // Every operation of a setting, centring included: [{ r, t }] fractional.
  function operations(group) {
    var out = [];
    group.ops.forEach(function (triplet) {
      var op = parseTriplet(triplet);
      group.centring.forEach(function (c) {
        out.push({ r: op.r, t: [op.t[0] + c[0], op.t[1] + c[1], op.t[2] + c[2]] });
      });
    });
    return out;
  }

  function mul(a, b) {
    var out = [[0, 0, 0], [0, 0, 0], [0, 0, 0]];
    for (var i = 0; i < 3; i++) {
      for (var j = 0; j < 3; j++) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    return out;
  }

  function apply(m, v) {
    return [m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
      m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]];
  }

  // The cell's orthogonalising matrix and its inverse; null for a cell that
  // is no cell (the archive's 1 1 1 of a structure not from a crystal).
  function cell(a, b, c, alpha, beta, gamma) {
    var nums = [a, b, c, alpha, beta, gamma];
    for (var i = 0; i < 6; i++) if (!isFinite(nums[i]) || nums[i] <= 0) return null;
    if (a <= 1 && b <= 1 && c <= 1) return null;
    var ca = Math.cos(alpha * RAD), cb = Math.cos(beta * RAD), cg = Math.cos(gamma * RAD);
    var sb = Math.sin(beta * RAD), sg = Math.sin(gamma * RAD);
    var cas = (cb * cg - ca) / (sb * sg);
    var sas = Math.sqrt(1 - cas * cas);
    if (!(sas > 0)) return null;
    var orth = [[a, b * cg, c * cb], [0, b * sg, -c * cas * sb], [0, 0, c * sb * sas]];
    var frac = [[1 / a, -cg / (a * sg), 0], [0, 1 / (b * sg), 0], [0, 0, 1 / (c * sb * sas)]];
    frac[1][2] = -orth[1][2] * frac[2][2] / orth[1][1];
    frac[0][2] = -(orth[0][1] * frac[1][2] + orth[0][2] * frac[2][2]) / a;
    return { a: a, b: b, c: c, alpha: alpha, beta: beta, gamma: gamma, orth: orth, frac: frac };
  }

  // A fractional operation with a lattice shift as a Cartesian one:
  // x' = R x + t with R = O r F and t = O (t + shift).
  function cartesian(theCell, op, shift) {
    return {
      r: mul(mul(theCell.orth, op.r), theCell.frac),
      t: apply(theCell.orth, [op.t[0] + shift[0], op.t[1] + shift[1], op.t[2] + shift[2]])
    };
  }

  function sameTransform(p, q) {
    for (var i = 0; i < 3; i++) {
      if (Math.abs(p.t[i] - q.t[i]) > 1e-3) return false;
      for (var j = 0; j < 3; j++) if (Math.abs(p.r[i][j] - q.r[i][j]) > 1e-4) return false;
    }
    return true;
  }

  // A grid of points (xyz: Float64Array x0 y0 z0 x1 ...) with cells of the
  // distance asked, telling whether any lies within it of a point.
  function Grid(xyz, distance) {
    var n = xyz.length / 3;
    var lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
    for (var i = 0; i < n; i++) {
      for (var d = 0; d < 3; d++) {
        var v = xyz[3 * i + d];
        if (v < lo[d]) lo[d] = v;
        if (v > hi[d]) hi[d] = v;
      }
    }
    var size = Math.max(distance, 0.5);
    var dims = [0, 1, 2].map(function (k) { return Math.max(1, Math.floor((hi[k] - lo[k]) / size) + 1); });
    var cells = new Map();
    for (i = 0; i < n; i++) {
      var key = cellKey(Math.floor((xyz[3 * i] - lo[0]) / size), Math.floor((xyz[3 * i + 1] - lo[1]) / size),
        Math.floor((xyz[3 * i + 2] - lo[2]) / size), dims);
      var list = cells.get(key);
      if (!list) cells.set(key, list = []);
      list.push(i);
    }
    this.xyz = xyz;
    this.lo = lo;
    this.hi = hi;
    this.size = size;
    this.dims = dims;
    this.cells = cells;
    this.d2 = distance * distance;
  }

  function cellKey(i, j, k, dims) {
    return (i * dims[1] + j) * dims[2] + k;
  }

  Grid.prototype.near = function (x, y, z) {
    var s = this.size, lo = this.lo, dims = this.dims;
    var ci = Math.floor((x - lo[0]) / s), cj = Math.floor((y - lo[1]) / s), ck = Math.floor((z - lo[2]) / s);
    for (var i = Math.max(ci - 1, 0); i <= Math.min(ci + 1, dims[0] - 1); i++) {
      for (var j = Math.max(cj - 1, 0); j <= Math.min(cj + 1, dims[1] - 1); j++) {
        for (var k = Math.max(ck - 1, 0); k <= Math.min(ck + 1, dims[2] - 1); k++) {
          var list = this.cells.get(cellKey(i, j, k, dims));
          if (!list) continue;
          for (var m = 0; m < list.length; m++) {
            var p = 3 * list[m];
            var dx = this.xyz[p] - x, dy = this.xyz[p + 1] - y, dz = this.xyz[p + 2] - z;
            if (dx * dx + dy * dy + dz * dz <= this.d2) return true;
          }
        }
      }
    }
    return false;
  }

  function fractionalBox(theCell, xyz) {
    var lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
    for (var i = 0; i < xyz.length; i += 3) {
      var f = apply(theCell.frac, [xyz[i], xyz[i + 1], xyz[i + 2]]);
      for (var d = 0; d < 3; d++) {
        if (f[d] < lo[d]) lo[d] = f[d];
        if (f[d] > hi[d]) hi[d] = f[d];
      }
    }
    return { lo: lo, hi: hi };
  }

  // The copies of the unit (xyz, its atoms' coordinates) that the crystal's
  // operations with lattice shifts put within `distance` of the atoms of
  // `target` (the atoms shown; the unit itself where not given), leaving out
  // the transforms `skip` names (the unit's own place, an assembly's copies
  // already shown). -> [{ op (its index in ops), shift, r, t }], by op then
  // shift.
  function neighbours(theCell, ops, xyz, distance, target, skip) {
    target = target || xyz;
    var grid = new Grid(target, distance);
    var unit = fractionalBox(theCell, xyz), aim = fractionalBox(theCell, target);
    // How far the distance reaches along each fractional axis, at most.
    var reach = theCell.frac.map(function (row) {
      return distance * Math.sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    });
    var found = [];
    var point = new Float64Array(3);
    for (var o = 0; o < ops.length; o++) {
      var op = ops[o];
      // The unit's box through the op's rotation (a box still: its
      // fractional rotations are signed permutations, or shears of them).
      var lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
      for (var corner = 0; corner < 8; corner++) {
        var c = [corner & 1 ? unit.hi[0] : unit.lo[0], corner & 2 ? unit.hi[1] : unit.lo[1], corner & 4 ? unit.hi[2] : unit.lo[2]];
        var img = apply(op.r, c);
        for (var d = 0; d < 3; d++) {
          var v = img[d] + op.t[d];
          if (v < lo[d]) lo[d] = v;
          if (v > hi[d]) hi[d] = v;
        }
      }
      var from = [], to = [];
      for (d = 0; d < 3; d++) {
        from.push(Math.ceil(aim.lo[d] - hi[d] - reach[d] - 1e-9));
        to.push(Math.floor(aim.hi[d] - lo[d] + reach[d] + 1e-9));
      }
      for (var sa = from[0]; sa <= to[0]; sa++) {
        for (var sb = from[1]; sb <= to[1]; sb++) {
          for (var sc = from[2]; sc <= to[2]; sc++) {
            var tr = cartesian(theCell, op, [sa, sb, sc]);
            var skipped = false;
            for (var s = 0; s < skip.length && !skipped; s++) skipped = sameTransform(tr, skip[s]);
            if (skipped) continue;
            if (touches(tr, xyz, grid, point)) found.push({ op: o, shift: [sa, sb, sc], r: tr.r, t: tr.t });
          }
        }
      }
    }
    return found;
  }

  function touches(tr, xyz, grid, point) {
    var r = tr.r, t = tr.t;
    var d = Math.sqrt(grid.d2);
    for (var i = 0; i < xyz.length; i += 3) {
      var x = xyz[i], y = xyz[i + 1], z = xyz[i + 2];
      point[0] = r[0][0] * x + r[0][1] * y + r[0][2] * z + t[0];
      point[1] = r[1][0] * x + r[1][1] * y + r[1][2] * z + t[1];
      point[2] = r[2][0] * x + r[2][1] * y + r[2][2] * z + t[2];
      if (point[0] < grid.lo[0] - d || point[0] > grid.hi[0] + d || point[1] < grid.lo[1] - d ||
          point[1] > grid.hi[1] + d || point[2] < grid.lo[2] - d || point[2] > grid.hi[2] + d) continue;
      if (grid.near(point[0], point[1], point[2])) return true;
    }
    return false;
  }

  var IDENTITY = { r: [[1, 0, 0], [0, 1, 0], [0, 0, 1]], t: [0, 0, 0] };

  return {
    parseTriplet: parseTriplet, findSpaceGroup: findSpaceGroup, operations: operations, cell: cell,
    cartesian: cartesian, neighbours: neighbours, sameTransform: sameTransform, IDENTITY: IDENTITY,
    rows: rows
  };
});
