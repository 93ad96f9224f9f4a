// What the host sends of a map (src/volume/volumefile.h): a JSON header and
// the grid's values as 32-bit floats, read here into the grid marching.js
// draws from; and what `load` and `isomesh` say of a map and its levels.
// Pure: no viewer, no files.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskVolumes = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // File extension (before any .gz) -> the map's format.
  var FORMATS = { ccp4: "ccp4", mrc: "ccp4", map: "ccp4", dx: "dx", cube: "cube" };

  function baseOf(name) {
    return String(name).replace(/"/g, "").replace(/^.*[\\/]/, "").replace(/\.gz$/i, "");
  }

  // The map format a file name says, or null.
  function formatOf(name) {
    var m = /\.([A-Za-z0-9]+)$/.exec(baseOf(name));
    var ext = m ? m[1].toLowerCase() : "";
    return Object.prototype.hasOwnProperty.call(FORMATS, ext) ? FORMATS[ext] : null;
  }

  // What a map from this file is called: its name without folder and
  // extension, as PyMOL names it.
  function mapName(name) {
    return baseOf(name).replace(/\.[^.]*$/, "");
  }

  // The host's reply -> { head, grid } or { error }. bytes: an ArrayBuffer
  // or a view of one.
  function parseReply(bytes) {
    var buffer = bytes instanceof ArrayBuffer ? bytes : bytes.buffer;
    var offset = bytes instanceof ArrayBuffer ? 0 : bytes.byteOffset;
    var length = bytes.byteLength;
    var view = new DataView(buffer, offset, length);
    var magic = length >= 8 ? String.fromCharCode(view.getUint8(0), view.getUint8(1), view.getUint8(2), view.getUint8(3)) : "";
    if (magic !== "VMAP") return { error: "the vask program did not send a map for it" };
    var textLength = view.getUint32(4, true);
    if (8 + textLength > length) return { error: "the vask program's answer was cut short" };
    var head;
    try {
      head = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, offset + 8, textLength)));
    } catch (e) {
      return { error: "the vask program's answer was damaged" };
    }
    if (head.error) return { error: head.error };
    var points = head.size[0] * head.size[1] * head.size[2];
    var at = offset + 8 + textLength;
    if (length - 8 - textLength < 4 * points) return { error: "the vask program's answer was cut short" };
    // The values are little endian, as the machines the page runs on are;
    // a copy when they do not lie on a float's boundary in the buffer.
    var values = at % 4 === 0 ? new Float32Array(buffer, at, points)
      : new Float32Array(buffer.slice(at, at + 4 * points));
    return { head: head, grid: { size: head.size, origin: head.origin, axes: head.axes, values: values } };
  }

  function fixed(x, digits) {
    var text = x.toFixed(digits);
    return text === "-" + (0).toFixed(digits) ? (0).toFixed(digits) : text;
  }

  function length(v) {
    return Math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }

  // The spacing of the grid's points in words: one figure where the three
  // axes share it.
  function spacing(axes) {
    // As many decimals as the finest of the three needs (up to 3), for all.
    var steps = axes.map(function (a) { return Number(length(a).toFixed(3)); });
    var digits = Math.max.apply(null, steps.map(function (s) { return Math.max(1, (String(s).split(".")[1] || "").length); }));
    var shown = steps.map(function (s) { return s.toFixed(digits); });
    return (shown[0] === shown[1] && shown[1] === shown[2] ? shown[0] : shown.join(" × ")) + " Å spacing";
  }

  // `1jzv.ccp4: map 96 × 76 × 70, 0.545 × 0.545 × 0.560 Å spacing, mean
  // -0.001, σ 0.403` and its value.
  function describe(name, head) {
    var s = head.stats;
    var text = name + ": map " + head.grid.join(" × ") + ", " + spacing(head.axes) + ", mean " +
      fixed(s.mean, 3) + ", σ " + fixed(s.sigma, 3);
    var value = {
      grid: head.grid.slice(), spacing: head.axes.map(function (a) { return Number(length(a).toFixed(4)); }),
      mean: s.mean, sigma: s.sigma, min: s.min, max: s.max
    };
    return { text: text, value: value };
  }

  // A level as asked (in σ, or in the map's own units with absolute) in
  // both: PyMOL's σ levels count from the map's mean.
  function level(stats, asked, absolute) {
    if (absolute) return { sigma: stats.sigma > 0 ? (asked - stats.mean) / stats.sigma : 0, value: asked };
    return { sigma: asked, value: stats.mean + asked * stats.sigma };
  }

  // `isomesh m1: 1.0 σ (0.403), 184,051 triangles`, or for an absolute level
  // `isosurface p: 0.020 (0.05 σ), ...`, and its value.
  function describeMesh(kind, name, lvl, absolute, asked, triangles) {
    var shownSigma = absolute ? fixed(lvl.sigma, 2) + " σ" : String(asked).indexOf(".") < 0 ? asked + ".0 σ" : asked + " σ";
    var text = kind + " " + name + ": " + (absolute ? fixed(lvl.value, 3) + " (" + shownSigma + ")"
      : shownSigma + " (" + fixed(lvl.value, 3) + ")") + ", " + triangles.toLocaleString("en") + " triangles";
    return { text: text, value: { level_sigma: lvl.sigma, level: lvl.value, triangles: triangles } };
  }

  return {
    formatOf: formatOf, mapName: mapName, parseReply: parseReply, describe: describe, level: level,
    describeMesh: describeMesh, spacing: spacing
  };
});
