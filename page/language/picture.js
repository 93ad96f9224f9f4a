// One picture of the view, smoothed: the viewer draws it at 3, 2 or 1 times
// the size in each direction (the most that stays within MAX_PIXELS and the
// GL's own limits) and the drawing is sampled down by averaging each block
// of pixels in linear light. Labels are drawn afresh at the size the
// molecule grows to, and lines as wide, so they stay as large against the
// molecule as they are on screen. png uses it (its pixels go to the host,
// which writes the PNG); a movie draws its frames with the same functions
// (beginDrawing, or scaledLabels and scaledLines).
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(root, node ? require("./averaging.js") : root.VaskAveraging,
    node ? require("./framebuffer.js") : root.VaskFramebuffer, node ? require("./pngchunks.js") : root.VaskPngChunks,
    node ? require("./downsample.js") : root.VaskDownsample);
  if (node) module.exports = api;
  else root.VaskPicture = api;
})(typeof self !== "undefined" ? self : this, function (root, Averaging, Framebuffer, PngChunks, Downsample) {
  var downsample = Downsample.downsample;
  "use strict";

  var FACTORS = [3, 2, 1];
  // Samples a pixel of png's multisampled drawing: llvmpipe draws four at
  // most, and four at the picture's size took a third of the time of
  // drawing at twice the size and averaging down (docs/performance.md).
  var SAMPLES = 4;
  // Past this a drawing costs software GL more than a second and the page
  // hundreds of megabytes for the pixels read back.
  var MAX_PIXELS = 16000000;
  // A label's own canvas: the 2-D canvas draws nothing past its limits.
  var MAX_LABEL_SIDE = 8192;
  var MIN_DPI = 72;
  var MAX_DPI = 1200;

  function now() {
    return typeof performance !== "undefined" ? performance.now() : Date.now();
  }

  // The largest factor whose drawing fits. limits: { maxPixels, maxSide }.
  function factorFor(width, height, limits) {
    var maxPixels = (limits && limits.maxPixels) || MAX_PIXELS;
    var maxSide = (limits && limits.maxSide) || Infinity;
    for (var i = 0; i < FACTORS.length; i++) {
      var f = FACTORS[i];
      if (width * f * height * f <= maxPixels && width * f <= maxSide && height * f <= maxSide) return f;
    }
    return 1;
  }

  // The largest side the GL draws into: a renderbuffer, a texture (3Dmol's
  // smoothing pass draws into one) and the viewport must all hold it.
  function glSide(gl) {
    if (!gl || typeof gl.getParameter !== "function") return Infinity;
    var side = Infinity;
    [gl.MAX_RENDERBUFFER_SIZE, gl.MAX_TEXTURE_SIZE].forEach(function (p) {
      var v = gl.getParameter(p);
      if (v > 0) side = Math.min(side, v);
    });
    var dims = gl.getParameter(gl.MAX_VIEWPORT_DIMS);
    if (dims && dims.length === 2) side = Math.min(side, dims[0], dims[1]);
    return side;
  }

  // How much labels grow in a drawing drawnHeight pixels tall of a view
  // shownHeight pixels tall: as much as the molecule does (its height of
  // view stays).
  function labelScale(drawnHeight, shownHeight) {
    return shownHeight > 0 ? drawnHeight / shownHeight : 1;
  }

  // A label's settings drawn `scale` times as large; 3Dmol's own defaults
  // stand in for what is not set (a padding of 4, a font of 18).
  function scaledLabelStyle(style, scale) {
    var out = Object.assign({}, style);
    var font = parseInt(style.fontSize, 10) || 18;
    out.fontSize = Math.max(1, Math.round(font * scale));
    out.padding = (style.padding ? style.padding : 4) * scale;
    if (style.borderThickness) out.borderThickness = style.borderThickness * scale;
    return out;
  }

  // Every label of the viewer drawn `scale` times as large, until the
  // returned function puts them back. Their place is kept: the page moves
  // labels with their atoms (another frame) without telling 3Dmol's style.
  function scaledLabels(viewer, scale) {
    var labels = (viewer && viewer.labels) || [];
    if (scale === 1 || !labels.length) return function () {};
    var kept = [];
    function remake(label, style) {
      var at = label.sprite.position.clone ? label.sprite.position.clone() : null;
      if (label.sprite.material) label.dispose();
      label.stylespec = style;
      label.setContext();
      if (at) label.sprite.position.copy(at);
    }
    labels.forEach(function (label) {
      if (!label || !label.sprite || typeof label.setContext !== "function") return;
      var style = label.stylespec || {};
      var width = (label.canvas && label.canvas.width) || 1;
      kept.push({ label: label, style: style });
      remake(label, scaledLabelStyle(style, Math.min(scale, MAX_LABEL_SIDE / width)));
    });
    return function () {
      kept.forEach(function (k) { remake(k.label, k.style); });
    };
  }

  // 3Dmol's GL lines (the line look, a cube's box) drawn `scale` times as
  // wide, until the returned function puts them back; the GL keeps to its
  // own widest. 3Dmol remembers the width it set last and sets it only
  // when it changes, so that memory is cleared both ways.
  function scaledLines(renderer, scale) {
    if (!renderer || scale === 1 || typeof renderer.setLineWidth !== "function") return function () {};
    var own = Object.prototype.hasOwnProperty.call(renderer, "setLineWidth");
    var set = renderer.setLineWidth;
    renderer._oldLineWidth = null;
    renderer.setLineWidth = function (width) { return set.call(this, width * scale); };
    return function () {
      if (own) renderer.setLineWidth = set;
      else delete renderer.setLineWidth;
      renderer._oldLineWidth = null;
    };
  }

  // The DPI of `png WORDS... dpi N`, checked; null when not given.
  function parseDpi(text) {
    if (!/^[0-9]+$/.test(text) || Number(text) < MIN_DPI || Number(text) > MAX_DPI) {
      throw new RangeError("'" + text + "' is not a resolution from " + MIN_DPI + " to " + MAX_DPI + " dots an inch");
    }
    return Number(text);
  }

  // The viewer made ready to draw pictures of width x height, smoothed, with
  // the same camera (the height of view stays, the width follows the shape):
  // -> { factor, samples, draw() -> a new 2-D canvas of the view as it stands
  // now, pixels() -> its own pixels, end() } (end sets the screen back; call
  // it in the same task, so the screen never shows the stand-in size). A
  // movie draws all its frames between one begin and its end. options:
  // transparent, factor (instead of the largest that fits), document, onGl
  // (false: pixels() averages down in script, not on the GL), samples
  // (pixels() draws at the picture's size with that many samples a pixel
  // where the GL can, instead of at factor times it), steps (an array that
  // pixels() fills with [step, ms] as it goes, for the benchmarks).
  function beginDrawing(viewer, width, height, options) {
    options = options || {};
    var doc = options.document || root.document;
    var canvas = viewer.getCanvas();
    var renderer = viewer.getRenderer();
    var gl = renderer && renderer.getContext ? renderer.getContext() : null;
    var shownHeight = canvas.height;
    // The resolve averages what is stored, and 3Dmol stores a see-through
    // background's colour under the molecule's edges: a transparent
    // picture would get a fringe of it, so it is drawn larger instead.
    var samples = options.samples && !options.transparent && Framebuffer ?
      Framebuffer.samplesFor(gl, options.samples) : 0;
    if (samples < 2) samples = 0;
    var factor = samples ? 1 : options.factor || factorFor(width, height, { maxSide: glSide(gl) });
    // Drawn into a framebuffer of ours, the canvas kept as it is.
    var own = (samples > 0 || !!options.ownFramebuffer) && !!Framebuffer && Framebuffer.canDraw(gl, viewer, renderer);
    if (!own) samples = 0;
    var restore = function () {};
    var steps = options.steps || null;
    var last = steps ? now() : 0;
    function mark(step) {
      var t = now();
      steps.push([step, t - last]);
      last = t;
    }
    function end() {
      restore();
      restore = function () {};
      if (own) {
        // The canvas kept its size and its last frame, which is the view
        // as it stands: 3Dmol is told its size again, and nothing is drawn
        // (but for the background's opacity put back, which draws).
        Framebuffer.pretendSize(viewer, renderer, canvas.width, canvas.height);
        if (options.transparent) viewer.setBackgroundColor(viewer.bgColor, 1);
      } else {
        if (options.transparent) viewer.setBackgroundColor(viewer.bgColor, 1);
        viewer.resize();
        viewer.render();
      }
      if (steps) mark("screen set back");
    }
    // The canvas at `factor` times the picture, or the largest factor below
    // that the browser gives; labels and lines grown to match.
    function grow() {
      restore();
      if (own) Framebuffer.pretendSize(viewer, renderer, width * factor, height * factor);
      for (; !own;) {
        // 3Dmol draws at its own pixel ratio (twice the size when smoothing).
        var ratio = (renderer && renderer.devicePixelRatio) || 1;
        viewer.setWidth(width * factor / ratio);
        viewer.setHeight(height * factor / ratio);
        // The browser may give the GL a smaller buffer than asked (its own
        // limit on memory): then a smaller factor.
        var fits = !gl || (gl.drawingBufferWidth === canvas.width && gl.drawingBufferHeight === canvas.height &&
          canvas.width === width * factor && canvas.height === height * factor);
        if (fits) break;
        if (factor === 1) throw new Error("the browser cannot draw " + width + " × " + height + " pixels");
        factor = FACTORS[FACTORS.indexOf(factor) + 1];
      }
      var grown = labelScale(own ? height * factor : canvas.height, shownHeight);
      var restoreLabels = scaledLabels(viewer, grown);
      var restoreLines = scaledLines(renderer, grown);
      restore = function () {
        restoreLines();
        restoreLabels();
      };
    }
    try {
      // 3Dmol keeps the background's opacity only in its renderer; the
      // page's backgrounds are always opaque, so 1 is put back.
      if (options.transparent) viewer.setBackgroundColor(viewer.bgColor, 0);
      grow();
      if (steps) mark("sized");
    } catch (e) {
      end();
      throw e;
    }

    function draw() {
      viewer.render();
      var out = doc.createElement("canvas");
      out.width = width;
      out.height = height;
      var g = out.getContext("2d");
      if (factor === 1 || !gl) {
        g.drawImage(canvas, 0, 0, width, height);
        return out;
      }
      // Straight from the GL: a 2-D canvas's copy of a large WebGL canvas
      // takes seconds to read back on software GL, readPixels a tenth of it.
      // 3Dmol's context keeps its drawing and does not premultiply.
      var pixels = new Uint8Array(canvas.width * canvas.height * 4);
      var bound = gl.getParameter(gl.FRAMEBUFFER_BINDING);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.readPixels(0, 0, canvas.width, canvas.height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      gl.bindFramebuffer(gl.FRAMEBUFFER, bound);
      var image = g.createImageData(width, height);
      image.data.set(downsample(pixels, canvas.width, canvas.height, factor, true));
      g.putImageData(image, 0, 0);
      return out;
    }

    // The picture's own pixels: { width, height, data (RGBA, top row
    // first, not premultiplied), onGl (whether the GL averaged it down),
    // samples (how many a pixel where multisampled, else 0) }, sampled
    // down on the GL where it can and in script where not. Unless
    // transparent every pixel is opaque: 3Dmol blends labels into the
    // drawing's opacity too, which left the pixels under them part
    // see-through over an opaque background.
    function pixels() {
      if (!gl) {
        var drawnCanvas = draw();
        return { width: width, height: height, data: drawnCanvas.getContext("2d").getImageData(0, 0, width, height).data };
      }
      var opaque = !options.transparent;
      if (own) {
        var drawnWidth = width * factor, drawnHeight = height * factor;
        // Averaged on the GL from our framebuffer's texture where asked,
        // else read back (in bands for the workers) and averaged in script.
        var glAverage = factor > 1 && !samples && Averaging && options.onGl !== false ? function (texture) {
          var d = Averaging.averageOnGl(gl, renderer, drawnWidth, drawnHeight, factor, opaque, null, texture);
          if (d && steps) mark("averaged on the GL and read back");
          return d;
        } : null;
        var bandRows = !glAverage && factor > 1 && options.bands > 1 ?
          options.bandRows(drawnHeight, factor, options.bands) : 0;
        var got = Framebuffer.drawInto(gl, viewer, renderer, drawnWidth, drawnHeight, {
          samples: samples, opaque: opaque && factor === 1, mark: steps ? mark : null, asDrawn: factor > 1,
          bandRows: bandRows, averaged: glAverage
        });
        if (got && glAverage) return { width: width, height: height, data: got, onGl: true, samples: 0 };
        // Bands are averaged by the caller (drawPixelsAsync).
        if (got && bandRows) {
          return { width: width, height: height, bands: got, drawnWidth: drawnWidth, opaque: opaque, samples: 0 };
        }
        if (got && factor > 1) {
          got = downsample(got, drawnWidth, drawnHeight, factor, true);
          if (opaque) for (var q = 3; q < got.length; q += 4) got[q] = 255;
          if (steps) mark("averaged in script");
        }
        if (got) return { width: width, height: height, data: got, onGl: samples > 0, samples: samples };
        // The GL would not: drawn on the canvas after all.
        own = false;
        samples = 0;
        factor = options.factor || factorFor(width, height, { maxSide: glSide(gl) });
        grow();
      }
      viewer.render();
      if (steps) {
        // One pixel waits for the GL to have drawn, to time it apart.
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        mark("draw");
      }
      var tryGl = factor > 1 && Averaging && options.onGl !== false;
      var data = tryGl ? Averaging.averageOnGl(gl, renderer, canvas.width, canvas.height, factor, opaque) : null;
      var onGl = !!data;
      if (data && steps) mark("averaged on the GL and read back");
      if (!data) {
        var drawn = new Uint8Array(canvas.width * canvas.height * 4);
        var bound = gl.getParameter(gl.FRAMEBUFFER_BINDING);
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        gl.readPixels(0, 0, canvas.width, canvas.height, gl.RGBA, gl.UNSIGNED_BYTE, drawn);
        gl.bindFramebuffer(gl.FRAMEBUFFER, bound);
        if (steps) mark("read back");
        data = downsample(drawn, canvas.width, canvas.height, factor, true);
        if (opaque) for (var k = 3; k < data.length; k += 4) data[k] = 255;
        if (steps) mark("averaged in script");
      }
      return { width: width, height: height, data: data, onGl: onGl, samples: 0 };
    }

    return {
      get factor() { return factor; },
      get samples() { return samples; },
      draw: draw,
      pixels: pixels,
      end: end
    };
  }

  // The pixels of one picture of the view as it stands:
  // -> { width, height, data, factor } (see beginDrawing's pixels).
  function drawPixels(viewer, width, height, options) {
    var drawing = beginDrawing(viewer, width, height, options);
    try {
      var got = drawing.pixels();
      got.factor = drawing.factor;
      return got;
    } finally {
      drawing.end();
    }
  }

  // drawPixels, averaged down by `pool`'s workers (averagepool.js) where it
  // can: -> a promise of the same. The screen is set back before the
  // workers start, in the task that drew.
  function drawPixelsAsync(viewer, width, height, options, pool) {
    if (!pool) return Promise.resolve(drawPixels(viewer, width, height, options));
    var drawing = beginDrawing(viewer, width, height,
      Object.assign({}, options, { bands: pool.workers, bandRows: pool.bandRows }));
    var got;
    try {
      got = drawing.pixels();
      got.factor = drawing.factor;
    } finally {
      drawing.end();
    }
    if (!got.bands) return Promise.resolve(got);
    var steps = options && options.steps, began = now();
    return pool.average(got.bands, got.drawnWidth, got.factor, got.opaque).then(function (data) {
      if (steps) steps.push(["averaged by " + pool.workers + " workers", now() - began]);
      return { width: width, height: height, data: data, channels: got.opaque ? 3 : 4, factor: got.factor,
        onGl: false, samples: 0 };
    }, function () {
      // A worker failed and took the drawing with it: drawn again here.
      return drawPixels(viewer, width, height, options);
    });
  }

  // One picture of the view as it stands: -> { canvas, factor }.
  function drawSmoothed(viewer, width, height, options) {
    var drawing = beginDrawing(viewer, width, height, options);
    try {
      return { canvas: drawing.draw(), factor: drawing.factor };
    } finally {
      drawing.end();
    }
  }

  return {
    factorFor: factorFor,
    glSide: glSide,
    labelScale: labelScale,
    scaledLabelStyle: scaledLabelStyle,
    scaledLabels: scaledLabels,
    scaledLines: scaledLines,
    downsample: downsample,
    withPhysicalSize: PngChunks.withPhysicalSize,
    parseDpi: parseDpi,
    beginDrawing: beginDrawing,
    drawSmoothed: drawSmoothed,
    drawPixels: drawPixels,
    drawPixelsAsync: drawPixelsAsync,
    MAX_PIXELS: MAX_PIXELS,
    SAMPLES: SAMPLES,
    MIN_DPI: MIN_DPI,
    MAX_DPI: MAX_DPI
  };
});
