#!/usr/bin/env node
'use strict';
// Writes docs/language.md: the prose of docs/language.md.in with, in each
// group's section, a part per statement made from the page's own statement
// table (what `help WORD` shows, and the fields only the reference shows),
// so the reference and help cannot tell different stories.
//
//   node scripts/language-reference.js           rewrites docs/language.md
//   node scripts/language-reference.js --check   fails when it is not up to date
//
// The template's directives, each an HTML comment on a line of its own:
//   <!-- contents -->     the table of contents
//   <!-- group KEY -->    under a `## Title` heading: the section of the
//                         statements whose `group` is KEY; a heading
//                         ### `WORD` in it is followed by WORD's part, then
//                         the paragraphs under that heading in the template;
//                         statements without such a heading come last
//   <!-- other -->        the statements without a group, if there are any
// A comment <!--- ... ---> (three dashes) is the template's own, left out.
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
const TEMPLATE = 'docs/language.md.in';
const OUTPUT = 'docs/language.md';
const COMMAND = 'node scripts/language-reference.js';

class ReferenceError extends Error {}

function statementTable() {
  const { createInterpreter } = require(path.join(ROOT, 'page/language/interpreter.js'));
  return createInterpreter({}).statements();
}

// The anchor a renderer such as GitHub's gives a heading (as
// tests/docs/links.test.js works them out), numbered when repeated.
function anchorOf(text, seen) {
  const base = text.toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
  const n = seen.get(base) || 0;
  seen.set(base, n + 1);
  return n ? `${base}-${n}` : base;
}

// A statement's about as a sentence; one that starts with the statement's
// own word keeps it as the word.
const sentence = (text, word) => {
  const t = text.trim();
  const first = /^(\S+)([\s\S]*)$/.exec(t);
  const s = word && first && first[1].toLowerCase() === word ? `\`${first[1]}\`${first[2]}`
    : t.charAt(0).toUpperCase() + t.slice(1);
  return stop(s);
};
// A full stop, unless the text ends in a mark of its own (`may hold ;`).
const stop = (text) => (/[.!?;:]$/.test(text.trim()) ? text.trim() : text.trim() + '.');
const cell = (text) => String(text).replace(/\|/g, '\\|').replace(/\n/g, ' ');

function check(word, entry) {
  const problems = [];
  for (const field of ['usage', 'about', 'example']) {
    if (typeof entry[field] !== 'string' || entry[field].trim() === '') problems.push(`it has no ${field}`);
  }
  for (const field of ['group', 'strip', 'setup']) {
    if (entry[field] !== undefined && typeof entry[field] !== 'string') problems.push(`its ${field} is not text`);
  }
  if (entry.examples !== undefined &&
    (!Array.isArray(entry.examples) || entry.examples.some((e) => typeof e !== 'string' || e.trim() === ''))) {
    problems.push('its examples are not a list of statements');
  }
  if (entry.options !== undefined && (!Array.isArray(entry.options) || entry.options.some((o) =>
    !Array.isArray(o) || o.length !== 2 || o.some((p) => typeof p !== 'string' || p.trim() === '')))) {
    problems.push('its options are not a list of [WORD, what it does] pairs');
  }
  for (const e of [entry.example, ...(entry.examples || [])]) {
    if (typeof e === 'string' && /\n/.test(e)) problems.push(`its example '${e}' spans lines`);
  }
  return problems.map((p) => `the statement '${word}': ${p}`);
}

// Every example of a statement, in the order the reference shows them.
function examplesOf(entry) {
  return [entry.example, ...(entry.examples || [])];
}

// The part a statement gets under its heading; prose: the template's
// paragraphs under that heading.
function statementPart(word, entry, prose) {
  const out = ['', `Usage: \`${entry.usage}\``, '', sentence(entry.about, word)];
  const own = prose.join('\n').trim();
  if (own) out.push('', own);
  if (entry.options && entry.options.length) {
    out.push('', '| Option | What it does |', '|---|---|');
    for (const [option, what] of entry.options) out.push(`| \`${cell(option)}\` | ${cell(what)} |`);
  }
  out.push('', entry.setup ? `Examples, after \`${entry.setup}\`:` : 'Examples, with the protease `3aid.pdb` loaded:',
    '', '```vask', ...examplesOf(entry), '```');
  if (entry.strip) out.push('', `Status strip: ${stop(entry.strip)}`);
  out.push('');
  return out;
}

