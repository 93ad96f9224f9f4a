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
        "host with gemmi and the surface made by the page's own marching cubes (a map of 262,144 points or more in " +
        "slabs by up to four workers, which keep their slabs for the next level, and send the surface in the " +
        "groups it is drawn in); the 256³ map is 6,000 Gaussian " +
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
      // Where the X-ray mesh's time goes: the page's own entries, and the
      // drawing from the turns of the empty view and of the finished mesh.
      const empty = byWhat("the empty view turned");
      const turned = byWhat("X-ray map, the mesh turned");
      if (empty && turned && r.meshMarchMs) {
        const drawing = turned.frameMs.median - empty.frameMs.median;
        const first = mesh.frameMs.median - mesh.doneMs.median - (turned.frameMs.median - turned.doneMs.median);
        table(["the X-ray mesh at 1 σ, its parts (medians)", "ms"], [
          ["the statement's pick-up and an empty frame to the screen (the empty view turned)", ms(empty.frameMs.median, 0)],
          ["marching cubes in the workers, as the page waits for them", ms(r.meshMarchMs.median, 0)],
          ["the mesh made into the viewer's shape", ms(r.meshShapeMs.median, 0)],
          ["the engine drawing the finished mesh's lines (the mesh turned, less the empty view)", ms(drawing, 0)],
          ["the first frame of a new mesh beyond a turn of it (its buffers sent)", ms(first, 0)],
          ["the whole, to the screen", ms(mesh.frameMs.median, 0)]]);
        p("The drawing is the floor: the window's software GL (llvmpipe, drawing on one thread so that a " +
          "spinning molecule takes at most 60 % of a core) spends on each of the mesh's 187,000 line segments " +
          "and on each pixel they cover about alike (measured apart on a loaded machine: half the lines drew in " +
          "about half the time; the view zoomed out to a quarter took half the time off), and nothing about " +
          "how the lines are handed over moves it: a shader without lighting or fog, the lines as strips, or " +
          "a quarter fewer lines by joining those of a plane's contour that run on straight (0.03 Å at most " +
          "off) all drew within the noise of the lines as they are, and the joining cost the march more than " +
          "it saved. Each segment is one face line of the grid, drawn once, indexed, in four draw calls. The " +
          "first meshes of a map wait for V8 to compile the march in the workers (the first two of these runs " +
          "are the slow ones); the workers march a made-up map as they are made, which the first mesh, asked " +
          "for right after the load, still waits behind.");
        p();
      }
      p(`The window's longest stall while the host read the 256³ map: ${ms(r.bigLoadHostStallMs, 0)}.`);
      p();
      p(`PSS: ${f(r.pssStart.mb, 0)} MB at the start, ${f(r.pssBeforeBig.mb, 0)} MB before the 256³ map, ` +
        `${f(r.pssWithBig.mb, 0)} MB with it, ${f(r.pssMillion.mb, 0)} MB with the turning mesh drawn.`);
    },
  };
}
