// How long the page's readers take on tiled proteins of 100,000, 300,000
// and 1,000,000 atoms, PDB and mmCIF, against 3Dmol's own readers where
// they finish in reasonable time: node, the reading alone (no drawing).
//
//   node bench/readtime.mjs [atoms ...]
import { createRequire } from 'node:module';
import { tiledProtein } from './tiled.mjs';

const require = createRequire(import.meta.url);
const { load3Dmol } = require('../tests/page/support/threedmol.js');
const $3Dmol = load3Dmol();
const Readers = require('../page/language/readers.js');

function best(runs, f) {
  let t = Infinity;
  for (let r = 0; r < runs; r++) {
    const s = performance.now();
    f();
    t = Math.min(t, performance.now() - s);
  }
  return t;
}

const sizes = process.argv.slice(2).map(Number);
for (const atoms of sizes.length ? sizes : [100000, 300000, 1000000]) {
  for (const format of ['pdb', 'cif']) {
    const text = tiledProtein({ atoms, format });
    let got;
    const ours = best(3, () => { got = Readers.read(text, format, $3Dmol); });
    const n = got.frames[0].length;
    const bonds = best(1, () => { for (const f of got.frames) require('../page/language/structure.js').findBonds(f, $3Dmol, got.conect); });
    let theirs = NaN;
    if (atoms <= 300000) {
      theirs = best(1, () => { new $3Dmol.GLModel(0, {}).addMolData(text, format, { keepH: true }); });
    }
    console.log(`${format} ${atoms.toLocaleString('en')} atoms (${(text.length / 1048576).toFixed(0)} MB, ${n} read): ours ${ours.toFixed(0)} ms` +
      ` (+ bonds when drawn ${bonds.toFixed(0)} ms), 3Dmol ${isNaN(theirs) ? '-' : theirs.toFixed(0) + ' ms'}`);
  }
}
