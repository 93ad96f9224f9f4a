// Writing files through the host: the page cannot write files itself, so the
// bytes and the name of what png, movie and save make go to the host's object
// on Qt's web channel (src/window/viewerfiles.*), which checks the name and
// writes the file.
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskHostFiles = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  var objects = null;

  // The host's objects on Qt's web channel (vaskFiles, vaskReplies, ...), or
  // null where the page has no host (a plain browser). Its script is Qt's
  // own, served by the engine at qrc:; it is asked for only where the host
  // offers a channel, so a plain browser is not sent to a scheme it lacks.
  // One channel for the page, however many ask.
  function channelObjects(window, document) {
    if (objects) return objects;
    if (!(window.qt && window.qt.webChannelTransport)) return null;
    objects = new Promise(function (resolve) {
      var tag = document.createElement("script");
      tag.src = "qrc:///qtwebchannel/qwebchannel.js";
      tag.onload = function () {
        new QWebChannel(window.qt.webChannelTransport, function (channel) {
          resolve(channel.objects);
        });
      };
      tag.onerror = function () { resolve({}); };
      document.head.appendChild(tag);
    });
    return objects;
  }

  // Returns { writeFile(name, data), writeMovie, writePicture } for the
  // interpreter, all null where the page has no host to write through (a
  // plain browser).
  function connect(window, document) {
    // The host's object that writes the files the page makes (png, movie,
    // save).
    var all = channelObjects(window, document);
    var hostFiles = all ? all.then(function (o) { return o.vaskFiles || null; }) : null;

    // data: { base64 } for a picture, { text } for a text file.
    function writeFile(name, data) {
      return hostFiles.then(function (files) {
        if (!files) return { ok: false, error: "cannot write " + name + ": the vask program offers no way to write files" };
        return new Promise(function (resolve) {
          if (typeof data.text === "string") files.writeText(name, data.text, resolve);
          else files.write(name, data.base64, resolve);
        });
      });
    }

    // A picture's pixels, written as PNG by the host on a thread of its own
    // (its ViewerFiles::writePicture). The pixels go as one binary message
    // on the host's socket for them (the web channel carries text only, and
    // base64 of 12 MB took it a third of a second), or as base64 where the
    // socket cannot be had. The answer comes later, as the signal
    // pictureWritten with the number the page gave the picture.
    var pictures = 0;
    var waiting = {};
    var listening = false;
    var way = null;

    function listen(files) {
      if (listening) return;
      listening = true;
      files.pictureWritten.connect(function (job, answer) {
        var resolve = waiting[job];
        delete waiting[job];
        if (resolve) resolve(answer);
      });
    }

    // -> { socket (or null), onGl }, asked once and again after the socket closes.
    function pictureWay(files) {
      if (way) return way;
      way = new Promise(function (resolve) {
        if (typeof files.pictureWay !== "function") return resolve({ socket: null, onGl: true });
        files.pictureWay(function (answer) {
          var onGl = !answer || answer.onGl !== false;
          if (!answer || answer.ok !== true || typeof window.WebSocket !== "function") {
            resolve({ socket: null, onGl: onGl });
            return;
          }
          var socket = new window.WebSocket(answer.url);
          socket.binaryType = "arraybuffer";
          socket.onopen = function () { resolve({ socket: socket, onGl: onGl }); };
          socket.onerror = function () { resolve({ socket: null, onGl: onGl }); };
          socket.onclose = function () { way = null; };
        });
      });
      return way;
    }

    // One buffer, sent as it is: a Blob is read again on its way. Pixels
    // made by framedPixels already have the job number's room in front of
    // them and go without a copy (the socket takes its own at send).
    function sendPixels(socket, job, pixels) {
      var framed = pixels.byteOffset === 4 && pixels.buffer.byteLength === pixels.length + 4;
      var message = framed ? new Uint8Array(pixels.buffer) : new Uint8Array(4 + pixels.length);
      new DataView(message.buffer).setUint32(0, job, true);
      if (!framed) message.set(pixels, 4);
      socket.send(message);
    }

    function noPictures(name) {
      return { ok: false, error: "cannot write " + name + ": the vask program offers no way to write pictures" };
    }

    var writePicture = {
      // -> { onGl }: whether a smoothed picture is averaged down on the GL.
      way: function () {
        return hostFiles.then(function (files) {
          if (!files || typeof files.writePicture !== "function") return { onGl: true };
          return pictureWay(files).then(function (w) { return { onGl: w.onGl }; });
        });
      },
      // picture: { width, height, data (RGBA bytes, top row first), transparent, dpi }.
      write: function (name, picture) {
        return hostFiles.then(function (files) {
          if (!files || typeof files.writePicture !== "function" || !files.pictureWritten) return noPictures(name);
          listen(files);
          return pictureWay(files).then(async function (w) {
            var job = ++pictures;
            var base64 = "";
            if (!w.socket || w.socket.readyState !== 1) base64 = await base64Of(picture.data);
            return new Promise(function (resolve) {
              waiting[job] = resolve;
              files.writePicture(job, name, picture.width, picture.height, base64, !!picture.transparent,
                picture.dpi || 0, function (answer) {
                  // Refused before it began: no signal follows.
                  if (!answer || answer.ok !== true) {
                    delete waiting[job];
                    resolve(answer);
                  }
                });
              if (!base64) sendPixels(w.socket, job, picture.data);
            });
          });
        });
      }
    };

    // A movie streamed to the host a frame at a time (movie.js); `movie` is
    // the host's number for it, so a late frame never joins another movie.
    function ask(method, args) {
      return hostFiles.then(function (files) {
        if (!files || typeof files[method] !== "function") {
          return { ok: false, error: "cannot write the movie: the vask program offers no way to write movies" };
        }
        return new Promise(function (resolve) { files[method].apply(files, args.concat([resolve])); });
      });
    }
    var writeMovie = {
      begin: function (name, width, height, fps) { return ask("beginMovie", [name, width, height, fps]); },
      frame: function (movie, base64, sample) { return ask("movieFrame", [movie, base64, !!sample]); },
      // Whether frames may go as their own pixels (framePixels).
      pixelsWay: function () {
        return hostFiles.then(function (files) {
          if (!files || typeof files.movieFramePixels !== "function" || !files.pictureWritten) return false;
          return pictureWay(files).then(function (w) { return !!w.socket && w.socket.readyState === 1; });
        });
      },
      // Room for a frame's pixels that framePixels sends without a copy.
      framedPixels: framedPixels,
      // A frame's RGBA pixels, top row first: on the socket, then named on
      // the channel; answered once the host has taken it.
      framePixels: function (movie, pixels, sample) {
        return hostFiles.then(function (files) {
          listen(files);
          return pictureWay(files).then(function (w) {
            if (!w.socket || w.socket.readyState !== 1) {
              return { ok: false, error: "cannot write the movie: the vask program's way for its frames closed" };
            }
            var job = ++pictures;
            return new Promise(function (resolve) {
              waiting[job] = resolve;
              sendPixels(w.socket, job, pixels);
              files.movieFramePixels(movie, job, !!sample, function (answer) {
                if (!answer || answer.ok !== true) {
                  delete waiting[job];
                  resolve(answer);
                }
              });
            });
          });
        });
      },
      end: function (movie) { return ask("endMovie", [movie]); },
      abort: function (movie) { return ask("abortMovie", [movie]); }
    };

    return {
      writeFile: hostFiles ? writeFile : null,
      writeMovie: hostFiles ? writeMovie : null,
      writePicture: hostFiles ? writePicture : null
    };
  }

  // Bytes of the given length with room before them for the number the host
  // knows the pixels by.
  function framedPixels(length) {
    return new Uint8Array(new ArrayBuffer(4 + length), 4, length);
  }

  // The bytes as base64, by the browser's own encoder.
  function base64Of(bytes) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        var url = String(reader.result);
        resolve(url.slice(url.indexOf(",") + 1));
      };
      reader.onerror = function () { reject(reader.error || new Error("the pixels could not be encoded")); };
      reader.readAsDataURL(new Blob([bytes]));
    });
  }

  return { connect: connect, channelObjects: channelObjects };
});
