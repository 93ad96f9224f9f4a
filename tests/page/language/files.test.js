'use strict';
// load and script: where files are looked for, adding molecules, reads that
// never finish, and statements run from a file; help.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { session, NEVER, PROTEASE, SMALL_CIF, pdbRecords } = require('./fake.js');
const { mapReply, ballGrid } = require('../support/mapreply.js');
const zlib = require('node:zlib');

const BASE = 'file:///opt/vask/';
const WORK = 'file:///home/me/work/';
const WATER = '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n';
const ETHANOL = '9\nethanol\nC -0.75 0 0\nC 0.75 0 0\nO 1.2 1.3 0\nH -1.1 -1 0\nH -1.1 0.5 0.9\n' +
  'H -1.1 0.5 -0.9\nH 1.1 -0.5 0.9\nH 1.1 -0.5 -0.9\nH 2.1 1.3 0\n';

// In a plain browser the page's files are file: URLs; in the vask program the
// host serves them as vask://files and the path. Either way names are the
// same and messages show plain paths.
const ROOTS = [['file://', BASE, WORK], ['vask://files', 'vask://files/opt/vask/', 'vask://files/home/me/work/']];

test('a relative name is looked for in the working folder first, then beside the program', async () => {
  for (const [root, base, work] of ROOTS) {
    const cases = [
      // files present, the read that wins
      [{ [work + 'w.xyz']: WATER, [base + 'w.xyz']: ETHANOL }, 3, [work + 'w.xyz']],
      [{ [base + 'w.xyz']: ETHANOL }, 9, [work + 'w.xyz', base + 'w.xyz']],
    ];
    for (const [files, atoms, reads] of cases) {
      const s = session({ files, base, work });
      assert.equal(await s.run('load w.xyz'), `w.xyz: ${atoms} atoms, 1 molecule`);
      assert.equal(s.state().atoms, atoms);
      assert.deepEqual(s.reads, reads);
    }
    const s = session({ files: {}, base, work });
    assert.equal(await s.run('load w.xyz'),
      'error: load w.xyz: cannot read w.xyz: it is not in the working folder /home/me/work/ (not found) ' +
      'nor beside the program in /opt/vask/ (not found)');
    // An absolute name is read where it says, once.
    await s.run('load "/data/x y.xyz"');
    assert.deepEqual(s.reads.slice(2), [root + '/data/x%20y.xyz']);
    assert.equal(s.state().status, 'error: load "/data/x y.xyz": cannot read /data/x y.xyz (not found)');
  }
});

test('a read that never finishes gives up with a clear error and the next script runs', async () => {
  const s = session({ files: { [WORK + 'fifo.xyz']: NEVER, [BASE + 'fifo.xyz']: WATER, 'w.xyz': WATER }, work: WORK, readTimeoutMs: 200 });
  const status = await s.run('load fifo.xyz; rotate x 5');
  assert.equal(status, 'error: load fifo.xyz: cannot read /home/me/work/fifo.xyz (timed out after 0.2 s: the file never finished arriving)');
  assert.ok(!s.viewer.calls.some((c) => c[0] === 'rotate'));
  assert.equal(await s.run('load w.xyz'), 'w.xyz: 3 atoms, 1 molecule');
  assert.equal(s.state().atoms, 3);
  const script = session({ files: { 'slow.txt': NEVER }, readTimeoutMs: 200 });
  assert.equal(await script.run('script slow.txt'), 'error: script slow.txt: cannot read /opt/vask/slow.txt (timed out after 0.2 s: the file never finished arriving)');
});

test('load FILE add shows the molecule beside those shown; model N picks it out', async () => {
  const s = session({ files: { 'p.pdb': PROTEASE, 'e.xyz': ETHANOL, 'w.xyz': WATER } });
  await s.run('load p.pdb; load e.xyz add; load "w.xyz" ADD');
  const protein = pdbRecords(PROTEASE).length;
  assert.deepEqual([s.state().models, s.state().atoms], [3, protein + 12]);
  assert.equal(await s.run('count model 2; count model 3 and hydrogens; count model 1'),
    `9 atoms; 2 atoms; ${protein} atoms`);
  // The protein keeps its cartoon; the small molecules come as ball and stick.
  const reps = (sel) => new Set(s.interp.inspect(sel).map((a) => a.reps.join('+')));
  assert.deepEqual(reps('model 1 and protein'), new Set(['cartoon']));
  assert.deepEqual(reps('model 2 or model 3'), new Set(['stick+sphere']));
  await s.run('load w.xyz');
  assert.deepEqual([s.state().models, s.state().atoms], [1, 3]);
  assert.match(await s.run('load w.xyz again'), /a file name with spaces must be put in double quotes/);
  assert.match(await s.run('load "w.xyz" again'), /there is text after the quoted file name/);
});