// -> the text of docs/language.md.
function generate(template, table) {
  const problems = Object.entries(table).flatMap(([word, entry]) => check(word, entry));
  const lines = template.replace(/<!---[\s\S]*?--->\n?/g, '').split('\n');

  const keys = lines.map((l) => /^<!--\s*group\s+(\S+)\s*-->$/.exec(l)).filter(Boolean).map((m) => m[1]);
  const byGroup = new Map(keys.map((k) => [k, []]));
  const other = [];
  for (const word of Object.keys(table).sort()) {
    const group = table[word].group;
    if (group === undefined) other.push(word);
    else if (byGroup.has(group)) byGroup.get(group).push(word);
    else problems.push(`the statement '${word}': its group '${group}' is none of ${TEMPLATE}'s (${keys.join(', ')})`);
  }

  const out = [];
  const sections = [];       // { line, words } of each `##` heading written
  let group = null;          // { key, heading (index in out), prose start, placed }
  let statement = null;      // { word, prose: [] }
  let fence = null;

  const flushStatement = () => {
    if (!statement) return;
    out.push(...statementPart(statement.word, table[statement.word], statement.prose));
    statement = null;
  };
  const writeWords = (words) => {
    for (const word of words) {
      sections[sections.length - 1].words.push({ word, line: out.length });
      out.push(`### \`${word}\``, ...statementPart(word, table[word], []));
    }
  };
  const closeGroup = () => {
    flushStatement();
    if (!group) return;
    const words = byGroup.get(group.key);
    const rest = words.filter((w) => !group.placed.has(w));
    if (rest.length && out.length && out[out.length - 1] !== '') out.push('');
    writeWords(rest);
    // A section with neither statements nor prose of its own is left out.
    const body = out.slice(group.heading + 1).join('').trim();
    if (!words.length && !body) {
      out.length = group.heading;
      sections.pop();
    }
    group = null;
  };

  for (const line of lines) {
    if (fence) {
      if (line.startsWith(fence)) fence = null;
      (statement ? statement.prose : out).push(line);
      continue;
    }
    const open = /^(```|~~~)/.exec(line);
    if (open) {
      fence = open[1];
      (statement ? statement.prose : out).push(line);
      continue;
    }
    const heading = /^(#{1,6})\s/.exec(line);
    if (heading && heading[1].length <= 3) flushStatement();
    if (heading && heading[1].length <= 2) {
      closeGroup();
      if (heading[1].length === 2) sections.push({ line: out.length, words: [] });
    }
    const marker = /^<!--\s*(contents|other|group\s+(\S+))\s*-->$/.exec(line);
    if (marker && marker[2]) {
      const last = sections[sections.length - 1];
      if (!last || group || out.slice(last.line + 1).join('').trim()) {
        problems.push(`${TEMPLATE}: <!-- group ${marker[2]} --> must stand right under a ## heading`);
      }
      group = { key: marker[2], heading: last ? last.line : out.length, placed: new Set() };
      continue;
    }
    if (marker && marker[1] === 'other') {
      closeGroup();
      if (other.length) {
        out.push('## Other statements', '', 'Statements that no section has taken in yet.', '');
        sections.push({ line: out.length - 4, words: [] });
        writeWords(other);
      }
      continue;
    }
    const own = /^###\s+`([^`\s]+)`\s*$/.exec(line);
    if (own) {
      const word = own[1];
      if (!group) problems.push(`${TEMPLATE}: ### \`${word}\` stands outside a group's section`);
      else if (!byGroup.get(group.key).includes(word)) {
        problems.push(`${TEMPLATE}: ### \`${word}\` is in the section '${group.key}', ` +
          (table[word] ? `but the statement's group is '${table[word].group}'` : 'but there is no such statement'));
      } else if (group.placed.has(word)) {
        problems.push(`${TEMPLATE}: ### \`${word}\` comes twice`);
      } else {
        group.placed.add(word);
        sections[sections.length - 1].words.push({ word, line: out.length });
        out.push(line);
        statement = { word, prose: [] };
        continue;
      }
    }
    (statement ? statement.prose : out).push(line);
  }
  closeGroup();
  if (problems.length) throw new ReferenceError(problems.join('\n'));

  // Anchors over the page as written: the contents add no headings.
  const seen = new Map();
  const anchors = new Map();
  fence = null;
  out.forEach((line, i) => {
    const f = /^(```|~~~)/.exec(line);
    if (fence) { if (f && line.startsWith(fence)) fence = null; return; }
    if (f) { fence = f[1]; return; }
    const h = /^#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (h) anchors.set(i, anchorOf(h[1], seen));
  });
  const title = (i) => out[i].replace(/^#+\s+/, '').trim();
  const contents = sections.map((s) => {
    const words = s.words.map((w) => `[\`${w.word}\`](#${anchors.get(w.line)})`);
    return `- [${title(s.line)}](#${anchors.get(s.line)})` + (words.length ? ': ' + words.join(', ') : '');
  });
  const at = out.findIndex((l) => /^<!--\s*contents\s*-->$/.test(l));
  if (at >= 0) out.splice(at, 1, ...contents);

  const header = `<!-- Made by ${COMMAND} from ${TEMPLATE} and the statements of page/language/: ` +
    'edit those, then run it again. -->';
  return header + '\n' + out.join('\n').replace(/\n{3,}/g, '\n\n').replace(/\s*$/, '\n');
}

