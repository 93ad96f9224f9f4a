'use strict';
// The viewer language, run against a stand-in for the 3Dmol viewer that
// records what it is asked to do.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createInterpreter, splitStatements } = require('../../../page/language/interpreter.js');
const { fileUrl } = require('../../../page/language/files.js');
const { fakeViewer, manualMotion, htmlColors } = require('./fake.js');
const selection = require('../../../page/language/selection/selection.js');

const BASE = 'file:///opt/vask/';
const COLOURS = htmlColors();

const WATER = '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n';
const peptide = (n) => Array.from({ length: n }, (_, i) =>
  `ATOM ${i + 1} CA ALA A ${i + 1} ${i * 3.8} 0.0 0.0`).join('\n') + '\nHETATM 99 O HOH A 200 1 1 1\n';

const FILES = {
  'water.xyz': WATER,
  'my water.xyz': WATER,
  'a;b.xyz': WATER,
  'empty.xyz': ' \n\n',
  'short.xyz': '3\nwater, one atom missing\nO 0 0 0\nH 1 0 0\n',
  'words.xyz': '2\nx\nO 0 zero 0\nH 1 0 0\n',
  'nocount.xyz': 'water\nO 0 0 0\n',
  'binary.pdb': 'ATOM\u0000\u0001\u0002\u0003garbage\u00ff\ufffd',
  'nothing.pdb': 'REMARK no atoms here\nEND\n',
  'broken.sdf': 'PARSER-THROWS',
  'nan.pdb': 'ATOM 1 CA ALA A 1 x y z\n',
  'small.pdb': peptide(3),
  'protein.pdb': peptide(12),
  'complex.pdb': peptide(12) + 'HETATM 100 C1 LIG A 300 5 5 5\nHETATM 101 O WAT A 201 2 2 2\n',
  'ring.mol': 'ATOM 1 C1 LIG A 1 0 0 0\n',
};

// Every read waits for the test to let it through when `gate` is given.
function setup({ viewer = fakeViewer(), files = FILES, gate = null } = {}) {
  const statuses = [];
  const reads = [];
  const motion = manualMotion();
  const interp = createInterpreter({
    viewer,
    baseUrl: BASE,
    colours: COLOURS,
    selection,
    motion,
    onStatus: (s) => statuses.push(s),
    readFile: async (url) => {
      reads.push(url);
      if (gate) await gate.promise;
      const name = decodeURIComponent(url.slice(BASE.length));
      if (!url.startsWith(BASE) || !(name in files)) throw new Error('not found');
      return files[name];
    },
  });
  return { viewer, interp, statuses, reads, motion, run: (script, tag = 0.5) => interp.docmd(script, tag) };
}

function deferred() {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
}

const names = (viewer) => viewer.calls.map((c) => c[0]);

test('each command makes the viewer calls it stands for', async () => {
  const cases = [
    ['background black', [['setBackgroundColor', 0x000000]]],
    ['BACKGROUND White', [['setBackgroundColor', 0xffffff]]],
    ['background RebeccaPurple', [['setBackgroundColor', 0x663399]]],
    ['background #f80', [['setBackgroundColor', 0xff8800]]],
    ['background #1a2B3c', [['setBackgroundColor', 0x1a2b3c]]],
    ['background [255, 128,0]', [['setBackgroundColor', 0xff8000]]],
    ['background [ 0 , 0 , 12.4 ]', [['setBackgroundColor', 12]]],
    ['spin', []],
    ['Spin ON', []],
    ['spin off', []],
    ['rotate x 30', [['rotate', 30, 'x']]],
    ['rotate Y -12.5', [['rotate', -12.5, 'y']]],
    ['ROTATE z .5', [['rotate', 0.5, 'z']]],
    ['rotate  x\t+90', [['rotate', 90, 'x']]],
    ['zoom 150', [['zoomTo'], ['zoom', 1.5]]],
    ['zoom 50%', [['zoomTo'], ['zoom', 0.5]]],
    ['zoom 100', [['zoomTo'], ['zoom', 1]]],
    ['reset', [['setView', [0, 0, 0, 120, 0, 0, 0, 1]], ['zoomTo']]],
    ['echo hello  world', []],
    // A script without reports shows its statements, without the empty ones
    // the script box's line breaks leave.
    ['rotate x 30;;', [['rotate', 30, 'x']], 'rotate x 30'],
    ['rotate x 30\r\n;;spin off;;', [['rotate', 30, 'x']], 'rotate x 30; spin off'],
    [' ; ;rotate x 1 ; ; rotate y 2;', [['rotate', 1, 'x'], ['rotate', 2, 'y']], 'rotate x 1; rotate y 2'],
  ];
  for (const [script, want, shown] of cases) {
    const { viewer, interp, run } = setup();
    await run(script);
    // What changes the view is drawn once, at the end of the script.
    assert.deepEqual(viewer.calls, want.length ? [...want, ['render']] : want, script);
    assert.equal(interp.state().status, shown || (script.startsWith('echo') ? 'hello  world' : script), script);
  }
});

