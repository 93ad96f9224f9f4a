// Turns the JSON of one bench run into docs/performance.md. Every figure in
// the page comes from that run's files; the goals are the only constants.
//
//   node bench/report.mjs DIR            prints the Markdown
//   node bench/report.mjs --check DIR    exits 1 if a robustness check failed
//
// Sections 1-7 are written here; every bench/sections/*.mjs (in name order)
// adds one more numbered section, its goals and its checks (see there).
import { readFileSync, existsSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { startupTable } from "./startup.mjs";

const args = process.argv.slice(2);
const check = args[0] === "--check";
const dir = check ? args[1] : args[0];
const read = (name) => {
  const path = join(dir, name);
  return existsSync(path) ? JSON.parse(readFileSync(path, "utf8")) : null;
};

const meta = read("meta.json");
const channel = read("channel.json");
const startup = read("startup.json");
const host = read("pickup-host.json");
const poll = read("pickup-poll.json");
const memory = read("memory.json");
const robust = read("robust.json");
const candidates = (read("candidates.json") || []).map((c) => ({ ...c, results: c.files.map(read) }));

const f = (x, digits = 1) => (x === null || x === undefined || Number.isNaN(x) ? "n/a" : Number(x).toFixed(digits));
const ms = (x, d = 1) => `${f(x, d)} ms`;
const yes = (b) => (b ? "yes" : "**no**");
const size = (kb) => (kb >= 1024 ? `${kb / 1024} MB` : `${kb} KB`);

// A goal: value, limit, and whether lower is better.
function verdict(value, limit, lowerIsBetter, unit) {
  const met = lowerIsBetter ? value <= limit : value >= limit;
  if (met) return "met";
  const by = Math.abs(value - limit);
  const pct = (100 * by) / limit;
  return `**missed** by ${f(by, unit === "×" || unit === "MB/s" ? 1 : 2)} ${unit} (${f(pct, 0)} %)`;
}

const out = [];
const p = (s = "") => out.push(s);
const table = (head, rows) => {
  p(`| ${head.join(" | ")} |`);
  p(`| ${head.map(() => "---").join(" | ")} |`);
  for (const r of rows) p(`| ${r.join(" | ")} |`);
  p();
};

// Each section module's default export gets this kit and returns
// { title, write(), goals: [[what, goal, this run, verdict]], checks: [[name, ok]] }
// (all optional); a module whose JSON is missing from the run returns {}.
const kit = { read, meta, f, ms, yes, size, verdict, p, table };
const sectionsDir = join(dirname(fileURLToPath(import.meta.url)), "sections");
const sections = [];
for (const file of existsSync(sectionsDir) ? readdirSync(sectionsDir).filter((n) => n.endsWith(".mjs")).sort() : []) {
  const section = (await import(pathToFileURL(join(sectionsDir, file)).href)).default(kit);
  sections.push({ goals: [], checks: [], ...section });
}

const startupFigures = startupTable(startup, ms);

const robustChecks = [
  ["1,000 commands at full speed", robust.fullSpeed.ok],
  ["1,000 commands 50 ms apart", robust.every50ms.ok],
  ["1 MB script through execute", robust.bigScript.ok],
  ["no error reported by the window", robust.errors.length === 0 && host.errors.length === 0 &&
    poll.errors.length === 0 && memory.errors.length === 0],
  ["every start-up reached a ready viewer", startup.runs.every((r) => r.ok)],
  ["every start-up figure is a time a start can take", startupFigures.impossible.length === 0],
  ["memory runs kept every feature", memory.features.ok],
  ["every engine-setting run finished", candidates.every((c) => c.results.every(Boolean))],
  ...sections.flatMap((s) => s.checks),
];
if (check) {
  const failed = robustChecks.filter(([, ok]) => !ok);
  for (const [name] of failed) console.error(`bench: FAILED: ${name}`);
  process.exit(failed.length ? 1 : 0);
}

const bySize = Object.fromEntries(channel.sizes.map((s) => [s.kb, s]));
const mb1 = bySize[1024];
const linear = bySize[4096].usPerKb / bySize[64].usPerKb;
const offHost = host.idle.spinOff;
const offPoll = poll.idle.spinOff;
const tickPct = (ms) => (100 * 10) / ms; // one 10 ms clock tick, as % of a core
const cpuRatio = offPoll.percentOfCore / offHost.percentOfCore;
const cpuRatioFine = offPoll.percentOfCoreSchedstat / offHost.percentOfCoreSchedstat;
const ready = startup.toViewerReadyMs.median;
const caffeineShown = startup.toCaffeineShownMs ? startup.toCaffeineShownMs.median : NaN;
const caffeine = memory.pssCaffeine.mb;
// What the program would hold with nothing else about (bench/quietpss.h);
// absent where the bench could not read physical pages.
const quietCaffeine = memory.pssCaffeine.quiet?.mb;

const goals = [
  ["Pick-up latency, median", "≤ 10 ms", ms(host.pickup.median), verdict(host.pickup.median, 10, true, "ms")],
  ["Pick-up latency, p95", "≤ 25 ms", ms(host.pickup.p95), verdict(host.pickup.p95, 25, true, "ms")],
  ["Idle CPU, spin off", "≤ 0.5 % of a core", `${f(offHost.percentOfCore, 2)} %`,
    verdict(offHost.percentOfCore, 0.5, true, "points")],
  ["Idle CPU below the 25 Hz poller", "≥ 30×", `${f(cpuRatio, 0)}×`, verdict(cpuRatio, 30, false, "×")],
  quietCaffeine !== undefined
    ? ["PSS with caffeine shown (memory scenario, as alone: upper bound, section 3)", "≤ 280 MB",
      `${f(quietCaffeine, 0)} MB (PSS on this machine ${f(caffeine, 0)} MB)`, verdict(quietCaffeine, 280, true, "MB")]
    : ["PSS with caffeine shown (memory scenario)", "≤ 280 MB", `${f(caffeine, 0)} MB` +
      (memory.pssCaffeine.otherEngineProcesses ? ` (${memory.pssCaffeine.otherEngineProcesses} other engine processes ` +
        "on the machine shared its pages: reads low)" : ""),
    memory.pssCaffeine.otherEngineProcesses ? "not judged in this run" : verdict(caffeine, 280, true, "MB")],
  ["Start to viewer ready", "≤ 1.5 s", ms(ready, 0), verdict(ready, 1500, true, "ms")],
  ["Window start to caffeine on screen (`vask caffeine.xyz`, its pixels read back)", "≤ 1 s",
    ms(caffeineShown, 0), verdict(caffeineShown, 1000, true, "ms")],
  ["Call line + write, 1 MB script", "≥ 50 MB/s", `${f(mb1.mbPerS, 0)} MB/s`,
    verdict(mb1.mbPerS, 50, false, "MB/s")],
  ["Call line + write, time per KB at 4 MB ÷ at 64 KB (linear growth)", "≤ 2×", `${f(linear, 2)}×`,
    verdict(linear, 2, true, "×")],
  ...sections.flatMap((s) => s.goals),
];

p("# Performance");
p();
p("<!-- Written by `make bench` (bench/run and bench/report.mjs). Do not edit: run it again. -->");
p();
p(`Measured on ${meta.date} at commit ${meta.commit}: ${meta.cores} cores (nproc), ${meta.cpu}, ` +
  `${meta.memoryGiB} GiB, Qt ${memory.qt}, under Xvfb with Mesa's software GL. ` +
  `The whole run took ${meta.seconds} s; the load average was ${meta.loadBefore} before it and ` +
  `${meta.loadAfter} after (anything else running on the machine shows up in these figures).`);
p();
p("## How to run");
p();
p("```");
p("make bench");
p("```");
p();
p("It builds the program, runs bench/run under Xvfb and rewrites this file. Each scenario is a fresh " +
  "process of `build/bin/vaskbench`, which sets the engine up as `main()` does (configureBrowserEngine " +
  "before QApplication), shows the real `Form1` and drives it through `vaskScript` and its buttons, " +
  "in a scratch folder so that vaskcmd.js and the generated molecules stay out of the repo. " +
  "`build/bin/vask_channelbench` times the call line and file write alone. " +
  "The bench exits non-zero if a robustness check below fails.");
p();
p("## Goals");
p();
table(["what", "goal", "this run", "verdict"], goals);

p("## 1. Pick-up latency, host pokes against 40 ms polling");
p();
p(`${host.pickup.sent} \`rotate y 1\` commands with random ${host.pickup.gapMs[0]}–${host.pickup.gapMs[1]} ms gaps ` +
  "(a molecule loaded). Latency is from `vaskScript` returning (host wall clock) to `docmd` starting in the " +
  "page (`vaskTrace` t, the page's wall clock). The clocks agree to " +
  `${f(host.clock.pageMinusHostMs, 2)} ms (page minus host, from the fastest of 20 round trips, ` +
  `${f(host.clock.bestRoundTripMs, 2)} ms).`);
p();
table(["page mode", "median", "p95", "max", "min", "ran / sent"], [
  ["host pokes (as shipped)", ms(host.pickup.median), ms(host.pickup.p95), ms(host.pickup.max), ms(host.pickup.min),
    `${host.pickup.count} / ${host.pickup.sent}`],
  ["`?poll=40`, no host help", ms(poll.pickup.median), ms(poll.pickup.p95), ms(poll.pickup.max), ms(poll.pickup.min),
    `${poll.pickup.count} / ${poll.pickup.sent}`],
  ["poller ÷ host", `${f(poll.pickup.median / host.pickup.median)}×`, `${f(poll.pickup.p95 / host.pickup.p95)}×`,
    `${f(poll.pickup.max / host.pickup.max)}×`, "", ""],
]);
const legs = host.pickup.watcherMs.median + host.clock.hostToPageJsMs.median + host.clock.fileReadMs.median;
p("Legs of the host-poke road, each timed on its own in the same run (medians):");
p();
table(["leg", "median", "p95"], [
  ["file write seen by a QFileSystemWatcher (inotify) after vaskScript returns", ms(host.pickup.watcherMs.median, 2), ms(host.pickup.watcherMs.p95, 2)],
  ["host → page JavaScript call (runJavaScript to the script running)", ms(host.clock.hostToPageJsMs.median, 2), ms(host.clock.hostToPageJsMs.p95, 2)],
  ["page reads vaskcmd.js (XMLHttpRequest of the file: URL)", ms(host.clock.fileReadMs.median, 2), ms(host.clock.fileReadMs.p95, 2)],
  ["sum of the three", ms(legs, 2), ""],
  ["whole pick-up", ms(host.pickup.median, 2), ms(host.pickup.p95, 2)],
]);

p("## 2. Idle CPU");
p();
p("CPU time (utime + stime from /proc/PID/stat) of the program and every process whose parent chain " +
  "leads to it, over 10 s with nothing sent, as % of one core. The clock tick is 10 ms, so one tick in " +
  `10 s is ${f(tickPct(offHost.ms), 2)} %; the schedstat column sums the threads' run time in ns as a finer ` +
  "cross-check. Xvfb is not part of the program and is not counted.");
p();
const idleRow = (name, r) => [name, `${f(r.percentOfCore, 2)} %`, `${f(r.percentOfCoreSchedstat, 3)} %`, `${r.pageReads}`,
  Object.entries(r.byType).map(([k, v]) => `${k} ${f(v, 2)}`).join(", ")];
table(["state", "CPU (stat)", "CPU (schedstat)", "page reads in 10 s", "by process (stat, %)"], [
  idleRow("spin off, host pokes", offHost),
  idleRow("spin off, `?poll=40`", offPoll),
  idleRow("spin on, host pokes", host.idle.spinOn),
  idleRow("spin on, `?poll=40`", poll.idle.spinOn),
]);
p(`Spin off, the poller costs ${f(cpuRatio, 0)}× the host-poke page by /proc/PID/stat and ` +
  `${f(cpuRatioFine, 0)}× by schedstat.`);
p();

p("## 3. Memory");
p();
p("PSS from /proc/PID/smaps_rollup summed over the program's processes, 3 s after each step settles. " +
  "USS (private pages) and RSS are shown beside it: PSS shares library pages with any other program " +
  "that maps them, USS does not. The bench waits for earlier engine processes to end before each step and " +
  "counts, at each sample, the processes of other programs that map libQt6WebEngineCore: where that count " +
  "is not 0, the file-backed PSS is split with them and the PSS here is lower than the program's alone.");
p();
p("\"As alone\" is the PSS the program would have with no other program running, whatever runs beside it: " +
  "each resident page of its processes (their physical pages, read from /proc/PID/pagemap) counts once for " +
  "every process that maps it among the program's own and its X server (which maps Mesa and LLVM too, and " +
  "shares the window's pixels), and the share every other process takes is given back. Left out with " +
  "the rest, the machine's own programs' share of libc and the like would lower it a little: it is an " +
  "upper bound of the PSS alone, and the memory goal is judged by it. It needs a bench run with the right " +
  "to read physical page numbers (root); without it the column is empty and the plain PSS is judged, on a " +
  "quiet machine only.");
p();
const asAlone = (m) => m.quiet ? `${f(m.quiet.mb, 0)} MB (` +
  Object.entries(m.quiet.byType).map(([k, v]) => `${k} ${f(v, 0)}`).join(", ") + ")" : "n/a";
const memRow = (name, m) => m ? [name, `${f(m.mb, 0)} MB`, asAlone(m),
  `${f(m.anonMb, 0)} / ${f(m.fileMb, 0)} / ${f(m.shmemMb, 0)} MB`,
  `${f(m.ussMb, 0)} MB`, `${f(m.rssMb, 0)} MB`, `${m.processes}`, `${m.otherEngineProcesses}`,
  Object.entries(m.byType).map(([k, v]) => `${k} ${f(v, 0)}`).join(", ")] : [name, "n/a", "", "", "", "", "", "", ""];
table(["after", "PSS", "PSS as alone (by process)", "PSS anon / file / shmem", "USS", "RSS", "processes",
  "other programs' engine processes", "PSS by process (MB)"], [
  memRow("start (viewer ready)", memory.pssStart),
  memRow("`load caffeine.xyz` (button)", memory.pssCaffeine),
  memRow("loading 10,000 generated atoms", memory.pss10000),
  memRow("loading 100,000 generated atoms", memory.pss100000),
]);

p("## 4. Start-up");
p();
p(`Median of ${startup.runs.length} starts of a fresh process (one unmeasured start before them warms ` +
  "the page cache), each `vask caffeine.xyz`, timed from the moment the parent starts the process. " +
  "\"Viewer ready\" is the page's first `docmd` in `vaskTrace`; the page creates the 3Dmol viewer just " +
  "before it. \"Caffeine on screen\": a script put in the page as its document is made reads the viewer's " +
  "canvas back in the first animation frame after a draw once the viewer holds caffeine's 24 atoms, and " +
  "this is when its pixels were there (readPixels returns once the GL has drawn them).");
p();
table(["milestone", "median", "min", "max"], startupFigures.rows);
if (startupFigures.impossible.length)
  p(`Figures that no start can take, not shown: ${startupFigures.impossible.join("; ")}.`), p();

p("## 5. Call line and command file write");
p();
p("`vask::callLine` then `vask::writeCommandFile` on scripts of viewer statements with CR LF breaks, " +
  "quotes and backslashes; median of repeated runs. The step columns time the parts on the same input: " +
  "prepareScript (line breaks), escapeScript, the system-encoding encode, and the write. callLine is " +
  "prepareScript, then escapeScript, then the join with the head and the tag.");
p();
table(["script", "call line + write", "µs per KB", "MB/s", "callLine", "write (encode + file)",
  "prepare", "escape", "encode"],
  channel.sizes.map((s) => [size(s.kb), ms(s.totalMs, 3), f(s.usPerKb, 1), f(s.mbPerS, 0), ms(s.callLineMs, 3),
    ms(s.writeMs, 3), ms(s.prepareMs, 3), ms(s.escapeMs, 3), ms(s.encodeMs, 3)]));
p(`Growth: the time per KB at 4 MB is ${f(linear, 2)}× the time per KB at 64 KB ` +
  `(1 MB: ${f(bySize[1024].usPerKb / bySize[64].usPerKb, 2)}×), so the cost is linear in the script size above ` +
  `a fixed cost of about ${ms(bySize[1].writeMs, 3)} for opening, truncating and closing the file ` +
  "(which is all there is to the 1 KB case).");
p();

p("## 6. Loading generated molecules");
p();
p("XYZ files of zig-zag hydrocarbon chains generated by the bench (1,000, 10,000 and 100,000 atoms), " +
  "loaded by absolute path with `load`. Time from sending the command to the second animation frame " +
  "after the page finished the load (so the new picture has been drawn); three loads each, each starting " +
  "from caffeine.");
p();
table(["atoms", "median to frame", "min", "max", "of which pick-up", "page done (median run)"],
  Object.entries(memory.loads).map(([atoms, s]) => {
    const mid = [...s.runs].sort((a, b) => a.toFrameMs - b.toFrameMs)[1];
    return [Number(atoms).toLocaleString("en"), ms(s.median, 0), ms(s.min, 0), ms(s.max, 0), ms(mid.pickupMs), ms(mid.toDoneMs, 0)];
  }));

p("## 7. Robustness");
p();
p("Each command is `rotate y 1;echo NAME-i`. A run counts as whole when its tag is a sent tag and its " +
  "script's length and FNV-1a hash (computed in the page by a recorder wrapped around `docmd`) match " +
  "the script sent with that tag. \"Superseded\" are commands overwritten in the file before the page read " +
  "them. The longest stall is the largest gap between ticks of a 10 ms QTimer in the window's event loop.");
p();
const burstRow = (name, b) => [name, `${b.sent}`, `${b.ran}`, `${b.superseded}`, `${b.unknownOrPartial}`, `${b.repeated}`,
  `${b.outOfOrder}`, yes(b.endsOnLast), `${b.pageReads}`, ms(b.sendMs, 0), ms(b.longestStallMs, 0), b.ok ? "pass" : "**FAIL**"];
table(["pace", "sent", "ran", "superseded", "partial or unknown", "run twice", "out of order", "ends on the last",
  "page reads", "sending took", "longest stall", "check"], [
  burstRow("as fast as possible", robust.fullSpeed),
  burstRow("one per 50 ms", robust.every50ms),
]);
const big = robust.bigScript;
table(["1 MB script through execute", "value"], [
  ["script size", `${big.scriptBytes.toLocaleString("en")} characters, ${big.lines.toLocaleString("en")} lines`],
  ["arrived whole (length and hash)", yes(big.arrivedWhole)],
  ["status shows its last echo", yes(big.statusShowsLast)],
  ["execute click handler (call line, output box, file)", ms(big.clickMs, 0)],
  ["of the click, setting the 1 MB line into the output box Text2 (timed again alone)", ms(big.outputBoxMs, 0)],
  ["click to status shown", ms(big.toStatusMs, 0)],
  ["longest event-loop stall", ms(big.longestStallMs, 0)],
  ["check", big.ok ? "pass" : "**FAIL**"],
]);

let number = 7;
for (const section of sections.filter((s) => s.title && s.write)) {
  p(`## ${++number}. ${section.title}`);
  p();
  section.write();
}

p("## Engine settings for memory");
p();
const prof = memory.profile;
p("Profile settings already in effect in this run (read from QWebEngineProfile::defaultProfile()): " +
  `off the record: ${prof.offTheRecord ? "yes" : "no"}; HTTP cache: ` +
  `${["memory", "disk", "none"][prof.httpCacheType] ?? prof.httpCacheType}; spellcheck: ${prof.spellCheck ? "on" : "off"}. ` +
  "Each candidate below is a fresh program with the same memory scenario, then the feature check " +
  "(WebGL, background, spin turns the view), 40 pick-ups and a 10,000-atom load.");
p();
const lowest = (c, get) => Math.min(...c.results.map(get));
const both = (c, get, d = 0) => c.results.map((r) => f(get(r), d)).join(" / ");
const base = candidates.find((c) => c.name === "as configured");
const caf = (r) => r.pssCaffeine.mb;
table(["setting", "Chromium flags / option", "PSS start", "PSS caffeine", "Δ caffeine (lower run)", "USS caffeine",
  "PSS 10k atoms", "processes", "other engine processes", "features", "pick-up median", "10k load"],
  candidates.map((c) => {
    const flags = c.flags || c.options ? `\`${[c.flags, c.options].filter(Boolean).join(" ")}\`` : "—";
    const delta = lowest(c, caf) - lowest(base, caf);
    return [c.name, flags, `${both(c, (r) => r.pssStart.mb)} MB`, `${both(c, caf)} MB`,
      `${delta >= 0 ? "+" : ""}${f(delta, 0)} MB`, `${both(c, (r) => r.pssCaffeine.ussMb)} MB`,
      `${both(c, (r) => r.pss10000.mb)} MB`, `${c.results[0].pssCaffeine.processes}`,
      both(c, (r) => r.pssCaffeine.otherEngineProcesses),
      c.results.every((r) => r.features.ok && r.errors.length === 0) ? "all" : "**lost**",
      `${both(c, (r) => r.pickup.median, 1)} ms`, `${both(c, (r) => r.load10000.toFrameMs)} ms`];
  }));
p("Two runs of each, shown as run 1 / run 2. The spread between the two runs of the unchanged configuration " +
  `is ${f(Math.abs(caf(base.results[0]) - caf(base.results[1])), 0)} MB with caffeine shown; a setting's Δ smaller than ` +
  "the spread is not a finding.");
p();

p("## What dominates each cost");
p();
const legShare = (x) => f((100 * x) / host.pickup.median, 0);
p(`**Pick-up.** Of the ${ms(host.pickup.median)} median, the page's own read of the file takes ` +
  `${ms(host.clock.fileReadMs.median, 2)} (${legShare(host.clock.fileReadMs.median)} %), the host → page JavaScript call ` +
  `${ms(host.clock.hostToPageJsMs.median, 2)} and the file watcher ${ms(host.pickup.watcherMs.median, 2)}; the rest ` +
  `(${ms(host.pickup.median - legs, 2)}) is the scheduling between them (the watcher's signal, the 0 ms poke timer, ` +
  "the read's promise) and the parse. The poller's pick-up is dominated by waiting for its next tick: on average " +
  `half of 40 ms (measured median ${ms(poll.pickup.median)}), and it misses commands sent less than a tick apart ` +
  `(${poll.pickup.notRun} of ${poll.pickup.sent} here).`);
p();
const topIdle = (r) => Object.entries(r.byType).sort((a, b) => b[1] - a[1])[0];
const split = (r) => Object.entries(r.byType).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${f(v, 2)} %`).join(", ");
const spinGap = Math.abs(poll.idle.spinOn.percentOfCore - host.idle.spinOn.percentOfCore) / host.idle.spinOn.percentOfCore;
p(`**Idle CPU.** With spin off the host-poke program reads the file ${offHost.pageReads} times in 10 s (the page's ` +
  `slow safety poll) and uses ${f(offHost.percentOfCore, 2)} % of a core (${split(offHost)}); ` +
  `the poller reads it ${offPoll.pageReads} times, and each read is a file request served by the browser side ` +
  `and answered in the renderer: ${f(offPoll.percentOfCore, 2)} % in all (${split(offPoll)}). With spin on, drawing every ` +
  `frame in software GL costs ${f(host.idle.spinOn.percentOfCore, 0)} % of a core (${split(host.idle.spinOn)}): ` +
  "Qt WebEngine runs the GPU thread, and so Mesa's multi-threaded rasteriser, inside the host process. " +
  (spinGap < 0.1 ? "It is within 10 % in both page modes, so the poller's extra cost is lost in it."
    : `The two page modes differ by ${f(100 * spinGap, 0)} % there.`));
p();
const m = memory.pssCaffeine.byType;
const grew = (k) => (memory.pss10000.byType[k] ?? 0) - (memory.pssCaffeine.byType[k] ?? 0);
p(`**Memory.** With caffeine shown, the host process (Qt, the Chromium browser side and the in-process GPU with ` +
  `Mesa) holds ${f(m.host ?? 0, 0)} MB of the ${f(caffeine, 0)} MB PSS, the renderer ${f(m.renderer ?? 0, 0)} MB` +
  (m.zygote ? ` and the zygotes ${f(m.zygote, 0)} MB` : " (no zygote: the sandbox is off, see browserengine.cpp)") + `. By kind of page it is ${f(memory.pssCaffeine.anonMb, 0)} MB anonymous ` +
  `(heaps: Qt, Chromium, V8, Mesa), ${f(memory.pssCaffeine.fileMb, 0)} MB file-backed (the mapped code of Qt WebEngine, ` +
  `Mesa and the rest, shared between the processes) and ${f(memory.pssCaffeine.shmemMb, 0)} MB shared memory ` +
  `(Chromium's buffers between processes). At start, before any molecule, it is already ${f(memory.pssStart.mb, 0)} MB. Caffeine adds ` +
  `${f(memory.pssCaffeine.mb - memory.pssStart.mb, 0)} MB over start; going from caffeine to 10,000 atoms adds ` +
  `${f(memory.pss10000.mb - memory.pssCaffeine.mb, 0)} MB, of it ${f(grew("renderer"), 0)} MB in the renderer ` +
  `(3Dmol's atoms and geometry) and ${f(grew("host"), 0)} MB in the host (GL buffers on the GPU thread).`);
p();
const st = (k) => startup[k].median;
p(`**Start-up.** Of ${ms(ready, 0)} to a ready viewer, ${ms(st("toFormMs"), 0)} pass before the window exists ` +
  `(exec and linking ${ms(st("processToMainMs"), 0)}, QApplication ${ms(st("toAppMs") - st("processToMainMs"), 0)}, ` +
  `Form1 with the engine ${ms(st("toFormMs") - st("toAppMs"), 0)}); the window is painted at ${ms(st("toShownMs"), 0)}; ` +
  `the remaining ${ms(ready - st("toShownMs"), 0)} is the engine starting its processes and the page loading ` +
  "3Dmol-min.js and creating the viewer.");
p();
{
  const file = mb1.writeMs - mb1.encodeMs;
  const parts = [["building the line (callLine)", mb1.callLineMs], ["encoding it to bytes", mb1.encodeMs],
    ["the file calls (open, truncate, write, close)", file]].sort((x, y) => y[1] - x[1]);
  const join = mb1.callLineMs - mb1.prepareMs - mb1.escapeMs;
  p(`**Call line + write.** At 1 MB the ${ms(mb1.totalMs, 2)} are: ` +
    parts.map(([name, t]) => `${name} ${ms(t, 2)}`).join(", ") + `; the largest is ${parts[0][0]}. ` +
    `Of the line, the line breaks take ${ms(mb1.prepareMs, 2)}, the escapes ${ms(mb1.escapeMs, 2)} and the join ` +
    `${ms(join, 2)}. No one sends megabyte scripts by hand; what matters is that the cost grows linearly ` +
    `(${f(linear, 2)}× per KB from 64 KB to 4 MB). For small scripts the fixed cost of the file calls dominates: ` +
    `${ms(bySize[1].writeMs - bySize[1].encodeMs, 3)} ` +
    "at 1 KB.");
  p();
}
const loadOf = (n) => memory.loads[String(n)];
const perAtom = (n) => (loadOf(n).median - [...loadOf(n).runs].sort((a, b) => a.toFrameMs - b.toFrameMs)[1].pickupMs) / n * 1000;
p(`**Loads.** Pick-up is a few ms of each load; the rest is the page reading and checking the XYZ text, 3Dmol's ` +
  "parser, the page finding the bonds (page/language/bonds.js) and 3Dmol building the geometry: ball and stick up " +
  "to 50,000 atoms, spheres from there (section 9): " +
  `${f(perAtom(1000), 0)} µs per atom at 1,000 atoms, ${f(perAtom(10000), 0)} at 10,000 and ${f(perAtom(100000), 0)} ` +
  "at 100,000.");
p();
p("## Checks of this run");
p();
table(["check", "result"], robustChecks.map(([name, ok]) => [name, ok ? "pass" : "**FAIL**"]));
process.stdout.write(out.join("\n"));
