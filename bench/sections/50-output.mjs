// Writing files: png, movie and save (scenario "output").
export default function ({ read, ms, verdict, p, table }) {
  const out = read("output.json");
  if (!out) return {};
  const byWhat = Object.fromEntries(out.cases.map((c) => [c.what, c]));
  const median = (what, key = "doneMs") => (byWhat[what] ? byWhat[what][key].median : NaN);
  const goal = (what, label, limit, key) => [label, `≤ ${limit >= 1000 ? limit / 1000 + " s" : limit + " ms"}`,
    ms(median(what, key), 0), verdict(median(what, key), limit, true, "ms")];
  const pocket = byWhat["pocket, 2000 × 1500 smoothed"] ? [
    goal("pocket, 2000 × 1500 smoothed", "`png pocket.png 2000 1500` smoothed (drawn at 4000 × 3000), the README's pocket (median)", 1000),
    goal("pocket session written", "`save pocket.vsk`, the README's pocket session (median)", 100),
    goal("pocket session restored", "`script pocket.vsk` over another molecule, to the frame that shows it (median)", 1000, "frameMs"),
  ] : [];
  const mb = (bytes) => (bytes >= 1048576 ? `${(bytes / 1048576).toFixed(1)} MB` : `${Math.round(bytes / 1024)} KB`);
  return {
    title: "Writing pictures, movies and coordinates",
    goals: [
      goal("caffeine, viewer size", "`png` at the viewer's size, caffeine (median)", 150),
      goal("protein, viewer size", `\`png\` at the viewer's size, ${out.smallAtoms.toLocaleString("en")}-atom protein (median)`, 150),
      goal("caffeine, 2000 × 2000", "`png` at 2000 × 2000, caffeine (median)", 2000),
      goal("protein, 2000 × 2000", `\`png\` at 2000 × 2000, ${out.smallAtoms.toLocaleString("en")}-atom protein (median)`, 2000),
      goal("caffeine, 6 s turn", "`movie` of 6 s (180 frames), caffeine (median)", 12000),
      goal("100,000 atoms to PDB", `\`save\` of ${out.bigAtoms.toLocaleString("en")} atoms to PDB (median)`, 1000),
      ...pocket,
    ],
    checks: [["every writing statement of the bench wrote its file", out.errors.length === 0 &&
      out.cases.every((c) => c.what === "pocket session restored" || /^saved /.test(c.status))]],
    write() {
      p(`Statements sent through the window to the real page (drawing: ${(out.drawing && out.drawing.quality) || "n/a"}), ` +
        "the file written by the host through the web channel. \"Written\" runs from the page starting the statement " +
        "to the host's answer, when the file is on disk (drawing, averaging down, the pixels as one binary message " +
        "on the host's picture socket, the host's PNG made with libdeflate on a thread of its own, write, fsync and " +
        "rename); \"drawn\" to the second animation frame after it. \"Host held\" is the longest the window's event " +
        "loop went without a 10 ms tick meanwhile: the host's own share (taking the pixels in), the page drawing in " +
        "its own process.");
      p();
      table(["case", "statement", "runs", "written, median", "slowest", "drawn, median", "host held, most", "file"],
        out.cases.map((c) => [c.what, `\`${c.script}\``, c.runs, ms(c.doneMs.median, 0), ms(c.doneMs.max, 0),
          ms(c.frameMs.median, 0), ms(c.hostStallMs.max, 0), mb(c.bytes)]));
      p("Every `png` is smoothed: drawn at 3, 2 or 1 times its size each way (within 16 million pixels and the GL's " +
        "limits; 2 for 2000 × 1500, 3 at the viewer's size, 1 for 4096 × 4096) and averaged down in linear light: " +
        "by a shader pass into the picture's size where llvmpipe has threads (a run without a window) or on a " +
        "graphics card (page/language/averaging.js), else read back and averaged in the page's script, which beat " +
        "the pass on llvmpipe without threads (the window's: 1.24-1.19 s against 1.31-1.32 s for the whole pocket " +
        "picture; with 15 threads the pass 0.77 s against 0.86-1.01 s). Its labels are drawn afresh at the grown " +
        "size. The host writes RGB where the picture is opaque, RGBA where transparent, at libdeflate's level 6 " +
        "(the pocket's 2000 × 1500: level 1 46 ms and 591 KB, 6 60 ms and 524 KB, 9 160 ms and 521 KB; the " +
        "browser's encoder about 300 ms and 636 KB). The web channel carries text only: 12 MB of pixels as base64 " +
        "took it 350-400 ms, the socket 100-150 ms. The pocket's session " +
        "is the page's journal written out as statements; restoring it is `script` of that file after another molecule.");
      p();
      p("A movie's frames are drawn one after another as soon as there is room on the way, each read back from the " +
        "GL and handed to the host as its own pixels on the picture socket while the next is drawn; the host " +
        "encodes the movie with FFmpeg's libraries on a thread of its own (the section on movies has every format).");
      p();
    },
  };
}
