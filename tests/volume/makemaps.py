#!/usr/bin/python3
"""Writes the maps tst_volume reads, and what gemmi and numpy make of them.

    makemaps.py FOLDER

writes FOLDER/*.ccp4 (every mode vask reads, both byte orders, three axis
orders), a crystal's asymmetric unit, a DX file, a cube file, damaged maps,
and FOLDER/cases.json: for each map its grid, statistics and the file of its
expected values (32-bit floats, little endian, x fastest)."""

import gzip
import json
import os
import sys

import gemmi
import numpy as np

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(28)
cases = []

# Values every mode holds exactly: small integers, non-negative for uint16.
NX, NY, NZ = 12, 10, 8
CELL = (24.0, 25.0, 32.0, 90.0, 90.0, 90.0)
xyz = rng.integers(0, 100, size=(NZ, NY, NX)).astype(np.float32)  # [z][y][x]
xyz[2, 3, 4] = 117.0  # one maximum
xyz[5, 1, 7] = 0.0


def header(size_crs, mode, axes, start, cell, sampling, group, nsymbt=0, origin=(0, 0, 0)):
    words = np.zeros(256, dtype=np.int32)
    f = words.view(np.float32)
    words[0:3] = size_crs
    words[3] = mode
    words[4:7] = start
    words[7:10] = sampling
    f[10:16] = cell
    words[16:19] = axes
    words[22] = group
    words[23] = nsymbt
    f[49:52] = origin
    return words


def write_map(name, data_xyz, mode, big, axes, start=(0, 0, 0), cell=CELL, sampling=None,
              group=1, extended=b"", origin=(0, 0, 0)):
    """data_xyz is [z][y][x]; axes are MAPC, MAPR, MAPS (1 = x)."""
    order = {1: 2, 2: 1, 3: 0}  # file axis -> numpy axis of [z][y][x]
    # The file's array is [sections][rows][columns].
    filed = np.transpose(data_xyz, (order[axes[2]], order[axes[1]], order[axes[0]]))
    size_crs = (filed.shape[2], filed.shape[1], filed.shape[0])
    sampling = sampling or (data_xyz.shape[2], data_xyz.shape[1], data_xyz.shape[0])
    start_crs = tuple(start[a - 1] for a in axes)
    words = header(size_crs, mode, axes, start_crs, cell, sampling, group, len(extended), origin)
    dtype = {0: "i1", 1: "i2", 2: "f4", 6: "u2", 12: "f2"}[mode]
    end = ">" if big else "<"
    words = words.astype(end + "i4")
    raw = words.tobytes()
    raw = raw[:208] + b"MAP " + (b"\x11\x11\x00\x00" if big else b"\x44\x44\x00\x00") + raw[216:]
    with open(os.path.join(out, name), "wb") as fh:
        fh.write(raw + extended + filed.astype(end + dtype).tobytes())


def expected(name, data_xyz):
    path = name + ".f32"
    data_xyz.astype("<f4").tofile(os.path.join(out, path))
    return path


def stats(a):
    v = a[~np.isnan(a)].astype(np.float64)
    return {"mean": float(v.mean()), "sigma": float(v.std()), "min": float(v.min()),
            "max": float(v.max())}


values = expected("values", xyz)
for mode in (0, 1, 2, 6, 12):
    for big in (False, True):
        for axes in ((1, 2, 3), (3, 1, 2), (2, 3, 1)):
            name = "m%d-%s-%d%d%d.ccp4" % ((mode, "be" if big else "le") + axes)
            data = xyz if mode != 0 else xyz - 50  # int8 holds -50..67
            write_map(name, data, mode, big, axes, start=(-3, 2, 5), extended=b"\0" * 80)
            case = {"file": name, "grid": [NX, NY, NZ], "start": [-3, 2, 5],
                    "stats": stats(data), "values": values if mode != 0 else
                    expected("values-int8", data)}
            # gemmi reads the modes it knows in the machine's byte order: its
            # statistics are the reference there.
            if not big and mode != 12:
                m = gemmi.read_ccp4_map(os.path.join(out, name))
                m.setup(float("nan"), gemmi.MapSetup.ReorderOnly)
                g = np.asarray(m.grid)
                case["gemmi"] = stats(g)
                case["gemmiGrid"] = [m.grid.nu, m.grid.nv, m.grid.nw]
            cases.append(case)

