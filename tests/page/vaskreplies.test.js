'use strict';
// What the page hands the host of each line: the tag as written, the outcome
// as JSON, and a failure to write the reply told once while it lasts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createReplies, restarted, RESTARTED } = require('../../page/vaskreplies.js');

function fakeHost(answers) {
  const calls = [];
  const host = {
    taken(tag, reply) { calls.push(['taken', tag]); reply(answers.shift() || { ok: true }); },
    done(tag, ok, status, reports, reply) { calls.push(['done', tag, ok, status, JSON.parse(reports)]); reply(answers.shift() || { ok: true }); },
  };
  return { calls, host };
}

test('the host gets the tag as written and the outcome', async () => {
  const { calls, host } = fakeHost([]);
  const problems = [];
  const replies = createReplies({ host: Promise.resolve(host), onProblem: (m) => problems.push(m) });
  await replies.taken('5.960464e-08');
  await replies.done('5.960464e-08', { ok: false, status: 'error: x', reports: [{ statement: 'x', text: '', error: 'why' }] });
  assert.deepEqual(calls, [
    ['taken', '5.960464e-08'],
    ['done', '5.960464e-08', false, 'error: x', [{ statement: 'x', text: '', error: 'why' }]],
  ]);
  assert.deepEqual(problems, []);
});

test('a reply the host could not write is told once while it lasts', async () => {
  const full = { ok: false, error: 'Cannot write the reply file /w/vaskreply.json: No space left on device' };
  const { host } = fakeHost([full, full, full, { ok: true }, full]);
  const problems = [];
  const replies = createReplies({ host: Promise.resolve(host), onProblem: (m) => problems.push(m) });
  for (const tag of ['0.1', '0.2', '0.3', '0.4', '0.5']) await replies.taken(tag);
  assert.deepEqual(problems, [full.error, full.error]);
});

test('without a host nothing is sent, and the line that was running when the renderer died fails', async () => {
  const replies = createReplies({ host: Promise.resolve(null) });
  assert.equal(await replies.done('0.5', { ok: true, status: '', reports: [] }), null);
  const long = 'count all;'.repeat(100);
  const outcome = restarted(long, 'viewer restarted: …');
  assert.equal(outcome.ok, false);
  assert.equal(outcome.reports.length, 1);
  assert.equal(outcome.reports[0].error, RESTARTED);
  assert.equal(outcome.reports[0].statement, long.slice(0, 200) + '…');
});
