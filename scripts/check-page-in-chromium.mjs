// Drives the real page in headless Chromium the way the vask host does:
// writes vaskcmd.js, pokes vaskReadCommandFile(), and reads vaskState().
// Needs Debian's chromium (not installed by install-deps): a check of the page
// in a current Chromium, beside the tests that run it in the program's engine.
//
//   node --experimental-websocket scripts/check-page-in-chromium.mjs [out-dir]
//
// Leaves screenshots in out-dir (default /tmp/vask-page-check).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = path.resolve(here, '../page');
const outDir = path.resolve(process.argv[2] || '/tmp/vask-page-check');
fs.mkdirSync(outDir, { recursive: true });

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vask-page-'));
// The page with its own folders (language/, language/selection/), as the
// build lays it out.
fs.cpSync(pageDir, work, {
  recursive: true,
  filter: (from) => !/node_modules/.test(path.relative(pageDir, from)) &&
    (fs.statSync(from).isDirectory() || /\.(htm|js|css|xyz)$/.test(from)),
});
fs.copyFileSync(path.join(pageDir, 'node_modules/3dmol/build/3Dmol-min.js'), path.join(work, '3Dmol-min.js'));
fs.writeFileSync(path.join(work, 'empty.xyz'), '');
fs.writeFileSync(path.join(work, 'short.xyz'), '3\nwater missing an atom\nO 0 0 0\nH 0.76 0 -0.47\n');
fs.writeFileSync(path.join(work, 'garbage.pdb'), Buffer.from([0, 1, 2, 3, 200, 201, 0, 7, 255, 254]));
fs.writeFileSync(path.join(work, 'words.sdf'), 'this is not\na molecule\nat all\n');
const mols = path.join(work, 'my mols');
fs.mkdirSync(mols);
fs.copyFileSync(path.join(pageDir, 'caffeine.xyz'), path.join(mols, 'caffeine copy.xyz'));
// A 20-residue alpha helix backbone (rough ideal geometry) for the protein look.
const backbone = [['N', 1.6, -28, -0.9], ['CA', 2.3, 0, 0], ['C', 1.6, 28, 0.9], ['O', 2.0, 35, 2.0]];
const chain = [];
for (let i = 0; i < 20; i++) {
  for (const [name, r, phase, dz] of backbone) {
    const a = (i * 100 + phase) * Math.PI / 180;
    const f = (v) => v.toFixed(3).padStart(8);
    chain.push(`ATOM  ${String(chain.length + 1).padStart(5)}  ${name.padEnd(3)} ALA A${String(i + 1).padStart(4)}    ` +
      `${f(r * Math.cos(a))}${f(r * Math.sin(a))}${f(1.5 * i + dz)}  1.00  0.00           ${name[0]}`);
  }
}
fs.writeFileSync(path.join(work, 'chain.pdb'), chain.join('\n') + '\nEND\n');

const cmdFile = path.join(work, 'vaskcmd.js');
const hostLine = (script, tag) => 'docmd("' + script.replace(/\r/g, ';').replace(/\n/g, ';')
  .replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '",' + tag + ')\r\n';
let tagCounter = 0;
const freshTag = () => Number(((++tagCounter) / 1000 + 0.0001234).toPrecision(7));

