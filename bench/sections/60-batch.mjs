// Scripts without a window (bench/scenario_batch.cpp): vask -c from process
// start to exit, on the display there is and on a private one, the private
// display's own start, and the run's memory at its peak.
export default function batchSection({ read, f, ms, p, table, verdict }) {
  const b = read("batch.json");
  if (!b) return {};
  const shown = b.onDisplay.ms;
  const own = b.onPrivateDisplay.ms;
  const start = b.privateDisplayStartMs;
  const pocket = b.pocketOnDisplay ? b.pocketOnDisplay.ms : null;
  // PyMOL's `pymol -cq` on the same job in this run (bench/pocket_pymol.py);
  // without it, the 0.72-0.77 s it took on this machine before.
  const peer = read("pymol-pocket.json");
  const sameRun = peer && !peer.missing && peer.job ? peer.job.median : null;
  const pymolMs = sameRun === null ? 750 : sameRun;
  const pymol = sameRun === null ? "≤ PyMOL's `-c` (0.75 s)" : `≤ PyMOL's \`-c\` in this run (${ms(sameRun, 0)})`;
  return {
    title: "Scripts without a window",
    goals: [
      ...(pocket ? [["`vask --run pocket.txt 3aid.pdb` (the README's pocket job, its picture 2000 × 1500), " +
        "process start to exit (median)", pymol, ms(pocket.median, 0), verdict(pocket.median, pymolMs, true, "ms")],
      ["its peak PSS", "≤ 400 MB", `${f(b.pocketPeakOnDisplay.pssMb, 0)} MB`,
        verdict(b.pocketPeakOnDisplay.pssMb, 400, true, "MB")]] : []),
      [`\`vask -c "${b.script}"\`, process start to exit (median)`, pymol, ms(shown.median, 0),
        verdict(shown.median, pymolMs, true, "ms")],
      ["its peak PSS", "≤ 400 MB", `${f(b.peakOnDisplay.pssMb, 0)} MB`, verdict(b.peakOnDisplay.pssMb, 400, true, "MB")],
    ],
    checks: [["every run without a window wrote its 2000 × 1500 picture and ended with status 0",
      shown.count > 0 && own.count > 0]],
    write() {
      p(`\`vask -c "${b.script}"\` in a scratch folder holding 3aid.pdb (1,912 atoms), each run a fresh ` +
        "process timed by the bench from starting it to its exit, the picture checked after each. " +
        "One unmeasured run before each set warms the page cache. On the display: the bench's Xvfb, with the " +
        "view's window beyond the screen. Private display: DISPLAY unset, so the run starts an Xvfb of its own " +
        "first; the server's start alone (from starting Xvfb to its word that it takes clients) is timed apart. " +
        "Peak memory: the PSS of the run's processes (vask, its renderer, the private server) sampled every 20 ms " +
        "through one more run.");
      p();
      table(["", "runs", "median", "fastest", "slowest"], [
        ["on the display", shown.count, ms(shown.median, 0), ms(shown.min, 0), ms(shown.max, 0)],
        ["on a private display", own.count, ms(own.median, 0), ms(own.min, 0), ms(own.max, 0)],
        ["the private display's start alone", start.count, ms(start.median, 0), ms(start.min, 0),
          ms(start.max, 0)],
        ...(pocket ? [["the pocket job, on the display", pocket.count, ms(pocket.median, 0), ms(pocket.min, 0),
          ms(pocket.max, 0)]] : []),
      ]);
      table(["peak memory", "PSS", "RSS (pages shared between the processes counted in each)"], [
        ["on the display", `${f(b.peakOnDisplay.pssMb, 0)} MB`, `${f(b.peakOnDisplay.rssMb, 0)} MB`],
        ["on a private display", `${f(b.peakOnPrivateDisplay.pssMb, 0)} MB`,
          `${f(b.peakOnPrivateDisplay.rssMb, 0)} MB`],
        ...(pocket ? [["the pocket job, on the display", `${f(b.pocketPeakOnDisplay.pssMb, 0)} MB`,
          `${f(b.pocketPeakOnDisplay.rssMb, 0)} MB`]] : []),
      ]);
      p("Where a run's time goes: `vask -c \"load 3aid.pdb; png out.png 2000 1500\"` timed once with marks in the " +
        "program and the page against the moment the process was started (the median of three runs on a loaded " +
        "machine, load 5-7, on the display there is): 45 ms to main (loading the libraries), 90 ms for Qt's " +
        "application (the X connection and GL), 50 ms for the engine, its off-the-record profile and the view, " +
        "10 ms to the page's navigation; 30 ms to its HTML, 60 ms before the first script runs, then the scripts: " +
        "3Dmol-min.js 58 ms, the 60 statement groups 40 ms together (0.5-3 ms each, picture.js and spacegroups.js " +
        "the largest: loading them on first use would save at most these 40 ms), vaskhost.js 70 ms (the viewer and its " +
        "GL context); the page's load ends at 515 ms. The line: `load` 80 ms (to 600 ms); `png` 20 ms for the way for " +
        "its pixels (now opened while the page starts), 120 ms growing the viewer to 4000 × 3000 (3Dmol draws the " +
        "scene at each of setWidth and setHeight), 280-310 ms in the drawing's own render call, 190 ms averaging down " +
        "on the GL and reading back, 20 ms handing the 12 MB to the socket and 65 ms for them to reach the host, " +
        "60-65 ms for the PNG (libdeflate) and 3 ms to write it (to 1,355 ms); then 60-70 ms from the program's " +
        "exit call to the kernel's word that it ended (its memory taken down: 20 ms when no picture was drawn). " +
        "Drawing the picture is half of the run; what comes before the first statement is 515 ms, of which " +
        "the program's own start (Qt, the engine, the page's scripts) leaves little to cut. " +
        "The run's processes are the program and one renderer (no zygote where the sandbox is off; a spare " +
        "renderer is not made). Peak memory: 169 MB with `load` alone; the 4000 × 3000 drawing adds 350 MB in the " +
        "program's GPU thread (Chromium's drawing buffer, its kept copy, the depth buffer and the averaging pass's " +
        "copy, each 48 MB) and 20 MB in the renderer. A run without a window starts llvmpipe with a rasteriser " +
        "thread a core (the window keeps none, for spinning): on a loaded machine of 15 cores that took this run " +
        "from 1.90-1.96 s to 1.54-1.55 s. The run ends without taking the engine down in order (that alone took " +
        "150-200 ms): the picture is on disk and the output flushed by then; the renderer is ended by its process " +
        "id, a private display's server by the kernel as vask ends.");
      p();
      p("Those marks were taken with png drawing on the canvas grown to 4000 × 3000. A run without a window now " +
        "draws, as the window does, into a framebuffer of the page's own (page/language/framebuffer.js), its " +
        "colour a texture, with 3Dmol told the drawing's size: no canvas grown or set back (nor the two extra " +
        "draws), no preserved copy of the canvas; the depth is deleted once drawn, and the GL averages down from " +
        "that texture where it stands (no copy of the canvas into one), the texture deleted once the picture's " +
        "pixels are read. Measured back to back on a loaded machine (load 4.8-6.4, 15 cores), medians of the " +
        "bench's seven runs: `vask -c` 1,104 ms and 559 MB PSS at its peak on the canvas, 929 ms and 294 MB so; " +
        "the pocket job 1,260 ms and 578 MB, 1,024 ms and 330 MB. With four workers averaging in script instead " +
        "(the window's way, llvmpipe there having no threads) `vask -c` took 1.06-1.31 s against 1.04-1.10 s " +
        "averaged on the GL with llvmpipe's threads, the picture the same to the byte as the canvas's.");
      p();
    },
  };
}
