'use strict';
// png, movie and save: which names may be written, the coordinate writers
// read back by 3Dmol's own parsers, a movie's words and size, and what save
// hands the host.
const test = require('node:test');
const assert = require('node:assert/strict');
const { session, PROTEASE } = require('./fake.js');
const { readMolecule, load3Dmol } = require('../support/threedmol.js');
const Names = require('../../../page/language/outputnames.js');
const Writers = require('../../../page/language/writers.js');
const Output = require('../../../page/language/output.js');
const Movie = require('../../../page/language/movie.js');

const WORK = '/home/me/work';
const ALL = ['png', 'pdb', 'xyz', 'sdf', 'mol'];

test('a name is written only inside the working folder and with an extension of the statement', () => {
  const cases = [
    // name, extensions, relative name or the start of the refusal
    ['pocket.png', ['png'], 'pocket.png'],
    ['POCKET.PNG', ['png'], 'POCKET.PNG'],
    ['pictures/pocket.png', ['png'], 'pictures/pocket.png'],
    ['./pictures//pocket.png', ['png'], 'pictures/pocket.png'],
    ['my pictures/é ☕.png', ['png'], 'my pictures/é ☕.png'],
    ['.hidden.pdb', ALL, '.hidden.pdb'],
    [WORK + '/pocket.pdb', ALL, 'pocket.pdb'],
    [WORK + '/sub/pocket.xyz', ALL, 'sub/pocket.xyz'],
    ['../pocket.png', ['png'], { refused: /^the name leaves the working folder \(it holds \.\.\)/ }],
    ['sub/../../x.png', ['png'], { refused: /^the name leaves the working folder/ }],
    ['sub/..', ['png'], { refused: /^the name leaves the working folder/ }],
    [WORK + '/../x.png', ['png'], { refused: /^the name leaves the working folder/ }],
    ['/etc/passwd.png', ['png'], { refused: /^it is outside the working folder \/home\/me\/work / }],
    ['/home/me/workshop/x.png', ['png'], { refused: /^it is outside the working folder/ }],
    ['/home/me/work', ['png'], { refused: /^it is outside the working folder/ }],
    ['C:/Windows/x.png', ['png'], { refused: /^it is outside the working folder/ }],
    ['a\u0000b.png', ['png'], { refused: /control character or a backslash/ }],
    ['a\nb.png', ['png'], { refused: /control character or a backslash/ }],
    ['sub\\x.png', ['png'], { refused: /control character or a backslash/ }],
    ['', ['png'], { refused: /^no file name was given/ }],
    ['pictures/', ['png'], { refused: /^the name ends in a folder/ }],
    ['.', ['png'], { refused: /^the name ends in a folder/ }],
    ['pocket.txt', ['png'], { refused: /^files ending in \.txt are not written here \(this statement writes \.png files\)/ }],
    ['pocket.pdb', ['png'], { refused: /^files ending in \.pdb/ }],
    ['vaskcmd.js', ALL, { refused: /^files ending in \.js .*\.png, \.pdb, \.xyz, \.sdf or \.mol files/ }],
    ['pocket', ['pdb'], { refused: /^the name has no extension/ }],
    ['.png', ['png'], { refused: /^the name has no extension/ }],
  ];
  for (const [name, extensions, want] of cases) {
    const got = Names.check(name, WORK, extensions);
    if (typeof want === 'string') assert.equal(got, want, name);
    else {
      assert.equal(typeof got, 'object', `${JSON.stringify(name)} was let through as ${got}`);
      assert.match(got.refused, want.refused, name);
    }
  }
  // Without a known working folder no absolute name is inside it.
  assert.ok(Names.check('/tmp/x.png', null, ['png']).refused);
});

// The atoms of the protease as 3Dmol reads them, and a readable key for each.
function protease() {
  return readMolecule(PROTEASE, 'pdb');
}
const ident = (a) => `${a.chain}/${a.resn}${a.resi}/${a.atom}/${a.elem}/${a.hetflag}/${a.serial}`;

