// The statements about the language itself: `echo TEXT` and `help [WORD]`,
// which lists every statement the groups gave, or shows one with an
// example, or the selection words.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./statements.js") : root.VaskStatements);
  if (node) module.exports = api;
  else root.VaskHelp = api;
})(typeof self !== "undefined" ? self : this, function (S) {
  "use strict";

  var fail = S.fail;
  // Where the package installs docs/language.md.
  var REFERENCE = "/usr/share/doc/vask/language.md";
  // The window's script box as a command line (src/window/commandline.*).
  var KEYS = "in the script box Ctrl+Enter runs the script, Ctrl+Up and Ctrl+Down bring back " +
    "earlier ones and Ctrl+Space completes the word";

  // Adds echo and help to COMMANDS (word -> { usage, about, example, run }),
  // help telling of all of them; ctx.report shows, selection (the
  // selection module) gives the selection words.
  function add(COMMANDS, ctx, selection) {
    COMMANDS.echo = {
      usage: "echo TEXT",
      about: "shows TEXT in the status strip; in double quotes it may hold ;",
      example: "echo \"step 1; done\"",
      group: "help",
      strip: "TEXT",
      // The quotes only keep a ';' from ending the statement: not shown.
      run: function (arg) {
        var m = /^"([^"]*)"$/.exec(arg);
        ctx.report(m ? m[1] : arg);
      }
    };
    COMMANDS.help = {
      usage: "help [WORD]",
      about: "lists every statement, or shows one with an example; help selection lists the selection words",
      example: "help measure",
      group: "help",
      examples: ["help", "help selection"],
      strip: "every statement's form (`help`), one statement's form and its example, or the selection words",
      run: function (arg) {
        if (arg === "") {
          ctx.report("statements: " + Object.keys(COMMANDS).sort().map(function (w) {
            return COMMANDS[w].usage;
          }).join(" · ") + " (help WORD for one, help selection for SEL; " + KEYS + "; the full reference is in " +
            REFERENCE + ")");
          return;
        }
        var word = arg.toLowerCase();
        var keywords = (selection && selection.KEYWORDS) || [];
        if (word === "selection" || word === "sel" ||
            (!Object.prototype.hasOwnProperty.call(COMMANDS, word) && keywords.indexOf(word) >= 0)) {
          ctx.report("selections (SEL) are made of " + keywords.join(", ") +
            " (example: byres protein within 5 of ligand; picked: the atoms clicked in the view)");
          return;
        }
        if (!Object.prototype.hasOwnProperty.call(COMMANDS, word)) {
          fail("'" + arg + "' is not a statement (help alone lists them all, help selection the selection words)");
        }
        var c = COMMANDS[word];
        // An example that needs more than the protease shown says what,
        // or typed as it stands it would fail.
        var after = c.setup ? ", after " + c.setup : "";
        ctx.report(c.usage + ": " + c.about + " (example" + after + ": " + c.example + ")");
      }
    };
  }

  // Each statement's description without its run: usage, about, example
  // and what only the reference shows (group, examples, options, strip,
  // setup: see docs/language.md.in), by word.
  function describe(COMMANDS) {
    var out = {};
    Object.keys(COMMANDS).sort().forEach(function (word) {
      var entry = {};
      Object.keys(COMMANDS[word]).forEach(function (k) {
        if (typeof COMMANDS[word][k] !== "function") entry[k] = COMMANDS[word][k];
      });
      out[word] = entry;
    });
    return out;
  }

  return { add: add, describe: describe };
});
