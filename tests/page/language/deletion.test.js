'use strict';
// delete of molecules: by the name load gives them, with what belongs to
// their atoms, and `delete all`; kept by the journal so a replay or session
// deletes again; a trajectory's frames let go with its molecule.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createJournal } = require('../../../page/language/journal.js');
const { session, PROTEASE } = require('./fake.js');

const WATER = '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n';
const FILES = { 'p.pdb': PROTEASE, 'q.pdb': PROTEASE, 'w.xyz': WATER, 'data/w.xyz': WATER };

async function loaded(script = 'load p.pdb; load w.xyz add') {
  const s = session({ files: FILES, journal: createJournal() });
  assert.doesNotMatch(await s.run(script), /error/);
  return s;
}

const count = async (s, sel) => Number(/(\d[\d,]*) atoms?/.exec(await s.run(`count ${sel}`))[1].replace(/,/g, ''));

test('delete takes a molecule by its file\'s base name or the name it was loaded by, or all of them', async () => {
  const protein = (await loaded('load p.pdb')).state().atoms;
  // [what, loads, delete, reply, atoms left, molecules left]
  const cases = [
    ['by base name', 'load p.pdb; load w.xyz add', 'delete w', 'deleted the molecule w', protein, 1],
    ['by the name loaded', 'load p.pdb; load w.xyz add', 'delete w.xyz', 'deleted the molecule w.xyz', protein, 1],
    ['the first of two', 'load p.pdb; load w.xyz add', 'delete p', 'deleted the molecule p', 3, 1],
    ['from a folder, by base name', 'load p.pdb; load data/w.xyz add', 'delete w', 'deleted the molecule w', protein, 1],
    ['two of one name', 'load w.xyz; load p.pdb add; load w.xyz add', 'delete w', 'deleted the molecules w (2)', protein, 1],
    ['all', 'load p.pdb; load w.xyz add', 'delete all', 'deleted 2 molecules', 0, 0],
    ['all of nothing: a replay may run it so', '', 'delete ALL', 'there was nothing to delete', 0, 0],
  ];
  for (const [what, loads, statement, reply, atoms, models] of cases) {
    const s = await loaded(loads);
    assert.equal(await s.run(statement), reply, what);
    assert.deepEqual([s.state().atoms, s.state().models], [atoms, models], what);
    assert.equal(s.viewer.models.length, models, `${what}: 3Dmol holds the molecules left`);
  }
  const s = await loaded();
  assert.equal(await s.run('delete x'), "error: delete x: 'x' is not a molecule, map, mesh or surface (there are p, w)");
  assert.match(await s.run('delete'), /^error: delete: delete needs the name of a molecule, map, mesh or surface, or all/);
  assert.deepEqual(s.interp.words().objects, ['p', 'w']);
});

test('a molecule deleted takes its labels, measurements, dashes, surface and named atoms; the others keep theirs', async () => {
  const s = await loaded('load p.pdb; load q.pdb add; load w.xyz add');
  const script = [
    'label model 3 element; label model 1 and resi 25 and name CA residue',
    // One measurement within p, one from p to the water.
    'measure model 1 and resi 25 and chain A and name CA, model 1 and resi 25 and chain B and name CA',
    'measure model 1 and resi 25 and chain A and name CA, model 3 and elem O',
    'select wet model 3 or (model 1 and resi 25); show surface model 1 and resi 25 or model 3',
    'hbonds model 1 and ligand, model 2 and protein; contacts model 1 and ligand, model 1 and protein',
  ];
  for (const line of script) assert.doesNotMatch(await s.run(line), /error/, line);
  const before = s.state();
  const wet = await count(s, 'wet');
  assert.ok(before.hbonds > 0 && before.contacts > 0);

  assert.equal(await s.run('delete w'), 'deleted the molecule w');
  let st = s.state();
  assert.equal(st.labels, before.labels - 3, 'the water\'s labels went, the protein\'s stayed');
  assert.equal(st.measures, 1, 'the measurement to the water went');
  assert.equal(await count(s, 'wet'), wet - 3, 'the named atoms of the water went');
  assert.equal(st.surfaces, 1, 'the surface covers what is left of it');
  assert.equal(st.contacts, before.contacts, 'contacts within p stay');
  assert.equal(st.hbonds, before.hbonds);

  assert.equal(await s.run('delete q'), 'deleted the molecule q');
  st = s.state();
  assert.equal(st.hbonds, 0, 'the hydrogen bonds to q went');
  assert.equal(st.contacts, before.contacts);
  assert.equal(st.measures, 1);
});

