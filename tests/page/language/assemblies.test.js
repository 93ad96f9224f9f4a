'use strict';
// Assemblies and crystal neighbours: the operator expressions and records
// read as the archive means them, the space groups as gemmi has them, the
// copies built as gemmi's make_assembly builds them and the neighbours
// PyMOL's symexp finds, and the statements' copies as molecules of their own.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { load3Dmol } = require('../support/threedmol.js');

// The page's road: our readers, as the page reads files (mmCIF label chains).
globalThis.self = globalThis;
globalThis.$3Dmol = load3Dmol();

const { session, PROTEASE } = require('./fake.js');
const { createJournal } = require('../../../page/language/journal.js');
const Data = require('../../../page/language/assemblydata.js');
const Crystal = require('../../../page/language/crystal.js');

// Debian's Python, where python3-gemmi and pymol install their modules.
const PYTHON = '/usr/bin/python3';
const PEERS = path.join(__dirname, 'assemblypeers.py');
const PYMOL_DATA = ['/usr/share/pymol/test/dat/1tii.pdb', '/usr/share/pymol/data/tut/1hpv.pdb',
  '/usr/share/pymol/test/dat/3al1.pdb'];

function hasModule(name) {
  return fs.existsSync(PYTHON) && spawnSync(PYTHON, ['-c', `import ${name}`]).status === 0;
}

function peers(...args) {
  const run = spawnSync(PYTHON, [PEERS, ...args], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout.trim().split('\n').pop());
}

function centre(atoms) {
  const c = [0, 0, 0];
  for (const a of atoms) { c[0] += a.x; c[1] += a.y; c[2] += a.z; }
  return c.map((v) => v / atoms.length);
}

// The least distance between two sets of atoms, the long way.
function closest(atoms, others) {
  let least = Infinity;
  for (const a of atoms) {
    for (const b of others) least = Math.min(least, (a.x - b.x) ** 2 + (a.y - b.y) ** 2 + (a.z - b.z) ** 2);
  }
  return Math.sqrt(least);
}

function near(p, q, tolerance = 1e-3) {
  return p.every((v, i) => Math.abs(v - q[i]) <= tolerance);
}

test('operator expressions: lists, ranges and products, each product in the order the archive means', () => {
  const cases = [
    ['1', [['1']]],
    ['1,2,5', [['1'], ['2'], ['5']]],
    ['1-4', [['1'], ['2'], ['3'], ['4']]],
    ['(1-3)', [['1'], ['2'], ['3']]],
    [' 1, 3-4 ', [['1'], ['3'], ['4']]],
    ['P', [['P']]],
    ['(1,2)(3,4)', [['1', '3'], ['1', '4'], ['2', '3'], ['2', '4']]],
    ['(X0)(1-2)', [['X0', '1'], ['X0', '2']]],
    ['(1)(2)(3-4)', [['1', '2', '3'], ['1', '2', '4']]],
  ];
  for (const [text, want] of cases) assert.deepEqual(Data.expand(Data.parseExpression(text)), want, text);
  for (const bad of ['', '(1-2', '1,,2', '4-2', '(1)2', '()']) {
    assert.throws(() => Data.parseExpression(bad), Data.DataError, bad);
  }
  // A product of long ranges is refused before it is made.
  assert.throws(() => Data.expand(Data.parseExpression('(1-60000)(1-60000)')), /makes 3,600,000,000 copies, more than the 100,000/);
  // A product applies its right factor first: (2)(3) moves by 3, then turns by 2.
  const tags = ['id', ...[1, 2, 3].flatMap((i) => [1, 2, 3].map((j) => `matrix[${i}][${j}]`)), 'vector[1]', 'vector[2]', 'vector[3]'];
  const cif = 'data_x\nloop_\n_pdbx_struct_assembly.id\n1\nloop_\n_pdbx_struct_assembly_gen.assembly_id\n' +
    '_pdbx_struct_assembly_gen.oper_expression\n_pdbx_struct_assembly_gen.asym_id_list\n1 (2)(3) A\nloop_\n' +
    tags.map((tag) => `_pdbx_struct_oper_list.${tag}`).join('\n') + '\n' +
    '2 0 -1 0 1 0 0 0 0 1 0 0 0\n3 1 0 0 0 1 0 0 0 1 5 0 0\n';
  const [op] = Data.read(cif, 'cif').assemblies[0].gens[0].operators;
  assert.equal(op.id, '(2)(3)');
  assert.deepEqual(op.t, [0, 5, 0]);
  assert.deepEqual(op.r, [[0, -1, 0], [1, 0, 0], [0, 0, 1]]);
  assert.throws(() => Data.read(cif.replace('(2)(3)', '(2)(4)'), 'cif'), /names operator 4, which _pdbx_struct_oper_list does not list/);
});

