'use strict';
// The view as numbers: view reports them as the statement that comes back,
// view set goes there (smoothly at 30 frames a second with SECONDS), views
// are stored by name.
const test = require('node:test');
const assert = require('node:assert/strict');
const Views = require('../../../page/language/views.js');
const { session } = require('./fake.js');

// The machine-readable answer of a statement, as the line's reply gives it.
async function valueOf(s, statement) {
  const reply = await s.interp.docmd(statement, 1);
  return reply.reports[reply.reports.length - 1].value;
}

const WATER = { 'w.xyz': '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n' };

function unit(q) {
  const n = Math.hypot(...q);
  return q.map((v) => v / n);
}

test("view's numbers read back as the same view, within what a pixel can show", () => {
  const views = [
    [0, 0, 0, 120, ...unit([0.1, 0.2, 0.3, 0.9]), -50, 50],
    [-12.345678, 98.7654321, 0.00004, -150.123456, ...unit([-0.7, 0.01, 0.7, 0.1]), -3.25, 7.125],
    [123456.789, -0.5, 1e-9, 40, 0, 0, 0, 1, -1000, 1000],
    [1.5, 2.5, -3.5, 80, ...unit([0.5, -0.5, 0.5, -0.5]), 0, 0.001],
  ];
  for (const v of views) {
    const text = Views.format(v);
    assert.match(text, /^-?[0-9.]+(,-?[0-9.]+){9}$/, text);
    const back = Views.parse(text).numbers;
    back.forEach((n, i) => {
      const tolerance = i >= 4 && i < 8 ? 1e-6 : 1e-4;
      assert.ok(Math.abs(n - v[i]) <= tolerance, `${text}: number ${i + 1} ${n} for ${v[i]}`);
    });
    // Written again, the same text: the round trip is settled.
    assert.equal(Views.format(back), text);
  }
  // Eight numbers (no slab) are a view too.
  assert.equal(Views.parse('0,0,0,100,0,0,0,1').numbers.length, 8);
});

test('numbers that are not a view are refused, saying why', () => {
  const cases = [
    ['1,2,3', /is 10 numbers separated by commas .* has 3/],
    ['0,0,0,100,0,0,0,1,5', /has 9/],
    ['0,0,0,100,0,0,0,x,-1,1', /'x' \(number 8 of the view\) is not a number/],
    ['0,0,0,100,0,0,0,Infinity,-1,1', /not a number/],
    ['0,0,0,100,0,0,0,0,-1,1', /a quaternion of length 1/],
    ['0,0,0,100,0,0,0,1,2,1', /near before far/],
  ];
  for (const [text, reason] of cases) assert.match(Views.parse(text).refused, reason, text);
});

test('view reports the statement that brings it back, with its numbers', async () => {
  const s = session({ files: WATER });
  await s.run('load w.xyz');
  const v = [1.25, -2.5, 3, 90, ...unit([0.2, 0.1, -0.3, 0.9]), -20, 30];
  s.viewer.view = v.slice(0, 8);
  s.viewer.slab = { near: -20, far: 30 };
  const status = await s.run('view');
  assert.equal(status, 'view set ' + Views.format(v));
  assert.deepEqual(await valueOf(s, 'view'), Views.format(v).split(',').map(Number));
  // Elsewhere, then back by the reported statement.
  s.viewer.view = [0, 0, 0, 150, 0, 0, 0, 1];
  s.viewer.slab = { near: -1, far: 1 };
  assert.doesNotMatch(await s.run(status), /error/);
  s.viewer.view.forEach((n, i) => assert.ok(Math.abs(n - v[i]) < 1e-6, `number ${i + 1}`));
  assert.deepEqual(s.viewer.slab, { near: -20, far: 30 });
  // Spaces after the commas are fine.
  assert.doesNotMatch(await s.run('view set 0, 0, 0, 150, 0, 0, 0, 1, -1, 1'), /error/);
  assert.deepEqual(s.viewer.view, [0, 0, 0, 150, 0, 0, 0, 1]);
});

