#!/usr/bin/env python3
"""Writes the data sets of the profile tests into data/.

    python3 gen_profile_data.py

Each set is the discretised model of the reference kit (tests/reference/
vref.py) at known parameters plus seeded Gaussian noise, rounded to six
significant digits: few, noisy points, so that some profile intervals are
clearly asymmetric and some sides do not close.  The files are committed;
this script documents how they were made and rewrites them identically.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import gen_data  # noqa: E402
import vref  # noqa: E402

SETS = {
    # three conditions of the binding model, x1, x3 and x5 observed
    "bind3.txt": dict(model="binding", p=[1.2, 0.4, 1.8, 0.15, 1.0, 2.0],
                      domains=[(0, 6.25, 0.0625)] * 3,
                      x0=[[1.0, 0.0, 0.0, 2.0, 0.0], [1.0, 0.0, 0.0, 1.0, 0.0],
                          [0.5, 0.0, 0.0, 3.0, 0.0]],
                      obx=[1, 3, 5], zc=[[], [], []],
                      times=[[0.5 * k for k in range(1, 11)]] * 3,
                      noise=0.06, seed=5),
    # the same conditions with a slow back reaction: p[4] reaches zero
    "bind3z.txt": dict(model="binding", p=[1.2, 0.4, 1.8, 0.02, 1.0, 2.0],
                       domains=[(0, 6.25, 0.0625)] * 3,
                       x0=[[1.0, 0.0, 0.0, 2.0, 0.0], [1.0, 0.0, 0.0, 1.0, 0.0],
                           [0.5, 0.0, 0.0, 3.0, 0.0]],
                       obx=[1, 3, 5], zc=[[], [], []],
                       times=[[0.5 * k for k in range(1, 11)]] * 3,
                       noise=0.06, seed=7),
    # a faster second step with a slow back reaction: p[3] clearly
    # asymmetric, p[2] and p[4] reach zero
    "bind3a.txt": dict(model="binding", p=[1.2, 0.4, 4.0, 0.01, 1.0, 2.0],
                       domains=[(0, 6.25, 0.0625)] * 3,
                       x0=[[1.0, 0.0, 0.0, 2.0, 0.0], [1.0, 0.0, 0.0, 1.0, 0.0],
                           [0.5, 0.0, 0.0, 3.0, 0.0]],
                       obx=[1, 3, 5], zc=[[], [], []],
                       times=[[0.5 * k for k in range(1, 11)]] * 3,
                       noise=0.06, seed=9),
    # a fast first equilibrium seen only at its end: the data hold the ratio
    # p[1]/p[2], and both rate constants may grow without bound together
    "bind2f.txt": dict(model="binding", p=[6.0, 3.0, 0.8, 0.1, 1.0, 2.0],
                       domains=[(0, 5.75, 0.0002)] * 2,
                       x0=[[1.0, 0.0, 0.0, 2.0, 0.0], [0.5, 0.0, 0.0, 1.0, 0.0]],
                       obx=[1, 3, 5], zc=[[], []],
                       times=[[0.5 + 0.5 * k for k in range(11)]] * 2,
                       noise=0.03, seed=5),
}


# A fast first step seen through its equilibrium: four conditions with x4 =
# 0.5, 1, 2 and 4 (x1 = 1), x1 and x5 observed with their s.d. in the file
# (weight type 3), 40 points every 0.25 s.  k1 x4 reaches 800 per second,
# so the data bound k1 and k-1 only from below and fix their ratio.  The
# truth is integrated at 1/8192, finer than any fit of it.
FAST = dict(p=[200.0, 20.0, 0.8, 0.1, 1.0, 2.2], x4=[0.5, 1.0, 2.0, 4.0], tf=10.25,
            dt=1.0 / 8192, times=[0.25 * k for k in range(1, 41)], sd=[0.005, 0.01],
            obx=[1, 5], seed=26)


def make_fast(spec):
    """The data file of FAST: t, then each observed value and its s.d."""
    nc, nx, times = len(spec["x4"]), len(spec["obx"]), spec["times"]
    head = ["%d %d 0" % (nx, nc), " ".join(str(o) for o in spec["obx"]), str(nc * len(times))]
    skel = list(head)
    for _ in range(nc):
        skel.append(str(len(times)))
        skel += [gen_data.fmt(t) + " 0" * nx for t in times]
    x0 = [[1.0, 0.0, 0.0, x4, 0.0] for x4 in spec["x4"]]
    prob = vref.Problem("binding", "\n".join(skel) + "\n", 1,
                        [(0.0, spec["tf"], spec["dt"])] * nc, x0)
    calc = prob.observed_calc(spec["p"])
    rnd = random.Random(spec["seed"])
    out = list(head)
    K = 1
    for _ in range(nc):
        out.append(str(len(times)))
        for t in times:
            row = [gen_data.fmt(t)]
            for i in range(1, nx + 1):
                v = calc[i][K] + rnd.gauss(0.0, spec["sd"][i - 1])
                row += [gen_data.fmt(v), gen_data.fmt(spec["sd"][i - 1])]
            out.append(" ".join(row))
            K += 1
    return "\n".join(out) + "\n"


def main():
    for name, spec in SETS.items():
        with open(os.path.join(HERE, "data", name), "w") as fh:
            fh.write(gen_data.make(spec))
    with open(os.path.join(HERE, "data", "bind4fast.txt"), "w") as fh:
        fh.write(make_fast(FAST))


if __name__ == "__main__":
    main()
