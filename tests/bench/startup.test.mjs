// The report's start-up table writes only figures a start can take.
import test from "node:test";
import assert from "node:assert/strict";
import { startupTable, MILESTONES } from "../../bench/startup.mjs";

const ms = (x, d) => `${x.toFixed(d)} ms`;
const figures = (median, min, max) => ({ median, min, max, p95: max, mean: median, count: 7 });

function startupWith(key, s) {
  const startup = {};
  for (const [, k] of MILESTONES) startup[k] = figures(100, 90, 120);
  startup[key] = s;
  return startup;
}

test("real figures are written as they are, and nothing is named impossible", () => {
  const { rows, impossible } = startupTable(startupWith("toLoadFinishedMs", figures(1163.4, 0, 1723)), ms);
  assert.deepEqual(impossible, []);
  assert.deepEqual(rows.find((r) => r[0] === "page load finished"), ["page load finished", "1163 ms", "0 ms", "1723 ms"]);
  assert.equal(rows.length, MILESTONES.length);
});

// The figure of docs/performance.md that set this off, and its kin.
for (const [what, bad] of [
  ["0 minus the wall clock", -1797898423142],
  ["just below zero", -0.5],
  ["not a number", NaN],
  ["infinite", Infinity],
  ["missing", undefined],
  ["null (never reached)", null],
  ["text", "12"],
]) {
  test(`a minimum that is ${what} is not written, and is named`, () => {
    const { rows, impossible } = startupTable(startupWith("toLoadFinishedMs", figures(1163, bad, 1723)), ms);
    const row = rows.find((r) => r[0] === "page load finished");
    assert.deepEqual(row, ["page load finished", "1163 ms", "n/a", "1723 ms"]);
    assert.deepEqual(impossible, [`page load finished, min: ${bad}`]);
  });
}

test("a milestone missing from the run altogether is named for each figure", () => {
  const startup = startupWith("toShownMs", undefined);
  const { impossible } = startupTable(startup, ms);
  assert.equal(impossible.length, 3);
  assert.ok(impossible.every((s) => s.startsWith("window shown")));
});
