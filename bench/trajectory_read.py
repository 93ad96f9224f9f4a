#!/usr/bin/python3
"""Reads every frame of trajectories with MDAnalysis and with PyMOL, as the
trajectory benchmark compares vask's host with them:

    trajectory_read.py READER TOPOLOGY TRAJECTORY...

READER: MDAnalysis or PyMOL, one a process (PyMOL, loaded beside
MDAnalysis, fails from its second trajectory on).

Prints JSON on its last line: for each trajectory and reader, the best of three runs in
frames a second (each run opens the file anew; MDAnalysis's offsets of an
XTC or TRR, kept beside the file, are found before the first run).
"""
import json
import sys
import time
import warnings

warnings.filterwarnings("ignore")


def read_mdanalysis(top, traj):
    import MDAnalysis as mda
    u = mda.Universe(top, traj)
    start = time.perf_counter()
    n = 0
    for ts in u.trajectory:
        ts.positions  # noqa: B018 - each frame's coordinates as a reader hands them out
        n += 1
    return n, time.perf_counter() - start


# Not named pymol: PyMOL looks itself up in __main__ now and then.
def read_pymol(top, traj):
    from pymol import cmd
    cmd.feedback("disable", "all", "everything")
    cmd.delete("all")
    cmd.load(top, "top")
    start = time.perf_counter()
    # PyMOL knows AMBER's NetCDF by the extension .nc alone.
    extra = {"format": "nc"} if traj.endswith(".ncdf") else {}
    cmd.load_traj(traj, "top", state=1, **extra)
    seconds = time.perf_counter() - start
    return cmd.count_states("top"), seconds


def main():
    only, top, trajectories = sys.argv[1], sys.argv[2], sys.argv[3:]
    out = {}
    for traj in trajectories:
        row = {}
        for name, read in (("MDAnalysis", read_mdanalysis), ("PyMOL", read_pymol)):
            if name != only:
                continue
            try:
                best = None
                for _ in range(3):
                    frames, seconds = read(top, traj)
                    rate = frames / seconds
                    best = rate if best is None or rate > best else best
                row[name] = {"framesPerSecond": best, "frames": frames}
            except Exception as e:  # a reader that cannot read the format
                row[name] = {"error": "%s: %s" % (type(e).__name__, str(e)[:120])}
        out[traj] = row
    # PyMOL's plugins talk on standard output: the answer is the last line.
    print("\n" + json.dumps(out))


if __name__ == "__main__":
    main()
