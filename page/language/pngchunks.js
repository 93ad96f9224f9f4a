// The physical size (pHYs) put into a PNG the browser encoded. No statement
// needs it since the host writes pictures' PNGs with the chunk itself; it
// stays, with its test, for a PNG the page makes on its own.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskPngChunks = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // PNG's chunk checksum (CRC-32 of ISO 3309), by table.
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

  // The PNG with its physical size (pHYs) at dpi dots an inch, in place of
  // any it had, right after the header where readers look for it.
  function withPhysicalSize(png, dpi) {
    var bytes = png instanceof Uint8Array ? png : new Uint8Array(png);
    var perMetre = Math.round(dpi / 0.0254);
    var chunk = new Uint8Array(21);
    var view = new DataView(chunk.buffer);
    view.setUint32(0, 9);
    chunk.set([0x70, 0x48, 0x59, 0x73], 4);  // pHYs
    view.setUint32(8, perMetre);
    view.setUint32(12, perMetre);
    chunk[16] = 1;                           // the unit is the metre
    view.setUint32(17, crc32(chunk, 4, 17));
    var parts = [bytes.subarray(0, 8)];
    var at = 8;
    while (at + 12 <= bytes.length) {
      var length = ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
      var type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
      var end = at + 12 + length;
      if (end > bytes.length) throw new Error("the picture's PNG data ends inside a chunk");
      if (type !== "pHYs") parts.push(bytes.subarray(at, end));
      if (type === "IHDR") parts.push(chunk);
      at = end;
    }
    var out = new Uint8Array(parts.reduce(function (n, p) { return n + p.length; }, 0));
    var to = 0;
    parts.forEach(function (p) { out.set(p, to); to += p.length; });
    return out;
  }

  return { crc32: crc32, withPhysicalSize: withPhysicalSize };
});
