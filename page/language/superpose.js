// Least-squares superposition of paired points and the rejection of pairs
// that fit badly, over plain { x, y, z } arrays so node can hand it atoms.
//
// The rotation comes from Horn's unit quaternion: the eigenvector of the
// largest eigenvalue of a 4 × 4 symmetric matrix built from the pairs'
// covariance. A quaternion is always a proper rotation, so a mirror image
// is fitted as well as a rotation can, never reflected onto its target
// (Kabsch's SVD would need its determinant sign corrected for that).
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSuperpose = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // Coordinates as one array, x y z after each other: the atoms' own
  // objects are read once, as 3Dmol's are slow to read again and again.
  function coordinates(points) {
    var n = points.length;
    var out = new Float64Array(3 * n);
    for (var i = 0; i < n; i++) {
      var p = points[i];
      out[3 * i] = p.x;
      out[3 * i + 1] = p.y;
      out[3 * i + 2] = p.z;
    }
    return out;
  }

  function xyz(points) {
    return points instanceof Float64Array ? points : coordinates(points);
  }

  function centre(c) {
    var x = 0, y = 0, z = 0, n = c.length / 3;
    for (var i = 0; i < c.length; i += 3) {
      x += c[i];
      y += c[i + 1];
      z += c[i + 2];
    }
    return { x: x / n, y: y / n, z: z / n };
  }

  // Eigenvalues and eigenvectors of a symmetric matrix by cyclic Jacobi
  // rotations; a 4 × 4 settles in a handful of sweeps.
  function jacobi(a) {
    var n = a.length;
    var v = [];
    for (var i = 0; i < n; i++) {
      v.push([]);
      for (var j = 0; j < n; j++) v[i].push(i === j ? 1 : 0);
    }
    for (var sweep = 0; sweep < 50; sweep++) {
      var off = 0;
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) off += a[i][j] * a[i][j];
      if (off < 1e-30) break;
      for (var p = 0; p < n; p++) {
        for (var q = p + 1; q < n; q++) {
          if (a[p][q] === 0) continue;
          var theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
          var t = (theta >= 0 ? 1 : -1) / (Math.abs(theta) + Math.sqrt(theta * theta + 1));
          var c = 1 / Math.sqrt(t * t + 1), s = t * c;
          for (var k = 0; k < n; k++) {
            var akp = a[k][p], akq = a[k][q];
            a[k][p] = c * akp - s * akq;
            a[k][q] = s * akp + c * akq;
          }
          for (k = 0; k < n; k++) {
            var apk = a[p][k], aqk = a[q][k];
            a[p][k] = c * apk - s * aqk;
            a[q][k] = s * apk + c * aqk;
          }
          for (k = 0; k < n; k++) {
            var vkp = v[k][p], vkq = v[k][q];
            v[k][p] = c * vkp - s * vkq;
            v[k][q] = s * vkp + c * vkq;
          }
        }
      }
    }
    var values = [];
    for (i = 0; i < n; i++) values.push(a[i][i]);
    return { values: values, vectors: v };
  }

  // The proper rotation (row-major 3 × 3) and shift that carry `mobile`
  // onto `target` (points or coordinates, as many, paired by place) with
  // the least sum of squared distances: target ≈ R (mobile − cm) + ct.
  function fit(mobile, target) {
    var m = xyz(mobile), t = xyz(target);
    var cm = centre(m), ct = centre(t);
    var sxx = 0, sxy = 0, sxz = 0, syx = 0, syy = 0, syz = 0, szx = 0, szy = 0, szz = 0;
    for (var i = 0; i < m.length; i += 3) {
      var mx = m[i] - cm.x, my = m[i + 1] - cm.y, mz = m[i + 2] - cm.z;
      var tx = t[i] - ct.x, ty = t[i + 1] - ct.y, tz = t[i + 2] - ct.z;
      sxx += mx * tx; sxy += mx * ty; sxz += mx * tz;
      syx += my * tx; syy += my * ty; syz += my * tz;
      szx += mz * tx; szy += mz * ty; szz += mz * tz;
    }
    var eig = jacobi([
      [sxx + syy + szz, syz - szy, szx - sxz, sxy - syx],
      [syz - szy, sxx - syy - szz, sxy + syx, szx + sxz],
      [szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy],
      [sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz]
    ]);
    var best = 0;
    for (i = 1; i < 4; i++) if (eig.values[i] > eig.values[best]) best = i;
    var q0 = eig.vectors[0][best], q1 = eig.vectors[1][best], q2 = eig.vectors[2][best], q3 = eig.vectors[3][best];
    var len = Math.sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    q0 /= len; q1 /= len; q2 /= len; q3 /= len;
    var rotation = [
      q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2),
      2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1),
      2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3
    ];
    var out = { rotation: rotation, from: cm, to: ct };
    out.rmsd = rmsd(m, t, out);
    return out;
  }

  // Where transform t (see fit) puts point p, written into out.
  function apply(t, p, out) {
    var r = t.rotation;
    var x = p.x - t.from.x, y = p.y - t.from.y, z = p.z - t.from.z;
    out.x = r[0] * x + r[1] * y + r[2] * z + t.to.x;
    out.y = r[3] * x + r[4] * y + r[5] * z + t.to.y;
    out.z = r[6] * x + r[7] * y + r[8] * z + t.to.z;
    return out;
  }

  // The squared distance of each pair, mobile moved by t (null: as they are).
  function deviations(mobile, target, t) {
    var m = xyz(mobile), c = xyz(target);
    var out = new Float64Array(m.length / 3);
    var r = t ? t.rotation : null;
    for (var i = 0, k = 0; i < m.length; i += 3, k++) {
      var x = m[i], y = m[i + 1], z = m[i + 2];
      if (r) {
        var px = x - t.from.x, py = y - t.from.y, pz = z - t.from.z;
        x = r[0] * px + r[1] * py + r[2] * pz + t.to.x;
        y = r[3] * px + r[4] * py + r[5] * pz + t.to.y;
        z = r[6] * px + r[7] * py + r[8] * pz + t.to.z;
      }
      var dx = x - c[i], dy = y - c[i + 1], dz = z - c[i + 2];
      out[k] = dx * dx + dy * dy + dz * dz;
    }
    return out;
  }

  // Root mean square distance of the pairs, mobile moved by t (or not).
  function rmsd(mobile, target, t) {
    var d = deviations(mobile, target, t);
    var sum = 0;
    for (var i = 0; i < d.length; i++) sum += d[i];
    return d.length ? Math.sqrt(sum / d.length) : NaN;
  }

  // The coordinates of the pairs in `kept`.
  function subset(c, kept) {
    var out = new Float64Array(3 * kept.length);
    for (var i = 0; i < kept.length; i++) {
      out[3 * i] = c[3 * kept[i]];
      out[3 * i + 1] = c[3 * kept[i] + 1];
      out[3 * i + 2] = c[3 * kept[i] + 2];
    }
    return out;
  }

  // An RMSD this small (Å) is an exact fit: coordinates in files are given
  // to a thousandth.
  var EXACT = 1e-6;

  // Fits, then up to `cycles` times drops the pairs that lie farther apart
  // than `cutoff` × the fit's RMSD and fits again, as PyMOL's align refines.
  // A pass that finds nothing to drop ends the refinement, and is counted
  // as PyMOL counts it; one that would leave fewer than three pairs is not
  // taken, nor one after an exact fit. -> { transform, kept (indices of the
  // pairs fitted at last), cycles (the passes made), rmsd }
  function refine(mobile, target, cycles, cutoff) {
    var all = xyz(mobile), to = xyz(target);
    var kept = [];
    for (var i = 0; i < all.length / 3; i++) kept.push(i);
    var m = all, t = to;
    var transform = fit(m, t);
    var passes = 0;
    // Past an exact fit the deviations are the arithmetic's
    // last bits: twice them as a cut-off would drop pairs at random.
    // PyMOL runs no cycle on an exact fit either.
    while (passes < cycles && transform.rmsd > EXACT) {
      passes++;
      var d = deviations(m, t, transform);
      var limit = cutoff * transform.rmsd;
      limit *= limit;
      var next = [];
      for (i = 0; i < d.length; i++) if (d[i] <= limit) next.push(kept[i]);
      if (next.length === kept.length || next.length < 3) break;
      kept = next;
      m = subset(all, kept);
      t = subset(to, kept);
      transform = fit(m, t);
    }
    return { transform: transform, kept: kept, cycles: passes, rmsd: transform.rmsd };
  }

  return { fit: fit, apply: apply, rmsd: rmsd, deviations: deviations, refine: refine, coordinates: coordinates };
});