test('the mmCIF categories are read as loops and as single values, quoted and multi-line values kept', () => {
  const text = 'data_x\n_cell.length_a 10.5\n_cell.length_b   "20"\n_cell.angle_gamma 90\n#\nloop_\n' +
    '_pdbx_struct_assembly_gen.assembly_id\n_pdbx_struct_assembly_gen.oper_expression\n' +
    '_pdbx_struct_assembly_gen.asym_id_list\n1 \'(1-2)(3)\' A,B\n2\n;1,2\n;\nC\n_other.x 1\n';
  assert.deepEqual(Data.category(text, 'cell'), [{ length_a: '10.5', length_b: '20', angle_gamma: '90' }]);
  assert.deepEqual(Data.category(text, 'pdbx_struct_assembly_gen'), [
    { assembly_id: '1', oper_expression: '(1-2)(3)', asym_id_list: 'A,B' },
    { assembly_id: '2', oper_expression: '1,2', asym_id_list: 'C' }]);
  assert.deepEqual(Data.category(text, 'pdbx_struct_oper_list'), []);
});

test('the space groups are found by the names the archive writes, with the operations gemmi gives them', (t) => {
  if (!hasModule('gemmi')) return t.skip('python3-gemmi is not installed');
  const ref = peers('spacegroups');
  for (const [name, xhm] of Object.entries(ref.names)) {
    const found = Crystal.findSpaceGroup(name, /^[HR]/.test(name) ? 120 : 90);
    assert.equal(found && found.name, xhm, name);
  }
  // Every setting's operations, centring included, as sets of matrices.
  const key = (op) => op.r.flat().join(',') + '|' + op.t.map((v) => ((v % 1) + 1) % 1).map((v) => v.toFixed(4)).join(',');
  // Every setting of ours is one of gemmi's (a later gemmi may know more).
  for (const row of Crystal.rows()) {
    assert.ok(ref.ops[row.name], row.name);
    const ours = new Set(Crystal.operations(row).map(key));
    const theirs = new Set(ref.ops[row.name].map((triplet) => key(Crystal.parseTriplet(triplet))));
    assert.deepEqual(ours, theirs, row.name);
  }
  assert.equal(Crystal.findSpaceGroup('19').name, 'P 21 21 21');
  assert.equal(Crystal.findSpaceGroup('R 3', 90).name, 'R 3:R');
  assert.equal(Crystal.findSpaceGroup('Q 7'), null);
  assert.deepEqual(Crystal.parseTriplet('-y+1/2, x-y, z+1/3'),
    { r: [[0, -1, 0], [1, -1, 0], [0, 0, 1]], t: [0.5, 0, 1 / 3] });
  assert.equal(Crystal.parseTriplet('x,y'), null);
  assert.equal(Crystal.parseTriplet('x,y,w'), null);
});

// The protease with assemblies of the test's own, in mmCIF and PDB: gemmi
// writes them and says what it builds.
let built = null;
function assemblyFiles() {
  if (built) return built;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vask-assembly-'));
  fs.writeFileSync(path.join(dir, '3aid.pdb'), PROTEASE);
  const ref = peers('files', dir, path.join(dir, '3aid.pdb'));
  built = { ref, files: { 'asm.cif': fs.readFileSync(path.join(dir, 'asm.cif'), 'utf8'),
    'asm.pdb': fs.readFileSync(path.join(dir, 'asm.pdb'), 'utf8') } };
  fs.rmSync(dir, { recursive: true });
  return built;
}

