// Statements on the frames of a multi-frame file (XYZ blocks, PDB MODEL
// records, SDF records): frame, play, stop. Playing steps through the shared
// motion clock, so it never draws faster than the page allows.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskFrames = api;
})(typeof self !== "undefined" ? self : this, function (S) {
  "use strict";

  var fail = S.fail;
  var DEFAULT_FPS = 10;
  var MAX_FPS = 120;

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;
    var current = 0;     // 0-based frame shown
    var asked = 0;       // frames asked to be shown, and stops
    var playFps = 0;
    var played = 0;      // frames play has shown (for the benchmarks)

    function count() {
      var most = 0;
      scene.shown.forEach(function (s) {
        most = Math.max(most, ctx.framesOf ? ctx.framesOf(s) : s.model.getNumFrames ? s.model.getNumFrames() : 1);
      });
      return most;
    }

    // drawNow: playing draws each step in its own animation frame; a
    // statement leaves the draw to the end of its script.
    function show(index, drawNow) {
      // A trajectory's frame still on its way when another is asked for, or
      // play stopped, is not shown when it comes.
      var mine = ++asked;
      var wanted = function () { return asked === mine; };
      // 3Dmol swaps in-memory frames at once; the promise is for remote ones.
      var done = viewer.setFrame(index);
      function drawn() {
        if (!wanted()) return;
        current = index;
        scene.changed();
        ctx.moved();
        if (drawNow) viewer.render();
        else ctx.render();
      }
      if (!trajectories()) {
        drawn();
        return done;
      }
      // A trajectory's frame comes from the host first (trajectory.js).
      return Promise.all([done, ctx.showTrajectoryFrame(index, wanted)]).then(drawn);
    }

    function trajectories() {
      return !!(ctx.hasTrajectory && ctx.hasTrajectory());
    }

    function needFrames(word) {
      ctx.needViewer();
      var n = count();
      if (n === 0) fail("there is no molecule shown; load one first");
      if (n === 1) fail(word + " needs a file with several frames, and the molecules shown have one");
      return n;
    }

    function stop() {
      ctx.motion.stop("play");
      playFps = 0;
      asked++;
      ahead = null;
    }

    // Playing a trajectory: the host is asked for the frame to show next
    // while the one before is drawn, one frame on its way at a time. A
    // frame is shown when it is due; one overtaken by the clock (the draw
    // was slow) is dropped for the frame then due, so nothing queues
    // behind a slow draw.
    var ahead = null;   // { k, put (once it came), due (shown as it comes) }
    var playCount = 0;  // frames played through
    var owed = 0;       // frames the clock has moved on by since the last shown
    var perStep = 0;    // frames a step of the clock moves on by, lately

    function askAhead(k) {
      var slot = { k: k, put: null, due: false };
      ahead = slot;
      ctx.fetchTrajectoryFrame(k).then(function (put) {
        if (ahead !== slot) return;
        slot.put = put;
        if (slot.due) land(slot);
      }, function (e) {
        if (ahead !== slot) return;
        stop();
        ctx.notice("error: play stopped: " + ((e && e.message) || e));
      });
    }

    // A due frame shown at once, and the next asked for while it is drawn.
    function land(slot) {
      ahead = null;
      asked++;
      slot.put();
      played++;
      current = slot.k;
      scene.changed();
      ctx.moved();
      viewer.render();
      if (ctx.motion.running("play")) askAhead((current + nextSteps()) % playCount);
    }

    // How far on the frame due at the clock's next step will be.
    function nextSteps() {
      return Math.max(1, Math.floor(owed + perStep));
    }

    function playAhead(n) {
      owed = 0;
      playCount = n;
      perStep = 0;
      ahead = null;
      ctx.motion.start("play", function (dt) {
        owed += dt * playFps;
        // The frame due is already on its way: nothing is asked behind it.
        if (ahead && ahead.due) return;
        if (owed < 1) {
          if (!ahead) askAhead((current + nextSteps()) % n);
          return;
        }
        var steps = Math.floor(owed);
        var due = (current + steps) % n;
        if (ahead && ahead.k !== due) {
          // One asked for as the next but overtaken by the clock is awaited
          // (never two on their way), then dropped for the frame due.
          if (!ahead.put) return;
          ahead = null;
        }
        owed -= steps;
        perStep = dt * playFps;
        if (!ahead) askAhead(due);
        ahead.due = true;
        if (ahead.put) land(ahead);
      });
    }

    // The frame shown (from 1) where there are several, for a session.
    ctx.frameShown = function () { return count() > 1 ? current + 1 : null; };

    // How fast the frames play (a movie of them goes at that speed).
    ctx.playSpeed = function () { return playFps || DEFAULT_FPS; };

    return {
      commands: {
        frame: {
          usage: "frame N",
          about: "shows frame N (from 1) of a file with several frames",
          example: "frame 2",
          group: "frames",
          setup: "load frames.pdb",
          strip: "nothing of its own",
          run: async function (arg) {
            if (!/^[0-9]+$/.test(arg)) fail(arg === "" ? "frame needs a frame number, from 1" : "'" + arg + "' is not a frame number (1, 2, ...)");
            var n = needFrames("frame");
            var want = Number(arg);
            if (want < 1 || want > n) fail("there is no frame " + arg + ": the frames go from 1 to " + n);
            stop();
            await show(want - 1);
          }
        },
        play: {
          usage: "play [FPS]",
          about: "plays the frames in a loop, " + DEFAULT_FPS + " a second unless told",
          example: "play 5",
          group: "frames",
          examples: ["play"],
          setup: "load frames.pdb",
          strip: "nothing of its own",
          run: function (arg) {
            var fps = DEFAULT_FPS;
            if (arg !== "") {
              if (!S.isNumber(arg) || !(Number(arg) > 0) || Number(arg) > MAX_FPS) {
                fail("'" + arg + "' is not a number of frames a second from above 0 to " + MAX_FPS);
              }
              fps = Number(arg);
            }
            var n = needFrames("play");
            playFps = fps;
            if (trajectories()) return playAhead(n);
            var owed = 0;
            ctx.motion.start("play", function (dt) {
              owed += dt * playFps;
              if (owed < 1) return;
              var steps = Math.floor(owed);
              owed -= steps;
              played++;
              show((current + steps) % n, true);
            });
          }
        },
        stop: {
          usage: "stop",
          about: "stops playing the frames",
          example: "stop",
          group: "frames",
          setup: "load frames.pdb; play",
          strip: "nothing of its own",
          run: function (arg) {
            ctx.noArgument("stop", arg);
            stop();
          }
        }
      },
      cleared: function () {
        stop();
        current = 0;
      },
      // A molecule deleted may have held the frames shown.
      removed: function () {
        var n = count();
        if (n <= 1) {
          stop();
          current = 0;
        } else if (current >= n) {
          current = n - 1;
        }
      },
      state: function () {
        return { frame: current + 1, frames: count(), playing: ctx.motion.running("play"), framesPlayed: played };
      }
    };
  }

  return { install: install };
});
