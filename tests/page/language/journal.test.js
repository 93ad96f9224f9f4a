'use strict';
// The journal of what the viewer shows: what it keeps, where it starts
// afresh, its cap, and that running it again on a fresh viewer brings back
// the same scene (3Dmol's own models under the stand-in viewer).
const test = require('node:test');
const assert = require('node:assert/strict');
const { createJournal, isKept } = require('../../../page/language/journal.js');
const { session, PROTEASE } = require('./fake.js');

const FRAMES = '2\none\nO 0 0 0\nH 1 0 0\n2\ntwo\nO 0 0 0\nH 1.5 0 0\n2\nthree\nO 0 0 0\nH 2 0 0\n';
const FILES = { 'p.pdb': PROTEASE, 'w.xyz': '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n', 'f.xyz': FRAMES };

test('statements that leave something behind are kept; questions, words and view turns are not', () => {
  const cases = [
    ['load p.pdb', true], ['LOAD w.xyz add', true], ['style stick', true], ['show surface ligand', true],
    ['hide everything water', true], ['color red chain A', true], ['select lig ligand', true],
    ['label ligand "x"', true], ['label off', true], ['measure off', true], ['frame 2', true],
    ['play 5', true], ['stop', true], ['background white', true], ['projection orthographic', true],
    ['quality smooth', true], ['spin on', true], ['rock', true], ['fetch 3aid', true],
    // They move atoms or draw dashes.
    ['align model 2, model 1', true], ['fit name CA, name CA frames', true], ['hbonds ligand, protein', true],
    ['contacts off', true], ['rmsd chain A, chain B', false],
    // The view is saved beside the journal, as it stands, mouse and all.
    ['rotate y 1', false], ['zoom 150', false], ['center ligand', false], ['reset', false],
    // They tell, and change nothing.
    ['count all', false], ['echo hi', false], ['help label', false],
    // Its statements are kept as they run instead.
    ['script setup.txt', false],
    // A stored view is kept by its numbers (views.js writes it so); going
    // to a view is a turn.
    ['view store side 0,0,0,100,0,0,0,1,-1,1', true], ['view store side', false], ['view', false],
    ['view set 0,0,0,100,0,0,0,1,-1,1', false], ['view side 1', false], ['view list', false],
    ['frobnicate', false], ['', false],
  ];
  for (const [statement, kept] of cases) assert.equal(isKept(statement), kept, statement);
});

test('a load without add starts afresh; background, projection, quality and the last motion outlive it', async () => {
  const journal = createJournal();
  const s = session({ files: FILES, journal });
  await s.run('background white; spin on; load p.pdb; color red; label resi 25 and name CA residue');
  await s.run('projection orthographic; rock; background #203040; select lig ligand; count lig');
  assert.deepEqual(journal.entries(), ['background white', 'spin on', 'load p.pdb', 'color red',
    'label resi 25 and name CA residue', 'projection orthographic', 'rock', 'background #203040', 'select lig ligand']);
  await s.run('load w.xyz add; style stick');
  assert.equal(journal.entries().length, 11, 'add keeps all');
  await s.run('view store a 0,0,0,100,0,0,0,1,-1,1; view store b 1,0,0,100,0,0,0,1,-1,1');
  await s.run('load w.xyz; rotate y 30; style sphere');
  assert.deepEqual(journal.entries(),
    ['projection orthographic', 'rock', 'background #203040', 'view store a 0,0,0,100,0,0,0,1,-1,1',
      'view store b 1,0,0,100,0,0,0,1,-1,1', 'load w.xyz', 'style sphere']);
  // A statement that failed is not kept, nor what its script skipped; a
  // load that failed leaves the journal as it was.
  await s.run('color blurple; style line');
  await s.run('load missing.pdb');
  assert.deepEqual(journal.entries().slice(-1), ['style sphere']);
});

test('a script file is kept as the statements it ran, and a load inside it starts afresh too', async () => {
  const journal = createJournal();
  const s = session({ files: { ...FILES, 'setup.txt': 'style stick\n# a comment\nload w.xyz; color blue\nrotate x 5\n' }, journal });
  await s.run('load p.pdb; color green; script setup.txt; label all element');
  assert.deepEqual(journal.entries(), ['load w.xyz', 'color blue', 'label all element']);
});

