// How the viewer draws. On a GPU 3Dmol's defaults are nearly free and look
// best. Where WebGL is drawn in software (Mesa's llvmpipe in a virtual
// machine, a remote desktop or CI) those defaults cost several cores while
// spinning: 3Dmol's antialias draws four times the pixels and runs a
// full-screen smoothing pass on every frame. There the viewer is made with
// cheap settings and continuous drawing is paced at fewer frames a second.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskQuality = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  // Renderer names of software rasterisers: Mesa's (llvmpipe, softpipe,
  // swrast, lavapipe), Chromium's SwiftShader, Windows' basic display
  // driver, and anything that calls itself software.
  var SOFTWARE = /llvmpipe|softpipe|swrast|lavapipe|swiftshader|software|basic render/i;

  var FAST_FPS = 30;
  // Steps per residue of a cartoon. 3Dmol's 10 hands software WebGL some
  // 320,000 triangles a frame for a 5,000-atom protein (8-10 frames a second
  // spinning, a core busy); 3 is 29,000 and spins at 30 for under one core.
  var FAST_CARTOON = 3;
  var DEFAULT_CARTOON = 10;
  var SMOOTH_FPS = 40; // 3Dmol's own spin: one step every 25 ms
  // From this many atoms shown, fast draws cartoons as flat ribbons (3Dmol's
  // thickness 0). A ribbon with thickness is six times the triangles, and
  // software GL sets each up on one thread however many rasteriser threads
  // it has: a 100,000-atom protein spun at 7 frames a second with them.
  // At this size a ribbon is a pixel or two across and its edge never shows.
  var FLAT_CARTOON_ATOMS = 20000;

  function isSoftwareRenderer(name) {
    return typeof name === "string" && SOFTWARE.test(name);
  }

  // The renderer's own name where the browser tells it, else the masked
  // one; null without WebGL. The probe's context is given back at once.
  function probeRenderer(doc) {
    doc = doc || root.document;
    try {
      var canvas = doc.createElement("canvas");
      var gl = canvas.getContext("webgl2") || canvas.getContext("webgl");
      if (!gl) return null;
      var info = gl.getExtension("WEBGL_debug_renderer_info");
      var name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) || "");
      var lose = gl.getExtension("WEBGL_lose_context");
      if (lose) lose.loseContext();
      return name;
    } catch (e) {
      return null;
    }
  }

  // The drawing settings of each choice: what 3Dmol's viewer is made with,
  // and the most frames a second that motions may draw.
  var SETTINGS = {
    fast: { viewer: { antialias: false, cartoonQuality: FAST_CARTOON }, maxFps: FAST_FPS,
      flatCartoonAtoms: FLAT_CARTOON_ATOMS },
    smooth: { viewer: {}, maxFps: SMOOTH_FPS, flatCartoonAtoms: 0 }
  };

  // renderer: the probe's name (null: no WebGL); asked: "fast", "smooth"
  // or empty for the guess. Returns { quality, reason, viewer, maxFps,
  // flatCartoonAtoms } (0: cartoons keep their thickness at any size).
  function choose(renderer, asked) {
    var software = isSoftwareRenderer(renderer);
    var named = renderer ? "WebGL is drawn by " + renderer : "the WebGL renderer is not known";
    var quality, reason;
    if (asked === "fast" || asked === "smooth") {
      quality = asked;
      reason = "asked for with 'quality " + asked + "' (" + named + ")";
    } else if (software) {
      quality = "fast";
      reason = named + ", in software on the processor, so the view is drawn without smoothing and at most " +
        FAST_FPS + " frames a second";
    } else {
      quality = "smooth";
      reason = named + ", so the view is drawn with 3Dmol's smoothing";
    }
    var s = SETTINGS[quality];
    return {
      quality: quality,
      software: software,
      renderer: renderer,
      reason: reason,
      viewer: Object.assign({}, s.viewer),
      maxFps: s.maxFps,
      flatCartoonAtoms: s.flatCartoonAtoms
    };
  }

  // Switches a made viewer between the two. 3Dmol fixes its settings when
  // the viewer is made; the two it reads on every resize (the smoothing
  // pass and the doubled canvas) are set on its renderer and the canvas is
  // sized again. Multisampling stays as the context was made: it costs
  // little and barely shows, as atoms and bonds are drawn as impostors.
  function applyToViewer(viewer, choice) {
    var renderer = viewer && viewer.renderer;
    if (!renderer || !("_antialias" in renderer) || !("_upscale" in renderer)) {
      throw new Error("this 3Dmol viewer cannot change how it draws once made");
    }
    var antialias = choice.viewer.antialias !== undefined ? choice.viewer.antialias : true;
    renderer._antialias = antialias;
    renderer._upscale = choice.viewer.upscale !== undefined ? choice.viewer.upscale : antialias;
    // New models take the viewer's cartoon detail; those shown are built
    // again with it at the next draw (3Dmol rebuilds a model without molObj).
    var cartoon = choice.viewer.cartoonQuality || DEFAULT_CARTOON;
    if (viewer.setDefaultCartoonQuality) viewer.setDefaultCartoonQuality(cartoon);
    (viewer.getModelList ? viewer.getModelList() : []).forEach(function (model) {
      if (model.defaultCartoonQuality === cartoon) return;
      model.defaultCartoonQuality = cartoon;
      model.molObj = null;
    });
    viewer.resize();
    viewer.render();
  }

  // The statement group: quality [fast|smooth]. ctx.drawing is the page's
  // first choice (null without a viewer or in tests that do not give one).
  function install(ctx) {
    var current = ctx.drawing || null;
    var start = current;

    // To another choice, the cartoons shown and the viewer with it; the
    // choice before stays where the viewer cannot change.
    function switchTo(next) {
      var before = current;
      current = next;
      // Cartoons shown take the new choice's ribbons before the
      // models are built again.
      var restyle = ctx.restyleCartoons || function () {};
      try {
        restyle();
        applyToViewer(ctx.viewer, next);
      } catch (e) {
        current = before;
        restyle();
        throw e;
      }
      ctx.motion.setMaxFps(next.maxFps);
    }
    // Whether cartoons are drawn flat with this many atoms shown (see
    // representation.js, which asks when it styles).
    ctx.flatCartoon = function (atoms) {
      var at = current ? current.flatCartoonAtoms : 0;
      return at > 0 && atoms >= at;
    };
    return {
      commands: {
        quality: {
          usage: "quality [fast|smooth]",
          about: "draws smoothed (3Dmol's defaults) or fast (no smoothing, at most " + FAST_FPS +
            " frames a second); quality alone says which is in use and why",
          example: "quality smooth",
          group: "view",
          examples: ["quality fast", "quality"],
          options: [["fast", "no smoothing, lighter cartoons, at most 30 frames a second"], ["smooth", "3Dmol's own smoothing and cartoons"]],
          strip: "`quality fast: ` or `quality smooth: ` and why",
          run: function (arg) {
            var word = arg.toLowerCase();
            if (word !== "" && word !== "fast" && word !== "smooth") {
              ctx.fail("quality takes fast or smooth, not '" + arg + "'");
            }
            ctx.needViewer();
            if (!current) ctx.fail("the viewer's drawing settings are not known here");
            if (word !== "" && word !== current.quality) {
              switchTo(choose(current.renderer, word));
            } else if (word !== "") {
              current = choose(current.renderer, word);
            }
            ctx.report("quality " + current.quality + ": " + current.reason);
            if (ctx.onDrawing) ctx.onDrawing(current);
          }
        }
      },
      // The page's first choice, and its reason, again.
      reset: function () {
        if (!current || current === start) return;
        if (current.quality !== start.quality) switchTo(start);
        else current = start;
        if (ctx.onDrawing) ctx.onDrawing(current);
      },
      state: function () {
        return { quality: current ? current.quality : null };
      }
    };
  }

  return {
    isSoftwareRenderer: isSoftwareRenderer,
    probeRenderer: probeRenderer,
    choose: choose,
    applyToViewer: applyToViewer,
    install: install,
    FAST_FPS: FAST_FPS,
    SMOOTH_FPS: SMOOTH_FPS,
    FLAT_CARTOON_ATOMS: FLAT_CARTOON_ATOMS
  };
});
