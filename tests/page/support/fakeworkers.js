'use strict';
// Workers as the page makes them, each running the pool's worker source in a
// context of its own, their messages copied and their buffers moved as the
// browser does.
// failing: each worker's source fails as it starts, as a worker's error
// event tells it.
function fakeWorkers(hardwareConcurrency, failing = false) {
  const vm = require('node:vm');
  const sources = new Map();
  const made = [];
  class Worker {
    constructor(url) {
      this.sent = [];
      made.push(this);
      if (failing) {
        setImmediate(() => this.onerror({ message: 'the source did not run' }));
        return;
      }
      const context = vm.createContext({});
      context.self = context;
      context.postMessage = (data, transfer) => {
        const copy = structuredClone(data, { transfer });
        setImmediate(() => this.onmessage({ data: copy }));
      };
      vm.runInContext(sources.get(url), context);
      this.context = context;
    }
    postMessage(data, transfer) {
      this.sent.push(data);
      if (failing) return;
      const copy = structuredClone(data, { transfer });
      setImmediate(() => this.context.onmessage({ data: copy }));
    }
    terminate() {}
  }
  class Blob { constructor(parts) { this.text = parts.join(''); } }
  const URL = { createObjectURL: (blob) => { const url = `blob:${sources.size}`; sources.set(url, blob.text); return url; } };
  return { host: { Worker, Blob, URL, navigator: { hardwareConcurrency } }, made };
}

module.exports = { fakeWorkers };
