"""Times the Python client's run("count all") against the viewer already
running in the folder given: prints a JSON list of round trips in ms.

    python3 bench/client_roundtrip.py FOLDER RUNS"""

import json
import sys
import time

import vask

folder, runs = sys.argv[1], int(sys.argv[2])
viewer = vask.Viewer(folder, start=False)
times = []
expected = None
for _ in range(runs):
    began = time.perf_counter()
    reply = viewer.run("count all")
    times.append((time.perf_counter() - began) * 1000)
    if expected is None:
        expected = reply.values[0]
    if reply.values != [expected]:
        sys.exit("count all answered %r, then %r" % (expected, reply.values))
print(json.dumps({"ms": times, "atoms": expected}))
