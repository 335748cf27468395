#!/usr/bin/env python3
"""Writes the bundled observed-data files from known parameters.

Each model is integrated here on its own (classical fourth-order Runge-Kutta
with a step of 1/1024, far finer than the programs' computing intervals), the
chosen state variables are taken at the data times, and Gaussian noise from a
fixed seed is added.  Running the script again writes the same files.

    python3 examples/make_data.py            # rewrite the files in place
    python3 examples/make_data.py --check    # only compare with the files

The parameters, initial values and noise are listed in examples/README.md;
keep the two in step.
"""
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
H = 1.0 / 1024


# --- models -----------------------------------------------------------------

def exchange_rhs(x, p):
    x1, x2, x3, x4, x5, x6 = x
    p1, p2, p3 = p
    d1 = p1 * (x3 - 4 * x1)
    d2 = 2 * p1 * (x3 - 2 * x2)
    d3 = 4 * p1 * (x1 + x2 + x4 - x3) / (1 + 4 * p2 * x3)
    d4 = p1 * (x3 - 4 * x4) / (1 + 4 * p3 * x4)
    d5 = (1 + 4 * p2 * x3) * d3
    d6 = (1 + 4 * p3 * x4) * d4
    return [d1, d2, d3, d4, d5, d6]


def exchange_start(x, p):
    """Monomers x3, x4 from the totals x5, x6 (the 99999 entries)."""
    x = list(x)
    x[2] = ((math.sqrt(1 + 8 * p[1] * x[4]) - 1) / 4) / p[1]
    x[3] = ((math.sqrt(1 + 8 * p[2] * x[5]) - 1) / 4) / p[2]
    return x


def binding_rhs(x, p):
    x1, x2, x3, x4, x5 = x
    p1, p2, p3, p4, p5, p6 = p
    d1 = -p1 * x4 * x1 + p2 * x2
    d2 = p1 * x4 * x1 - p2 * x2 - p3 * x4 * x2 + p4 * x3
    d3 = -d1 - d2
    d4 = -2 * d3 - d2
    d5 = p5 * d2 + p6 * d3
    return [d1, d2, d3, d4, d5]


def integrate(rhs, x, p, times):
    """State at each of the increasing `times` (from t = 0), by RK4."""
    out = []
    t = 0.0
    x = list(x)
    for target in times:
        while t < target - 1e-12:
            h = min(H, target - t)
            k1 = rhs(x, p)
            k2 = rhs([a + h / 2 * b for a, b in zip(x, k1)], p)
            k3 = rhs([a + h / 2 * b for a, b in zip(x, k2)], p)
            k4 = rhs([a + h * b for a, b in zip(x, k3)], p)
            x = [a + h / 6 * (b1 + 2 * b2 + 2 * b3 + b4)
                 for a, b1, b2, b3, b4 in zip(x, k1, k2, k3, k4)]
            t += h
        out.append(list(x))
    return out


def times(first, step, count):
    return [first + i * step for i in range(count)]


def num(v):
    return "%.5g" % v


# --- the data sets ----------------------------------------------------------

EXCHANGE_P = (0.3, 0.4, 1.5)
# Initial x1, x2, x5, x6 of each condition; x3 and x4 follow from x5, x6.
EXCHANGE_START = [(0.2, 0.1, 1.0, 0.3), (0.0, 0.0, 0.8, 0.8), (0.6, 0.5, 0.3, 0.1)]
EXCHANGE_OBX = (1, 3, 4)
EXCHANGE_TIMES = times(0.25, 0.25, 16)  # 0.25 .. 4.0
EXCHANGE_SIGMA = 0.005


def exchange_file():
    rng = random.Random(20240601)
    lines = ["%d %d %d" % (len(EXCHANGE_OBX), len(EXCHANGE_START), 0),
             " ".join(str(i) for i in EXCHANGE_OBX),
             str(len(EXCHANGE_START) * len(EXCHANGE_TIMES))]
    for x1, x2, x5, x6 in EXCHANGE_START:
        x = exchange_start([x1, x2, 0, 0, x5, x6], EXCHANGE_P)
        lines.append(str(len(EXCHANGE_TIMES)))
        for tau, state in zip(EXCHANGE_TIMES, integrate(exchange_rhs, x, EXCHANGE_P,
                                                        EXCHANGE_TIMES)):
            ys = [state[i - 1] + rng.gauss(0, EXCHANGE_SIGMA) for i in EXCHANGE_OBX]
            lines.append(" ".join([num(tau)] + [num(y) for y in ys]))
    return "\n".join(lines) + "\n"


BINDING_P = (2.0, 0.5, 1.0, 0.2, 1.0, 2.5)
# (initial x1, initial x4, first data time, data step, number of points);
# the condition parameter c[1] records the initial x4 for the report.
BINDING_COND = [(1.0, 2.0, 0.25, 0.25, 20),
                (1.0, 1.0, 0.5, 0.5, 16),
                (0.5, 3.0, 0.125, 0.125, 24)]
BINDING_OBX = (1, 3, 5)
BINDING_REL = 0.02          # binding.dat: 2 % relative noise
BINDING_SD = (0.005, 0.02)  # binding_sd.dat: s.d. = 0.005 + 0.02 |y|


def binding_file(user_weights):
    rng = random.Random(20240602 if user_weights else 20240603)
    total = sum(c[4] for c in BINDING_COND)
    lines = ["%d %d %d" % (len(BINDING_OBX), len(BINDING_COND), 1),
             " ".join(str(i) for i in BINDING_OBX), str(total)]
    for a0, b0, first, step, count in BINDING_COND:
        ts = times(first, step, count)
        lines.append(num(b0))
        lines.append(str(count))
        for tau, state in zip(ts, integrate(binding_rhs, [a0, 0, 0, b0, 0], BINDING_P, ts)):
            items = [num(tau)]
            for i in BINDING_OBX:
                y = state[i - 1]
                if user_weights:
                    sd = BINDING_SD[0] + BINDING_SD[1] * abs(y)
                    items += [num(y + rng.gauss(0, sd)), num(sd)]
                else:
                    items.append(num(y * (1 + rng.gauss(0, BINDING_REL))))
            lines.append(" ".join(items))
    return "\n".join(lines) + "\n"


FILES = {
    os.path.join("exchange", "exchange.dat"): exchange_file,
    os.path.join("binding", "binding.dat"): lambda: binding_file(False),
    os.path.join("binding", "binding_sd.dat"): lambda: binding_file(True),
}


def main():
    check = "--check" in sys.argv[1:]
    stale = 0
    for name, make in FILES.items():
        path = os.path.join(HERE, name)
        text = make()
        if check:
            with open(path) as f:
                if f.read() != text:
                    print("%s differs from what make_data.py writes" % name)
                    stale += 1
        else:
            with open(path, "w") as f:
                f.write(text)
            print("wrote", name)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
