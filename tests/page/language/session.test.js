'use strict';
// Sessions: save FILE.vsk writes the statements that rebuild what is shown,
// and script (or load) of it brings the same scene back on a fresh viewer
// (3Dmol's own models under the stand-in); a .vsk runs only the statements
// a session writes.
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { createJournal } = require('../../../page/language/journal.js');
const Session = require('../../../page/language/session.js');
const Quality = require('../../../page/language/quality.js');
const { session, PROTEASE } = require('./fake.js');

const WORK = 'file:///home/me/work/';
const WATER = '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n';
const FRAMES = '2\none\nO 0 0 0\nH 1 0 0\n2\ntwo\nO 0 0 0\nH 1.5 0 0\n2\nthree\nO 0 0 0\nH 2 0 0\n';
const FILES = {
  [WORK + 'p.pdb']: PROTEASE,
  [WORK + 'sub%20dir/f.xyz']: FRAMES,
  // Beside the program, as the sample files are: written by its full path.
  'w.xyz': WATER,
};

function started() {
  const s = session({ files: FILES, work: WORK, journal: createJournal() });
  // 3Dmol's turn is a quaternion of length 1.
  s.viewer.view = [0, 0, 0, 120, 0.6, 0, 0, 0.8];
  return s;
}

// Everything a session brings back, as the viewer and the language hold it.
async function scene(s) {
  const st = s.state();
  return {
    atoms: st.atoms, models: st.models, labels: st.labels, measures: st.measures, shapes: st.shapes,
    frame: st.frame, projection: st.projection, background: s.viewer.bgColor, views: st.views,
    quality: st.quality, spinning: st.spinning, rocking: st.rocking, playing: st.playing, picked: st.picked,
    surfaces: st.surfaces, drawnSurfaces: s.viewer.surfaces.size,
    looks: s.interp.inspect('all').map((a) => JSON.stringify([a.reps, a.color, a.colorscheme])),
    labelTexts: [...s.viewer.labels].map((l) => l.text).sort(),
    shown: s.viewer.view.map((n) => n.toFixed(4)).concat([s.viewer.slab.near, s.viewer.slab.far]),
    names: await s.run('count lig; count pocket; count site'),
    stored: await s.run('view list'),
  };
}

test('a session of every kind of statement, saved and run again, gives the same scene', async () => {
  const first = started();
  const script = [
    'background #102030; projection orthographic',
    'load p.pdb; style cartoon; color chain; show stick ligand; color yellow ligand and elem C',
    'select lig ligand; select pocket byres (protein within 5 of lig); hide cartoon chain B and resi 1-20',
    'label pocket and name CA residue; label lig and name O1 "the oxygen"; label chain A and resi 25 and name CB element',
    'label off chain A and resi 30-40',
    'measure lig and name O1, chain A and resi 25 and name OD1',
    'measure chain A and resi 25 and name N, chain A and resi 25 and name CA, chain A and resi 25 and name C',
    'show surface lig; color [200,100,50] pocket and elem C',
    'load "sub dir/f.xyz" add; color red model 2; frame 2; load w.xyz add; style sphere model 3',
    'select site model 2 or model 3',
    'spin on; spin off; rotate y 40',
    'view store side 1,2,3,90,0,0.6,0,0.8,-30,30; view store top',
  ];
  for (const line of script) assert.doesNotMatch(await first.run(line), /error/, line);
  // Turned by the mouse: the journal does not see it, the session does.
  first.viewer.view = [0.5, -1.25, 2, 140, 0.1, 0.2, 0.3, Math.sqrt(1 - 0.14)];
  first.viewer.slab = { near: -12.5, far: 40 };
  const reply = await first.interp.docmd('save s.vsk', 1);
  assert.equal(reply.status, 'saved s.vsk (27 statements)');
  assert.deepEqual(reply.reports[0].value, { file: 's.vsk' });
  const text = first.written[0].bytes.toString('utf8');
  const lines = text.split('\n').filter((l) => l && !l.startsWith('#'));
  // Molecules by path: relative inside the working folder, full outside it.
  assert.deepEqual(lines.filter((l) => l.startsWith('load')),
    ['load p.pdb', 'load "sub dir/f.xyz" add', 'load /opt/vask/w.xyz add']);
  assert.equal(lines[lines.length - 1].replace(/[0-9.-]+/g, 'N'), 'view set N,N,N,N,N,N,N,N,N,N');
  // Motions and turns are not a scene; the view stands at the end instead.
  assert.ok(!lines.some((l) => /^(spin|rotate|save)/.test(l)), text);

  const expected = await scene(first);
  for (const run of ['script s.vsk', 'load s.vsk']) {
    const again = session({ files: { ...FILES, [WORK + 's.vsk']: text }, work: WORK, journal: createJournal() });
    // Something else shown first: the session replaces it.
    await again.run('load w.xyz; color blue; view store other');
    assert.doesNotMatch(await again.run(run), /error/, run);
    // Nor does the view stored before it stay: the session names its own.
    assert.deepEqual(await scene(again), expected, run);
    // Saved again, the same session.
    await again.run('save t.vsk');
    const twice = again.written[0].bytes.toString('utf8').split('\n').filter((l) => l && !l.startsWith('#'));
    assert.deepEqual(twice, lines, run);
  }
});