test('spinning is remembered across commands', async () => {
  const { interp, run } = setup();
  const seen = [];
  for (const script of ['spin', 'rotate x 3', 'spin off', 'spin on', 'spin sideways']) {
    await run(script);
    seen.push(interp.state().spinning);
  }
  assert.deepEqual(seen, [true, true, false, true, true]);
});

test('spin turns the view 40 degrees a second about the vertical axis, by the motion clock', async () => {
  const { viewer, run, motion } = setup();
  await run('spin on');
  motion.advance(0.5);
  assert.deepEqual(viewer.calls, [['rotate', 20, 'y']]);
  await run('spin off');
  motion.advance(0.5);
  assert.equal(viewer.calls.length, 1);
});

test('bad arguments are reported with the statement and nothing is done', async () => {
  const cases = [
    ['background blurple', /'blurple' is not a colour name/],
    ['background #12', /not a colour name/],
    ['background #ggg', /not a colour name/],
    ['background [1,2]', /not a colour name/],
    ['background [256,0,0]', /'256' is not a number from 0 to 255/],
    ['background [-1,0,0]', /'-1' is not a number from 0 to 255/],
    ['background [a,0,0]', /'a' is not a number/],
    ['background', /a colour is needed/],
    ['spin fast', /spin takes on or off, not 'fast'/],
    ['rotate w 30', /the axis must be x, y or z, not 'w'/],
    ['rotate x', /rotate needs an axis and an angle/],
    ['rotate x thirty', /'thirty' is not a number of degrees/],
    ['rotate x 30 40', /rotate needs an axis and an angle/],
    ['rotate x 1e3', /'1e3' is not a number/],
    ['zoom', /zoom needs a percentage/],
    ['zoom 0', /'0' is not a percentage above 0/],
    ['zoom -10', /not a percentage above 0/],
    ['zoom 12x', /'12x' is not a percentage/],
    ['reset now', /reset takes nothing after it/],
    ['style', /style needs one of/],
    ['style fuzzy', /'fuzzy' is not a style/],
    ['style cartoon', /no molecule shown; load one first/],
    ['load', /a file name is needed/],
    ['load my water.xyz', /spaces must be put in double quotes/],
    ['load "water.xyz', /a double quote is not closed/],
    ['load "water.xyz" now', /text after the quoted file name/],
    ['load notes.txt', /files ending in \.txt are not a molecule format/],
    ['load README', /files without an extension/],
    ['frobnicate 3', /'frobnicate' is not a command/],
  ];
  for (const [script, why] of cases) {
    const { viewer, interp, run, reads } = setup();
    await run(script);
    const status = interp.state().status;
    assert.ok(status.startsWith(`error: ${script}: `), `${script} -> ${status}`);
    assert.match(status, why, script);
    assert.deepEqual(viewer.calls, [], script);
    assert.deepEqual(reads, [], script);
  }
});

test('load reads beside the page, shows the model in its default look and fits it', async () => {
  const { viewer, interp, run, reads } = setup();
  await run('load water.xyz');
  assert.deepEqual(reads, [BASE + 'water.xyz']);
  assert.deepEqual(viewer.calls, [
    ['addModel', 'xyz'],
    ['model.setStyle', 0, {}, { stick: { radius: 0.15 }, sphere: { scale: 0.25 } }],
    ['zoomTo'],
    ['render'],
  ]);
  assert.equal(interp.state().atoms, 3);
  // The stand-in reader finds no bonds, so each atom is a molecule of its own.
  assert.equal(interp.state().status, 'water.xyz: 3 atoms, 3 molecules');
});

