// The script box's completion asks the page for its words: the host's object
// on Qt's web channel (src/window/viewerwords.*) says `asked(id)` and the
// page answers with the lists of language/words.js as they are at that
// moment (a name select gave a moment before included).
(function (root, factory) {
  var api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.VaskHostWords = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // host: a promise of the host's vaskWords object (null where it has none);
  // words(): the lists to answer with.
  function connect(host, words) {
    if (!host) return;
    host.then(function (object) {
      if (!object || !object.asked) return;
      object.asked.connect(function (id) {
        var answer;
        try {
          answer = words();
        } catch (e) {
          // A page that cannot say its words completes nothing; the host
          // hears that rather than waiting.
          answer = {};
        }
        object.answer(id, answer);
      });
    });
  }

  return { connect: connect };
});
