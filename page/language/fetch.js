// fetch CODE [add]: a structure of the wwPDB archive by its code. The host
// downloads it (the page reads no remote address), keeps it in the user's
// cache folder and hands the page the cached file, which is then loaded as
// load loads a local .cif.gz.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./statements.js")) : factory(root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskFetch = api;
})(typeof self !== "undefined" ? self : this, function (S) {
  "use strict";

  var fail = S.fail;
  // The strip tells how much has arrived once a fetch takes this long.
  var PROGRESS_AFTER_MS = 1000;

  // The archive's codes: a digit 1-9 and three letters or digits (3aid), or
  // the extended form pdb_ and eight (pdb_00003aid); ASCII only, in any
  // case. -> the code in lower case, or null. The host checks again.
  function checkCode(text) {
    var t = String(text);
    if (!/^(?:[1-9][A-Za-z0-9]{3}|[Pp][Dd][Bb]_[A-Za-z0-9]{8})$/.test(t)) return null;
    return t.toLowerCase();
  }

  // 1234567 -> "1.2 MB": decimal, as the viewer's size limit is.
  function size(bytes) {
    if (bytes >= 1e6) return (Math.round(bytes / 1e5) / 10) + " MB";
    if (bytes >= 1e3) return Math.round(bytes / 1e3) + " KB";
    return bytes + (bytes === 1 ? " byte" : " bytes");
  }

  function install(ctx) {
    async function fetchCode(arg) {
      var words = arg === "" ? [] : arg.split(/\s+/);
      if (words.length === 0) fail("fetch needs the code of a structure, such as fetch 3aid");
      if (words.length > 2 || words.length === 2 && words[1].toLowerCase() !== "add") {
        fail("only add may follow the code");
      }
      var add = words.length === 2;
      var code = checkCode(words[0]);
      if (!code) {
        var shown = words[0].length > 20 ? words[0].slice(0, 20) + "…" : words[0];
        fail("'" + shown + "' is not a code of the archive (a digit 1 to 9 and three letters or digits, " +
          "such as 3aid, or pdb_ and eight, such as pdb_00003aid)");
      }
      ctx.needViewer();
      if (!ctx.fetchStructure) fail("cannot fetch " + code + ": this page has no vask program to fetch it");
      ctx.flush();
      var got = await ctx.fetchStructure(code, function (bytes, elapsedMs) {
        if (elapsedMs >= PROGRESS_AFTER_MS) ctx.progress("fetching " + code + ": " + size(bytes) + " so far");
      });
      if (!got || !got.ok) fail((got && got.error) || "cannot fetch " + code + ": the vask program did not answer");
      ctx.report("fetched " + code + " (" + size(got.bytes) + (got.cached ? ", from the cache" : "") + ")",
        { code: code, bytes: got.bytes, cached: !!got.cached, file: got.path });
      await ctx.loadMolecule(code, add, { path: got.path, format: "cif", fetched: code });
    }

    return {
      commands: {
        fetch: {
          usage: "fetch CODE [add]",
          about: "shows the structure with that code from the wwPDB archive (fetched once, then kept in " +
            "the cache folder), instead of those shown or beside them with add",
          example: "fetch 3aid",
          group: "files",
          examples: ["fetch 3aid add"],
          options: [["add", "beside the molecules shown"]],
          strip: "`fetched 3aid (1.2 MB)` (`, from the cache` when it was there), then what `load` says",
          run: fetchCode
        }
      }
    };
  }

  return { install: install, checkCode: checkCode, size: size };
});
