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

  function centre(points) {
    var x = 0, y = 0, z = 0, n = points.length;
    for (var i = 0; i < n; i++) {
      x += points[i].x;
      y += points[i].y;
      z += points[i].z;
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
  // onto `target` (same length, paired by place) with the least sum of
  // squared distances: target ≈ R (mobile − cm) + ct.
  function fit(mobile, target) {
    var n = mobile.length;
    var cm = centre(mobile), ct = centre(target);
    var sxx = 0, sxy = 0, sxz = 0, syx = 0, syy = 0, syz = 0, szx = 0, szy = 0, szz = 0;
    for (var i = 0; i < n; i++) {
      var mx = mobile[i].x - cm.x, my = mobile[i].y - cm.y, mz = mobile[i].z - cm.z;
      var tx = target[i].x - ct.x, ty = target[i].y - ct.y, tz = target[i].z - ct.z;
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
    var t = { rotation: rotation, from: cm, to: ct };
    t.rmsd = rmsd(mobile, target, t);
    return t;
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
    var n = mobile.length;
    var out = new Float64Array(n);
    var p = { x: 0, y: 0, z: 0 };
    for (var i = 0; i < n; i++) {
      var m = t ? apply(t, mobile[i], p) : mobile[i];
      var dx = m.x - target[i].x, dy = m.y - target[i].y, dz = m.z - target[i].z;
      out[i] = dx * dx + dy * dy + dz * dz;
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

  // Fits, then up to `cycles` times drops the pairs that lie farther apart
  // than `cutoff` × the fit's RMSD and fits again, as PyMOL's align refines.
  // A pass that finds nothing to drop ends the refinement, and is counted
  // as PyMOL counts it; one that would leave fewer than three pairs is not
  // taken. -> { transform, kept (indices of the pairs fitted at last),
  // cycles (the passes made), rmsd }
  function refine(mobile, target, cycles, cutoff) {
    var kept = [];
    for (var i = 0; i < mobile.length; i++) kept.push(i);
    var m = mobile, t = target;
    var transform = fit(m, t);
    var passes = 0;
    while (passes < cycles) {
      passes++;
      var d = deviations(m, t, transform);
      var limit = cutoff * transform.rmsd;
      limit *= limit;
      var next = [];
      for (i = 0; i < d.length; i++) if (d[i] <= limit) next.push(kept[i]);
      if (next.length === kept.length || next.length < 3) break;
      kept = next;
      m = kept.map(function (k) { return mobile[k]; });
      t = kept.map(function (k) { return target[k]; });
      transform = fit(m, t);
    }
    return { transform: transform, kept: kept, cycles: passes, rmsd: transform.rmsd };
  }

  return { fit: fit, apply: apply, rmsd: rmsd, deviations: deviations, refine: refine, centre: centre };
});
