// A real protein tiled to size, as PDB and as mmCIF, with its helices and
// sheets: the 3aid protease of the page's pinned parse-pdb package, copied
// on a grid until the structure has the atoms asked for. Copies take chain
// letters in turn, each letter's copies numbered 100 residues apart; PDB
// serials past 99,999 are written in hybrid-36, as the archive writes them.
//
//   tiledProtein({ atoms: 300000, format: 'pdb' | 'cif' }) -> text
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const SOURCE = path.join(here, '..', 'page', 'node_modules', 'parse-pdb', 'dat', '3aid.pdb');
const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
const DIGITS36 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ';

function hybrid36(n, width) {
  if (n < 10 ** width) return String(n).padStart(width);
  let v = n - 10 ** width + 10 * 36 ** (width - 1);
  let s = '';
  for (let k = 0; k < width; k++) {
    s = DIGITS36[v % 36] + s;
    v = Math.floor(v / 36);
  }
  return s;
}

function protein() {
  const lines = fs.readFileSync(SOURCE, 'utf8').split('\n');
  const atoms = lines.filter((l) => /^(ATOM  |HETATM)/.test(l) && !/HOH/.test(l.slice(17, 20))).map((l) => ({
    het: l.startsWith('HETATM'), name: l.slice(12, 16), alt: l.slice(16, 17), resn: l.slice(17, 20),
    chain: l.slice(21, 22), resi: Number(l.slice(22, 26)), x: Number(l.slice(30, 38)),
    y: Number(l.slice(38, 46)), z: Number(l.slice(46, 54)), elem: l.slice(76, 78).trim() || l.slice(12, 16).trim()[0],
  }));
  const helices = lines.filter((l) => l.startsWith('HELIX ')).map((l) => ({
    chain: l.slice(19, 20), first: Number(l.slice(21, 25)), last: Number(l.slice(33, 37)),
  }));
  const sheets = lines.filter((l) => l.startsWith('SHEET ')).map((l) => ({
    chain: l.slice(21, 22), first: Number(l.slice(22, 26)), last: Number(l.slice(33, 37)),
  }));
  return { atoms, helices, sheets };
}

// Each copy: which letter each of the protein's chains takes, the offset of
// its residue numbers, and where it sits.
function copies(p, total) {
  const chains = [...new Set(p.atoms.map((a) => a.chain))];
  const n = Math.ceil(total / p.atoms.length);
  const side = Math.ceil(Math.cbrt(n));
  const out = [];
  for (let c = 0; c < n; c++) {
    const slot = c * chains.length;
    const letters = new Map(chains.map((ch, k) => [ch, LETTERS[(slot + k) % LETTERS.length]]));
    const offset = Math.floor((slot) / LETTERS.length) * 100;
    out.push({ letters, offset, dx: (c % side) * 60, dy: Math.floor(c / side) % side * 60, dz: Math.floor(c / side / side) * 60 });
  }
  return out;
}

function pdb(p, list, total) {
  const out = [];
  for (const c of list) {
    for (const h of p.helices) {
      const ch = c.letters.get(h.chain);
      out.push(`HELIX    1   1 PRO ${ch}${String(h.first + c.offset).padStart(5)}  PRO ${ch}${String(h.last + c.offset).padStart(5)}  1${' '.repeat(30)}`);
    }
    for (const s of p.sheets) {
      const ch = c.letters.get(s.chain);
      out.push(`SHEET    1   A 2 PRO ${ch}${String(s.first + c.offset).padStart(4)}  PRO ${ch}${String(s.last + c.offset).padStart(4)}  0`);
    }
  }
  let serial = 0;
  const coord = (v) => v.toFixed(3).padStart(8);
  for (const c of list) {
    for (const a of p.atoms) {
      if (serial >= total) break;
      serial++;
      out.push((a.het ? 'HETATM' : 'ATOM  ') + hybrid36(serial, 5) + ' ' + a.name + a.alt + a.resn + ' ' +
        c.letters.get(a.chain) + hybrid36(a.resi + c.offset, 4) + '    ' + coord(a.x + c.dx) + coord(a.y + c.dy) +
        coord(a.z + c.dz) + '  1.00 20.00          ' + a.elem.padStart(2));
    }
  }
  out.push('END', '');
  return out.join('\n');
}

function cif(p, list, total) {
  const out = ['data_tiled', '#', 'loop_', '_struct_conf.conf_type_id', '_struct_conf.id',
    '_struct_conf.beg_auth_asym_id', '_struct_conf.beg_auth_seq_id', '_struct_conf.end_auth_seq_id'];
  let k = 0;
  for (const c of list) for (const h of p.helices) out.push(`HELX_P HELX_P${++k} ${c.letters.get(h.chain)} ${h.first + c.offset} ${h.last + c.offset}`);
  out.push('#', 'loop_', '_struct_sheet_range.sheet_id', '_struct_sheet_range.id', '_struct_sheet_range.beg_auth_asym_id',
    '_struct_sheet_range.beg_auth_seq_id', '_struct_sheet_range.end_auth_seq_id');
  k = 0;
  for (const c of list) for (const s of p.sheets) out.push(`A ${++k} ${c.letters.get(s.chain)} ${s.first + c.offset} ${s.last + c.offset}`);
  out.push('#', 'loop_');
  for (const col of ['group_PDB', 'id', 'type_symbol', 'label_atom_id', 'label_alt_id', 'label_comp_id', 'label_asym_id',
    'label_seq_id', 'pdbx_PDB_ins_code', 'Cartn_x', 'Cartn_y', 'Cartn_z', 'occupancy', 'B_iso_or_equiv',
    'auth_seq_id', 'auth_comp_id', 'auth_asym_id', 'auth_atom_id', 'pdbx_PDB_model_num']) out.push('_atom_site.' + col);
  let serial = 0;
  for (const c of list) {
    for (const a of p.atoms) {
      if (serial >= total) break;
      serial++;
      const name = a.name.trim(), resi = a.resi + c.offset, ch = c.letters.get(a.chain);
      out.push(`${a.het ? 'HETATM' : 'ATOM'} ${serial} ${a.elem} ${name} ${a.alt === ' ' ? '.' : a.alt} ${a.resn} ${ch} ${resi} ? ` +
        `${(a.x + c.dx).toFixed(3)} ${(a.y + c.dy).toFixed(3)} ${(a.z + c.dz).toFixed(3)} 1.00 20.00 ${resi} ${a.resn} ${ch} ${name} 1`);
    }
  }
  out.push('#', '');
  return out.join('\n');
}

export function tiledProtein({ atoms = 100000, format = 'pdb' } = {}) {
  const p = protein();
  const list = copies(p, atoms);
  return format === 'cif' ? cif(p, list, atoms) : pdb(p, list, atoms);
}
