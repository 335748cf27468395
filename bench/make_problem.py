#!/usr/bin/env python3
"""Writes the large benchmark problems of both models.

For each model: an observed-data file <model>_large.txt (10 conditions of
200 data points, three observed columns) and a set-up file
<model>_large.setup with what the dialog would otherwise ask (counts,
calculation domain, initial values, the true and the starting parameters).

The observed values are the model integrated at the true parameters with a
classical fourth-order Runge-Kutta method (step 0.001, accurate far beyond
the noise), times a relative Gaussian error of 1% drawn from a generator
with a fixed seed.  Run once; the files are committed:

    python3 bench/make_problem.py bench/

With --peer, it writes the two peer-sized problems, the size of most fits
that people run: exchange_two (two conditions of 20 data points, 120
residuals, 1,344 Gill steps a condition) and binding_three (three
conditions, 60 residuals, 5,120 Gill steps a condition):

    python3 bench/make_problem.py --peer bench/

With --long, it writes instead the long problem of the binding model,
binding_long.txt and binding_long.setup: one condition of 102,400 data points
at the exact binary times j/4096 (j = 1..102400, up to t = 25), three
observed columns, computing interval 1/8192.  The benchmark build generates
it (5 MB, not committed):

    python3 bench/make_problem.py --long DIR
"""
import argparse
import math
import os
import random

CONDITIONS = 10
POINTS = 200
T0, TF, DT = 0.0, 10.0, 0.0005          # about 20,000 Gill steps a condition
TIMES = [0.025 + 0.05 * j for j in range(POINTS)]  # 0.025 .. 9.975
NOISE = 0.01
SEED = 20240611


def binding_rhs(x, p):
    x1, x2, x3, x4 = x[0], x[1], x[2], x[3]
    d1 = -p[0] * x4 * x1 + p[1] * x2
    d2 = p[0] * x4 * x1 - p[1] * x2 - p[2] * x4 * x2 + p[3] * x3
    d3 = -d1 - d2
    d4 = -2 * d3 - d2
    d5 = p[4] * d2 + p[5] * d3
    return [d1, d2, d3, d4, d5]


def exchange_rhs(x, p):
    x1, x2, x3, x4 = x[0], x[1], x[2], x[3]
    d1 = p[0] * (x3 - 4 * x1)
    d2 = 2 * p[0] * (x3 - 2 * x2)
    d3 = 4 * p[0] * (x1 + x2 + x4 - x3) / (1 + 4 * p[1] * x3)
    d4 = p[0] * (x3 - 4 * x4) / (1 + 4 * p[2] * x4)
    return [d1, d2, d3, d4, (1 + 4 * p[1] * x3) * d3, (1 + 4 * p[2] * x4) * d4]


def exchange_derive(x, p):
    """The model's derived initial values: x3, x4 from the totals x5, x6."""
    x = list(x)
    x[2] = (math.sqrt(1 + 8 * p[1] * x[4]) - 1) / 4 / p[1]
    x[3] = (math.sqrt(1 + 8 * p[2] * x[5]) - 1) / 4 / p[2]
    return x


MODELS = {
    "binding": {
        "m": 5,
        "rhs": binding_rhs,
        "derive": None,
        "true": [1.2, 0.4, 1.8, 0.145, 1.0, 2.0],
        "start": [1.5, 0.3, 2.2, 0.18, 0.9, 2.2],
        "observed": [1, 3, 5],
        # x1 and x4 vary over the conditions; x2, x3, x5 start at 0.
        "x0": [[round(0.5 + 0.1 * k, 6), 0.0, 0.0, round(0.5 + 0.25 * k, 6), 0.0]
               for k in range(CONDITIONS)],
    },
    "exchange": {
        "m": 6,
        "rhs": exchange_rhs,
        "derive": exchange_derive,
        "true": [0.3, 1.5, 0.6],
        "start": [0.36, 1.2, 0.75],
        "observed": [1, 3, 4],
        # x3 and x4 are derived from the totals x5 and x6 (the 99999 marks).
        "x0": [[round(v, 6) for v in (0.1 + 0.02 * k, 0.2 - 0.01 * k, 99999.0, 99999.0,
                                      0.5 + 0.1 * k, 0.8 - 0.05 * k)]
               for k in range(CONDITIONS)],
    },
}


def rk4_samples(rhs, x, p, times, h=0.001):
    out, t = [], 0.0
    for target in times:
        steps = int(round((target - t) / h))
        for _ in range(steps):
            k1 = rhs(x, p)
            k2 = rhs([a + h / 2 * b for a, b in zip(x, k1)], p)
            k3 = rhs([a + h / 2 * b for a, b in zip(x, k2)], p)
            k4 = rhs([a + h * b for a, b in zip(x, k3)], p)
            x = [a + h / 6 * (b1 + 2 * b2 + 2 * b3 + b4)
                 for a, b1, b2, b3, b4 in zip(x, k1, k2, k3, k4)]
        t += steps * h
        out.append(list(x))
    return out