// Bonds as unordered pairs of atom keys, within the list.
function bondSet(atoms, key) {
  const byIndex = new Map(atoms.map((a) => [a.index, a]));
  const out = new Set();
  for (const a of atoms) {
    for (const b of a.bonds) {
      const other = byIndex.get(b);
      if (!other) continue;
      const pair = [key(a), key(other)].sort().join(' - ');
      out.add(pair);
    }
  }
  return out;
}

function near(a, b, tolerance, what) {
  assert.ok(Math.abs(a.x - b.x) <= tolerance && Math.abs(a.y - b.y) <= tolerance && Math.abs(a.z - b.z) <= tolerance,
    `${what}: (${a.x}, ${a.y}, ${a.z}) came back as (${b.x}, ${b.y}, ${b.z})`);
}

test('PDB: 3Dmol reads back the same atoms, names, residues, chains, serials, coordinates and bonds', () => {
  const atoms = protease();
  const subsets = [
    ['every atom', atoms],
    ['the ligand', atoms.filter((a) => a.hetflag && a.resn !== 'HOH')],
    ['chain B and the waters', atoms.filter((a) => a.chain === 'B' || a.resn === 'HOH')],
  ];
  for (const [what, list] of subsets) {
    assert.ok(list.length > 10, what);
    const back = readMolecule(Writers.pdb(list, 'test'), 'pdb');
    assert.equal(back.length, list.length, what);
    assert.deepEqual(back.map(ident), list.map(ident), what);
    list.forEach((a, i) => {
      near(a, back[i], 0.0005, `${what} atom ${i}`);
      assert.equal(back[i].b, a.b, `${what} b-factor of atom ${i}`);
      assert.equal(back[i].icode, a.icode, `${what} insertion code of atom ${i}`);
    });
    const key = (a) => `${a.chain}/${a.resi}/${a.atom}`;
    const before = bondSet(list, key);
    const after = bondSet(back, key);
    assert.ok(before.size > 0, `${what} has bonds`);
    assert.deepEqual([...after].sort(), [...before].sort(), `${what} bonds`);
  }
  // The ligand's bonds come back from CONECT records, not distances.
  const ligand = atoms.filter((a) => a.hetflag && a.resn !== 'HOH');
  const text = Writers.pdb(ligand, '');
  assert.ok(/^CONECT/m.test(text));
  const far = readMolecule(text.replace(/^(HETATM.{24})(.{8})/gm, (m, head, x) => head + (Number(x) * 3).toFixed(3).padStart(8)), 'pdb');
  assert.deepEqual([...bondSet(far, (a) => a.atom)].sort(), [...bondSet(ligand, (a) => a.atom)].sort());
});

test('PDB: atoms without serials are numbered, and serials past 99999 go in hybrid-36', () => {
  const water = readMolecule('3\nw\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n', 'xyz');
  const twice = water.concat(water.map((a) => ({ ...a, model: 1 })));
  const back = readMolecule(Writers.pdb(twice, ''), 'pdb');
  assert.deepEqual(back.map((a) => a.serial), [1, 2, 3, 4, 5, 6]);
  assert.deepEqual(back.map((a) => a.elem), ['O', 'H', 'H', 'O', 'H', 'H']);
  const cases = [[1, '    1'], [99999, '99999'], [100000, 'A0000'], [100001, 'A0001'], [100035, 'A000Z'], [100036, 'A0010']];
  for (const [n, text] of cases) assert.equal(Writers.pdbSerial(n), text, String(n));
});

