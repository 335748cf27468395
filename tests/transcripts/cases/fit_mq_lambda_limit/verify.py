#!/usr/bin/env python3
"""Marquardt lambda limit: with user weights 1e4 (divisors 1e-4) the cutoff
lambda_c is large (about 7e4); the first trial (the full Gauss-Newton step)
overflows, lambda becomes 5 lambda_c, the damped retry is still worse, and
the next growth passes 1000000: the run stops in loop 1 with the last trial
as the result and the factorisation with the damping rows of that retry."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [5, 0.1, 0.2, 2, 0.3, 4]


def solve(JTJ, gv, lam):
    A = JTJ.copy()
    for a in range(6):
        A[a, a] += lam
    return A, [float(v) for v in vref.mpmath.lu_solve(A, gv)]


def main(case, chk, text):
    prob = ck.problem(case, "binding", "biw.txt", 3, [(0, 6, 0.05), (0, 6, 0.05)], [[1.0, 0.0, 0.0, 2.0, 0.0], [0.5, 0.0, 0.0, 1.5, 0.0]])
    ss0 = prob.ss(P0)
    J = prob.jacobian(P0)
    JTJ, gv = vref._normal(J, prob.residuals(P0), list(range(6)))
    # Loop 1 of the method, by its rules, with exact derivatives.
    lam, solves = 0.0, 0
    while True:
        A, dp = solve(JTJ, gv, lam)
        solves += 1
        trial = ck.add(P0, dp)
        try:
            ss1 = prob.ss(trial)
        except OverflowError:
            ss1 = float("nan")
        pred = (sum(sum(row[q] * dp[q] for q in range(6)) ** 2 for row in J)
                + 2 * lam * sum(v * v for v in dp))
        ratio = (ss0 - ss1) / pred if math.isfinite(ss1) else -math.inf
        chk.check("ratio below 0.25 (solve %d)" % solves, ratio < 0.25, repr(ratio))
        if not ratio < 0.25 or solves > 10:
            return
        nu = min(max(2 - ratio, 2), 10)
        used = lam
        if lam <= 0:
            lam = 1 / float(sum(vref.mpmath.inverse(JTJ)[a, a] for a in range(6)))
            nu = nu / 2
        lam = lam * nu
        if lam > 1000000:
            break
        chk.check("trial %d rejected" % solves, not ss1 < 1.00001 * ss0)
    chk.check("first trial not finite, stop at the second solve",
              solves == 2, "%d solves" % solves)
    inv = vref.mpmath.inverse(A)  # factorisation with the damping rows of lambda used
    var = [float(inv[a, a]) for a in range(6)]
    sd = [math.sqrt(v * ss1 / (prob.tn - 6)) for v in var]
    chk.check("lambda of the last solve", used > 0, repr(used))
    rep = vref.parse_report(text)[0]
    chk.check("no loop, iteration 1", vref.loops(text) == [] and rep["iteration"] == 1)
    ck.check_list(chk, "p", rep["p"], trial, 5e-5)  # FD vs exact derivatives
    chk.close("ss", rep["ss"], ss1, 1e-5)
    ck.check_list(chk, "s.d.", rep["sd"], sd, 1e-4)
    chk.close("AIC", rep["aic"], prob.tn * math.log(ss1) + 2 * 6, 1e-6)
    out = ck.head(prob, 2) + T.settings(2, 6) + T.initial_ss(ss0) + T.END_LAMBDA
    out += T.report(prob, 2, rep, with_table=False) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
