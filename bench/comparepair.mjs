// Structures for the comparison rows of the benchmarks, made from the tiled
// protease (bench/tiled.mjs): a protein of about 300 residues and a moved,
// shaken copy of it to align, written as PDB.
//
//   comparePair() -> { target, mobile } PDB texts
import { random } from "./molecules.mjs";
import { tiledProtein } from "./tiled.mjs";

// Three of the protease's chains, waters and inhibitors left out: 297
// residues, about 2,800 atoms.
function threeChains() {
  const lines = tiledProtein({ atoms: 3 * 1912, format: "pdb" }).split("\n");
  const chains = new Set(["A", "B", "C"]);
  return lines.filter((l) => l.startsWith("ATOM  ") && chains.has(l[21]));
}

export function comparePair() {
  const rand = random(26);
  const target = threeChains();
  // Turned 50° about z, shifted, every atom shaken by up to 0.4 Å and one
  // residue in twenty moved 3 Å: outliers for the cycles to drop.
  const c = Math.cos((50 * Math.PI) / 180), s = Math.sin((50 * Math.PI) / 180);
  const mobile = target.map((l) => {
    let x = Number(l.slice(30, 38)), y = Number(l.slice(38, 46)), z = Number(l.slice(46, 54));
    const resi = Number(l.slice(22, 26));
    x += (rand() - 0.5) * 0.8;
    y += (rand() - 0.5) * 0.8;
    z += (rand() - 0.5) * 0.8 + (resi % 20 === 7 ? 3 : 0);
    const nx = c * x - s * y + 10, ny = s * x + c * y - 5, nz = z + 20;
    const f = (v) => v.toFixed(3).padStart(8);
    return l.slice(0, 30) + f(nx) + f(ny) + f(nz) + l.slice(54);
  });
  return { target: target.join("\n") + "\nEND\n", mobile: mobile.join("\n") + "\nEND\n" };
}