def write(model, folder, name=None, conditions=CONDITIONS, times=TIMES,
          domain=(T0, TF, DT)):
    cfg = MODELS[model]
    rnd = random.Random(SEED)
    obs = cfg["observed"]
    # The same times for every condition, or a list of times per condition.
    per = times if isinstance(times[0], list) else [times] * conditions
    name = name or f"{model}_large"
    lines = [f"{len(obs)} {conditions} 0", " ".join(map(str, obs)), str(sum(map(len, per)))]
    for k in range(conditions):
        x = cfg["x0"][k]
        if cfg["derive"]:
            x = cfg["derive"](x, cfg["true"])
        lines.append(str(len(per[k])))
        for t, state in zip(per[k], rk4_samples(cfg["rhs"], x, cfg["true"], per[k])):
            values = [state[i - 1] * (1 + NOISE * rnd.gauss(0, 1)) for i in obs]
            lines.append(f"{t:.3f} " + " ".join(f"{v:.6g}" for v in values))
    with open(f"{folder}/{name}.txt", "w") as f:
        f.write("\n".join(lines) + "\n")
    setup = [
        f"# {model}: made by make_problem.py (seed {SEED}); read by the benchmarks",
        f"m {cfg['m']}",
        f"n {len(cfg['true'])}",
        "true " + " ".join(repr(v) for v in cfg["true"]),
        "start " + " ".join(repr(v) for v in cfg["start"]),
        "domain " + " ".join(repr(v) for v in domain),
    ]
    setup += ["x0 " + " ".join(repr(v) for v in x0) for x0 in cfg["x0"][:conditions]]
    with open(f"{folder}/{name}.setup", "w") as f:
        f.write("\n".join(setup) + "\n")


LONG_POINTS = 102400
LONG_SPACING = 2.0 ** -12          # the data times j * 2^-12, exact doubles
LONG_DT = 2.0 ** -13               # two Gill steps between data points
LONG_TF = LONG_POINTS * LONG_SPACING + LONG_SPACING


def write_long(folder):
    """One condition of the binding model, sampled at every data time by the
    classical fourth-order method with the data spacing as its step."""
    cfg = MODELS["binding"]
    rnd = random.Random(SEED)
    obs = cfg["observed"]
    x = list(cfg["x0"][4])
    p = cfg["true"]
    h = LONG_SPACING
    lines = [f"{len(obs)} 1 0", " ".join(map(str, obs)), str(LONG_POINTS), str(LONG_POINTS)]
    rhs = cfg["rhs"]
    for j in range(1, LONG_POINTS + 1):
        k1 = rhs(x, p)
        k2 = rhs([a + h / 2 * b for a, b in zip(x, k1)], p)
        k3 = rhs([a + h / 2 * b for a, b in zip(x, k2)], p)
        k4 = rhs([a + h * b for a, b in zip(x, k3)], p)
        x = [a + h / 6 * (b1 + 2 * b2 + 2 * b3 + b4)
             for a, b1, b2, b3, b4 in zip(x, k1, k2, k3, k4)]
        values = [x[i - 1] * (1 + NOISE * rnd.gauss(0, 1)) for i in obs]
        lines.append(repr(j * h) + " " + " ".join(f"{v:.6g}" for v in values))
    with open(f"{folder}/binding_long.txt", "w") as f:
        f.write("\n".join(lines) + "\n")
    setup = [
        f"# binding, one long condition: made by make_problem.py --long (seed {SEED})",
        f"m {cfg['m']}",
        f"n {len(p)}",
        "true " + " ".join(repr(v) for v in p),
        "start " + " ".join(repr(v) for v in cfg["start"]),
        f"domain 0.0 {LONG_TF!r} {LONG_DT!r}",
        "x0 " + " ".join(repr(v) for v in cfg["x0"][4]),
    ]
    with open(f"{folder}/binding_long.setup", "w") as f:
        f.write("\n".join(setup) + "\n")


def main():
    ap = argparse.ArgumentParser(
        prog="make_problem.py",
        description="Writes the benchmark problems: the large ones of both models by default.")
    which = ap.add_mutually_exclusive_group()
    which.add_argument("--peer", action="store_true",
                       help="the two peer-sized problems (exchange_two, binding_three)")
    which.add_argument("--long", action="store_true",
                       help="the long one-condition problem of the binding model")
    ap.add_argument("folder", nargs="?", default=".", help="where to write them (default: .)")
    args = ap.parse_args()
    if not os.path.isdir(args.folder):
        ap.exit(1, f"make_problem.py: {args.folder}: not a folder\n")
    try:
        if args.peer:
            # Binary times and intervals: every data time falls on a step.
            write("exchange", args.folder, "exchange_two", 2,
                  [0.25 * (j + 1) for j in range(20)], (0.0, 5.25, 2.0 ** -8))
            write("binding", args.folder, "binding_three", 3,
                  [[0.5 * (j + 1) for j in range(7)]] * 2 + [[0.5 * (j + 1) for j in range(6)]],
                  (0.0, 10.0, 2.0 ** -9))
        elif args.long:
            write_long(args.folder)
        else:
            for model in MODELS:
                write(model, args.folder)
    except OSError as e:
        ap.exit(1, f"make_problem.py: {e.filename or args.folder}: {e.strerror}\n")


if __name__ == "__main__":
    main()
