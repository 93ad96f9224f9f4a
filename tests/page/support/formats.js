'use strict';
// Structure files written by the tests from atoms read out of a real PDB
// file (3Dmol's own reading of the pinned 3aid protease), so each of our
// readers can be held against 3Dmol's on the same protein in every format.

function pad(v, w) { return String(v).padStart(w); }

// mmCIF: the atom_site loop of the archive's files; helices optional.
function toCif(atoms, { helices = [], sheets = [], models = 1 } = {}) {
  const out = ['data_test', '#'];
  if (helices.length) {
    out.push('loop_', '_struct_conf.conf_type_id', '_struct_conf.id', '_struct_conf.beg_auth_asym_id',
      '_struct_conf.beg_auth_seq_id', '_struct_conf.end_auth_asym_id', '_struct_conf.end_auth_seq_id');
    helices.forEach((h, i) => out.push(`HELX_P HELX_P${i + 1} ${h.chain} ${h.first} ${h.chain} ${h.last}`));
    out.push('#');
  }
  if (sheets.length) {
    out.push('loop_', '_struct_sheet_range.sheet_id', '_struct_sheet_range.id', '_struct_sheet_range.beg_auth_asym_id',
      '_struct_sheet_range.beg_auth_seq_id', '_struct_sheet_range.end_auth_seq_id');
    sheets.forEach((s, i) => out.push(`A ${i + 1} ${s.chain} ${s.first} ${s.last}`));
    out.push('#');
  }
  out.push('loop_');
  for (const c of ['group_PDB', 'id', 'type_symbol', 'label_atom_id', 'label_alt_id', 'label_comp_id',
    'label_asym_id', 'label_seq_id', 'pdbx_PDB_ins_code', 'Cartn_x', 'Cartn_y', 'Cartn_z', 'occupancy',
    'B_iso_or_equiv', 'auth_seq_id', 'auth_comp_id', 'auth_asym_id', 'auth_atom_id', 'pdbx_PDB_model_num']) {
    out.push('_atom_site.' + c);
  }
  let id = 0;
  for (let m = 1; m <= models; m++) {
    for (const a of atoms) {
      const name = /['"]/.test(a.atom) ? `"${a.atom}"` : a.atom;
      const alt = !a.altLoc || a.altLoc === ' ' ? '.' : a.altLoc;
      const ins = !a.icode || a.icode === ' ' ? '?' : a.icode;
      out.push([a.hetflag ? 'HETATM' : 'ATOM', ++id, a.elem, name, alt, a.resn, a.chain, a.resi, ins,
        (a.x + (m - 1)).toFixed(3), a.y.toFixed(3), a.z.toFixed(3), '1.00', (a.b ?? 20).toFixed(2),
        a.resi, a.resn, a.chain, name, m].join(' '));
    }
  }
  out.push('#', '');
  return out.join('\n');
}

// PQR as PDB's columns plus charge and radius (3Dmol reads that kind right),
// or by blanks alone, with or without the chain.
function toPqr(atoms, { columns = true, chain = true } = {}) {
  return atoms.map((a, i) => {
    const q = (i % 7 - 3) / 10, r = 1 + (i % 5) / 4;
    const rec = a.hetflag ? 'HETATM' : 'ATOM  ';
    if (columns) {
      const name = a.atom.length < 4 ? ' ' + a.atom.padEnd(3) : a.atom;
      return rec + pad(a.serial, 5) + ' ' + name + ' ' + a.resn.padStart(3) + ' ' + (chain ? a.chain : ' ') +
        pad(a.resi, 4) + '    ' + a.x.toFixed(3).padStart(8) + a.y.toFixed(3).padStart(8) + a.z.toFixed(3).padStart(8) +
        ' ' + q.toFixed(4).padStart(7) + r.toFixed(4).padStart(7);
    }
    return [rec.trim(), a.serial, a.atom, a.resn, ...(chain ? [a.chain] : []), a.resi,
      a.x.toFixed(3), a.y.toFixed(3), a.z.toFixed(3), q.toFixed(4), r.toFixed(4)].join(' ');
  }).join('\n') + '\nEND\n';
}

// GRO: nanometres in fixed columns, one block per frame.
function toGro(frames) {
  return frames.map((atoms) => ['protein', pad(atoms.length, 5), ...atoms.map((a, i) =>
    pad(a.resi % 100000, 5) + a.resn.padEnd(5) + pad(a.atom, 5) + pad((i + 1) % 100000, 5) +
    (a.x / 10).toFixed(3).padStart(8) + (a.y / 10).toFixed(3).padStart(8) + (a.z / 10).toFixed(3).padStart(8)),
  '   5.00000   5.00000   5.00000'].join('\n')).join('\n') + '\n';
}

// MOL2 of several molecules, each with its substructure (residue) name.
function toMol2(molecules) {
  return molecules.map(({ name, atoms, bonds, residue }) => [
    '@<TRIPOS>MOLECULE', name, ` ${atoms.length} ${bonds.length} 1 0 0`, 'SMALL', 'USER_CHARGES', '',
    '@<TRIPOS>ATOM',
    ...atoms.map((a, i) => `${pad(i + 1, 7)} ${a.name.padEnd(6)} ${a.x.toFixed(4).padStart(10)} ${a.y.toFixed(4).padStart(10)} ` +
      `${a.z.toFixed(4).padStart(10)} ${a.type.padEnd(6)} ${a.subst ?? 1} ${a.residue ?? residue} ${(a.charge ?? 0).toFixed(4)}`),
    '@<TRIPOS>BOND',
    ...bonds.map(([p, q, order], i) => `${pad(i + 1, 6)} ${pad(p, 5)} ${pad(q, 5)} ${order}`),
    '@<TRIPOS>SUBSTRUCTURE', `     1 ${residue} 1 RESIDUE 4 A ${residue} 0 ROOT`, '',
  ].join('\n')).join('\n');
}

module.exports = { toCif, toPqr, toGro, toMol2 };
