'use strict';
// fetch CODE [add]: the code is checked before the host is asked, what the
// host fetched is loaded from its cache file, and its errors are shown.
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { session, PROTEASE, SMALL_CIF, CACHE } = require('./fake.js');
const { checkCode } = require('../../../page/language/fetch.js');
const { createJournal } = require('../../../page/language/journal.js');

const archive = { '3aid': zlib.gzipSync(SMALL_CIF), pdb_00001abc: zlib.gzipSync(SMALL_CIF) };

test('a code is a digit 1-9 and three ASCII letters or digits, or pdb_ and eight, in lower case', () => {
  const cases = [
    ['3aid', '3aid'], ['3AID', '3aid'], ['1abc', '1abc'], ['9999', '9999'], ['4HHB', '4hhb'],
    ['pdb_00003aid', 'pdb_00003aid'], ['PDB_00003AID', 'pdb_00003aid'], ['Pdb_0000abcd', 'pdb_0000abcd'],
    ['0abc', null], ['3ai', null], ['3aid5', null], ['3a-d', null], ['3a_d', null], ['3aíd', null],
    ['３aid', null], ['3ａid', null], ['3ai\u0000', null], ['3aid\n', null], [' 3aid', null], ['', null],
    ['../1', null], ['3a/d', null], ['3a.d', null], ['pdb_0003aid', null], ['pdb_000003aid', null],
    ['pdb-00003aid', null], ['xdb_00003aid', null], ['pdb_0000/aid', null], ['{code}', null],
    ['3aid?x=1', null], ['%33aid', null],
  ];
  for (const [text, code] of cases) assert.equal(checkCode(text), code, JSON.stringify(text));
});

test('a statement with a bad code is refused before the host is asked', async () => {
  const cases = [
    ['fetch', /^error: fetch: fetch needs the code of a structure, such as fetch 3aid$/],
    ['fetch ../../etc/passwd', /^error: fetch \.\.\/\.\.\/etc\/passwd: '\.\.\/\.\.\/etc\/passwd' is not a code of the archive \(a digit 1 to 9/],
    ['fetch 3aid%2f', /is not a code of the archive/],
    ['fetch 0abc', /'0abc' is not a code/],
    [`fetch ${'a'.repeat(5000)}`, /'a{20}…' is not a code/],
    ['fetch 3aid more', /only add may follow the code$/],
    ['fetch 3aid add more', /only add may follow the code$/],
  ];
  const s = session({ archive });
  for (const [script, error] of cases) {
    assert.match(await s.run(script), error, script.slice(0, 40));
  }
  assert.deepEqual(s.fetches, []);
  assert.deepEqual(s.reads, []);
});

test('fetch loads the file the host kept, says what arrived, and marks the molecule with its code', async () => {
  const s = session({ archive, files: { 'p.pdb': PROTEASE } });
  const bytes = archive['3aid'].length;
  assert.equal(await s.run('fetch 3AID'), `fetched 3aid (${bytes} bytes); 3aid: 4 atoms, 1 chain, 1 residue`);
  assert.deepEqual(s.fetches, ['3aid']);
  assert.deepEqual(s.reads, [`file://${CACHE}3aid.cif.gz`]);
  assert.equal(s.state().atoms, 4);
  // Beside a molecule loaded before, with add; the second is found in the cache.
  await s.run('load p.pdb');
  const protein = s.state().atoms;
  assert.equal(await s.run('fetch 3aid add'), `fetched 3aid (${bytes} bytes, from the cache); 3aid: 4 atoms, 1 chain, 1 residue`);
  assert.equal(s.state().atoms, protein + 4);
  assert.equal(await s.run('fetch pdb_00001ABC add'), `fetched pdb_00001abc (${bytes} bytes, from the cache); pdb_00001abc: 4 atoms, 1 chain, 1 residue`);
  assert.deepEqual(s.interp.molecules(), [{ name: 'p.pdb', frames: 1 }, { name: '3aid', frames: 1, fetched: '3aid' },
    { name: 'pdb_00001abc', frames: 1, fetched: 'pdb_00001abc' }]);
});

test('the host\'s error names the code and the reason, and the scene stays', async () => {
  const s = session({ archive, files: { 'p.pdb': PROTEASE } });
  await s.run('load p.pdb');
  const atoms = s.state().atoms;
  assert.equal(await s.run('fetch 9zzz add'), 'error: fetch 9zzz add: cannot fetch 9zzz: the archive has no entry with that code');
  assert.equal(s.state().atoms, atoms);
  // A host that handed a file that does not unpack.
  const broken = session({ archive: { '3aid': archive['3aid'].subarray(0, 20) } });
  assert.match(await broken.run('fetch 3aid'), /^fetched 3aid \(20 bytes\); error: fetch 3aid: 3aid is cut short or damaged/);
  // A page without the program.
  assert.equal(await session().run('fetch 3aid'), 'error: fetch 3aid: cannot fetch 3aid: this page has no vask program to fetch it');
});

test('the strip tells how much has arrived once a fetch takes more than a second', async () => {
  const seen = [];
  let s = null;
  const fetchStructure = async (code, progress) => {
    for (const [bytes, ms] of [[1000, 200], [250000, 1100], [1234567, 2400]]) {
      progress(bytes, ms);
      seen.push(s.state().status);
    }
    return { ok: true, path: `${CACHE}3aid.cif.gz`, bytes: 1234567 };
  };
  s = session({ fetchStructure, files: { [`file://${CACHE}3aid.cif.gz`]: archive['3aid'] } });
  await s.run('echo before');
  assert.equal(await s.run('echo first; fetch 3aid'), 'first; fetched 3aid (1.2 MB); 3aid: 4 atoms, 1 chain, 1 residue');
  assert.deepEqual(seen, ['before', 'first; fetching 3aid: 250 KB so far', 'first; fetching 3aid: 1.2 MB so far']);
});

test('fetch is kept in the journal as typed, and a fetch without add starts it afresh', async () => {
  const journal = createJournal();
  const s = session({ archive, journal, files: { 'p.pdb': PROTEASE } });
  await s.run('load p.pdb; color red; fetch 3aid; color blue; fetch 3aid add');
  assert.deepEqual(journal.entries(), ['fetch 3aid', 'color blue', 'fetch 3aid add']);
});
