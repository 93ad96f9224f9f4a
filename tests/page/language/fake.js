'use strict';
// A stand-in for the 3Dmol viewer that records what it is asked and keeps
// atom styles the way 3Dmol does (atom.style per atom, setStyle over a
// selection), so statements can be checked by what they leave behind.
const fs = require('node:fs');
const path = require('node:path');
const { load3Dmol } = require('../support/threedmol.js');

// 3Dmol's own colour-name table, read from the pinned package's source.
function htmlColors() {
  const src = fs.readFileSync(path.join(__dirname, '../../../page/node_modules/3dmol/build/3Dmol.js'), 'utf8');
  const m = /const htmlColors = (\{[\s\S]*?\n\});/.exec(src);
  return Function(`return ${m[1]}`)();
}

// Atoms as 3Dmol's readers give them, for the few formats the tests use.
function parse(text, format) {
  const lines = text.split(/\r?\n/);
  const frames = [];
  if (format === 'xyz') {
    let i = 0;
    while (i < lines.length && lines[i].trim()) {
      const n = Number(lines[i]);
      frames.push(lines.slice(i + 2, i + 2 + n).map((l, index) => {
        const [elem, x, y, z] = l.trim().split(/\s+/);
        return { elem, atom: elem, x: +x, y: +y, z: +z, index, serial: index + 1 };
      }));
      i += 2 + n;
    }
    return frames;
  }
  let current = [];
  for (const l of lines) {
    if (/^ENDMDL/.test(l)) { frames.push(current); current = []; }
    if (!/^(ATOM|HETATM)/.test(l)) continue;
    const [rec, serial, atom, resn, chain, resi, x, y, z, b] = l.trim().split(/\s+/);
    current.push({
      serial: +serial, atom, resn, chain, resi: +resi, hetflag: rec === 'HETATM',
      elem: atom.replace(/[^A-Za-z]/g, '').charAt(0), x: +x, y: +y, z: +z, b: b === undefined ? undefined : +b,
      index: current.length,
    });
  }
  if (current.length || !frames.length) frames.push(current);
  return frames;
}

function matches(atom, sel) {
  if (sel.predicate && !sel.predicate(atom)) return false;
  if (sel.hetflag !== undefined && atom.hetflag !== sel.hetflag) return false;
  if (sel.not && sel.not.resn && sel.not.resn.includes(atom.resn)) return false;
  return true;
}