// null when the page checked in is the one made, else what differs and how
// to mend it.
function staleness(current, text) {
  if (current === text) return null;
  if (current === null) return `there is no ${OUTPUT}; run ${COMMAND} and commit it`;
  const have = (current || '').split('\n');
  const want = text.split('\n');
  let i = 0;
  while (i < want.length && have[i] === want[i]) i++;
  return `${OUTPUT} is not what the page's statements and ${TEMPLATE} make (first at line ${i + 1}: ` +
    `it has ${JSON.stringify(have[i] ?? '(the end)')}, should have ${JSON.stringify(want[i] ?? '(the end)')}); ` +
    `run ${COMMAND} and commit ${OUTPUT}`;
}

function main(args) {
  const checkOnly = args.includes('--check');
  const unknown = args.filter((a) => a !== '--check');
  if (unknown.length) {
    process.stderr.write(`language-reference: '${unknown[0]}' is not an option (only --check)\n`);
    return 2;
  }
  let text;
  try {
    const table = statementTable();
    const homeless = Object.keys(table).filter((w) => table[w].group === undefined);
    if (homeless.length) {
      process.stderr.write(`language-reference: ${homeless.join(', ')} ${homeless.length === 1 ? 'has' : 'have'} ` +
        'no group, so the reference shows them under Other statements\n');
    }
    text = generate(fs.readFileSync(path.join(ROOT, TEMPLATE), 'utf8'), table);
  } catch (e) {
    if (!(e instanceof ReferenceError)) throw e;
    process.stderr.write(`language-reference: the reference cannot be made:\n${e.message}\n`);
    return 1;
  }
  const target = path.join(ROOT, OUTPUT);
  const current = fs.existsSync(target) ? fs.readFileSync(target, 'utf8') : null;
  if (checkOnly) {
    const stale = staleness(current, text);
    if (stale) process.stderr.write(`language-reference: ${stale}\n`);
    return stale ? 1 : 0;
  }
  if (current !== text) {
    // Whole or not at all: a half-written page would pass for a reference.
    const temp = `${target}.${process.pid}.tmp`;
    fs.writeFileSync(temp, text);
    fs.renameSync(temp, target);
  }
  return 0;
}

if (require.main === module) process.exitCode = main(process.argv.slice(2));

module.exports = { generate, staleness, statementTable, examplesOf, anchorOf, ReferenceError, TEMPLATE, OUTPUT, COMMAND };
