'use strict';
// count, select, label and measure on the HIV-1 protease read by 3Dmol's own
// parser; expected atoms come from the PDB columns, not from the language.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session, PROTEASE, pdbRecords } = require('./fake.js');

const RECORDS = pdbRecords(PROTEASE);
const atom = (chain, resi, name) => RECORDS.find((r) => r.chain === chain && r.resi === resi && r.name === name);
const pick = (chain, resi, name) => `chain ${chain} and resi ${resi} and name ${name}`;

async function protease() {
  const s = session({ files: { 'p.pdb': PROTEASE } });
  // What load read: the protease's two chains of 99 residues, its inhibitor and waters.
  assert.equal(await s.run('load p.pdb'), 'p.pdb: 1,912 atoms, 2 chains, 207 residues');
  return s;
}

test('count says how many atoms a selection has, in the plural or singular', async () => {
  const s = await protease();
  const n = (f) => RECORDS.filter(f).length;
  const cases = [
    ['count all', `${RECORDS.length} atoms`],
    ['count resn HOH', `${n((r) => r.resn === 'HOH')} atoms`],
    ['count chain B and name CA', `${n((r) => r.chain === 'B' && r.name === 'CA')} atoms`],
    [`count ${pick('A', 25, 'CA')}`, '1 atom'],
    ['count none', '0 atoms'],
  ];
  for (const [script, want] of cases) assert.equal(await s.run(script), want, script);
});

test('every report of a script is kept, in order', async () => {
  const s = await protease();
  const c = RECORDS.filter((r) => r.name.startsWith('C') && !r.het && r.resn !== 'HOH').length;
  const status = await s.run('count elem C and protein; rotate x 5; count chain A and resi 25 and name CA');
  assert.equal(status, `${c} atoms; 1 atom`);
});

test('select names a selection that later statements can use', async () => {
  const s = await protease();
  const site = RECORDS.filter((r) => r.resi >= 25 && r.resi <= 27 && !r.het);
  assert.equal(await s.run('select site resi 25-27 and not hetatm'), `site: ${site.length} atoms`);
  assert.equal(await s.run('count site and chain A'), `${site.filter((r) => r.chain === 'A').length} atoms`);
  // A new molecule in place of the old one takes its names with it.
  await s.run('load p.pdb');
  assert.match(await s.run('count site'), /^error: count site: .*'site'/);
});

test('select refuses names that are not names', async () => {
  const s = await protease();
  const cases = [
    ['select', /select needs a name and a selection/],
    ['select chain resi 5', /'chain' is a word of the selection language/],
    ['select 12 resi 5', /'12' is not a name/],
    ['select a-b resi 5', /'a-b' is not a name/],
    ['select site', /select needs a selection after the name site/],
  ];
  for (const [script, why] of cases) assert.match(await s.run(script), why, script);
});

test('label puts one label per atom with the text asked for, and label off takes them away', async () => {
  const s = await protease();
  const cases = [
    ['label resi 25 and name CA', ['CA', 'CA']],
    ['label resi 25 and name CA residue', ['ASP 25', 'ASP 25']],
    ['label resi 25 and name CA element', ['C', 'C']],
    [`label ${pick('A', 25, 'CA')} serial`, [String(atom('A', 25, 'CA').serial)]],
    [`label ${pick('B', 25, 'CA')} "the other Asp"`, ['the other Asp']],
  ];
  for (const [script, texts] of cases) {
    s.viewer.calls.length = 0;
    await s.run('label off');
    await s.run(script);
    assert.deepEqual(s.viewer.calls.filter((c) => c[0] === 'addLabel').map((c) => c[1]), texts, script);
    assert.equal(s.state().labels, texts.length, script);
  }
  // Taking every label away keeps the measures' labels.
  await s.run(`label all; measure ${pick('A', 25, 'CA')}, ${pick('B', 25, 'CA')}; label off`);
  assert.deepEqual([...s.viewer.labels].map((l) => l.text), [`distance ${distance(atom('A', 25, 'CA'), atom('B', 25, 'CA')).toFixed(2)} Å`]);
  await s.run('measure off; label resi 25 and name CA; label off chain A');
  assert.deepEqual([...s.viewer.labels].map((l) => l.text), ['CA']);
  assert.equal(s.state().labels, 1);
  // A view full of labels is refused before any is made.
  assert.match(await s.run('label off; label all; label all; label all; label all; label all; label all'),
    /^error: label all: that makes 1\d{4} labels, and the view takes at most 10000/);
  await s.run('label off; label resi 25 and name CA; label off chain A');
  // Many labels are drawn once, not once each.
  assert.ok([...s.viewer.labels].every((l) => l.noshow === true));
});

