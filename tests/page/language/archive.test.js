'use strict';
// The archive's file names: .ent and .pdbx/.mmcif, and every format read
// compressed with gzip, unpacked within the viewer's size limit.
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { session, PROTEASE, SMALL_CIF } = require('./fake.js');
const Gzip = require('../../../page/language/gzip.js');
const { MAX_FILE_CHARS, MAX_FILE_MB } = require('../../../page/language/limits.js');

const CIF = SMALL_CIF;
const SDF = 'm\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n' +
  '    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n' +
  '    1.2000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n' +
  '  1  2  2  0  0  0  0\nM  END\n$$$$\n';
const MOL2 = '@<TRIPOS>MOLECULE\nco\n 2 1 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n' +
  '      1 C1          0.0000    0.0000    0.0000 C.2     1  LIG1        0.0000\n' +
  '      2 O1          1.2000    0.0000    0.0000 O.2     1  LIG1        0.0000\n' +
  '@<TRIPOS>BOND\n     1     1     2    2\n';
const GRO = 'water\n    3\n    1SOL     OW    1   0.000   0.000   0.010\n' +
  '    1SOL    HW1    2   0.076   0.000  -0.047\n    1SOL    HW2    3  -0.076   0.000  -0.047\n   1.0 1.0 1.0\n';
const PQR = PROTEASE.split('\n').filter((l) => /^ATOM/.test(l)).slice(0, 40).join('\n') + '\n';
const WATER = '3\nwater\nO 0 0 0.1\nH 0.76 0 -0.47\nH -0.76 0 -0.47\n';
const CUBE = 'cube\nmade by hand\n    1    0.000000    0.000000    0.000000\n    2    1.000000    0.000000    0.000000\n' +
  '    2    0.000000    1.000000    0.000000\n    2    0.000000    0.000000    1.000000\n' +
  '    8    0.000000    0.000000    0.000000    0.000000\n 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0\n';

const gz = (text) => zlib.gzipSync(Buffer.from(text, 'utf8'));

test('each format loads compressed as it loads plain, and the archive names are their formats', async () => {
  const cases = [
    // plain name, its text, names that load the same text
    ['w.xyz', WATER, ['w.xyz.gz']],
    ['p.pdb', PROTEASE, ['p.pdb.gz', 'pdb3aid.ent', 'pdb3aid.ent.gz', 'P.PDB.GZ']],
    ['x.cif', CIF, ['x.cif.gz', 'x.pdbx', 'x.mmcif', 'x.mmcif.gz', 'x.pdbx.gz']],
    ['m.sdf', SDF, ['m.sdf.gz', 'm.mol.gz']],
    ['m.mol2', MOL2, ['m.mol2.gz']],
    ['w.gro', GRO, ['w.gro.gz']],
    ['p.pqr', PQR, ['p.pqr.gz']],
    ['c.cube', CUBE, ['c.cube.gz']],
  ];
  for (const [plain, text, others] of cases) {
    const files = { [plain]: text };
    for (const name of others) files[name] = /\.gz$/i.test(name) ? gz(text) : text;
    const s = session({ files });
    const expected = await s.run(`load ${plain}`);
    assert.doesNotMatch(expected, /error/, plain);
    const atoms = s.state().atoms;
    assert.ok(atoms > 0, plain);
    for (const name of others) {
      const status = await s.run(`load ${name}`);
      assert.equal(status, expected.replace(plain, name), name);
      assert.equal(s.state().atoms, atoms, name);
    }
  }
});

test('a compressed file that is cut short, damaged or not gzip is refused in plain words naming it', async () => {
  const whole = gz(PROTEASE);
  const damaged = Buffer.from(whole);
  damaged[Math.floor(damaged.length / 2)] ^= 0xff;
  const cases = [
    ['cut.pdb.gz', whole.subarray(0, whole.length - 100), /^error: load cut\.pdb\.gz add: cut\.pdb\.gz is cut short or damaged: its gzip data does not unpack to the end$/],
    ['head.pdb.gz', whole.subarray(0, 5), /cut short or damaged/],
    ['crc.pdb.gz', damaged, /^error: load crc\.pdb\.gz add: crc\.pdb\.gz is cut short or damaged/],
    ['plain.pdb.gz', Buffer.from(PROTEASE), /^error: load plain\.pdb\.gz add: plain\.pdb\.gz is not gzip data, though its name ends in \.gz$/],
    ['empty.pdb.gz', Buffer.alloc(0), /empty\.pdb\.gz is not gzip data/],
    ['nothing.pdb.gz', gz(''), /^error: load nothing\.pdb\.gz add: the file is empty$/],
    ['binary.xyz.gz', gz('\u0000\u0001\u0002 binary'), /not a text molecule file/],
    ['w.txt.gz', gz(WATER), /files ending in \.txt are not a molecule format vask knows/],
    ['w.gz', gz(WATER), /files without an extension are not a molecule format/],
  ];
  const files = { 'p.pdb': PROTEASE };
  for (const [name, bytes] of cases) files[name] = bytes;
  const s = session({ files });
  await s.run('load p.pdb');
  const before = s.state().atoms;
  for (const [name, , error] of cases) {
    const status = await s.run(`load ${name} add`);
    assert.match(status, error, name);
    assert.equal(s.state().atoms, before, name);
  }
});

// Chromium's DecompressionStream (the page's engine) unpacks one member and
// refuses anything after it; node's reads on. This one does as Chromium's,
// for the members zlib.gzipSync writes (a 10-byte header).
class OneMember {
  constructor() {
    const parts = [];
    const t = new TransformStream({
      transform(chunk) { parts.push(Buffer.from(chunk)); },
      flush(controller) {
        const data = Buffer.concat(parts);
        const { engine } = zlib.inflateRawSync(data.subarray(10), { info: true });
        const end = 10 + engine.bytesWritten + 8;
        if (end !== data.length) throw new TypeError('Junk found after end of compressed data.');
        controller.enqueue(new Uint8Array(zlib.gunzipSync(data)));
      },
    });
    return t;
  }
}