const profiles = [];
let passed = 0;
let failed = 0;
function check(what, ok, detail) {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${ok || detail === undefined ? '' : ': ' + JSON.stringify(detail)}`);
}

const SOFTWARE_GL = ['--use-gl=swiftshader', '--enable-unsafe-swiftshader'];
// Without a GPU and without the software rasterizer there is no WebGL at all,
// not even through OffscreenCanvas (which --disable-webgl leaves working).
const NO_GL = ['--disable-software-rasterizer'];

async function launch(glArgs) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vask-chromium-'));
  profiles.push(profile);
  const proc = spawn('chromium', ['--headless', '--no-sandbox', '--disable-gpu', ...glArgs,
    '--allow-file-access-from-files', '--remote-debugging-port=0',
    `--user-data-dir=${profile}`, '--window-size=417,392', 'about:blank'],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  proc.stderr.resume();
  const portFile = path.join(profile, 'DevToolsActivePort');
  for (let i = 0; i < 200 && !fs.existsSync(portFile); i++) await sleep(50);
  const port = fs.readFileSync(portFile, 'utf8').split('\n')[0];
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const ws = new WebSocket(targets.find((t) => t.type === 'page').webSocketDebuggerUrl);
  await new Promise((r) => ws.addEventListener('open', r, { once: true }));
  let id = 0;
  const waiting = new Map();
  const consoleErrors = [];
  ws.addEventListener('message', (ev) => {
    const msg = JSON.parse(ev.data);
    if (msg.id && waiting.has(msg.id)) {
      waiting.get(msg.id)(msg);
      waiting.delete(msg.id);
    } else if (msg.method === 'Runtime.consoleAPICalled' && ['error', 'warning'].includes(msg.params.type)) {
      consoleErrors.push(msg.params.args.map((a) => a.value ?? a.description).join(' '));
    } else if (msg.method === 'Runtime.exceptionThrown') {
      consoleErrors.push(msg.params.exceptionDetails.exception?.description || msg.params.exceptionDetails.text);
    }
  });
  const send = (method, params = {}) => new Promise((resolve, reject) => {
    const n = ++id;
    waiting.set(n, (msg) => (msg.error ? reject(new Error(msg.error.message)) : resolve(msg.result)));
    ws.send(JSON.stringify({ id: n, method, params }));
  });
  const evaluate = async (expression) => {
    const r = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
    return r.result.value;
  };
  await send('Runtime.enable');
  await send('Page.enable');
  const close = () => { ws.close(); proc.kill(); };
  return { send, evaluate, consoleErrors, close };
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

async function waitFor(browser, predicate, what) {
  for (let i = 0; i < 200; i++) {
    const state = await browser.evaluate('window.vaskState ? vaskState() : null');
    if (state && predicate(state)) return state;
    await sleep(25);
  }
  const state = await browser.evaluate('window.vaskState ? vaskState() : null');
  check(`${what} (gave up waiting)`, false, state);
  return state;
}

// Writes a command as the host does and pokes the page; returns the state
// once that command has run.
async function command(browser, script) {
  const tag = freshTag();
  fs.writeFileSync(cmdFile, hostLine(script, tag));
  await browser.evaluate('vaskReadCommandFile()');
  return waitFor(browser, (s) => s.lastTag === tag && !s.busy, script);
}

async function screenshot(browser, name) {
  const shot = await browser.send('Page.captureScreenshot', { format: 'png' });
  fs.writeFileSync(path.join(outDir, name), Buffer.from(shot.data, 'base64'));
}

async function open(browser, query = '', injected = true) {
  if (injected) {
    await browser.send('Page.addScriptToEvaluateOnNewDocument', {
      source: `window.vaskCommandFile = ${JSON.stringify({
        url: 'file://' + cmdFile.split('/').map(encodeURIComponent).join('/'), charset: 'utf-8', watched: true,
      })};`,
    });
  }
  await browser.send('Page.navigate', { url: `file://${work}/vaskhost.htm${query}` });
}

