'use strict';
// Very large molecules that are not proteins are first drawn as spheres, and
// the status strip says so; style still gives any other look.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createInterpreter } = require('../../../page/language/interpreter.js');
const { fakeViewer, manualMotion, htmlColors } = require('./fake.js');

function chainXyz(count) {
  const lines = [String(count), 'chains'];
  for (let i = 0; i < count; i++) lines.push(`${i % 3 ? 'H' : 'C'} ${(i % 100) * 1.3} ${Math.floor(i / 100) * 1.3} 0`);
  return lines.join('\n') + '\n';
}

function setup(files) {
  const statuses = [];
  const viewer = fakeViewer();
  const interp = createInterpreter({
    viewer, baseUrl: 'file:///opt/vask/', colours: htmlColors(), motion: manualMotion(),
    onStatus: (s) => statuses.push(s),
    readFile: async (url) => {
      const name = decodeURIComponent(url.replace(/^.*\//, ''));
      if (name in files) return files[name];
      throw new Error('not found');
    },
  });
  const run = async (script) => {
    await interp.docmd(script, 0.5);
    return statuses[statuses.length - 1];
  };
  return { interp, run };
}

test('from 50,000 atoms a molecule is first drawn as spheres, and says so', async () => {
  const files = { 'big.xyz': chainXyz(50000), 'below.xyz': chainXyz(49999) };
  const { interp, run } = setup(files);
  const table = [
    // What was read comes first (the stand-in reader finds no bonds, so the
    // molecules are not counted here).
    ['load big.xyz', /^big\.xyz: 50,000 atoms, [0-9,]+ molecules?; 50,000 atoms, drawn as spheres to be quick \(style ball-and-stick gives the usual look\)$/, ['sphere']],
    ['load below.xyz', /^below\.xyz: 49,999 atoms, [0-9,]+ molecules?$/, ['sphere', 'stick']],
  ];
  for (const [script, status, reps] of table) {
    assert.match(await run(script), status, script);
    const shown = interp.inspect('');
    assert.deepEqual([...new Set(shown.flatMap((a) => a.reps))].sort(), reps, script);
  }
  await run('load big.xyz');
  assert.match(await run('style ball-and-stick'), /^style ball-and-stick$/);
  assert.deepEqual([...new Set(interp.inspect('').flatMap((a) => a.reps))].sort(), ['sphere', 'stick']);
});
