'use strict';
// What the page does with each read of vaskcmd.js: run new lines once, read
// again when a read looks torn, and tell the user once when the file is bad.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createCommandFileReader } = require('../../page/vaskreader.js');

const line = (script, tag) => `docmd("${script}",${tag})\r\n`;

// Feeds a sequence of reads and returns what the page was told to do.
function play(reads, options) {
  const reader = createCommandFileReader(Object.assign({ retries: 2, retryDelay: 30 }, options));
  return reads.map((read) => {
    const action = typeof read === 'string' ? reader.take(read) : reader.fail(read.fail);
    if (action.kind === 'run') return `run ${action.script} ${action.tag}`;
    if (action.kind === 'retry') return `retry ${action.delay}`;
    if (action.kind === 'report') return `report ${action.message}`;
    return action.kind;
  });
}

test('each new line runs once, and the first one found runs at load', () => {
  const a = line('rotate x 30', '0.25');
  const b = line('rotate x 30', '0.5');
  assert.deepEqual(
    play([a, a, a.slice(0, -2), b, b, a]),
    ['run rotate x 30 0.25', 'none', 'none', 'run rotate x 30 0.5', 'none', 'run rotate x 30 0.25']);
});

test('the empty start-up line counts as run', () => {
  const start = line('', '0.123');
  assert.deepEqual(play([start, start]), ['run  0.123', 'none']);
});

test('a torn read is read again and the finished line runs without complaint', () => {
  const full = line('load caffeine.xyz', '0.75');
  for (const torn of ['', full.slice(0, 9), full.slice(0, full.length - 4)]) {
    assert.deepEqual(play([torn, full]), ['retry 30', 'run load caffeine.xyz 0.75']);
    assert.deepEqual(play([torn, torn, full]), ['retry 30', 'retry 30', 'run load caffeine.xyz 0.75']);
  }
  // Torn reads that catch different amounts of the same rewrite each get
  // their retries rather than adding up to a report.
  assert.deepEqual(play(['', full.slice(0, 5), full.slice(0, 20), full]),
    ['retry 30', 'retry 30', 'retry 30', 'run load caffeine.xyz 0.75']);
});

test('a file that stays malformed is reported once, naming the file', () => {
  const bad = 'docmd("x",0.1);alert(1)';
  const out = play([bad, bad, bad, bad, bad], { fileName: 'vaskcmd.js' });
  assert.deepEqual(out.slice(0, 2), ['retry 30', 'retry 30']);
  assert.match(out[2], /^report error: the command file vaskcmd\.js is not a docmd call line \(.*more after/);
  assert.deepEqual(out.slice(3), ['none', 'none']);
});

test('a bad file reported, fixed and broken again is reported again', () => {
  const bad = 'hello';
  const good = line('spin', '0.5');
  const out = play([bad, bad, bad, good, bad, bad, bad, bad], { retries: 2 });
  assert.deepEqual(out.map((s) => s.split(' ')[0]),
    ['retry', 'retry', 'report', 'run', 'retry', 'retry', 'report', 'none']);
});

test('the number of retries is what the page asks for', () => {
  for (const retries of [0, 1, 3]) {
    const out = play(Array(retries + 2).fill('x'), { retries });
    assert.deepEqual(out.map((s) => s.split(' ')[0]),
      [...Array(retries).fill('retry'), 'report', 'none']);
  }
});

test('a file that cannot be read is reported once per reason', () => {
  const good = line('echo hi', '0.5');
  const out = play([{ fail: 'not found' }, { fail: 'not found' }, { fail: 'no permission' },
    good, { fail: 'not found' }], { fileName: 'vaskcmd.js' });
  assert.deepEqual(out, [
    'report error: cannot read the command file vaskcmd.js (not found)',
    'none',
    'report error: cannot read the command file vaskcmd.js (no permission)',
    'run echo hi 0.5',
    'report error: cannot read the command file vaskcmd.js (not found)',
  ]);
});
