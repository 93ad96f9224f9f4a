'use strict';
// What keeps the page answering: a script draws once however many view
// statements it holds, draws wait for the engine's next frame, and
// oversized arguments are refused with the reason before anything is done.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session, PROTEASE } = require('./fake.js');
const { MAX_SURFACE_ATOMS } = require('../../../page/language/representation.js');
const { MAX_FILE_CHARS } = require('../../../page/language/limits.js');

const FRAMES = '2\none\nO 0 0 0\nH 1 0 0\n2\ntwo\nO 0 0 0\nH 1.5 0 0\n';
// Atoms on a grid 1.6 Å apart, as many as asked: xyz read by the stand-in.
const grid = (n) => `${n}\ngrid\n` + Array.from({ length: n }, (_, i) =>
  `C ${(i % 40) * 1.6} ${(Math.floor(i / 40) % 40) * 1.6} ${Math.floor(i / 1600) * 1.6}`).join('\n') + '\n';

test('a script of many view statements draws once, at its end', async () => {
  const cases = [
    Array(2000).fill('rotate y 1'),
    Array(500).fill('rotate y 1; zoom 100; center; zoom ligand; reset; background white'),
    ['rotate x 10', 'label all "a"', 'measure index 0, index 1', 'measure off', 'label off', 'rock', 'rock off',
      'show surface ligand', 'hide surface', 'zoom 200'],
  ];
  for (const lines of cases) {
    const s = session({ files: { 'p.pdb': PROTEASE } });
    await s.run('load p.pdb');
    s.viewer.draws = 0;
    const status = await s.run(lines.join('; '));
    assert.doesNotMatch(status, /error/);
    assert.equal(s.viewer.draws, 1, lines[0]);
  }
});

test('draws wait for the next animation frame, one however many scripts ended before it', async () => {
  const frames = [];
  const s = session({ files: { 'p.pdb': PROTEASE }, requestFrame: (fn) => frames.push(fn) });
  await s.run('load p.pdb');
  for (let i = 0; i < 50; i++) await s.run('rotate y 1');
  assert.equal(s.viewer.draws, 0);
  assert.equal(frames.length, 1);
  // The line is done, its picture not yet: a test pointing at atoms waits.
  assert.deepEqual([s.state().busy, s.state().drawPending], [false, true]);
  frames.shift()();
  assert.equal(s.viewer.draws, 1);
  assert.equal(s.state().drawPending, false);
  // Nothing new: no frame asked for.
  await s.run('count all');
  assert.equal(frames.length, 0);
  assert.equal(s.state().drawPending, false);
  await s.run('rotate y 1');
  assert.equal(frames.length, 1);
});

