'use strict';
// The host's answer to the page's ask for a map (src/volume/volumefile.h),
// made here from a grid, so page tests need no host.
function mapReply({ size, origin = [0, 0, 0], axes = [[1, 0, 0], [0, 1, 0], [0, 0, 1]], values, grid, stats, format = 'ccp4', periodic = false }) {
  const v = Float32Array.from(values);
  if (!stats) {
    let sum = 0;
    let n = 0;
    let lo = Infinity;
    let hi = -Infinity;
    for (const x of v) if (!Number.isNaN(x)) { sum += x; n++; lo = Math.min(lo, x); hi = Math.max(hi, x); }
    const mean = sum / n;
    let sq = 0;
    for (const x of v) if (!Number.isNaN(x)) sq += (x - mean) ** 2;
    stats = { mean, sigma: Math.sqrt(sq / n), min: lo, max: hi };
  }
  return frame({ format, grid: grid || size, axes, periodic, spaceGroup: 0, stats, size, origin }, v);
}

function errorReply(error) {
  return frame({ error }, new Float32Array(0));
}

function frame(head, values) {
  let text = Buffer.from(JSON.stringify(head), 'utf8');
  const pad = (4 - ((8 + text.length) % 4)) % 4;
  text = Buffer.concat([text, Buffer.alloc(pad, 0x20)]);
  const out = Buffer.alloc(8 + text.length + 4 * values.length);
  out.write('VMAP', 0, 'latin1');
  out.writeUInt32LE(text.length, 4);
  text.copy(out, 8);
  Buffer.from(values.buffer, values.byteOffset, values.byteLength).copy(out, 8 + text.length);
  return new Uint8Array(out.buffer, out.byteOffset, out.length);
}

// A ball about centre: the value 100 - d² at distance d from it, so the
// level 100 - r² lies on the sphere of radius r, its inside above it.
function ballGrid({ n = 24, step = 0.5, axes, origin = [-6, -6, -6], centre = [0.3, -0.2, 0.1] }) {
  axes = axes || [[step, 0, 0], [0, step, 0], [0, 0, step]];
  const values = new Float32Array(n * n * n);
  for (let k = 0; k < n; k++) for (let j = 0; j < n; j++) for (let i = 0; i < n; i++) {
    const p = [0, 1, 2].map((c) => origin[c] + i * axes[0][c] + j * axes[1][c] + k * axes[2][c]);
    values[i + n * (j + n * k)] = 100 - ((p[0] - centre[0]) ** 2 + (p[1] - centre[1]) ** 2 + (p[2] - centre[2]) ** 2);
  }
  return { size: [n, n, n], origin, axes, values };
}

module.exports = { mapReply, errorReply, ballGrid };
