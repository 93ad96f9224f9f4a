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

module.exports = { exampleFiles };