test('oversized arguments are refused with the reason, before anything is done', async () => {
  const long = (n) => 'x'.repeat(n);
  const cases = [
    // script, error (null: it runs)
    [`label all "${long(201)}"`, /the label text is 201 characters long, and a label takes at most 200$/],
    [`label all "${long(100000)}"`, /the label text is 100,000 characters long/],
    [`label resi 25 "${long(200)}"`, null],
    ['rotate y 1e308', /the angle '1e308' is not a number of degrees/],
    [`rotate y 1${'0'.repeat(400)}`, /rotate takes -1,000,000 to 1,000,000 degrees/],
    ['rotate y -1000001', /rotate takes -1,000,000 to 1,000,000 degrees/],
    ['rotate y 1000000', null],
    ['zoom 1000000000', /zoom takes 1 to 10,000 percent/],
    ['zoom 0.001', /zoom takes 1 to 10,000 percent/],
    ['zoom 1e9', /'1e9' is not a percentage above 0/],
    ['zoom 10000', null],
    ['play 1000000', /'1000000' is not a number of frames a second from above 0 to 120/],
    ['frame 1000000000000', /needs a file with several frames/],
    [`select ${long(65)} all`, /the name 'xxxxxxxxxxxxxxxxxxxx…' is 65 characters long, and a name takes at most 64$/],
    [`select ${long(64)} all`, null],
    ['count all within 1000000000 of all', null],
    // Read by recursion: bounded in words, not left to run out of stack.
    [`count ${'('.repeat(100000)}all${')'.repeat(100000)}`, /: the selection has more than 2,000 words and parentheses, the most one takes/],
    [`count ${'not '.repeat(3000)}all`, /^error: count [not ]{194}…: the selection has more than 2,000 words/],
    [`count ${Array(2000).fill('all').join(' and ')}`, /the selection has more than 2,000 words/],
    [`count ${Array(500).fill('all').join(' and ')}`, null],
    [`count ${'('.repeat(600)}all${')'.repeat(600)}`, null],
    [`count all within 1${'0'.repeat(400)} of index 0`, null],
    [Array(20001).fill('count index 0').join('; '), /the script has 20,001 statements, and a script runs at most 20,000/],
    ['script many.txt', /a script runs at most 20,000 statements, with those of its script files; split it \(in script many.txt\)$/],
    [`echo ${long(4000001)}`, /the script is 4,000,006 characters long, and the viewer takes at most 4,000,000/],
    [`echo ${long(1048576)}`, null],
    ['load huge.xyz add', /the file is larger than 512 MB, the most the viewer reads$/],
    ['load far.xyz add', /atom 2 lies more than 1,000,000 Å from the origin/],
    ['load nan.pdb add', /has no proper coordinates|no atoms/],
    ['load deep.txt', /scripts run each other more than 8 deep/],
    ['load models.pdb add', /the file has 100,000 frames in 200,001 lines, more than the viewer reads in a few seconds/],
    ['load frames.xyz add', /the file has 20,000 frames in 60,001 lines/],
    ['load some.xyz add', null],
    // 3Dmol reads an open text field for half a minute before it gives up.
    ['load open.cif add', /the text field that starts on line 5 \(a line starting with ;\) is never closed$/],
    ['load closed.cif add', null],
  ];
  const files = {
    'p.pdb': PROTEASE,
    'huge.xyz': '1\n' + ' '.repeat(MAX_FILE_CHARS) + '\nC 0 0 0\n',
    'far.xyz': '2\nfar\nC 0 0 0\nC 2000000 0 0\n',
    'nan.pdb': 'ATOM      1  CA  ALA A   1        nan     nan     nan\n',
    'deep.txt': 'script deep.txt\n',
    'models.pdb': 'MODEL\nENDMDL\n'.repeat(100000),
    'frames.xyz': '1\nx\nC 0 0 0\n'.repeat(20000),
    'some.xyz': '1\nx\nC 0 0 0\n'.repeat(200),
    'open.cif': 'data_x\n_struct.title\n;\n;\n;\nnever closed\n',
    'closed.cif': 'data_x\n_struct.title\n;\nclosed\n;\nloop_\n_atom_site.group_PDB\n_atom_site.id\n' +
      '_atom_site.type_symbol\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\nATOM 1 C 1 2 3\n',
    'many.txt': Array(20001).fill('rotate y 1').join('\n'),
  };
  const s = session({ files });
  await s.run('load p.pdb; label resi 30 and name CA');
  for (const [script, error] of cases) {
    const before = s.state();
    const status = await s.run(script.replace(/^load deep.txt$/, 'script deep.txt'));
    const after = s.state();
    if (error) {
      assert.match(status, /^error: /, script.slice(0, 60));
      assert.match(status, error, script.slice(0, 60));
      // The scene is kept.
      assert.deepEqual([after.atoms, after.models, after.labels, after.frame], [before.atoms, before.models, before.labels, before.frame],
        script.slice(0, 60));
    } else {
      assert.doesNotMatch(status, /error/, script.slice(0, 60));
    }
  }
  assert.match(await s.run('count all within 1000000000 of all'), /^\d+ atoms$/);
  assert.equal(await s.run('count all within 1000000000 of all'), await s.run('count all'));
});

test('a surface over more atoms than the viewer builds is refused, and the one shown stays', async () => {
  const s = session({ real: false, files: { 'big.xyz': grid(MAX_SURFACE_ATOMS + 10) } });
  await s.run('load big.xyz');
  assert.equal(await s.run(`show surface index 0-${MAX_SURFACE_ATOMS - 1}`), `show surface index 0-${MAX_SURFACE_ATOMS - 1}`);
  assert.equal(s.state().surfaces, 1);
  const made = s.viewer.calls.filter((c) => c[0] === 'addSurface');
  assert.deepEqual(made.map((c) => c[2]), [MAX_SURFACE_ATOMS]);
  const status = await s.run('show surface');
  assert.match(status, new RegExp(`^error: show surface: a surface over ${(MAX_SURFACE_ATOMS + 10).toLocaleString('en')} atoms is more than the viewer builds`));
  // Asking again for part of it works on the surface as it was.
  assert.equal(s.viewer.calls.filter((c) => c[0] === 'addSurface').length, 1);
  await s.run('hide surface index 0-9; show surface index 30000-30009');
  assert.deepEqual(s.viewer.calls.filter((c) => c[0] === 'addSurface').map((c) => c[2]), [MAX_SURFACE_ATOMS, MAX_SURFACE_ATOMS - 10, MAX_SURFACE_ATOMS]);
});
