// 100,000 generated atoms from the click to the first frame.
export default function ({ read, ms, verdict, p, table }) {
  const vask = read("large-vask.json");
  const smooth = read("large-smooth.json");
  if (!vask) return {};
  const median = vask.toFrameMs.median;
  const row = (name, r) => r ? [name, ms(r.toFrameMs.median, 0), ms(r.toFrameMs.min, 0), ms(r.toFrameMs.max, 0),
    r.runs[0].status] : [name, "n/a", "", "", ""];
  return {
    title: "A 100,000-atom molecule to its first frame",
    goals: [["100,000 generated atoms, load to first frame (median)", "≤ 1 s", ms(median, 0),
      verdict(median, 1000, true, "ms")]],
    checks: [["the 100,000-atom loads showed every atom", [vask, smooth].filter(Boolean).every((r) => r.errors.length === 0)]],
    write() {
      p(`The zig-zag chains of section 6 with ${vask.atoms.toLocaleString("en")} atoms, loaded three times, each ` +
        "from caffeine; time from the send to the second animation frame after the load finished.");
      p();
      table(["page", "median", "min", "max", "status strip"], [
        row("vask as shipped", vask),
        row("vask's page on 3Dmol's own settings", smooth),
      ]);
      p("Where the 2.4 s went before (timed in the page on this machine, under load): reading the text and checking " +
        "it 0.1 s, 3Dmol's XYZ parser 0.2 s, 3Dmol's bonds from distances 1.7 s (it compares every pair in 4.95 Å " +
        "cells kept in nested objects and searches each atom's bond list per pair found), building and drawing ball " +
        "and stick 0.4–1 s. The page now finds the same bonds itself over a flat grid (page/language/bonds.js, " +
        "checked against 3Dmol's on molecules and random boxes) in 0.2 s, and from 50,000 atoms a molecule that is " +
        "not a protein is first drawn as spheres (a quarter of the time of ball and stick); the status strip says " +
        "so and `style` gives any other look.");
      p();
    },
  };
}
