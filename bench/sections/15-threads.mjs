// llvmpipe's rasteriser threads: spinning caffeine (as shipped and on
// 3Dmol's settings), spinning the 100,000-atom protein in cartoon and the
// million generated atoms to the screen with each count, on every core and
// pinned to two.
export default function ({ read, meta, f, ms, p, table }) {
  const cores = meta ? meta.cores : null;
  const counts = [...new Set([0, 1, 2, 4, cores].filter((n) => n !== null))];
  const at = (n, two) => {
    const end = two ? "-two" : "";
    return {
      n, caffeine: read(`drawing-vask-lp${n}${end}.json`), smooth: two ? null : read(`drawing-smooth-lp${n}.json`),
      protein: read(`drawing-protein100k-lp${n}${end}.json`), million: read(`large-1m-lp${n}${end}.json`),
    };
  };
  const all = counts.map((n) => at(n, false));
  const pinned = [0, 1, 2].map((n) => at(n, true));
  if (!all.some((x) => x.caffeine)) return {};
  const shippedRun = read("drawing-vask-1.json");
  const shipped = shippedRun ? shippedRun.lpNumThreads || "unset" : "n/a";

  const cpu = (r) => r.spinOn.percentOfCore;
  const fps = (r) => r.spinOn.framesPerSecond;
  const spin = (r) => (r ? [`${f(cpu(r), 0)} %`, f(fps(r), 1)] : ["n/a", ""]);
  const million = (r) => (r && r.toFrameMs ? ms(r.toFrameMs.median, 0) : "n/a");
  const middle = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const millionPss = (r) => (r && r.runs && r.runs.every((x) => x.pss) ? `${f(middle(r.runs.map((x) => x.pss.mb)), 0)} MB`
    : "n/a");
  const label = (n) => n === cores && n > 4 ? `${n} (a thread per core)`
    : `${n}${String(n) === shipped ? " (as shipped)" : ""}`;

  return {
    title: "Rasteriser threads",
    checks: [["every thread count drew frames",
      [...all, ...pinned].every((x) => [x.caffeine, x.protein].every((r) => !r || fps(r) > 1))]],
    write() {
      p("WebGL here is drawn by Mesa's llvmpipe (the page's WebGL renderer string, section 8) on the GPU thread " +
        "that Qt WebEngine runs inside the program's own process; SwiftShader is not used. llvmpipe rasterises on " +
        `as many threads as LP_NUM_THREADS says (a thread per core when unset: ${cores ?? "n/a"} here), read once when ` +
        "the engine starts; turning the vertices into triangles stays on the GL thread whatever the count. Each " +
        "count below, once each in the same run: spinning caffeine as shipped and on 3Dmol's settings (CPU and " +
        "frames drawn a second, as section 8), spinning the 100,000-atom protein of section 11 in cartoon, and the " +
        "million generated atoms of section 10 to the screen (median of three). Then the same pinned to two cores " +
        "(`taskset -c 0,1`), as on a CI machine of two cores. vask sets LP_NUM_THREADS=" + shipped + " for the " +
        "engine unless the user set it (src/window/browserengine.cpp).");
      p();
      table(["LP_NUM_THREADS", "caffeine: CPU", "frames / s", "3Dmol's settings: CPU", "frames / s",
        "100,000-atom protein: CPU", "frames / s", "1,000,000 atoms to the screen", "PSS with them"],
      all.map((x) => [label(x.n), ...spin(x.caffeine), ...spin(x.smooth), ...spin(x.protein), million(x.million),
        millionPss(x.million)]));
      if (pinned.some((x) => x.caffeine)) {
        p("Pinned to two cores:");
        p();
        table(["LP_NUM_THREADS", "caffeine: CPU", "frames / s", "100,000-atom protein: CPU", "frames / s",
          "1,000,000 atoms to the screen", "PSS with them"],
        pinned.map((x) => [label(x.n), ...spin(x.caffeine), ...spin(x.protein), million(x.million),
          millionPss(x.million)]));
      }
      p("Why this count: with no threads of its own llvmpipe rasterises inside the GL thread; every count from " +
        "one up lets the rasterising overlap the rest of a frame, but holds each frame's binned triangles, a few " +
        "hundred MB more PSS with a million atoms shown (the last column), and wakes and joins its threads on " +
        "every frame of caffeine (the CPU column). Pinned to two cores, as on a CI machine, none spun caffeine for " +
        "the least CPU and the 100,000-atom protein at least as fast as one or two threads; on every core of this " +
        "loaded machine the protein's spin at none has swung between 14 and 27 frames a second from run to run " +
        "(15–23 with one thread). What threads buy is the million atoms on screen 1–2 s sooner and 3Dmol's own " +
        "settings' frames (the smoothing pass is all pixels), for a core or more and the memory. A user who wants " +
        "them sets LP_NUM_THREADS before starting vask (the program leaves a value set by the user alone). Only " +
        "Mesa's software rasteriser reads the variable: on a graphics card it changes nothing.");
      p();
    },
  };
}
