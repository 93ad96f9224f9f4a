// Which names the viewer may write a file to. The command file can be
// written by any program in the working folder, so a statement that writes
// must not become a way to damage files elsewhere: a name stays inside the
// working folder and ends in an extension of the statement's. The host
// checks every name again against the same rules, and the file system (no
// symbolic link on the way) as it writes.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskOutputNames = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  function dotted(list) {
    var d = list.map(function (e) { return "." + e; });
    return d.length > 1 ? d.slice(0, -1).join(", ") + " or " + d[d.length - 1] : d[0];
  }

  // name: as typed; workFolder: the working folder's path ("/home/me/work");
  // extensions: lower case, without the dot. Returns the name relative to
  // the working folder ("pictures/a.png") or { refused: reason }.
  function check(name, workFolder, extensions) {
    if (typeof name !== "string" || name === "") return { refused: "no file name was given" };
    if (/[\u0000-\u001f\u007f\\]/.test(name)) {
      return { refused: "the name holds a control character or a backslash, which vask does not put in file names" };
    }
    var relative = name;
    if (name.charAt(0) === "/" || /^[A-Za-z]:/.test(name)) {
      var folder = String(workFolder || "").replace(/\/+$/, "");
      if (!workFolder || name.indexOf(folder + "/") !== 0) {
        return {
          refused: "it is outside the working folder " + (folder || "(not known)") +
            " (vask writes files only there and in folders below it)"
        };
      }
      relative = name.slice(folder.length + 1);
    }
    if (/\/$/.test(relative)) return { refused: "the name ends in a folder, not a file" };
    var parts = [];
    var all = relative.split("/");
    for (var i = 0; i < all.length; i++) {
      if (all[i] === "..") {
        return {
          refused: "the name leaves the working folder (it holds ..); vask writes files only in " +
            "the working folder and folders below it"
        };
      }
      if (all[i] !== "" && all[i] !== ".") parts.push(all[i]);
    }
    if (!parts.length) return { refused: "the name ends in a folder, not a file" };
    var file = parts[parts.length - 1];
    var dot = file.lastIndexOf(".");
    var ext = dot > 0 ? file.slice(dot + 1).toLowerCase() : "";
    if (extensions.indexOf(ext) < 0) {
      return {
        refused: (ext ? "files ending in ." + file.slice(dot + 1) + " are not written here" : "the name has no extension") +
          " (this statement writes " + dotted(extensions) + " files)"
      };
    }
    return parts.join("/");
  }

  return { check: check };
});
