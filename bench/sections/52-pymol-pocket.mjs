// PyMOL beside vask on the README's pocket job, in the same run
// (bench/pocket_pymol.py): its ray and png of the scene at 2000 × 1500
// against the window's png (scenario "output"), and the job as `pymol -cq`
// from start to exit against vask's run without a window (scenario "batch").
export default function ({ read, f, ms, p, table, verdict }) {
  const pymol = read("pymol-pocket.json");
  if (!pymol) return {};
  const output = read("output.json");
  const batch = read("batch.json");
  const pocketPng = output && output.cases.find((c) => c.what === "pocket, 2000 × 1500 smoothed");
  const shown = batch && batch.onDisplay && batch.onDisplay.ms;
  // The goals against PyMOL's job are the section on scripts without a window's.
  const pocketJob = batch && batch.pocketOnDisplay ? batch.pocketOnDisplay.ms : null;
  return {
    title: "PyMOL beside: the README's pocket",
    write() {
      if (pymol.missing) {
        p(`PyMOL was not run: ${pymol.missing}; the rows of vask stand alone in their sections.`);
        p();
        return;
      }
      p(`PyMOL ${pymol.pymol} (Debian's, \`pymol -cq\`, ray-tracing on ${pymol.threads} threads) on the README's ` +
        `pocket (lig ${pymol.atoms.lig} atoms, pocket ${pymol.atoms.pocket}), in the same run as vask's rows: the ` +
        "scene built once in one PyMOL and `ray 2000,1500` and `png pocket.png, width=2000, height=1500, dpi=300, " +
        `ray=1\` timed ${pymol.ray.count} times each; then the job below as a script of its own, ` +
        `\`pymol -cq pocket.pml\`, ${pymol.job.count} fresh processes timed from start to exit after one ` +
        "unmeasured one, and one more with the PSS of its processes sampled every 20 ms. vask's figures are " +
        "the window's `png` (section on writing files; llvmpipe drawing on one thread there) and its runs " +
        "without a window (that section, whose goals are set against PyMOL's job here).");
      p();
      const row = (what, x) => (x ? [what, ms(x.median, 0), ms(x.min, 0), ms(x.max, 0)] : [what, "n/a", "", ""]);
      table(["", "median", "fastest", "slowest"], [
        row("vask, the window: `png pocket.png 2000 1500` (to the file on disk)", pocketPng && pocketPng.doneMs),
        row("PyMOL: `png pocket.png, width=2000, height=1500, dpi=300, ray=1`", pymol.png),
        row("PyMOL: `ray 2000,1500` alone", pymol.ray),
        row("vask: `vask --run pocket.txt 3aid.pdb` (the same job), start to exit", pocketJob),
        row(`vask: \`vask -c "${batch ? batch.script : "n/a"}"\`, start to exit`, shown),
        row("PyMOL: `pymol -cq pocket.pml` (the job below), start to exit", pymol.job),
      ]);
      const peak = (m) => (m ? `${f(m.pssMb, 0)} MB` : "n/a");
      table(["peak PSS", ""], [
        ["vask --run pocket.txt 3aid.pdb, on the display", peak(batch && batch.pocketPeakOnDisplay)],
        [`vask -c "${batch ? batch.script : "n/a"}", on the display`, peak(batch && batch.peakOnDisplay)],
        ["pymol -cq pocket.pml", `${f(pymol.jobPeakPssMb, 0)} MB`],
      ]);
      p("PyMOL's job, in its words:");
      p();
      p("```");
      for (const line of pymol.jobScript) p(line.replace(/^load \S+\//, "load "));
      p("```");
      p();
    },
  };
}