test('each assembly of an mmCIF or PDB file builds the atoms and chains gemmi builds, where gemmi puts them', async (t) => {
  if (!hasModule('gemmi')) return t.skip('python3-gemmi is not installed');
  const { ref, files } = assemblyFiles();
  for (const [file, assemblies] of Object.entries(ref)) {
    const s = session({ files });
    assert.doesNotMatch(await s.run(`load ${file}`), /error/);
    const listed = await s.interp.docmd('assembly', 1);
    assert.deepEqual(listed.reports[0].value.map((a) => [a.id, a.atoms, a.chains]),
      Object.entries(assemblies).map(([id, a]) => [id, a.atoms, a.chains]), file);
    for (const [id, want] of Object.entries(assemblies)) {
      const reply = await s.interp.docmd(`assembly ${id}`, 1);
      assert.ok(reply.ok, reply.status);
      assert.equal(reply.reports[0].value.atoms, want.atoms, `${file} ${id}`);
      assert.equal(reply.reports[0].value.chains, want.chains, `${file} ${id}`);
      const atoms = s.interp.inspect('');
      assert.equal(atoms.length, want.atoms, `${file} ${id}`);
      assert.ok(near(centre(atoms), want.centre), `${file} ${id}: ${centre(atoms)} against ${want.centre}`);
    }
  }
});

test('copies are molecules of their own with their chains\' names, copy N selects them, and off brings the file back', async (t) => {
  if (!hasModule('gemmi')) return t.skip('python3-gemmi is not installed');
  const { files } = assemblyFiles();
  const s = session({ files });
  await s.run('load asm.pdb');
  const before = s.interp.inspect('');
  await s.run('color red chain B');
  // Assembly 2: chains A and B by operators 1 and 3, chain B by 4.
  assert.equal(await s.run('assembly 2'), 'assembly 2: 3 copies, 4,756 atoms, 5 chains');
  const chainB = before.filter((a) => a.chain === 'B').length;
  const cases = [
    // selection, atoms, chains it holds
    ['model 1', 1912, 'AB'], ['model 2', 1912, 'AB'], ['model 3', chainB, 'B'],
    ['copy 1', 1912, 'AB'], ['copy 2-3', 1912 + chainB, 'AB'], ['copy 3 and chain A', 0, ''],
  ];
  for (const [sel, n, chains] of cases) {
    const atoms = s.interp.inspect(sel);
    assert.equal(atoms.length, n, sel);
    assert.equal([...new Set(atoms.map((a) => a.chain))].sort().join(''), chains, sel);
  }
  // The first copy stands where the file's atoms do (operator 1 is the
  // identity); the copies keep the looks given before.
  assert.deepEqual(s.interp.inspect('copy 1').map((a) => [a.x, a.y, a.z]), before.map((a) => [a.x, a.y, a.z]));
  assert.ok(s.interp.inspect('chain B').every((a) => a.color === 0xff0000));
  assert.ok(s.interp.inspect('chain A').every((a) => a.color !== 0xff0000));
  // Looks given now reach every copy.
  await s.run('style sphere copy 3');
  assert.ok(s.interp.inspect('model 3').every((a) => a.reps.join() === 'sphere'));
  assert.ok(s.interp.inspect('model 2').every((a) => a.reps.join() !== 'sphere'));
  // The colour given before stays on the copies through a change of look.
  assert.ok(s.interp.inspect('model 3').every((a) => a.color === 0xff0000));
  assert.equal(await s.run('assembly off'), 'assembly off: the asymmetric unit again (1,912 atoms)');
  assert.deepEqual(s.interp.inspect('').map((a) => [a.chain, a.x, a.y, a.z]), before.map((a) => [a.chain, a.x, a.y, a.z]));
  assert.equal(s.state().models, 1);
  // Assembly 1 names chain A alone: the copies leave chain B out.
  await s.run('assembly 1');
  assert.equal(s.interp.inspect('chain B').length, 0);
  // A new molecule replaces the copies and what was set aside.
  await s.run('load asm.cif');
  assert.equal(s.state().models, 1);
  assert.equal(s.viewer.models.length, 1);
});

test('copies that look as the first does are drawn by its geometry, turned; a copy given a look of its own draws itself', async (t) => {
  if (!hasModule('gemmi')) return t.skip('python3-gemmi is not installed');
  const { files } = assemblyFiles();
  const s = session({ files });
  // Assembly 3: four copies of the same chains.
  await s.run('load asm.cif; assembly 3');
  const drawn = () => {
    const [, first, ...others] = s.viewer.models;
    return [first.modelData.symmetries.length,
      others.map((m) => (Object.prototype.hasOwnProperty.call(m, 'globj') ? 'shared' : 'own')).join()];
  };
  const cases = [
    // statement, the first copy's turns, how the others are drawn
    ['echo drawn', 4, 'shared,shared,shared'],
    ['color blue copy 2', 3, 'own,shared,shared'],
    ['color blue', 4, 'shared,shared,shared'],
    ['style sphere copy 3-4', 2, 'shared,own,own'],
    ['style sphere', 4, 'shared,shared,shared'],
  ];
  for (const [statement, turns, others] of cases) {
    assert.doesNotMatch(await s.run(statement), /error/);
    assert.deepEqual(drawn(), [turns, others], statement);
  }
  // Where the turns put the first copy's atoms is where the copies' own are.
  const [, first, ...others] = s.viewer.models;
  const a = first.selectedAtoms({})[100];
  others.forEach((m, k) => {
    const e = first.modelData.symmetries[k + 1].elements;
    const moved = [0, 1, 2].map((i) => e[i] * a.x + e[4 + i] * a.y + e[8 + i] * a.z + e[12 + i]);
    const b = m.selectedAtoms({})[100];
    assert.ok(near(moved, [b.x, b.y, b.z], 1e-3), `copy ${k + 2}`);
  });
});

