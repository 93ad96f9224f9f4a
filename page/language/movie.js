// The movie statement: one turn of the view about the vertical axis, or the
// frames of a molecule that has several, as .mp4 (H.264), .webm (VP9), .gif
// or an animated .png. The host encodes (ctx.writeMovie, its MovieFile):
// each frame is drawn and its pixels read back from the GL and handed over
// on the host's socket (or, where that cannot be, encoded by the browser as
// a picture), while the next is drawn, so neither side ever holds the
// whole movie. Nothing waits for the clock: a frame is drawn as soon as
// there is room for it on the way.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = node
    ? factory(root, require("./statements.js"), require("./output.js"), require("./averaging.js"))
    : factory(root, root.VaskStatements, root.VaskOutput, root.VaskAveraging);
  if (node) module.exports = api;
  else root.VaskMovie = api;
})(typeof self !== "undefined" ? self : this, function (root, S, Output, Averaging) {
  "use strict";

  var fail = S.fail;
  var FORMATS = ["mp4", "webm", "gif", "png"];
  var FPS = 30;
  var SECONDS = 6;
  var MOST_SECONDS = 60;
  var MOST_FRAMES = FPS * MOST_SECONDS;
  var DEFAULT_PLAY_FPS = 10;   // play's own speed unless told
  // A full HD screen, either way round.
  var LONG_SIDE = 1920;
  var SHORT_SIDE = 1080;
  // Frames encoded and on their way to the host while the next is drawn:
  // enough to keep both busy (the browser encodes them in the page's idle
  // time, which a movie being drawn leaves little of), few enough to hold
  // little: at most 8, and 16 MB of pixels (two frames of full HD; each
  // one more was a frame more held by the page and by the host while a slow
  // encoder kept them waiting).
  var IN_FLIGHT = 8;
  var IN_FLIGHT_BYTES = 16 << 20;
  // A GIF's colours are chosen from this many frames spread over the movie.
  var PALETTE_SAMPLES = 12;

  // The words after the file name: one number is SECONDS, two are WIDTH
  // HEIGHT, three are SECONDS WIDTH HEIGHT. Returns { seconds (or null),
  // width, height (0 for the viewer's own) }.
  function parseArguments(rest) {
    var words = rest === "" ? [] : rest.split(/\s+/);
    if (words.length > 3) {
      fail("movie takes a file name, SECONDS and WIDTH HEIGHT, and '" + rest + "' is more");
    }
    var seconds = null;
    if (words.length === 1 || words.length === 3) {
      var text = words.shift();
      if (!S.isNumber(text) || !(Number(text) > 0) || Number(text) > MOST_SECONDS) {
        fail("'" + text + "' is not a number of seconds from above 0 to " + MOST_SECONDS);
      }
      seconds = Number(text);
    }
    var size = words.map(function (w, i) {
      var what = i === 0 ? "width" : "height";
      if (!/^[0-9]+$/.test(w) || Number(w) < 1 || Number(w) > LONG_SIDE) {
        fail("'" + w + "' is not a " + what + " in pixels from 1 to " + LONG_SIDE);
      }
      return Number(w);
    });
    if (size.length && Math.min(size[0], size[1]) > SHORT_SIDE) {
      fail("a movie is at most " + LONG_SIDE + " × " + SHORT_SIDE + " pixels (either way round), and " +
        size[0] + " × " + size[1] + " is not");
    }
    return { seconds: seconds, width: size.length ? size[0] : 0, height: size.length ? size[1] : 0 };
  }

  // The size written: the one asked for, or the viewer's held to the
  // largest movie; even for formats that store colour at half the size.
  function movieSize(asked, shown, format) {
    var w = asked.width || shown.width;
    var h = asked.height || shown.height;
    if (!asked.width) {
      var scale = Math.min(1, LONG_SIDE / Math.max(w, h), SHORT_SIDE / Math.min(w, h));
      w = Math.max(1, Math.floor(w * scale));
      h = Math.max(1, Math.floor(h * scale));
    }
    if (format === "mp4" || format === "webm") {
      w = Math.max(2, w - (w % 2));
      h = Math.max(2, h - (h % 2));
    }
    return { width: w, height: h };
  }

  // Frames spread evenly over the movie, at most `most` of them.
  function sampleFrames(frames, most) {
    var n = Math.min(frames, most);
    var out = [];
    for (var k = 0; k < n; k++) out.push(Math.floor(k * frames / n));
    return out;
  }

  // The rows of `pixels` (height rows of `row` bytes) in the other order, in
  // place: the GL reads the bottom row first.
  function turnRows(pixels, row, height) {
    var spare = new Uint8Array(row);
    for (var top = 0, bottom = height - 1; top < bottom; top++, bottom--) {
      var a = pixels.subarray(top * row, (top + 1) * row);
      var b = pixels.subarray(bottom * row, (bottom + 1) * row);
      spare.set(a);
      a.set(b);
      b.set(spare);
    }
    return pixels;
  }

  function install(ctx) {
    var viewer = ctx.viewer;
    var scene = ctx.scene;

    function frameCount() {
      var most = 0;
      scene.shown.forEach(function (s) {
        most = Math.max(most, ctx.framesOf ? ctx.framesOf(s) : s.model.getNumFrames ? s.model.getNumFrames() : 1);
      });
      return most;
    }

    // A trajectory's frames come from the host (trajectory.js).
    function trajectories() {
      return !!(ctx.hasTrajectory && ctx.hasTrajectory());
    }

    async function movie(arg) {
      var taken = Output.target(ctx, arg, "movie", FORMATS, "turn.mp4");
      var format = taken.name.slice(taken.name.lastIndexOf(".") + 1).toLowerCase();
      var asked = parseArguments(taken.rest);
      ctx.needViewer();
      var count = frameCount();
      if (count === 0) fail("there is no molecule shown; load one first");
      var frames, fps;
      if (count > 1) {
        if (asked.seconds !== null) {
          fail("the molecule has " + count + " frames, and its movie shows each once at play's speed; " +
            "SECONDS is for the turn of a molecule with one frame");
        }
        if (count > MOST_FRAMES) fail("a movie holds at most " + MOST_FRAMES + " frames, and the molecule has " + count);
        frames = count;
        fps = (ctx.playSpeed && ctx.playSpeed()) || DEFAULT_PLAY_FPS;
      } else {
        frames = Math.max(1, Math.round((asked.seconds === null ? SECONDS : asked.seconds) * FPS));
        fps = FPS;
      }
      var writer = ctx.writeMovie;
      if (!writer) Output.noHost(taken.name);
      ctx.flush();
      var shown = Output.shownSize(viewer);
      var size = movieSize(asked, shown, format);
      var name = taken.name;
      var begun = await Output.answerOf(writer.begin(name, size.width, size.height, fps), name);

      var canvas = viewer.getCanvas();
      var view = viewer.getView();
      var frameShown = trajectories() && ctx.frameShown ? ctx.frameShown() - 1
        : viewer.getFrame ? viewer.getFrame() : 0;
      var resized = !!asked.width;
      var drawn = resized ? { width: size.width, height: size.height } : shown;
      var copy = root.document.createElement("canvas");
      copy.width = size.width;
      copy.height = size.height;
      var g = copy.getContext("2d");
      // The frames' own pixels, read straight from the GL and sent as they
      // are, took a fraction of the browser's JPEG and PNG and the host's
      // decoding (a 2-D canvas's getImageData waits far longer for the
      // drawing than the GL's readPixels). Where they cannot go that way:
      // the video formats are lossy anyway, so JPEG, quicker to make and to
      // carry; a GIF and an animated PNG keep the pixels exact.
      var raw = writer.pixelsWay ? await writer.pixelsWay() : false;
      var type = format === "mp4" || format === "webm" ? "image/jpeg" : "image/png";
      var room = Math.max(1, Math.min(IN_FLIGHT, Math.floor(IN_FLIGHT_BYTES / (size.width * size.height * 4))));
      // The frames' pixels are read into these in turn, one more than can
      // be on their way: a buffer is read into again only after the host has
      // answered for the frame it held (long after the socket took its
      // copy). A new buffer for each frame (and a copy of it to send) left
      // V8 hundreds of megabytes of garbage at full HD before it collected.
      var buffers = [];
      var nextBuffer = 0;
      function frameBuffer(bytes) {
        var k = nextBuffer;
        nextBuffer = (nextBuffer + 1) % (room + 1);
        if (!buffers[k]) buffers[k] = writer.framedPixels ? writer.framedPixels(bytes) : new Uint8Array(bytes);
        return buffers[k];
      }
      var inFlight = [];
      var answer;

      async function draw(i) {
        if (count > 1) {
          viewer.setFrame(i);
          if (trajectories()) await ctx.showTrajectoryFrame(i);
          scene.changed();
          ctx.moved();
          viewer.render();
        } else {
          // setView draws the scene as it is; nothing else changed.
          viewer.setView(Output.turned(view, 360 * i / frames));
        }
      }

      // The frame just drawn as RGBA pixels of the movie's size, or null
      // where the GL cannot give them (the canvas not a whole number of
      // times the movie's size, WebGL 1).
      function pixelsOf() {
        var f = canvas.width / drawn.width;
        var renderer = viewer.getRenderer();
        var gl = renderer && renderer.getContext ? renderer.getContext() : null;
        if (!raw || !gl || f !== canvas.height / drawn.height) return null;
        if (f !== 1) return Averaging ? Averaging.averageOnGl(gl, renderer, canvas.width, canvas.height, f, true, size) : null;
        // As drawn: read as it is (half the time of a pass on the GL), the
        // rows turned here in place; the top left part when an even size
        // crops.
        var w = size.width, h = size.height, row = w * 4;
        var out = frameBuffer(row * h);
        var bound = gl.getParameter(gl.FRAMEBUFFER_BINDING);
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        gl.readPixels(0, canvas.height - h, w, h, gl.RGBA, gl.UNSIGNED_BYTE, out);
        gl.bindFramebuffer(gl.FRAMEBUFFER, bound);
        turnRows(out, row, h);
        return out;
      }

      function copied() {
        // At the viewer's size an even size crops the odd last pixel.
        var sx = canvas.width / drawn.width, sy = canvas.height / drawn.height;
        g.drawImage(canvas, 0, 0, size.width * sx, size.height * sy, 0, 0, size.width, size.height);
      }

      // The host takes the frames in the order they are handed over, but the
      // browser encodes the pictures side by side and finishes them in any
      // order (on a busy machine a later frame is often done first): each
      // frame is handed over only after the one drawn before it.
      var handedLast = Promise.resolve();
      async function send(sample) {
        var pixels = pixelsOf();
        if (!pixels) copied();
        var encoded = pixels ? null : Output.encode(copy, type, 0.95).then(Output.base64Of);
        // The call, not its answer, is what keeps the order: frames are still
        // encoded and carried while the host works on the ones before.
        var handed = handedLast
          .then(function () { return encoded; })
          .then(function (base64) {
            return { request: pixels ? writer.framePixels(begun.movie, pixels, sample) : writer.frame(begun.movie, base64, sample) };
          });
        handedLast = handed.catch(function () {});
        var sent = handed.then(function (h) { return Output.answerOf(h.request, name); });
        // A failure is caught where it is waited for, never unhandled.
        sent.catch(function () {});
        inFlight.push(sent);
        if (inFlight.length >= room) await inFlight.shift();
      }

      try {
        if (resized) {
          var ratio = (viewer.getRenderer() && viewer.getRenderer().devicePixelRatio) || 1;
          var style = { width: canvas.style.width, height: canvas.style.height };
          viewer.setWidth(size.width / ratio);
          viewer.setHeight(size.height / ratio);
          // The screen keeps its size while the frames are drawn larger.
          canvas.style.width = style.width;
          canvas.style.height = style.height;
        }
        if (begun.samples) {
          var samples = sampleFrames(frames, PALETTE_SAMPLES);
          for (var k = 0; k < samples.length; k++) {
            await draw(samples[k]);
            await send(true);
          }
        }
        for (var i = 0; i < frames; i++) {
          await draw(i);
          await send(false);
        }
        while (inFlight.length) await inFlight.shift();
        answer = await Output.answerOf(writer.end(begun.movie), name);
      } catch (e) {
        // Nothing of the movie is left.
        writer.abort(begun.movie);
        throw e;
      } finally {
        // The view on screen ends where it started.
        if (resized) viewer.resize();
        if (count > 1) {
          viewer.setFrame(frameShown);
          if (trajectories()) await ctx.showTrajectoryFrame(frameShown);
          scene.changed();
          ctx.moved();
        }
        viewer.setView(view);
        viewer.render();
      }
      var written = answer.frames || frames;
      ctx.report("saved " + name + " (" + written + " frames, " + size.width + " × " + size.height + ")",
        Output.written(name, typeof answer.bytes === "number" ? answer.bytes : undefined,
          { width: size.width, height: size.height, frames: written }));
    }

    return {
      commands: {
        movie: {
          usage: "movie FILE [SECONDS] [WIDTH HEIGHT]",
          about: "writes a movie of one full turn about the vertical axis, " + FPS + " frames a second for " +
            "SECONDS (" + SECONDS + " unless told), at the viewer's size or WIDTH x HEIGHT (up to " +
            LONG_SIDE + " x " + SHORT_SIDE + "), as .mp4 (H.264, for slides and browsers), .webm, .gif " +
            "or an animated .png by its extension; a molecule with several frames shows its frames in order " +
            "instead, at play's speed",
          example: "movie pocket-turn.mp4 4",
          group: "pictures",
          examples: ["movie turn.gif 3 400 300"],
          options: [["SECONDS", "how long one turn lasts (6 unless told, up to 60)"], ["WIDTH HEIGHT", "its size (the viewer's unless told, up to 1920 × 1080)"]],
          strip: "`saved FILE (N frames, W × H)`",
          run: movie
        }
      }
    };
  }

  return {
    install: install, parseArguments: parseArguments, movieSize: movieSize, sampleFrames: sampleFrames,
    turnRows: turnRows,
    FORMATS: FORMATS
  };
});