// Each setting a session can write, changed after a session that did not
// write it was saved: running the session shows the saved scene again, as
// the page would from its start, and saving it again writes it unchanged.
test('a session puts back what it does not name as the page started it', async () => {
  const BASE = 'load p.pdb; load "sub dir/f.xyz" add';
  const pick = (s) => {
    const a = s.viewer.models[0].selectedAtoms({}).find((x) => x.chain === 'A' && x.resi === 25 && x.atom === 'OD1');
    a.callback(a, s.viewer, { button: 0 });
  };
  const cases = [
    // what, the saved session's script, what is done after saving it
    ['background', BASE, 'background white'],
    ['projection', BASE, 'projection orthographic'],
    ['quality', BASE, 'quality smooth'],
    ['frame', BASE, 'frame 3'],
    ['frames playing', BASE, 'play 5'],
    ['labels', BASE, 'label chain A and resi 25 residue; label model 2 element'],
    ['measurements', BASE, 'measure chain A and resi 25 and name N, chain A and resi 25 and name CA'],
    ['named selections', BASE, 'select lig ligand; select site model 2'],
    ['stored views', BASE, 'view store other; view store top 1,2,3,90,0,0.6,0,0.8,-30,30'],
    ['surface', BASE, 'show surface ligand'],
    ['spin', BASE, 'spin on'],
    ['rock', BASE, 'rock on'],
    ['the view', BASE, 'view set 1,2,3,90,0,0.6,0,0.8,-30,30'],
    ['another molecule', BASE, 'load w.xyz add'],
    ['looks', BASE, 'style sphere; color blue; hide everything model 2'],
    ['picked atoms', BASE, pick],
    // The page's first load may add: the session's does too, and must
    // still not add to what stands then.
    ['a session that starts by adding', 'load p.pdb add', 'load w.xyz; color red'],
    ['a session of settings of its own', 'background #102030; quality smooth; projection orthographic; load p.pdb',
      'background white; quality fast; projection perspective; view store other'],
    ['a session of no molecule', 'background #102030', 'load p.pdb; projection orthographic; label all and name CA'],
  ];
  for (const [what, saved, after] of cases) {
    const s = session({
      files: FILES, work: WORK, journal: createJournal(), drawing: Quality.choose('llvmpipe (LLVM 19.1.7)', null),
    });
    s.viewer.view = [0, 0, 0, 120, 0.6, 0, 0, 0.8];
    assert.doesNotMatch(await s.run(saved), /error/, what);
    assert.match(await s.run('save s.vsk'), /^saved s\.vsk/, what);
    const text = s.written[0].bytes.toString('utf8');
    const expected = await scene(s);
    if (typeof after === 'function') after(s);
    else assert.doesNotMatch(await s.run(after), /error/, what);
    assert.notDeepEqual(await scene(s), expected, `${what}: the change shows in the scene`);
    s.written.length = 0;
    assert.doesNotMatch(await s.run('script s.vsk'), /error/, what);
    assert.deepEqual(await scene(s), expected, what);
    await s.run('save s.vsk');
    assert.equal(s.written[0].bytes.toString('utf8'), text, `${what}: saved again, the same session`);
  }
});

