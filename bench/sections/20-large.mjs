// Generated atoms (100,000, 300,000 and 1,000,000) from the click to the
// first frame on screen (pixels read back), with the PSS the million leaves.
export default function ({ read, ms, f, verdict, p, table }) {
  const vask = read("large-vask.json");
  const smooth = read("large-smooth.json");
  const k300 = read("large-300k.json");
  const m1 = read("large-1m.json");
  if (!vask) return {};
  const median = vask.toFrameMs.median;
  const middle = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const pssOf = (r) => (r && r.runs.every((x) => x.pss) ? middle(r.runs.map((x) => x.pss.mb)) : null);
  const pssRange = (r) => {
    if (!r || !r.runs.every((x) => x.pss)) return "n/a";
    const v = r.runs.map((x) => x.pss.mb);
    return `${f(middle(v), 0)} MB (${f(Math.min(...v), 0)}–${f(Math.max(...v), 0)})`;
  };
  const others = (r) => (r && r.runs.every((x) => x.pss) ? Math.max(...r.runs.map((x) => x.pss.otherEngineProcesses)) : 0);
  const pageFrame = (r) => (r.toPageFrameMs ? ms(r.toPageFrameMs.median, 0) : "n/a");
  const row = (name, r) => r ? [name, (r.atoms || 100000).toLocaleString("en"), ms(r.toFrameMs.median, 0),
    ms(r.toFrameMs.min, 0), ms(r.toFrameMs.max, 0), pageFrame(r), pssRange(r), String(others(r)), r.runs[0].status]
    : [name, "", "n/a", "", "", "", "", "", ""];
  const goals = [["100,000 generated atoms, load to first frame on screen (median)", "≤ 1 s", ms(median, 0),
    verdict(median, 1000, true, "ms")]];
  if (k300) {
    goals.push(["300,000 generated atoms, load to first frame on screen (median)", "≤ 1 s", ms(k300.toFrameMs.median, 0),
      verdict(k300.toFrameMs.median, 1000, true, "ms")]);
  }
  if (m1) {
    goals.push(["1,000,000 generated atoms, load to first frame on screen (median)", "≤ 3 s", ms(m1.toFrameMs.median, 0),
      verdict(m1.toFrameMs.median, 3000, true, "ms")]);
    const pss = pssOf(m1);
    goals.push(["PSS with 1,000,000 atoms shown (median of 3 loads)", "≤ 800 MB",
      pss === null ? "n/a" : `${f(pss, 0)} MB` + (others(m1) ? ` (${others(m1)} other engine processes)` : ""),
      // As for caffeine: other programs' engines take a share of its
      // library pages, and the PSS then reads low.
      pss === null ? "n/a" : others(m1) ? "not judged in this run" : verdict(pss, 800, true, "MB")]);
  }
  const all = [vask, smooth, k300, m1].filter(Boolean);
  return {
    title: "Large molecules to their first frame on screen",
    goals,
    checks: [["the large loads showed every atom", all.every((r) => r.errors.length === 0)],
      ["the large loads' frames on screen held the molecule",
        all.every((r) => r.runs.every((x) => x.litPixels === undefined || x.litPixels === null || x.litPixels > 0))]],
    write() {
      p("The zig-zag chains of section 6, loaded three times each, each time from caffeine; time from the send " +
        "to the molecule's pixels on screen. PSS is the program's (section 3's way), 2 s after " +
        "each load, median and range of the three, with the most other programs' engine processes seen at a sample.");
      p();
      p("On screen means the engine has drawn it. With WebGL in software the page's animation frames run on while " +
        "the engine's GPU thread is still rasterising the frame before, so the page's second animation frame after " +
        "the load (what these rows timed until now, shown as \"page's frame\") came seconds before the million " +
        "atoms could be seen. The bench's recorder (bench/harness.cpp) now reads one pixel of the viewer's canvas " +
        "back in the animation frame of the page's draw, just after it and before the canvas is handed on: " +
        "`readPixels` returns only once the GPU thread has run every command before it, the draw included, so " +
        "the time after it is when the pixels exist; the whole canvas is then read off the clock and its lit " +
        "pixels counted, so an empty frame is caught (a check below). The host's other way, grabbing the view's " +
        "window from the X server, was tried as the check of this one (`vaskbench large --grab MS`, not run by " +
        "bench/run): polling the screen every few ms while the million loaded, the molecule's pixels were " +
        "there 30–140 ms after the read-back's time (5.57 / 5.68 / 6.66 s against 5.52 / 5.64 / 6.52 s, on a " +
        "loaded machine), the compositing of the canvas into the window and the polling's own step; polling " +
        "costs the machine a core while it runs and cannot tell which frame it saw, so the read-back is what " +
        "the rows use.");
      p();
      table(["page", "atoms", "median", "min", "max", "page's frame", "PSS after the load", "other engine processes",
        "status strip"], [
        row("vask as shipped", vask),
        row("vask's page on 3Dmol's own settings", smooth),
        row("vask as shipped", k300),
        row("vask as shipped", m1),
      ]);
      p("Where the time of 300,000 and 1,000,000 atoms went before the page read XYZ itself (timed in the page " +
        "on this machine, median-ish run of three; 300,000 then took 1.8–2.5 s to the frame, 1,000,000 8.9–11.0 s " +
        "with PSS 1,051–1,220 MB): reading the text by XHR 0.03 / 0.09 s; checking it line by line with " +
        "regular expressions 0.3 / 1.3 s; 3Dmol's XYZ parser 0.6 / 2.4 s (a string per line and per token, " +
        "and six objects per atom: the atom, bonds, bond orders, properties, and two of style made later by " +
        "setStyle); the page's own check that coordinates are numbers 0.06 / 0.18 s; bonds from distances " +
        "0.43 / 2.0 s (page/language/bonds.js: its grid is quick, the cost is two growing arrays per atom); " +
        "the first look (sphere style for every atom) 0.15 / 0.6 s; `zoomTo` 0.06 / 0.25 s; the first draw " +
        "0.55 / 2.3 s, of it 3Dmol's building of the sphere impostors 1.8–2.1 s for the million and the upload " +
        "and draw 0.3 s. A profile of the same road in node put 55 % of it in the garbage collector: a million " +
        "atoms are some ten million small objects.");
      p();
      p("What the page does now (page/language/atomreader.js): one pass over the text without line or token " +
        "strings, checking what checkXyz checked (the old checker still words the error where it declines) and " +
        "reading each coordinate as parseFloat would (an integer over an exact power of ten, rounded once; " +
        "parseFloat itself otherwise); atoms with 3Dmol's fields in one shape, element strings shared, one " +
        "frozen empty bond list and properties object shared until needed, handed to 3Dmol through its parser " +
        "table; bonds found only when a representation that draws them (line, stick, ball and stick) is first " +
        "asked for, so spheres need none; the model's setStyle gives every atom it styles alike one shared " +
        "style object, never changing one in place; and an empty selection (zoomTo, the scene's atom list) " +
        "takes every atom without testing each. Timed in the page after that, 300,000 / 1,000,000 atoms, with " +
        "other sessions' engines running (load average 8–16): reading 0.03 / 0.07–0.10 s, our reader " +
        "0.21–0.34 / 0.68–1.03 s, handing to 3Dmol 0.01–0.03 / 0.03–0.06 s, the look 0.02–0.04 / 0.03–0.06 s, " +
        "`zoomTo` 0.02–0.08 / 0.07–0.12 s, the first draw 0.35–0.59 / 1.6–2.2 s, of it 3Dmol's impostor " +
        "building 0.26–0.42 / 1.4–1.9 s. On a quieter machine (load 4–7) the million reached the screen in " +
        "1.7–2.2 s. What is left is 3Dmol's: its per-atom impostor building, and the time V8 takes to make a " +
        "million atom objects (in node the scan alone is about 0.2 s; a byte-array scan through TextEncoder " +
        "was tried and was slower, as reads past the end of a typed array leave the fast path).");
      p();
      p("Memory with the million (PSS 790–860 MB with no other engine on the machine, earlier today; lower " +
        "in the table when other programs' engines share its library pages): the host (the in-process GPU thread with Mesa) " +
        "holds about 200 MB more than with caffeine, the GL copies of the impostor buffers; the renderer " +
        "about 320 MB more: 3Dmol's impostor geometry (4 vertices per atom with position, colour and corner, " +
        "in blocks of 65,535 vertices: about 200 MB) and the atom objects (about 110 MB: V8 boxes each of the " +
        "three coordinates). Tried and dropped: 3Dmol's instanced spheres (one vertex per atom, a fifth of the " +
        "memory) draw a whole sphere mesh per atom, and on software GL the page did not answer the bench at all " +
        "with a million; lines and crosses need bonds or six vertices per atom, neither cheaper than impostors. " +
        "Waiting 8 s instead of 2 s before the sample changed the PSS by less than 20 MB.");
      p();
      p("PDB files still go through 3Dmol's reader. Profiled in node with 3Dmol's own reader, a 300,000-atom " +
        "protein-like PDB (bench/molecules.mjs, no HELIX or SHEET records) takes 6.6 s: 3.1 s in 3Dmol's " +
        "search for backbone hydrogen bonds to work out helices and sheets, 2.0 s in the garbage collector, " +
        "0.8 s in its line parser, the rest in bonds and atom defaults. A reader of our own would win the " +
        "0.8 s and part of the 2.0 s; the secondary structure is 3Dmol's and would have to be worked out " +
        "another way to go faster.");
      p();
    },
  };
}
