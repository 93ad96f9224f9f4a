'use strict';
// docs/language.md is what scripts/language-reference.js makes of the page's
// statements and docs/language.md.in, and the maker puts each statement
// where its group says, keeps the prose, and refuses what it cannot place.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Ref = require('../../scripts/language-reference.js');

const root = path.resolve(__dirname, '../..');

test('the checked-in language reference is the one made from the statements', () => {
  const made = Ref.generate(fs.readFileSync(path.join(root, Ref.TEMPLATE), 'utf8'), Ref.statementTable());
  const stale = Ref.staleness(fs.readFileSync(path.join(root, Ref.OUTPUT), 'utf8'), made);
  assert.equal(stale, null, stale);
});

test('a stale page is told by its first different line and the command that mends it', () => {
  assert.equal(Ref.staleness('a\nb\n', 'a\nb\n'), null);
  assert.match(Ref.staleness('a\nb\nc\n', 'a\nB\nc\n'),
    /first at line 2: it has "b", should have "B"\); run node scripts\/language-reference\.js and commit docs\/language\.md$/);
  assert.match(Ref.staleness('a\n', 'a\nb\n'), /first at line 2: it has "", should have "b"/);
  assert.equal(Ref.staleness(null, 'a\n'), 'there is no docs/language.md; run node scripts/language-reference.js and commit it');
});

const entry = (usage, extra = {}) => ({ usage, about: 'does ' + usage, example: usage, ...extra });
const TABLE = {
  load: entry('load FILE', { group: 'files', options: [['add', 'beside | with']], strip: '`N atoms`' }),
  save: entry('save FILE', { group: 'files', examples: ['save b.pdb'] }),
  frame: entry('frame N', { group: 'frames', setup: 'load f.pdb' }),
  align: entry('align SEL, SEL'),
};
const TEMPLATE = [
  '<!--- the template\'s own note --->',
  '# Title', '', '<!-- contents -->', '',
  '## Files', '<!-- group files -->', '', 'About files.', '',
  '### `save`', '', 'Saving prose.', '', '#### Deeper', 'still save\'s', '',
  '## Frames', '<!-- group frames -->', '',
  '## Maps', '<!-- group maps -->', '',
  '<!-- other -->', '',
  '## Selections', '', '```vask', '### `not a heading`', '```', '',
].join('\n');

test('each statement goes under its group, after the prose its heading has, the rest after them', () => {
  const page = Ref.generate(TEMPLATE, TABLE);
  const headings = page.replace(/^```[^]*?^```/gm, '').split('\n').filter((l) => /^#{1,3} /.test(l));
  assert.deepEqual(headings, ['# Title', '## Files', '### `save`', '### `load`', '## Frames', '### `frame`',
    '## Other statements', '### `align`', '## Selections']);
  assert.doesNotMatch(page, /the template's own note|group files|<!-- other -->/);
  // save: its own part, then the template's prose under its heading, then its examples.
  assert.ok(page.includes('### `save`\n\nUsage: `save FILE`\n\nDoes save FILE.\n\nSaving prose.\n\n#### Deeper\n' +
    "still save's\n\nExamples, with the protease `3aid.pdb` loaded:\n\n```vask\nsave FILE\nsave b.pdb\n```\n"), page);
  assert.match(page, /\| `add` \| beside \\\| with \|/);
  assert.match(page, /Status strip: `N atoms`\./);
  assert.match(page, /Examples, after `load f\.pdb`:\n\n```vask\nframe N\n```/);
  // A section without statements or prose of its own is left out, and so is its entry.
  assert.doesNotMatch(page, /## Maps|#maps/);
  const contents = page.split('\n').filter((l) => l.startsWith('- ['));
  assert.deepEqual(contents, [
    '- [Files](#files): [`save`](#save), [`load`](#load)',
    '- [Frames](#frames): [`frame`](#frame)',
    '- [Other statements](#other-statements): [`align`](#align)',
    '- [Selections](#selections)',
  ]);
  // Code is left as it is.
  assert.match(page, /```vask\n### `not a heading`\n```/);
});

test('the contents link to the anchors the headings get, repeated ones numbered', () => {
  const page = Ref.generate('<!-- contents -->\n## The view\n<!-- group view -->\n## View\n', {
    view: entry('view', { group: 'view' }),
  });
  assert.match(page, /- \[The view\]\(#the-view\): \[`view`\]\(#view\)\n- \[View\]\(#view-1\)/);
});

test('what cannot be placed is refused, naming the statement or heading', () => {
  const cases = [
    // table changes, template, refusal
    [{ load: entry('load FILE', { group: 'file' }) }, TEMPLATE,
      /the statement 'load': its group 'file' is none of docs\/language\.md\.in's \(files, frames, maps\)/],
    [{ save: entry('save FILE', { group: 'frames' }) }, TEMPLATE,
      /### `save` is in the section 'files', but the statement's group is 'frames'/],
    [{}, TEMPLATE.replace('### `save`', '### `sav`'), /### `sav` is in the section 'files', but there is no such statement/],
    [{}, TEMPLATE.replace('## Selections', '## Selections\n\n### `load`'), /### `load` stands outside a group's section/],
    [{}, TEMPLATE.replace('Saving prose.', 'Saving prose.\n\n### `save`'), /### `save` comes twice/],
    [{}, TEMPLATE.replace('## Frames\n<!-- group frames -->', '## Frames\n\nText.\n<!-- group frames -->'),
      /<!-- group frames --> must stand right under a ## heading/],
    [{ load: { usage: 'load FILE', about: '', group: 'files' } }, TEMPLATE, /the statement 'load': it has no about\n.*it has no example/],
    [{ save: entry('save FILE', { group: 'files', examples: 'save b.pdb' }) }, TEMPLATE,
      /the statement 'save': its examples are not a list of statements/],
    [{ load: entry('load FILE', { group: 'files', options: [['add']] }) }, TEMPLATE,
      /the statement 'load': its options are not a list of \[WORD, what it does\] pairs/],
    [{ load: entry('load FILE', { group: 'files', examples: ['load a;\nload b'] }) }, TEMPLATE,
      /the statement 'load': its example 'load a;\nload b' spans lines/],
  ];
  for (const [changes, template, refusal] of cases) {
    assert.throws(() => Ref.generate(template, { ...TABLE, ...changes }),
      (e) => e instanceof Ref.ReferenceError && refusal.test(e.message), String(refusal));
  }
});
