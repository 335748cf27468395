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


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, spec in SETS.items():
        with open(os.path.join(outdir, name), "w") as fh:
            fh.write(make(spec))
        print("wrote", name)


if __name__ == "__main__":
    main()
