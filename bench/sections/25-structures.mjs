// Big protein structures (a real protein tiled to 100,000, 300,000 and
// 1,000,000 atoms with its helices and sheets, bench/tiled.mjs) from the send
// to their pixels on screen in the default look, as PDB and mmCIF; the PSS
// each leaves; the 100,000 spinning in cartoon.
export default function ({ read, f, ms, verdict, p, table }) {
  const sizes = [["100k", 100000, 1000, 400], ["300k", 300000, 2000, 785], ["1m", 1000000, 5000, 1024]];
  const formats = [["pdb", "PDB"], ["cif", "mmCIF"]];
  const runs = {};
  for (const [name] of sizes) for (const [format] of formats) runs[`${name}-${format}`] = read(`structure-${name}-${format}.json`);
  if (!Object.values(runs).some(Boolean)) return {};
  const spin = [1, 2].map((r) => read(`drawing-protein100k-${r}.json`)).filter(Boolean);

  const middle = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const timed = (r) => r && !r.refused && r.toFrameMs;
  const pssOf = (r) => (timed(r) && r.runs.every((x) => x.pss) ? middle(r.runs.map((x) => x.pss.mb)) : null);
  const others = (r) => (timed(r) && r.runs.every((x) => x.pss)
    ? Math.max(...r.runs.map((x) => x.pss.otherEngineProcesses)) : 0);
  const shortStatus = (s) => String(s || "").slice(0, 160);
  const outcome = (r) => !r ? "not run" : r.refused ? `refused: ${shortStatus(r.refused)}` : null;

  const goals = [];
  for (const [name, atoms, limit, pssLimit] of sizes) {
    const n = atoms.toLocaleString("en");
    for (const [format, label] of formats) {
      const r = runs[`${name}-${format}`];
      goals.push([`${n}-atom protein, ${label}, load to the screen in cartoon (median of 3)`, `≤ ${limit / 1000} s`,
        timed(r) ? ms(r.toFrameMs.median, 0) : outcome(r),
        timed(r) ? verdict(r.toFrameMs.median, limit, true, "ms") : r ? "**not met** (refused)" : "not run in this run"]);
    }
    // The larger of the two formats' PSS: a user's file is either.
    const both = formats.map(([format]) => runs[`${name}-${format}`]).filter(timed);
    if (both.length) {
      const pss = Math.max(...both.map(pssOf).filter((x) => x !== null));
      const shared = Math.max(...both.map(others));
      goals.push([`PSS with the ${n}-atom protein shown (median of 3 loads, the larger format)`, `≤ ${pssLimit} MB`,
        `${f(pss, 0)} MB` + (shared ? ` (${shared} other engine processes)` : ""),
        shared ? "not judged in this run" : verdict(pss, pssLimit, true, "MB")]);
    }
  }
  const fps = (r) => r.spinOn.framesPerSecond;
  if (spin.length) {
    const low = Math.min(...spin.map(fps));
    goals.push(["Spinning the 100,000-atom protein in cartoon on software GL, frames drawn a second (lower of two runs)",
      "≥ 20", f(low, 1), verdict(low, 20, false, "frames/s")]);
  }

  const row = (label, r) => {
    if (!r) return [label, "", "not run", "", "", "", "", "", ""];
    const bytes = r.bytes ? `${f(r.bytes / 1048576, 1)} MB` : "";
    if (r.refused) return [label, bytes, `refused: ${shortStatus(r.refused)}`, "", "", "", "", "", ""];
    const v = r.runs.map((x) => x.pss.mb);
    return [label, bytes, ms(r.toFrameMs.median, 0),
      `${ms(r.toFrameMs.min, 0)}–${ms(r.toFrameMs.max, 0)}`, ms(middle(r.runs.map((x) => x.toDoneMs)), 0),
      ms(r.toPageFrameMs.median, 0), `${f(middle(v), 0)} MB (${f(Math.min(...v), 0)}–${f(Math.max(...v), 0)})`,
      String(others(r)), shortStatus(r.runs[0].status)];
  };

  return {
    title: "Big protein structures to the screen",
    goals,
    checks: [["the big structures read showed every atom and drew it",
      Object.values(runs).filter(timed).every((r) => r.errors.length === 0 &&
        r.runs.every((x) => x.litPixels === null || x.litPixels > 0))]],
    write() {
      p("The protease of the tests (3aid, 1,912 atoms in two chains with its 2 helices and 16 strands, from the " +
        "parse-pdb package the page's tests pin) copied on a grid to 100,000, 300,000 and 1,000,000 atoms " +
        "(bench/tiled.mjs; the last copy cut to the count), written by the bench as PDB (hybrid-36 serials past " +
        "99,999, chain letters used again after 62 chains with residue numbers 500 higher, 80 columns) and mmCIF " +
        "(one- to three-letter chain names, `_struct_conf` and `_struct_sheet_range`). Each loaded three times, " +
        "each time from caffeine, in the default look (cartoon, the ligands as balls and sticks). Time from the " +
        "send to the molecule's pixels read back from the viewer's canvas (see section 10); also to the end of " +
        "the page's work (before its draw) and to the page's second animation frame after it, which the rows " +
        "timed before. PSS 2 s after each load, as in section 3.");
      p();
      table(["file", "size", "to the screen (median)", "range", "page's work done", "page's frame", "PSS after the load",
        "other engine processes", "status strip"], [
        ...sizes.flatMap(([name, atoms]) => formats.map(([format, label]) =>
          row(`${atoms.toLocaleString("en")} atoms, ${label}`, runs[`${name}-${format}`]))),
      ]);
      p("A gzipped mmCIF against the same file unpacked, and `fetch` of a code from the cache: the archive " +
        "section's rows.");
      p();
      p("Where the time of the 100,000-atom PDB went, timed in the page (wrappers around 3Dmol's methods, " +
        "`vaskbench large --before/--eval`), three loads each, on this machine with other sessions' builds " +
        "running (load average 8 before, 24–31 after), with 3Dmol's own PDB reader still: before this round, " +
        "3Dmol's reader 1.6–1.7 s (its line parser, bonds and its secondary-structure guess, which runs although " +
        "the file's HELIX and SHEET records then override it), its test of every atom against the default look's " +
        "selections 0.13–0.15 s, `zoomTo` 0.12–0.14 s, the first draw 1.0–1.7 s, of it the cartoon 0.8–1.6 s and " +
        "3Dmol's lists of the atoms that answer the pointer, made again on every draw, 0.11–0.13 s; then 1.2–2.0 s " +
        "from the page's draw to the pixels; 3.7–4.4 s to the screen in all, PSS 333–453 MB. After it: the reader " +
        "1.4–2.1 s, the look 0.10–0.13 s, the first draw 0.43–0.67 s (cartoon 0.40–0.60 s: flat ribbons, a sixth " +
        "of the triangles; no pointer lists: made only when what they come from changes, and then in one pass), " +
        "0.5–0.6 s from the draw to the pixels; 2.4–3.8 s to the screen, PSS 266–278 MB. What is left is the " +
        "reader's (the page's own PDB and mmCIF readers, with the file's helices and sheets and no guess, are " +
        "another change of this round) and the draw's.");
      p();
      p("With the page's own readers (their branch merged at its commit 5f3130b, before it reached main; load " +
        "average 15–22, three loads each): 100,000 atoms 0.82–1.42 s as PDB (median 0.87 s), 0.85–1.80 s as " +
        "mmCIF (0.93 s); 300,000 atoms 1.48–2.29 s (1.96 s) and 1.86–2.08 s (2.03 s); 1,000,000 atoms " +
        "4.23–5.83 s (4.90 s) and 6.70–7.78 s (7.30 s); PSS 201–284, 257–304 and 592–681 MB. For the million " +
        "of mmCIF, timed in the page: 3Dmol's cartoon of it 1.2–2.2 s, `zoomTo` 0.1–0.3 s, and the reading and " +
        "handing over of its atoms the rest (about 4 s).");
      p();
      p("The million generated atoms (section 10) the same way: before, the page's work 1.8–2.3 s, the first draw " +
        "2.2–3.3 s, of it 3Dmol's sphere impostors 1.7–2.6 s and the pointer lists 0.3–0.5 s, then about 2 s to " +
        "the pixels, 6.3–8.8 s in all (load 13); after (load 21–30), the first draw 1.1–1.9 s, of it the " +
        "impostors 0.5–1.3 s (written straight into 3Dmol's geometry where every atom wears the same spheres, " +
        "page/language/viewerspeed.js), 4.0–5.9 s in all (that run had one rasteriser thread), with " +
        "the page's reading (1.9–2.9 s on that loaded machine, 0.7–1.0 s quiet) and the engine's upload and vertices of four million impostor corners on one " +
        "thread (1.5–2 s) the rest.");
      p();
      if (spin.length) {
        const cpu = (r) => r.spinOn.percentOfCore;
        p("Spinning: the 100,000-atom PDB loaded, `style cartoon`, spin on with the button, measured as the caffeine " +
          `of section 8: ${spin.map((r) => f(fps(r), 1)).join(" / ")} frames drawn a second ` +
          `(${spin.map((r) => f(r.spinOn.paintsPerSecond, 1)).join(" / ")} on screen) for ` +
          `${spin.map((r) => f(cpu(r), 0)).join(" / ")} % of a core, ` +
          `${spin.map((r) => f((r.spinOn.byType || {}).host, 0)).join(" / ")} % of it in the program's own process ` +
          "(the engine's GPU thread, where llvmpipe draws).");
        p();
      }
    },
  };
}
