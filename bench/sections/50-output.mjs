// Writing files: png, movie and save (scenario "output").
export default function ({ read, ms, verdict, p, table }) {
  const out = read("output.json");
  if (!out) return {};
  const byWhat = Object.fromEntries(out.cases.map((c) => [c.what, c]));
  const median = (what, key = "doneMs") => (byWhat[what] ? byWhat[what][key].median : NaN);
  const goal = (what, label, limit, key) => [label, `≤ ${limit >= 1000 ? limit / 1000 + " s" : limit + " ms"}`,
    ms(median(what, key), 0), verdict(median(what, key), limit, true, "ms")];
  const pocket = byWhat["pocket, 2000 × 1500 smoothed"] ? [
    goal("pocket, 2000 × 1500 smoothed", "`png pocket.png 2000 1500` smoothed (drawn at 4000 × 3000), the README's pocket (median)", 500),
    goal("pocket, viewer size smoothed", "`png shot.png` smoothed at the viewer's size, the README's pocket (median)", 100),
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
      if (out.pocketWays) {
        const shown = out.pocketShown ? `${out.pocketShown[0]} × ${out.pocketShown[1]}` : "the viewer's size";
        const wayRows = (ways, size) => ways.map((w) => [size, w.way,
          w.samples ? `${w.samples} samples a pixel` : `${w.factor}× each way`,
          w.steps.map((s) => `${s.step} ${ms(s.median, 0)}`).join(" · "), ms(w.totalMs.median, 0),
          w.lit.toLocaleString("en")]);
        p("Where the pocket's picture goes, step by step in the page (each way timed " +
          `${out.pocketWays[0].totalMs.count} times, medians; "draw" waits for the GL with a one-pixel read): ` +
          "on the canvas as 3Dmol draws it (grown to the drawing's size, 3Dmol's textures made afresh at the " +
          "draw and copied to the canvas), averaged down on the GL or in script; into a framebuffer of the " +
          "page's own at the same size with the canvas left as it is, averaged in script; multisampled at the " +
          "picture's own size (WebGL 2's renderbufferStorageMultisample, resolved by blitFramebuffer). Lit: " +
          "pixels not of the background's colour.");
        p();
        table(["picture", "way", "drawn", "steps", "page's part", "lit pixels"],
          [...wayRows(out.pocketWays, "2000 × 1500"), ...wayRows(out.pocketShownWays || [], shown)]);
        const hostPart = out.pocketHost;
        const mine = out.pocketWays.find((w) => /averaged by workers/.test(w.way)) ||
          out.pocketWays.find((w) => /^own framebuffer/.test(w.way));
        const whole = median("pocket, 2000 × 1500 smoothed");
        if (hostPart && mine) {
          p(`The host's part of the same picture, on its pixels: the PNG made ${ms(hostPart.encodeMs.median, 0)} ` +
            `(libdeflate level 6, ${Math.round(hostPart.bytes / 1024)} KB), the file written, synced and renamed ` +
            `${ms(hostPart.writeMs.median, 0)}. With the page's ${ms(mine.totalMs.median, 0)} (png's way, timed ` +
            `apart) that is ${ms(mine.totalMs.median + hostPart.encodeMs.median + hostPart.writeMs.median, 0)} of ` +
            `the statement's ${ms(whole, 0)}; the rest is the pixels on the socket (9 MB of RGB; 12 MB of RGBA ` +
            "took 57-86 ms when timed once at the host), the web channel's calls and the answer.");
          p();
        }
        p("png in the window draws into the page's own framebuffer and has four workers average it down (the way " +
          "of the fourth row): 3Dmol's own framebuffer is textures it makes afresh on every draw, copied to the " +
          "canvas after, and growing the canvas to 4000 × 3000 and back had the browser allocate and clear it; both " +
          "are gone, and the picture's pixels are the same (the same lit count, the same PNG; a test compares them " +
          "pixel for pixel). The workers hand back RGB for an opaque picture, a quarter fewer bytes on the socket; " +
          "the PNG's encoding is a tenth of the statement. Multisampling at the picture's " +
          "size is the quickest, but llvmpipe gives at most 4 samples and it smooths only edges drawn as " +
          "triangles: 3Dmol's spheres and sticks are impostors (a shader cuts each out of a square), whose edges " +
          "stay as hard as unsmoothed, so the smoothness test fails with it and png does not use it. A run " +
          "without a window (llvmpipe with threads) draws on the canvas and averages on the GL as before.");
        p();
      }
      p("A movie's frames are drawn one after another as soon as there is room on the way, each read back from the " +
        "GL and handed to the host as its own pixels on the picture socket while the next is drawn; the host " +
        "encodes the movie with FFmpeg's libraries on a thread of its own (the section on movies has every format).");
      p();
    },
  };
}
