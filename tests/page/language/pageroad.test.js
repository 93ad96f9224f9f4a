'use strict';
// The statement tests that run on 3Dmol's own models, once more with 3Dmol
// where the page has it, so XYZ files take the page's road: our reader
// (atomreader.js), shared styles and bonds found when first drawn. Each
// test file runs in a process of its own, so only these see the page's road.
const { load3Dmol } = require('../support/threedmol.js');

globalThis.self = globalThis;
globalThis.$3Dmol = load3Dmol();

for (const file of ['./files.test.js', './frames.test.js', './representation.test.js',
  './annotation.test.js', './view.test.js']) {
  require(file);
}
