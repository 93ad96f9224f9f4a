// Reading the command file the vask host writes, and with the same reader
// every file the page reads (load, script): a read that stalls is given up,
// the host's word on a file it refused is the reason given, and each new line
// of the command file is handed on to run.
(function (root, factory) {
  var api = factory(root);
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskCommandFile = api;
})(typeof self !== "undefined" ? self : this, function (root) {
  "use strict";

  var SAFETY_POLL_WATCHED = 3000;
  var SAFETY_POLL_PLAIN = 1000;

  // A read that stops getting bytes is given up: a file: URL of a FIFO, or
  // of a file on a stalled network share, would otherwise never end, and
  // every later command would wait behind it.
  var READ_SILENCE_LIMIT = 5000;
  var READ_TOTAL_LIMIT = 60000;

  // Where the command file is and how it is read: config is the host's
  // window.vaskCommandFile (null in a plain browser, which reads vaskcmd.js
  // beside the page).
  function settings(config, pageUrl) {
    var commandUrl = (config && config.url) || new URL("vaskcmd.js", pageUrl).href;
    var charset = (config && config.charset) || "utf-8";
    var watched = !!(config && config.watched);
    var commandName = decodeURIComponent(commandUrl.replace(/[?#].*$/, "").replace(/^.*\//, "")) || "vaskcmd.js";
    return { url: commandUrl, charset: charset, watched: watched, name: commandName };
  }

  // options: charset, watched (the host watches the file and pokes the page).
  // Returns read(url), a promise of the text, and refused(refusal), the
  // host's word on a local file it would not let the page open.
  function createTextReader(options) {
    var charset = options.charset;
    var watched = options.watched;
    // The most the language reads of a file (language/limits.js says why); a
    // compressed file is no larger than the text it unpacks to.
    var READ_SIZE_LIMIT = root.VaskLimits.MAX_FILE_CHARS;

    var refusals = {};
    function refused(refusal) {
      refusals[refusal.path] = refusal.reason;
    }

    function refusedReason(url) {
      var path;
      try {
        path = decodeURIComponent(new URL(url).pathname);
      } catch (e) {
        return "";
      }
      var reason = refusals[path] || "";
      delete refusals[path];
      return reason;
    }

    // binary: the file's bytes as an ArrayBuffer (a compressed file), not text.
    function readText(url, binary) {
      return new Promise(function (resolve, reject) {
        var xhr = new XMLHttpRequest();
        // A local file, read by the engine (file:) or by the vask host.
        var isFile = root.VaskFiles.localPath(url) !== null;
        var done = false;
        var silence = null;
        var total = null;
        function settle(fn, value) {
          if (done) return;
          done = true;
          clearTimeout(silence);
          clearTimeout(total);
          fn(value);
        }
        function giveUp(message) {
          settle(reject, new Error(message));
          try { xhr.abort(); } catch (e) { /* already finished */ }
        }
        function waitForBytes() {
          clearTimeout(silence);
          silence = setTimeout(giveUp, READ_SILENCE_LIMIT,
            "timed out after " + READ_SILENCE_LIMIT / 1000 + " s without data: the file never finished arriving");
        }
        // A query on a file: URL is ignored by Chromium; elsewhere it keeps a
        // cache from handing back the previous command.
        xhr.open("GET", isFile ? url : url + (url.indexOf("?") < 0 ? "?" : "&") + "t=" + Date.now());
        if (binary) xhr.responseType = "arraybuffer";
        else xhr.overrideMimeType("text/plain; charset=" + charset);
        xhr.onprogress = function (e) {
          waitForBytes();
          if (e.loaded > READ_SIZE_LIMIT) {
            giveUp(root.VaskLimits.tooLarge());
          }
        };
        xhr.onload = function () {
          // The engine answers a folder's file: URL with a listing page, at the
          // same address with a slash added.
          if (isFile && /\/$/.test(xhr.responseURL) && !/\/$/.test(url)) {
            settle(reject, new Error("it is a folder, not a file"));
            return;
          }
          if (xhr.status === 200 || (isFile && xhr.status === 0)) {
            settle(resolve, binary ? xhr.response : xhr.responseText);
          }
          else settle(reject, new Error(xhr.status === 404 ? "not found" : "the server answered " + xhr.status));
        };
        xhr.onerror = function () {
          // The host refuses local files that are not files (a FIFO, a
          // device) and says why; its word may come just after the failure.
          // Without the host (watched is its mark) there is nothing to wait for.
          var why = isFile && refusedReason(url);
          if (why || !isFile || !watched) {
            settle(reject, new Error(why || "not found or not readable"));
            return;
          }
          setTimeout(function () {
            settle(reject, new Error(refusedReason(url) || "not found or not readable"));
          }, 100);
        };
        waitForBytes();
        total = setTimeout(giveUp, READ_TOTAL_LIMIT,
          "timed out after " + READ_TOTAL_LIMIT / 1000 + " s: the file was still arriving");
        xhr.send();
      });
    }

    return {
      read: function (url) { return readText(url, false); },
      readBytes: function (url) { return readText(url, true); },
      refused: refused
    };
  }

  // Reads the command file now, on every poke (vaskReadCommandFile) and on a
  // safety poll. options: command (settings()), readText, benchPoll (ms of
  // plain polling with the pokes ignored, 0 for none), safetyPoll (false:
  // none, for tests that must see every line reached by a poke alone),
  // onRun(action) for
  // each new line ({ script, tag }), onReport(message) for what the strip
  // should say about the file.
  function startReading(options) {
    var commandUrl = options.command.url;
    var watched = options.command.watched;
    var benchPoll = options.benchPoll;
    var readText = options.readText;

    var reader = root.VaskReader.createCommandFileReader({ fileName: options.command.name });
    var reading = false;
    var readAgain = false;
    var retryTimer = null;

    function act(action) {
      if (action.kind === "run") options.onRun(action);
      else if (action.kind === "report") options.onReport(action.message);
      else if (action.kind === "retry") {
        clearTimeout(retryTimer);
        retryTimer = setTimeout(readCommandFile, action.delay);
      }
    }

    // One read at a time; a poke during a read asks for one more right after,
    // so the newest text is always seen.
    function readCommandFile() {
      if (reading) {
        readAgain = true;
        return;
      }
      reading = true;
      readText(commandUrl).then(function (text) {
        root.vaskReads++;
        act(reader.take(text));
      }, function (error) {
        root.vaskReads++;
        root.vaskReadFailures++;
        act(reader.fail(error.message));
      }).then(finish, finish);
    }

    function finish() {
      reading = false;
      if (readAgain) {
        readAgain = false;
        readCommandFile();
      }
    }

    root.vaskReadCommandFile = function () {
      if (!benchPoll) readCommandFile();
    };

    if (benchPoll || options.safetyPoll !== false)
      setInterval(readCommandFile, benchPoll || (watched ? SAFETY_POLL_WATCHED : SAFETY_POLL_PLAIN));
    readCommandFile();
  }

  return { settings: settings, createTextReader: createTextReader, startReading: startReading };
});
