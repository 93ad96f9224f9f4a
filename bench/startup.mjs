// The start-up table of the report. Every milestone is a time since the
// process was started, so a figure below zero or not a number cannot be
// true: a milestone the child never waited for was once written as 0 minus
// the start's wall-clock time (page load finished, min −1797898423142 ms).
// Such a figure is not written as one; it is named, and fails the bench.

export const MILESTONES = [
  ["main() entered (exec, dynamic linking)", "processToMainMs"],
  ["QApplication made", "toAppMs"],
  ["Form1 made (engine profile, page created, navigation started)", "toFormMs"],
  ["window shown (first paint of Form1)", "toShownMs"],
  ["page load finished", "toLoadFinishedMs"],
  ["viewer ready (first docmd)", "toViewerReadyMs"],
  ["caffeine on screen (its pixels read back)", "toCaffeineShownMs"],
];

export function possibleMs(x) {
  return typeof x === "number" && Number.isFinite(x) && x >= 0;
}

// startup: the scenario's JSON; ms(value, digits) formats a figure.
// Returns { rows: [[milestone, median, min, max]], impossible: ["what: value"] }.
export function startupTable(startup, ms) {
  const impossible = [];
  const rows = MILESTONES.map(([name, key]) => {
    const s = (startup && startup[key]) || {};
    return [name, ...["median", "min", "max"].map((q) => {
      if (possibleMs(s[q])) return ms(s[q], 0);
      impossible.push(`${name}, ${q}: ${s[q]}`);
      return "n/a";
    })];
  });
  return { rows, impossible };
}
