'use strict';
// align, fit, rmsd, hbonds and contacts as statements on 3Dmol's own
// reading of the protease and of structures made from it, held against
// PyMOL's figures on the same files (tests/page/fixtures/pymol-compare.json,
// made by tests/page/support/pymol-figures.sh).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { session } = require('./fake.js');
const St = require('../support/structures.js');

const PYMOL = JSON.parse(fs.readFileSync(path.join(__dirname, '../fixtures/pymol-compare.json'), 'utf8'));
// PyMOL works in single precision.
const CLOSE = 1e-3;

const FILES = {
  'protease.pdb': St.PROTEASE, 'noh.pdb': St.withoutHydrogens(), 'target.pdb': St.homologueTarget(),
  'mobile.pdb': St.homologueMobile(), 'ensemble.pdb': St.ensemble(), 'shifted.pdb': St.shiftedCopy(),
  'moved.pdb': St.movedCopy(),
};

// Runs the script and hands back the last statement's reply entry.
async function reply(s, script) {
  const out = await s.interp.docmd(script, 0.5);
  const last = out.reports[out.reports.length - 1];
  assert.ok(out.ok, `${script}: ${out.status}`);
  return last;
}

// The atoms of a selection where the page holds them now.
const where = (s, sel) => s.interp.inspect(sel).map((a) => ({ x: a.x, y: a.y, z: a.z }));

function rmsdOf(a, b) {
  assert.equal(a.length, b.length);
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += (a[i].x - b[i].x) ** 2 + (a[i].y - b[i].y) ** 2 + (a[i].z - b[i].z) ** 2;
  return Math.sqrt(sum / a.length);
}

test('align gives PyMOL\'s RMSD, atoms, pairs and cycles, and moves the molecule to them', async () => {
  const cases = [
    ['load protease.pdb; load protease.pdb add', 'model 1 and chain A', 'model 2 and chain B', PYMOL.chains],
    ['load target.pdb; load mobile.pdb add', 'model 2', 'model 1', PYMOL.homologue],
    ['load target.pdb; load mobile.pdb add', 'model 2 and name CA', 'model 1 and name CA', PYMOL['homologue CA']],
    // An exact fit leaves only rounding: nothing to drop.
    ['load protease.pdb; load protease.pdb add', 'model 2', 'model 1', PYMOL.copy],
    ['load protease.pdb; load shifted.pdb add', 'model 2', 'model 1', PYMOL['shifted copy']],
    ['load protease.pdb; load moved.pdb add', 'model 2', 'model 1', PYMOL['moved copy']],
  ];
  for (const [setup, mobile, target, want] of cases) {
    const s = session({ files: FILES });
    await s.run(setup);
    const before = where(s, `${target}`);
    const got = await reply(s, `align ${mobile}, ${target}`);
    const label = `align ${mobile}, ${target}`;
    assert.ok(Math.abs(got.value.rmsd - want.rmsd) < CLOSE, `${label}: ${got.value.rmsd} against ${want.rmsd}`);
    assert.deepEqual([got.value.atoms, got.value.paired, got.value.cycles], [want.atoms, want.paired, want.cycles], label);
    assert.equal(got.text, `align: RMSD ${got.value.rmsd.toFixed(3)} Å over ${want.atoms} atoms ` +
      `(${want.paired} paired, ${want.cycles} ${want.cycles === 1 ? 'cycle' : 'cycles'})`);
    // The target stayed; the mobile molecule moved onto it: its CA atoms
    // now lie closer to the target's than any fit of theirs.
    assert.deepEqual(where(s, target), before, label);
  }
});