test('a written file names each source once, in the lines its format allows', () => {
  const atoms = protease().filter((a) => a.resi === 25);
  const head = 'out written by vask from';
  const long = Array.from({ length: 30 }, (_, i) => `/home/someone/work/molecules/model${i}.pdb`);
  const titles = [
    // what, sources
    ['one file shown as sixteen copies', Array(16).fill('/tmp/tw2/tri.cif')],
    ['two files, one of them twice', ['a.pdb', 'b.cif', 'a.pdb']],
    ['thirty long names', long],
  ];
  const formats = [
    // writer, title lines of the text, columns a line may take (whole line)
    ['pdb', (t) => t.split('\n').filter((l) => l.startsWith('REMARK   1 ')), (l) => l.slice('REMARK   1 '.length), 80],
    ['sdf', (t) => [t.split('\n')[0]], (l) => l, 80],
    ['xyz', (t) => [t.split('\n')[1]], (l) => l, Infinity],
  ];
  for (const [what, items] of titles) {
    const distinct = [...new Set(items)];
    for (const [ext, linesOf, textOf, columns] of formats) {
      const text = Writers[ext](atoms, { head, items });
      const lines = linesOf(text);
      for (const l of lines) assert.ok(l.length <= columns, `${what}, ${ext}: ${l.length} columns: ${l}`);
      const title = lines.map(textOf).join(' ');
      const m = /^out written by vask from (.*?)(?: and (\d+) more)?$/.exec(title);
      assert.ok(m, `${what}, ${ext}: ${title}`);
      const named = m[1].split(', ');
      assert.deepEqual(named, distinct.slice(0, named.length), `${what}, ${ext}: each source once, in order`);
      assert.equal(named.length + Number(m[2] || 0), distinct.length, `${what}, ${ext}: the rest counted`);
      if (ext === 'xyz' || distinct.length <= 2) assert.equal(m[2], undefined, `${what}, ${ext}: all named`);
      assert.equal(readMolecule(text, ext).length, atoms.length, `${what}, ${ext}: read back`);
    }
  }
  // Thirty long names are more than PDB's lines hold: some are named, on
  // continued REMARK lines, the rest counted.
  const remarks = Writers.pdb(atoms, { head, items: long }).split('\n').filter((l) => l.startsWith('REMARK'));
  assert.ok(remarks.length > 1, remarks.join('\n'));
  assert.match(remarks[remarks.length - 1], / and \d+ more$/);
  // A name longer than a line goes on in the next; one line is cut.
  const path = '/' + 'x'.repeat(95) + '.pdb';
  const broken = Writers.pdb(atoms, { head, items: [path] }).split('\n').filter((l) => l.startsWith('REMARK'));
  assert.deepEqual(broken.map((l) => l.length <= 80), broken.map(() => true), broken.join('\n'));
  assert.equal(broken.map((l) => l.slice('REMARK   1 '.length)).join(''), head + ' ' + path);
  const first = Writers.sdf(atoms, { head, items: [path] }).split('\n')[0];
  assert.equal(first, (head + ' ' + path).slice(0, 80));
});

test('XYZ: 3Dmol reads back the same elements and coordinates', () => {
  const atoms = protease().filter((a) => a.resi >= 20 && a.resi <= 30);
  const back = readMolecule(Writers.xyz(atoms, 'residues 20-30\nsecond line'), 'xyz');
  assert.equal(back.length, atoms.length);
  atoms.forEach((a, i) => {
    assert.equal(back[i].elem, a.elem);
    near(a, back[i], 0.000005, `atom ${i}`);
  });
});

