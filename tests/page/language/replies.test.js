'use strict';
// What a command line came to, as its reply gives it: one entry per
// statement run, with the strip's text, the machine-readable value and the
// reason of a failure; statements of a script file say where they come from.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session, PROTEASE, pdbRecords } = require('./fake.js');
const Annotation = require('../../../page/language/annotation.js');

const RECORDS = pdbRecords(PROTEASE);
const record = (chain, resi, name) => RECORDS.find((r) => r.chain === chain && r.resi === resi && r.name === name);
const pick = (chain, resi, name) => `chain ${chain} and resi ${resi} and name ${name}`;
const WORK = 'file:///home/me/work/';

function protease(more = {}) {
  const written = [];
  const writeFile = async (name, data) => {
    const bytes = data.text !== undefined ? Buffer.byteLength(data.text, 'utf8') : Buffer.from(data.base64, 'base64').length;
    written.push(name);
    return name === 'full.pdb' ? { ok: false, error: 'cannot write full.pdb: No space left on device' } : { ok: true, bytes };
  };
  const s = session({ files: { 'p.pdb': PROTEASE, ...more }, work: WORK, writeFile });
  return { s, written, line: (script) => s.interp.docmd(script, 0.25) };
}

test('each statement of a line gets an entry with its text and value', async () => {
  const { line } = protease();
  await line('load p.pdb');
  const a = record('A', 25, 'CA'), b = record('B', 25, 'CA'), c = record('A', 25, 'C'), n = record('A', 25, 'N');
  const d = Annotation.distance(a, b);
  const site = RECORDS.filter((r) => r.resi === 25).length;
  const cases = [
    ['count all', [{ statement: 'count all', text: `${RECORDS.length} atoms`, value: RECORDS.length }]],
    ['count none; rotate x 10', [
      { statement: 'count none', text: '0 atoms', value: 0 },
      { statement: 'rotate x 10', text: '' }]],
    ['select site resi 25', [{ statement: 'select site resi 25', text: `site: ${site} atoms`, value: site }]],
    [`measure ${pick('A', 25, 'CA')}, ${pick('B', 25, 'CA')}`,
      [{ statement: `measure ${pick('A', 25, 'CA')}, ${pick('B', 25, 'CA')}`, text: `distance ${d.toFixed(2)} Å`, value: { distance: d } }]],
    [`measure ${pick('A', 25, 'N')}, ${pick('A', 25, 'CA')}, ${pick('A', 25, 'C')}`, [{
      statement: `measure ${pick('A', 25, 'N')}, ${pick('A', 25, 'CA')}, ${pick('A', 25, 'C')}`,
      text: `angle ${Annotation.angle(n, a, c).toFixed(1)}°`, value: { angle: Annotation.angle(n, a, c) } }]],
    ['save lig.sdf ligand', [{ statement: 'save lig.sdf ligand', text: 'saved lig.sdf (42 atoms)',
      value: { file: 'lig.sdf', bytes: undefined, atoms: 42 } }]],
  ];
  for (const [script, want] of cases) {
    const got = await line(script);
    assert.equal(got.ok, true, script);
    assert.equal(got.reports.length, want.length, script);
    want.forEach((w, i) => {
      const entry = got.reports[i];
      if (w.value && w.value.bytes === undefined && entry.value && typeof entry.value.bytes === 'number') {
        assert.ok(entry.value.bytes > 1000, `${script}: ${entry.value.bytes} bytes`);
        w = { ...w, value: { ...w.value, bytes: entry.value.bytes } };
      }
      assert.deepEqual(entry, w, script);
    });
    assert.equal(got.status, want.map((w) => w.text).filter(Boolean).join('; ') || script, script);
  }
});

