// What the viewer shows, as the statements that made it: kept by the page
// where a reload after a renderer death finds it (sessionStorage lives in
// the browser process), and run again then. Pure: no storage, no viewer.
//
// Only statements that leave something behind are kept, and only since the
// last `load` without `add`, which drops every molecule and with it what was
// done to them; the background, projection, drawing quality and spin or rock
// outlive a load, so the last of each stays. The view itself (turns, zoom,
// centre) is not kept as statements: the page saves the final view beside
// the journal, which also holds what the mouse did.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskJournal = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var MAX_ENTRIES = 5000;
  var MAX_CHARS = 1000000;

  // Statement word -> what it belongs to: a group name for those that a load
  // leaves alone (only the last of a group matters), true for the rest.
  var KEPT = {
    load: true, fetch: true, style: true, show: true, hide: true, color: true,
    select: true, label: true, measure: true, frame: true, play: true, stop: true,
    // A superposition moves atoms and the dashes stay drawn: run again after
    // the same loads, each lands where it did.
    align: true, fit: true, hbonds: true, contacts: true,
    isomesh: true, isosurface: true, delete: true, assembly: true, symmetry: true,
    background: "background", projection: "projection", quality: "quality",
    spin: "motion", rock: "motion",
    // Only `view store NAME NUMBERS` (views.js keeps it so): stored views
    // belong to no molecule and each one stays.
    view: "views"
  };

  function wordOf(statement) {
    var m = /^\S+/.exec(statement);
    return m ? m[0].toLowerCase() : "";
  }

  // What ran, one statement each; `script FILE` is kept as the statements
  // it ran, so a load inside one starts afresh just the same.
  function isKept(statement) {
    var word = wordOf(statement);
    if (word === "view") return /^view\s+store\s+\S+\s+\S/i.test(statement);
    return Object.prototype.hasOwnProperty.call(KEPT, word);
  }

  // options: maxEntries, maxChars (the statements' text in all), saved (a
  // journal's data() to go on from).
  function createJournal(options) {
    options = options || {};
    var maxEntries = options.maxEntries || MAX_ENTRIES;
    var maxChars = options.maxChars || MAX_CHARS;
    var saved = options.saved || {};
    var entries = Array.isArray(saved.entries) ? saved.entries.filter(function (e) {
      return typeof e === "string";
    }) : [];
    var dropped = saved.dropped > 0 ? Math.floor(saved.dropped) : 0;
    var chars = entries.reduce(function (n, e) { return n + e.length; }, 0);
    var changed = false;

    // Once one statement could not be kept, none after it is either: what
    // is replayed is always a beginning of what ran, never one with holes.
    function record(statement) {
      statement = String(statement).trim();
      if (!isKept(statement)) return false;
      if (dropped > 0 || entries.length >= maxEntries || chars + statement.length > maxChars) {
        dropped++;
        changed = true;
        return false;
      }
      entries.push(statement);
      chars += statement.length;
      changed = true;
      return true;
    }

    // A load without add: what belonged to the old molecules goes.
    function fresh() {
      var last = {};
      entries.forEach(function (e, i) {
        var group = KEPT[wordOf(e)];
        if (group === "views") last["view " + i] = i;
        else if (typeof group === "string") last[group] = i;
      });
      var keep = Object.keys(last).map(function (g) { return last[g]; }).sort(function (a, b) { return a - b; });
      entries = keep.map(function (i) { return entries[i]; });
      chars = entries.reduce(function (n, e) { return n + e.length; }, 0);
      dropped = 0;
      changed = true;
    }

    // A session file starts from the page as it started: nothing of
    // before outlives it, not even what a load would leave.
    function clear() {
      entries = [];
      chars = 0;
      dropped = 0;
      changed = true;
    }

    return {
      record: record,
      fresh: fresh,
      clear: clear,
      entries: function () { return entries.slice(); },
      dropped: function () { return dropped; },
      // Whether anything changed since the last call: the page stores the
      // journal only then.
      takeChanged: function () {
        var was = changed;
        changed = false;
        return was;
      },
      data: function () { return { entries: entries.slice(), dropped: dropped }; }
    };
  }

  return { createJournal: createJournal, isKept: isKept, MAX_ENTRIES: MAX_ENTRIES, MAX_CHARS: MAX_CHARS };
});
