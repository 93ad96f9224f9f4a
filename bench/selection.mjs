// Times the selection language on a generated 100,000-atom protein-like
// structure read by 3Dmol's own PDB parser, in node.
//
//   node bench/selection.mjs [--atoms N] [--runs N] [--json FILE]
//
// Prints a Markdown table; --json also writes the figures for the report.
// Each expression is compiled once and selected `runs` times after a few
// warm-up runs; the median and the slowest of those runs are reported.
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { proteinLikePdb } from './molecules.mjs';

const require = createRequire(import.meta.url);
const Selection = require('../page/language/selection/selection.js');
const { readMolecule } = require('../tests/page/support/threedmol.js');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const atomCount = Number(option('--atoms', 100000));
const runs = Number(option('--runs', 30));
const jsonFile = option('--json', null);

// [expression, goal in ms or null]
const CASES = [
  ['chain A and resi 10-20', 20],
  ['water within 5 of resi 100', 100],
  ['all', null],
  ['name CA+CB and not chain A+B', null],
  ['resn ALA+GLY or (backbone and resi 500-600)', null],
  ['byres (protein within 5 of resi 100)', null],
  ['water within 3 of protein', null],
  ['protein within 5 of water', null],
];

function median(sorted) {
  const m = sorted.length >> 1;
  return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
}

const t0 = performance.now();
const text = proteinLikePdb({ atoms: atomCount });
const t1 = performance.now();
const atoms = readMolecule(text, 'pdb', 0, { noComputeSecondaryStructure: true });
const t2 = performance.now();
if (atoms.length !== atomCount) throw new Error(`3Dmol read ${atoms.length} atoms, not ${atomCount}`);
const env = { modelNumber: () => 1, names: new Map() };

const results = [];
for (const [expression, goal] of CASES) {
  const selection = Selection.compile(expression);
  let chosen = 0;
  for (let i = 0; i < 3; i++) chosen = selection.select(atoms, env).length;
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    selection.select(atoms, env);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  results.push({ expression, goal, atoms: chosen, median: median(times), max: times[times.length - 1] });
}

// For comparison, 3Dmol's own `within`, which compares every pair.
let threeDmolWithin = null;
{
  const { load3Dmol } = require('../tests/page/support/threedmol.js');
  const $3Dmol = load3Dmol();
  const model = new $3Dmol.GLModel(0, {});
  model.addMolData(text, 'pdb', { keepH: true, noComputeSecondaryStructure: true });
  const start = performance.now();
  const found = model.selectedAtoms({ resn: 'HOH', within: { distance: 5, sel: { resi: 100 } } }).length;
  threeDmolWithin = { expression: 'water within 5 of resi 100', atoms: found, ms: performance.now() - start };
}

const fmt = (ms) => (ms < 10 ? ms.toFixed(2) : ms.toFixed(1));
console.log(`${atoms.length} atoms (generated in ${fmt(t1 - t0)} ms, read by 3Dmol in ${fmt(t2 - t1)} ms), ` +
  `${runs} runs each, node ${process.version}\n`);
console.log('| expression | atoms chosen | median | slowest | goal |');
console.log('| --- | ---: | ---: | ---: | --- |');
for (const r of results) {
  const goal = r.goal === null ? '' : `≤ ${r.goal} ms (${r.median <= r.goal ? 'met' : '**missed**'})`;
  console.log(`| \`${r.expression}\` | ${r.atoms} | ${fmt(r.median)} ms | ${fmt(r.max)} ms | ${goal} |`);
}
console.log(`\n3Dmol's own selectedAtoms within, same question (one run): ${fmt(threeDmolWithin.ms)} ms, ` +
  `${threeDmolWithin.atoms} atoms (it leaves out distance 0, so no atom counts itself).`);

if (jsonFile) {
  writeFileSync(jsonFile, JSON.stringify({
    atoms: atoms.length, runs, node: process.version, results, threeDmolWithin,
  }, null, 2) + '\n');
}