test('load takes quoted names and absolute paths', async () => {
  const cases = [
    ['load "my water.xyz"', BASE + 'my%20water.xyz'],
    ['load "a;b.xyz"', BASE + 'a%3Bb.xyz'],
    ['load sub/dir/x.xyz', BASE + 'sub/dir/x.xyz'],
    ['load /data/mols/x#1.xyz', 'file:///data/mols/x%231.xyz'],
    ['load "/home/me/my mols/w.xyz"', 'file:///home/me/my%20mols/w.xyz'],
    ['load C:\\mols\\w.xyz', 'file:///C:/mols/w.xyz'],
  ];
  for (const [script, url] of cases) {
    const { run, reads } = setup();
    await run(script);
    assert.deepEqual(reads, [url], script);
  }
});

test('the file extension picks the format and the molecule picks the look', async () => {
  const cases = [
    ['ring.mol', 'sdf', 'ball'],
    ['small.pdb', 'pdb', 'ball'],
    ['protein.pdb', 'pdb', 'cartoon'],
    ['complex.pdb', 'pdb', 'cartoon'],
  ];
  for (const [file, format, look] of cases) {
    const { viewer, run } = setup();
    await run(`load ${file}`);
    assert.deepEqual(viewer.calls[0], ['addModel', format], file);
    const styles = viewer.calls.filter((c) => c[0] === 'model.setStyle').map((c) => c.slice(1));
    assert.ok(look === 'cartoon' ? 'cartoon' in styles[0][2] : 'sphere' in styles[0][2], file);
    if (look === 'cartoon') {
      // Ligands keep their atoms visible, waters and the chain do not.
      for (const a of viewer.models[0].atoms) {
        const ligand = a.hetflag && a.resn !== 'HOH' && a.resn !== 'WAT';
        assert.deepEqual(Object.keys(a.style).sort(), ligand ? ['sphere', 'stick'] : ['cartoon'],
          `${file} ${a.resn} ${a.atom}`);
      }
    }
  }
});

test('style sets the look of the shown molecule', async () => {
  const cases = [
    ['ball-and-stick', { stick: { radius: 0.15 }, sphere: { scale: 0.25 } }],
    ['STICK', { stick: {} }],
    ['sphere', { sphere: {} }],
    ['line', { line: {} }],
    ['Cartoon', { cartoon: { color: 'spectrum' } }],
  ];
  for (const [name, style] of cases) {
    const { viewer, run } = setup();
    await run('load protein.pdb');
    viewer.calls.length = 0;
    await run(`style ${name}`);
    assert.deepEqual(viewer.calls, [['setStyle', {}, style], ['render']], name);
  }
});

