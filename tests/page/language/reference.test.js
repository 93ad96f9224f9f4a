'use strict';
// The language reference as a doctest: every example of docs/language.md and
// every example `help WORD` gives runs against the protease (and caffeine)
// and must not fail; each statement help lists has its part there, with the
// same usage line and help's example among its own.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { fakeViewer, manualMotion, htmlColors, PROTEASE } = require('./fake.js');
const { readMolecule, load3Dmol } = require('../support/threedmol.js');
const { toCif } = require('../support/formats.js');
const { exampleFiles, exampleMaps } = require('./examplefiles.js');
const { mapReply } = require('../support/mapreply.js');
const { createInterpreter } = require('../../../page/language/interpreter.js');
const selection = require('../../../page/language/selection/selection.js');
const Quality = require('../../../page/language/quality.js');
const { createJournal } = require('../../../page/language/journal.js');

const REFERENCE = fs.readFileSync(path.join(__dirname, '../../../docs/language.md'), 'utf8');
// The files as the vask program serves them to its page: maps are read
// only there.
const BASE = 'vask://files/opt/vask/';
const WORK = 'vask://files/home/me/work/';
const CACHE = '/home/me/.cache/vask/pdb/';
// These draw on the page's canvas, which only the engine has: tst_output
// runs their examples, from this same page.
const IN_THE_ENGINE = new Set(['png', 'movie']);
const FILES = exampleFiles();
const MAPS = Object.fromEntries(Object.entries(exampleMaps()).map(([name, grid]) => [BASE + name, mapReply(grid)]));
const ARCHIVE = { '3aid': zlib.gzipSync(toCif(readMolecule(PROTEASE, 'pdb'))) };

// A page over the stand-in viewer, with the example files beside the
// program; what it writes lands in the working folder, where `script` and
// `load` find it again (a session saved, then run).
function page() {
  const viewer = fakeViewer({ real: true });
  // What quality switches on 3Dmol's renderer, and the resize it asks for.
  viewer.renderer = { _antialias: true, _upscale: true };
  viewer.resize = () => {};
  const files = new Map(Object.entries(FILES).map(([name, text]) => [BASE + name, text]));
  for (const [code, bytes] of Object.entries(ARCHIVE)) files.set(`vask://files${CACHE}${code}.cif.gz`, bytes);
  const bytesOf = (got) => (Buffer.isBuffer(got) ? new Uint8Array(got.buffer, got.byteOffset, got.length)
    : new TextEncoder().encode(got));
  const read = (url) => {
    // The host's answer for a map, the whole grid whatever box is asked.
    const [file, query] = url.split('?');
    if (query && /^map=1/.test(query) && MAPS[file]) return Buffer.from(MAPS[file]);
    if (!files.has(url)) throw new Error('not found');
    return files.get(url);
  };
  const interp = createInterpreter({
    viewer, baseUrl: BASE, workUrl: WORK, colours: htmlColors(), selection, motion: manualMotion(),
    colourFromStyle: load3Dmol().getColorFromStyle,
    marchingTables: load3Dmol().MarchingCube,
    journal: createJournal(),
    drawing: Quality.choose('llvmpipe (LLVM 15.0.6, 256 bits)', null),
    readFile: async (url) => {
      const got = read(url);
      return Buffer.isBuffer(got) ? got.toString('utf8') : got;
    },
    readBytes: async (url) => bytesOf(read(url)),
    writeFile: async (name, data) => {
      files.set(WORK + name, data.text !== undefined ? data.text : Buffer.from(data.base64, 'base64'));
      return { ok: true };
    },
    fetchStructure: async (code) => {
      if (!(code in ARCHIVE)) return { ok: false, error: `cannot fetch ${code}: the archive has no entry with that code` };
      return { ok: true, path: `${CACHE}${code}.cif.gz`, bytes: ARCHIVE[code].length, cached: false };
    },
  });
  const run = async (script) => {
    await interp.docmd(script, 0.5);
    return interp.state();
  };
  return { interp, run };
}

