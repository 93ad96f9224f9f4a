'use strict';
// The page's reader of vaskcmd.js must take exactly what the host writes and
// refuse everything else, since the file is never run as script.
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { parseCommandLine } = require('../../page/vaskline.js');

// What the host does to a script before writing it.
function hostLine(script, tagText) {
  const body = script.replace(/\r/g, ';').replace(/\n/g, ';')
    .replace(/\\/g, '\\\\').replace(/"/g, '\\"');
  return `docmd("${body}",${tagText})\r\n`;
}

// What a JavaScript engine makes of a line, to hold the parser to the same
// reading as the script the host means it to be.
function runAsScript(line) {
  const calls = [];
  vm.runInNewContext(line, { docmd: (...args) => calls.push(args) });
  assert.equal(calls.length, 1);
  return { script: calls[0][0], tag: calls[0][1] };
}

const scripts = [
  'rotate x 30',
  '',
  'load "my file.xyz"',
  'echo C:\\temp\\',
  'echo \\"',
  'echo a\\\\"b',
  'load caffeine.xyz\r\nspin on\nrotate y 10\r',
  'echo \u0001\u0007\t\u001f\u007f',
  'echo \u2028\u2029 caf\u00e9 \u4e2d\u6587 \ud83d\ude00',
  'echo ) , ( docmd("x",0.1)',
];
const tags = ['0.5123457', '0', '1.192093e-07', '0.9999999', '.5', '5e-1', '0.25E+0'];

test('lines the host writes give back the script and tag a JavaScript engine sees', () => {
  for (const script of scripts) {
    for (const tag of tags) {
      const line = hostLine(script, tag);
      const parsed = parseCommandLine(line);
      assert.ok(parsed.ok, `${JSON.stringify(line)}: ${parsed.reason}`);
      assert.deepEqual({ script: parsed.script, tag: parsed.tag }, runAsScript(line));
    }
  }
});

test('the line break at the end is optional and does not change the command', () => {
  const line = hostLine('spin on', '0.3');
  const keys = [line, line.slice(0, -2), line.slice(0, -2) + '\n'].map((text) => {
    const parsed = parseCommandLine(text);
    assert.ok(parsed.ok, JSON.stringify(text));
    assert.equal(parsed.script, 'spin on');
    return parsed.key;
  });
  assert.equal(new Set(keys).size, 1);
  assert.notEqual(parseCommandLine(hostLine('spin on', '0.4')).key, keys[0]);
});

test('every torn prefix of a line is refused', () => {
  for (const script of ['rotate x 30', 'load "a\\\\b.xyz"', '']) {
    const line = hostLine(script, '1.192093e-07');
    const whole = line.length - 2; // up to and including ')'
    for (let n = 0; n < line.length; n++) {
      const parsed = parseCommandLine(line.slice(0, n));
      assert.equal(parsed.ok, n === whole,
        `prefix ${JSON.stringify(line.slice(0, n))}: ${parsed.reason}`);
      if (!parsed.ok) assert.match(parsed.reason, /\S/);
    }
  }
});

test('anything beyond one plain docmd call is refused', () => {
  const refused = [
    ['docmd("x",0.1);alert(1)', /more after/],
    ['docmd("x",0.1)\r\nalert(1)', /more after/],
    ['docmd("x",0.1)\r\n\r\n', /more after/],
    ['docmd("x",0.1)\r', /more after/],
    ['docmd("x",0.1)//comment', /more after/],
    ['docmd("x",0.1) ', /more after/],
    [' docmd("x",0.1)', /start/],
    ['\ufeffdocmd("x",0.1)', /start/],
    ['docmd ("x",0.1)', /start/],
    ['Docmd("x",0.1)', /start/],
    ["docmd('x',0.1)", /start/],
    ['alert(1);docmd("x",0.1)', /start/],
    ['docmd("x", 0.1)', /tag/],
    ['docmd("x",-0.1)', /tag/],
    ['docmd("x",0x1f)', /tag/],
    ['docmd("x",01)', /tag/],
    ['docmd("x",NaN)', /tag/],
    ['docmd("x",)', /tag/],
    ['docmd("x",1e)', /tag/],
    ['docmd("x",0.1,2)', /tag/],
    ['docmd("x",1e999)', /finite/],
    ['docmd("x",alert(1))', /tag/],
    ['docmd("x"+"y",0.1)', /','/],
    ['docmd("x")', /','/],
    ['docmd("a\\nb",0.1)', /backslash before 'n'/],
    ['docmd("\\u0041",0.1)', /backslash before 'u'/],
    ['docmd("\\x41",0.1)', /backslash before 'x'/],
    ['docmd("a\\\r\n', /backslash before/],
    ['docmd("x\\",0.1)', /not closed/],
    ['docmd("a\nb",0.1)', /line break/],
    ['docmd("a\rb",0.1)', /line break/],
    ['', /empty/],
  ];
  for (const [text, why] of refused) {
    const parsed = parseCommandLine(text);
    assert.equal(parsed.ok, false, JSON.stringify(text));
    assert.match(parsed.reason, why, JSON.stringify(text));
  }
});

test('binary files are refused', () => {
  // A fixed-seed generator so a failure can be reproduced.
  let seed = 12345;
  const byte = () => (seed = (seed * 1103515245 + 12345) % 2147483648) >> 23;
  for (let k = 0; k < 50; k++) {
    const bytes = Buffer.from(Array.from({ length: 1 + (k * 7) % 64 }, byte));
    for (const text of [bytes.toString('utf8'), bytes.toString('latin1'),
      'docmd("' + bytes.toString('latin1')]) {
      assert.equal(parseCommandLine(text).ok, false, JSON.stringify(text));
    }
  }
  assert.equal(parseCommandLine('\u0000\u0000\u0000').ok, false);
});
