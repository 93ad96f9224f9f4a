// Files compressed with gzip (`1abc.cif.gz`, as the archive ships them),
// unpacked by the browser's own DecompressionStream as they are read, and
// given up on as soon as the text passes the viewer's limit: a small file
// that unpacks to gigabytes (a gzip bomb) never gets the chance to fill the
// page's memory.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(root, require("./limits.js")) : factory(root, root.VaskLimits);
  if (node) module.exports = api;
  else root.VaskGzip = api;
})(typeof self !== "undefined" ? self : this, function (root, Limits) {
  "use strict";

  // The streams are the engine's (node has them too, on globalThis).
  var G = typeof globalThis !== "undefined" ? globalThis : root;

  function isGzipName(name) {
    return /\.gz$/i.test(name);
  }

  // "pdb1abc.ent.gz" -> "pdb1abc.ent"; other names as they are.
  function unpackedName(name) {
    return isGzipName(name) ? name.slice(0, -3) : name;
  }

  function failure(message) {
    var e = new Error(message);
    e.unpacking = true;
    return e;
  }

  // bytes: an ArrayBuffer or Uint8Array holding the whole gzip file; name:
  // the file as the user named it, for the messages. options: limit (most
  // characters of text, the viewer's by default), charset (the page's,
  // utf-8 by default). -> Promise<string>; rejects with an Error in plain
  // words naming the file.
  async function unpackText(bytes, name, options) {
    options = options || {};
    var limit = options.limit || Limits.MAX_FILE_CHARS;
    var data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    if (data.length < 2 || data[0] !== 0x1f || data[1] !== 0x8b) {
      throw failure(name + " is not gzip data, though its name ends in .gz");
    }
    if (typeof G.DecompressionStream !== "function") {
      throw failure("cannot unpack " + name + ": this browser has no gzip decompression");
    }
    var source = new G.ReadableStream({
      start: function (controller) {
        controller.enqueue(data);
        controller.close();
      }
    });
    var reader = source.pipeThrough(new G.DecompressionStream("gzip")).getReader();
    var decoder = new G.TextDecoder(options.charset || "utf-8");
    var parts = [];
    var chars = 0;
    for (;;) {
      var step;
      try {
        step = await reader.read();
      } catch (e) {
        // The engine's words differ (cut short, bad checksum, junk after
        // the end); what the user needs to know is the same.
        throw failure(name + " is cut short or damaged: its gzip data does not unpack to the end");
      }
      if (step.done) break;
      var piece = decoder.decode(step.value, { stream: true });
      chars += piece.length;
      if (chars > limit) {
        reader.cancel().catch(function () { /* the stream is dropped either way */ });
        throw failure(name + " unpacks to more than " + Limits.MAX_FILE_MB + " MB of text, the most the viewer reads");
      }
      parts.push(piece);
    }
    parts.push(decoder.decode());
    return parts.join("");
  }

  return { isGzipName: isGzipName, unpackedName: unpackedName, unpackText: unpackText };
});
