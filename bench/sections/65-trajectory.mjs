// Trajectories: reading every frame beside MDAnalysis and PyMOL, and in the
// window opening, changing frames, playing and memory (scenarios
// "trajectory-read" and "trajectory").
export default function ({ read, ms, f, verdict, p, table }) {
  const reading = read("trajectory-read.json");
  const win = read("trajectory.json");
  if (!reading && !win) return {};
  const rate = (r) => (r && typeof r.framesPerSecond === "number" ? r.framesPerSecond : NaN);
  const fmt = (r) => (r && r.error ? `fails (${r.error})` : f(rate(r), 0));
  const kind = (file) => file.replace(/^.*\./, "").toUpperCase();
  const goals = [];
  for (const row of (reading && reading.rows) || []) {
    goals.push([`${kind(row.file)}: every frame read by the host, frames a second`,
      `≥ MDAnalysis (${fmt(row.MDAnalysis)})`, f(rate(row.vask), 0), verdict(rate(row.vask), rate(row.MDAnalysis), false, "frames/s")]);
  }
  const look = (changes, name) => (changes || []).find((c) => c.look === name);
  if (win) {
    const first = (win.opens || [])[0];
    if (first) goals.push([`\`load ${first.file}\` to its first frame on screen (median)`, "≤ 1 s", ms(first.ms.median, 0),
      verdict(first.ms.median, 1000, true, "ms")]);
    for (const [name, limit] of [["line", 33], ["sphere", 33], ["stick", 50]]) {
      const c = look(win.changes, name);
      if (c) goals.push([`\`frame N\` to on screen at ${win.atoms.toLocaleString("en")} atoms in ${name} (median)`, `≤ ${limit} ms`,
        ms(c.ms.median, 0), verdict(c.ms.median, limit, true, "ms")]);
    }
    for (const c of win.proteinChanges || []) {
      goals.push([`\`frame N\` to on screen at ${win.proteinAtoms.toLocaleString("en")} atoms of protein in ${c.look} (median)`,
        "≤ 100 ms", ms(c.ms.median, 0), verdict(c.ms.median, 100, true, "ms")]);
    }
    for (const c of win.smallChanges || []) {
      goals.push([`\`frame N\` to on screen at ${win.smallAtoms.toLocaleString("en")} atoms in ${c.look} (median)`, "≤ 16 ms",
        ms(c.ms.median, 0), verdict(c.ms.median, 16, true, "ms")]);
    }
    if (win.play) goals.push(["`play 30` in line: trajectory frames shown a second", "≥ 25", f(win.play.seenPerSecond, 1),
      verdict(win.play.seenPerSecond, 25, false, "frames/s")]);
    if (win.memory) {
      const above = win.memory.openMb - win.memory.topologyMb;
      goals.push([`PSS with the ${win.frames}-frame trajectory open, above the topology alone`, "≤ 100 MB", `${f(above)} MB`,
        verdict(above, 100, true, "MB")]);
      const grew = win.memory.afterMoreFramesMb - win.memory.afterFramesMb;
      goals.push(["PSS grown while a second hundred of its frames were shown (flat as frames grow)", "≤ 25 MB",
        `${f(grew)} MB`, verdict(grew, 25, true, "MB")]);
    }
  }
  return {
    title: "Trajectories: XTC, TRR, DCD and NetCDF",
    goals,
    checks: [["every trajectory of the bench was opened", !win || (win.errors.length === 0 &&
      (win.opens || []).every((o) => / frames onto /.test(o.status)))]],
    write() {
      const rows = (reading && reading.rows) || [];
      const atoms = rows.length ? rows[0].vask.atoms : NaN;
      p(`A box of waters of ${Number(atoms).toLocaleString("en")} atoms and ${rows.length ? rows[0].vask.frames : "n/a"} frames, ` +
        "written by MDAnalysis in each format (bench/trajectory_make.py). Reading: every frame of the file from its opening " +
        "on, best of three runs, by vask's host readers (src/trajectory/), by MDAnalysis (each frame's positions) and by " +
        "PyMOL (`load_traj`, which keeps every frame), in the same run (bench/trajectory_read.py). " +
        "The TRR and NetCDF readers take each frame with one pread straight into the floats handed out and turn its " +
        "big-endian bytes round where they lie, four at a time, with the scale factor in the same pass " +
        "(src/trajectory/bigendian.h); MDAnalysis maps the NetCDF file and converts each frame with NumPy.");
      p();
      table(["format", "file", "vask, frames/s", "MDAnalysis, frames/s", "PyMOL, frames/s"],
        rows.map((r) => [kind(r.file), `\`${r.file}\``, f(rate(r.vask), 0), fmt(r.MDAnalysis), fmt(r.PyMOL)]));
      if (!win) return;
      p();
      p("In the window, from the page starting the statement to the frame after its work with the pixels read back: " +
        "the trajectory opened onto the topology (the host finds its frames, the first is read and drawn), and " +
        "`frame N` (the frame asked of the host as float32, written into the atoms and, in line, sphere and stick, " +
        "into the drawing's own vertex buffers where it stands (page/language/inplace.js), then drawn). " +
        "Waters have no cartoon: cartoon is timed on copies of 3aid side by side (bench/trajectory_protein.py), " +
        "which 3Dmol makes anew each frame.");
      p();
      table(["case", "median", "slowest"],
        [...(win.opens || []).map((o) => [`\`load ${o.file}\``, ms(o.ms.median, 0), ms(o.ms.max, 0)]),
          ...(win.changes || []).map((c) => [`\`frame N\`, ${c.look}, ${win.atoms.toLocaleString("en")} atoms`, ms(c.ms.median, 0), ms(c.ms.max, 0)]),
          ...(win.smallChanges || []).map((c) => [`\`frame N\`, ${c.look}, ${win.smallAtoms.toLocaleString("en")} atoms`, ms(c.ms.median, 0), ms(c.ms.max, 0)]),
          ...(win.proteinChanges || []).map((c) => [`\`frame N\`, ${c.look}, ${win.proteinAtoms.toLocaleString("en")} atoms of protein`, ms(c.ms.median, 0), ms(c.ms.max, 0)])]);
      const staged = [...(win.changes || []).map((c) => [c, win.atoms]), ...(win.smallChanges || []).map((c) => [c, win.smallAtoms]),
        ...(win.proteinChanges || []).map((c) => [c, win.proteinAtoms])].filter(([c]) => c.stagesMs);
      if (staged.length) {
        p();
        p("Where a frame change's time goes (medians, ms, on the page's clock): the statement up to asking the host; the " +
          "host's answer (request, the frame read from the file, the float32 bytes in the page); the atoms written; the " +
          "drawing moved (vertex arrays written, the position buffers sent with bufferSubData); the rest of the statement; " +
          "the wait for the animation frame the page draws in; 3Dmol's work before its first draw call; the draw calls; " +
          "the rasteriser (llvmpipe, one thread in the window) finishing, the pixel read back; and the page's next frame, " +
          "which \"on screen\" also waits for. Beside it the same view turned by a degree with no frame change: the draw alone.");
        p();
        const st = (o, k) => (o && typeof o[k] === "number" ? f(o[k], 1) : "n/a");
        table(["look, atoms", "statement", "host", "atoms", "geometry", "rest", "wait for frame", "3Dmol", "draw calls",
          "rasteriser", "next frame", "total", "turn alone", "turn's rasteriser"],
        staged.map(([c, atoms]) => [`${c.look}, ${Number(atoms).toLocaleString("en")}`, st(c.stagesMs, "statement"),
          st(c.stagesMs, "host"), st(c.stagesMs, "atoms"), st(c.stagesMs, "geometry"), st(c.stagesMs, "rest"),
          st(c.stagesMs, "waitFrame"), st(c.stagesMs, "prework"), st(c.stagesMs, "drawCalls"), st(c.stagesMs, "raster"),
          st(c.stagesMs, "nextFrame"), ms(c.ms.median, 0), c.turnMs ? ms(c.turnMs.median, 0) : "n/a",
          st(c.turnStagesMs, "raster")]));
        p();
        p("What is the page's own (statement, host, atoms, geometry, rest) is a few milliseconds; the rest is the draw. " +
          "A frame change cannot be on screen sooner than the same view turned, and \"on screen\" waits for the page's " +
          "next frame after the draw, one 60 Hz interval: at 3,000 atoms a turn alone already takes about 20 ms. Sphere " +
          "meshes instead of impostors (3Dmol's instanced spheres, no depth written by the shader, so the depth test " +
          "could cull) were tried at 47,001 atoms on a loaded machine and drew about 38 times slower on llvmpipe (4.7 s against 0.12 s), so the impostors stay.");
      }
      p();
      if (win.play) p(`\`play 30\` in line for ${f(win.play.seconds, 1)} s: ${f(win.play.drawnPerSecond, 1)} frames drawn a second, ` +
        `${f(win.play.seenPerSecond, 1)} trajectory frames shown a second, counted by the page (play asks the host for the ` +
        "next frame while the one before is drawn, one on its way at a time, and skips to the frame due rather than " +
        "queue; each frame shown is one drawn, so the rate follows the draw in line above).");
      p();
      if (win.memory) p(`PSS of the whole program, each settled for 3 s: the topology alone ${f(win.memory.topologyMb)} MB, ` +
        `with the trajectory open ${f(win.memory.openMb)} MB, after a hundred of its frames were shown ` +
        `${f(win.memory.afterFramesMb)} MB, after another hundred ${f(win.memory.afterMoreFramesMb)} MB.`);
    },
  };
}