test('SDF and MOL: 3Dmol reads back the same elements, coordinates and bonds with their orders', () => {
  const caffeineSdf = [
    'caffeine-ish', '  test', '',
    '  5  5  0  0  0  0  0  0  0  0999 V2000',
    '    0.0000    1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0',
    '    1.2000    0.7000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0',
    '    1.2000   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0',
    '   -1.2000   -0.7000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0',
    '   -1.2000    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0',
    '  1  2  2  0  0  0  0', '  2  3  1  0  0  0  0', '  3  4  1  0  0  0  0', '  4  5  1  0  0  0  0',
    '  5  1  3  0  0  0  0', 'M  END', '$$$$', '',
  ].join('\n');
  const small = readMolecule(caffeineSdf, 'sdf');
  const orders = (atoms) => atoms.flatMap((a) => a.bonds.map((b, k) => `${Math.min(a.index, b)}-${Math.max(a.index, b)}:${a.bondOrder[k]}`))
    .filter((v, i, all) => all.indexOf(v) === i).sort();
  const ligand = protease().filter((a) => a.hetflag && a.resn !== 'HOH');
  const big = protease();
  const cases = [
    // what, atoms, writer, which record layout
    ['five atoms with double and triple bonds', small, Writers.sdf, /V2000/],
    ['the same as .mol', small, Writers.mol, /V2000/],
    ['the ligand of the protease', ligand, Writers.sdf, /V2000/],
    ['the whole protease (past 999 atoms)', big, Writers.sdf, /V3000/],
  ];
  for (const [what, atoms, write, layout] of cases) {
    const text = write(atoms, what);
    assert.match(text.split('\n')[3], layout, what);
    const back = readMolecule(text, 'sdf');
    assert.equal(back.length, atoms.length, what);
    assert.deepEqual(back.map((a) => a.elem), atoms.map((a) => a.elem), what);
    atoms.forEach((a, i) => near(a, back[i], 0.00005, `${what} atom ${i}`));
    const reindexed = atoms.map((a, i) => ({ ...a, index: i, bonds: a.bonds.map((b) => atoms.findIndex((o) => o.index === b)) }));
    assert.deepEqual(orders(back), orders(reindexed.map((a) => ({ ...a, bonds: a.bonds.filter((b) => b >= 0),
      bondOrder: a.bondOrder.filter((_, k) => a.bonds[k] >= 0) }))), what);
  }
  assert.equal(/\$\$\$\$/.test(Writers.mol(small, '')), false);
});

test("a movie's words: SECONDS, WIDTH HEIGHT or both, and the size it is written at", () => {
  const cases = [
    // words after the name, seconds, width, height (or the start of the error)
    ['', null, 0, 0],
    ['4', 4, 0, 0],
    ['0.5', 0.5, 0, 0],
    ['1280 720', null, 1280, 720],
    ['2 1920 1080', 2, 1920, 1080],
    ['10 1080 1920', 10, 1080, 1920],
    ['0', /^'0' is not a number of seconds from above 0 to 60/],
    ['61 640 480', /^'61' is not a number of seconds from above 0 to 60/],
    ['640', /^'640' is not a number of seconds/],
    ['1921 1080', /^'1921' is not a width in pixels from 1 to 1920/],
    ['2 640 0', /^'0' is not a height in pixels from 1 to 1920/],
    ['1200 1200', /^a movie is at most 1920 × 1080 pixels \(either way round\), and 1200 × 1200 is not/],
    ['1 2 3 4', /^movie takes a file name, SECONDS and WIDTH HEIGHT, and '1 2 3 4' is more/],
    ['wide', /^'wide' is not a number of seconds/],
  ];
  for (const [words, seconds, width, height] of cases) {
    if (seconds instanceof RegExp) {
      assert.throws(() => Movie.parseArguments(words), (e) => seconds.test(e.message), words);
      continue;
    }
    assert.deepEqual(Movie.parseArguments(words), { seconds, width, height }, words);
  }
  const sizes = [
    // asked, shown, format, written
    [{ width: 0, height: 0 }, { width: 417, height: 350 }, 'mp4', [416, 350]],
    [{ width: 0, height: 0 }, { width: 417, height: 351 }, 'webm', [416, 350]],
    [{ width: 0, height: 0 }, { width: 417, height: 351 }, 'gif', [417, 351]],
    [{ width: 0, height: 0 }, { width: 417, height: 351 }, 'png', [417, 351]],
    [{ width: 1281, height: 721 }, { width: 417, height: 350 }, 'mp4', [1280, 720]],
    [{ width: 1281, height: 721 }, { width: 417, height: 350 }, 'gif', [1281, 721]],
    [{ width: 1, height: 1 }, { width: 417, height: 350 }, 'mp4', [2, 2]],
    // A viewer larger than the largest movie is written at that, its shape kept.
    [{ width: 0, height: 0 }, { width: 3000, height: 1500 }, 'mp4', [1920, 960]],
    [{ width: 0, height: 0 }, { width: 1200, height: 2400 }, 'gif', [960, 1920]],
  ];
  for (const [asked, shown, format, written] of sizes) {
    const got = Movie.movieSize(asked, shown, format);
    assert.deepEqual([got.width, got.height], written, JSON.stringify([asked, shown, format]));
  }
  // A GIF's colours come from frames spread over the whole movie, each once.
  assert.deepEqual(Movie.sampleFrames(180, 12), [0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165]);
  assert.deepEqual(Movie.sampleFrames(3, 12), [0, 1, 2]);
});