test('a failed statement carries its reason, and what ran before it stays', async () => {
  const { line, written } = protease();
  await line('load p.pdb');
  const cases = [
    ['count ligand; frobnicate; count all', false, [
      { statement: 'count ligand', text: '42 atoms', value: 42 },
      { statement: 'frobnicate', text: '', error: "'frobnicate' is not a command (help lists them all)" }]],
    ['save full.pdb', false, [
      { statement: 'save full.pdb', text: '', error: 'cannot write full.pdb: No space left on device' }]],
    // Failures before any statement runs name the line itself.
    ['echo "open', false, [
      { statement: 'echo "open', text: '', error: 'a double quote is not closed, so where one statement ends is unclear' }]],
    ['', true, []],
  ];
  for (const [script, ok, want] of cases) {
    const got = await line(script);
    assert.equal(got.ok, ok, script);
    assert.deepEqual(got.reports, want, script);
  }
  assert.deepEqual(written, ['full.pdb']);
  const failed = await line('count ligand; frobnicate');
  assert.equal(failed.status, "42 atoms; error: frobnicate: 'frobnicate' is not a command (help lists them all)");
});

test('statements of a script file are entries of their own, with the file and line', async () => {
  const { line } = protease({
    [WORK + 'setup.txt']: '# set up\ncount ligand\n\nrotate y 5; count all\nspin off\n',
    [WORK + 'broken.txt']: 'count ligand\nfrobnicate now\n',
  });
  await line('load p.pdb');
  const got = await line('script setup.txt; count none');
  assert.equal(got.ok, true);
  assert.deepEqual(got.reports, [
    { statement: 'script setup.txt', text: '' },
    { statement: 'count ligand', in: 'setup.txt', line: 2, text: '42 atoms', value: 42 },
    { statement: 'rotate y 5', in: 'setup.txt', line: 4, text: '' },
    { statement: 'count all', in: 'setup.txt', line: 4, text: `${RECORDS.length} atoms`, value: RECORDS.length },
    { statement: 'spin off', in: 'setup.txt', line: 5, text: '' },
    { statement: 'count none', text: '0 atoms', value: 0 },
  ]);
  const broken = await line('script broken.txt');
  assert.equal(broken.ok, false);
  assert.deepEqual(broken.reports.slice(1), [
    { statement: 'count ligand', in: 'broken.txt', line: 1, text: '42 atoms', value: 42 },
    { statement: 'frobnicate now', in: 'broken.txt', line: 2, text: '', error: "'frobnicate' is not a command (help lists them all)" },
  ]);
});

test('a script outside the working folder is named by file and line, never by its words', async () => {
  const secret = 'echo the password is hunter2\ncount all\nsave hunter2.pdb\nfrobnicate hunter2\n';
  const { s, line } = protease({ '/etc/secret.txt': secret, 'file:///etc/secret.txt': secret });
  await line('load p.pdb');
  const got = await line('count ligand; script /etc/secret.txt');
  assert.equal(got.ok, false);
  const text = JSON.stringify(got);
  assert.ok(!/hunter2|password|frobnicate/.test(text), text);
  assert.deepEqual(got.reports.slice(2).map((e) => [e.statement, e.in, e.line, 'text' in e, 'error' in e]), [
    ['line 1 of /etc/secret.txt', '/etc/secret.txt', 1, false, false],
    ['line 2 of /etc/secret.txt', '/etc/secret.txt', 2, false, false],
    ['line 3 of /etc/secret.txt', '/etc/secret.txt', 3, false, false],
    ['line 4 of /etc/secret.txt', '/etc/secret.txt', 4, false, true],
  ]);
  // Numbers stay: a count, a written file's size; its name came from the file.
  assert.equal(got.reports[3].value, RECORDS.length);
  assert.deepEqual(Object.keys(got.reports[4].value), ['bytes', 'atoms']);
  assert.match(got.status, /^42 atoms; error: line 4 of \/etc\/secret\.txt: it failed; the viewer's status strip says why/);
  // The strip, which only the user sees, says what went wrong.
  assert.match(s.state().status, /frobnicate/);
});

test('a replay after a renderer death leaves no entries behind', async () => {
  const { s, line } = protease();
  await s.interp.replay(['load p.pdb', 'count ligand']);
  const got = await line('count all');
  assert.deepEqual(got.reports.map((e) => e.statement), ['count all']);
});
