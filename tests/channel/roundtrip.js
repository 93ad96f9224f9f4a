// Runs each command file of the corpus in a fresh script context with a docmd
// that records what it is given, and compares that with the expected script.
// The page never evals the file: its own parser (page/vaskline.js) must give
// back the same script and tag.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { parseCommandLine } = require(path.join(__dirname, '..', '..', 'page', 'vaskline.js'));

const lines = fs.readFileSync(process.argv[2], 'latin1').split('\n').filter(Boolean);
let failures = 0;
lines.forEach((record, index) => {
  const [file, expected] = record.split(' ').map((b64) => Buffer.from(b64, 'base64'));
  const text = file.toString('utf8');
  const want = expected.toString('utf8');
  const calls = [];
  const fail = (why) => {
    if (++failures <= 5) console.error(`line ${index + 1}: ${why}\n  file: ${JSON.stringify(text)}`);
  };
  if (!text.endsWith(')\r\n') || text.indexOf('\r\n') !== text.length - 2) {
    fail('the file is not one line ended by CR LF');
    return;
  }
  try {
    vm.runInNewContext(text, { docmd: (...args) => calls.push(args) });
  } catch (e) {
    fail(`does not run: ${e.message}`);
    return;
  }
  if (calls.length !== 1) return fail(`docmd called ${calls.length} times`);
  const [script, tag] = calls[0];
  if (script !== want) return fail(`script ${JSON.stringify(script)} != ${JSON.stringify(want)}`);
  if (typeof tag !== 'number' || !(tag >= 0 && tag < 1)) return fail(`tag ${tag} not in [0, 1)`);
  const parsed = parseCommandLine(text);
  if (!parsed.ok) return fail(`the page's parser refuses it: ${parsed.reason}`);
  if (parsed.script !== want) {
    return fail(`the page's parser gives ${JSON.stringify(parsed.script)} != ${JSON.stringify(want)}`);
  }
  if (parsed.tag !== tag) return fail(`the page's parser gives tag ${parsed.tag} != ${tag}`);
});
if (failures) {
  console.error(`${failures} of ${lines.length} lines failed`);
  process.exit(1);
}
console.log(`${lines.length} lines ok`);
