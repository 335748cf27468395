"""Checks of a record's model_info and conservation_drift, shared by the
record tests.

model_info is held to the model file the program is written from
(models/NAME.vkm): the names and descriptions that `vornak-model check`
prints, the sha256 of the file's bytes (hashlib, not the tool's), and the
conservation laws it prints, their weights read back from the printed
text.

conservation_drift is recomputed from the record's own states, exactly in
rationals: the reference is the condition's initial_x, the states those of
its curve.  Where the curve holds every step (stride 1) it holds every data
point's state as well, and the record's drift is the exact one up to the
rounding of a long double sum; with a larger stride the record's drift is
at least the curve's.  Every drift is at most a few units in the last place
of the law's terms per step: a wrong weight would leave a drift of the size
of the concentrations.
"""
import hashlib
import os
import re
import subprocess
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
_checked = {}


def model_file(model):
    return os.path.join(SOURCE, "models", model + ".vkm")


def printed_model(model):
    """(species, parameters, constants, sha256, laws) as `vornak-model
    check` prints them: lists of (name, description or None), the hash
    line and the law texts."""
    if model in _checked:
        return _checked[model]
    proc = subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "vornak-model"),
                           "check", model_file(model)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if proc.returncode != 0:
        raise AssertionError("vornak-model check %s: status %d, %r"
                             % (model, proc.returncode, proc.stderr[-300:]))
    lists = {"species": [], "parameters": [], "constants": [], "laws": []}
    digest, section = None, None
    quantity = re.compile(r"  ([xpc])\[(\d+)\]  (\S+)(?:  real)?(?:  \"(.*)\")?$")
    for line in proc.stdout.decode().split("\n"):
        mo = re.match(r"  sha256 ([0-9a-f]{64})$", line)
        if mo:
            digest = mo.group(1)
        if line and not line.startswith(" "):
            section = {"species": "species", "parameters": "parameters",
                       "constants": "constants"}.get(line)
            if line.startswith("conservation laws"):
                section = "laws"
            continue
        if section == "laws" and line.strip():
            lists["laws"].append(line.strip().split("   [")[0])
        elif section in ("species", "parameters", "constants") and line.strip():
            mo = quantity.match(line)
            if not mo:
                raise AssertionError("unexpected line of vornak-model check: %r" % line)
            about = mo.group(4)
            if about is not None:
                about = about.replace('\\"', '"').replace("\\\\", "\\")
            lists[section].append((mo.group(3), about))
    out = (lists["species"], lists["parameters"], lists["constants"], digest, lists["laws"])
    _checked[model] = out
    return out


def weights_of(text, names):
    """w[1..m] of a law's text, "x2 + 2 x3 + x4"."""
    w = [0] * len(names)
    for sign, size, name in re.findall(r"(-?|[+-] )(?:(\d+) )?([A-Za-z_][A-Za-z0-9_]*)", text):
        v = int(size) if size else 1
        w[names.index(name)] = -v if sign.strip() == "-" else v
    return w


def model_info_problems(rec):
    problems = []
    info = rec.get("model_info")
    model = rec.get("model")
    if not isinstance(info, dict):
        return ["model_info %r" % type(info)]
    species, parameters, constants, digest, laws = printed_model(model)
    with open(model_file(model), "rb") as fh:
        file_hash = hashlib.sha256(fh.read()).hexdigest()
    for key, want in (("species", species), ("parameters", parameters),
                      ("constants", constants)):
        got = [(q.get("name"), q.get("description")) for q in info.get(key, [])]
        if got != want:
            problems.append("model_info.%s %r, the model file %r" % (key, got, want))
    if info.get("text_hash") != file_hash or digest != file_hash:
        problems.append("model_info.text_hash %r, sha256 of %s %r (vornak-model check %r)"
                        % (info.get("text_hash"), model_file(model), file_hash, digest))
    names = [n for n, _ in species]
    got = [(law.get("text"), law.get("weights")) for law in info.get("conservation_laws", [])]
    want = [(text, weights_of(text, names)) for text in laws]
    if got != want:
        problems.append("model_info.conservation_laws %r, vornak-model check %r" % (got, want))
    if [p.get("name") for p in rec.get("parameters", [])] != \
            ["p[%d]" % (q + 1) for q in range(len(rec.get("parameters", [])))]:
        problems.append("parameters[].name are no longer p[1] ...")
    return problems


def drift_problems(rec):
    """The record's drift against an exact recomputation from its curves."""
    problems = []
    drift = rec.get("conservation_drift")
    laws = rec["model_info"]["conservation_laws"]
    m = len(rec["model_info"]["species"])
    conds = rec.get("conditions", [])
    if drift is None:
        if all(len(c["initial_x"]) == m for c in conds):
            problems.append("conservation_drift is null with the model's m")
        return problems
    if [d.get("law") for d in drift] != [law["text"] for law in laws]:
        return ["conservation_drift laws %r" % [d.get("law") for d in drift]]
    curves = rec.get("curves")
    for d, law in zip(drift, laws):
        w = law["weights"]
        if len(d["drift"]) != len(conds):
            problems.append("%s: %d drifts for %d conditions" % (law["text"], len(d["drift"]),
                                                                 len(conds)))
            continue
        for k, (got, cond) in enumerate(zip(d["drift"], conds), 1):
            x0 = cond["initial_x"]
            if got is None:
                if None not in x0 and curves:
                    problems.append("%s, condition %d: drift null" % (law["text"], k))
                continue
            if not curves:
                continue
            curve = curves[k - 1]
            start = sum(Fraction(wa) * Fraction(v) for wa, v in zip(w, x0))
            size = sum(abs(Fraction(wa) * Fraction(v)) for wa, v in zip(w, x0))
            exact = Fraction(0)
            for j in range(len(curve["t"])):
                state = [curve["x"][a][j] for a in range(m)]
                value = sum(Fraction(wa) * Fraction(v) for wa, v in zip(w, state))
                exact = max(exact, abs(value - start))
                size = max(size, sum(abs(Fraction(wa) * Fraction(v))
                                     for wa, v in zip(w, state)))
            # Each long double sum rounds once per term, at 2^-64 of its size.
            slack = Fraction(2 * (m + 1), 2 ** 64) * size
            if curve["stride"] == 1:
                ok = abs(Fraction(got) - exact) <= slack + abs(exact) * Fraction(1, 2 ** 52)
            else:
                ok = Fraction(got) >= exact - slack
            if not ok:
                problems.append("%s, condition %d: drift %r, from the curve %r (stride %d)"
                                % (law["text"], k, got, float(exact), curve["stride"]))
            # A few units in the last place of the terms per step.
            bound = Fraction(8 * max(cond["steps"], 1), 2 ** 52) * size
            if Fraction(got) > bound:
                problems.append("%s, condition %d: drift %r beyond %r, %d steps"
                                % (law["text"], k, got, float(bound), cond["steps"]))
    return problems
