// Picking atoms with the pointer: what a click and a resting pointer take,
// and what making every atom pickable costs a spinning molecule.
export default function ({ read, f, ms, verdict, p, table }) {
  const sizes = [1912, 100000].map((atoms) => ({
    atoms, on: read(`pointer-${atoms}.json`), off: read(`pointer-${atoms}-off.json`),
  })).filter((s) => s.on);
  if (!sizes.length) return {};
  const big = sizes.find((s) => s.atoms === 100000) || sizes[sizes.length - 1];
  const click = big.on.clickToReportMs ? big.on.clickToReportMs.median : NaN;
  const row = (s) => [
    s.atoms.toLocaleString("en"),
    s.on.clickToReportMs ? ms(s.on.clickToReportMs.median) : "n/a",
    s.on.restToNameMs ? ms(s.on.restToNameMs.median) : "n/a",
    `${s.on.clicksThatPicked} of 7`,
    s.on.restingCpu ? `${f(s.on.restingCpu.percentOfCore, 2)} %` : "n/a",
    f(s.on.spin.framesPerSecond), s.off ? f(s.off.spin.framesPerSecond) : "n/a",
    `${f(s.on.spin.percentOfCore, 0)} %`, s.off ? `${f(s.off.spin.percentOfCore, 0)} %` : "n/a",
    ms(s.on.load.toFrameMs, 0), s.off ? ms(s.off.load.toFrameMs, 0) : "n/a",
  ];
  return {
    title: "Picking atoms with the pointer",
    goals: [[`click on an atom to its report, ${big.atoms.toLocaleString("en")} atoms (median of 7)`, "≤ 100 ms",
      ms(click), verdict(click, 100, true, "ms")]],
    checks: [["every click on an atom picked one", sizes.every((s) => s.on.clicksThatPicked === 7)],
      ["picking off picked nothing", sizes.every((s) => !s.off || s.off.clicksThatPicked === 0)]],
    write() {
      p("The zig-zag chains of generated atoms the large-molecule section loads, clicked seven times on atoms spread over the molecule " +
        "(real pointer events through the window): time from the release to the status strip's `picked:`, which " +
        "the page sets in its release handler after 3Dmol has cast the pointer's ray over every pickable atom. " +
        "The resting pointer: from the last move onto an atom to its name beside the pointer, less the 500 ms " +
        "3Dmol waits for the pointer to rest; resting CPU: the program's CPU over 5 s while the pointer rests on an " +
        "atom with its name shown, spin off (the idle figure of section 2 is with no pointer at all). Spinning: frames drawn a second and the program's CPU over 5 s, " +
        "as shipped and with picking off (`?pick=off`), since 3Dmol lists every pickable atom again for each " +
        "frame. Load: the send of `load` to its first frame.");
      p();
      table(["atoms", "click to report", "rest to name", "clicks that picked", "resting CPU", "spin fps", "spin fps, picking off",
        "spin CPU", "spin CPU, picking off", "load", "load, picking off"], sizes.map(row));
    },
  };
}