test('the copies\' cartoons are drawn flat where the page draws as many atoms flat, and thick again without them', async (t) => {
  if (!hasModule('gemmi')) return t.skip('python3-gemmi is not installed');
  const { files } = assemblyFiles();
  const Quality = require('../../../page/language/quality.js');
  // The fast choice, with its bound (20,000 atoms) put between the
  // protease (1,912 atoms) and its assembly 2 (4,756).
  const drawing = { ...Quality.choose('llvmpipe', 'fast'), flatCartoonAtoms: 3000 };
  const s = session({ files, drawing });
  const flat = () => [...new Set(s.viewer.models.filter((m) => !m.hidden || Object.prototype.hasOwnProperty.call(m, 'globj'))
    .flatMap((m) => m.selectedAtoms({}).filter((a) => a.style.cartoon).map((a) => a.style.cartoon.thickness === 0)))];
  await s.run('load asm.pdb');
  assert.deepEqual(flat(), [false]);
  await s.run('assembly 2');
  assert.deepEqual(flat(), [true]);
  await s.run('assembly off');
  assert.deepEqual(flat(), [false]);
  await s.run('symmetry 3');
  assert.deepEqual(flat(), [true]);
});

test('symmetry finds the neighbours PyMOL\'s symexp finds, in the same places, and off takes them away', async (t) => {
  if (!hasModule('pymol')) return t.skip('pymol is not installed');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vask-symmetry-'));
  // One place for each atom, so both read the same atoms (PyMOL keeps
  // every alternate location, the viewer one of them).
  const paths = [['3aid.pdb', PROTEASE], ...PYMOL_DATA.filter((p) => fs.existsSync(p))
    .map((p) => [path.basename(p), fs.readFileSync(p, 'utf8')])].map(([name, text]) => {
    const lines = text.split('\n').filter((l) => !/^(ATOM {2}|HETATM)/.test(l) || l[16] === ' ' || l[16] === 'A')
      .map((l) => (/^(ATOM {2}|HETATM)/.test(l) ? l.slice(0, 16) + ' ' + l.slice(17) : l));
    fs.writeFileSync(path.join(dir, name), lines.join('\n'));
    return path.join(dir, name);
  });
  for (const distance of [4, 7.5]) {
    const ref = peers('symexp', String(distance), ...paths);
    for (const file of paths) {
      const s = session({ files: { 'x.pdb': fs.readFileSync(file, 'utf8') } });
      await s.run('load x.pdb');
      const unit = s.interp.inspect('').length;
      const reply = await s.interp.docmd(`symmetry ${distance}`, 1);
      assert.ok(reply.ok, reply.status);
      // PyMOL looks one cell each way from where it puts a copy, so in a
      // cell smaller than the molecule it may miss one: each copy it finds
      // is found in the same place, and any other is within the distance.
      const want = ref[file];
      const copies = reply.reports[0].value.copies;
      assert.ok(copies >= want.length, `${path.basename(file)} at ${distance}: ${copies} against ${want.length}`);
      assert.equal(reply.status, `symmetry: ${copies} ${copies === 1 ? 'copy' : 'copies'} within ${distance} Å`);
      const centres = [];
      for (let k = 2; k <= copies + 1; k++) centres.push(centre(s.interp.inspect(`copy ${k}`)));
      for (const c of want) assert.ok(centres.some((got) => near(c, got, 0.01)), `${path.basename(file)}: PyMOL's copy at ${c}`);
      const own = s.interp.inspect('copy 1');
      centres.forEach((got, k) => {
        if (want.some((c) => near(c, got, 0.01))) return;
        assert.ok(closest(s.interp.inspect(`copy ${k + 2}`), own) <= distance, `${path.basename(file)} copy ${k + 2}`);
      });
      assert.ok(copies - want.length <= 1, `${path.basename(file)}: ${copies} against ${want.length}`);
      assert.equal(s.state().atoms, unit * (copies + 1));
      assert.equal(await s.run('symmetry off'), 'symmetry off');
      assert.equal(s.state().atoms, unit);
    }
  }
  fs.rmSync(dir, { recursive: true });
});

