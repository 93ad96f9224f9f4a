// A picture drawn into a framebuffer of the page's own instead of the
// viewer's canvas. 3Dmol draws each frame into textures of its own that it
// makes afresh at every draw and then copies them to the canvas; for a
// picture of 4000 x 3000 those two cost a third of the drawing. Here 3Dmol's
// two calls for that are lent ours for one render, so the whole frame,
// labels in front included, lands in renderbuffers made once, and the
// canvas keeps its size: 3Dmol is told the drawing's size for that render
// (making the canvas 4000 x 3000 and back had the browser allocate and
// clear it twice). With samples, the renderbuffers are multisampled
// (renderbufferStorageMultisample) and resolved by blitFramebuffer; that
// smooths only the edges of what is drawn as triangles: 3Dmol's spheres and
// sticks are impostors (a shader that cuts the shape out of a square) and
// keep a hard edge, so png does not use it. null where it cannot, and
// picture.js draws on the canvas as before.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskFramebuffer = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  function isWebGL2(gl) {
    return !!gl && typeof gl.renderbufferStorageMultisample === "function" &&
      typeof gl.blitFramebuffer === "function";
  }

  // The most samples the GL draws with, at most `asked`; 0 without WebGL 2.
  function samplesFor(gl, asked) {
    if (!isWebGL2(gl)) return 0;
    var most = gl.getParameter(gl.MAX_SAMPLES) || 0;
    return Math.max(0, Math.min(asked, most));
  }

  // 3Dmol's passes that read its own framebuffer's textures (ambient
  // occlusion, volumes) cannot draw into renderbuffers.
  function drawsOwnPasses(viewer, renderer) {
    if (renderer && renderer._AOEnabled) return true;
    var objects = viewer && viewer.scene && viewer.scene.__webglObjects;
    return !!objects && objects.some(function (o) { return o && (o.hasAO || o.volumetric); });
  }

  // Rows of RGBA pixels turned over, in place: the GL reads them bottom first.
  function turnRows(pixels, width, height) {
    var rowBytes = width * 4;
    var spare = new Uint8Array(rowBytes);
    for (var top = 0, bottom = height - 1; top < bottom; top++, bottom--) {
      var a = top * rowBytes, b = bottom * rowBytes;
      spare.set(pixels.subarray(a, a + rowBytes));
      pixels.copyWithin(a, b, b + rowBytes);
      pixels.set(spare, b);
    }
    return pixels;
  }

  // Whether the viewer's frames can be lent a framebuffer of ours.
  function canDraw(gl, viewer, renderer) {
    return isWebGL2(gl) && !!renderer && typeof renderer.setFrameBuffer === "function" &&
      typeof renderer.renderFrameBuffertoScreen === "function" && !drawsOwnPasses(viewer, renderer);
  }

  // 3Dmol told that its view is width x height (the camera's shape and
  // every size it draws by), the canvas left as it is; viewer.resize()
  // sets it back from the canvas.
  function pretendSize(viewer, renderer, width, height) {
    renderer._viewportWidth = width;
    renderer._viewportHeight = height;
    viewer.ASPECT = renderer.getAspect(width, height);
    viewer.camera.aspect = viewer.ASPECT;
    viewer.camera.updateProjectionMatrix();
  }

  // The view drawn by `viewer` at width x height into our framebuffer, or
  // null. how: { samples (a pixel; 1 or none: one, not multisampled),
  // opaque (every pixel's opacity 255), mark(step) (called once the drawing
  // is done and once it is read back), asDrawn (rows bottom first, as the
  // GL reads them, instead of top first), bandRows (with asDrawn: read in
  // bands of that many rows, each its own buffer: -> [{ pixels, rows }],
  // the bottom band first), averaged(texture) (not multisampled: the
  // colour drawn into a texture, handed to it once drawn, and its answer
  // given back instead of the pixels: the GL's averaging samples it where
  // it stands, no copy made) }. RGBA, not premultiplied.
  function drawInto(gl, viewer, renderer, width, height, how) {
    how = how || {};
    var samples = how.samples || 1, opaque = !!how.opaque, mark = how.mark || null, asDrawn = !!how.asDrawn;
    if (!canDraw(gl, viewer, renderer)) return null;
    var single = samples < 2;
    var averaged = single && typeof how.averaged === "function" ? how.averaged : null;
    var texture = null;
    var drawFb = null, readFb = null, colour = null, depth = null, resolved = null;
    var ownSet = Object.prototype.hasOwnProperty.call(renderer, "setFrameBuffer");
    var ownCopy = Object.prototype.hasOwnProperty.call(renderer, "renderFrameBuffertoScreen");
    var set = renderer.setFrameBuffer, copy = renderer.renderFrameBuffertoScreen;
    var out = null;
    try {
      while (gl.getError() !== gl.NO_ERROR) { /* errors of before are not ours */ }
      if (averaged) {
        var texture0 = gl.getParameter(gl.TEXTURE_BINDING_2D);
        texture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, width, height);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.bindTexture(gl.TEXTURE_2D, texture0);
      } else {
        colour = gl.createRenderbuffer();
        gl.bindRenderbuffer(gl.RENDERBUFFER, colour);
        if (single) gl.renderbufferStorage(gl.RENDERBUFFER, gl.RGBA8, width, height);
        else gl.renderbufferStorageMultisample(gl.RENDERBUFFER, samples, gl.RGBA8, width, height);
      }
      depth = gl.createRenderbuffer();
      gl.bindRenderbuffer(gl.RENDERBUFFER, depth);
      if (single) gl.renderbufferStorage(gl.RENDERBUFFER, gl.DEPTH24_STENCIL8, width, height);
      else gl.renderbufferStorageMultisample(gl.RENDERBUFFER, samples, gl.DEPTH24_STENCIL8, width, height);
      drawFb = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, drawFb);
      if (texture) gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      else gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, colour);
      gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.DEPTH_STENCIL_ATTACHMENT, gl.RENDERBUFFER, depth);
      var complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
      if (!single) {
        resolved = gl.createRenderbuffer();
        gl.bindRenderbuffer(gl.RENDERBUFFER, resolved);
        gl.renderbufferStorage(gl.RENDERBUFFER, gl.RGBA8, width, height);
        readFb = gl.createFramebuffer();
        gl.bindFramebuffer(gl.FRAMEBUFFER, readFb);
        gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, resolved);
        complete = complete && gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
      }
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      if (!complete || gl.getError() !== gl.NO_ERROR) return null;

      // As 3Dmol's own: drawn from the origin, the scissor round it.
      renderer.setFrameBuffer = function () {
        gl.enable(gl.SCISSOR_TEST);
        gl.scissor(0, 0, width, height);
        gl.viewport(0, 0, width, height);
        gl.bindFramebuffer(gl.FRAMEBUFFER, drawFb);
      };
      renderer.renderFrameBuffertoScreen = function () {};
      viewer.render();

      gl.disable(gl.SCISSOR_TEST);
      if (averaged) {
        if (mark) {
          // One pixel waits for the GL to have drawn, to time it apart.
          gl.bindFramebuffer(gl.FRAMEBUFFER, drawFb);
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
          mark("draw");
        }
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        // The depth is done with before the averaging's own buffers are made.
        gl.deleteFramebuffer(drawFb);
        gl.deleteRenderbuffer(depth);
        drawFb = depth = null;
        out = averaged(texture);
        return out;
      }
      if (!single) {
        gl.bindFramebuffer(gl.READ_FRAMEBUFFER, drawFb);
        gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, readFb);
        gl.blitFramebuffer(0, 0, width, height, 0, 0, width, height, gl.COLOR_BUFFER_BIT, gl.NEAREST);
      }
      gl.bindFramebuffer(gl.FRAMEBUFFER, single ? drawFb : readFb);
      if (mark) {
        // One pixel waits for the GL to have drawn (and resolved), to time it apart.
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        mark(single ? "draw" : "draw and resolve");
      }
      if (asDrawn && how.bandRows > 0) {
        var bands = [];
        for (var y = 0; y < height; y += how.bandRows) {
          var rows = Math.min(how.bandRows, height - y);
          var band = new Uint8Array(width * rows * 4);
          gl.readPixels(0, y, width, rows, gl.RGBA, gl.UNSIGNED_BYTE, band);
          bands.push({ pixels: band, rows: rows });
        }
        if (mark) mark("read back");
        if (gl.getError() === gl.NO_ERROR) out = bands;
        return out;
      }
      var pixels = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      if (mark) mark("read back");
      if (gl.getError() === gl.NO_ERROR) {
        out = asDrawn ? pixels : turnRows(pixels, width, height);
        if (opaque) for (var k = 3; k < out.length; k += 4) out[k] = 255;
        if (mark && (opaque || !asDrawn)) mark("rows turned, opacity set");
      }
    } finally {
      if (ownSet) renderer.setFrameBuffer = set;
      else delete renderer.setFrameBuffer;
      if (ownCopy) renderer.renderFrameBuffertoScreen = copy;
      else delete renderer.renderFrameBuffertoScreen;
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.bindRenderbuffer(gl.RENDERBUFFER, null);
      [drawFb, readFb].forEach(function (fb) { if (fb) gl.deleteFramebuffer(fb); });
      [colour, depth, resolved].forEach(function (rb) { if (rb) gl.deleteRenderbuffer(rb); });
      if (texture) gl.deleteTexture(texture);
    }
    return out;
  }

  return { canDraw: canDraw, pretendSize: pretendSize, samplesFor: samplesFor, drawInto: drawInto, turnRows: turnRows };
});
