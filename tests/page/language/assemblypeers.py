#!/usr/bin/python3
# What gemmi and PyMOL make of assemblies and crystal neighbours, for
# assemblies.test.js. Usage:
#   assemblypeers.py files DIR PROTEASE   writes DIR/asm.cif and DIR/asm.pdb
#     (the protease with assemblies of our own) and prints, per file and
#     assembly, gemmi's make_assembly atoms, chains and centre
#   assemblypeers.py symexp DISTANCE FILE...   prints PyMOL's symexp copies
#     of each file (their number and centres)
#   assemblypeers.py spacegroups   prints gemmi's names and operations
import json
import math
import sys


def rotation(axis, degrees):
    x, y, z = axis
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    C = 1 - c
    return [[c + x * x * C, x * y * C - z * s, x * z * C + y * s],
            [y * x * C + z * s, c + y * y * C, y * z * C - x * s],
            [z * x * C - y * s, z * y * C + x * s, c + z * z * C]]


# id -> (rotation, translation)
OPERATORS = {
    "1": (rotation((0, 0, 1), 0), [0, 0, 0]),
    "2": (rotation((0, 0, 1), 90), [60, 0, 0]),
    "3": (rotation((1, 0, 0), 180), [0, 40, 10]),
    "4": (rotation((1, 2, 3), 37), [-20, 15, 70]),
}