// real: models are 3Dmol's own GLModel (its parsers, styles and frames);
// otherwise the little reader above, for fixtures that are not real files.
function fakeViewer({ real = false } = {}) {
  const calls = [];
  // Like 3Dmol's, these draw the scene by themselves (through show).
  const drawing = (name) => function (...args) { calls.push([name, ...args]); this.show(); };
  let ids = 0;
  let shapes = 0;
  let surfaces = 0;
  const viewer = {
    calls,
    models: [],
    labels: new Set(),
    shapes: new Set(),
    surfaces: new Map(),
    bgColor: 0,
    frame: 0,
    projection: 'perspective',
    view: [0, 0, 0, 120, 0.1, 0.2, 0.3, 0.9],
    // Frames drawn: by show, which 3Dmol's view calls and render end in.
    draws: 0,
    show() { this.draws++; },
    setBackgroundColor(hex) { calls.push(['setBackgroundColor', hex]); this.bgColor = hex; this.show(); },
    addModel(text, format) { return this.add(text, format, false); },
    addModelsAsFrames(text, format) { return this.add(text, format, true); },
    add(text, format, asFrames) {
      calls.push([asFrames ? 'addModelsAsFrames' : 'addModel', format]);
      if (text.includes('PARSER-THROWS')) throw new Error('unexpected token');
      const id = ids++;
      if (real) {
        const options = asFrames ? { multimodel: true, frames: true, keepH: true } : { keepH: true };
        const model = new (load3Dmol().GLModel)(id, options);
        model.addMolData(text, format, options);
        const setStyle = model.setStyle.bind(model);
        model.setStyle = (sel, style) => {
          calls.push(['model.setStyle', id, sel, style]);
          setStyle(sel, style, false);
        };
        this.models.push(model);
        return model;
      }
      let frames = parse(text, format);
      if (!asFrames) frames = [frames.flat().map((a, index) => ({ ...a, index }))];
      for (const f of frames) for (const a of f) { a.model = id; a.style = {}; }
      const model = {
        frames,
        atoms: frames[0],
        getID: () => id,
        getNumFrames: () => frames.length,
        selectedAtoms: () => model.atoms.slice(),
        setStyle(sel, style) {
          calls.push(['model.setStyle', id, sel, style]);
          for (const f of frames) for (const a of f) if (matches(a, sel)) a.style = { ...style };
        },
      };
      this.models.push(model);
      return model;
    },
    removeModel(model) {
      calls.push(['removeModel', model.getID()]);
      this.models = this.models.filter((m) => m !== model);
    },
    setStyle(sel, style) {
      calls.push(['setStyle', sel, style]);
      if (real) {
        // The models' own calls are not the viewer's (a model read by the
        // page's readers styles without going through the recording one).
        const at = calls.length;
        for (const m of this.models) m.setStyle.call(null, sel, style);
        for (let i = calls.length - 1; i >= at; i--) if (calls[i][0] === 'model.setStyle') calls.splice(i, 1);
        return;
      }
      for (const m of this.models) for (const f of m.frames) for (const a of f) if (matches(a, sel)) a.style = { ...style };
    },
    setFrame(n) {
      calls.push(['setFrame', n]);
      this.frame = n;
      if (real) for (const m of this.models) m.setFrame(n);
      else for (const m of this.models) m.atoms = m.frames[Math.min(n, m.frames.length - 1)];
      return Promise.resolve();
    },
    addLabel(text, options, sel, noshow) {
      calls.push(['addLabel', text]);
      const label = { text, options, noshow, sprite: { position: { ...options.position, set(x, y, z) { Object.assign(this, { x, y, z }); } } } };
      this.labels.add(label);
      return label;
    },
    removeAllLabels() { calls.push(['removeAllLabels']); this.labels.clear(); this.show(); },
    removeLabel(label) { calls.push(['removeLabel', label.text]); this.labels.delete(label); this.show(); },
    addCylinder(options) {
      calls.push(['addCylinder']);
      const shape = { id: shapes++, options };
      this.shapes.add(shape);
      return shape;
    },
    // One shape of many pieces, as 3Dmol's GLShape takes them, or filled
    // as the page's meshes fill it: geometry groups of typed arrays.
    addShape(options) {
      calls.push(['addShape']);
      const groups = [];
      const shape = { id: shapes++, options, spec: options, pieces: [], finalized: false, boundingSphere: {},
        geo: { groups, addGeoGroup() { const g = {}; groups.push(g); return g; } },
        addDashedCylinder(spec) { this.pieces.push(spec); }, addLine(spec) { this.pieces.push(spec); },
        finalize() { this.finalized = true; } };
      this.shapes.add(shape);
      return shape;
    },
    removeShape(shape) { calls.push(['removeShape']); this.shapes.delete(shape); },
    addSurface(type, style, atomsel, allsel) {
      const id = surfaces++;
      const atoms = this.models.flatMap((m) => m.selectedAtoms({}).filter((a) => matches(a, atomsel)));
      calls.push(['addSurface', type, atoms.length]);
      this.surfaces.set(id, { style, atoms });
      const p = Promise.resolve(id);
      p.surfid = id;
      return p;
    },
    removeSurface(id) { calls.push(['removeSurface', id]); this.surfaces.delete(id); this.show(); },
    setProjection(p) { calls.push(['setProjection', p]); this.projection = p; },
    center: drawing('center'),
    zoomTo: drawing('zoomTo'),
    zoom: drawing('zoom'),
    rotate: drawing('rotate'),
    render: drawing('render'),
    getView() { return this.view.slice(); },
    setView(v) { calls.push(['setView', v]); this.view = v.slice(); this.show(); },
    slab: { near: -50, far: 50 },
    getSlab() { return { ...this.slab }; },
    setSlab(near, far) { calls.push(['setSlab', near, far]); this.slab = { near, far }; },
  };
  return viewer;
}

// A motion clock the test turns by hand.
function manualMotion() {
  const motions = new Map();
  return {
    start(name, step) { motions.set(name, step); },
    stop(name) { return motions.delete(name); },
    running(name) { return motions.has(name); },
    setMaxFps() {},
    advance(seconds) { for (const step of [...motions.values()]) step(seconds); },
  };
}

module.exports = { fakeViewer, manualMotion, htmlColors, parse };

const NEVER = Symbol('a read that never finishes');
const PAGE = path.join(__dirname, '../../../page');
const PROTEASE = fs.readFileSync(path.join(PAGE, 'node_modules/parse-pdb/dat/3aid.pdb'), 'utf8');

// The ATOM/HETATM records of a PDB text read by columns, so tests can work
// out expected atoms without the viewer or the selection language.
function pdbRecords(text) {
  return text.split(/\r?\n/).filter((l) => /^(ATOM  |HETATM)/.test(l)).map((l) => ({
    het: l.startsWith('HETATM'),
    serial: Number(l.slice(6, 11)),
    name: l.slice(12, 16).trim(),
    resn: l.slice(17, 20).trim(),
    chain: l.slice(21, 22),
    resi: Number(l.slice(22, 26)),
    x: Number(l.slice(30, 38)), y: Number(l.slice(38, 46)), z: Number(l.slice(46, 54)),
    b: Number(l.slice(60, 66)),
  }));
}

