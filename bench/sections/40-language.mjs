// The viewer language in the page, drawing included (scenario "language").
export default function ({ read, f, ms, verdict, p, table }) {
  const lang = read("language.json");
  if (!lang) return {};
  const byScript = Object.fromEntries(lang.cases.map((c) => [c.script, c]));
  const median = (script, key = "doneMs") => (byScript[script] ? byScript[script][key].median : NaN);
  const goal = (script, limit) => [`\`${script}\` in the page, ${lang.bigAtoms.toLocaleString("en")} atoms, median`,
    `≤ ${limit} ms`, ms(median(script)), verdict(median(script), limit, true, "ms")];
  return {
    title: "The viewer language in the page",
    goals: [goal("count chain A and resi 10-20", 20), goal("count water within 5 of resi 100", 100)],
    checks: [["every language statement of the bench ran without an error",
      lang.cases.every((c) => !/^error:/.test(c.status)) && lang.errors.length === 0]],
    write() {
      p(`Statements sent through the window to the real page (drawing: ${(lang.drawing && lang.drawing.quality) || "n/a"}), ` +
        `on a generated protein-like structure of ${lang.bigAtoms.toLocaleString("en")} atoms (bench/molecules.mjs, ` +
        `cartoon as loaded) and one of ${lang.smallAtoms.toLocaleString("en")} atoms for surfaces. "Work" runs from ` +
        "the page starting the script to its promise; \"drawn\" to the second animation frame after it, so the " +
        "redraw is in. Each case ran the number of times shown; label cases first undo the one before.");
      p();
      table(["statement", "atoms", "runs", "work, median", "drawn, median", "drawn, slowest", "status"],
        lang.cases.map((c) => [`\`${c.script}\``, c.atoms, c.runs,
          ms(c.doneMs.median), ms(c.frameMs.median), ms(c.frameMs.max), c.status.slice(0, 40)]));
      p(`Loading them: ${ms(lang.bigLoad.toFrameMs, 0)} and ${ms(lang.smallLoad.toFrameMs, 0)} to the first picture. ` +
        "Colouring is 3Dmol rebuilding the cartoon of every atom; the statement's own part (grouping atoms by look, " +
        "one setStyle per look) is a small share. After `label off` the work is done in well under a second; the " +
        "frame after 1,000 labels go away is what takes long in software WebGL, whatever removes them: taking " +
        "their sprites out of the scene or only hiding them costs as much, freeing their textures almost nothing.");
      p();
    },
  };
}