async function main() {
  fs.writeFileSync(cmdFile, hostLine('', 0.123));
  const b = await launch(SOFTWARE_GL);
  await open(b);
  let s = await waitFor(b, (st) => st.lastTag === 0.123 && !st.busy, 'start-up line');
  check('WebGL viewer is up', s.webgl === true, s);
  check('black background and no molecule at start', s.background === '#000000' && s.atoms === 0, s);
  check('start-up empty line leaves the status empty', s.status === '', s);
  const box = await b.evaluate(`(() => { const c = document.querySelector('#viewer canvas');
    const r = c.getBoundingClientRect(); return [r.width, r.height, innerWidth, document.getElementById('status').getBoundingClientRect().top]; })()`);
  check('viewer canvas fills the width and reaches the status strip', box[0] === box[2] && Math.abs(box[1] - box[3]) <= 1, box);

  s = await command(b, 'load caffeine.xyz');
  check('caffeine loads with 24 atoms', s.atoms === 24 && s.status === 'caffeine.xyz: 24 atoms, 1 molecule', s);
  await sleep(100);
  await screenshot(b, 'caffeine.png');

  const view0 = s.view;
  s = await command(b, 'rotate x 30');
  check('rotate turns the view', s.view.slice(4).some((q, i) => Math.abs(q - view0[4 + i]) > 1e-3), [view0, s.view]);
  s = await command(b, 'reset');
  check('reset undoes rotations', Math.abs(s.view[7] - 1) < 1e-9 && s.view.slice(4, 7).every((q) => q === 0), s.view);
  const fitted = s.view[3];
  s = await command(b, 'zoom 200');
  check('zoom 200 brings the molecule closer than the fit', s.view[3] > fitted, [fitted, s.view[3]]);
  s = await command(b, 'zoom 100');
  check('zoom 100 is the fit', Math.abs(s.view[3] - fitted) < 1e-6, [fitted, s.view[3]]);

  for (const [colour, want] of [['white', '#ffffff'], ['#f80', '#ff8800'], ['[16,32,48]', '#102030'], ['black', '#000000']]) {
    s = await command(b, `background ${colour}`);
    check(`background ${colour} reads back as ${want}`, s.background === want, s);
  }
  s = await command(b, 'spin');
  const spinView = s.view;
  await sleep(200);
  s = await b.evaluate('vaskState()');
  check('spin turns the molecule by itself', s.spinning && s.view.some((q, i) => q !== spinView[i]), s);
  s = await command(b, 'load "my mols/caffeine copy.xyz"');
  check('a quoted name with spaces loads, spin stays on', s.atoms === 24 && s.spinning, s);
  s = await command(b, 'spin off');
  const stopped = s.view;
  await sleep(200);
  s = await b.evaluate('vaskState()');
  check('spin off stops it', !s.spinning && s.view.every((q, i) => q === stopped[i]), s);

  s = await command(b, 'load chain.pdb');
  check('a protein chain loads', s.atoms === 80, s);
  await sleep(100);
  await screenshot(b, 'chain.png');
  s = await command(b, 'load caffeine.xyz\nstyle sphere\nrotate y 45');
  check('a multi-line script runs through', s.atoms === 24 && s.status === 'caffeine.xyz: 24 atoms, 1 molecule', s);

  const errors = [
    ['load nothere.xyz', /^error: load nothere\.xyz: cannot read \S*nothere\.xyz \(not found or not readable\)/],
    ['load empty.xyz', /^error: load empty\.xyz: the file is empty/],
    ['load short.xyz', /^error: load short\.xyz: the file says it has 3 atoms but has only 2 atom lines/],
    ['load garbage.pdb', /^error: load garbage\.pdb: the file is not a text molecule file/],
    ['load words.sdf', /^error: load words\.sdf: the file is not a readable sdf file/],
    ['wobble', /^error: wobble: 'wobble' is not a command/],
  ];
  for (const [script, want] of errors) {
    s = await command(b, script);
    check(`${script} reports a plain error and keeps caffeine`, want.test(s.status) && s.atoms === 24, s);
  }
  s = await command(b, 'rotate x 10');
  check('the viewer still works after errors', s.status === 'rotate x 10', s);

  // A poke that lands on a torn write: the page reads again and runs the
  // finished line once.
  const tornTag = freshTag();
  const torn = hostLine('echo after the tear', tornTag);
  fs.writeFileSync(cmdFile, torn.slice(0, 12));
  await b.evaluate('vaskReadCommandFile()');
  await sleep(10);
  fs.writeFileSync(cmdFile, torn);
  s = await waitFor(b, (st) => st.lastTag === tornTag, 'torn write');
  const runs = await b.evaluate(`vaskTrace.filter((e) => e.tag === ${tornTag}).length`);
  check('a torn read is retried and the line runs once', s.status === 'echo after the tear'.slice(5) && runs === 1, [s, runs]);

  fs.writeFileSync(cmdFile, 'docmd("echo x",0.1);alert(1)\r\n');
  await b.evaluate('vaskReadCommandFile()');
  s = await waitFor(b, (st) => /^error: the command file/.test(st.status), 'malformed file');
  check('a line with script after the call is refused and reported',
    /vaskcmd\.js is not a docmd call line/.test(s.status) && s.lastTag === tornTag, s);

  const trace = await b.evaluate('vaskTrace.length > 0 && vaskTrace.every((e) => typeof e.t === "number" && e.t > 1.5e12)');
  check('vaskTrace holds epoch times', trace);
  const reads = await b.evaluate('vaskReads');
  check('vaskReads counts reads', reads >= tagCounter, reads);

  // Reloading replays the last line.
  s = await command(b, 'load caffeine.xyz;background #203040');
  const replayTag = s.lastTag;
  await b.send('Page.reload');
  await sleep(200);
  s = await waitFor(b, (st) => st.lastTag === replayTag && !st.busy, 'replay after reload');
  check('a reload replays the last command', s.atoms === 24 && s.background === '#203040', s);

  const realErrors = b.consoleErrors.filter((e) => !/GL Driver Message|GPU stall/.test(e));
  check('no console errors or exceptions', realErrors.length === 0, realErrors);

  // Any size: the viewer follows the browser area.
  await b.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 500, deviceScaleFactor: 1, mobile: false });
  await sleep(300);
  const big = await b.evaluate(`(() => { const c = document.querySelector('#viewer canvas');
    const r = c.getBoundingClientRect(); return [r.width, r.height, document.getElementById('status').getBoundingClientRect().top]; })()`);
  check('the viewer follows a resize', big[0] === 800 && Math.abs(big[1] - big[2]) <= 1, big);
  await screenshot(b, 'resized.png');
  b.close();

  // Bench mode: pokes are ignored and the fast poll picks up changes.
  fs.writeFileSync(cmdFile, hostLine('', 0.5));
  const p = await launch(SOFTWARE_GL);
  await open(p, '?poll=40');
  await waitFor(p, (st) => st.lastTag === 0.5, 'bench start');
  const benchTag = freshTag();
  fs.writeFileSync(cmdFile, hostLine('echo polled', benchTag));
  s = await waitFor(p, (st) => st.lastTag === benchTag, 'bench poll');
  check('?poll=40 picks up a change without a poke', s.status === 'polled', s);
  const before = await p.evaluate('vaskReads');
  await sleep(400);
  const after = await p.evaluate('vaskReads');
  check('?poll=40 reads about 25 times a second', after - before >= 5, [before, after]);
  p.close();

  // No WebGL: the viewer area says so and commands answer in words.
  const n = await launch(NO_GL);
  await open(n, '', false);
  fs.writeFileSync(cmdFile, hostLine('load caffeine.xyz', 0.25));
  s = await waitFor(n, (st) => st.lastTag === 0.25 && !st.busy, 'no WebGL');
  const note = await n.evaluate('document.getElementById("viewer").textContent');
  check('without WebGL the viewer area says so', s.webgl === false && /WebGL is not available/.test(note), [s, note]);
  check('without WebGL a load says why it cannot show', /^error: load caffeine\.xyz: WebGL is not available/.test(s.status), s);
  await screenshot(n, 'nowebgl.png');
  n.close();

  console.log(`${passed} passed, ${failed} failed`);
  await sleep(300);
  for (const dir of [work, ...profiles]) fs.rmSync(dir, { recursive: true, force: true });
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