def compose(p, q):
    (pr, pt), (qr, qt) = p, q
    r = [[sum(pr[i][k] * qr[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    t = [sum(pr[i][k] * qt[k] for k in range(3)) + pt[i] for i in range(3)]
    return r, t


def centre(model):
    s, n = [0.0, 0.0, 0.0], 0
    for chain in model:
        for res in chain:
            for atom in res:
                s[0] += atom.pos.x
                s[1] += atom.pos.y
                s[2] += atom.pos.z
                n += 1
    return [v / n for v in s]


def set_assemblies(block, operators, gens):
    block.find_mmcif_category("_pdbx_struct_assembly_prop.").erase()
    for name in ("_pdbx_struct_assembly.", "_pdbx_struct_assembly_gen.", "_pdbx_struct_oper_list."):
        block.find_mmcif_category(name).erase()
    # gemmi reads the category only with all five of these.
    loop = block.init_mmcif_loop("_pdbx_struct_assembly.", ["id", "details", "method_details",
                                                            "oligomeric_details", "oligomeric_count"])
    for aid in sorted({g[0] for g in gens}):
        loop.add_row([aid, "author_defined_assembly", "?", "?", "?"])
    loop = block.init_mmcif_loop("_pdbx_struct_assembly_gen.", ["assembly_id", "oper_expression", "asym_id_list"])
    for aid, expr, asyms in gens:
        loop.add_row([aid, "'%s'" % expr, asyms])
    tags = ["id", "type"] + ["matrix[%d][%d]" % (i, j) for i in (1, 2, 3) for j in (1, 2, 3)] + \
        ["vector[%d]" % i for i in (1, 2, 3)]
    loop = block.init_mmcif_loop("_pdbx_struct_oper_list.", tags)
    for oid, (r, t) in operators.items():
        loop.add_row([oid, "'general operation'"] + ["%.6f" % r[i][j] for i in range(3) for j in range(3)] +
                     ["%.5f" % v for v in t])


def biomt(molecules):
    lines = []
    for mid, gens in molecules:
        lines.append("REMARK 350 BIOMOLECULE: %s" % mid)
        for chains, ids in gens:
            lines.append("REMARK 350 APPLY THE FOLLOWING TO CHAINS: %s," % chains[0])
            if len(chains) > 1:
                lines.append("REMARK 350                    AND CHAINS: %s" % ", ".join(chains[1:]))
            for oid in ids:
                r, t = OPERATORS[oid]
                for row in range(3):
                    lines.append("REMARK 350   BIOMT%d %3s%10.6f%10.6f%10.6f%15.5f" %
                                 (row + 1, oid, r[row][0], r[row][1], r[row][2], t[row]))
    return [l.ljust(80) for l in lines]


def files(folder, protease):
    import gemmi
    out = {}
    st = gemmi.read_structure(protease)
    st.setup_entities()
    # The products, as gemmi (which leaves them out) reads them written out.
    product = {a + b: compose(OPERATORS[a], OPERATORS[b]) for a in "12" for b in "34"}
    # gemmi names the subchains it sets up by version (0.5: Apoly, A401,
    # Awat; 0.6: Axp, Ax1, Axw): take the names it gave this time.
    sub = {}
    for chain in st[0]:
        for res in chain:
            kind = {gemmi.EntityType.Polymer: "poly", gemmi.EntityType.Water: "wat"}.get(res.entity_type, "lig")
            sub.setdefault(chain.name + kind, res.subchain)
    apoly, alig, bpoly, awat = sub["Apoly"], sub["Alig"], sub["Bpoly"], sub["Awat"]
    gens = [("1", "1", apoly), ("2", "1,2", apoly + "," + alig), ("2", "3-4", bpoly),
            ("3", "(1,2)(3,4)", ",".join((apoly, bpoly, awat)))]
    expanded = gens[:3] + [("3", "13,14,23,24", ",".join((apoly, bpoly, awat)))]
    for name, these, operators in (("asm.cif", gens, OPERATORS), ("asm-expanded.cif", expanded, {**OPERATORS, **product})):
        doc = st.make_mmcif_document()
        set_assemblies(doc.sole_block(), operators, these)
        doc.write_file(folder + "/" + name)
    text = open(protease).read().splitlines()
    text = [l for l in text if not l.startswith("REMARK 350")]
    at = next(i for i, l in enumerate(text) if l.startswith("CRYST1"))
    text[at:at] = biomt([("1", [(["A"], ["1", "2"])]),
                         ("2", [(["A", "B"], ["1", "3"]), (["B"], ["4"])])])
    open(folder + "/asm.pdb", "w").write("\n".join(text) + "\n")
    for name, read in (("asm.cif", "asm-expanded.cif"), ("asm.pdb", "asm.pdb")):
        ref = gemmi.read_structure(folder + "/" + read)
        out[name] = {}
        for assembly in ref.assemblies:
            model = gemmi.make_assembly(assembly, ref[0], gemmi.HowToNameCopiedChain.AddNumber)
            out[name][assembly.name] = {"atoms": model.count_atom_sites(), "chains": len(model),
                                        "centre": centre(model)}
    print(json.dumps(out))


def symexp(distance, paths):
    from pymol import cmd
    out = {}
    for path in paths:
        cmd.reinitialize()
        cmd.load(path, "unit")
        cmd.symexp("sym", "unit", "unit", distance)
        names = [n for n in cmd.get_names("objects") if n.startswith("sym")]
        centres = []
        for n in names:
            xyz = cmd.get_coords(n)
            centres.append([float(v) for v in xyz.mean(axis=0)])
        out[path] = centres
    print(json.dumps(out))


def spacegroups():
    import gemmi
    names = ["P 1", "P -1", "P 21", "P 1 21 1", "C 2", "C 1 2 1", "P 21 21 21", "P 21 21 2", "C 2 2 21",
             "I 2 2 2", "P 41 21 2", "P 43 21 2", "I 41/a", "P 31 2 1", "P 32 2 1", "P 61", "P 65 2 2",
             "H 3", "H 3 2", "R 3", "P 63", "F 2 3", "I 2 3", "P 21 3", "F m -3 m", "P 1 1 21", "I 1 2 1"]
    out = {"names": {n: gemmi.find_spacegroup_by_name(n).xhm() for n in names}, "ops": {}}
    for sg in gemmi.spacegroup_table():
        out["ops"][sg.xhm()] = [op.triplet() for op in sg.operations()]
    print(json.dumps(out))


if __name__ == "__main__":
    if sys.argv[1] == "files":
        files(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "symexp":
        symexp(float(sys.argv[2]), sys.argv[3:])
    else:
        spacegroups()
