// Prints the words the page gives the script box (page/language/words.js)
// as JSON, with 3Dmol's colour names and a name given with select, for the
// completion tests to complete from the page's real statement table.
"use strict";
const path = require("node:path");
const page = process.argv[2];
const { htmlColors } = require(path.join(__dirname, "../page/language/fake.js"));
const { createInterpreter } = require(path.join(page, "language/interpreter.js"));
const { lists } = require(path.join(page, "language/words.js"));

const interpreter = createInterpreter({ colours: htmlColors() });
const words = lists(interpreter, htmlColors());
words.names = ["pocket"];
words.objects = ["3aid", "3aid_map", "caffeine"];
process.stdout.write(JSON.stringify(words));
