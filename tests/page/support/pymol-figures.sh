#!/bin/sh
# PyMOL's figures on the structures of structures.js, kept in
# tests/page/fixtures/pymol-compare.json for the comparison tests:
#   tests/page/support/pymol-figures.sh > tests/page/fixtures/pymol-compare.json
# (Debian's pymol, headless.)
set -e
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
node "$here/structures.js" "$dir"
cat > "$dir/figures.py" <<'PY'
import json, math
from pymol import cmd
cmd.feedback("disable", "all", "everything")
out = {}
def align(name, mobile, target, **kw):
    r = cmd.align(mobile, target, **kw)
    out[name] = {"rmsd": r[0], "atoms": r[1], "cycles": r[2], "paired": r[4]}
cmd.load("target.pdb", "tgt")
cmd.load("mobile.pdb", "mob")
align("homologue", "mob", "tgt")
cmd.delete("mob"); cmd.load("mobile.pdb", "mob")
align("homologue CA", "mob and name CA", "tgt and name CA")
cmd.delete("mob"); cmd.load("mobile.pdb", "mob")
sel = " and name CA and resi 20-32"
out["rms_cur"] = cmd.rms_cur("mob" + sel, "tgt" + sel)
out["pair_fit"] = cmd.pair_fit("mob" + sel, "tgt" + sel)
cmd.load("protease.pdb", "pa")
cmd.load("protease.pdb", "pb")
align("chains", "pa and chain A", "pb and chain B")
# A copy on itself, and one whose rest fits exactly once a few residues
# are dropped.
cmd.load("protease.pdb", "pc")
align("copy", "pc and polymer", "pa and polymer")
cmd.load("shifted.pdb", "ps")
align("shifted copy", "ps", "pa and polymer")
cmd.load("moved.pdb", "pm")
align("moved copy", "pm", "pa and polymer")
cmd.load("ensemble.pdb", "ens")
out["intra_fit"] = cmd.intra_fit("ens and name CA", 1)
# Polar contacts as PyMOL draws them, read back as the atoms nearest each
# end of each dash.
def contacts(name, path):
    cmd.load(path, name)
    model = cmd.get_model(name)
    def near(c):
        a = min(model.atom, key=lambda a: sum((a.coord[i] - c[i]) ** 2 for i in range(3)))
        return "%s %s %s %s" % (a.chain, a.resn, a.resi, a.name)
    cmd.distance(name + "_hb", name + " and resn ARQ", name + " and polymer", mode=2)
    def coords(x):
        if isinstance(x, list):
            if len(x) >= 6 and len(x) % 6 == 0 and all(isinstance(v, float) for v in x):
                return x
            for y in x:
                r = coords(y)
                if r:
                    return r
    found = []
    for n in cmd.get_session(name + "_hb")["names"]:
        if n and n[0] == name + "_hb":
            c = coords(n[5])
            for i in range(0, len(c), 6):
                found.append(sorted([near(c[i:i + 3]), near(c[i + 3:i + 6])]) + [math.dist(c[i:i + 3], c[i + 3:i + 6])])
    out["polar " + name] = sorted(found)
contacts("withh", "protease.pdb")
contacts("noh", "noh.pdb")
print(json.dumps(out, indent=1, sort_keys=True))
PY
# Debian's pymol runs the python3 found first on PATH, and only Debian's own
# has its module (pyenv's, say, has not).
cd "$dir" && PATH="/usr/bin:$PATH" pymol -cq figures.py
