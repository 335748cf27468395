#!/usr/bin/env python3
"""How a data time becomes a step count, by --data-steps.

    data_steps_test.py --linear BIN --work DIR

An instrument's time base: 400 points at t = 0.01, 0.02, ..., 4.00 (the
decimal texts), a computing interval of 0.001, the test-only model linear in
p (x1 = p1 t + p2 t^2/2 + p3 t^3/3).  For each rule (no option, which
truncates; --data-steps=truncate; --data-steps=nearest) the step of every
point is worked out here anew with a 64-bit significand (mpmath), as
trunc(tau/dt) or as the nearest whole number when within 1e-9 of it, and
checked against the record's t_model; the record names the rule in
data_steps.  Truncation puts 248 of the 400 points one step early (0.03/0.001
is 29.999... with a 64-bit significand), the nearest rule none.  The fitted
parameters of each rule are checked against the exact linear least-squares
solution at those step times (rational arithmetic), and so is their
difference between the rules.  The warning about points off the steps names
the option under truncation, and is not given under the nearest rule, where
every point is on its step.
"""
import argparse
import json
import os
import subprocess
import sys
from fractions import Fraction

import mpmath

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

check = runkit.check

DT = 0.001
TIMES = [float("%.2f" % (i / 100)) for i in range(1, 401)]


def observed(t):
    """The data: a cubic with a small deterministic wobble."""
    return 1.0 * t - 0.3 * t * t + 0.04 * t ** 3 + 0.002 * mpmath.sin(37 * t)


def data_file():
    lines = ["1 1 0", "1", "%d" % len(TIMES), "%d" % len(TIMES)]
    lines += ["%.2f %.6f" % (t, float(observed(t))) for t in TIMES]
    return "\n".join(lines) + "\n"


ANSWERS = "1\n2\n3\n1\nd.dat\n0 4.01 0.001\n0 0\n1\n1\n100\n0.5 0.5 0.5\n2\n5\n"


def step(tau, dt, rule):
    """The step of a data time: with s = tau/dt rounded to a 64-bit
    significand, trunc(s), or for the nearest rule the nearest whole number k
    when |s - k| <= 1e-9."""
    with mpmath.workprec(64):
        s = mpmath.mpf(tau) / mpmath.mpf(dt)
        k = int(mpmath.nint(s))
        if rule == "nearest" and abs(s - k) <= mpmath.mpf("1e-9"):
            return k
        return int(mpmath.floor(s)) if s >= 0 else int(mpmath.ceil(s))


def step_time(k, dt):
    """k * dt with a 64-bit significand, then rounded to a double."""
    with mpmath.workprec(64):
        return float(mpmath.mpf(k) * mpmath.mpf(dt))


def least_squares(times, ys):
    """The exact minimiser of sum (y - p1 T - p2 T^2/2 - p3 T^3/3)^2."""
    rows = [[Fraction(T), Fraction(T) ** 2 / 2, Fraction(T) ** 3 / 3] for T in times]
    ata = [[sum(r[a] * r[b] for r in rows) for b in range(3)] for a in range(3)]
    aty = [sum(r[a] * Fraction(y) for r, y in zip(rows, ys)) for a in range(3)]
    # Gaussian elimination on the 3 x 3 normal equations, exactly.
    m = [ata[a] + [aty[a]] for a in range(3)]
    for c in range(3):
        piv = next(r for r in range(c, 3) if m[r][c] != 0)
        m[c], m[piv] = m[piv], m[c]
        for r in range(3):
            if r != c and m[r][c] != 0:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [float(m[a][3] / m[a][a]) for a in range(3)]


def run(binary, work, args):
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "d.dat"), "w") as f:
        f.write(data_file())
    results = os.path.join(work, "r.jsonl")
    if os.path.exists(results):
        os.remove(results)
    proc = subprocess.run([binary, "--results", results] + args, input=ANSWERS.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work, timeout=120)
    check(proc.returncode == 0, "%s: status %d: %r" % (args, proc.returncode, proc.stderr[-400:]))
    with open(results) as f:
        record = json.loads(f.readline())
    return proc, record


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--linear", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    ys = [float("%.6f" % float(observed(t))) for t in TIMES]
    fitted = {}
    stdout = {}
    for label, args, rule in [("default", [], "truncate"),
                              ("truncate", ["--data-steps=truncate"], "truncate"),
                              ("nearest", ["--data-steps=nearest"], "nearest")]:
        proc, record = run(a.linear, os.path.join(a.work, label), args)
        stdout[label] = proc.stdout
        check(record.get("data_steps") == rule,
              "%s: data_steps %r, not %r" % (label, record.get("data_steps"), rule))
        steps = [step(t, DT, rule) for t in TIMES]
        early = sum(1 for k, i in zip(steps, range(1, 401)) if k != 10 * i)
        check(early == (248 if rule == "truncate" else 0),
              "%s: %d points off their step by the independent rule" % (label, early))
        t_model = [r["t_model"] for r in record["residuals"]]
        want = [step_time(k, DT) for k in steps]
        bad = [(t, g, w) for t, g, w in zip(TIMES, t_model, want) if g != w]
        check(not bad, "%s: t_model differs at %d points, first %r" % (label, len(bad), bad[:1]))
        check(record["end"] == "converged", "%s: end %r" % (label, record["end"]))
        p = [q["value"] for q in record["parameters"]]
        exact = least_squares(want, ys)
        for q in range(3):
            check(abs(p[q] - exact[q]) <= 1e-6 * max(1.0, abs(exact[q])),
                  "%s: p[%d] = %r, exact %r" % (label, q + 1, p[q], exact[q]))
        fitted[label] = (p, exact)
        err = proc.stderr.decode()
        if rule == "truncate":
            check("Warning: condition 1 has 248 data points off the computing steps" in err
                  and "--data-steps=nearest" in err and "(248 of the 248 here)" in err,
                  "%s: the warning does not name the option: %r" % (label, err[:600]))
        else:
            check("off the computing steps" not in err, "%s: a warning %r" % (label, err[:600]))
    check(stdout["default"] == stdout["truncate"], "the default differs from truncate on stdout")
    check(fitted["default"][0] == fitted["truncate"][0], "the default differs from truncate")
    # The rules move the fit by far more than its rounding, and as the exact
    # solutions say.
    for q in range(3):
        got = fitted["nearest"][0][q] - fitted["truncate"][0][q]
        want = fitted["nearest"][1][q] - fitted["truncate"][1][q]
        check(abs(want) > 1e-4 * max(1.0, abs(fitted["nearest"][1][q])),
              "p[%d]: the rules give nearly the same value" % (q + 1))
        check(abs(got - want) <= 1e-3 * abs(want),
              "p[%d]: nearest - truncate = %r, exact %r" % (q + 1, got, want))
    print("PASS: data steps")


if __name__ == "__main__":
    try:
        main()
    except runkit.Failure as e:
        print("FAIL: %s" % e)
        sys.exit(1)