test('the crystal of an mmCIF file (_cell, _symmetry) gives the neighbours its PDB file (CRYST1) gives', async (t) => {
  if (!hasModule('gemmi')) return t.skip('python3-gemmi is not installed');
  const { files } = assemblyFiles();
  const found = {};
  for (const file of ['asm.cif', 'asm.pdb']) {
    const s = session({ files });
    await s.run(`load ${file}`);
    const reply = await s.interp.docmd('symmetry 4', 1);
    assert.ok(reply.ok, reply.status);
    found[file] = [];
    for (let k = 2; k <= reply.reports[0].value.copies + 1; k++) found[file].push(centre(s.interp.inspect(`copy ${k}`)));
  }
  assert.ok(found['asm.pdb'].length > 0);
  assert.equal(found['asm.cif'].length, found['asm.pdb'].length);
  for (const c of found['asm.cif']) assert.ok(found['asm.pdb'].some((d) => near(c, d, 1e-3)), `${c}`);
});

test('symmetry counts the neighbours of an assembly shown, leaving out the copies the assembly already shows', async () => {
  // The protease's cell, and an assembly that is its crystal's screw axis.
  const screw = PROTEASE.replace(/^REMARK 350 {3}BIOMT[123] .*\n/gm, '').replace(/^(REMARK 350 APPLY THE FOLLOWING TO CHAINS: A, B.*\n)/m,
    '$1' + ['REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000',
      'REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000',
      'REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000',
      'REMARK 350   BIOMT1   2 -1.000000  0.000000  0.000000       26.55000',
      'REMARK 350   BIOMT2   2  0.000000 -1.000000  0.000000        0.00000',
      'REMARK 350   BIOMT3   2  0.000000  0.000000  1.000000       31.60000'].join('\n') + '\n');
  const s = session({ files: { 'p.pdb': PROTEASE, 's.pdb': screw } });
  await s.run('load p.pdb');
  const alone = (await s.interp.docmd('symmetry 4', 1)).reports[0].value.copies;
  const around = [];
  for (let k = 2; k <= alone + 1; k++) around.push(centre(s.interp.inspect(`copy ${k}`)));
  const unit = centre(s.interp.inspect('copy 1'));
  // The screw axis: x, y, z -> 26.55 - x, -y, 31.6 + z.
  const screwed = (c) => [26.55 - c[0], -c[1], 31.6 + c[2]];
  // The neighbours of the pair: those of the unit and those of its screw
  // copy (the screw of the unit's), but for the pair themselves.
  const want = [];
  for (const c of [...around, ...around.map(screwed)]) {
    if (!want.some((w) => near(w, c, 0.01)) && !near(c, unit, 0.01) && !near(c, screwed(unit), 0.01)) want.push(c);
  }
  await s.run('load s.pdb; assembly 1');
  assert.equal(s.state().models, 2);
  const reply = await s.interp.docmd('symmetry 4', 1);
  assert.equal(reply.reports[0].value.copies, want.length);
  for (let k = 3; k <= want.length + 2; k++) {
    const c = centre(s.interp.inspect(`copy ${k}`));
    assert.ok(want.some((w) => near(w, c, 0.01)), `copy ${k} at ${c}`);
  }
  // The neighbours follow a change of assembly: the unit's alone again.
  await s.run('assembly off');
  assert.equal(s.state().models, 1 + alone);
});

