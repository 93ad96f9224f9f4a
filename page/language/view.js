// Statements on the view: background, spin, rock, rotate, zoom, center,
// reset, projection.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskView = api;
})(typeof self !== "undefined" ? self : this, function (S) {
  "use strict";

  var fail = S.fail;
  var SPIN_DEGREES_PER_SECOND = 40;  // 3Dmol's spin: 1 degree every 25 ms
  var ROCK_DEGREES = 15;
  var ROCK_PERIOD_SECONDS = 3;
  // Past these a turn or a zoom means nothing more (a million degrees is
  // already thousands of turns) and 3Dmol's arithmetic loses the view.
  var MAX_DEGREES = 1000000;
  var MIN_ZOOM_PERCENT = 1;
  var MAX_ZOOM_PERCENT = 10000;
  // The background the page makes the viewer with (vaskhost.js); as text,
  // since 3Dmol takes a 0 there for no colour given, and draws white.
  var START_BACKGROUND = "#000000";

  function onOff(word, arg) {
    var w = arg.toLowerCase();
    if (w !== "" && w !== "on" && w !== "off") fail(word + " takes on or off, not '" + arg + "'");
    return w !== "off";
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var motion = ctx.motion;
    var rockPhase = 0;
    var rockAngle = 0;
    // Where the view stood when the page made the viewer, for reset.
    var startView = viewer ? viewer.getView() : null;
    var startSlab = viewer && viewer.getSlab ? viewer.getSlab() : null;

    function stopRock() {
      if (!motion.stop("rock")) return;
      // Back to where the swing started, so rock off leaves the view as it was.
      if (rockAngle !== 0) ctx.quietly(function () { viewer.rotate(-rockAngle, "y"); });
      rockAngle = 0;
    }

    function spin(on) {
      if (on) {
        stopRock();
        motion.start("spin", function (dt) { viewer.rotate(SPIN_DEGREES_PER_SECOND * dt, "y"); });
      } else {
        motion.stop("spin");
      }
    }

    function rock(on) {
      if (!on) {
        stopRock();
        return;
      }
      if (motion.running("rock")) return;
      motion.stop("spin");
      rockPhase = 0;
      rockAngle = 0;
      motion.start("rock", function (dt) {
        rockPhase += dt / ROCK_PERIOD_SECONDS;
        var angle = ROCK_DEGREES * Math.sin(2 * Math.PI * rockPhase);
        viewer.rotate(angle - rockAngle, "y");
        rockAngle = angle;
      });
    }

    function selectionOrAll(arg) {
      var atoms = ctx.select(arg);
      if (atoms.length === 0) fail(arg === "" ? "there is no molecule shown; load one first" : "'" + arg + "' selects no atoms");
      return ctx.scene.selector(atoms);
    }

    var commands = {
      background: {
        usage: "background COLOUR",
        about: "sets the background: a colour name, #rgb, #rrggbb or [r,g,b]",
        example: "background white",
        group: "view",
        examples: ["background #203040", "background [32,48,64]"],
        strip: "nothing of its own",
        run: function (arg) {
          var value = S.parseColour(arg, ctx.colours);
          ctx.needViewer();
          ctx.quietly(function () { viewer.setBackgroundColor(value); });
        }
      },
      spin: {
        usage: "spin [on|off]",
        about: "turns the view steadily about the vertical axis (spin alone starts it)",
        example: "spin on",
        group: "view",
        examples: ["spin off"],
        options: [["on", "starts the turn (as `spin` alone)"], ["off", "stops it"]],
        strip: "nothing of its own",
        run: function (arg) {
          var on = onOff("spin", arg);
          ctx.needViewer();
          spin(on);
        }
      },
      rock: {
        usage: "rock [on|off]",
        about: "swings the view 15 degrees each way about the vertical axis",
        example: "rock",
        group: "view",
        examples: ["rock off"],
        options: [["on", "starts swinging (as `rock` alone)"], ["off", "stops, and brings the view back to where it was"]],
        strip: "nothing of its own",
        run: function (arg) {
          var on = onOff("rock", arg);
          ctx.needViewer();
          rock(on);
        }
      },
      rotate: {
        usage: "rotate x|y|z DEGREES",
        about: "turns the view about that axis",
        example: "rotate x 30",
        group: "view",
        examples: ["rotate y -45.5"],
        strip: "nothing of its own",
        run: function (arg) {
          var m = /^(\S+)\s+(\S+)$/.exec(arg);
          if (!m) fail("rotate needs an axis and an angle, for example rotate x 30");
          var axis = m[1].toLowerCase();
          if (axis !== "x" && axis !== "y" && axis !== "z") fail("the axis must be x, y or z, not '" + m[1] + "'");
          if (!S.isNumber(m[2])) fail("the angle '" + m[2] + "' is not a number of degrees");
          var degrees = Number(m[2]);
          if (Math.abs(degrees) > MAX_DEGREES) {
            fail("the angle " + m[2] + " is out of range: rotate takes -" + MAX_DEGREES.toLocaleString("en") +
              " to " + MAX_DEGREES.toLocaleString("en") + " degrees");
          }
          ctx.needViewer();
          // A whole number of turns is no turn; the rest keeps its precision.
          ctx.quietly(function () { viewer.rotate(degrees % 360, axis); });
        }
      },
      zoom: {
        usage: "zoom PERCENT or zoom SEL",
        about: "100 fits the molecules, 200 is twice as close; with a selection, fits the view to it",
        example: "zoom ligand",
        group: "view",
        examples: ["zoom 200"],
        strip: "nothing of its own",
        run: function (arg) {
          if (arg === "") fail("zoom needs a percentage, for example zoom 150, or a selection");
          var m = /^(\S+?)%?$/.exec(arg);
          var numeric = m && /^[+-]?[0-9.]/.test(arg);
          if (numeric) {
            if (!S.isNumber(m[1]) || !(Number(m[1]) > 0)) fail("'" + arg + "' is not a percentage above 0");
            var percent = Number(m[1]);
            if (percent < MIN_ZOOM_PERCENT || percent > MAX_ZOOM_PERCENT) {
              fail("zoom " + arg + " is out of range: zoom takes " + MIN_ZOOM_PERCENT + " to " +
                MAX_ZOOM_PERCENT.toLocaleString("en") + " percent");
            }
            ctx.needViewer();
            ctx.quietly(function () {
              viewer.zoomTo();
              viewer.zoom(percent / 100);
            });
            return;
          }
          ctx.needViewer();
          var sel = selectionOrAll(arg);
          ctx.quietly(function () { viewer.zoomTo(sel); });
        }
      },
      center: {
        usage: "center [SEL]",
        about: "turns the view about the centre of SEL (all atoms when left out)",
        example: "center ligand",
        group: "view",
        examples: ["center"],
        strip: "nothing of its own",
        run: function (arg) {
          ctx.needViewer();
          var sel = selectionOrAll(arg);
          ctx.quietly(function () { viewer.center(sel); });
        }
      },
      reset: {
        usage: "reset",
        about: "fits the molecules and undoes rotations",
        example: "reset",
        group: "view",
        strip: "nothing of its own",
        run: function (arg) {
          ctx.noArgument("reset", arg);
          ctx.needViewer();
          var view = viewer.getView().slice();
          view[4] = 0; view[5] = 0; view[6] = 0; view[7] = 1;
          ctx.quietly(function () {
            viewer.setView(view);
            viewer.zoomTo();
          });
          // A swing under way starts again from the new view, and ends there.
          rockAngle = 0;
          rockPhase = 0;
        }
      },
      projection: {
        usage: "projection perspective|orthographic",
        about: "draws with perspective (near is bigger) or orthographic (no perspective)",
        example: "projection orthographic",
        group: "view",
        examples: ["projection perspective"],
        options: [["perspective", "near is bigger (the start)"], ["orthographic", "no perspective: sizes do not change with depth"]],
        strip: "nothing of its own",
        run: function (arg) {
          var p = arg.toLowerCase();
          if (p !== "perspective" && p !== "orthographic") {
            fail(arg === "" ? "projection needs perspective or orthographic"
              : "'" + arg + "' is not a projection (use perspective or orthographic)");
          }
          ctx.needViewer();
          viewer.setProjection(p);
          projection = p;
          ctx.render();
        }
      }
    };
    var projection = "perspective";

    // Still, perspective, on the start-up background and view.
    function reset() {
      if (!viewer) return;
      motion.stop("spin");
      motion.stop("rock");
      rockAngle = 0;
      rockPhase = 0;
      var background = S.parseColour(START_BACKGROUND);
      ctx.quietly(function () {
        viewer.setBackgroundColor(background);
        viewer.setProjection("perspective");
        if (startSlab) viewer.setSlab(startSlab.near, startSlab.far);
        viewer.setView(startView);
      });
      projection = "perspective";
      ctx.render();
    }

    return {
      commands: commands,
      reset: reset,
      state: function () {
        return {
          spinning: motion.running("spin"),
          rocking: motion.running("rock"),
          projection: projection
        };
      }
    };
  }

  return { install: install, START_BACKGROUND: START_BACKGROUND };
});
