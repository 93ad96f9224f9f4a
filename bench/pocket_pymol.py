# PyMOL on the README's pocket job, for the figures beside vask's (the
# window's png rows of scenario "output", `vask --run pocket.txt 3aid.pdb`
# of scenario "batch", whose script this mirrors): in this PyMOL, `ray` of the pocket scene at 2000 x 1500
# and `png` of it (ray, PNG made, file written) timed `runs` times; then
# the same job as a script of its own, `pymol -cq pocket.pml`, timed from
# starting the process to its exit with the PSS of its processes at their
# peak in one more, `runs` fresh processes after one unmeasured run.
#   pymol -cq bench/pocket_pymol.py -- 3aid.pdb OUT [RUNS]
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

from pymol import cmd

protein, out = os.path.abspath(sys.argv[1]), sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
cmd.feedback("disable", "all", "everything")

# The README's lines in PyMOL's words: `ligand` is PyMOL's organic (ARQ, 42
# atoms), protein its polymer (the pocket: 242 atoms), ball-and-stick sticks
# with spheres a quarter of their size, `color element` by atom with grey
# carbons, a CA label of residue name and number, the distance measured.
SCENE = [
    "load %s, 3aid" % protein,
    "select lig, organic",
    "select pocket, byres (polymer within 5 of lig)",
    "hide everything",
    "show sticks, pocket",
    "show sticks, lig",
    "show spheres, lig",
    "set sphere_scale, 0.25, lig",
    "color atomic, pocket and not elem C",
    "color grey70, pocket and elem C",
    "color yellow, lig and elem C",
    "zoom pocket",
    'label pocket and name CA, "%s %s" % (resn, resi)',
    "distance d, lig and name O1, chain A and resi 25 and name OD1",
]
JOB = SCENE + ["png pocket.png, width=2000, height=1500, dpi=300, ray=1"]


def figures(times):
    return {"median": statistics.median(times), "min": min(times), "max": max(times), "count": len(times)}


def timed(call):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append((time.perf_counter() - start) * 1000)
    return figures(times)


for line in SCENE:
    cmd.do(line)
counts = {"lig": cmd.count_atoms("lig"), "pocket": cmd.count_atoms("pocket")}
ray = timed(lambda: cmd.ray(2000, 1500))
png = timed(lambda: cmd.png("pymol-pocket.png", width=2000, height=1500, dpi=300, ray=1))


# The PSS of a process and every process below it, in MB.
def tree_pss(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(name))
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total / 1024


# Debian's pymol runs the python3 found first on PATH, and only Debian's own
# has its module.
pymol = shutil.which("pymol", path="/usr/bin:" + os.environ.get("PATH", ""))
env = dict(os.environ, PATH="/usr/bin:" + os.environ.get("PATH", ""))
work = os.path.dirname(os.path.abspath(out)) or "."
with open(os.path.join(work, "pocket.pml"), "w") as f:
    f.write("\n".join(JOB) + "\n")
job_times, peaks = [], []
for i in range(-1, runs + 1):
    start = time.perf_counter()
    child = subprocess.Popen([pymol, "-cq", "pocket.pml"], cwd=work, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = [0.0]

    def sample():
        while child.poll() is None:
            peak[0] = max(peak[0], tree_pss(child.pid))
            time.sleep(0.02)
    # Sampling slows the run it samples: the times are of the runs before it.
    sampler = threading.Thread(target=sample) if i == runs else None
    if sampler:
        sampler.start()
    code = child.wait()
    ms = (time.perf_counter() - start) * 1000
    if sampler:
        sampler.join()
        peaks.append(peak[0])
    if code != 0 or not os.path.exists(os.path.join(work, "pocket.png")):
        sys.exit("pymol -cq pocket.pml failed (exit %d)" % code)
    os.remove(os.path.join(work, "pocket.png"))
    if 0 <= i < runs:
        job_times.append(ms)

with open(out, "w") as f:
    json.dump({"pymol": cmd.get_version()[0], "threads": int(cmd.get("max_threads")), "atoms": counts,
               "ray": ray, "png": png, "job": figures(job_times), "jobPeakPssMb": max(peaks),
               "jobScript": JOB}, f, indent=1)