test('assembly and symmetry say plainly what they cannot do', async () => {
  const broken = PROTEASE.replace(/^REMARK 350 {3}BIOMT3 {3}1 .*\n/m, '');
  const cases = [
    // files, script, the error
    [{}, 'assembly 1', /there is no molecule shown; load one first/],
    [{}, 'symmetry 4', /there is no molecule shown; load one first/],
    [{ 'p.pdb': PROTEASE }, 'load p.pdb; assembly 7', /there is no assembly 7 \(the molecules shown define 1\)/],
    [{ 'p.pdb': PROTEASE }, 'load p.pdb; assembly 1 2', /assembly takes one assembly name or number/],
    [{ 'p.pdb': PROTEASE }, 'load p.pdb; symmetry 0', /symmetry takes a distance in Å from 0 to 30/],
    [{ 'p.pdb': PROTEASE }, 'load p.pdb; symmetry far', /symmetry takes a distance/],
    [{ 'p.pdb': PROTEASE }, 'load p.pdb; symmetry 31', /symmetry takes a distance/],
    [{ 'w.xyz': '1\nx\nO 0 0 0\n' }, 'load w.xyz; symmetry 4', /no molecule shown has a crystal cell/],
    [{ 'w.xyz': '1\nx\nO 0 0 0\n' }, 'load w.xyz; assembly 1', /no molecule shown defines an assembly/],
    [{ 'b.pdb': broken }, 'load b.pdb; assembly 1', /b\.pdb cannot be read for its assemblies: operator 1 of biomolecule 1 lacks one of its three BIOMT rows/],
    [{ 'c.pdb': PROTEASE.replace(/^(CRYST1.{49})P 21 21 21/m, '$1P 99 9   ') }, 'load c.pdb; symmetry 4', /c\.pdb names the space group 'P 99 9', which the viewer does not know/],
  ];
  for (const [files, script, error] of cases) {
    const s = session({ files });
    const status = await s.run(script);
    assert.match(status, error, script);
  }
  const s = session({ files: { 'w.xyz': '1\nx\nO 0 0 0\n' } });
  await s.run('load w.xyz');
  assert.equal(await s.run('assembly'), 'no molecule shown defines an assembly');
});

test('a session brings the assembly and the neighbours back, and save writes the copies with chains apart', async (t) => {
  if (!hasModule('gemmi')) return t.skip('python3-gemmi is not installed');
  const { files } = assemblyFiles();
  const WORK = 'file:///home/me/work/';
  const inWork = { [WORK + 'asm.pdb']: files['asm.pdb'] };
  const s = session({ files: inWork, work: WORK, journal: createJournal() });
  await s.run('load asm.pdb; assembly 2; symmetry 3; color blue copy 2');
  const shown = s.interp.inspect('').map((a) => [a.chain, a.x.toFixed(3), a.y.toFixed(3), a.z.toFixed(3), a.color]);
  await s.run('save s.vsk');
  const text = s.written[0].bytes.toString('utf8');
  assert.deepEqual(text.split('\n').filter((l) => l && !l.startsWith('#') && !l.startsWith('view')),
    ['load asm.pdb', 'assembly 2', 'symmetry 3', 'color blue copy 2']);
  const again = session({ files: { ...inWork, [WORK + 's.vsk']: text }, work: WORK });
  assert.doesNotMatch(await again.run('load s.vsk'), /error/);
  assert.deepEqual(again.interp.inspect('').map((a) => [a.chain, a.x.toFixed(3), a.y.toFixed(3), a.z.toFixed(3), a.color]), shown);

  // save: every copy where it is shown, a chain of a later copy renamed
  // where an earlier copy has it.
  const w = session({ files: inWork, work: WORK });
  const status = await w.run('load asm.pdb; assembly 2; save all.pdb');
  assert.match(status, /saved all\.pdb \(4756 atoms; chains renamed where copies would clash: copy 2 A→C, copy 2 B→D, copy 3 B→E\)/);
  const records = w.written[0].bytes.toString('utf8').split('\n').filter((l) => /^(ATOM {2}|HETATM)/.test(l));
  assert.equal(records.length, 4756);
  // The three copies came from one file, named once.
  const remarks = w.written[0].bytes.toString('utf8').split('\n').filter((l) => l.startsWith('REMARK'));
  assert.deepEqual(remarks, ['REMARK   1 all.pdb written by vask from asm.pdb']);
  const byChain = {};
  for (const l of records) byChain[l[21]] = (byChain[l[21]] || 0) + 1;
  const a = s.interp.inspect('copy 1 and chain A').length, b = s.interp.inspect('copy 1 and chain B').length;
  assert.deepEqual(byChain, { A: a, B: b, C: a, D: b, E: b });
  const written = records.filter((l) => l[21] === 'E').map((l) => Number(l.slice(30, 38)));
  const copy3 = w.interp.inspect('copy 3').map((x) => Number(x.x.toFixed(3)));
  assert.deepEqual(written, copy3);
});
