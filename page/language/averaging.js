// A smoothed picture sampled down on the GL instead of in script: the
// drawing on the viewer's canvas (factor times the picture's size each way)
// is copied into a texture and one pass of a shader averages each block of
// factor x factor pixels into a framebuffer of the picture's size, in linear
// light and weighted by opacity as picture.js's downsample does, rows top
// first. With llvmpipe's threads the pass took a fraction of the script's
// time, and only the picture's pixels are read back instead of factor
// squared times as many (docs/performance.md, pictures). A movie's frames
// come the same way, at factor 1 a copy with the rows turned. Needs WebGL 2
// (texelFetch); null where it cannot, and picture.js samples down in script.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskAveraging = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var VERTEX = "#version 300 es\n" +
    "in vec2 corner;\n" +
    "void main() { gl_Position = vec4(corner, 0.0, 1.0); }\n";

  // Output row y (from the bottom of the framebuffer) is the picture's row y
  // from the top, so the pixels read back come top row first.
  var FRAGMENT = "#version 300 es\n" +
    "precision highp float;\n" +
    "precision highp int;\n" +
    "uniform highp sampler2D drawing;\n" +
    "uniform int factor;\n" +
    "uniform int drawnHeight;\n" +
    "uniform bool opaque;\n" +
    "out vec4 colour;\n" +
    "vec3 toLinear(vec3 c) {\n" +
    "  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));\n" +
    "}\n" +
    "vec3 fromLinear(vec3 l) {\n" +
    "  return mix(12.92 * l, 1.055 * pow(l, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), l));\n" +
    "}\n" +
    "void main() {\n" +
    "  ivec2 at = ivec2(gl_FragCoord.xy);\n" +
    "  vec3 sum = vec3(0.0);\n" +
    "  float weight = 0.0;\n" +
    "  for (int dy = 0; dy < factor; dy++) {\n" +
    "    int row = drawnHeight - 1 - (at.y * factor + dy);\n" +
    "    for (int dx = 0; dx < factor; dx++) {\n" +
    "      vec4 p = texelFetch(drawing, ivec2(at.x * factor + dx, row), 0);\n" +
    "      sum += toLinear(p.rgb) * p.a;\n" +
    "      weight += p.a;\n" +
    "    }\n" +
    "  }\n" +
    "  vec3 mean = weight > 0.0 ? fromLinear(sum / weight) : vec3(0.0);\n" +
    "  colour = vec4(mean, opaque ? 1.0 : weight / float(factor * factor));\n" +
    "}\n";

  // The GL state the pass changes, to put back for 3Dmol, which keeps its
  // own record of some of it (cleared below).
  function saved(gl) {
    return {
      framebuffer: gl.getParameter(gl.FRAMEBUFFER_BINDING),
      program: gl.getParameter(gl.CURRENT_PROGRAM),
      arrayBuffer: gl.getParameter(gl.ARRAY_BUFFER_BINDING),
      vertexArray: gl.getParameter(gl.VERTEX_ARRAY_BINDING),
      activeTexture: gl.getParameter(gl.ACTIVE_TEXTURE),
      viewport: gl.getParameter(gl.VIEWPORT),
      enabled: [gl.BLEND, gl.DEPTH_TEST, gl.CULL_FACE, gl.SCISSOR_TEST, gl.STENCIL_TEST].map(function (cap) {
        return [cap, gl.isEnabled(cap)];
      })
    };
  }

  function restore(gl, state, texture) {
    gl.bindFramebuffer(gl.FRAMEBUFFER, state.framebuffer);
    gl.useProgram(state.program);
    gl.bindVertexArray(state.vertexArray);
    gl.bindBuffer(gl.ARRAY_BUFFER, state.arrayBuffer);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.activeTexture(state.activeTexture);
    gl.viewport(state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]);
    state.enabled.forEach(function (e) {
      if (e[1]) gl.enable(e[0]);
      else gl.disable(e[0]);
    });
  }

  // 3Dmol sets what it thinks has changed; after the pass nothing is what it thinks.
  function forgetCaches(renderer) {
    if (!renderer) return;
    renderer._currentProgram = null;
    renderer._currentGeometryGroupHash = -1;
    renderer._currentMaterialId = -1;
    renderer._currentCamera = null;
    renderer._oldDepthWrite = -1;
    renderer._oldDepthTest = -1;
    renderer._oldDoubleSided = -1;
    renderer._oldFlipSided = -1;
  }

  function compile(gl, type, text) {
    var shader = gl.createShader(type);
    gl.shaderSource(shader, text);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      gl.deleteShader(shader);
      return null;
    }
    return shader;
  }

  // The program, built once a context.
  var programs = typeof WeakMap === "function" ? new WeakMap() : null;
  function programFor(gl) {
    if (programs && programs.has(gl)) return programs.get(gl);
    var vs = compile(gl, gl.VERTEX_SHADER, VERTEX);
    var fs = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT);
    var made = null;
    if (vs && fs) {
      var program = gl.createProgram();
      gl.attachShader(program, vs);
      gl.attachShader(program, fs);
      gl.bindAttribLocation(program, 0, "corner");
      gl.linkProgram(program);
      if (gl.getProgramParameter(program, gl.LINK_STATUS)) {
        made = {
          program: program,
          drawing: gl.getUniformLocation(program, "drawing"),
          factor: gl.getUniformLocation(program, "factor"),
          drawnHeight: gl.getUniformLocation(program, "drawnHeight"),
          opaque: gl.getUniformLocation(program, "opaque"),
          corners: gl.createBuffer(),
          vertexArray: gl.createVertexArray()
        };
        gl.bindVertexArray(made.vertexArray);
        gl.bindBuffer(gl.ARRAY_BUFFER, made.corners);
        gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
        gl.enableVertexAttribArray(0);
        gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      } else {
        gl.deleteProgram(program);
      }
    }
    if (vs) gl.deleteShader(vs);
    if (fs) gl.deleteShader(fs);
    if (programs) programs.set(gl, made);
    return made;
  }

  function isWebGL2(gl) {
    return !!gl && typeof gl.createVertexArray === "function" && typeof gl.copyTexImage2D === "function";
  }

  // The canvas's drawing (drawnWidth x drawnHeight, just drawn by the
  // renderer into the canvas's own framebuffer) sampled down by `factor`:
  // RGBA bytes of the picture's size, top row first, not premultiplied;
  // opaque: every pixel's opacity 255 (3Dmol's blending leaves pixels under
  // labels part see-through over an opaque background). null where the GL
  // cannot (WebGL 1, a shader it refuses, an error on the way).
  // cropped: { width, height } of the top left part kept (a movie's even
  // size), instead of all of it. source: a texture that holds the drawing
  // (framebuffer.js's), read as it is instead of copied from the canvas.
  function averageOnGl(gl, renderer, drawnWidth, drawnHeight, factor, opaque, cropped, source) {
    if (!isWebGL2(gl) || !(factor >= 1) || factor !== Math.floor(factor)) return null;
    var width = Math.floor(drawnWidth / factor), height = Math.floor(drawnHeight / factor);
    if (cropped) {
      if (cropped.width > width || cropped.height > height) return null;
      width = cropped.width;
      height = cropped.height;
    }
    if (!(width > 0 && height > 0)) return null;
    var state = saved(gl);
    gl.activeTexture(gl.TEXTURE0);
    var texture0 = gl.getParameter(gl.TEXTURE_BINDING_2D);
    var made = null, drawing = null, target = null, framebuffer = null;
    var out = null;
    try {
      while (gl.getError() !== gl.NO_ERROR) { /* errors of before are not the pass's */ }
      made = programFor(gl);
      if (!made) return null;
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      if (!source) {
        drawing = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, drawing);
        gl.copyTexImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 0, 0, drawnWidth, drawnHeight, 0);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      }
      target = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, target);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      framebuffer = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
      if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return null;
      [gl.BLEND, gl.DEPTH_TEST, gl.CULL_FACE, gl.SCISSOR_TEST, gl.STENCIL_TEST].forEach(function (cap) { gl.disable(cap); });
      gl.viewport(0, 0, width, height);
      gl.useProgram(made.program);
      gl.bindVertexArray(made.vertexArray);
      gl.bindTexture(gl.TEXTURE_2D, source || drawing);
      gl.uniform1i(made.drawing, 0);
      gl.uniform1i(made.factor, factor);
      gl.uniform1i(made.drawnHeight, drawnHeight);
      gl.uniform1i(made.opaque, opaque ? 1 : 0);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      var pixels = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      if (gl.getError() === gl.NO_ERROR) out = pixels;
    } finally {
      restore(gl, state, texture0);
      if (framebuffer) gl.deleteFramebuffer(framebuffer);
      if (target) gl.deleteTexture(target);
      if (drawing) gl.deleteTexture(drawing);
      forgetCaches(renderer);
    }
    return out;
  }

  return { averageOnGl: averageOnGl, FRAGMENT: FRAGMENT };
});
