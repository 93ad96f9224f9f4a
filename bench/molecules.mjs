// Generated molecules for the benchmarks: big enough to show how a cost
// grows, made here so no benchmark depends on a downloaded structure.
//
//   proteinLikePdb({ atoms: 100000 }) -> PDB text
//
// Chains of 1,000 residues (A, B, C, ...) of N, CA, C, O, CB whose CA atoms
// walk 3.8 Å at a time through a cubic box, and waters (one O each, chains
// from W on) scattered through the same box; four fifths protein by atom
// count, at about one atom per 12 Å³ as in a crystal, so `within` finds
// as many neighbours as it would in a real structure. The same seed gives
// the same file.

// mulberry32: small, fast and the same everywhere.
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function unit(rand) {
  for (;;) {
    const x = rand() * 2 - 1, y = rand() * 2 - 1, z = rand() * 2 - 1;
    const r = Math.hypot(x, y, z);
    if (r > 0.1 && r <= 1) return [x / r, y / r, z / r];
  }
}

const CHAIN_IDS = 'ABCDEFGHIJKLMNOPQRSTUV';
const WATER_CHAIN_IDS = 'WXYZ0123456789';
const RESIDUES = ['ALA', 'LEU', 'SER', 'GLU', 'LYS', 'VAL', 'ASP', 'THR', 'ILE', 'ARG'];

function line(het, serial, name, resn, chain, resi, x, y, z, elem) {
  const num = (v, w) => String(v).padStart(w);
  const coord = (v) => v.toFixed(3).padStart(8);
  return (het ? 'HETATM' : 'ATOM  ') + num(serial, 5) + '  ' + name.padEnd(3) + ' ' + resn + ' ' +
    chain + num(resi, 4) + '    ' + coord(x) + coord(y) + coord(z) + '  1.00 20.00           ' + elem;
}

export function proteinLikePdb({ atoms = 100000, seed = 1, residuesPerChain = 1000 } = {}) {
  const rand = random(seed);
  const side = Math.cbrt(atoms * 12);
  const residues = Math.floor((atoms * 0.8) / 5);
  const waters = atoms - residues * 5;
  const chains = Math.ceil(residues / residuesPerChain);
  if (chains > CHAIN_IDS.length || waters > WATER_CHAIN_IDS.length * 9999) {
    throw new Error(`proteinLikePdb: ${atoms} atoms need more chain letters than there are`);
  }
  const out = [];
  let serial = 0;
  // PDB serials have five columns; past 99,999 they start again, as
  // programs that write big files do.
  const next = () => (serial++ % 99999) + 1;
  const reflect = (v) => (v < 0 ? -v : v > side ? 2 * side - v : v);
  for (let c = 0; c < chains; c++) {
    const chain = CHAIN_IDS.charAt(c);
    let p = [rand() * side, rand() * side, rand() * side];
    let dir = unit(rand);
    const count = Math.min(residuesPerChain, residues - c * residuesPerChain);
    for (let r = 1; r <= count; r++) {
      // a walk that keeps roughly on its heading looks more like a chain
      const turn = unit(rand);
      dir = [dir[0] + turn[0], dir[1] + turn[1], dir[2] + turn[2]];
      const len = Math.hypot(...dir) || 1;
      dir = dir.map((v) => v / len);
      p = p.map((v, k) => reflect(v + 3.8 * dir[k]));
      const resn = RESIDUES[Math.floor(rand() * RESIDUES.length)];
      const at = (base, d) => {
        const u = unit(rand);
        return [base[0] + d * u[0], base[1] + d * u[1], base[2] + d * u[2]];
      };
      const n = at(p, 1.46), cb = at(p, 1.53), co = at(p, 1.52), o = at(co, 1.23);
      out.push(line(false, next(), 'N', resn, chain, r, ...n, 'N'));
      out.push(line(false, next(), 'CA', resn, chain, r, ...p, 'C'));
      out.push(line(false, next(), 'C', resn, chain, r, ...co, 'C'));
      out.push(line(false, next(), 'O', resn, chain, r, ...o, 'O'));
      out.push(line(false, next(), 'CB', resn, chain, r, ...cb, 'C'));
    }
    out.push('TER');
  }
  for (let w = 0; w < waters; w++) {
    const chain = WATER_CHAIN_IDS.charAt(Math.floor(w / 9999));
    out.push(line(true, next(), 'O', 'HOH', chain, (w % 9999) + 1,
      rand() * side, rand() * side, rand() * side, 'O'));
  }
  out.push('END');
  return out.join('\n') + '\n';
}
