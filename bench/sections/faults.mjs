// Faults from outside the program (bench/scenario_faults.cpp): what may stand
// where the command file goes, a disk that fills part-way, files that never
// finish arriving given to load, a renderer that dies.
export default function faultsSection({ read, f, ms, p, table, verdict }) {
  const faults = read("faults.json");
  if (!faults) return {};
  const back = faults.viewerBackMs;
  return {
    title: "Faults from outside",
    write() {
      p("Each fault is tried on the real window. It counts as survived with nothing lost when the window " +
        "goes on, the output box shows the line, what stood in the way (and any file behind a link) is as " +
        "it was, the report names the file and the reason, and the next command reaches the page. " +
        "A disk that fills part-way is a file size limit of 10 bytes (RLIMIT_FSIZE) for one write. " +
        "The renderer is killed with SIGKILL by its process id while caffeine is shown; \"back\" is " +
        "from the kill to the page showing its 24 atoms again, with \"refresh page\" between the five " +
        "kills so that each one is reloaded.");
      p();
      table(["fault", "survived", "time", "what happened"], faults.faults.map((x) => [
        x.name, x.survived ? "yes" : "**no**", x.ms === undefined ? "" : ms(x.ms), x.detail,
      ]));
      p(`Survived ${faults.survived} of ${faults.tried} faults. Viewer back after its renderer died: median ` +
        `${ms(back.median, 0)} of ${back.count} (${faults.viewerBackRuns.map((x) => f(x, 0)).join(", ")} ms).`);
      p();
    },
    goals: [
      ["Viewer back after its renderer dies, median of 5", "≤ 3 s", ms(back.median, 0),
        verdict(back.median, 3000, true, "ms")],
    ],
    checks: [
      ["every fault survived with nothing lost", faults.survived === faults.tried],
      ["the viewer came back after each of 5 renderer kills", back.count === 5],
    ],
  };
}
