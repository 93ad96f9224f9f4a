'use strict';
// The files the reference's examples read besides the protease and caffeine,
// each made here from those two: name -> its text (or a Buffer of bytes).
// A statement whose example needs a file of its own adds its maker here.
const fs = require('node:fs');
const path = require('node:path');
const { PROTEASE } = require('./fake.js');

const PAGE = path.join(__dirname, '../../../page');

// The protease in `count` models, each moved a little, as an NMR file is.
function models(count) {
  const atoms = PROTEASE.split('\n').filter((l) => /^(ATOM  |HETATM)/.test(l));
  const out = [];
  for (let m = 1; m <= count; m++) {
    out.push(`MODEL     ${String(m).padStart(4)}`);
    for (const l of atoms) {
      const x = (Number(l.slice(30, 38)) + (m - 1) * 0.5).toFixed(3).padStart(8);
      out.push(l.slice(0, 30) + x + l.slice(38));
    }
    out.push('ENDMDL');
  }
  return out.join('\n') + '\nEND\n';
}

const FILES = {
  '3aid.pdb': () => PROTEASE,
  'caffeine.xyz': () => fs.readFileSync(path.join(PAGE, 'caffeine.xyz'), 'utf8'),
  'frames.pdb': () => models(3),
  'setup.txt': () => '# the looks of a pocket\nstyle cartoon\nshow stick byres (protein within 5 of ligand)\n' +
    'color yellow ligand and elem C\n',
};

// name -> contents, every maker run once.
function exampleFiles() {
  return Object.fromEntries(Object.entries(FILES).map(([name, make]) => [name, make()]));
}

// The protease's density as a map would give it: a Gaussian of 1 Å about
// each atom on a grid of 1 Å steps over the protein and 5 Å about it, as
// the grid the host sends the page for 3aid.ccp4 (see maps.js).
function proteaseDensity() {
  const atoms = PROTEASE.split('\n').filter((l) => /^(ATOM  |HETATM)/.test(l))
    .map((l) => [30, 38, 46].map((at) => Number(l.slice(at, at + 8))));
  const lo = [0, 1, 2].map((c) => Math.floor(Math.min(...atoms.map((a) => a[c]))) - 5);
  const hi = [0, 1, 2].map((c) => Math.ceil(Math.max(...atoms.map((a) => a[c]))) + 5);
  const size = [0, 1, 2].map((c) => hi[c] - lo[c] + 1);
  const values = new Float32Array(size[0] * size[1] * size[2]);
  for (const a of atoms) {
    const g = [0, 1, 2].map((c) => Math.round(a[c] - lo[c]));
    for (let k = Math.max(0, g[2] - 3); k <= Math.min(size[2] - 1, g[2] + 3); k++) {
      for (let j = Math.max(0, g[1] - 3); j <= Math.min(size[1] - 1, g[1] + 3); j++) {
        for (let i = Math.max(0, g[0] - 3); i <= Math.min(size[0] - 1, g[0] + 3); i++) {
          const d2 = (lo[0] + i - a[0]) ** 2 + (lo[1] + j - a[1]) ** 2 + (lo[2] + k - a[2]) ** 2;
          values[i + size[0] * (j + size[1] * k)] += Math.exp(-d2 / 2);
        }
      }
    }
  }
  return { size, origin: lo, axes: [[1, 0, 0], [0, 1, 0], [0, 0, 1]], values };
}

// name -> the grid of each map the examples load.
const MAPS = { '3aid.ccp4': proteaseDensity };

function exampleMaps() {
  return Object.fromEntries(Object.entries(MAPS).map(([name, make]) => [name, make()]));
}

module.exports = { exampleFiles, exampleMaps };