function distance(a, b) { return Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

test('measure reports distance, angle and torsion of one-atom selections and draws dashed lines', async () => {
  const s = await protease();
  const [n, ca, c] = ['N', 'CA', 'C'].map((name) => atom('A', 25, name));
  const next = atom('A', 26, 'N');
  const v = (p, q) => [p.x - q.x, p.y - q.y, p.z - q.z];
  const dotp = (u, w) => u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
  const crossp = (u, w) => [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
  const angle = Math.acos(dotp(v(n, ca), v(c, ca)) / (distance(n, ca) * distance(c, ca))) * 180 / Math.PI;
  // psi of Asp 25: N-CA-C-N(next), by the projection of the two outer bonds.
  const axis = v(c, ca).map((x) => x / distance(c, ca));
  const perp = (w) => { const d = dotp(w, axis); return w.map((x, i) => x - d * axis[i]); };
  const p1 = perp(v(n, ca));
  const p2 = perp(v(next, c));
  const psi = Math.atan2(dotp(crossp(p1, p2), axis), dotp(p1, p2)) * 180 / Math.PI;
  const cases = [
    [`measure ${pick('A', 25, 'CA')}, ${pick('B', 25, 'CA')}`,
      `distance ${distance(ca, atom('B', 25, 'CA')).toFixed(2)} Å`, 1],
    [`measure ${pick('A', 25, 'N')}, ${pick('A', 25, 'CA')}, ${pick('A', 25, 'C')}`, `angle ${angle.toFixed(1)}°`, 2],
    [`measure ${pick('A', 25, 'N')},${pick('A', 25, 'CA')} , ${pick('A', 25, 'C')}, ${pick('A', 26, 'N')}`,
      `torsion ${psi.toFixed(1)}°`, 3],
  ];
  for (const [script, want, lines] of cases) {
    await s.run('measure off');
    assert.equal(await s.run(script), want, script);
    assert.equal(s.viewer.shapes.size, lines, script);
    assert.ok([...s.viewer.shapes].every((sh) => sh.options.dashed), script);
    assert.deepEqual([...s.viewer.labels].map((l) => l.text), [want], script);
  }
  await s.run('measure off');
  assert.equal(s.viewer.shapes.size + s.viewer.labels.size, 0);
  assert.equal(s.state().measures, 0);
});

test('measure needs exactly one atom in each selection and says how many there are', async () => {
  const s = await protease();
  const cases = [
    ['measure resi 25 and name CA, resi 26 and name CA', /^error: measure .*: the first selection 'resi 25 and name CA' has 2 atoms, and measure needs exactly one$/],
    [`measure ${pick('A', 25, 'CA')}, none`, /the second selection 'none' has 0 atoms/],
    [`measure ${pick('A', 25, 'CA')}`, /measure takes two, three or four selections/],
    [`measure ${pick('A', 25, 'CA')}, , ${pick('A', 26, 'CA')}`, /the second selection is empty/],
    ['measure a, b, c, d, e', /measure takes two, three or four selections/],
    ['measure', /measure takes two, three or four/],
  ];
  for (const [script, why] of cases) {
    assert.match(await s.run(script), why, script);
    assert.equal(s.viewer.shapes.size, 0, script);
  }
});

test('a selection error names the word and where it stands', async () => {
  const s = await protease();
  // Characters count in the statement, as the user sees it in the status strip.
  const cases = [
    ['count chain A and frobs', /'frobs'.*character 19\b/],
    ['label (resi 25 residue', /character 7\b/],
    ['measure resi 25 and, resi 26', /'and' at character 17\b/],
    // A mistyped label kind: the message also names the kinds label takes.
    ['label resi 25 and name CA bogus', /^error: [^:]*: 'bogus' at character 27 .*label takes name, element, residue, index, serial or "TEXT"$/],
    ['label resi 25 frobs', /'frobs' .*label takes name, element/],
  ];
  for (const [script, why] of cases) {
    const status = await s.run(script);
    assert.ok(status.startsWith(`error: ${script}: `), status);
    assert.match(status, why, script);
  }
});

test('on a replaced molecule, labels and measures go with it', async () => {
  const s = await protease();
  await s.run(`label resi 25; measure ${pick('A', 25, 'CA')}, ${pick('B', 25, 'CA')}`);
  await s.run('load p.pdb');
  assert.equal(s.viewer.labels.size + s.viewer.shapes.size, 0);
});
