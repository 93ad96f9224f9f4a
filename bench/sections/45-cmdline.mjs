// The script box as a command line (bench/scenario_cmdline.cpp): Ctrl+Space
// to the word completed or the list painted, the page asked for its words each
// time, and Ctrl+Up/Ctrl+Down through a history of 1,000 scripts.
export default function cmdlineSection({ read, ms, verdict, p, table }) {
  const c = read("cmdline.json");
  if (!c) return {};
  const atoms = c.atoms.toLocaleString("en");
  const slowest = c.completions.reduce((a, b) => (b.ms.median > a.ms.median ? b : a));
  const recall = c.recallPainted;
  return {
    title: "The command line",
    goals: [
      [`Ctrl+Space to the word completed or the list shown, ${atoms} atoms, 1,000 scripts of history (median, slowest case)`,
        "≤ 50 ms", ms(slowest.ms.median, 2), verdict(slowest.ms.median, 50, true, "ms")],
      ["Ctrl+Up to the recalled script painted in the box (median)", "≤ 10 ms", ms(recall.median, 3),
        verdict(recall.median, 10, true, "ms")],
    ],
    checks: [["the history of 1,000 scripts was read, every completion came and the walk reached both ends",
      c.history === 1000 && c.errors.length === 0]],
    write() {
      p(`The window with a history of ${c.history.toLocaleString("en")} two-line scripts read at its start, a ` +
        `${atoms}-atom protein shown and a name made with \`select\`. Each Ctrl+Space is a real key event to the ` +
        "script box, timed from the key to the box painted with the completion (or the list of candidates painted); the page is " +
        "asked for its words over the web channel every time. Recall: the whole history walked back and forth a " +
        "key at a time, each key timed to the script in the box; then 60 keys each timed to the box painted with it.");
      p();
      table(["typed", "after Ctrl+Space", "list", "median", "95th percentile", "slowest"],
        c.completions.map((k) => [`\`${k.typed}\``, `\`${k.result}\``, k.listed ? "yes" : "no",
          ms(k.ms.median, 2), ms(k.ms.p95, 2), ms(k.ms.max, 2)]));
      table(["recall", "keys", "median", "95th percentile", "slowest"], [
        ["Ctrl+Up", c.recallBack.count, ms(c.recallBack.median, 3), ms(c.recallBack.p95, 3), ms(c.recallBack.max, 3)],
        ["Ctrl+Down", c.recallForth.count, ms(c.recallForth.median, 3), ms(c.recallForth.p95, 3), ms(c.recallForth.max, 3)],
        ["Ctrl+Up, to the box painted", c.recallPainted.count, ms(c.recallPainted.median, 3), ms(c.recallPainted.p95, 3),
          ms(c.recallPainted.max, 3)],
      ]);
    },
  };
}