test('several gzip members one after another are read in turn, as bgzip and cat write them', async () => {
  const text = PROTEASE;
  const cut = 1000;
  const accented = 'REMARK café\n';
  const bytes = Buffer.from(accented, 'utf8');
  const split = bytes.indexOf(0xc3) + 1;  // between the two bytes of the é
  const cases = [
    // name, file, text it unpacks to (or the error)
    ['a file twice', Buffer.concat([gz(text), gz(text)]), text + text],
    ['bgzip-like blocks and an empty last member', Buffer.concat([gz(text.slice(0, cut)), gz(text.slice(cut)), gz('')]), text],
    ['a character split between members', Buffer.concat([zlib.gzipSync(bytes.subarray(0, split)), zlib.gzipSync(bytes.subarray(split))]), accented],
    ['the second member cut short', Buffer.concat([gz(text), gz(text).subarray(0, 300)]), /^x\.pdb\.gz is cut short or damaged/],
    ['junk after the members', Buffer.concat([gz(text), Buffer.from('junk')]), /^x\.pdb\.gz is cut short or damaged/],
  ];
  const saved = globalThis.DecompressionStream;
  try {
    for (const [engine, Stream] of [['Chromium-like', OneMember], ['node', saved]]) {
      globalThis.DecompressionStream = Stream;
      for (const [name, data, expected] of cases) {
        if (typeof expected === 'string') assert.equal(await Gzip.unpackText(data, 'x.pdb.gz'), expected, `${engine}: ${name}`);
        else await assert.rejects(Gzip.unpackText(data, 'x.pdb.gz'), { message: expected }, `${engine}: ${name}`);
      }
      await assert.rejects(Gzip.unpackText(Buffer.concat([gz(text), gz(text)]), 'x.pdb.gz', { limit: text.length + 10 }),
        { message: /unpacks to more than/ }, `${engine}: the limit holds over all members`);
    }
  } finally {
    globalThis.DecompressionStream = saved;
  }
  const s = session({ files: { 'double.xyz.gz': Buffer.concat([gz(WATER), gz(WATER)]), 'double.xyz': WATER + WATER } });
  globalThis.DecompressionStream = OneMember;
  try {
    const plain = await s.run('load double.xyz');
    assert.match(plain, /, 2 frames$/);
    assert.equal(await s.run('load double.xyz.gz'), plain.replace('double.xyz', 'double.xyz.gz'));
  } finally {
    globalThis.DecompressionStream = saved;
  }
});

test('unpacking stops as soon as the text passes the limit, so a gzip bomb cannot fill the page', async () => {
  // Far more text than the limit, in a small file.
  const bomb = zlib.gzipSync(Buffer.alloc(64 * 1024 * 1024, 'C'), { level: 9 });
  assert.ok(bomb.length < 1024 * 1024);
  const cases = [
    // limit, text length or error
    [1000, /^bomb\.xyz\.gz unpacks to more than 512 MB of text, the most the viewer reads$/],
    [64 * 1024 * 1024 - 1, /unpacks to more than/],
    [64 * 1024 * 1024, 64 * 1024 * 1024],
  ];
  for (const [limit, expected] of cases) {
    let seen = 0;
    // Counts what the unpacking hands on: it stops within a chunk of the limit.
    const decoder = class extends TextDecoder {
      decode(...args) { const t = super.decode(...args); seen += t.length; return t; }
    };
    const saved = globalThis.TextDecoder;
    globalThis.TextDecoder = decoder;
    try {
      if (typeof expected === 'number') {
        assert.equal((await Gzip.unpackText(bomb, 'bomb.xyz.gz', { limit })).length, expected);
      } else {
        await assert.rejects(Gzip.unpackText(bomb, 'bomb.xyz.gz', { limit }), { message: expected });
        assert.ok(seen <= limit + 1024 * 1024, `${seen} characters unpacked for a limit of ${limit}`);
      }
    } finally {
      globalThis.TextDecoder = saved;
    }
  }
  assert.equal(MAX_FILE_CHARS, MAX_FILE_MB * 1e6);
});

test('load refuses a compressed file that unpacks past the viewer limit, and keeps the scene', async () => {
  // Just past the limit: 1 MB pieces of one compressed stream.
  const gzip = zlib.createGzip({ level: 1 });
  const chunks = [];
  gzip.on('data', (c) => chunks.push(c));
  const done = new Promise((resolve) => gzip.on('end', resolve));
  const piece = Buffer.alloc(1000 * 1000, ' ');
  for (let i = 0; i <= MAX_FILE_MB; i++) gzip.write(piece);
  gzip.end();
  await done;
  const s = session({ files: { 'p.pdb': PROTEASE, 'big.pdb.gz': Buffer.concat(chunks) } });
  await s.run('load p.pdb');
  const atoms = s.state().atoms;
  assert.equal(await s.run('load big.pdb.gz add'),
    'error: load big.pdb.gz add: big.pdb.gz unpacks to more than 512 MB of text, the most the viewer reads');
  assert.equal(s.state().atoms, atoms);
});

test('script FILE.gz runs the statements of the unpacked file', async () => {
  const s = session({ files: { 'w.xyz': WATER, 'setup.txt.gz': gz('load w.xyz\n# a comment\ncount all\n') } });
  assert.equal(await s.run('script setup.txt.gz'), 'w.xyz: 3 atoms, 1 molecule; 3 atoms');
});