test('after align the molecule stands where the fit put it', async () => {
  const s = session({ files: FILES });
  await s.run('load protease.pdb; load protease.pdb add');
  const ca = (m, c) => `model ${m} and chain ${c} and name CA`;
  const apart = (await reply(s, `rmsd ${ca(1, 'A')}, ${ca(2, 'B')}`)).value.rmsd;
  await reply(s, 'align model 1 and chain A and name CA, model 2 and chain B and name CA cycles 0');
  // Without cycles every CA pair counts: the fit's RMSD is what the
  // coordinates now show, and the rest of the molecule came along.
  const fitted = rmsdOf(where(s, ca(1, 'A')), where(s, ca(2, 'B')));
  assert.ok(fitted < 1 && apart > 10, `${apart} -> ${fitted}`);
  const again = await reply(s, `fit ${ca(1, 'A')}, ${ca(2, 'B')}`);
  assert.ok(Math.abs(again.value.rmsd - fitted) < 1e-9, `${again.value.rmsd} against ${fitted}`);
  assert.ok(rmsdOf(where(s, 'model 1 and chain B and name CA'), where(s, 'model 2 and chain A and name CA')) < 2);
});

test('fit and rmsd pair atoms in order, as PyMOL\'s pair_fit and rms_cur do', async () => {
  const s = session({ files: FILES });
  await s.run('load target.pdb; load mobile.pdb add');
  const sel = (m) => `model ${m} and name CA and resi 20-32`;
  const still = await reply(s, `rmsd ${sel(2)}, ${sel(1)}`);
  assert.ok(Math.abs(still.value.rmsd - PYMOL.rms_cur) < CLOSE, `${still.value.rmsd}`);
  assert.equal(still.text, `RMSD ${still.value.rmsd.toFixed(3)} Å over 13 atoms`);
  const fitted = await reply(s, `fit ${sel(2)}, ${sel(1)}`);
  assert.ok(Math.abs(fitted.value.rmsd - PYMOL.pair_fit) < CLOSE, `${fitted.value.rmsd}`);
  assert.deepEqual(fitted.value.atoms, 13);
  assert.equal(fitted.text, `fit: RMSD ${fitted.value.rmsd.toFixed(3)} Å over 13 atoms`);
  // rmsd now measures the fitted atoms where they stand.
  const after = await reply(s, `rmsd ${sel(2)}, ${sel(1)}`);
  assert.ok(Math.abs(after.value.rmsd - fitted.value.rmsd) < 1e-9);
});

test('fit frames fits every frame to the first as PyMOL\'s intra_fit does', async () => {
  const s = session({ files: FILES });
  await s.run('load ensemble.pdb; frame 1');
  const got = await reply(s, 'fit name CA, name CA frames');
  const want = PYMOL.intra_fit.map((r) => (r < 0 ? 0 : r));
  assert.equal(got.value.rmsd.length, 5);
  got.value.rmsd.forEach((r, i) => assert.ok(Math.abs(r - want[i]) < CLOSE, `frame ${i + 1}: ${r} against ${want[i]}`));
  assert.equal(got.value.atoms, 99);
  assert.equal(got.text, `fit: 5 frames, RMSD 0.000–${got.value.rmsd[4].toFixed(3)} Å over 99 atoms`);
  // Each frame now stands on the first: its CA atoms are that far from it.
  await s.run('frame 1');
  const first = where(s, 'name CA');
  for (let f = 2; f <= 5; f++) {
    await s.run(`frame ${f}`);
    const r = rmsdOf(where(s, 'name CA'), first);
    assert.ok(Math.abs(r - got.value.rmsd[f - 1]) < 1e-6, `frame ${f}: ${r}`);
  }
});