// The reference's runnable blocks (```vask), each with the statement whose
// part it stands in (null for the prose's own), one example a line.
function referenceExamples(text) {
  const blocks = [];
  let word = null;
  let block = null;
  for (const line of text.split('\n')) {
    if (block) {
      if (/^```\s*$/.test(line)) { blocks.push(block); block = null; } else if (line.trim()) block.examples.push(line);
      continue;
    }
    const heading = /^(#{1,6})\s+(.*)$/.exec(line);
    if (heading) {
      const own = /^`([^`\s]+)`$/.exec(heading[2].trim());
      word = heading[1].length === 3 && own ? own[1] : heading[1].length <= 3 ? null : word;
    }
    if (/^```vask\s*$/.test(line)) block = { word, examples: [] };
  }
  return blocks;
}

// Runs what a statement's examples stand on, then each example in order.
async function runExamples(word, examples, setup) {
  const p = page();
  const first = setup || 'load 3aid.pdb';
  const before = await p.run(first);
  assert.equal(before.failed, false, `${word || 'the prose'}: what its examples follow, ${first}, failed: ${before.status}`);
  for (const example of examples) {
    const after = await p.run(example);
    assert.equal(after.failed, false, `${word || 'an example of the prose'}: ${example} -> ${after.status}`);
  }
}

const table = page().interp.statements();
const blocks = referenceExamples(REFERENCE);

test('the reader of the reference finds its example blocks and whose they are', () => {
  const sample = '## A\n```vask\ncount all\n\n```\n### `load`\nUsage: x\n```vask\nload a\nload b\n```\n' +
    '```\nnot run\n```\n#### More\n```vask\nload c\n```\n### Other words\n```vask\necho hi\n```\n';
  assert.deepEqual(referenceExamples(sample), [
    { word: null, examples: ['count all'] },
    { word: 'load', examples: ['load a', 'load b'] },
    { word: 'load', examples: ['load c'] },
    { word: null, examples: ['echo hi'] },
  ]);
});

test('every statement help lists has its part in the reference, with its usage and help\'s example', async () => {
  const listed = /^statements: (.*) \(help WORD for one/.exec((await page().run('help')).status);
  assert.ok(listed, 'help lists no statements');
  const words = listed[1].split(' · ').map((usage) => /^[^\s,]+/.exec(usage)[0]);
  assert.deepEqual(words, Object.keys(table), 'help lists other statements than the page has');
  for (const word of words) {
    const part = new RegExp('^### `' + word + '`\\n\\nUsage: `([^\\n]*)`$', 'm').exec(REFERENCE);
    assert.ok(part, `docs/language.md has no part for ${word} (run node scripts/language-reference.js)`);
    assert.equal(part[1], table[word].usage, `${word}: the reference's usage is not help's`);
    const own = blocks.filter((b) => b.word === word).flatMap((b) => b.examples);
    assert.ok(own.includes(table[word].example), `${word}: help's example ${table[word].example} is not in the reference`);
  }
});

for (const [word, entry] of Object.entries(table)) {
  if (IN_THE_ENGINE.has(word)) continue;
  test(`the examples of ${word}, in the reference and in help, run`, async () => {
    const own = blocks.filter((b) => b.word === word).flatMap((b) => b.examples);
    assert.ok(own.length > 0, `the reference shows no example of ${word}`);
    await runExamples(word, own, entry.setup);
    // help's own, as a user who reads only it would type it.
    const p = page();
    await p.run(entry.setup || 'load 3aid.pdb');
    const help = (await p.run(`help ${word}`)).status;
    const example = /\(example(?:, after ([^:]*))?: (.*)\)$/.exec(help);
    assert.ok(example, `help ${word} gives no example: ${help}`);
    // What the example needs shown, when more than the protease, is said.
    assert.equal(example[1], entry.setup, `help ${word}: ${help}`);
    await runExamples(word, [example[2]], entry.setup);
  });
}

test('the examples in the reference\'s prose run', async () => {
  const prose = blocks.filter((b) => b.word === null);
  assert.ok(prose.length > 0, 'the prose of the reference has no example block');
  for (const block of prose) await runExamples(null, block.examples);
});

test('an example that fails is caught', async () => {
  // The runner itself: a wrong example must not pass for a working one.
  await assert.rejects(runExamples('count', ['count elem C', 'count frobs']), /count: count frobs -> error: count frobs: /);
  await assert.rejects(runExamples('frame', ['frame 2']), /frame: frame 2 -> error: frame 2: /);
  await assert.rejects(runExamples('load', ['load missing.pdb']), /cannot read missing\.pdb/);
});
