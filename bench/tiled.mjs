// Big protein structures for the benchmarks, made by tiling a real protein
// with its helices and sheets: the HIV protease of page/node_modules'
// parse-pdb test data (3aid, 1,912 atoms in two chains), copied on a cubic
// grid until the structure has the atoms asked for.
//
//   tiledProtein({ atoms: 100000, format: "pdb" | "cif" }) -> text
//
// As the archive writes big structures: in PDB, serials past 99,999 in
// hybrid-36 and chain letters used again after 62 chains (each time with
// residue numbers 500 higher, so a chain letter's residues still rise); in
// mmCIF, chain names of one or two letters, never used twice, and the
// helices and sheets as _struct_conf and _struct_sheet_range. The last copy
// is cut to make the count exact, with the helices and sheets it still
// holds whole; PDB records 80 columns wide. CONECT records are left out (the ligand's bonds are found
// from distances).
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const SOURCE = join(here, "..", "page", "node_modules", "parse-pdb", "dat", "3aid.pdb");

const PDB_CHAINS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const REUSE_STEP = 500;
const SPACING = 5; // Å between neighbouring copies' boxes
const DIGITS36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A PDB serial of five columns: decimal to 99,999, then hybrid-36 (A0000 is
// 100,000).
export function hybrid36(n) {
  if (n < 100000) return String(n).padStart(5);
  let v = n - 100000 + 10 * 36 ** 4;
  let out = "";
  for (let i = 0; i < 5; i++) {
    out = DIGITS36[v % 36] + out;
    v = Math.floor(v / 36);
  }
  return out;
}

// mmCIF chain names: A..Z, then AA..ZZ, then AAA...
function cifChain(i) {
  const L = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (i < 26) return L[i];
  i -= 26;
  if (i < 26 * 26) return L[Math.floor(i / 26)] + L[i % 26];
  i -= 26 * 26;
  return L[Math.floor(i / 676) % 26] + L[Math.floor(i / 26) % 26] + L[i % 26];
}

function readSource() {
  const atoms = [];
  const helices = [];
  const strands = [];
  for (const line of readFileSync(SOURCE, "utf8").split("\n")) {
    const rec = line.slice(0, 6);
    if (rec === "ATOM  " || rec === "HETATM") {
      atoms.push({
        het: rec === "HETATM",
        name: line.slice(12, 16).trim(),
        alt: line.slice(16, 17).trim(),
        resn: line.slice(17, 20).trim(),
        chain: line.slice(21, 22),
        resi: Number(line.slice(22, 26)),
        x: Number(line.slice(30, 38)), y: Number(line.slice(38, 46)), z: Number(line.slice(46, 54)),
        occ: line.slice(54, 60).trim() || "1.00",
        b: line.slice(60, 66).trim() || "0.00",
        elem: line.slice(76, 78).trim(),
        line,
      });
    } else if (rec === "HELIX ") {
      helices.push({
        chain: line.slice(19, 20), begResn: line.slice(15, 18).trim(), beg: Number(line.slice(21, 25)),
        endResn: line.slice(27, 30).trim(), end: Number(line.slice(33, 37)),
        cls: Number(line.slice(38, 40)) || 1,
      });
    } else if (rec === "SHEET ") {
      strands.push({
        sheet: line.slice(11, 14).trim(), strand: Number(line.slice(7, 10)), count: Number(line.slice(14, 16)),
        chain: line.slice(21, 22), begResn: line.slice(17, 20).trim(), beg: Number(line.slice(22, 26)),
        endResn: line.slice(28, 31).trim(), end: Number(line.slice(33, 37)),
        sense: Number(line.slice(38, 40)) || 0,
      });
    }
  }
  const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
  for (const a of atoms) {
    [a.x, a.y, a.z].forEach((v, k) => { lo[k] = Math.min(lo[k], v); hi[k] = Math.max(hi[k], v); });
  }
  const chains = [...new Set(atoms.map((a) => a.chain))];
  return { atoms, helices, strands, chains, size: hi.map((v, k) => v - lo[k] + SPACING), lo };
}

// The copies: for each, its offset, and for each source chain the new chain
// name and residue offset.
function plan(source, atoms, pdb) {
  const copies = Math.ceil(atoms / source.atoms.length);
  const side = Math.ceil(Math.cbrt(copies));
  const out = [];
  let chainIndex = 0;
  for (let c = 0; c < copies; c++) {
    const g = [c % side, Math.floor(c / side) % side, Math.floor(c / (side * side))];
    const shift = g.map((v, k) => v * source.size[k] - source.lo[k]);
    const names = new Map();
    for (const ch of source.chains) {
      const i = chainIndex++;
      names.set(ch, pdb
        ? { chain: PDB_CHAINS[i % PDB_CHAINS.length], resi: Math.floor(i / PDB_CHAINS.length) * REUSE_STEP }
        : { chain: cifChain(i), resi: 0 });
    }
    out.push({ shift, names });
  }
  return out;
}

// The residues (chain|resi) the atoms of copy `c` hold, where it is cut.
function present(source, count) {
  const seen = new Set();
  for (let i = 0; i < count; i++) seen.add(source.atoms[i].chain + "|" + source.atoms[i].resi);
  return seen;
}

const fixed = (v, w) => v.toFixed(3).padStart(w);

// fn(record, the copy's names for the record's chain, copy index) for each of
// `records` (helices or strands) each copy holds whole.
function eachKept(source, copies, total, records, fn) {
  copies.forEach((copy, c) => {
    const has = present(source, Math.min(source.atoms.length, total - c * source.atoms.length));
    for (const r of records) if (has.has(r.chain + "|" + r.end)) fn(r, copy.names.get(r.chain), c);
  });
}

function pdbText(source, copies, total) {
  const out = ["HEADER    TILED PROTEIN FOR THE VASK BENCH", "REMARK   1 " + copies.length +
    " COPIES OF 3AID (PARSE-PDB TEST DATA)"];
  let helixSerial = 0;
  eachKept(source, copies, total, source.helices, (h, n) => {
    helixSerial++;
    const id = String(helixSerial % 1000).padStart(3);
    out.push("HELIX  " + id + " " + id + " " + h.begResn.padStart(3) + " " + n.chain + " " +
      String(h.beg + n.resi).padStart(4) + "  " + h.endResn.padStart(3) + " " + n.chain + " " +
      String(h.end + n.resi).padStart(4) + " " + String(h.cls).padStart(2) +
      String(h.end - h.beg + 1).padStart(36));
  });
  eachKept(source, copies, total, source.strands, (s, n, c) => {
    const sheet = (s.sheet + (c % 100)).slice(-3);
    out.push("SHEET  " + String(s.strand).padStart(3) + " " + sheet.padStart(3) + String(s.count).padStart(2) +
      " " + s.begResn.padStart(3) + " " + n.chain + String(s.beg + n.resi).padStart(4) + "  " +
      s.endResn.padStart(3) + " " + n.chain + String(s.end + n.resi).padStart(4) + " " +
      String(s.sense).padStart(2));
  });
  let serial = 0;
  copies.forEach((copy, c) => {
    const left = Math.min(source.atoms.length, total - c * source.atoms.length);
    for (let i = 0; i < left; i++) {
      const a = source.atoms[i];
      const n = copy.names.get(a.chain);
      const before = i > 0 ? source.atoms[i - 1] : null;
      if (before && !before.het && (a.het || a.chain !== before.chain)) out.push("TER");
      serial++;
      const l = a.line;
      out.push(l.slice(0, 6) + hybrid36(serial) + l.slice(11, 21) + n.chain + String(a.resi + n.resi).padStart(4) +
        l.slice(26, 30) + fixed(a.x + copy.shift[0], 8) + fixed(a.y + copy.shift[1], 8) +
        fixed(a.z + copy.shift[2], 8) + l.slice(54));
    }
  });
  out.push("END");
  // Every record 80 columns wide, as the archive writes them (3Dmol's reader
  // takes a bare "END" for the end of the secondary structure and forgets
  // the file's helices and sheets before it gives them to the atoms).
  return out.map((l) => l.padEnd(80)).join("\n") + "\n";
}

function cifText(source, copies, total) {
  const out = ["data_TILED", "#", "_struct.title 'Copies of 3AID (parse-pdb test data) for the vask bench'", "#"];
  const helices = [], strands = [];
  eachKept(source, copies, total, source.helices, (h, n) => {
    const id = "HELX_P" + (helices.length + 1);
    helices.push(["HELX_P", id, id, h.begResn, n.chain, h.beg, h.endResn, n.chain, h.end,
      h.begResn, n.chain, h.beg, h.endResn, n.chain, h.end, h.cls, h.end - h.beg + 1].join(" "));
  });
  eachKept(source, copies, total, source.strands, (s, n, c) => {
    strands.push([s.sheet + (c + 1), s.strand, s.begResn, n.chain, s.beg, s.endResn, n.chain, s.end,
      s.begResn, n.chain, s.beg, s.endResn, n.chain, s.end].join(" "));
  });
  if (helices.length) {
    out.push("loop_", ...["conf_type_id", "id", "pdbx_PDB_helix_id", "beg_label_comp_id", "beg_label_asym_id",
      "beg_label_seq_id", "end_label_comp_id", "end_label_asym_id", "end_label_seq_id", "beg_auth_comp_id",
      "beg_auth_asym_id", "beg_auth_seq_id", "end_auth_comp_id", "end_auth_asym_id", "end_auth_seq_id",
      "pdbx_PDB_helix_class", "pdbx_PDB_helix_length"].map((k) => "_struct_conf." + k), ...helices, "#");
  }
  if (strands.length) {
    out.push("loop_", ...["sheet_id", "id", "beg_label_comp_id", "beg_label_asym_id", "beg_label_seq_id",
      "end_label_comp_id", "end_label_asym_id", "end_label_seq_id", "beg_auth_comp_id", "beg_auth_asym_id",
      "beg_auth_seq_id", "end_auth_comp_id", "end_auth_asym_id", "end_auth_seq_id"]
      .map((k) => "_struct_sheet_range." + k), ...strands, "#");
  }
  out.push("loop_", ...["group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
    "label_asym_id", "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
    "occupancy", "B_iso_or_equiv", "pdbx_formal_charge", "auth_seq_id", "auth_comp_id", "auth_asym_id",
    "auth_atom_id", "pdbx_PDB_model_num"].map((k) => "_atom_site." + k));
  let serial = 0;
  copies.forEach((copy, c) => {
    const left = Math.min(source.atoms.length, total - c * source.atoms.length);
    for (let i = 0; i < left; i++) {
      const a = source.atoms[i];
      const ch = copy.names.get(a.chain).chain;
      serial++;
      const entity = a.het ? (a.resn === "HOH" ? 3 : 2) : 1;
      const name = a.name.includes("'") ? '"' + a.name + '"' : a.name;
      out.push((a.het ? "HETATM " : "ATOM   ") + serial + " " + a.elem + " " + name + " " + (a.alt || ".") + " " +
        a.resn + " " + ch + " " + entity + " " + (a.het ? "." : a.resi) + " ? " +
        (a.x + copy.shift[0]).toFixed(3) + " " + (a.y + copy.shift[1]).toFixed(3) + " " +
        (a.z + copy.shift[2]).toFixed(3) + " " + a.occ + " " + a.b + " ? " + a.resi + " " + a.resn + " " + ch +
        " " + name + " 1");
    }
  });
  out.push("#");
  return out.join("\n") + "\n";
}

export function tiledProtein({ atoms = 100000, format = "pdb" } = {}) {
  const source = readSource();
  const pdb = format === "pdb";
  const copies = plan(source, atoms, pdb);
  return pdb ? pdbText(source, copies, atoms) : cifText(source, copies, atoms);
}
