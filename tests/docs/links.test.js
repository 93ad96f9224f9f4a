'use strict';
// Every relative link of the README and the pages in docs/ leads somewhere:
// to a file of the repository and, with #part, to a heading of that page.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '../..');
const pages = ['README.md', ...fs.readdirSync(path.join(root, 'docs'))
  .filter((f) => f.endsWith('.md')).map((f) => `docs/${f}`)];

// Code shows links and # lines as text; they are not followed.
function withoutBlocks(text) {
  return text.replace(/^(```|~~~)[^]*?^\1/gm, '').replace(/^( {4}|\t).*$/gm, '');
}
function prose(text) {
  return withoutBlocks(text).replace(/`[^`\n]*`/g, '');
}

// The anchors a renderer such as GitHub's gives a page's headings.
function anchors(text) {
  const seen = new Map();
  const out = new Set();
  for (const m of withoutBlocks(text).matchAll(/^#{1,6}\s+(.*?)\s*#*\s*$/gm)) {
    const base = m[1].toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
    const n = seen.get(base) || 0;
    seen.set(base, n + 1);
    out.add(n ? `${base}-${n}` : base);
  }
  return out;
}

function links(text) {
  return [...prose(text).matchAll(/\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g)].map((m) => m[1])
    .filter((target) => !/^[a-z][a-z0-9+.-]*:/i.test(target));
}

test('the anchors are those of the headings', () => {
  assert.deepEqual([...anchors('# The pointer\n## Files the viewer writes\n## `help` and `load`\n' +
    '## Limits\n## Limits\n    # not a heading\n')],
  ['the-pointer', 'files-the-viewer-writes', 'help-and-load', 'limits', 'limits-1']);
  assert.deepEqual(links('[a](docs/x.md#y) `[b](c.md)` [w](https://3dmol.org) ![s](docs/s.png)'),
    ['docs/x.md#y', 'docs/s.png']);
});

for (const page of pages) {
  test(`the relative links of ${page} resolve`, () => {
    const text = fs.readFileSync(path.join(root, page), 'utf8');
    for (const target of links(text)) {
      const [file, part] = target.split('#');
      const resolved = file ? path.resolve(path.dirname(path.join(root, page)), decodeURI(file)) : path.join(root, page);
      assert.ok(resolved.startsWith(root + path.sep), `${page}: ${target} leaves the repository`);
      assert.ok(fs.existsSync(resolved), `${page}: ${target}: there is no ${path.relative(root, resolved)}`);
      if (part !== undefined) {
        assert.ok(anchors(fs.readFileSync(resolved, 'utf8')).has(part),
          `${page}: ${target}: ${path.relative(root, resolved)} has no heading for #${part}`);
      }
    }
  });
}
