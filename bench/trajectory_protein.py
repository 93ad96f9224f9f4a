#!/usr/bin/python3
"""Writes the cartoon case of the trajectory benchmark with MDAnalysis:

    trajectory_protein.py FOLDER PDB [ATOMS [FRAMES]]

top.pdb: copies of PDB's protein atoms side by side, each copy's chains
named anew, until there are at least ATOMS atoms (47,000 unless told),
and md.xtc of FRAMES frames (20 unless told), each the atoms moved a
little from the one before.
"""
import os
import string
import sys
import warnings

warnings.filterwarnings("ignore")

import numpy as np  # noqa: E402
import MDAnalysis as mda  # noqa: E402


def main():
    folder = os.path.abspath(sys.argv[1])
    source = mda.Universe(os.path.abspath(sys.argv[2]))
    atoms = int(sys.argv[3]) if len(sys.argv) > 3 else 47000
    frames = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    protein = source.select_atoms("protein")
    copies = -(-atoms // len(protein))
    u = mda.Merge(*[protein] * copies)
    span = protein.positions.max(axis=0) - protein.positions.min(axis=0) + 5
    names = string.ascii_uppercase + string.ascii_lowercase + string.digits
    chains = sorted(set(protein.chainIDs))
    per = len(protein)
    grid = int(np.ceil(copies ** (1 / 3)))
    for c in range(copies):
        part = u.atoms[c * per:(c + 1) * per]
        at = np.array([c % grid, (c // grid) % grid, c // (grid * grid)])
        part.positions = part.positions + at * span
        part.chainIDs = [names[(c * len(chains) + chains.index(x)) % len(names)] for x in protein.chainIDs]
    os.chdir(folder)
    u.atoms.write("top.pdb")
    rng = np.random.default_rng(47)
    start = u.atoms.positions.copy()
    with mda.Writer("md.xtc", len(u.atoms)) as w:
        for _ in range(frames):
            u.atoms.positions = start + rng.normal(0, 0.1, start.shape).astype(np.float32)
            w.write(u.atoms)


if __name__ == "__main__":
    main()
