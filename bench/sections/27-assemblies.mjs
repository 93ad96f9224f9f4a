// Assemblies and crystal neighbours (scenario "assembly"): a 60-copy capsid
// built by `assembly 1` to its pixels and spinning, `symmetry 5` on a
// crystal structure.
export default function ({ read, f, ms, verdict, p, table }) {
  const r = read("assembly.json");
  if (!r) return {};
  const atoms = r.assemblyAtoms.toLocaleString("en");
  const fps = r.spinOn.framesPerSecond;
  return {
    title: "Assemblies and crystal neighbours",
    goals: [
      [`\`assembly 1\` of a 60-copy capsid (${atoms} atoms from one copy) to the screen (median of 3)`, "≤ 2 s",
        ms(r.toFrameMs.median, 0), verdict(r.toFrameMs.median, 2000, true, "ms")],
      [`Spinning the ${atoms}-atom capsid, frames drawn a second`, "≥ 20", f(fps, 1), verdict(fps, 20, false, "frames/s")],
      [`\`symmetry 5\` on ${r.crystal} (${r.crystalAtoms.toLocaleString("en")} atoms), the page's work (median of 3)`,
        "≤ 100 ms", ms(r.symmetryWorkMs.median, 0), verdict(r.symmetryWorkMs.median, 100, true, "ms")],
    ],
    checks: [["every assembly and symmetry statement of the bench ran without an error",
      r.errors.length === 0 && r.runs.every((x) => !/error/.test(x.status)) &&
        r.symmetry.every((x) => !/error/.test(x.status))]],
    write() {
      p(`The capsid: the protease tiled to ${r.unitAtoms.toLocaleString("en")} atoms (bench/tiled.mjs) as one ` +
        "asymmetric unit of an mmCIF file whose assembly 1 is the 60 rotations of the icosahedron, written as " +
        "the archive writes a capsid (bench/capsid.mjs): each run loads it from caffeine, then `assembly 1` is " +
        "timed from the send to its pixels read back from the viewer's canvas (see section 10), in the look the " +
        "unit had (cartoon, ligands as balls and sticks). Each copy is a 3Dmol model of its own.");
      p();
      table(["run", "to the screen", "page's work done", "status strip"], r.runs.map((x, i) =>
        [String(i + 1), ms(x.toFrameMs, 0), ms(x.toDoneMs, 0), String(x.status).slice(0, 80)]));
      p(`PSS with the capsid shown: ${f(r.pss.mb, 0)} MB. Spinning it with the button: ${f(fps, 1)} frames drawn a second` +
        (r.spinOn.drawCalls != null ? `, each frame ${r.spinOn.drawCalls} draw calls and ` +
          `${Number(r.spinOn.triangles).toLocaleString("en")} triangles` : "") + ".");
      if (r.spinNear) {
        p(`Spun again at \`zoom 300\`, most of the capsid outside the view: ${f(r.spinNear.framesPerSecond, 1)} ` +
          "frames a second (the page draws at most 30). The frame's time goes to the triangles on screen, in " +
          "the engine's GPU thread (software GL with no rasteriser threads in the window): the vertex shader " +
          "(about a fifth), setting the triangles up, sorting them into tiles and rasterising them (about " +
          "half), the fragment shader " +
          "and the frame's fixed passes (the rest). It is not the pixels (at `zoom 40`, a sixth of them, the " +
          "rate is the same), not the draw calls (two a copy; the copies joined into six draws spun at 7 " +
          "frames a second, as software GL slows down while a long backlog of set-up triangles waits, which " +
          "is why the page flushes software frames every 4,096 triangles, softwareflush.js) and not uploads " +
          "(the copies' geometry is sent once). Measured apart on a loaded machine: a ribbon of two steps a " +
          "residue instead of three (a third fewer triangles) spins at 18-18.7 frames a second, but moves " +
          "about 5 % of the capsid's pixels visibly, so the look was kept.");
      }
      p();
      p(`\`symmetry 5\` on ${r.crystal} (from Debian's pymol test data), each time after \`symmetry off\`: the ` +
        "page's work (finding the copies and making their models) and to the screen.");
      p();
      table(["run", "page's work", "to the screen", "status strip"], r.symmetry.map((x, i) =>
        [String(i + 1), ms(x.workMs, 0), ms(x.toFrameMs, 0), String(x.status).slice(0, 60)]));
    },
  };
}