# A crystal's map: the whole cell made symmetric in P 21 21 21, of which the
# file holds a box of one asymmetric unit and a bit; gemmi's setup() fills
# the cell again.
grid = gemmi.FloatGrid(24, 20, 30)
grid.spacegroup = gemmi.find_spacegroup_by_name("P 21 21 21")
grid.set_unit_cell(gemmi.UnitCell(30.0, 25.0, 40.0, 90, 90, 90))
arr = np.asarray(grid)
arr[:] = rng.normal(0.0, 1.0, size=arr.shape).astype(np.float32)
grid.symmetrize_max()
ccp4 = gemmi.Ccp4Map()
ccp4.grid = grid
ccp4.update_ccp4_header(2, True)
box = gemmi.FractionalBox()
box.extend(gemmi.Fractional(0.0, 0.0, 0.0))
box.extend(gemmi.Fractional(0.55, 0.55, 0.3))
ccp4.set_extent(box)
ccp4.write_ccp4_map(os.path.join(out, "asu.ccp4"))
back = gemmi.read_ccp4_map(os.path.join(out, "asu.ccp4"))
part = np.asarray(back.grid).copy()
back.setup(float("nan"))
full = np.asarray(back.grid)  # [u][v][w]
cases.append({"file": "asu.ccp4", "symmetry": True, "grid": list(part.shape),
              "cell": [back.grid.nu, back.grid.nv, back.grid.nw],
              "stats": stats(part),
              "values": expected("asu-full", np.transpose(full, (2, 1, 0)))})

# A DX file as GridDataFormats writes it (values z fastest).
import gridData
dxgrid = rng.normal(0.0, 2.0, size=(7, 6, 5))  # [x][y][z]
g = gridData.Grid(dxgrid, origin=(1.5, -2.0, 3.25), delta=(0.5, 0.75, 1.0))
g.export(os.path.join(out, "field.dx"))
# What the file holds, as 32-bit floats: the text's digits, not numpy's.
dxgrid = gridData.Grid(os.path.join(out, "field.dx")).grid.astype(np.float32)
cases.append({"file": "field.dx", "grid": [7, 6, 5], "origin": [1.5, -2.0, 3.25],
              "step": [0.5, 0.75, 1.0], "stats": stats(dxgrid),
              "values": expected("field", np.transpose(dxgrid, (2, 1, 0)))})

# A cube file of a Gaussian density about one atom, in Bohr.
n, step, o = 21, 0.4, -4.0
ax = o + step * np.arange(n)
X, Y, Z = np.meshgrid(ax, ax, ax, indexing="ij")
centre = (0.4, -0.8, 1.2)
gauss = np.exp(-((X - centre[0]) ** 2 + (Y - centre[1]) ** 2 + (Z - centre[2]) ** 2) / 2.0)
lines = ["gaussian", "density about one atom",
         "%5d %12.6f %12.6f %12.6f" % (1, o, o, o)]
for a in range(3):
    v = [0.0, 0.0, 0.0]
    v[a] = step
    lines.append("%5d %12.6f %12.6f %12.6f" % (n, v[0], v[1], v[2]))
lines.append("%5d %12.6f %12.6f %12.6f %12.6f" % (8, 8.0, centre[0], centre[1], centre[2]))
flat = gauss.reshape(-1)  # z fastest
for i in range(0, len(flat), 6):
    lines.append(" ".join("%13.5E" % x for x in flat[i:i + 6]))
with open(os.path.join(out, "gauss.cube"), "w") as fh:
    fh.write("\n".join(lines) + "\n")
written = np.array([float("%13.5E" % x) for x in flat]).reshape(gauss.shape)
cases.append({"file": "gauss.cube", "grid": [n, n, n], "origin": [o * 0.529177210903] * 3,
              "step": [step * 0.529177210903] * 3, "stats": stats(written),
              "values": expected("gauss", np.transpose(written, (2, 1, 0)))})