test('script FILE runs its statements in order, keeps their reports and skips comments', async () => {
  const s = session({
    files: {
      [WORK + 'setup.txt']: '# a comment\nload w.xyz\r\ncount all; count elem H\n\n  rotate x 10\nscript more.txt\n',
      [BASE + 'more.txt']: 'echo done',
      [WORK + 'w.xyz']: WATER,
      [WORK + 'bad.txt']: 'count all\nrotate q 5\necho never',
      [WORK + 'self.txt']: 'script self.txt',
      [WORK + 'binary.txt']: 'a\u0000b',
      [WORK + 'quote.txt']: 'echo "x',
    },
    work: WORK,
  });
  assert.equal(await s.run('script setup.txt'), 'w.xyz: 3 atoms, 1 molecule; 3 atoms; 2 atoms; done');
  assert.deepEqual(s.viewer.calls.filter((c) => c[0] === 'rotate'), [['rotate', 10, 'x']]);
  const cases = [
    // What ran before the error keeps its report.
    ['script bad.txt', '3 atoms; error: rotate q 5: the axis must be x, y or z, not \'q\' (in script bad.txt)'],
    ['script self.txt', /^error: script self.txt: scripts run each other more than 8 deep/],
    ['script binary.txt', /the file is not a text file/],
    ['script quote.txt', /line 1 of quote.txt: a double quote is not closed/],
    ['script', /a file name is needed/],
    ['script nothere.txt', /cannot read nothere.txt: it is not in the working folder/],
  ];
  for (const [script, want] of cases) {
    const status = await s.run(script);
    if (typeof want === 'string') assert.equal(status, want);
    else assert.match(status, want, script);
  }
});

test('the example help gives for each statement runs on the README\'s protein', async () => {
  const frames = Array.from({ length: 3 }, (_, k) => `2\nframe ${k}\nO 0 0 0\nH ${1 + k / 10} 0 0\n`).join('');
  const files = { 'p.pdb': PROTEASE, 'caffeine.xyz': WATER, 'f.xyz': frames, 'setup.txt': 'count all' };
  // quality needs the page's drawing settings, which only the page has; png
  // and movie draw on the page's canvas (their examples run in the engine
  // test, tst_output).
  const words = session().interp.commands().filter((w) => !['quality', 'png', 'movie'].includes(w));
  // fetch's example is served by the stand-in host.
  const archive = { '3aid': zlib.gzipSync(SMALL_CIF) };
  // The statements on maps need one (3aid.ccp4, its grid served by the
  // stand-in host) and delete something to delete.
  const map = mapReply(ballGrid({ origin: [-3, 0, 10], step: 1 }));
  const maps = (url) => (/\/3aid\.ccp4\?/.test(url) ? map : undefined);
  const before = { isomesh: 'load 3aid.ccp4', isosurface: 'load 3aid.ccp4', delete: 'load 3aid.ccp4; isomesh m 3aid 1.0' };
  for (const word of words) {
    // Maps are the host's to read: its page reads files as vask://files.
    const s = session({ files, archive, maps, ...(before[word] ? { base: 'vask://files/opt/vask/' } : {}) });
    const help = await s.run(`help ${word}`);
    const example = /\(example(?:, after [^:]*)?: (.*)\)$/.exec(help);
    assert.ok(example, `${word}: ${help}`);
    // Frames need a file with several; align and fit a second molecule to
    // move; the rest the protein; maps a map.
    await s.run(['frame', 'play', 'stop'].includes(word) ? 'load f.xyz'
      : ['align', 'fit'].includes(word) ? 'load p.pdb; load p.pdb add' : 'load p.pdb');
    if (before[word]) await s.run(before[word]);
    const status = await s.run(example[1]);
    assert.equal(s.state().failed, false, `${example[1]} -> ${status}`);
  }
});

test('help lists every statement, and help WORD gives its form and an example', async () => {
  const s = session();
  const all = await s.run('help');
  const words = s.interp.commands();
  for (const word of ['background', 'load', 'spin', 'rotate', 'zoom', 'reset', 'style', 'echo', 'select',
    'count', 'color', 'show', 'hide', 'label', 'measure', 'center', 'frame', 'play', 'stop', 'rock',
    'projection', 'script', 'help', 'png', 'movie', 'save', 'fetch']) {
    assert.ok(words.includes(word), word);
    assert.match(all, new RegExp(`(^statements: |· )${word}\\b`), word);
  }
  assert.match(all, /\(help WORD for one, help selection for SEL; in the script box Ctrl\+Enter runs the script, Ctrl\+Up and Ctrl\+Down bring back earlier ones and Ctrl\+Space completes the word; the full reference is in \/usr\/share\/doc\/vask\/language\.md\)$/);
  assert.equal(await s.run('help measure'),
    'measure SEL, SEL[, SEL[, SEL]], measure picked or measure off: distance, angle or torsion between ' +
    'one-atom selections, or the atoms picked in the view in click order, drawn as a dashed line (example: measure chain A and resi 25 and name CA, chain B and resi 25 and name CA)');
  assert.match(await s.run('HELP Count'), /^count SEL: .*\(example: count elem C\)$/);
  // An example that needs two molecules shown says so.
  assert.match(await s.run('help align'),
    /\(example, after load 3aid\.pdb; load 3aid\.pdb add: align model 2 and chain B, model 1 and chain A\)$/);
  assert.equal(await s.run('help frobs'),
    "error: help frobs: 'frobs' is not a statement (help alone lists them all, help selection the selection words)");
  // The example of load names a file every user has: the one beside the program.
  const example = /\(example: load (\S+)\)$/.exec(await s.run('help load'));
  assert.ok(example, 'help load has an example');
  assert.ok(fs.existsSync(path.join(__dirname, '../../../page', example[1])), example[1]);
  for (const word of ['selection', 'within', 'BYRES']) {
    assert.match(await s.run(`help ${word}`), /^selections \(SEL\) are made of all, none, .*\bwithin\b.*\bbyres\b/, word);
    assert.match(await s.run(`help ${word}`), /\bpicked\b/, word);
  }
});

