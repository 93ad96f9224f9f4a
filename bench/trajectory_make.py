#!/usr/bin/python3
"""Writes the trajectory benchmark's system with MDAnalysis:

    trajectory_make.py FOLDER [ATOMS [FRAMES]]

top.gro (a box of waters, ATOMS atoms, 47,001 unless told) and its FRAMES
frames (500 unless told) as md.xtc, md.trr, md.dcd and md.ncdf, each
frame the waters moved a little from the one before.
"""
import os
import sys
import warnings

warnings.filterwarnings("ignore")

import numpy as np  # noqa: E402
import MDAnalysis as mda  # noqa: E402


def main():
    folder = sys.argv[1]
    atoms = int(sys.argv[2]) if len(sys.argv) > 2 else 47001
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    waters = atoms // 3
    n = 3 * waters
    os.chdir(folder)
    rng = np.random.default_rng(47)
    side = (n / 0.1) ** (1 / 3)  # a water's three atoms to 30 Å^3
    u = mda.Universe.empty(n, n_residues=waters, atom_resindex=np.repeat(np.arange(waters), 3), trajectory=True)
    u.add_TopologyAttr("name", ["OW", "HW1", "HW2"] * waters)
    u.add_TopologyAttr("resname", ["SOL"] * waters)
    u.add_TopologyAttr("resid", np.arange(1, waters + 1))
    oxygens = rng.uniform(0, side, (waters, 3))
    offsets = np.array([[0, 0, 0], [0.96, 0, 0], [-0.24, 0.93, 0]])

    def positions():
        return (np.repeat(oxygens, 3, axis=0) + np.tile(offsets, (waters, 1))).astype(np.float32)

    u.atoms.positions = positions()
    u.dimensions = [side, side, side, 90, 90, 90]
    u.atoms.write("top.gro")
    writers = [mda.Writer("md." + ext, n) for ext in ("xtc", "trr", "dcd", "ncdf")]
    for _ in range(frames):
        oxygens += rng.normal(0, 0.2, oxygens.shape)
        u.atoms.positions = positions()
        for w in writers:
            w.write(u.atoms)
    for w in writers:
        w.close()


if __name__ == "__main__":
    main()
