// Spinning caffeine: CPU, frames and memory of vask as shipped, of vask's
// page on 3Dmol's own settings, of vask's page and a WebGL cube in bare
// engine views drawn both ways (widget route, window route), in one run.
export default function ({ read, f, verdict, p, table }) {
  const two = (name) => [1, 2].map((r) => read(`${name}-${r}.json`)).filter(Boolean);
  const vask = two("drawing-vask");
  const smooth = two("drawing-smooth");
  const pageWidget = two("engine-vask-widget");
  const pageWindow = two("engine-vask-window");
  const cube30Widget = two("engine-cube30-widget");
  const cube30Window = two("engine-cube30-window");
  const blankWidget = two("engine-blank-widget");
  const blankWindow = two("engine-blank-window");
  const cube60 = two("engine-cube60");
  const protein = two("drawing-protein");
  if (!vask.length || !smooth.length || !pageWindow.length) return {};
  const once = (name) => read(`${name}.json`);
  const upscaleOff = once("drawing-upscale-off");

  const low = (runs, get) => Math.min(...runs.map(get));
  const both = (runs, get, d = 0) => runs.map((r) => f(get(r), d)).join(" / ");
  const cpu = (r) => r.spinOn.percentOfCore;
  const fps = (r) => r.spinOn.framesPerSecond;
  const shown = (r) => r.spinOn.paintsPerSecond;
  const vaskCpu = low(vask, cpu);
  // Frames are counted over 10 s: one frame is 0.1 a second, so the pace
  // of 30 is judged on the whole number.
  const vaskFps = Math.min(...vask.map((r) => Math.round(fps(r))));
  const proteinCpu = protein.length ? low(protein, cpu) : NaN;
  const proteinFps = protein.length ? Math.min(...protein.map((r) => Math.round(fps(r)))) : NaN;
  const bareCpu = low(pageWindow, cpu);
  const ratio = vaskCpu / bareCpu;
  // PSS splits shared pages with any other program that maps them: runs
  // with another engine running on the machine read low, so those without
  // are preferred.
  // Where the bench could read physical pages, the PSS as alone is judged
  // instead (bench/quietpss.h), whatever else ran.
  const quiet = vask.every((r) => r.pssCaffeine.quiet);
  const alone = quiet ? vask : vask.filter((r) => r.pssCaffeine.otherEngineProcesses === 0);
  const caffeine = low(alone.length ? alone : vask, (r) => quiet ? r.pssCaffeine.quiet.mb : r.pssCaffeine.mb);
  const caffeineNote = quiet ? " (as alone: upper bound, section 3)"
    : alone.length ? "" : " (other engines were running: PSS reads low)";
  const drawing = vask[0].drawing || {};
  // What the program set for the engine when the caller set nothing.
  const shipped = vask[0].lpNumThreads || "unset";

  const pageRow = (name, runs) => runs.length ? [name, `${both(runs, cpu)} %`, both(runs, fps, 1),
    both(runs, shown, 1), runs[0].canvas ? `${runs[0].canvas.width}×${runs[0].canvas.height}` : "n/a",
    `${both(runs, (r) => r.pssStart.mb)} MB`, `${both(runs, (r) => r.pssCaffeine.mb)} MB`,
    both(runs, (r) => r.pssCaffeine.otherEngineProcesses)] : [name, "n/a", "", "", "", "", "", ""];
  // As pageRow, with PSS after the protein is drawn in the caffeine column.
  const proteinRow = (name, runs) => runs.length ? [name, `${both(runs, cpu)} %`, both(runs, fps, 1),
    both(runs, shown, 1), runs[0].canvas ? `${runs[0].canvas.width}×${runs[0].canvas.height}` : "n/a",
    `${both(runs, (r) => r.pssStart.mb)} MB`, `${both(runs, (r) => r.pssProtein.mb)} MB (protein)`,
    both(runs, (r) => r.pssProtein.otherEngineProcesses)] : [name, "n/a", "", "", "", "", "", ""];
  const engineRow = (name, runs) => runs.length ? [name, runs[0].spinOn ? `${both(runs, cpu)} %` : "–",
    runs[0].spinOn ? both(runs, fps, 1) : "–", "–", "417×369 view",
    `${both(runs, (r) => r.pss.mb)} MB`, runs[0].pssSpinning ? `${both(runs, (r) => r.pssSpinning.mb)} MB` : "–",
    both(runs, (r) => r.pss.otherEngineProcesses)] : [name, "n/a", "", "", "", "", "", ""];

  return {
    title: "Drawing: spinning caffeine, side by side",
    goals: [
      ["Spinning caffeine on software GL, CPU (lower of two runs)", "≤ 60 % of a core", `${f(vaskCpu, 0)} %`,
        verdict(vaskCpu, 60, true, "points")],
      ["Spinning caffeine, frames drawn a second (both runs)", "≥ 30", `${vaskFps}`, verdict(vaskFps, 30, false, "frames/s")],
      ["Spinning caffeine: vask ÷ its page in a bare window-route view (lower runs)", "≤ 1.2×", `${f(ratio, 2)}×`,
        verdict(ratio, 1.2, true, "×")],
      // Both at once: a low CPU bought by drawing fewer frames is no pass.
      ["Spinning a 5,000-atom protein in cartoon on software GL, CPU ≤ 150 % of a core at 30 frames drawn a second " +
        "(lower CPU of two runs, frames of both)", "≤ 150 % of a core, ≥ 30 frames/s",
        protein.length ? `${f(proteinCpu, 0)} % at ${proteinFps} frames/s` : "n/a",
        !protein.length ? "not run in this run" : proteinFps < 30 ? verdict(proteinFps, 30, false, "frames/s")
          : verdict(proteinCpu, 150, true, "points")],
      ["PSS with caffeine shown, drawing runs (lower run" + (quiet ? ", as alone)" : " without other engines)"), "≤ 280 MB",
        `${f(caffeine, 0)} MB${caffeineNote}`, alone.length ? verdict(caffeine, 280, true, "MB") : "not judged in this run"],
    ],
    checks: [["spin on draws frames in every drawing run",
      [...vask, ...smooth, ...protein, ...pageWidget, ...pageWindow, ...cube30Widget, ...cube30Window].every((r) => fps(r) > 1)]],
    write() {
      p("Caffeine loaded with the button, spin on with the button, then the whole program's CPU (as in section 2) and " +
        "the frames the page drew (3Dmol renders) and the viewer's window put on the screen (Qt Quick's swaps) over " +
        "10 s. The bare views are of the viewer's size, set up as the program sets the engine up, drawn both ways a Qt " +
        "program can show the engine: the widget route (a `QWebEngineView`, whose frames the widget window composites " +
        "again) and the window route (Qt Quick's `WebEngineView` in a `QQuickView` put in a widget with " +
        "`createWindowContainer`, as vask does now). They show vask's page spinning caffeine (the page alone: no " +
        "window, watcher or file guard), a lit WebGL2 cube turned every other animation frame (30 a second; 60 on the " +
        "widget route), or a blank page. PSS is taken 3 s after start and 3 s after caffeine (for the bare views: " +
        "after the page and while it spins). Two runs of each, interleaved, shown as run 1 / run 2. The last column " +
        "counts other programs' engine processes on the machine at the sample: where it is not 0 they share the " +
        "engine's library pages and the PSS reads low.");
      p();
      p(`The page found WebGL drawn by ${drawing.renderer || "an unknown renderer"} and chose \`${drawing.quality}\` ` +
        `(${drawing.reason || "n/a"}). vask sets LP_NUM_THREADS=${shipped} for the engine unless the user set it.`);
      p();
      table(["configuration", "CPU while spinning", "frames drawn / s", "frames on screen / s", "canvas", "PSS start",
        "PSS caffeine (spinning)", "other engine processes"], [
        pageRow("vask as shipped (`quality fast`: antialias off, 30 frames a second)", vask),
        pageRow("vask's page on 3Dmol's own settings (`quality smooth`)", smooth),
        proteinRow("vask as shipped, a generated 5,000-atom protein in cartoon", protein),
        engineRow("vask's page, bare view, window route", pageWindow),
        engineRow("vask's page, bare view, widget route", pageWidget),
        engineRow("bare engine, WebGL cube at 30 frames a second, window route", cube30Window),
        engineRow("bare engine, WebGL cube at 30 frames a second, widget route", cube30Widget),
        engineRow("bare engine, WebGL cube at 60 frames a second, widget route", cube60),
        engineRow("bare engine, blank page, window route", blankWindow),
        engineRow("bare engine, blank page, widget route", blankWidget),
      ]);
      if (protein.length) {
        const split = (r, type) => (r.spinOn.byType || {})[type];
        const atoms = protein[0].proteinAtoms.toLocaleString("en");
        p(`**The protein.** The generated ${atoms}-atom protein of the png rows (bench/molecules.mjs), ` +
          "loaded with `load`, drawn with `style cartoon`, spin on with the button, measured as caffeine: " +
          `${both(protein, cpu)} % of a core at ${both(protein, fps, 1)} frames drawn a second, ` +
          `${both(protein, (r) => (10 * cpu(r)) / fps(r), 0)} ms of processor time a frame; ` +
          `${both(protein, (r) => split(r, "host"))} % in the program's own process (where the engine's GPU thread ` +
          `runs llvmpipe) and ${both(protein, (r) => split(r, "renderer"))} % in the page's renderer` +
          (protein.every((r) => split(r, "renderer") < split(r, "host") / 4)
            ? ": the time is the engine drawing 3Dmol's cartoon mesh in software, not the page's script."
            : "."));
        p();
      }
      p("The bare views run with vask's thread setting too (configureBrowserEngine); the same page and the same " +
        "engine, drawn the other way, is the whole difference between the two routes.");
      p();
      p("How many threads llvmpipe rasterises on, and why vask sets the count it does: the next section.");
      p();
      p("Tried before this choice (issue 16, a bare host on this machine): on the widget route, 0 rasteriser threads " +
        "alone left the 3Dmol page at 68–98 % of a core, and `--disable-gpu-compositing` with 0 threads at 53–74 %, " +
        "both short of the goal; the window route (the tables above) takes the widget side's compositing away, and " +
        "the thread count the rest.");
      p();
      p("Settings in between, once in the same run:");
      p();
      const row = (name, r) => r ? [name, `${f(cpu(r), 0)} %`, f(fps(r), 1), f(shown(r), 1),
        `${r.canvas.width}×${r.canvas.height}`, `${f(r.pssCaffeine.mb, 0)} MB`] : [name, "n/a", "", "", "", ""];
      table(["configuration", "CPU while spinning", "frames drawn / s", "frames on screen / s", "canvas", "PSS caffeine"], [
        row("3Dmol's smoothing without the doubled canvas (`upscale: false`, 40 frames a second)", upscaleOff),
      ]);
      p("The same still view (caffeine, white background) in each, a 100×75 piece enlarged four times pixel for pixel " +
        "(taken from the screen):");
      p();
      p("| `quality fast` (as shipped on software GL) | `upscale: false` | 3Dmol's settings (`quality smooth`) |");
      p("| --- | --- | --- |");
      p("| ![fast](drawing-fast.png) | ![upscale off](drawing-upscale-off.png) | ![smooth](drawing-smooth.png) |");
      p();
      const widgetCpu = pageWidget.length ? low(pageWidget, cpu) : NaN;
      p(`**Where spinning goes.** vask's page alone costs ${f(widgetCpu, 0)} % of a core drawn through the widget ` +
        `route and ${f(bareCpu, 0)} % through the window route: the widget route renders the engine's frame into a ` +
        "texture that the widget window composites once more, in software, on every frame. vask as shipped " +
        `(${f(vaskCpu, 0)} %) is ${f(ratio, 2)}× its bare page on the window route` +
        (ratio <= 1.2 ? ": the window, the command-file watcher and the file guard add little while it spins. "
          : `: the rest of the program adds ${f(vaskCpu - bareCpu, 0)} points while it spins. `) +
        "3Dmol's own settings (`quality smooth`) " +
        "double the canvas in each direction and run a smoothing pass on every frame, rasterised on the processor: " +
        `${f(low(smooth, cpu), 0)} % here; \`quality fast\` stays what the page picks on software GL.`);
      p();
    },
  };
}