test('load says what it read: atoms, chains and residues, or molecules, and frames', async () => {
  const records = pdbRecords(PROTEASE);
  const chains = new Set(records.map((r) => r.chain)).size;
  const residues = new Set(records.map((r) => `${r.chain} ${r.resi} ${r.resn}`)).size;
  const thousands = (n) => String(n).replace(/(\d)(\d{3})$/, '$1,$2');
  const twoWaters = '6\ntwo waters far apart\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n' +
    'O 10 0 0.1\nH 10.76 0 -0.47\nH 9.24 0 -0.47\n';
  const argon = '1\nargon\nAr 0 0 0\n';
  const cases = [
    ['load p.pdb', `p.pdb: ${thousands(records.length)} atoms, ${chains} chains, ${residues} residues`],
    ['load "/data/my mols/w.xyz"', 'w.xyz: 6 atoms, 2 molecules'],
    ['load a.xyz', 'a.xyz: 1 atom, 1 molecule'],
    ['load e.xyz; load a.xyz add', 'e.xyz: 9 atoms, 1 molecule; a.xyz: 1 atom, 1 molecule'],
    ['load f.xyz', 'f.xyz: 3 atoms, 1 molecule, 2 frames'],
  ];
  const s = session({
    files: {
      'p.pdb': PROTEASE, 'file:///data/my%20mols/w.xyz': twoWaters, 'a.xyz': argon, 'e.xyz': ETHANOL,
      'f.xyz': WATER + WATER,
    },
  });
  assert.equal(chains, 2);
  for (const [script, report] of cases) assert.equal(await s.run(script), report, script);
});

test('a huge file without chains is not made to find bonds only to count its molecules', async () => {
  // A grid of argon atoms 4 Å apart: no bonds, so every atom is a molecule
  // of its own once bonds are looked for.
  const side = 38; // 54,872 atoms, past the point where such a file is drawn as spheres
  const lines = [];
  for (let i = 0; i < side; i++) {
    for (let j = 0; j < side; j++) {
      for (let k = 0; k < side; k++) lines.push(`Ar ${4 * i} ${4 * j} ${4 * k}`);
    }
  }
  const n = side ** 3;
  const s = session({ files: { 'grid.xyz': `${n}\ngrid\n${lines.join('\n')}\n` } });
  const report = await s.run('load grid.xyz');
  // The page's road (pageroad.test.js) has our reader; on 3Dmol's own road
  // the bonds are found at load anyway, so they count.
  const ownRoad = typeof globalThis.self !== 'undefined';
  assert.equal(report.split(';')[0],
    ownRoad ? 'grid.xyz: 54,872 atoms' : 'grid.xyz: 54,872 atoms, 54,872 molecules');
  assert.equal(s.state().atoms, n);
});

test('save of a huge XYZ molecule drawn as spheres writes the bonds it never drew', async () => {
  // 25,000 hydrogen molecules 4 Å apart: 50,000 atoms, drawn without bonds.
  const lines = [];
  for (let i = 0; i < 25000; i++) {
    const [x, y, z] = [4 * (i % 50), 4 * (Math.floor(i / 50) % 50), 4 * Math.floor(i / 2500)];
    lines.push(`H ${x} ${y} ${z}`, `H ${x + 0.74} ${y} ${z}`);
  }
  const written = [];
  const s = session({
    files: { 'h2.xyz': `${lines.length}\nhydrogen\n${lines.join('\n')}\n` },
    work: 'file:///home/me/work/',
    writeFile: async (name, data) => {
      written.push(data.text);
      return { ok: true };
    },
  });
  await s.run('load h2.xyz');
  assert.equal(await s.run('save two.sdf index 0-3'), 'saved two.sdf (4 atoms)');
  // The counts line of a V2000 molfile: atoms, then bonds.
  const counts = written[0].split('\n')[3];
  assert.deepEqual(counts.trim().split(/\s+/).slice(0, 2), ['4', '2']);
});
