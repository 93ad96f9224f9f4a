// Where a file name points and what it holds by its name: the URL of a
// name as typed (absolute, or against a folder), the path a URL shows the
// user, and the molecule format its extension names (a .gz after it
// compressed).
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node ? factory(require("./statements.js"), require("./gzip.js"))
    : factory(root.VaskStatements, root.VaskGzip);
  if (node) module.exports = api;
  else root.VaskFileNames = api;
})(typeof self !== "undefined" ? self : this, function (S, Gzip) {
  "use strict";

  var fail = S.fail;

  // File extension -> 3Dmol format name. A .mol file is one SDF record;
  // .ent, .pdbx and .mmcif are the archive's names for PDB and mmCIF. Any of
  // them may be compressed with gzip (.gz after the extension).
  var FORMATS = {
    xyz: "xyz", pdb: "pdb", ent: "pdb", sdf: "sdf", mol: "sdf", mol2: "mol2",
    cif: "cif", pdbx: "cif", mmcif: "cif", pqr: "pqr", gro: "gro", cube: "cube"
  };

  function encodePath(path) {
    return path.split("/").map(encodeURIComponent).join("/");
  }

  function isAbsolute(name) {
    return /^[A-Za-z]:[\\/]/.test(name) || name.charAt(0) === "/";
  }

  // Where local files are: file: URLs in a plain browser; in the vask
  // program, its own scheme, vask://files followed by the path (the host
  // opens each file itself).
  var LOCAL_ROOT = /^(?:file:\/\/|vask:\/\/files(?=\/))/i;

  // The local file a URL names, as a path, or null for any other URL.
  function localPath(url) {
    if (!LOCAL_ROOT.test(url)) return null;
    try {
      return decodeURIComponent(new URL(url).pathname).replace(/^\/([A-Za-z]:)/, "$1");
    } catch (e) {
      return null;
    }
  }

  // Absolute paths under the root baseUrl (a folder URL) is in, anything
  // else against baseUrl itself.
  function fileUrl(name, baseUrl) {
    var root = (LOCAL_ROOT.exec(baseUrl) || ["file://"])[0];
    var drive = /^([A-Za-z]):[\\/](.*)$/.exec(name);
    if (drive) return root + "/" + drive[1] + ":/" + encodePath(drive[2].replace(/\\/g, "/"));
    if (name.charAt(0) === "/") return root + encodePath(name);
    return new URL(encodePath(name), baseUrl).href;
  }

  // A local file's URL as the path the user would type.
  function shownPath(url) {
    var path = localPath(url);
    return path === null ? url : path;
  }

  function formatOf(name) {
    var base = Gzip.unpackedName(name.replace(/^.*[\\/]/, ""));
    var dot = base.lastIndexOf(".");
    var ext = dot > 0 ? base.slice(dot + 1).toLowerCase() : "";
    if (!Object.prototype.hasOwnProperty.call(FORMATS, ext)) {
      fail((ext ? "files ending in ." + ext : "files without an extension") +
        " are not a molecule format vask knows (use xyz, pdb, ent, sdf, mol, mol2, cif, pdbx, mmcif, pqr, gro " +
        "or cube, each also compressed as .gz)");
    }
    return FORMATS[ext];
  }

  return {
    isAbsolute: isAbsolute, localPath: localPath, fileUrl: fileUrl, shownPath: shownPath, formatOf: formatOf
  };
});