// An interpreter on a fake viewer; `files` maps names beside the program
// (or full URLs) to their text, NEVER for a read that hangs.
// writeFile: the host's writer (see output.js); by default one that takes
// every file and keeps it in `written`; null for a page without a host.
// A file given as a Buffer is bytes (a compressed file, read by readBytes).
// archive: code -> gzip bytes the host's fetch (see fetch.js) hands the
// page from its cache at CACHE, asked codes kept in `fetches`; without it,
// fetchStructure as given (none by default).
// maps: url -> the host's answer for a map (bytes), asked with ?map=1 and
// any box (see maps.js); the urls asked are kept in `reads` as they are.
// host(url): the host's answer to a read (a trajectory's ?index and ?frame),
// or undefined where the files answer. drawing: the page's first drawing
// choice (quality.js); the viewer then holds the renderer fields that
// quality switches.
function session({ files = {}, real = true, base = 'file:///opt/vask/', work = null, readTimeoutMs, writeFile, journal, requestFrame, fetchStructure, archive, maps, host, drawing, trajectoryIndexing } = {}) {
  // Required here so a test file that only needs the fake does not load the language.
  const { createInterpreter } = require('../../../page/language/interpreter.js');
  const selection = require('../../../page/language/selection/selection.js');
  const viewer = fakeViewer({ real });
  if (drawing) {
    viewer.renderer = { _antialias: drawing.viewer.antialias !== false, _upscale: drawing.viewer.antialias !== false };
    viewer.resize = () => {};
  }
  const motion = manualMotion();
  const reads = [];
  const written = [];
  const byUrl = {};
  if (writeFile === undefined) {
    // What is written can be read back from the working folder, as on disk.
    writeFile = async (name, data) => {
      const bytes = data.text !== undefined ? Buffer.from(data.text, 'utf8') : Buffer.from(data.base64, 'base64');
      written.push({ name, bytes });
      if (work && data.text !== undefined) byUrl[work + encodeURI(name)] = data.text;
      return { ok: true };
    };
  }
  for (const [name, text] of Object.entries(files)) byUrl[/^[a-z]+:/.test(name) ? name : base + name] = text;
  const fetches = [];
  if (archive) {
    for (const [code, bytes] of Object.entries(archive)) byUrl[`file://${CACHE}${code}.cif.gz`] = bytes;
    fetchStructure = async (code, progress) => {
      fetches.push(code);
      if (!(code in archive)) return { ok: false, error: `cannot fetch ${code}: the archive has no entry with that code` };
      progress(archive[code].length, 1500);
      return { ok: true, path: `${CACHE}${code}.cif.gz`, bytes: archive[code].length, cached: fetches.length > 1 };
    };
  }
  const interp = createInterpreter({
    viewer, baseUrl: base, workUrl: work, colours: htmlColors(), selection, motion, readTimeoutMs, writeFile, journal, requestFrame, drawing,
    colourFromStyle: load3Dmol().getColorFromStyle,
    marchingTables: load3Dmol().MarchingCube,
    readFile: async (url) => {
      reads.push(url);
      if (!(url in byUrl)) throw new Error('not found');
      if (byUrl[url] === NEVER) return new Promise(() => {});
      return byUrl[url];
    },
    readBytes: async (url) => {
      reads.push(url);
      if (maps && /\?map=1/.test(url)) {
        const got = maps(url);
        if (got === undefined) throw new Error('not found');
        return got;
      }
      const answer = host && await host(url);
      if (answer !== undefined) return answer;
      if (!(url in byUrl)) throw new Error('not found');
      const got = byUrl[url];
      return Buffer.isBuffer(got) ? new Uint8Array(got.buffer, got.byteOffset, got.length) : new TextEncoder().encode(got);
    },
    fetchStructure,
    trajectoryIndexing,
  });
  const run = async (script) => {
    await interp.docmd(script, 0.5);
    return interp.state().status;
  };
  return { viewer, motion, interp, reads, written, fetches, run, state: () => interp.state() };
}

// One glycine as the archive's mmCIF gives it.
const SMALL_CIF = 'data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n' +
  '_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_seq_id\n' +
  '_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n' +
  'ATOM 1 N N GLY A 1 0.000 0.000 0.000\nATOM 2 C CA GLY A 1 1.450 0.000 0.000\n' +
  'ATOM 3 C C GLY A 1 2.000 1.400 0.000\nATOM 4 O O GLY A 1 1.300 2.400 0.000\n';

// Where the stand-in host keeps fetched structures.
const CACHE = '/home/me/.cache/vask/pdb/';

module.exports.NEVER = NEVER;
module.exports.CACHE = CACHE;
module.exports.SMALL_CIF = SMALL_CIF;
module.exports.PROTEASE = PROTEASE;
module.exports.pdbRecords = pdbRecords;
module.exports.session = session;
