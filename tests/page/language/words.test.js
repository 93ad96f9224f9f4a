'use strict';
// The words the script box completes from (words.js) and how the page
// answers the host's asks for them (vaskwords.js): every word given is one
// the language takes where the box offers it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session, htmlColors, PROTEASE } = require('./fake.js');
const { lists } = require('../../../page/language/words.js');
const { connect } = require('../../../page/vaskwords.js');

async function loaded() {
  const s = session({ files: { 'p.pdb': PROTEASE } });
  await s.run('load p.pdb');
  assert.equal(s.state().failed, false);
  return s;
}

test('each statement comes with its usage, as help gives it', async () => {
  const s = await loaded();
  const words = lists(s.interp, htmlColors());
  assert.deepEqual(Object.keys(words.statements).sort(), s.interp.commands());
  for (const [word, usage] of Object.entries(words.statements)) {
    assert.ok(usage.startsWith(word), `${word}: ${usage}`);
    assert.ok((await s.run(`help ${word}`)).startsWith(usage + ': '), word);
  }
});

// Selection words that need more words around them to make a selection.
const inSelection = {
  within: 'all within 3 of resi 25', of: 'resi 25 within 3 of resi 26', and: 'resi 25 and resi 26',
  or: 'resi 25 or resi 26', not: 'not resi 25', byres: 'byres resi 25',
  elem: 'elem C', name: 'name CA', resn: 'resn ALA', chain: 'chain A',
  resi: 'resi 1', index: 'index 1', serial: 'serial 1', model: 'model 1', copy: 'copy 1',
};

test('every word of each kind is taken where the box offers it', async () => {
  const s = await loaded();
  const words = lists(s.interp, htmlColors());
  const cases = [
    ['representations', (w) => `show ${w} resi 25`, ['cartoon', 'stick', 'surface']],
    ['colours', (w) => `color ${w} resi 25`, ['yellow', 'spectrum', 'bfactor', 'element']],
    ['selection', (w) => `count ${inSelection[w] || w}`, ['protein', 'ligand', 'water', 'within']],
    ['help', (w) => `help ${w}`, ['load', 'selection', 'protein']],
  ];
  for (const [kind, statement, some] of cases) {
    for (const w of some) assert.ok(words[kind].includes(w), `${kind} lacks ${w}`);
    assert.deepEqual(words[kind], [...words[kind]].sort(), `${kind} sorted`);
    for (const w of words[kind]) {
      const status = await s.run(statement(w));
      assert.equal(s.state().failed, false, `${statement(w)} -> ${status}`);
    }
  }
});

test('the names select gave are there as they are now', async () => {
  const s = await loaded();
  assert.deepEqual(lists(s.interp, htmlColors()).names, []);
  await s.run('select Pocket byres (protein within 5 of ligand); select site resi 25');
  assert.deepEqual(lists(s.interp, htmlColors()).names, ['pocket', 'site']);
  await s.run('load p.pdb');
  assert.deepEqual(lists(s.interp, htmlColors()).names, []);
});

test('the page answers each ask of the host with its words, or with nothing when it cannot', async () => {
  const answers = [];
  let listener = null;
  const host = {
    asked: { connect(fn) { listener = fn; } },
    answer(id, words) { answers.push([id, words]); },
  };
  let broken = false;
  connect(Promise.resolve(host), () => {
    if (broken) throw new Error('no viewer');
    return { statements: { spin: 'spin [on|off]' } };
  });
  await new Promise((r) => setImmediate(r));
  assert.equal(typeof listener, 'function');
  listener(7);
  broken = true;
  listener(8);
  assert.deepEqual(answers, [[7, { statements: { spin: 'spin [on|off]' } }], [8, {}]]);
  // No host, or one without the object: nothing to connect, nothing thrown.
  connect(null, () => ({}));
  connect(Promise.resolve(null), () => ({}));
  await new Promise((r) => setImmediate(r));
});
