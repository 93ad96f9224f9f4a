// The reply file and the Python client (scenario "replies").
export default function ({ read, ms, verdict, p, table }) {
  const r = read("replies.json");
  if (!r) return {};
  const atoms = r.atoms.toLocaleString("en");
  // The last line of a burst (scenario "burst"), when the run has it.
  const b = read("burst.json");
  const burstGoals = b ? [
    [`last line after ${b.writes} writes in place → its reply (slowest of ${b.bursts})`, "≤ 100 ms",
      ms(b.inPlaceMs.max, 1), verdict(b.inPlaceMs.max, 100, true, "ms")],
    [`last line after ${b.writes} renames → its reply (slowest of ${b.bursts})`, "≤ 100 ms",
      ms(b.renamedMs.max, 1), verdict(b.renamedMs.max, 100, true, "ms")],
  ] : [];
  return {
    title: "Replies to programs",
    goals: [
      ["page finishing a line → `vaskreply.json` written (median)", "≤ 5 ms", ms(r.replyWrittenMs.median, 2),
        verdict(r.replyWrittenMs.median, 5, true, "ms")],
      [`Python client \`run("count all")\` round trip, ${atoms}-atom protein (median)`, "≤ 20 ms",
        ms(r.clientRoundTripMs.median, 1), verdict(r.clientRoundTripMs.median, 20, true, "ms")],
      ...burstGoals,
    ],
    checks: [["every reply of the bench came, with the right count", r.errors.length === 0],
      ...(b ? [["every last line of a burst was answered, with no error from the window", b.errors.length === 0]] : [])],
    write() {
      p(`\`count all\` on a ${atoms}-atom protein, ${r.runs} times sent through the window, from the page's ` +
        "interpreter finishing the line to the host having renamed the new `vaskreply.json` into place (page clock " +
        "brought to the host's by the best of 20 round trips); \"reached the host\" is the web channel's share. " +
        `Then ${r.clientRuns} round trips of clients/python/vask.py in its own process: writing the command file, ` +
        "the host's poke, the page reading and running the line, the reply written and read back (the client looks " +
        "every 2 ms).");
      p();
      table(["measure", "median", "95th percentile", "slowest"], [
        ["line finished → reply reached the host", ms(r.replyArrivedMs.median, 2), ms(r.replyArrivedMs.p95, 2), ms(r.replyArrivedMs.max, 2)],
        ["line finished → reply on disk", ms(r.replyWrittenMs.median, 2), ms(r.replyWrittenMs.p95, 2), ms(r.replyWrittenMs.max, 2)],
        ["client `run(\"count all\")`", ms(r.clientRoundTripMs.median, 1), ms(r.clientRoundTripMs.p95, 1), ms(r.clientRoundTripMs.max, 1)],
      ]);
      if (!b) return;
      p(`Another program writing the command file ${b.writes} times in a row without waiting (in place: open with ` +
        "truncation, write, close, as Python's `open(…, \"wb\")`; or a new file renamed over it), from a thread " +
        "of its own while the window runs, then one more line (`count all`); timed from that line's write to its " +
        `reply on disk, ${b.bursts} bursts each, the line written alone the same way for comparison.`);
      p();
      table(["last line", "median", "95th percentile", "slowest"], [
        ["written alone", ms(b.aloneMs.median, 1), ms(b.aloneMs.p95, 1), ms(b.aloneMs.max, 1)],
        [`after ${b.writes} writes in place`, ms(b.inPlaceMs.median, 1), ms(b.inPlaceMs.p95, 1), ms(b.inPlaceMs.max, 1)],
        [`after ${b.writes} renames`, ms(b.renamedMs.median, 1), ms(b.renamedMs.p95, 1), ms(b.renamedMs.max, 1)],
      ]);
    },
  };
}
