#!/usr/bin/python3
"""Writes small trajectories with MDAnalysis, and what MDAnalysis reads back
from each, for the trajectory tests.

    make_trajectories.py FOLDER

FOLDER gets system.pdb (the frames as models; its first alone as top.pdb
and top.gro, the topology), md.xtc, md.trr,
md.dcd and md.ncdf written from it, scaled.ncdf (its coordinates
times a scale factor), hdf5.ncdf (md.ncdf's frames as NetCDF-4),
wide.xtc (coordinates too far apart for
XTC's packed ints of 24 bits) and tiny.xtc (five atoms, kept unpacked); for
each trajectory T, T.f32 (MDAnalysis's reading: frames x atoms x 3 float32,
little-endian, in angstrom) and for XTC and TRR T.offsets (MDAnalysis's byte
offset of each frame, one a line).
"""
import os
import shutil
import sys
import warnings

warnings.filterwarnings("ignore")

import numpy as np  # noqa: E402
import MDAnalysis as mda  # noqa: E402

FRAMES = 6


def system(n_waters, n_loose, rng):
    """Waters (three atoms a bond apart: XTC packs them as runs of small
    differences) and loose atoms anywhere in the box."""
    n = 3 * n_waters + n_loose
    u = mda.Universe.empty(n, n_residues=n, atom_resindex=np.arange(n), trajectory=True)
    u.add_TopologyAttr("name", (["OW", "HW1", "HW2"] * n_waters) + ["CA"] * n_loose)
    u.add_TopologyAttr("resname", ["SOL"] * n)
    u.add_TopologyAttr("resid", np.arange(1, n + 1))
    u.add_TopologyAttr("element", (["O", "H", "H"] * n_waters) + ["C"] * n_loose)
    return u


def frames_of(n_waters, n_loose, spread, rng):
    oxygens = rng.uniform(-spread, spread, (n_waters, 3))
    loose = rng.uniform(-spread, spread, (n_loose, 3))
    out = []
    for _ in range(FRAMES):
        oxygens = oxygens + rng.normal(0, 0.3, oxygens.shape)
        loose = loose + rng.normal(0, 0.5, loose.shape)
        waters = np.repeat(oxygens, 3, axis=0)
        waters[1::3] += [0.96, 0.0, 0.0]
        waters[2::3] += [-0.24, 0.93, 0.0]
        out.append(np.vstack([waters, loose]).astype(np.float32))
    return out


def write(u, frames, name):
    with mda.Writer(name, u.atoms.n_atoms) as w:
        for xyz in frames:
            u.atoms.positions = xyz
            u.dimensions = [90.0, 90.0, 90.0, 90.0, 90.0, 90.0]
            w.write(u.atoms)


def dump(u, name):
    u.load_new(name)
    coords = np.array([ts.positions.copy() for ts in u.trajectory], dtype="<f4")
    coords.tofile(name + ".f32")
    xdr = getattr(u.trajectory, "_xdr", None)
    if xdr is not None:
        offsets = xdr.offsets
        with open(name + ".offsets", "w") as f:
            f.write("".join("%d\n" % o for o in offsets))


def netcdf4_copy(source, name):
    import netCDF4
    with netCDF4.Dataset(source) as src, netCDF4.Dataset(name, "w", format="NETCDF4") as dst:
        src.set_auto_maskandscale(False)
        dst.set_auto_maskandscale(False)
        dst.setncatts({k: src.getncattr(k) for k in src.ncattrs()})
        for dname, dim in src.dimensions.items():
            dst.createDimension(dname, None if dim.isunlimited() else len(dim))
        for vname, var in src.variables.items():
            out = dst.createVariable(vname, var.datatype, var.dimensions)
            out.setncatts({k: var.getncattr(k) for k in var.ncattrs()})
            out[:] = var[:]


def main():
    folder = sys.argv[1]
    os.chdir(folder)
    rng = np.random.default_rng(27)

    u = system(40, 30, rng)
    write(u, frames_of(40, 30, 40.0, rng), "system.pdb")
    top = mda.Universe("system.pdb")
    # The first frame alone, as a topology to put the trajectories onto.
    top.atoms.write("top.pdb")
    top.atoms.write("top.gro")
    for ext in ("xtc", "trr", "dcd", "ncdf"):
        with mda.Writer("md." + ext, top.atoms.n_atoms) as w:
            for ts in top.trajectory:
                w.write(top.atoms)
        dump(mda.Universe("system.pdb"), "md." + ext)

    # Coordinates kept as multiples of a scale factor, as AMBER may keep them.
    with mda.Writer("scaled.ncdf", top.atoms.n_atoms, scale_coordinates=0.1) as w:
        for ts in top.trajectory:
            w.write(top.atoms)
    dump(mda.Universe("system.pdb"), "scaled.ncdf")

    # The same frames in a NetCDF-4 (HDF5) file, which only the NetCDF
    # library reads (MDAnalysis's reader does not): MDAnalysis's reading of
    # md.ncdf is its reference.
    netcdf4_copy("md.ncdf", "hdf5.ncdf")
    shutil.copyfile("md.ncdf.f32", "hdf5.ncdf.f32")

    wide = system(4, 8, rng)
    wide_frames = frames_of(4, 8, 90000.0, rng)
    write(wide, wide_frames, "wide.xtc")
    dump(system(4, 8, rng), "wide.xtc")

    tiny = system(1, 2, rng)
    tiny_frames = frames_of(1, 2, 30.0, rng)
    write(tiny, tiny_frames, "tiny.xtc")
    dump(system(1, 2, rng), "tiny.xtc")


if __name__ == "__main__":
    main()
