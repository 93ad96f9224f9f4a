// A virus-like capsid for the benchmarks: one asymmetric unit (the tiled
// protease of bench/tiled.mjs, 10,000 atoms unless told) in an mmCIF file
// whose assembly 1 is the 60 rotations of the icosahedron, written as the
// archive writes a capsid: `_pdbx_struct_oper_list` of 60 operators and one
// `_pdbx_struct_assembly_gen` row "(1-60)" naming every chain.
//
//   capsid({ atoms: 10000, radius: 220 }) -> { text, unitAtoms, assemblyAtoms }
import { tiledProtein } from "./tiled.mjs";

function rotation(axis, degrees) {
  const n = Math.hypot(...axis);
  const [x, y, z] = axis.map((v) => v / n);
  const c = Math.cos((degrees * Math.PI) / 180), s = Math.sin((degrees * Math.PI) / 180), C = 1 - c;
  return [[c + x * x * C, x * y * C - z * s, x * z * C + y * s],
    [y * x * C + z * s, c + y * y * C, y * z * C - x * s],
    [z * x * C - y * s, z * y * C + x * s, c + z * z * C]];
}

function mul(a, b) {
  return a.map((row) => [0, 1, 2].map((j) => row[0] * b[0][j] + row[1] * b[1][j] + row[2] * b[2][j]));
}

// The 60 rotations of the icosahedron: what a five-fold turn about a vertex
// (0, 1, φ) and a three-fold turn about the face centre (1, 1, 1) make together.
export function icosahedralRotations() {
  const phi = (1 + Math.sqrt(5)) / 2;
  const generators = [rotation([0, 1, phi], 72), rotation([1, 1, 1], 120)];
  // Rounded, and -0 as 0, so one rotation has one key.
  const key = (m) => m.flat().map((v) => (Math.round(v * 1e4) / 1e4 + 0).toFixed(4)).join(",");
  const found = new Map([[key([[1, 0, 0], [0, 1, 0], [0, 0, 1]]), [[1, 0, 0], [0, 1, 0], [0, 0, 1]]]]);
  let frontier = [...found.values()];
  while (frontier.length) {
    const next = [];
    for (const m of frontier) {
      for (const g of generators) {
        const p = mul(g, m);
        if (!found.has(key(p))) {
          found.set(key(p), p);
          next.push(p);
        }
      }
    }
    frontier = next;
  }
  return [...found.values()];
}

export function capsid({ atoms = 10000, radius = 220 } = {}) {
  const unit = tiledProtein({ atoms, format: "cif" });
  const rows = unit.split("\n").filter((l) => /^(ATOM|HETATM)/.test(l));
  const asyms = [...new Set(rows.map((l) => l.split(/\s+/)[6]))];
  const centre = [0, 0, 0];
  for (const l of rows) {
    const f = l.split(/\s+/);
    for (let d = 0; d < 3; d++) centre[d] += Number(f[10 + d]) / rows.length;
  }
  const rotations = icosahedralRotations();
  if (rotations.length !== 60) throw new Error(`the icosahedron has ${rotations.length} rotations, not 60`);
  // Each copy: the unit moved out to the radius, then turned.
  const out = [0, 0, radius].map((v, d) => v - centre[d]);
  const lines = ["#", "loop_", "_pdbx_struct_assembly.id", "_pdbx_struct_assembly.details",
    "_pdbx_struct_assembly.oligomeric_details", "_pdbx_struct_assembly.oligomeric_count",
    "1 'complete icosahedral assembly' 60-meric 60", "#",
    "_pdbx_struct_assembly_gen.assembly_id 1", "_pdbx_struct_assembly_gen.oper_expression '(1-60)'",
    `_pdbx_struct_assembly_gen.asym_id_list ${asyms.join(",")}`, "#", "loop_",
    "_pdbx_struct_oper_list.id", "_pdbx_struct_oper_list.type",
    ...[1, 2, 3].flatMap((i) => [1, 2, 3].map((j) => `_pdbx_struct_oper_list.matrix[${i}][${j}]`)),
    ...[1, 2, 3].map((i) => `_pdbx_struct_oper_list.vector[${i}]`)];
  rotations.forEach((r, k) => {
    const t = r.map((row) => row[0] * out[0] + row[1] * out[1] + row[2] * out[2]);
    lines.push(`${k + 1} 'point symmetry operation' ${r.flat().map((v) => v.toFixed(6)).join(" ")} ` +
      t.map((v) => v.toFixed(3)).join(" "));
  });
  lines.push("#");
  const at = unit.indexOf("loop_\n_atom_site.");
  const text = unit.slice(0, at) + lines.join("\n") + "\n" + unit.slice(at);
  return { text, unitAtoms: rows.length, assemblyAtoms: rows.length * 60 };
}
