# PyMOL on the files of the comparison rows (see scenario_compare.cpp), for
# the figures beside vask's: each command timed `runs` times in one PyMOL,
# the median and the slowest in ms, with what it answered.
#   pymol -cq bench/compare_pymol.py -- TARGET MOBILE BIG OUT [RUNS]
import json
import statistics
import sys
import time

from pymol import cmd

target, mobile, big, out = sys.argv[1:5]
runs = int(sys.argv[5]) if len(sys.argv) > 5 else 9
cmd.feedback("disable", "all", "everything")


def timed(what, call):
    times = []
    answer = None
    for _ in range(runs):
        start = time.perf_counter()
        answer = call()
        times.append((time.perf_counter() - start) * 1000)
    return {"command": what, "median": statistics.median(times), "max": max(times), "answer": answer}


cases = []
cmd.load(target, "tgt")
cmd.load(mobile, "mob")
cases.append(timed("align mob, tgt", lambda: list(cmd.align("mob", "tgt"))[:2]))
cases.append(timed("align mob and name CA, tgt and name CA",
                   lambda: list(cmd.align("mob and name CA", "tgt and name CA"))[:2]))
cmd.delete("all")
cmd.load(big, "one")
cmd.load(big, "two")
cases.append(timed("rms_cur two, one", lambda: cmd.rms_cur("two", "one", matchmaker=-1)))
cmd.delete("two")
cases.append(timed("distance one and chain A, one and chain B, mode=2",
                   lambda: cmd.distance("hb", "one and chain A", "one and chain B", mode=2) and
                   cmd.count_atoms("one") and None))
cases.append(timed("find_pairs one and chain A, one and chain B, cutoff=4",
                   lambda: len(cmd.find_pairs("one and chain A", "one and chain B", cutoff=4.0))))
runs = 3
cases.append(timed("distance one and polymer, one and polymer, mode=2",
                   lambda: cmd.distance("hball", "one and polymer", "one and polymer", mode=2) and None))
with open(out, "w") as f:
    json.dump({"pymol": cmd.get_version()[0], "atoms": cmd.count_atoms("one"), "cases": cases}, f, indent=1)