test('a session saved after a delete loads and deletes in the order they ran, and shows the same', async () => {
  const WORK = 'file:///home/me/work/';
  const files = { [WORK + 'p.pdb']: PROTEASE, [WORK + 'w.xyz']: WATER, [WORK + 'q.pdb']: PROTEASE };
  const first = session({ files, work: WORK, journal: createJournal() });
  const script = 'load p.pdb; load w.xyz add; load q.pdb add; color red model 3; delete w; style sphere model 2; ' +
    'label model 2 and resi 25 and name CA residue';
  assert.doesNotMatch(await first.run(script), /error/);
  assert.match(await first.run('save s.vsk'), /^saved s\.vsk/);
  const text = first.written[0].bytes.toString('utf8');
  assert.match(text, /load p\.pdb\nload w\.xyz add\nload q\.pdb add\ncolor red model 3\ndelete w\n/);
  const again = session({ files: { ...files, [WORK + 's.vsk']: text }, work: WORK, journal: createJournal() });
  assert.doesNotMatch(await again.run('script s.vsk'), /error/);
  const look = (s) => [s.state().atoms, s.state().models, s.state().labels,
    s.interp.inspect('all').map((a) => JSON.stringify([a.reps, a.color]))];
  assert.deepEqual(look(again), look(first));
  // delete all leaves nothing of before in the journal, itself included.
  assert.doesNotMatch(await first.run('delete all; background red'), /error/);
  assert.match(await first.run('save t.vsk'), /^saved t\.vsk/);
  assert.doesNotMatch(first.written[1].bytes.toString('utf8'), /load|delete/);
});

test('deleting a trajectory\'s molecule lets its frames go and stops them playing', async () => {
  const TOP = [
    'ATOM      1  N   GLY A   1       0.000   0.000   0.000  1.00  0.00           N',
    'ATOM      2  CA  GLY A   1       1.450   0.000   0.000  1.00  0.00           C',
    'END', ''].join('\n');
  const asked = [];
  const host = async (url) => {
    const m = /\/md\.xtc\?(index|frame)=(\d+)/.exec(url);
    if (!m) return undefined;
    if (m[1] === 'index') return Buffer.from(JSON.stringify({ ok: true, file: 'md.xtc', atoms: 2, frames: 4, leftoverBytes: 0, damaged: '', note: '' }));
    asked.push(Number(m[2]));
    return Buffer.concat([Buffer.from('VTF1'), Buffer.from(new Float32Array(6).fill(Number(m[2])).buffer)]);
  };
  const s = session({ files: { 'top.pdb': TOP, 'w.xyz': WATER }, host, journal: createJournal() });
  assert.doesNotMatch(await s.run('load w.xyz; load top.pdb add; load md.xtc; play'), /error/);
  assert.deepEqual([s.state().trajectories, s.state().frames, s.state().playing], [1, 4, true]);
  assert.equal(await s.run('delete top'), 'deleted the molecule top');
  assert.deepEqual([s.state().trajectories, s.state().frames, s.state().playing], [0, 1, false]);
  const seen = asked.length;
  assert.match(await s.run('frame 2'), /^error/);
  s.motion.advance(1);
  assert.equal(asked.length, seen, 'no frame is asked for once its molecule is gone');
});
