'use strict';
// The note a saved file's copies give when a chain of a later copy is
// renamed: a chain without a name is told as such, not as nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const Copies = require('../../../page/language/copies.js');

test('a renamed chain is named readably in the note, a blank one too', () => {
  const cases = [
    // chains of the molecule, note, chains of the file's second copy
    [['A'], 'copy 2 A→B', ['B']],
    [[' '], 'copy 2 (blank)→A', ['A']],
    [[''], 'copy 2 (blank)→A', ['A']],
    [['A', ' '], 'copy 2 A→B, copy 2 (blank)→C', ['B', 'C']],
  ];
  for (const [chains, note, renamed] of cases) {
    const atoms = [];
    for (const copy of [1, 2]) for (const chain of chains) atoms.push({ chain, copy, x: 0, y: 0, z: 0 });
    const out = Copies.chainsApart(atoms);
    assert.equal(out.note, 'chains renamed where copies would clash: ' + note, JSON.stringify(chains));
    assert.deepEqual(out.atoms.filter((a) => a.copy === 2).map((a) => a.chain), renamed, JSON.stringify(chains));
  }
});
