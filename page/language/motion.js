// Everything that moves by itself (spin, rock, play) steps through here, so
// the page draws at most `maxFps` times a second however many motions run,
// and a slow software renderer can be asked for fewer frames in one place.
//
// A motion is a function step(dtSeconds) called once per tick while it runs.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskMotion = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  // 3Dmol's own spin turns one degree every 25 ms.
  var DEFAULT_FPS = 40;

  // options: maxFps, now() in ms, requestFrame(fn), cancelFrame(handle);
  // the defaults use the page's animation frames, which stop while hidden.
  function createMotion(options) {
    options = options || {};
    var maxFps = options.maxFps > 0 ? options.maxFps : DEFAULT_FPS;
    var now = options.now || function () { return Date.now(); };
    var requestFrame = options.requestFrame ||
      (typeof root.requestAnimationFrame === "function"
        ? function (fn) { return root.requestAnimationFrame(fn); }
        : function (fn) { return setTimeout(fn, 1000 / maxFps); });
    var cancelFrame = options.cancelFrame ||
      (typeof root.cancelAnimationFrame === "function"
        ? function (h) { root.cancelAnimationFrame(h); }
        : function (h) { clearTimeout(h); });

    var motions = {};
    var order = [];
    var handle = null;
    var last = 0;     // when the last step ran
    var due = 0;      // when the next step may run

    function schedule() {
      if (handle === null && order.length) handle = requestFrame(tick);
    }

    function tick() {
      handle = null;
      if (!order.length) return;
      var t = now();
      if (t >= due) {
        var interval = 1000 / maxFps;
        var dt = Math.min(t - last, 250) / 1000;
        last = t;
        // Keep the rhythm of the schedule, but never owe a burst of steps
        // after a stall.
        due = Math.max(due + interval, t + interval * 0.5);
        order.slice().forEach(function (name) {
          var m = motions[name];
          if (m) m.step(dt);
        });
      }
      schedule();
    }

    function start(name, step) {
      if (!order.length) {
        last = now();
        due = last + 1000 / maxFps;
      }
      if (!motions[name]) order.push(name);
      motions[name] = { step: step };
      schedule();
    }

    function stop(name) {
      if (!motions[name]) return false;
      delete motions[name];
      order.splice(order.indexOf(name), 1);
      if (!order.length && handle !== null) {
        cancelFrame(handle);
        handle = null;
      }
      return true;
    }

    return {
      start: start,
      stop: stop,
      running: function (name) { return !!motions[name]; },
      setMaxFps: function (fps) {
        if (!(fps > 0)) throw new Error("maxFps must be above 0");
        maxFps = fps;
      },
      maxFps: function () { return maxFps; }
    };
  }

  return { createMotion: createMotion, DEFAULT_FPS: DEFAULT_FPS };
});
