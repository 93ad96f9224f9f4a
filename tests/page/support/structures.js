'use strict';
// Structures made from the protease 3aid for comparing: a homologue of its
// chain A (residues missing on either side, some mutated, the flap moved
// away, all shaken and turned) and an ensemble of its chain A as an NMR
// file would give it. Made the same on every run, so PyMOL's figures on
// them can be kept beside the tests (see pymol-figures.sh).
const fs = require('node:fs');
const path = require('node:path');

const PROTEASE = fs.readFileSync(path.join(__dirname, '../../../page/node_modules/parse-pdb/dat/3aid.pdb'), 'utf8');

function records(text) {
  return text.split(/\r?\n/).filter((l) => /^ATOM  /.test(l)).map((l) => ({
    name: l.slice(12, 16).trim(), resn: l.slice(17, 20).trim(), chain: l.slice(21, 22), resi: Number(l.slice(22, 26)),
    x: Number(l.slice(30, 38)), y: Number(l.slice(38, 46)), z: Number(l.slice(46, 54)), element: l.slice(76, 78).trim(),
  }));
}

// A fixed stream of numbers in [0, 1).
function stream(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// Rotation about a unit axis by `degrees`, row-major.
function rotation(axis, degrees) {
  const n = Math.hypot(...axis);
  const [x, y, z] = axis.map((v) => v / n);
  const t = (degrees * Math.PI) / 180, c = Math.cos(t), s = Math.sin(t), k = 1 - c;
  return [c + x * x * k, x * y * k - z * s, x * z * k + y * s,
    y * x * k + z * s, c + y * y * k, y * z * k - x * s,
    z * x * k - y * s, z * y * k + x * s, c + z * z * k];
}

function turn(a, r, shift) {
  return { ...a, x: r[0] * a.x + r[1] * a.y + r[2] * a.z + shift[0],
    y: r[3] * a.x + r[4] * a.y + r[5] * a.z + shift[1], z: r[6] * a.x + r[7] * a.y + r[8] * a.z + shift[2] };
}

function pdbLine(a, serial) {
  const name = a.name.length < 4 ? ' ' + a.name.padEnd(3) : a.name;
  return 'ATOM  ' + String(serial).padStart(5) + ' ' + name + ' ' + a.resn.padStart(3) + ' ' + a.chain +
    String(a.resi).padStart(4) + '    ' + a.x.toFixed(3).padStart(8) + a.y.toFixed(3).padStart(8) +
    a.z.toFixed(3).padStart(8) + '  1.00 20.00          ' + a.element.padStart(2);
}

function pdb(atoms) {
  return atoms.map((a, i) => pdbLine(a, i + 1)).join('\n') + '\nEND\n';
}

const CHAIN_A = records(PROTEASE).filter((a) => a.chain === 'A');
const BACKBONE = new Set(['N', 'CA', 'C', 'O', 'CB']);

// The target: chain A without residues 85 and 86.
function homologueTarget() {
  return pdb(CHAIN_A.filter((a) => a.resi !== 85 && a.resi !== 86));
}

// The mobile: chain A without 17-19 and 60, residues 10, 33 and 77 made
// alanine, every atom shaken by up to 0.3 Å, the flap (45-55) moved 2.5 Å,
// then turned 70° about (1, 2, 3) and shifted.
function homologueMobile() {
  const next = stream(26);
  const r = rotation([1, 2, 3], 70);
  const atoms = [];
  for (const a of CHAIN_A) {
    if ((a.resi >= 17 && a.resi <= 19) || a.resi === 60) continue;
    const mutated = [10, 33, 77].includes(a.resi);
    if (mutated && !BACKBONE.has(a.name)) continue;
    const b = { ...a, resn: mutated ? 'ALA' : a.resn };
    b.x += (next() - 0.5) * 0.6;
    b.y += (next() - 0.5) * 0.6;
    b.z += (next() - 0.5) * 0.6;
    if (a.resi >= 45 && a.resi <= 55) b.z += 2.5;
    atoms.push(turn(b, r, [12, -7, 30]));
  }
  return pdb(atoms);
}

// Chain A as five models, each turned and shaken a little more than the one
// before (the first as the file has it).
function ensemble() {
  const next = stream(2026);
  const out = [];
  for (let m = 0; m < 5; m++) {
    const r = rotation([m + 1, 1, -m], 15 * m);
    const atoms = CHAIN_A.map((a) => {
      const noise = 0.15 * m;
      return turn({ ...a, x: a.x + (next() - 0.5) * noise, y: a.y + (next() - 0.5) * noise,
        z: a.z + (next() - 0.5) * noise }, r, [m, -m, 2 * m]);
    });
    out.push('MODEL     ' + String(m + 1).padStart(4));
    atoms.forEach((a, i) => out.push(pdbLine(a, i + 1)));
    out.push('ENDMDL');
  }
  return out.join('\n') + '\nEND\n';
}

// The protease without its hydrogens, as a file that has none would be.
function withoutHydrogens() {
  return PROTEASE.split(/\r?\n/).filter((l) => !(/^(ATOM  |HETATM)/.test(l) && l.slice(76, 78).trim() === 'H'))
    .join('\n');
}

// The protease's chains as a second copy turned and moved, and chain A's
// residues 10-12 shifted 3.9 Å before: the rest fits the first exactly.
function shiftedCopy() {
  const r = rotation([1, -2, 0.5], 73);
  return pdb(records(PROTEASE).map((a) => {
    const moved = a.chain === 'A' && a.resi >= 10 && a.resi <= 12;
    return turn(moved ? { ...a, x: a.x + 3, y: a.y - 2.5 } : a, r, [12.5, -7.25, 30]);
  }));
}

// The same moved without a turn: every coordinate keeps its thousandths,
// so once those residues are dropped the rest fits exactly.
function movedCopy() {
  return pdb(records(PROTEASE).map((a) => {
    const moved = a.chain === 'A' && a.resi >= 10 && a.resi <= 12;
    return turn(moved ? { ...a, x: a.x + 3, y: a.y - 2.5 } : a, rotation([0, 0, 1], 0), [12.5, -7.25, 30]);
  }));
}

module.exports = {
  homologueTarget, homologueMobile, ensemble, withoutHydrogens, shiftedCopy, movedCopy, rotation, PROTEASE,
};

// Run as a program: writes the files into the folder given, for PyMOL.
if (require.main === module) {
  const dir = process.argv[2];
  fs.writeFileSync(path.join(dir, 'target.pdb'), homologueTarget());
  fs.writeFileSync(path.join(dir, 'mobile.pdb'), homologueMobile());
  fs.writeFileSync(path.join(dir, 'ensemble.pdb'), ensemble());
  fs.writeFileSync(path.join(dir, 'protease.pdb'), PROTEASE);
  fs.writeFileSync(path.join(dir, 'noh.pdb'), withoutHydrogens());
  fs.writeFileSync(path.join(dir, 'shifted.pdb'), shiftedCopy());
  fs.writeFileSync(path.join(dir, 'moved.pdb'), movedCopy());
}
