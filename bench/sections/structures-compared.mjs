// Comparing structures in the page (bench/scenario_compare.cpp) with PyMOL
// on the same files beside it (bench/compare_pymol.py).
export default function compareSection({ read, f, ms, p, table, verdict }) {
  const c = read("compare.json");
  if (!c) return {};
  const py = read("compare-pymol.json");
  const byScript = Object.fromEntries(c.cases.map((k) => [k.script, k]));
  const pyBy = py ? Object.fromEntries(py.cases.map((k) => [k.command, k])) : {};
  const work = (script) => (byScript[script] ? byScript[script].doneMs.median : NaN);
  const pymol = (command) => (pyBy[command] ? ms(pyBy[command].median) : "n/a");
  // Each row: vask's statement, PyMOL's command, the goal in ms.
  const rows = [
    ["align model 2, model 1", "align mob, tgt", 10],
    ["align model 2 and name CA, model 1 and name CA", "align mob and name CA, tgt and name CA", null],
    ["rmsd model 2, model 1", "rms_cur two, one", 20],
    ["hbonds chain A, chain B", "distance one and chain A, one and chain B, mode=2", 200],
    ["contacts chain A, chain B", "find_pairs one and chain A, one and chain B, cutoff=4", 200],
    ["hbonds protein", "distance one and polymer, one and polymer, mode=2", null],
  ];
  return {
    title: "Comparing structures",
    goals: rows.filter((r) => r[2] !== null).map(([script, , limit]) => [`\`${script}\` in the page, median`,
      `≤ ${limit} ms`, ms(work(script)), verdict(work(script), limit, true, "ms")]),
    checks: [["every comparing statement of the bench ran without an error",
      c.cases.every((k) => !/^error:/.test(k.status)) && c.errors.length === 0]],
    write() {
      p(`Statements sent through the window to the real page: \`align\` of a protein of ${c.pairAtoms.toLocaleString("en")} ` +
        "atoms (297 residues, three chains of the protease) with a copy turned, shaken and with one residue in " +
        "twenty moved 3 Å (bench/comparepair.mjs), then the tiled protein of " +
        `${c.bigAtoms.toLocaleString("en")} atoms (bench/tiled.mjs): \`rmsd\` of two copies of it loaded side by ` +
        "side, and hydrogen bonds and contacts between its chains A and B (each letter names two chains of the " +
        "tiling). \"Work\" runs from the page starting the statement to its promise, selections included; " +
        "\"drawn\" to the second animation frame after it (align redraws the molecule it moved). PyMOL " +
        `${py ? py.pymol : "(not run)"}, headless (\`pymol -cq\`), times the same questions on the same files in ` +
        "one process, commands only.");
      p();
      table(["statement", "work, median", "drawn, median", "status", "PyMOL", "PyMOL, median"],
        rows.map(([script, command]) => {
          const k = byScript[script];
          return [`\`${script}\``, k ? ms(k.doneMs.median) : "n/a", k ? ms(k.frameMs.median) : "n/a",
            k ? k.status.slice(0, 60) : "", `\`${command}\``, pymol(command)];
        }));
      p("`rmsd` of 100,000 pairs is mostly reading: the two `model N` selections over 200,000 atoms and the " +
        "coordinates of 3Dmol's atom objects, which 3Dmol builds in a form that is slow to read (about 12 ms per " +
        "100,000 atoms in node); the arithmetic itself is under a millisecond. `hbonds` looks for each polar " +
        "atom's bonded neighbours among every atom of its molecule, through a grid built over all of them.");
      p();
    },
  };
}
