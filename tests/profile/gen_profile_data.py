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
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import gen_data  # noqa: E402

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


def main():
    for name, spec in SETS.items():
        with open(os.path.join(HERE, "data", name), "w") as fh:
            fh.write(gen_data.make(spec))


if __name__ == "__main__":
    main()
