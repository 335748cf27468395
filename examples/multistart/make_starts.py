#!/usr/bin/env python3
"""Answer scripts for a multistart: N Marquardt fits of the binding example
from starting points drawn around its own.

    make_starts.py N [--seed S] [--spread F] [--out DIR]

Each script is the bundled binding_mq.ans (binding.dat, weights 1/y, the
three calculation domains and initial values, standard convergence, at most
100 loops) with other initial parameters: p[i] = 1.0 * F**u, u uniform in
[-1, 1] from Python's random.Random(S), so every start lies within a factor F
of the example's start (1, 1, 1, 1, 1, 1).  The fit's report is printed
without the data table and the dialog ends at once.  The scripts are written
to DIR/start_001.ans ... with the starting points in DIR/starts.txt; they
name binding.dat without a folder, so run them in a folder that holds it
(the program reads the data from there, and writes no file but the results
file named with --results).
"""
import argparse
import os
import random

N_PARAMETERS = 6
CENTRE = [1.0] * N_PARAMETERS  # the starting point of binding_mq.ans
HEAD = """2
5
6
2
binding.dat
0 5.25 0.0625
0 8.5 0.125
0 3.125 0.03125
1.0 0.0 0.0 2.0 0.0
1.0 0.0 0.0 1.0 0.0
0.5 0.0 0.0 3.0 0.0
1
100
"""
TAIL = """2
5
"""  # report without the data table, then End


def starts(n, seed, spread):
    rng = random.Random(seed)
    return [[c * spread ** rng.uniform(-1, 1) for c in CENTRE] for _ in range(n)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("n", type=int, help="number of starting points")
    ap.add_argument("--seed", type=int, default=20240604, help="random seed (default 20240604)")
    ap.add_argument("--spread", type=float, default=3.0,
                    help="largest factor between a start and the example's (default 3)")
    ap.add_argument("--out", default="starts", help="folder of the scripts (default starts)")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    points = starts(args.n, args.seed, args.spread)
    with open(os.path.join(args.out, "starts.txt"), "w") as table:
        for k, p in enumerate(points, 1):
            name = "start_%03d" % k
            text = " ".join(repr(v) for v in p)
            with open(os.path.join(args.out, name + ".ans"), "w") as fh:
                fh.write(HEAD + text + "\n" + TAIL)
            table.write("%s %s\n" % (name, text))
    print("wrote %d scripts to %s" % (args.n, args.out))


if __name__ == "__main__":
    main()
