// A drawing sampled down by averaging each block of pixels in linear light,
// weighted by opacity: picture.js's smoothing, on the page's thread or in
// workers (averagepool.js), which make it anew from its source.
(function (root, factory) {
  var api = factory();
  api.factory = factory;
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskDownsample = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // sRGB to linear light and back, by table: averaging in linear light keeps
  // a thin bright stick from turning dark at its edges.
  var TO_LINEAR = new Float32Array(256);
  for (var i = 0; i < 256; i++) {
    var c = i / 255;
    TO_LINEAR[i] = c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  }
  var STEPS = 4096;
  var FROM_LINEAR = new Uint8Array(STEPS + 1);
  for (var j = 0; j <= STEPS; j++) {
    var l = j / STEPS;
    FROM_LINEAR[j] = Math.round(255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * Math.pow(l, 1 / 2.4) - 0.055));
  }

  // RGBA pixels (not premultiplied) of sw x sh sampled down by f in each
  // direction: each pixel the mean of its f x f block, weighted by opacity.
  // bottomUp: the rows come last first, as the GL reads them.
  function downsample(src, sw, sh, f, bottomUp) {
    if (f === 1 && !bottomUp) return src;
    if (f === 2 && LITTLE_ENDIAN && src.byteOffset % 4 === 0) return halved(src, sw, sh, bottomUp);
    var w = Math.floor(sw / f), h = Math.floor(sh / f);
    var out = new Uint8ClampedArray(w * h * 4);
    var n = f * f;
    var rows = new Int32Array(f);
    for (var y = 0; y < h; y++) {
      for (var dy = 0; dy < f; dy++) {
        var row = y * f + dy;
        rows[dy] = (bottomUp ? sh - 1 - row : row) * sw * 4;
      }
      for (var x = 0; x < w; x++) {
        var r = 0, g = 0, b = 0, a = 0;
        for (var k = 0; k < f; k++) {
          var at = rows[k] + x * f * 4;
          for (var dx = 0; dx < f; dx++, at += 4) {
            var alpha = src[at + 3];
            if (alpha === 0) continue;
            r += TO_LINEAR[src[at]] * alpha;
            g += TO_LINEAR[src[at + 1]] * alpha;
            b += TO_LINEAR[src[at + 2]] * alpha;
            a += alpha;
          }
        }
        put(out, (y * w + x) * 4, r, g, b, a, n);
      }
    }
    return out;
  }

  function put(out, o, r, g, b, a, n) {
    if (a > 0) {
      var scale = STEPS / a;
      out[o] = FROM_LINEAR[(r * scale + 0.5) | 0];
      out[o + 1] = FROM_LINEAR[(g * scale + 0.5) | 0];
      out[o + 2] = FROM_LINEAR[(b * scale + 0.5) | 0];
    }
    out[o + 3] = (a / n + 0.5) | 0;
  }

  // downsample by 2, each pixel read as one 32-bit word (RGBA in memory:
  // alpha the high byte on a little-endian machine); a block all opaque
  // needs no weights. The pocket's 4000 x 3000 took a third less time.
  var LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  function halved(src, sw, sh, bottomUp) {
    var w = Math.floor(sw / 2), h = Math.floor(sh / 2);
    var out = new Uint8ClampedArray(w * h * 4);
    var words = new Uint32Array(src.buffer, src.byteOffset, sw * sh);
    var quarter = STEPS / 4;
    for (var y = 0; y < h; y++) {
      var r0 = (bottomUp ? sh - 1 - 2 * y : 2 * y) * sw;
      var r1 = (bottomUp ? sh - 2 - 2 * y : 2 * y + 1) * sw;
      var o = y * w * 4;
      for (var x = 0; x < w; x++, o += 4) {
        var p0 = words[r0 + 2 * x], p1 = words[r0 + 2 * x + 1], p2 = words[r1 + 2 * x], p3 = words[r1 + 2 * x + 1];
        if ((p0 & p1 & p2 & p3) >>> 24 === 255) {
          out[o] = FROM_LINEAR[((TO_LINEAR[p0 & 255] + TO_LINEAR[p1 & 255] + TO_LINEAR[p2 & 255] +
            TO_LINEAR[p3 & 255]) * quarter + 0.5) | 0];
          out[o + 1] = FROM_LINEAR[((TO_LINEAR[(p0 >>> 8) & 255] + TO_LINEAR[(p1 >>> 8) & 255] +
            TO_LINEAR[(p2 >>> 8) & 255] + TO_LINEAR[(p3 >>> 8) & 255]) * quarter + 0.5) | 0];
          out[o + 2] = FROM_LINEAR[((TO_LINEAR[(p0 >>> 16) & 255] + TO_LINEAR[(p1 >>> 16) & 255] +
            TO_LINEAR[(p2 >>> 16) & 255] + TO_LINEAR[(p3 >>> 16) & 255]) * quarter + 0.5) | 0];
          out[o + 3] = 255;
          continue;
        }
        var r = 0, g = 0, b = 0, a = 0;
        for (var k = 0; k < 4; k++) {
          var p = k === 0 ? p0 : k === 1 ? p1 : k === 2 ? p2 : p3;
          var alpha = p >>> 24;
          if (alpha === 0) continue;
          r += TO_LINEAR[p & 255] * alpha;
          g += TO_LINEAR[(p >>> 8) & 255] * alpha;
          b += TO_LINEAR[(p >>> 16) & 255] * alpha;
          a += alpha;
        }
        put(out, o, r, g, b, a, 4);
      }
    }
    return out;
  }

  // RGBA pixels as RGB, their opacity left out.
  function withoutOpacity(rgba) {
    var n = rgba.length >> 2;
    var out = new Uint8Array(n * 3);
    for (var i = 0, o = 0, k = 0; i < n; i++, o += 3, k += 4) {
      out[o] = rgba[k];
      out[o + 1] = rgba[k + 1];
      out[o + 2] = rgba[k + 2];
    }
    return out;
  }

  return { downsample: downsample, withoutOpacity: withoutOpacity };
});
