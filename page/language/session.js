// A session file (.vsk): the statements that rebuild what the viewer shows,
// one a line, written from the journal the page keeps (journal.js) and the
// view as it stands. `script FILE.vsk` runs it back; a .vsk runs only the
// statements a session writes, so a stray one cannot write files or run
// other scripts. Pure: no viewer, no files.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskSession = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var EXTENSION = "vsk";
  var ALLOWED = ["load", "fetch", "style", "show", "hide", "color", "select", "label", "measure", "frame",
    "align", "fit", "hbonds", "contacts", "background", "quality", "projection", "view", "isomesh", "isosurface",
    "delete", "assembly", "symmetry"];
  // A map file's load makes no molecule (a cube file's does).
  var MAP_FILE = /\.(?:ccp4|mrc|map|dx)(?:\.gz)?"?\s*$/i;

  function wordOf(statement) {
    var m = /^\S+/.exec(statement);
    return m ? m[0].toLowerCase() : "";
  }

  // A compressed session (.vsk.gz) is read like any .gz script, so it must
  // be held to the same statements: otherwise packing a stray session would
  // let it write files.
  function isSession(name) {
    return new RegExp("\\." + EXTENSION + "(\\.gz)?$", "i").test(String(name).replace(/"/g, ""));
  }

  // Why a session file may not run this statement, or null when it may.
  function refusal(statement) {
    var word = wordOf(statement);
    if (ALLOWED.indexOf(word) >= 0) return null;
    return "'" + word + "' is not run from a session file (a ." + EXTENSION + " runs only " +
      ALLOWED.slice(0, -1).join(", ") + " and " + ALLOWED[ALLOWED.length - 1] + ")";
  }

  // A path as a load statement carries it: relative to the working folder
  // when inside it (the session then moves with the folder), in quotes when
  // it holds a space. null for one no statement can carry.
  function pathText(path, workFolder) {
    var folder = workFolder ? String(workFolder).replace(/\/+$/, "") : null;
    var shown = folder && path.indexOf(folder + "/") === 0 ? path.slice(folder.length + 1) : path;
    if (/["\u0000-\u001f]/.test(shown)) return null;
    return /\s|;/.test(shown) ? '"' + shown + '"' : shown;
  }

  // A trajectory's load puts frames onto the molecule before it
  // (trajectory.js): it makes no molecule of its own.
  var TRAJECTORY_LOAD = /^load\s+(?:"([^"]*\.(?:xtc|trr|dcd|nc|ncdf))"|(\S+\.(?:xtc|trr|dcd|nc|ncdf)))(?:\s|$)/i;

  // options: entries (the journal's), dropped (statements it could not
  // keep), workFolder (a path), view (`view set`'s numbers as text), name
  // (the file, for the heading), molecules ({ path, fetched } of each
  // molecule shown, in load order: since the journal's last fresh start each
  // load or fetch it holds made one of them; fetched: the archive code it
  // came from; trajectory: { path, range } of the frames put onto it), frame
  // (the frame shown, where there are several). -> { text, statements } or
  // { refused }.
  function write(options) {
    if (options.dropped > 0) {
      return {
        refused: "the session is longer than the viewer keeps (" + options.dropped.toLocaleString("en") +
          " statements were not kept since the last load)"
      };
    }
    var lines = [];
    var entries = options.entries || [];
    var molecules = options.molecules || [];
    var molecule = 0;
    for (var i = 0; i < entries.length; i++) {
      var statement = entries[i];
      var word = wordOf(statement);
      if (refusal(statement)) continue;    // spin, rock, play, stop: not a scene
      // The frame shown is written once, at the end.
      if (word === "frame" && options.frame) continue;
      if (word === "fetch") molecule++;
      if (TRAJECTORY_LOAD.test(statement)) {
        var trajectory = (molecules[molecule - 1] || {}).trajectory;
        if (trajectory && trajectory.path) {
          var where = pathText(trajectory.path, options.workFolder);
          if (where === null) return { refused: "the trajectory's path cannot be written in a load statement" };
          statement = "load " + where + (trajectory.range ? " " + trajectory.range : "");
        }
        lines.push(statement);
        continue;
      }
      if (word === "load" && MAP_FILE.test(statement)) {
        lines.push(statement);
        continue;
      }
      if (word === "load") {
        var m = /^load\s+(?:"([^"]*)"|(\S+))(\s+add)?\s*$/i.exec(statement);
        var from = molecules[molecule++] || {};
        // A fetched molecule by its code, not by the cache's copy.
        if (m && from.fetched) statement = "fetch " + from.fetched + (m[3] ? " add" : "");
        else if (m && from.path) {
          var shown = pathText(from.path, options.workFolder);
          if (shown === null) return { refused: "the molecule's path cannot be written in a load statement" };
          statement = "load " + shown + (m[3] ? " add" : "");
        }
      }
      lines.push(statement);
    }
    if (options.frame > 1) lines.push("frame " + options.frame);
    if (options.view) lines.push("view set " + options.view);
    var text = "# vask session" + (options.name ? " " + options.name : "") +
      ": script " + (options.name || "FILE.vsk") + " shows it again\n" + lines.join("\n") + "\n";
    return { text: text, statements: lines.length };
  }

  return {
    write: write,
    refusal: refusal,
    isSession: isSession,
    pathText: pathText,
    ALLOWED: ALLOWED,
    EXTENSION: EXTENSION
  };
});