test('a session after align, fit, hbonds and contacts brings the molecules back where they were moved, dashes and all', async () => {
  const first = started();
  const script = 'load p.pdb; load p.pdb add; align model 2 and chain B, model 1 and chain A; ' +
    'hbonds model 1 and ligand, model 1 and protein; contacts model 2 and ligand, model 2 and resi 25; ' +
    'fit model 2 and chain A and name CA, model 1 and chain B and name CA';
  assert.doesNotMatch(await first.run(script), /error/);
  await first.run('save s.vsk');
  const text = first.written[0].bytes.toString('utf8');
  const where = (s) => s.interp.inspect('model 2').map((a) => [a.x, a.y, a.z].map((v) => v.toFixed(3)).join(' '));
  const again = session({ files: { ...FILES, [WORK + 's.vsk']: text }, work: WORK, journal: createJournal() });
  assert.doesNotMatch(await again.run('script s.vsk'), /error/, text);
  assert.deepEqual(where(again), where(first), text);
  // The dashes of hbonds and contacts, one shape a kind.
  assert.equal(first.viewer.shapes.size, 2);
  assert.equal(again.viewer.shapes.size, 2, text);
  // And the copy did move: it does not stand where the file has it.
  const plain = session({ files: FILES, work: WORK });
  await plain.run('load p.pdb; load p.pdb add');
  assert.notDeepEqual(where(again), where(plain));
});

test('atoms picked with the pointer are written as the atoms themselves', async () => {
  const s = started();
  await s.run('load p.pdb');
  const atoms = s.viewer.models[0].selectedAtoms({});
  const od1 = atoms.find((a) => a.chain === 'A' && a.resi === 25 && a.atom === 'OD1');
  const ca = atoms.find((a) => a.chain === 'B' && a.resi === 25 && a.atom === 'CA');
  for (const a of [od1, ca]) a.callback(a, s.viewer, { button: 0 });
  await s.run('measure picked; label picked element; color green picked');
  await s.run('save s.vsk');
  const text = s.written[0].bytes.toString('utf8');
  const one = (a) => `model 1 and index ${a.index}`;
  assert.match(text, new RegExp(`^measure ${one(od1)}, ${one(ca)}$`, 'm'));
  assert.match(text, new RegExp(`^label \\(${one(od1)} or ${one(ca)}\\) element$`, 'm'));
  const again = session({ files: { ...FILES, [WORK + 's.vsk']: text }, work: WORK });
  await again.run('script s.vsk');
  assert.equal(again.state().measures, 1);
  assert.deepEqual(again.interp.inspect('elem O and chain A and resi 25 and name OD1')[0].color,
    s.interp.inspect('elem O and chain A and resi 25 and name OD1')[0].color);
});

