// An animated PNG put together from single PNG pictures of the same size,
// each encoded by the browser itself (canvas.toBlob). Every picture's image
// data goes in as it is: the first as the IDAT a plain viewer shows, the
// others as fdAT frames, so nothing is decoded or compressed again here.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskApng = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

  var CRC_TABLE = (function () {
    var table = new Uint32Array(256);
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes, start, end) {
    var c = 0xffffffff;
    for (var i = start; i < end; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  function typeOf(bytes, at) {
    return String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
  }

  function u32(bytes, at) {
    return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
  }

  // The chunks of one PNG: [{ type, data (Uint8Array view) }].
  function chunks(png) {
    for (var s = 0; s < SIGNATURE.length; s++) {
      if (png[s] !== SIGNATURE[s]) throw new Error("a frame is not a PNG picture");
    }
    var out = [];
    var at = 8;
    while (at + 12 <= png.length) {
      var length = u32(png, at);
      if (at + 12 + length > png.length) throw new Error("a frame's PNG data is cut short");
      out.push({ type: typeOf(png, at), data: png.subarray(at + 8, at + 8 + length) });
      at += 12 + length;
      if (out[out.length - 1].type === "IEND") break;
    }
    return out;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // frames: Uint8Array PNGs, all with the same IHDR; delay: seconds each
  // frame is shown, as the fraction delayNum / delayDen. Loops for ever.
  function assemble(frames, delayNum, delayDen) {
    if (!frames.length) throw new Error("a movie needs at least one frame");
    var parsed = frames.map(chunks);
    var header = parsed[0].filter(function (c) { return c.type === "IHDR"; })[0];
    if (!header) throw new Error("a frame has no PNG header");
    var width = u32(header.data, 0);
    var height = u32(header.data, 4);
    var parts = [];
    var total = SIGNATURE.length;
    function put(type, data) {
      var chunk = new Uint8Array(12 + data.length);
      var view = new DataView(chunk.buffer);
      view.setUint32(0, data.length);
      for (var i = 0; i < 4; i++) chunk[4 + i] = type.charCodeAt(i);
      chunk.set(data, 8);
      view.setUint32(8 + data.length, crc32(chunk, 4, 8 + data.length));
      parts.push(chunk);
      total += chunk.length;
    }
    function numbers(list) {
      var data = new Uint8Array(list.length * 4);
      var view = new DataView(data.buffer);
      list.forEach(function (n, i) { view.setUint32(4 * i, n); });
      return data;
    }
    var sequence = 0;
    function frameControl() {
      var data = new Uint8Array(26);
      var view = new DataView(data.buffer);
      view.setUint32(0, sequence++);
      view.setUint32(4, width);
      view.setUint32(8, height);
      view.setUint32(12, 0);
      view.setUint32(16, 0);
      view.setUint16(20, delayNum);
      view.setUint16(22, delayDen);
      data[24] = 0; // dispose: none; the next frame covers the whole picture
      data[25] = 0; // blend: source, so a transparent frame does not show the last
      put("fcTL", data);
    }

    // What the first picture says before its image data (colour space, say).
    parsed[0].forEach(function (c, i, all) {
      var before = all.slice(0, i).some(function (p) { return p.type === "IDAT"; });
      if (!before && c.type !== "IDAT" && c.type !== "IEND" && c.type !== "acTL" && c.type !== "fcTL") {
        put(c.type, c.data);
        if (c.type === "IHDR") put("acTL", numbers([frames.length, 0]));
      }
    });
    parsed.forEach(function (list, f) {
      var own = list.filter(function (c) { return c.type === "IHDR"; })[0];
      if (!own || !sameBytes(own.data, header.data)) {
        throw new Error("frame " + (f + 1) + " differs in size or colour type from the first");
      }
      frameControl();
      list.forEach(function (c) {
        if (c.type !== "IDAT") return;
        if (f === 0) {
          put("IDAT", c.data);
        } else {
          var data = new Uint8Array(4 + c.data.length);
          new DataView(data.buffer).setUint32(0, sequence++);
          data.set(c.data, 4);
          put("fdAT", data);
        }
      });
    });
    put("IEND", new Uint8Array(0));

    var out = new Uint8Array(total);
    out.set(SIGNATURE, 0);
    var at = SIGNATURE.length;
    parts.forEach(function (p) {
      out.set(p, at);
      at += p.length;
    });
    return out;
  }

  return { assemble: assemble, chunks: chunks, crc32: crc32 };
});
