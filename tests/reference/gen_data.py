#!/usr/bin/env python3
"""Generate the synthetic observed-data files of the fit_* and rep_* cases.

    python3 gen_data.py OUTDIR

Each data set is the discretised model (vref.py, the same fixed-step scheme
and sampling the program uses) at known "true" parameters plus Gaussian noise
from random.Random(seed).gauss, rounded to 6 significant digits.  The files
are committed with the cases; this script documents how they were made and
rewrites them identically.
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vref  # noqa: E402

# name: model, true p, domains, x0 per condition, obx, condition params,
#       times per condition, noise s.d., seed
SETS = {
    # Exchange model, two conditions, x3/x4 derived from the totals x5/x6,
    # observed x1, x2 and x6.
    "exs.txt": dict(model="exchange", p=[0.8, 0.5, 1.8],
                    domains=[(0, 6, 0.05), (0, 6, 0.05)],
                    x0=[[0.2, 0.1, 99999, 99999, 1.0, 0.3],
                        [0.05, 0.3, 99999, 99999, 0.6, 0.1]],
                    obx=[1, 2, 6], zc=[[], []],
                    times=[[0.25 * k for k in range(1, 21)], [0.25 * k for k in range(1, 21)]],
                    noise=0.002, seed=11),
    # Two-step binding model, two conditions with one condition parameter
    # (echoed and printed, not read by the model), observed x1, x3 and x5.
    "bis.txt": dict(model="binding", p=[1.2, 0.4, 1.8, 0.15, 1.0, 2.0],
                    domains=[(0, 6, 0.05), (0, 6, 0.05)],
                    x0=[[1.0, 0.0, 0.0, 2.0, 0.0], [0.5, 0.0, 0.0, 1.5, 0.0]],
                    obx=[1, 3, 5], zc=[[1.0], [0.5]],
                    times=[[0.25 * k for k in range(1, 21)], [0.25 * k for k in range(1, 21)]],
                    noise=0.005, seed=23),
}


def fmt(v):
    return "%.6g" % v


def make(spec):
    nc = len(spec["domains"])
    ncp = len(spec["zc"][0])
    nt = sum(len(t) for t in spec["times"])
    nx = len(spec["obx"])
    # A skeleton file with zero observations gives the sampling and the model
    # values; then noise is added in a fixed order.
    lines = ["%d %d %d" % (nx, nc, ncp), " ".join(str(o) for o in spec["obx"]), str(nt)]
    for k in range(nc):
        lines.append(" ".join(fmt(c) for c in spec["zc"][k]) + (" " if ncp else "")
                     + str(len(spec["times"][k])))
        for t in spec["times"][k]:
            lines.append(fmt(t) + " 0" * nx)
    skel = "\n".join(lines) + "\n"
    prob = vref.Problem(spec["model"], skel, 1, spec["domains"], spec["x0"])
    calc = prob.observed_calc(spec["p"])
    rnd = random.Random(spec["seed"])
    out = lines[:3]
    K = 1
    for k in range(nc):
        out.append(lines[3 + k * (len(spec["times"][k]) + 1)])
        for t in spec["times"][k]:
            vals = [calc[i][K] + rnd.gauss(0.0, spec["noise"]) for i in range(1, nx + 1)]
            out.append(fmt(t) + " " + " ".join(fmt(v) for v in vals))
            K += 1
    return "\n".join(out) + "\n"


def derived(bis):
    """Files cut from bis.txt and two small hand-made files."""
    lines = bis.split("\n")
    rows = [ln.split() for ln in lines[4:24]]  # condition 1: t, x1, x3, x5

    def x1_only(count, every):
        pts = rows[::every][:count]
        return ("1 1 0\n1\n%d\n%d\n" % (count, count)
                + "".join("%s %s\n" % (r[0], r[1]) for r in pts))

    out = {
        # x1 alone: p5 and p6 cannot influence it (rank deficiency).
        "bix1.txt": x1_only(20, 1),
        # 5 and 6 residuals for 6 parameters: tn < n and tn = n.
        "bix5.txt": x1_only(5, 4),
        "bix6.txt": x1_only(6, 3),
        # Exchange model at its stationary state x1 = x4 = 1, x2 = 2, x3 = 4:
        # observed x1 = 1 and x2 = 2 are met exactly.
        "eq.txt": "2 1 0\n1 2\n4\n4\n0.5 1 2\n1 1 2\n2 1 2\n4 1 2\n",
        # Times out of order: the second point lies before the first.
        "order.txt": "1 1 0\n1\n3\n3\n1.0 0.15\n0.5 0.16\n2 0.14\n",
    }
    # User's weights with the divisor 1e-4 for every value of bis.txt.
    wl = lines[:3]
    for ln in lines[3:]:
        f = ln.split()
        wl.append(f[0] + " " + " ".join(v + " 1e-4" for v in f[1:]) if len(f) == 4 else ln)
    out["biw.txt"] = "\n".join(wl)
    return out


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    files = {name: make(spec) for name, spec in SETS.items()}
    files.update(derived(files["bis.txt"]))
    for name, text in files.items():
        with open(os.path.join(outdir, name), "w") as fh:
            fh.write(text)
        print("wrote", name)


if __name__ == "__main__":
    main()