test("a movie frame's rows, read from the GL bottom row first, are turned in place", () => {
  // rows, bytes a row: an odd count keeps its middle row, one row stays.
  for (const [rows, row] of [[1, 4], [2, 8], [3, 4], [6, 12]]) {
    const pixels = new Uint8Array(rows * row);
    for (let i = 0; i < pixels.length; i++) pixels[i] = (Math.floor(i / row) * 31 + (i % row)) & 255;
    const turned = Movie.turnRows(pixels.slice(), row, rows);
    for (let y = 0; y < rows; y++) {
      assert.deepEqual(turned.subarray(y * row, (y + 1) * row), pixels.subarray((rows - 1 - y) * row, (rows - y) * row),
        `row ${y} of ${rows}`);
    }
  }
});

test("a movie's turn is 3Dmol's own rotation about the vertical axis", () => {
  const $3Dmol = load3Dmol();
  const start = [1, 2, 3, -50, 0.1, 0.7, -0.2, 0.67];
  const norm = Math.hypot(start[4], start[5], start[6], start[7]);
  for (let k = 4; k < 8; k++) start[k] /= norm;
  for (const degrees of [12, 90, 181, 359]) {
    const half = Math.PI * degrees / 360;
    const q = new $3Dmol.Quaternion(start[4], start[5], start[6], start[7])
      .multiply(new $3Dmol.Quaternion(0, Math.sin(half), 0, Math.cos(half)));
    const got = Output.turned(start, degrees);
    assert.deepEqual(got.slice(0, 4), start.slice(0, 4));
    [q.x, q.y, q.z, q.w].forEach((v, k) => assert.ok(Math.abs(got[4 + k] - v) < 1e-12, `${degrees}°: ${got} vs ${[q.x, q.y, q.z, q.w]}`));
  }
});

test('save hands the host the coordinates of the selection and reports what it wrote', async () => {
  const written = [];
  const writeFile = async (name, data) => {
    assert.equal(typeof data.text, 'string', 'coordinates go as text');
    written.push({ name, text: data.text });
    return name === 'full.pdb' ? { ok: false, error: 'cannot write full.pdb: No space left on device' } : { ok: true };
  };
  const s = session({ files: { 'p.pdb': PROTEASE }, work: 'file:///home/me/work/', writeFile });
  await s.run('load p.pdb');
  const cases = [
    ['save lig.sdf ligand', 'saved lig.sdf (42 atoms)', 'lig.sdf', 42],
    ['save "my files/one.xyz" index 0', 'saved my files/one.xyz (1 atom)', 'my files/one.xyz', 1],
    ['save /home/me/work/all.pdb', 'saved /home/me/work/all.pdb (1912 atoms)', '/home/me/work/all.pdb', 1912],
    ['save full.pdb', 'error: save full.pdb: cannot write full.pdb: No space left on device', 'full.pdb', 1912],
    ['save ../out.pdb', /^error: save \.\.\/out\.pdb: cannot write \.\.\/out\.pdb: the name leaves the working folder/, null],
    ['save /tmp/out.pdb', /^error: save \/tmp\/out\.pdb: cannot write \/tmp\/out\.pdb: it is outside the working folder/, null],
    ['save out.png', /^error: save out\.png: cannot write out\.png: files ending in \.png are not written here/, null],
    ['save none.pdb none', "error: save none.pdb none: 'none' has no atoms, so there is nothing to save", null],
    ['save bad.pdb frobnicate', /^error: save bad\.pdb frobnicate: 'frobnicate' is not a selection word/, null],
  ];
  for (const [script, status, name, atoms] of cases) {
    written.length = 0;
    const got = await s.run(script);
    if (typeof status === 'string') assert.equal(got, status, script);
    else assert.match(got, status, script);
    if (name === null) {
      assert.equal(written.length, 0, `${script} reached the host`);
      continue;
    }
    assert.equal(written.length, 1, script);
    assert.equal(written[0].name, name);
    const format = name.replace(/^.*\./, '');
    assert.equal(readMolecule(written[0].text, format).length, atoms, script);
  }
});

