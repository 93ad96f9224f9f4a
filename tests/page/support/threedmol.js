'use strict';
// 3Dmol.js in node, so tests and benchmarks read files with the viewer's own
// parsers and get the atom objects the page works on. Its bundle only peeks
// at a browser while loading (user agent, document); nothing here draws.
const path = require('node:path');

const PAGE = path.join(__dirname, '..', '..', '..', 'page');

let threeDmol = null;

function load3Dmol() {
  if (threeDmol) return threeDmol;
  if (typeof globalThis.window === 'undefined') globalThis.window = globalThis;
  if (typeof globalThis.navigator === 'undefined' || !globalThis.navigator.userAgent) {
    Object.defineProperty(globalThis, 'navigator', { value: { userAgent: 'node' }, configurable: true });
  }
  if (typeof globalThis.document === 'undefined') {
    globalThis.document = {
      createElement: () => ({ getContext: () => null, style: {} }),
      addEventListener() {},
      querySelectorAll: () => [],
      getElementsByTagName: () => [],
      readyState: 'complete',
    };
  }
  threeDmol = require(path.join(PAGE, 'node_modules', '3dmol'));
  return threeDmol;
}

// One molecule as the viewer would hold it: model `id` (0-based, as the
// viewer numbers its models), hydrogens kept; `options` go to 3Dmol's parser.
function readMolecule(text, format, id = 0, options = {}) {
  const $3Dmol = load3Dmol();
  const model = new $3Dmol.GLModel(id, {});
  model.addMolData(text, format, { keepH: true, ...options });
  return model.selectedAtoms({});
}

// A viewer of 3Dmol's own models, as far as addModel goes: what the page's
// readers hand their atoms to.
function modelViewer() {
  const $3Dmol = load3Dmol();
  let ids = 0;
  const add = (data, format, options, frames) => {
    const opts = frames ? { ...options, multimodel: true, frames: true } : options;
    const m = new $3Dmol.GLModel(ids++, opts);
    m.addMolData(data, format, opts);
    return m;
  };
  return {
    addModel: (d, f, o) => add(d, f, o, false),
    addModelsAsFrames: (d, f, o) => add(d, f, o, true),
  };
}

module.exports = { load3Dmol, readMolecule, modelViewer, PAGE };