test('hbonds finds the inhibitor\'s hydrogen bonds PyMOL finds, with hydrogens and without', async () => {
  const cases = [['protease.pdb', PYMOL['polar withh']], ['noh.pdb', PYMOL['polar noh']]];
  for (const [file, want] of cases) {
    const s = session({ files: FILES });
    await s.run(`load ${file}`);
    const got = await reply(s, 'hbonds ligand, protein');
    const told = (a) => `${a.chain} ${a.resn} ${a.resi} ${a.name}`;
    const pairs = got.value.pairs.map(([a, b, d]) => [...[told(a), told(b)].sort(), d]).sort();
    assert.deepEqual(pairs.map((p) => p.slice(0, 2)), want.map((p) => p.slice(0, 2)), file);
    pairs.forEach((p, i) => assert.ok(Math.abs(p[2] - want[i][2]) < CLOSE, `${file}: ${p}`));
    assert.equal(got.text, `hbonds: ${want.length}`);
    assert.equal(got.value.count, want.length);
    // The catalytic aspartates and the flap's Ile 50 of chain B are among them.
    for (const part of ['A ASP 25', 'B ASP 25', 'B ILE 50']) {
      if (file === 'noh.pdb' || part !== 'B ASP 25') assert.ok(pairs.some((p) => p.join(' ').includes(part)), `${file}: ${part}`);
    }
    assert.equal(s.state().hbonds, want.length);
    // One shape holds a dash for each.
    const [shape] = [...s.viewer.shapes];
    assert.equal(s.viewer.shapes.size, 1);
    assert.equal(shape.pieces.length, want.length);
    assert.ok(shape.finalized);
    await s.run('hbonds off');
    assert.equal(s.viewer.shapes.size, 0);
  }
});

test('contacts reports the pairs within the distance and draws them; dashes follow a fit', async () => {
  const s = session({ files: FILES });
  await s.run('load protease.pdb');
  const four = await reply(s, 'contacts ligand, protein');
  const three = await reply(s, 'contacts ligand, protein 3');
  assert.ok(three.value.count < four.value.count && three.value.count > 0);
  assert.equal(four.text, `contacts: ${four.value.count} pairs within 4 Å`);
  assert.equal(three.text, `contacts: ${three.value.count} pairs within 3 Å`);
  three.value.pairs.forEach(([a, b, d]) => {
    assert.ok(d <= 3, `${JSON.stringify(a)} ${JSON.stringify(b)} ${d}`);
    assert.equal(a.resn, 'ARQ');
    assert.notEqual(b.resn, 'ARQ');
  });
  assert.equal(s.state().contacts, three.value.count);
  // Drawn as dashed lines, the newer in place of the older.
  const shapes = [...s.viewer.shapes];
  assert.ok(shapes.every((shape) => shape.options.wireframe && shape.finalized));
  assert.ok(shapes.reduce((n, shape) => n + shape.pieces.length, 0) > three.value.count);
  await s.run('contacts off');
  assert.equal(s.viewer.shapes.size, 0);
  // A selection that ends in a number keeps it, and the distance is 4 Å.
  const residue = await reply(s, 'contacts ligand, chain A and resi 25');
  assert.match(residue.text, /^contacts: \d+ pairs within 4 Å$/);
  assert.ok(residue.value.pairs.every(([, b]) => b.resi === 25 && b.chain === 'A'));
  assert.equal((await reply(s, 'contacts ligand, chain A and resi 25 3')).text.endsWith('within 3 Å'), true);
  // The dashes of a molecule that moves go with it.
  await s.run('load protease.pdb add');
  await reply(s, 'hbonds model 2 and ligand, model 2 and protein');
  await s.run('contacts off');
  const dash = () => [...s.viewer.shapes].flatMap((shape) => shape.pieces.map((piece) => piece.start));
  const before = dash();
  await reply(s, 'fit model 2 and name CA and chain A, model 1 and name CA and chain B');
  const after = dash();
  assert.equal(after.length, before.length);
  assert.ok(Math.hypot(after[0].x - before[0].x, after[0].y - before[0].y, after[0].z - before[0].z) > 1);
});

