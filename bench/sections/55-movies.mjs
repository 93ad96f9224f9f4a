// Movies in each format, and the memory while a long one is made (scenario "movies").
export default function ({ read, ms, f, verdict, p, table }) {
  const out = read("movies.json");
  if (!out) return {};
  // The long movies after the first each ran in a process of their own.
  for (const format of ["webm", "gif", "png"]) {
    const apart = read(`movies-memory-${format}.json`);
    if (apart && apart.memory) out.memory = [...(out.memory || []), ...apart.memory];
  }
  const byWhat = Object.fromEntries(out.cases.map((c) => [c.what, c]));
  const median = (what) => (byWhat[what] ? byWhat[what].doneMs.median : NaN);
  const bytes = (what) => (byWhat[what] ? byWhat[what].bytes : NaN);
  const mb = (b) => (b >= 1048576 ? `${(b / 1048576).toFixed(2)} MB` : `${Math.round(b / 1024)} KB`);
  const time = (what, label) => [label, "≤ 6 s", ms(median(what), 0), verdict(median(what), 6000, true, "ms")];
  const size = (what, label) => [label, "≤ 1 MB", mb(bytes(what)), verdict(bytes(what) / 1048576, 1, true, "MB")];
  // The encoder's own share, measured apart (scenario "encoders"): what no
  // change to the page or the engine can take away.
  const encoders = read("encoders.json");
  const ownOf = (format) => {
    const e = encoders && encoders.encoders.find((x) => x.format === format);
    return e ? e.ownMb : NaN;
  };
  const memory = (m) => {
    const allowed = ownOf(m.format) + 100;
    return [`PSS above the view's while making \`${m.script}\``,
      `≤ its encoder's own + 100 MB (${f(allowed)} MB)`, `${f(m.aboveMb)} MB`, verdict(m.aboveMb, allowed, true, "MB")];
  };
  const viewer = out.viewer ? `${out.viewer[0]} × ${out.viewer[1]}` : "the viewer's size";
  return {
    title: "Movies: mp4, webm, gif and animated png",
    goals: [
      time("caffeine, mp4", "`movie turn.mp4` of 6 s at the viewer's size, caffeine (median)"),
      size("caffeine, mp4", "its file"),
      time("pocket, mp4", "`movie pocket-turn.mp4` of 6 s at the viewer's size, the README's pocket (median)"),
      size("pocket, mp4", "its file"),
      ...(out.memory || []).map(memory),
    ],
    checks: [["every movie of the bench was written", out.errors.length === 0 &&
      out.cases.every((c) => /^saved /.test(c.status)) && (out.memory || []).every((m) => /^saved /.test(m.status))]],
    write() {
      p(`Statements sent through the window to the real page (drawing: ${(out.drawing && out.drawing.quality) || "n/a"}; ` +
        `viewer ${viewer}), each movie 180 frames (6 s at 30 frames a second). "Written" runs from the page starting ` +
        "the statement to the host's answer, when the movie is in place: every frame drawn, its pixels read back " +
        "from the GL and sent as one binary message on the host's picture socket (where that cannot be, encoded " +
        "by the browser as JPEG or PNG and carried as base64 over the web channel), encoded by FFmpeg's libraries " +
        "on the host's encoder thread while the next frames are drawn (on a loaded machine of 15 cores this took " +
        "the 6 s caffeine mp4 from 3.5 to 1.7 s, the pocket's from 4.3 to 2.3 s, and its 1920 × 1080 mp4 from 34 " +
        "to 17 s against the browser's JPEG over the web channel), then the file flushed " +
        "and renamed. A GIF first draws 12 frames spread over the turn for its colours. \"Host held\" is the longest " +
        "the window's event loop went without a 10 ms tick meanwhile (the host no longer waits there for the encoder: " +
        "a frame the encoder has no room for stays unanswered, and the page waits).");
      p();
      table(["case", "statement", "runs", "written, median", "slowest", "host held, most", "file"],
        out.cases.map((c) => [c.what, `\`${c.script}\``, c.runs, ms(c.doneMs.median, 0), ms(c.doneMs.max, 0),
          ms(c.hostStallMs.max, 0), mb(c.bytes)]));
      if (out.memory && out.memory.length) {
        p(`Memory while a ${out.longSeconds} s movie of 1920 × 1080 (${out.longSeconds * 30} frames) is made of the ` +
          "pocket scene (mp4 in the process of the movies above, webm, gif and animated png each in a fresh one, so no movie " +
          "starts from what another left): the whole program's PSS (host and every engine process) sampled every 250 ms, against what " +
          "the view itself holds at that size (the same once `png view.png 1920 1080` has drawn it there and the page " +
          "has settled for 3 s). Neither side holds the movie, so its length does not count: the page reads the frames " +
          "into three buffers of its own in turn (a new one a frame, and a copy of it to send, left V8 hundreds of " +
          "megabytes of garbage before it collected), keeps at most two frames of that size on their way, and draws " +
          "no further until the host answers; the host answers a frame only once the encoder has room for it (it holds " +
          "one frame being encoded and one waiting), and gives the encoder threads' freed memory back to the system " +
          "when a movie ends (glibc kept it in their arenas: the view held 150-200 MB more after each movie). " +
          "\"Encoder alone\": the program's encoder module fed 1920 × 1080 frames of shaded balls turning, with no " +
          "engine and no page (bench/scenario_encoders.cpp; " +
          (encoders ? `${encoders.seconds} s for mp4 and webm, whose encoders hold frames ahead, 60 frames for gif and ` +
            "png, whose encoders keep only the one before" : "not measured in this run") +
          "): the PSS it adds at its most, libx264's and libvpx's threads and reference frames included.");
        p();
        const byType = (m, type) => (m.mostByType && m.mostByType[type] !== undefined ? `${f(m.mostByType[type])} MB` : "n/a");
        table(["format", "statement", "PSS before", "most", "above", "encoder alone", "most: host / renderer", "took", "file"],
          out.memory.map((m) => [m.format, `\`${m.script}\``, `${f(m.beforeMb)} MB`, `${f(m.mostMb)} MB`,
            `${f(m.aboveMb)} MB`, `${f(ownOf(m.format))} MB`, `${byType(m, "host")} / ${byType(m, "renderer")}`,
            `${f(m.seconds)} s`, mb(m.bytes)]));
      }
    },
  };
}
