// What the viewer does with what it should not be given (bench/scenario_hostile.cpp):
// thousands of view statements in one script, a renderer death with a
// dressed-up protein, and a table of damaged files, hostile statements and
// oversized arguments.
export default function hostileSection({ read, f, ms, p, table, verdict }) {
  const h = read("hostile.json");
  if (!h) return {};
  const views = h.views || [];
  const turns = views.find((v) => /one command/.test(v.name)) || {};
  const cases = h.cases || [];
  const refused = cases.filter((c) => c.error);
  const slowest = cases.reduce((m, c) => Math.max(m, Number.isFinite(c.answeredMs) ? c.answeredMs : Infinity), 0);
  const restart = h.restartMs || {};
  const atoms = (h.atoms || 0).toLocaleString("en");
  const outcome = (c) => {
    if (c.error) return c.status.replace(/^error: .*?: /, "error: ").slice(0, 120).replace(/\|/g, "\\|");
    if (c.atomsAfter !== c.atomsBefore) return `loaded, ${c.atomsAfter} atoms (a load replaces the scene)`;
    return `result: ${c.status.slice(0, 60).replace(/\|/g, "\\|")}`;
  };
  return {
    title: "Hostile input",
    goals: [
      [`2,000 \`rotate y 1\` in one script, ${atoms} atoms in cartoon: to its frame`, "≤ 1 s",
        ms(turns.toFrameMs, 0), verdict(turns.toFrameMs, 1000, true, "ms")],
      ["the statement after it answered, after the script's end", "≤ 100 ms",
        ms(turns.nextAnsweredMs, 0), verdict(turns.nextAnsweredMs, 100, true, "ms")],
      [`renderer death to the viewer drawn again, ${atoms} atoms, colours and 1,000 labels, median`, "≤ 3 s",
        ms(restart.median, 0), verdict(restart.median, 3000, true, "ms")],
      [`bad input: the slowest of ${cases.length} cases answered`, "≤ 5 s", ms(slowest, 0),
        verdict(slowest, 5000, true, "ms")],
    ],
    checks: [
      ["every bad input left the page answering", cases.length > 0 && cases.every((c) => c.alive)],
      ["every refused input kept the scene (atoms before = atoms after)", refused.every((c) => c.sceneKept)],
      ["every renderer death brought the scene back", (h.restarts || []).length > 0 &&
        h.restarts.every((r) => r.sameScene)],
      ["a script of many view statements drew once", views.length > 0 && views.every((v) => v.framesDrawn <= 1)],
    ],
    write() {
      p(`On a generated protein-like structure of ${atoms} atoms (bench/molecules.mjs), in cartoon as loaded, ` +
        `drawing: ${(h.drawing && h.drawing.quality) || "n/a"}. View statements change the view without ` +
        "drawing; the script draws once, in the next animation frame after its end. \"Frame\" is from the page " +
        "starting the script to the second animation frame after it; the next statement (`count all`) is sent " +
        "while the script runs and timed from the script's end to its answer and to its own frame.");
      p();
      table(["script", "statements", "work", "to its frame", "frames drawn", "next answered", "next drawn"],
        views.map((v) => [v.name, v.statements, ms(v.workMs, 0), ms(v.toFrameMs, 0), v.framesDrawn,
          ms(v.nextAnsweredMs, 1), ms(v.nextFrameMs, 0)]));
      p("`zoom 100` fits the view to every atom first, which is 3Dmol going over all of them: a thousand of them " +
        "are the seconds of work in the last row, still with one frame drawn.");
      p();
      const runs = h.restarts || [];
      p(`A renderer death, by SIGKILL, with the protein coloured (\`color spectrum; color white chain B and ` +
        "name CA`), 1,000 labels (`label index 0-999 element`) and the view turned and zoomed; " +
        `${runs.length} deaths 31 s apart (three within a minute stop the reloads). Times from the kill: the ` +
        "engine's new page loaded, the journal's replay begun and ended, and its frame drawn.");
      p();
      table(["death", "page loaded", "replay began", "replay ended", "drawn", "labels", "scene as before"],
        runs.map((r, i) => [i + 1, ms(r.pageLoadedMs, 0), ms(r.replayBeganMs, 0), ms(r.replayEndedMs, 0),
          ms(r.drawnMs, 0), r.labels, r.sameScene ? "yes" : "**no**"]));
      p(`Median to the viewer drawn again: ${ms(restart.median, 0)} (slowest ${ms(restart.max, 0)}). ` +
        "Most of what follows the replay is the first frame: 3Dmol builds the cartoon and 1,000 label textures, " +
        "in software WebGL here.");
      p();
      p(`Bad input: ${cases.length} cases sent one by one through the window with the protein shown. "Answered" ` +
        "is from sending the line to the page's run of it ending; \"scene kept\" compares atoms, molecules and " +
        "labels before and after (a file the viewer could read replaces the scene, as any load does); \"alive\" " +
        "is the page answering a question within 2 s afterwards.");
      p();
      table(["kind", "input", "answered", "error or result", "scene kept", "atoms before → after", "alive"],
        cases.map((c) => [c.kind, c.name, ms(c.answeredMs, 0), outcome(c), c.sceneKept ? "yes" : "no",
          `${c.atomsBefore} → ${c.atomsAfter}`, c.alive ? "yes" : "**no**"]));
      p(`Refused: ${refused.length} of ${cases.length}; the slowest answer took ${ms(slowest, 0)}.`);
      p();
    },
  };
}
