#!/usr/bin/env python3
"""Reference solutions for the integration tests, by mpmath's Taylor-series
ODE solver at 40 significant digits (independent of the program).

Run:  python3 rkg_reference.py
The printed numbers are recorded in rkg_convergence_test.cpp (binding model)
and exchange_model_test.cpp (exchange model with p2 = p3 = 0).
"""
import mpmath

mpmath.mp.dps = 40


def binding(p):
    p1, p2, p3, p4, p5, p6 = p

    def f(t, x):
        x1, x2, x3, x4, x5 = x
        d1 = -p1 * x4 * x1 + p2 * x2
        d2 = p1 * x4 * x1 - p2 * x2 - p3 * x4 * x2 + p4 * x3
        d3 = -d1 - d2
        d4 = -2 * d3 - d2
        d5 = p5 * d2 + p6 * d3
        return [d1, d2, d3, d4, d5]

    return f


def exchange(p1):
    # p2 = p3 = 0: the model is linear.
    def f(t, x):
        x1, x2, x3, x4, x5, x6 = x
        d1 = p1 * (x3 - 4 * x1)
        d2 = 2 * p1 * (x3 - 2 * x2)
        d3 = 4 * p1 * (x1 + x2 + x4 - x3)
        d4 = p1 * (x3 - 4 * x4)
        return [d1, d2, d3, d4, d3, d4]

    return f


def show(name, f, x0, times):
    sol = mpmath.odefun(f, 0, [mpmath.mpf(v) for v in x0])
    print(name)
    for t in times:
        print("  t = %s:" % t, ", ".join(mpmath.nstr(v, 20) for v in sol(mpmath.mpf(t))))


show("binding p = (1.2, 0.4, 0.8, 0.3, 1.5, 0.6), x0 = (1, 0.2, 0.1, 1.5, 0)",
     binding([mpmath.mpf(v) for v in ("1.2", "0.4", "0.8", "0.3", "1.5", "0.6")]),
     ["1", "0.2", "0.1", "1.5", "0"], ["0.5", "1", "2"])
show("exchange p1 = 0.7, p2 = p3 = 0, x0 = (1, 0.5, 2, 0.25, 2, 0.25)",
     exchange(mpmath.mpf("0.7")), ["1", "0.5", "2", "0.25", "2", "0.25"], ["1", "2"])
