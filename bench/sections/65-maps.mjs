// Density maps: the 96 × 76 × 70 X-ray map of Debian's python3-griddataformats
// and a 256³ float map made by the bench, loaded and meshed, carved around
// two atoms, the memory the big map adds and the view turning with a mesh
// of about a million triangles; PyMOL's isomesh of the same maps beside.
export default function ({ read, ms, f, verdict, p, table }) {
  const r = read("maps.json");
  if (!r) return {};
  const byWhat = (what) => r.cases.find((c) => c.what === what);
  const mesh = byWhat("X-ray map, mesh at 1 σ");
  const big = byWhat("256³ map, mesh at 2 σ");
  const carved = byWhat("X-ray map, mesh at 1 σ carved around two atoms");
  const grew = r.pssWithBig.mb - r.pssBeforeBig.mb;
  const fps = r.turning.framesPerSecond;
  const pymol = r.pymol || {};
  const median = (xs) => (xs && xs.length ? [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] : null);
  const pymolMs = (key) => (median(pymol[key]) === null ? "n/a" : ms(median(pymol[key]), 0));
  const goals = [
    ["96 × 76 × 70 X-ray map at 1 σ: mesh on screen, beyond the load (median)", "≤ 100 ms",
      ms(mesh.frameMs.median, 0), verdict(mesh.frameMs.median, 100, true, "ms")],
    ["256³ float map at 2 σ: mesh on screen, beyond the load (median)", "≤ 500 ms",
      ms(big.frameMs.median, 0), verdict(big.frameMs.median, 500, true, "ms")],
    ["X-ray map at 1 σ carved around a ligand of two atoms: on screen (median)", "≤ 50 ms",
      ms(carved.frameMs.median, 0), verdict(carved.frameMs.median, 50, true, "ms")],
    ["PSS the 256³ map adds to the view (its floats are 64 MB)", "≤ 128 MB", `${f(grew, 0)} MB`,
      verdict(grew, 128, true, "MB")],
    [`Turning a mesh of ${(r.turningTriangles || 0).toLocaleString("en")} triangles on software GL, frames drawn a second`,
      "≥ 20", f(fps, 1), verdict(fps, 20, false, "frames/s")],
  ];
  return {
    title: "Density maps",
    goals,
    checks: [["the maps' statements all answered without an error", r.errors.length === 0 &&
      r.cases.every((c) => !/error/.test(c.status))]],
    write() {
      p("Each statement timed from the send to its frame on screen (pixels read back), the map read by the " +
        "host with gemmi and the surface made by the page's own marching cubes; the 256³ map is 6,000 Gaussian " +
        "atoms at random in a 64 Å cell (0.25 Å spacing, P1). PyMOL's figures are its `cmd.load` and " +
        "`cmd.isomesh` followed by `cmd.refresh()` (it makes the mesh when it next draws), timed inside " +
        "Debian's PyMOL run headless on the same machine.");
      p();
      table(["what", "statement", "triangles", "median", "min", "max", "answered (median)"],
        r.cases.map((c) => [c.what, "`" + c.statement + "`", c.triangles >= 0 ? c.triangles.toLocaleString("en") : "",
          ms(c.frameMs.median, 0), ms(c.frameMs.min, 0), ms(c.frameMs.max, 0), ms(c.doneMs.median, 0)]));
      table(["PyMOL", "load", "isomesh (median)"], [
        ["X-ray map at 1 σ", ms(pymol.xrayLoadMs, 0), pymolMs("xrayIsomeshMs")],
        ["256³ map at 2 σ", ms(pymol.bigLoadMs, 0), pymolMs("bigIsomeshMs")]]);
      p(`The window's longest stall while the host read the 256³ map: ${ms(r.bigLoadHostStallMs, 0)}.`);
      p();
      p(`PSS: ${f(r.pssStart.mb, 0)} MB at the start, ${f(r.pssBeforeBig.mb, 0)} MB before the 256³ map, ` +
        `${f(r.pssWithBig.mb, 0)} MB with it, ${f(r.pssMillion.mb, 0)} MB with the turning mesh drawn.`);
    },
  };
}