# The same float map compressed, and damaged maps.
with open(os.path.join(out, "m2-le-123.ccp4"), "rb") as fh:
    whole = fh.read()
with gzip.open(os.path.join(out, "packed.ccp4.gz"), "wb") as fh:
    fh.write(whole)
cases.append(dict(cases[6], file="packed.ccp4.gz"))
packed = open(os.path.join(out, "packed.ccp4.gz"), "rb").read()
open(os.path.join(out, "cut.ccp4.gz"), "wb").write(packed[: len(packed) // 2])
open(os.path.join(out, "short.ccp4"), "wb").write(whole[:-100])
open(os.path.join(out, "header.ccp4"), "wb").write(whole[:500])
write_map("mode4.ccp4", xyz, 2, False, (1, 2, 3))
raw = bytearray(open(os.path.join(out, "mode4.ccp4"), "rb").read())
raw[12:16] = np.int32(4).tobytes()
open(os.path.join(out, "mode4.ccp4"), "wb").write(raw)
write_map("nocell.ccp4", xyz, 2, False, (1, 2, 3), cell=(0.0, 25.0, 32.0, 90.0, 90.0, 90.0))
write_map("twice.ccp4", xyz, 2, False, (1, 2, 3))
raw = bytearray(open(os.path.join(out, "twice.ccp4"), "rb").read())
raw[68:72] = np.int32(1).tobytes()  # MAPR = 1, as MAPC
open(os.path.join(out, "twice.ccp4"), "wb").write(raw)
# Claims 2000³ points: refused from its header, before any data is read.
huge = bytearray(whole[:1024])
huge[0:12] = np.array([2000, 2000, 2000], dtype="<i4").tobytes()
open(os.path.join(out, "huge.ccp4"), "wb").write(huge)
open(os.path.join(out, "text.ccp4"), "w").write("not a map at all\n" * 100)
open(os.path.join(out, "cut.dx"), "w").write(
    open(os.path.join(out, "field.dx")).read().split("attribute")[0][:-300])

# Real maps from Debian's python3-griddataformats: an X-ray map of 1jzv
# (P 43 21 2, its axes in the order y, x, z) and an electron crystal's crop
# of EMD-3001 (P 21). gemmi's setup() is the reference for filling the cell.
import bz2
data = os.path.join(os.path.dirname(gridData.__file__), "tests", "datafiles")
emd = os.path.join(data, "EMD-3001.map.bz2")
if os.path.exists(emd):
    with open(os.path.join(out, "emd-3001.map"), "wb") as fh:
        fh.write(bz2.open(emd).read())
for path in (os.path.join(data, "1jzv.ccp4"), os.path.join(out, "emd-3001.map")):
    if not os.path.exists(path):
        continue
    m = gemmi.read_ccp4_map(path)
    own = np.asarray(m.grid).copy()
    grid = [m.grid.nu, m.grid.nv, m.grid.nw]
    m.setup(float("nan"))
    full = np.asarray(m.grid)
    name = os.path.basename(path)
    cases.append({"file": path, "symmetry": True, "grid": grid,
                  "cell": [m.grid.nu, m.grid.nv, m.grid.nw], "stats": stats(own),
                  "values": expected(name, np.transpose(full, (2, 1, 0)))})

# Debian's own DX files of GridDataFormats' tests, plain and compressed.
for name in ("test.dx", "test.dx.gz"):
    path = os.path.join(data, name)
    if not os.path.exists(path):
        continue
    g = gridData.Grid(path)
    values = g.grid.astype(np.float32)
    cases.append({"file": path, "grid": list(values.shape), "origin": [float(x) for x in g.origin],
                  "step": [float(x) for x in g.delta], "stats": stats(values),
                  "values": expected(name, np.transpose(values, (2, 1, 0)))})

with open(os.path.join(out, "cases.json"), "w") as fh:
    json.dump(cases, fh, indent=1)