test('a file that cannot be read or is not a molecule is an error that keeps the old one', async () => {
  const cases = [
    // Where it looked, since relative names are read beside the page.
    ['nothere.xyz', /: cannot read \/opt\/vask\/nothere\.xyz \(not found\)$/],
    ['empty.xyz', /: the file is empty$/],
    ['short.xyz', /: the file says it has 3 atoms but has only 2 atom lines$/],
    ['words.xyz', /: line 3 is not an atom line \(an element and three coordinates\)$/],
    ['nocount.xyz', /: the file does not start with an atom count \(line 1\)$/],
    ['binary.pdb', /: the file is not a text molecule file/],
    ['nothing.pdb', /: the file is not a readable pdb file: no atoms were found in it$/],
    ['nan.pdb', /: the file is not a readable pdb file: atom 1 has no proper coordinates$/],
    ['broken.sdf', /: the file could not be read as sdf data \(the viewer's sdf reader stopped part-way: the file is damaged or not sdf\)$/],
  ];
  for (const [file, why] of cases) {
    const { viewer, interp, run } = setup();
    await run('load water.xyz');
    await run(`load ${file}; rotate x 10`);
    const status = interp.state().status;
    assert.ok(status.startsWith(`error: load ${file}: `), status);
    assert.match(status, why);
    assert.ok(!names(viewer).includes('rotate'), file);
    assert.deepEqual(viewer.models.map((m) => m.getID()), [0], file);
    assert.equal(interp.state().atoms, 3, file);
  }
});

test('a new load replaces the shown molecule and keeps background and spin', async () => {
  const { viewer, interp, run } = setup();
  await run('background white; spin; load water.xyz');
  await run('load protein.pdb');
  assert.deepEqual(viewer.models.map((m) => m.getID()), [1]);
  assert.equal(interp.state().atoms, 13);
  const secondLoad = viewer.calls.slice(viewer.calls.findIndex((c) => c[0] === 'removeModel') - 1);
  assert.ok(!secondLoad.some((c) => c[0] === 'spin' || c[0] === 'setBackgroundColor'));
  assert.equal(viewer.bgColor, 0xffffff);
  assert.equal(interp.state().spinning, true);
});

test('statements wait for a slow load, and so does a script that comes in meanwhile', async () => {
  const gate = deferred();
  const { viewer, interp, run, reads } = setup({ gate });
  const first = run('rotate y 5; load water.xyz; rotate x 10', 0.1);
  const second = run('zoom 200', 0.2);
  await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual(reads, [BASE + 'water.xyz']);
  assert.deepEqual(viewer.calls, [['rotate', 5, 'y'], ['render']]);
  assert.equal(interp.state().busy, true);
  gate.resolve();
  await Promise.all([first, second]);
  assert.deepEqual(names(viewer),
    ['rotate', 'render', 'addModel', 'model.setStyle', 'zoomTo', 'rotate', 'render', 'zoomTo', 'zoom', 'render']);
  const s = interp.state();
  assert.deepEqual([s.atoms, s.spinning, s.busy, s.lastTag, s.status], [3, false, false, 0.2, 'zoom 200']);
});

test('a script redraws once at its end, and before it waits for a file', async () => {
  const { viewer, run } = setup();
  await run('load water.xyz; style stick; style sphere; style line');
  assert.deepEqual(names(viewer).filter((n) => n === 'render'), ['render']);
  viewer.calls.length = 0;
  await run('style stick; load small.pdb; style line; rotate q 1');
  // Drawn before the read, and what ran before the error is drawn as well.
  assert.deepEqual(names(viewer).filter((n) => ['render', 'addModel'].includes(n)), ['render', 'addModel', 'render']);
});

test('an error stops its script and the next script still runs', async () => {
  const { viewer, interp, run } = setup();
  await run('rotate x 10; rotate q 5; rotate y 20', 0.1);
  assert.deepEqual(viewer.calls, [['rotate', 10, 'x'], ['render']]);
  assert.match(interp.state().status, /^error: rotate q 5: the axis must be/);
  await run('rotate y 5', 0.2);
  assert.deepEqual(viewer.calls, [['rotate', 10, 'x'], ['render'], ['rotate', 5, 'y'], ['render']]);
  assert.equal(interp.state().status, 'rotate y 5');
});

test('the reports of what ran before an error are kept, in order, before it', async () => {
  const cases = [
    ['echo one; frobnicate; echo two', "one; error: frobnicate: 'frobnicate' is not a command (help lists them all)"],
    ['echo one; echo two; rotate q 5; echo three', "one; two; error: rotate q 5: the axis must be x, y or z, not 'q'"],
    ['frobnicate; echo one', "error: frobnicate: 'frobnicate' is not a command (help lists them all)"],
  ];
  for (const [script, want] of cases) {
    const { interp, run, statuses } = setup();
    await run(script);
    assert.equal(interp.state().status, want, script);
    assert.equal(statuses[statuses.length - 1], want, script);
    assert.equal(interp.state().failed, true, script);
    await run('echo fine');
    assert.equal(interp.state().failed, false, script);
  }
});

test('a viewer that throws is reported as such and the next script still runs', async () => {
  const viewer = fakeViewer();
  let broken = true;
  viewer.rotate = (deg, axis) => {
    if (broken) throw new Error('context lost');
    viewer.calls.push(['rotate', deg, axis]);
  };
  const { interp, run } = setup({ viewer });
  await run('rotate x 1; spin');
  assert.equal(interp.state().status, 'error: rotate x 1: the viewer failed unexpectedly (context lost)');
  assert.deepEqual(viewer.calls, []);
  broken = false;
  await run('rotate x 2');
  assert.deepEqual(viewer.calls, [['rotate', 2, 'x'], ['render']]);
});

test('echo shows its text, and every report of a script is kept in order', async () => {
  const { interp, run, statuses } = setup();
  await run('echo one; rotate x 1; echo two;rotate y 1');
  assert.equal(interp.state().status, 'one; two');
  // Shown once, when the script is done, not once per report.
  assert.deepEqual(statuses, ['one; two']);
});

test('echo shows quoted text without its quotes, so it can hold a semicolon', async () => {
  const cases = [
    ['echo "quoted; text"', 'quoted; text'],
    ['echo "a"; echo "b;c"', 'a; b;c'],
    ['echo ""', ''],
    // Quotes that do not wrap the whole text are part of it.
    ['echo it is "big" now', 'it is "big" now'],
    ['echo "a" and "b"', '"a" and "b"'],
  ];
  for (const [script, want] of cases) {
    const { interp, run } = setup();
    await run(script);
    assert.equal(interp.state().status, want, script);
  }
});

test('a pasted script of thousands of echoes shows its reports once', async () => {
  const { interp, run, statuses } = setup();
  const lines = Array.from({ length: 3000 }, (_, i) => `echo line ${i}`);
  await run(lines.join(';;'));
  assert.equal(statuses.length, 1);
  const parts = interp.state().status.split('; ');
  assert.equal(parts.length, 3000);
  assert.equal(parts[2999], 'line 2999');
});

test('an empty script runs nothing and leaves the status as it was', async () => {
  const { viewer, interp, run } = setup();
  await run('rotate x 1', 0.1);
  await run('', 0.2);
  await run(' ;; ', 0.3);
  assert.deepEqual(names(viewer), ['rotate', 'render']);
  assert.equal(interp.state().status, 'rotate x 1');
  assert.equal(interp.state().lastTag, 0.3);
});

test('without a viewer the commands say WebGL is missing and echo still works', async () => {
  const { interp, run } = setup({ viewer: null });
  await run('rotate x 30');
  assert.match(interp.state().status, /^error: rotate x 30: WebGL is not available/);
  await run('echo still here');
  assert.equal(interp.state().status, 'still here');
});

test('statements split on semicolons outside quotes only', () => {
  assert.deepEqual(splitStatements('load "a;b.xyz"; spin;;echo x'), ['load "a;b.xyz"', 'spin', 'echo x']);
  assert.deepEqual(splitStatements(' ; '), []);
});

test('an unclosed double quote runs nothing of the script, and says so', async () => {
  const { viewer, interp, run } = setup();
  await run('echo it is 5" tall; spin on');
  assert.equal(interp.state().status, 'error: echo it is 5" tall; spin on: a double quote is not closed, so where one statement ends is unclear');
  assert.deepEqual(names(viewer), []);
  await run('spin on');
  assert.equal(interp.state().spinning, true);
});

test('cartoon needs a chain: bare atoms are refused, a protein is drawn', async () => {
  const { viewer, interp, run } = setup();
  await run('load water.xyz; style cartoon; rotate x 5');
  assert.equal(interp.state().status, 'water.xyz: 3 atoms, 3 molecules; error: style cartoon: cartoon needs a protein or nucleic acid chain, and this molecule has none');
  assert.ok(!names(viewer).includes('rotate'));
  await run('load protein.pdb; style stick; style cartoon');
  // Twelve alanines and a water in chain A.
  assert.equal(interp.state().status, 'protein.pdb: 13 atoms, 1 chain, 13 residues');
});

test('relative names resolve beside the page', () => {
  assert.equal(fileUrl('../x.pdb', 'file:///opt/vask/bin/'), 'file:///opt/vask/x.pdb');
  assert.equal(fileUrl('100%.xyz', BASE), BASE + '100%25.xyz');
});

test('the shipped caffeine passes the xyz check with its 24 atoms of C8H10N4O2', async () => {
  const text = fs.readFileSync(path.join(__dirname, '../../../page/caffeine.xyz'), 'utf8');
  // 3Dmol's own reader, so the bonds hold the molecule together.
  const { interp, run, viewer } = setup({ viewer: fakeViewer({ real: true }), files: { 'caffeine.xyz': text } });
  await run('load caffeine.xyz');
  assert.equal(interp.state().status, 'caffeine.xyz: 24 atoms, 1 molecule');
  assert.equal(interp.state().atoms, 24);
  const formula = {};
  for (const l of text.split('\n').slice(2).filter(Boolean)) {
    const e = l.trim().split(/\s+/)[0];
    formula[e] = (formula[e] || 0) + 1;
  }
  assert.deepEqual(formula, { C: 8, H: 10, N: 4, O: 2 });
  assert.match(text.split('\n')[1], /Open Babel/);
  assert.ok(viewer.calls.length > 0);
});