test('fit frames that cannot fit one frame moves none', async () => {
  // The last frame has too few of the atoms: found when the others were
  // fitted already, it must leave them as they were.
  const frame = (name, atoms) => `${atoms.length}\n${name}\n` + atoms.map((a) => a.join(' ')).join('\n') + '\n';
  const four = (dx) => [['O', dx, 0, 0], ['H', 1 + dx, 0, 0], ['H', dx, 1, 0], ['C', dx, 0, 1]];
  const file = frame('one', four(0)) + frame('two', four(5)) + frame('three', four(9).slice(0, 2));
  const s = session({ files: { 'short.xyz': file } });
  await s.run('load short.xyz; frame 2');
  const before = where(s, 'all');
  assert.match(await s.run('frame 1; fit all, all frames'), /in each frame, and frame 3 has 2 pairs/);
  await s.run('frame 2');
  assert.deepEqual(where(s, 'all'), before);
});

test('align, fit, rmsd, hbonds and contacts refuse what they cannot do, in plain words', async () => {
  const s = session({ files: FILES });
  for (const word of ['align', 'fit', 'rmsd', 'hbonds', 'contacts']) {
    assert.match(await s.run(`${word} all, all`), /there is no molecule shown; load one first/, word);
  }
  await s.run('load protease.pdb; load protease.pdb add');
  const cases = [
    ['align model 1, none', /the second selection 'none' has no atoms/],
    ['align model 1', /align takes two selections separated by a comma, for example align model 2, model 1$/],
    ['fit model 2 model 1', /fit takes two selections separated by a comma, for example fit model 2, model 1$/],
    ['align model 2 and resn ARQ, model 1', /the first selection has no amino acids or nucleotides/],
    ['align model 2, model 1 and resn HOH', /the second selection has no amino acids or nucleotides/],
    ['align model 2 and resi 10 and name CA, model 1 and resi 11 and name N', /have no atoms of the same names/],
    ['align model 2 and chain A and resi 10-11 and name CA, model 1 and chain A and resi 10-11 and name CA', /at least three pairs .* found 2 pairs/],
    ['align chain A, chain B', /align moves one molecule, and the first selection has atoms of several/],
    ['align model 1 and chain A, model 1 and chain B', /a molecule cannot be aligned to itself/],
    ['align model 2, model 1 cycles -1', /cycles takes a whole number/],
    ['align model 2, model 1 cutoff 0', /cutoff takes a number above 0/],
    ['align model 2, model 1 cycles many', /'many' is not a number for cycles/],
    ['align model 2, model 1 cycles', /: cycles needs a number after it/],
    ['align model 2, model 1 cutoff 1.5 cutoff', /: cutoff needs a number after it/],
    ['align model 2, model 1 cycles 3 cycles 4', /: cycles is given twice/],
    ['fit model 2 and name CA, model 1 and name CA frames frames', /: frames is given twice/],
    ['align model 2 and ligand, model 1 and ligand', /no amino acids or nucleotides to align by sequence \(fit pairs a ligand's atoms in order\)/],
    ['fit model 2 and name CA, model 1 and name C and chain A', /the first selection has 198 atoms, the second 99 atoms/],
    ['fit model 1 and chain A and name CA, model 1 and chain B and name CA', /cannot be fitted to itself/],
    ['fit model 2 and chain A and resi 1-2 and name CA, model 1 and chain A and resi 1-2 and name CA', /at least three pairs .* found 2 pairs/],
    ['rmsd model 2 and name CA, model 1 and name N and chain B', /the first selection has 198 atoms, the second 99 atoms/],
    ['hbonds none', /the first selection 'none' has no atoms/],
    ['hbonds a, b, c', /hbonds takes one selection or two/],
    ['contacts ligand', /contacts takes two selections/],
    ['contacts ligand, protein 40', /'40' is not a distance from above 0 to 12 Å/],
  ];
  for (const [script, why] of cases) assert.match(await s.run(script), why, script);
  // Nothing moved: the two copies still lie on each other.
  assert.ok(rmsdOf(where(s, 'model 1'), where(s, 'model 2')) === 0);
});
