// Scripts without a window (bench/scenario_batch.cpp): vask -c from process
// start to exit, on the display there is and on a private one, the private
// display's own start, and the run's memory at its peak.
export default function batchSection({ read, f, ms, p, table, verdict }) {
  const b = read("batch.json");
  if (!b) return {};
  const shown = b.onDisplay.ms;
  const own = b.onPrivateDisplay.ms;
  const start = b.privateDisplayStartMs;
  return {
    title: "Scripts without a window",
    goals: [
      [`\`vask -c "${b.script}"\`, process start to exit (median)`, "≤ 1.2 s", ms(shown.median, 0),
        verdict(shown.median, 1200, true, "ms")],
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
      ]);
      table(["peak memory", "PSS", "RSS (pages shared between the processes counted in each)"], [
        ["on the display", `${f(b.peakOnDisplay.pssMb, 0)} MB`, `${f(b.peakOnDisplay.rssMb, 0)} MB`],
        ["on a private display", `${f(b.peakOnPrivateDisplay.pssMb, 0)} MB`,
          `${f(b.peakOnPrivateDisplay.rssMb, 0)} MB`],
      ]);
      p("Where a run's time goes (timed once inside the program while it was built, on the same machine): about 60 ms to " +
        "main, 100 ms for Qt's application (the X connection and GL), 60 ms for the engine and the view, 380 ms " +
        "for the page (the renderer process, 3Dmol-min.js, the viewer), then the line: the load and its first " +
        "drawing, and `png` (drawing 4000 × 3000 in software and averaging it down, the PNG made by the host), " +
        "and 60-100 ms for the process to end. A run without a window starts llvmpipe with a rasteriser thread a " +
        "core (the window keeps none, for spinning): on a loaded machine of 15 cores that took this run from " +
        "1.90-1.96 s to 1.54-1.55 s. The run ends without taking the engine down in order (that " +
        "alone took 150-200 ms): the picture is on disk and the output flushed by then; the renderer is ended by " +
        "its process id, a private display's server by the kernel as vask ends.");
      p();
    },
  };
}
