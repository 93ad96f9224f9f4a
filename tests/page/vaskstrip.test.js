'use strict';
// The status strip's notes: the window's word that it does not take its
// folder's lines stands before the status until the user's first command,
// and in the tooltip for good; a restart note stands inside it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createStrip } = require('../../page/vaskstrip.js');

function fakeBox() {
  const classes = new Set();
  return {
    textContent: '',
    title: '',
    classList: { toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)) },
    classes,
  };
}

const NOTE = 'another vask (process 7) runs the lines written to /w/vaskcmd.js, so this window does not';

test('the folder note stands before the status until cleared, then in the tooltip', () => {
  const box = fakeBox();
  const strip = createStrip(box, 'viewer restarted: why', () => null, NOTE);
  strip.show('');
  assert.equal(box.textContent, `${NOTE}; viewer restarted: why`);
  strip.show('error: frobnicate: no such command');
  assert.equal(box.textContent, `${NOTE}; viewer restarted: why; error: frobnicate: no such command`);
  assert.ok(box.classes.has('error'));
  strip.clearFolderNote();
  strip.clearNote();
  strip.show('9 atoms');
  assert.equal(box.textContent, '9 atoms');
  assert.equal(box.title, `9 atoms\n\n${NOTE}`);
  assert.ok(!box.classes.has('error'));
  strip.show('');
  assert.equal(box.title, NOTE);
});

test('without a folder note the strip is as it was', () => {
  const box = fakeBox();
  const strip = createStrip(box, '', () => ({ quality: 'fast', reason: 'software GL' }));
  strip.show('9 atoms');
  strip.clearFolderNote();
  assert.equal(box.textContent, '9 atoms');
  assert.equal(box.title, '9 atoms\n\nDrawing: fast, software GL');
});