test('a session file runs only the statements a session writes, refusing any other by its line before any runs', async () => {
  const cases = [
    ['png out.png', 3], ['movie turn.png', 3], ['save x.pdb', 3], ['script other.txt', 3],
    ['echo hi', 3], ['spin on', 3], ['load p.pdb; save x.vsk', 2],
  ];
  for (const [bad, line] of cases) {
    const body = line === 3 ? `load p.pdb\n# a comment\n${bad}\nstyle stick\n` : `# s\n${bad}\n`;
    const word = bad.split(/[\s;]+/).find((w, i, all) => i > 0 && all[i - 1] === 'p.pdb' ? true : i === 0 && w !== 'load') ||
      bad.split(/\s+/)[0];
    const written = [];
    const s = session({
      files: { ...FILES, [WORK + 'bad.vsk']: body }, work: WORK,
      writeFile: async (name) => { written.push(name); return { ok: true }; },
    });
    const status = await s.run('script bad.vsk');
    assert.match(status, new RegExp(`^error: script bad\\.vsk: line ${line} of bad\\.vsk: '${word}' is not run from a session file ` +
      '\\(a \\.vsk runs only load, fetch, style, show, hide, color, select, label, measure, frame, align, fit, hbonds, contacts, background, quality, projection, view, isomesh, isosurface, delete, assembly and symmetry\\); nothing of it was run'), bad);
    assert.equal(s.state().atoms, 0, 'nothing ran: ' + bad);
    assert.deepEqual(written, []);
  }
  // Packed, a session is held to the same statements.
  const packed = [];
  const z = session({
    files: { ...FILES, [WORK + 'bad.vsk.gz']: zlib.gzipSync(Buffer.from('load p.pdb\npng out.png\n')) }, work: WORK,
    writeFile: async (name) => { packed.push(name); return { ok: true }; },
  });
  assert.match(await z.run('script bad.vsk.gz'), /line 2 of bad\.vsk\.gz: 'png' is not run from a session file/);
  assert.match(await z.run('load bad.vsk.gz'), /line 2 of bad\.vsk\.gz: 'png' is not run from a session file/);
  assert.equal(z.state().atoms, 0);
  assert.deepEqual(packed, []);
  // The same file with another extension is a plain script and runs.
  const s = session({ files: { ...FILES, [WORK + 'ok.txt']: 'load p.pdb\necho hi\n' }, work: WORK });
  assert.equal(await s.run('script ok.txt'), 'p.pdb: 1,912 atoms, 2 chains, 207 residues; hi');
  assert.match(await s.run('load x.vsk add'), /a session replaces what is shown, so load x\.vsk takes no add/);
});

test('molecules are written by the file they came from, a fetched one by its code', () => {
  const written = Session.write({
    entries: ['load a.pdb', 'color red', 'fetch 1abc add', 'load "/cache/3aid.cif" add', 'load ../b.pdb add', 'spin on'],
    molecules: [{ path: '/w/a.pdb' }, { path: '/cache/1abc.cif', fetched: '1abc' },
      { path: '/cache/3aid.cif', fetched: '3aid' }, { path: '/elsewhere/b c.pdb' }],
    workFolder: '/w/', view: '0,0,0,100,0,0,0,1,-1,1', name: 's.vsk',
  });
  assert.deepEqual(written.text.split('\n').slice(1), ['load a.pdb', 'color red', 'fetch 1abc add', 'fetch 3aid add',
    'load "/elsewhere/b c.pdb" add', 'view set 0,0,0,100,0,0,0,1,-1,1', '']);
  assert.equal(written.statements, 6);
});

test('a session is not written when it cannot be whole or cannot stand in statements', async () => {
  assert.match(Session.write({ entries: ['load a.pdb'], dropped: 3 }).refused, /3 statements were not kept/);
  assert.match(Session.write({ entries: ['load a.pdb'], molecules: [{ path: '/w/a"b.pdb' }], workFolder: '/x' }).refused,
    /cannot be written in a load statement/);
  const s = started();
  await s.run('load p.pdb');
  assert.match(await s.run('save s.vsk ligand'), /save s\.vsk takes no selection/);
  assert.match(await s.run('save ../s.vsk'), /cannot write \.\.\/s\.vsk: the name leaves the working folder/);
  assert.deepEqual(s.written, []);
});
