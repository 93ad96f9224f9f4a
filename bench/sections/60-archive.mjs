// The archive's files: a protein as mmCIF plain, compressed, and fetched by
// its code from the cache, and as PDB plain and compressed.
export default function ({ read, ms, f, p, table }) {
  const r = read("archive.json");
  if (!r) return {};
  const row = (x) => [x.name, "`" + x.statement + "`", ms(x.toFrameMs.median, 0), ms(x.toFrameMs.min, 0),
    ms(x.toFrameMs.max, 0), x.runs[0].status];
  return {
    title: "Compressed and fetched structures to their first frame",
    checks: [["the archive's files showed every atom", r.errors.length === 0]],
    write() {
      p(`The ${r.atoms.toLocaleString("en")}-atom protein-like structure of the language section, written as ` +
        `mmCIF (${f(r.cifBytes / 1e6, 1)} MB, ${f(r.cifGzBytes / 1e6, 1)} MB compressed) and as PDB, loaded ` +
        "three times each, each time from caffeine; time from the send to the second animation frame after the " +
        "statement finished. The fetch finds its code in the cache (no network), so it is the host's look-up " +
        "and the same read as the .cif.gz.");
      p();
      table(["file", "statement", "median", "min", "max", "status strip"], r.rows.map(row));
    },
  };
}
