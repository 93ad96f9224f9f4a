// The view as numbers to come back to: view (say where it stands), view
// set (go there, smoothly with SECONDS), view store NAME, view NAME, view
// list. The numbers are 3Dmol's eight of getView (the centre, the camera's
// distance, the turn as a quaternion) and the slab's near and far planes.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskViews = api;
})(typeof self !== "undefined" ? self : this, function (S) {
  "use strict";

  var fail = S.fail;
  var FPS = 30;
  var MAX_SECONDS = 60;
  var MAX_NAME_CHARS = 64;
  var MAX_VIEWS = 1000;
  // Decimals kept of each number: lengths in Å to a millionth and the
  // quaternion to a billionth, about what the GL's own single precision
  // keeps. Coarser numbers move nothing by a visible part of a pixel, yet
  // label text, drawn texel for pixel, flips whole texels at a shift of a
  // thousandth of a pixel, and the picture after view set would differ
  // from the one before by tens of levels there.
  var DECIMALS = [6, 6, 6, 6, 9, 9, 9, 9, 6, 6];
  var WORDS = ["set", "store", "list"];

  // view numbers (8 of getView, slab near, far) as `view set` takes them.
  function format(numbers) {
    return numbers.map(function (n, i) {
      var text = Number(n).toFixed(DECIMALS[i]).replace(/\.?0+$/, "");
      return text === "-0" ? "0" : text;
    }).join(",");
  }

  // "N1,...,N10" (or the eight without the slab) -> numbers, or the reason.
  function parse(text) {
    var parts = String(text).split(",").map(function (p) { return p.trim(); });
    if (parts.length !== 8 && parts.length !== 10) {
      return { refused: "a view is 10 numbers separated by commas (as view reports it), and '" +
        (text.length > 60 ? text.slice(0, 60) + "…" : text) + "' has " + parts.length };
    }
    for (var i = 0; i < parts.length; i++) {
      if (!S.isNumber(parts[i]) || !isFinite(Number(parts[i]))) {
        return { refused: "'" + parts[i] + "' (number " + (i + 1) + " of the view) is not a number" };
      }
    }
    var numbers = parts.map(Number);
    var q = numbers.slice(4, 8);
    var length = Math.sqrt(q.reduce(function (n, v) { return n + v * v; }, 0));
    if (!(length > 0.5 && length < 1.5)) {
      return { refused: "numbers 5 to 8 of a view are its turn, a quaternion of length 1, and these are not" };
    }
    for (var k = 4; k < 8; k++) numbers[k] /= length;
    if (numbers.length === 10 && !(numbers[8] < numbers[9])) {
      return { refused: "the last two numbers of a view are the near and far planes, near before far" };
    }
    return { numbers: numbers };
  }

  // The view a fraction t of the way from a to b: lengths in a straight
  // line, the turn along the shorter arc.
  function between(a, b, t) {
    var out = a.map(function (v, i) { return v + (b[i] - v) * t; });
    var qa = a.slice(4, 8), qb = b.slice(4, 8);
    var dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    if (dot < 0) {
      qb = qb.map(function (v) { return -v; });
      dot = -dot;
    }
    var wa, wb;
    if (dot > 0.9995) {
      wa = 1 - t;
      wb = t;
    } else {
      var angle = Math.acos(dot);
      wa = Math.sin((1 - t) * angle) / Math.sin(angle);
      wb = Math.sin(t * angle) / Math.sin(angle);
    }
    var q = qa.map(function (v, i) { return v * wa + qb[i] * wb; });
    var length = Math.sqrt(q.reduce(function (n, v) { return n + v * v; }, 0));
    for (var i = 0; i < 4; i++) out[4 + i] = q[i] / length;
    return out;
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var stored = new Map();   // name -> numbers
    var wait = ctx.wait || function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };

    function current() {
      var slab = viewer.getSlab();
      return viewer.getView().concat([slab.near, slab.far]);
    }

    function put(numbers) {
      if (numbers.length === 10) viewer.setSlab(numbers[8], numbers[9]);
      viewer.setView(numbers.slice(0, 8));
    }

    function seconds(text) {
      if (text === undefined || text === "") return 0;
      if (!S.isNumber(text) || Number(text) < 0 || Number(text) > MAX_SECONDS) {
        fail("'" + text + "' is not a number of seconds from 0 to " + MAX_SECONDS);
      }
      return Number(text);
    }

    // To the view, at once or over that many seconds, FPS frames a second
    // (each drawn as it comes; the statement ends once there). Each frame
    // stands where the time says, so a page held up (hidden, or drawing
    // slowly) skips frames rather than taking longer.
    async function go(target, time) {
      var from = current();
      if (target.length === 8) target = target.concat(from.slice(8));
      if (time <= 0) {
        ctx.quietly(function () { put(target); });
        return;
      }
      var began = Date.now();
      for (var i = 1; ; i++) {
        var left = began + i * 1000 / FPS - Date.now();
        if (left > 0) await wait(left);
        var t = Math.min(1, (Date.now() - began) / (time * 1000));
        if (t >= 1) break;
        // Eased at both ends, so the move starts and stops gently.
        put(between(from, target, t * t * (3 - 2 * t)));
      }
      ctx.quietly(function () { put(target); });
    }

    function checkName(name) {
      if (name.length > MAX_NAME_CHARS) {
        fail("the name '" + name.slice(0, 20) + "…' is " + name.length.toLocaleString("en") +
          " characters long, and a name takes at most " + MAX_NAME_CHARS);
      }
      if (!/^[A-Za-z0-9_]+$/.test(name) || WORDS.indexOf(name.toLowerCase()) >= 0) {
        fail("'" + name + "' is not a view name: use letters, digits and _ (and not set, store or list)");
      }
    }

    async function view(arg) {
      ctx.needViewer();
      // Spaces after the commas are the user's; the numbers are one word.
      var words = arg.replace(/\s*,\s*/g, ",").split(/\s+/).filter(Boolean);
      var first = (words[0] || "").toLowerCase();
      if (!words.length) {
        var numbers = current();
        var text = format(numbers);
        ctx.report("view set " + text, text.split(",").map(Number));
        return;
      }
      if (first === "set") {
        if (words.length < 2 || words.length > 3) fail("view set needs the view's numbers and may take SECONDS");
        var got = parse(words[1]);
        if (got.refused) fail(got.refused);
        await go(got.numbers, seconds(words[2]));
        return;
      }
      if (first === "store") {
        if (words.length < 2 || words.length > 3) fail("view store needs a name, for example view store pocket");
        checkName(words[1]);
        var numbersOf = words[2] !== undefined ? parse(words[2]) : { numbers: current() };
        if (numbersOf.refused) fail(numbersOf.refused);
        var key = words[1].toLowerCase();
        if (!stored.has(key) && stored.size >= MAX_VIEWS) fail("the viewer keeps at most " + MAX_VIEWS + " views");
        stored.set(key, { name: words[1], numbers: numbersOf.numbers });
        // Kept as the numbers, so running it again stores the same view.
        ctx.recordAs = "view store " + words[1] + " " + format(numbersOf.numbers);
        ctx.report("view " + words[1] + " stored");
        return;
      }
      if (first === "list") {
        if (words.length > 1) fail("view list takes nothing after it");
        var names = Array.from(stored.values()).map(function (v) { return v.name; });
        ctx.report(names.length ? "views: " + names.join(", ") : "no views stored (view store NAME keeps one)",
          names);
        return;
      }
      if (words.length > 2) fail("view NAME takes at most SECONDS after the name");
      var found = stored.get(first);
      if (!found) {
        fail("'" + words[0] + "' is not a stored view (" +
          (stored.size ? "view list names them" : "none is stored yet; view store NAME keeps one") + ")");
      }
      await go(found.numbers, seconds(words[1]));
    }

    ctx.views = {
      current: function () { return format(current()); },
      stored: function () {
        return Array.from(stored.values()).map(function (v) { return { name: v.name, text: format(v.numbers) }; });
      }
    };

    return {
      commands: {
        view: {
          usage: "view, view set NUMBERS [SECONDS], view store NAME, view NAME [SECONDS] or view list",
          about: "view says where the view stands as the view set statement that comes back to it; view set goes " +
            "there, moving smoothly over SECONDS; view store names the view as it stands, view NAME goes back " +
            "to it, view list names those stored",
          example: "view store pocket",
          group: "view",
          examples: ["view", "view pocket", "view list"],
          options: [["set NUMBERS [SECONDS]", "puts the view where the numbers say, smoothly over SECONDS"], ["store NAME", "names the view as it stands"], ["NAME [SECONDS]", "goes back to a stored view"], ["list", "names the views stored"]],
          strip: "`view set N1,…,N8,NEAR,FAR` (for `view`), `view NAME stored`, `views: NAME, …`",
          run: view
        }
      },
      // Stored views belong to no molecule, so a load keeps them; a
      // session brings back its own.
      reset: function () {
        stored.clear();
      },
      state: function () {
        return { views: stored.size };
      }
    };
  }

  return { install: install, format: format, parse: parse, between: between, FPS: FPS };
});