test('without the host, writing statements say why and write nothing', async () => {
  const s = session({ files: { 'p.pdb': PROTEASE }, work: 'file:///home/me/work/', writeFile: null });
  await s.run('load p.pdb');
  assert.equal(await s.run('save x.pdb'),
    'error: save x.pdb: cannot write x.pdb: files are written by the vask program, and this page runs without it');
});

test('png and movie check their names and arguments before drawing anything', async () => {
  const written = [];
  const s = session({ files: { 'p.pdb': PROTEASE }, work: 'file:///home/me/work/', writeFile: async (n) => { written.push(n); return { ok: true }; } });
  await s.run('load p.pdb');
  const cases = [
    ['png', /^error: png: png needs a file name/],
    ['png ../a.png', /^error: png \.\.\/a\.png: cannot write \.\.\/a\.png: the name leaves the working folder/],
    ['png a.jpg', /^error: png a\.jpg: cannot write a\.jpg: files ending in \.jpg are not written here \(this statement writes \.png files\)/],
    ['png a.png 100', /^error: png a\.png 100: png needs both WIDTH and HEIGHT, or neither/],
    ['png a.png 0 100', /^error: png a\.png 0 100: '0' is not a width in pixels from 1 to 4096/],
    ['png a.png 100 5000', /^error: png a\.png 100 5000: '5000' is not a height in pixels from 1 to 4096/],
    ['png a.png 100 100 opaque', /^error: png a\.png 100 100 opaque: png takes a file name, WIDTH HEIGHT, transparent and dpi N/],
    ['png a.png dpi 300 100 100', /^error: png a\.png dpi 300 100 100: png takes a file name, WIDTH HEIGHT, transparent and dpi N/],
    ['png a.png 100 100 dpi', /^error: png a\.png 100 100 dpi: dpi needs a number of dots an inch/],
    ['png a.png dpi 71', /^error: png a\.png dpi 71: '71' is not a resolution from 72 to 1200 dots an inch/],
    ['png a.png transparent dpi 1201', /: '1201' is not a resolution from 72 to 1200/],
    ['png a.png dpi 300 dpi 300', /png takes a file name, WIDTH HEIGHT, transparent and dpi N/],
    ['movie /etc/x.png', /^error: movie \/etc\/x\.png: cannot write \/etc\/x\.png: it is outside the working folder/],
    ['movie m.png 0', /^error: movie m\.png 0: '0' is not a number of seconds from above 0 to 60/],
    ['movie m.png 61', /^error: movie m\.png 61: '61' is not a number of seconds/],
    ['movie m.jpg', /^error: movie m\.jpg: cannot write m\.jpg: files ending in \.jpg are not written here \(this statement writes \.mp4, \.webm, \.gif or \.png files\)/],
    ['movie m.mp4 2 1921 1080', /^error: movie m\.mp4 2 1921 1080: '1921' is not a width in pixels from 1 to 1920/],
    ['movie m.webm 1 2 3 4', /^error: movie m\.webm 1 2 3 4: movie takes a file name, SECONDS and WIDTH HEIGHT/],
    ['png m.mp4', /^error: png m\.mp4: cannot write m\.mp4: files ending in \.mp4 are not written here \(this statement writes \.png files\)/],
  ];
  for (const [script, status] of cases) assert.match(await s.run(script), status, script);
  assert.deepEqual(written, []);
});