test('with SECONDS the view moves there smoothly, 30 frames a second, and ends exactly there', async () => {
  const s = session({ files: WATER });
  await s.run('load w.xyz');
  s.viewer.view = [0, 0, 0, 100, 0, 0, 0, 1];
  const target = [10, 0, 0, 50, 0, Math.SQRT1_2, 0, Math.SQRT1_2];
  const before = s.viewer.calls.length;
  assert.doesNotMatch(await s.run('view set ' + Views.format([...target, -5, 5]) + ' 0.6'), /error/);
  const steps = s.viewer.calls.slice(before).filter((c) => c[0] === 'setView').map((c) => c[1]);
  // At most 30 a second (a held-up page skips some), and the last exactly there.
  assert.ok(steps.length >= 2 && steps.length <= 19, `${steps.length} frames`);
  // Each step further along than the one before, the turn along its arc.
  for (let i = 1; i < steps.length; i++) assert.ok(steps[i][0] >= steps[i - 1][0]);
  for (const step of steps) assert.ok(Math.abs(Math.hypot(...step.slice(4, 8)) - 1) < 1e-9);
  assert.ok(steps[0][0] > 0 && steps[0][0] < 10, 'the first frame is on the way');
  s.viewer.view.forEach((n, i) => assert.ok(Math.abs(n - target[i]) < 1e-6, `number ${i + 1}`));
  assert.deepEqual(s.viewer.slab, { near: -5, far: 5 });
});

test('views are stored by name, listed, and gone back to', async () => {
  const s = session({ files: WATER });
  await s.run('load w.xyz');
  assert.equal(await s.run('view list'), 'no views stored (view store NAME keeps one)');
  s.viewer.view = [1, 2, 3, 100, 0, 0, 0, 1];
  assert.equal(await s.run('view store pocket'), 'view pocket stored');
  s.viewer.view = [4, 5, 6, 110, 0, 1, 0, 0];
  await s.run('view store Side');
  assert.equal(await s.run('view list'), 'views: pocket, Side');
  assert.deepEqual(await valueOf(s, 'view list'), ['pocket', 'Side']);
  s.viewer.view = [0, 0, 0, 120, 0, 0, 0, 1];
  await s.run('view POCKET');
  assert.deepEqual(s.viewer.view, [1, 2, 3, 100, 0, 0, 0, 1]);
  await s.run('view side 0.1');
  assert.deepEqual(s.viewer.view, [4, 5, 6, 110, 0, 1, 0, 0]);
  // Stored again under the same name, the new view stands.
  await s.run('view store pocket 7,7,7,77,0,0,0,1,-1,1');
  await s.run('view pocket');
  assert.deepEqual(s.viewer.view, [7, 7, 7, 77, 0, 0, 0, 1]);
  assert.equal(s.state().views, 2);
});

test('view statements that cannot be done say why', async () => {
  const s = session({ files: WATER });
  await s.run('load w.xyz; view store a');
  const cases = [
    ['view nowhere', /'nowhere' is not a stored view \(view list names them\)/],
    ['view set', /view set needs the view's numbers/],
    ['view set 1,2,3', /has 3/],
    ['view set 0,0,0,100,0,0,0,1,-1,1 61', /'61' is not a number of seconds from 0 to 60/],
    ['view set 0,0,0,100,0,0,0,1,-1,1 1 2', /view set needs the view's numbers and may take SECONDS/],
    ['view store', /view store needs a name/],
    ['view store set', /'set' is not a view name/],
    ['view store a-b', /'a-b' is not a view name/],
    ['view store ' + 'x'.repeat(65), /a name takes at most 64/],
    ['view list all', /view list takes nothing after it/],
    ['view a 1 2', /view NAME takes at most SECONDS/],
    ['view a -1', /'-1' is not a number of seconds/],
  ];
  for (const [statement, reason] of cases) assert.match(await s.run(statement), reason, statement);
  const fresh = session({ files: WATER });
  assert.match(await fresh.run('view nowhere'), /none is stored yet/);
});
