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

  // Returns { writeFile(name, data), writeMovie } for the interpreter, both
  // null where the page has no host to write through (a plain browser).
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
      end: function (movie) { return ask("endMovie", [movie]); },
      abort: function (movie) { return ask("abortMovie", [movie]); }
    };

    return { writeFile: hostFiles ? writeFile : null, writeMovie: hostFiles ? writeMovie : null };
  }

  return { connect: connect, channelObjects: channelObjects };
});
