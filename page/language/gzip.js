// Files compressed with gzip (`1abc.cif.gz`, as the archive ships them),
// unpacked by the browser's own DecompressionStream as they are read, and
// given up on as soon as the text passes the viewer's limit: a small file
// that unpacks to gigabytes (a gzip bomb) never gets the chance to fill the
// page's memory. A file of several members one after another (bgzip's,
// or gzip files joined with cat) is read member by member.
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

  function streamOf(bytes) {
    return new G.ReadableStream({
      start: function (controller) {
        controller.enqueue(bytes);
        controller.close();
      }
    });
  }

  // Unpacks bytes as one gzip member, handing each piece to take (which may
  // throw to stop). -> Promise<boolean>: false where the engine refused the
  // data (cut short, bad checksum, or anything after the member's end).
  async function inflate(bytes, take) {
    var reader = streamOf(bytes).pipeThrough(new G.DecompressionStream("gzip")).getReader();
    for (;;) {
      var step;
      try {
        step = await reader.read();
      } catch (e) {
        return false;
      }
      if (step.done) return true;
      try {
        take(step.value);
      } catch (e) {
        reader.cancel().catch(function () { /* the stream is dropped either way */ });
        throw e;
      }
    }
  }

  function tooLong(name) {
    return failure(name + " unpacks to more than " + Limits.MAX_FILE_MB + " MB of text, the most the viewer reads");
  }

  // The text of data[from, to) as members unpacked in turn, decoded by one
  // decoder so a character split between two members comes out whole.
  function Text(name, limit, charset) {
    var decoder = new G.TextDecoder(charset);
    var parts = [];
    var chars = 0;
    this.take = function (bytes) {
      var piece = decoder.decode(bytes, { stream: true });
      chars += piece.length;
      if (chars > limit) throw tooLong(name);
      parts.push(piece);
    };
    this.done = function () {
      parts.push(decoder.decode());
      return parts.join("");
    };
  }

  // Whether data unpacks cleanly, its output only counted: no more than
  // `most` bytes (a member past that is text past the limit anyway).
  function cleanly(data, most, name) {
    var bytes = 0;
    return inflate(data, function (piece) {
      bytes += piece.length;
      if (bytes > most) throw tooLong(name);
    });
  }

  // Several members one after another (`cat a.gz b.gz`, bgzip's blocks):
  // Chromium's DecompressionStream unpacks the first and refuses what
  // follows, and says nowhere where the first ended. A member ends where a
  // prefix unpacks cleanly, its checksum and length right and nothing left
  // over; only such a prefix does, so each place the next member's header
  // (1f 8b 08) may start is tried in turn. -> the text, or null where the
  // data is cut short or damaged.
  async function members(data, name, limit, charset) {
    var text = new Text(name, limit, charset);
    // UTF-8 gives at least one character for every four bytes.
    var most = 4 * limit;
    var start = 0;
    while (start < data.length) {
      var end = -1;
      if (await cleanly(data.subarray(start), most, name)) end = data.length;
      for (var p = start + 18; end < 0 && p + 2 < data.length; p++) {
        if (data[p] === 0x1f && data[p + 1] === 0x8b && data[p + 2] === 8 &&
            await cleanly(data.subarray(start, p), most, name)) end = p;
      }
      if (end < 0) return null;
      await inflate(data.subarray(start, end), text.take);
      start = end;
    }
    return text.done();
  }

  // bytes: an ArrayBuffer or Uint8Array holding the whole gzip file; name:
  // the file as the user named it, for the messages. options: limit (most
  // characters of text, the viewer's by default), charset (the page's,
  // utf-8 by default). -> Promise<string>; rejects with an Error in plain
  // words naming the file.
  async function unpackText(bytes, name, options) {
    options = options || {};
    var limit = options.limit || Limits.MAX_FILE_CHARS;
    var charset = options.charset || "utf-8";
    var data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    if (data.length < 2 || data[0] !== 0x1f || data[1] !== 0x8b) {
      throw failure(name + " is not gzip data, though its name ends in .gz");
    }
    if (typeof G.DecompressionStream !== "function") {
      throw failure("cannot unpack " + name + ": this browser has no gzip decompression");
    }
    // One member, as nearly every file is: one pass.
    var text = new Text(name, limit, charset);
    if (await inflate(data, text.take)) return text.done();
    var joined = await members(data, name, limit, charset);
    // The engine's words differ (cut short, bad checksum, junk after the
    // end); what the user needs to know is the same.
    if (joined === null) throw failure(name + " is cut short or damaged: its gzip data does not unpack to the end");
    return joined;
  }

  return { isGzipName: isGzipName, unpackedName: unpackedName, unpackText: unpackText };
});