test('the journal keeps at most so many statements and characters, and says how many it left out', () => {
  const cases = [
    // maxEntries, maxChars, statements, kept, dropped
    [3, 1000, ['style stick', 'color red', 'color blue', 'color green', 'style line'], 3, 2],
    [10, 25, ['style stick', 'color red', 'color blue', 'color green'], 2, 2],
    // once one is left out, a shorter one after it is left out as well
    [10, 20, ['color red', 'style ball-and-stick', 'style line'], 1, 2],
    [10, 1000, ['color red', 'count all', 'echo x', 'rotate y 1'], 1, 0],
  ];
  for (const [maxEntries, maxChars, statements, kept, dropped] of cases) {
    const j = createJournal({ maxEntries, maxChars });
    statements.forEach((st) => j.record(st));
    assert.deepEqual([j.entries().length, j.dropped()], [kept, dropped], statements.join('; '));
    assert.deepEqual(j.entries(), statements.filter(isKept).slice(0, kept));
    // What is left out stays out until a load starts afresh.
    j.fresh();
    j.record('load a.pdb');
    assert.deepEqual([j.entries(), j.dropped()], [['load a.pdb'], 0]);
  }
});

test('a journal goes on from what was saved, and knows when it changed', () => {
  const j = createJournal();
  j.record('load p.pdb');
  j.record('color red');
  assert.equal(j.takeChanged(), true);
  assert.equal(j.takeChanged(), false);
  j.record('count all');
  assert.equal(j.takeChanged(), false);
  const again = createJournal({ saved: JSON.parse(JSON.stringify(j.data())) });
  assert.deepEqual(again.entries(), ['load p.pdb', 'color red']);
  again.record('style stick');
  assert.deepEqual(again.entries(), ['load p.pdb', 'color red', 'style stick']);
  // What is not a journal's data starts empty.
  for (const saved of [null, {}, { entries: 'x' }, { entries: [1, 'style line'], dropped: -3 }]) {
    const j2 = createJournal({ saved });
    assert.deepEqual([j2.entries().filter((e) => e !== 'style line'), j2.dropped()], [[], 0], JSON.stringify(saved));
  }
});

function scene(s) {
  const st = s.state();
  return {
    atoms: st.atoms, models: st.models, labels: st.labels, measures: st.measures, surfaces: st.surfaces,
    frame: st.frame, frames: st.frames, playing: st.playing, spinning: st.spinning, rocking: st.rocking,
    projection: st.projection, background: s.viewer.bgColor,
    looks: s.interp.inspect('all').map((a) => JSON.stringify([a.reps, a.color, a.colorscheme])),
    labelTexts: [...s.viewer.labels].map((l) => l.text).sort(),
    // Where the atoms stand (a superposition moves them) and the dashes.
    where: s.interp.inspect('all').map((a) => [a.x, a.y, a.z].map((v) => v.toFixed(3)).join(' ')),
    shapes: s.viewer.shapes.size,
  };
}

test('the journal run again on a fresh viewer brings back the same scene', async () => {
  const scripts = [
    ['load p.pdb; color chain; style cartoon; show stick ligand; color yellow ligand and elem C',
      'select lig ligand; select pocket byres (protein within 5 of lig); label pocket and name CA residue',
      'measure lig and name O1, chain A and resi 25 and name OD1; show surface lig; rotate y 40; zoom 150',
      'background white; projection orthographic; spin on; label chain B and resi 25 and name CA "catalytic"',
      'count pocket; hide sphere water; label off chain A'],
    ['load f.xyz; color red; frame 2; label all element', 'load w.xyz add; style sphere model 2; rock'],
    ['load f.xyz; play 4; stop'],
    ['load p.pdb; load p.pdb add; align model 2 and chain B, model 1 and chain A',
      'hbonds model 1 and ligand, model 1 and protein; contacts model 2 and ligand, model 2 and resi 25',
      'fit model 2 and chain A and name CA, model 1 and chain B and name CA'],
  ];
  for (const script of scripts) {
    const journal = createJournal();
    const first = session({ files: FILES, journal });
    for (const line of script) assert.doesNotMatch(await first.run(line), /error/, line);
    const again = session({ files: FILES });
    const failed = await again.interp.replay(journal.entries());
    assert.deepEqual(failed, [], script.join(' / '));
    assert.deepEqual(scene(again), scene(first), script.join(' / '));
    // Names given with select are back too.
    if (script[0].includes('p.pdb')) assert.equal(await again.run('count pocket'), await first.run('count pocket'));
  }
});

test('a statement that fails when run again is passed over and named; the rest still run', async () => {
  const again = session({ files: FILES });
  const failed = await again.interp.replay(['load p.pdb', 'load gone.pdb add', 'color red', 'label resi 25 and name CA']);
  assert.equal(failed.length, 1);
  assert.equal(failed[0].statement, 'load gone.pdb add');
  assert.match(failed[0].reason, /cannot read .*gone\.pdb/);
  const st = again.state();
  assert.deepEqual([st.models, st.labels], [1, 2]);
  assert.ok(again.interp.inspect('all').every((a) => a.color === 0xff0000));
});
