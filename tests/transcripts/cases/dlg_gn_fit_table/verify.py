#!/usr/bin/env python3
"""Replays the session through the dialog model (../sim_lib/session.py) and
recomputes every number of the fit with mpmath.

The fit is a Damping Gauss-Newton run with damping factor 0 and maximum
loop 1: the trial repeats the initial parameters, loop 1 is accepted as
"(Non smaller ss)", the loop limit stops the run and the report is made at
the initial parameters.  Its numbers are therefore functions of the initial
parameters only:
  ss   = sum of squared residuals of the integration (Gill scheme, dt 0.05),
  AIC  = tn*ln(ss) + 2*rank,
  s.d. = sqrt(diag((J^T J)^-1) * ss / (tn - n)), J the backward differences
         (y(p) - y(p*(1 - 1e-6))) / (p*1e-6) of the computed values;
and the table shows the computed x1 at the sampled steps.  All are
recomputed with the Gill scheme in mpmath (they must round to the printed
digits), and ss is also checked against the exact solution (mpmath ODE
solver) within the step error."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim_lib"))
import mpmath as mp  # noqa: E402
import session  # noqa: E402
from session import NUM, g  # noqa: E402


def fit_hook(s):
    assert s.lsm == 1 and s.damp == 0 and s.maxloop <= 1 and s.nc == 1
    for k in range(1, s.nc + 1):
        s.hook(k, s.pcur)
    s.say("Initial ss = " + NUM + "\n\n")
    s.say("Loop 1(Non smaller ss)\n")
    for i in range(1, s.n + 1):
        s.say("p[%d] = %s\n" % (i, g(s.pcur[i])))
    s.say("ss = " + NUM + "\n")
    s.say("\nPresent computation exceeds loop maximum.\n"
          "Stop in Non-convergent Condition.\nPresent Status ;\n")
    s.say("\n* %s * by Damping Gauss-Newton method\n" % s.sbnm)
    s.say("Iteration : 2\n")
    s.say("      AIC : " + NUM + "\n")
    s.fit = fit_numbers(s)
    rank, perm = s.fit["rank"], s.fit["perm"]
    if rank == s.n:
        s.say("Full rank parameter.\n")
    else:
        s.say("Found rank deficiency.\n" + "".join("p[%d] ," % q for q in perm[:rank]) +
              "are normal.\n")
    for i in range(1, s.n + 1):
        s.say("Final p[%d] = %s  s.d. = %s\n" % (i, g(s.pcur[i]), NUM))
    s.say("Final s.s. = " + NUM + "\n\n")
    if s.ask_int("1) Print Data Table     2) Next Step  ") == 1:
        s.say("\n   Calculated x[i] (Observed x[i])\n")
        s.say(" t" + "".join("    x[%d]        " % i for i in range(1, s.nx + 1)) + "\n")
        for r in range(1, s.nt + 1):
            s.say("%s  " % g(s.obs[0][r]))
            for i in range(1, s.nx + 1):
                s.say("%s(%s)  " % (NUM, g(s.obs[i][r])))
            s.say("\n")
        s.say("\n")
    s.have_results = True


def sampled(s, p):
    """Computed observed columns at the data points (Gill scheme in mpmath)."""
    k = 1
    steps = [session.trunc_quot(s.obs[0][r], s.dt[k]) for r in range(1, s.nt + 1)]
    assert all(0 <= a < s.nn[k] for a in steps) and steps == sorted(set(steps))
    states = session.gill(s.model, s.x0[k], p, s.fnt, max(steps), s.dt[k])
    return [[states[st][s.obx[i]] for st in steps] for i in range(1, s.nx + 1)], steps


def pivoted_rank(J, n):
    """Rank and pivot order of the modified Gram-Schmidt with column pivoting
    (largest squared length first, then largest relative remaining squared
    length; later position wins ties; stop below 5e-6)."""
    cols = [[J[e, q] for e in range(J.rows)] for q in range(n)]
    perm = list(range(1, n + 1))
    o = [sum(v * v for v in c) for c in cols]
    for i in range(n):
        if o[0] <= o[i]:
            perm[0], perm[i] = perm[i], perm[0]
            o[0], o[i] = o[i], o[0]
            cols[0], cols[i] = cols[i], cols[0]
    b = [None] * n
    b[0] = o[0]
    ratios = []
    rank = n
    for i in range(n):
        ratios.append(b[i] / o[i])
        if b[i] / o[i] < 5e-6:
            rank = i
            break
        rii = mp.sqrt(b[i])
        cols[i] = [v / rii for v in cols[i]]
        for k in range(i + 1, n):
            rik = sum(u * v for u, v in zip(cols[i], cols[k]))
            cols[k] = [v - rik * u for u, v in zip(cols[i], cols[k])]
            b[k] = sum(v * v for v in cols[k])
        for k in range(i + 2, n):
            if b[i + 1] / o[i + 1] <= b[k] / o[k]:
                perm[i + 1], perm[k] = perm[k], perm[i + 1]
                o[i + 1], o[k] = o[k], o[i + 1]
                b[i + 1], b[k] = b[k], b[i + 1]
                cols[i + 1], cols[k] = cols[k], cols[i + 1]
    return rank, perm, ratios


def fit_numbers(s):
    n, tn = s.n, s.nt * s.nx
    p = [0.0] + [s.pcur[i] for i in range(1, n + 1)]
    y, steps = sampled(s, p)
    res = [s.obs[i + 1][j + 1] - y[i][j] for i in range(s.nx) for j in range(s.nt)]
    ss = sum(r * r for r in res)
    J = mp.matrix(tn, n)
    for q in range(1, n + 1):
        h = p[q] * 1e-6
        pq = list(p)
        pq[q] = p[q] - h
        yq, _ = sampled(s, pq)
        col = [(y[i][j] - yq[i][j]) / h for i in range(s.nx) for j in range(s.nt)]
        for e in range(tn):
            J[e, q - 1] = col[e]
    rank, perm, ratios = pivoted_rank(J, n)
    # The rank decision must not sit on the threshold.
    assert all(abs(r / mp.mpf(5e-6) - 1) > 0.01 for r in ratios), ratios
    taken = sorted(perm[:rank])
    JS = mp.matrix(tn, rank)
    for c, q in enumerate(taken):
        for e in range(tn):
            JS[e, c] = J[e, q - 1]
    inv = (JS.T * JS) ** -1
    var = [mp.mpf(0)] * n
    for c, q in enumerate(taken):
        var[q - 1] = inv[c, c]
    sd = [mp.sqrt(var[i] * ss / (tn - n)) for i in range(n)]
    aic = tn * mp.log(ss) + 2 * rank
    calc = [y[i][j] for j in range(s.nt) for i in range(s.nx)]
    want = [ss, ss, aic] + sd + [ss] + calc
    return {"rank": rank, "perm": perm, "ratios": ratios, "want": want, "ss": ss,
            "steps": steps, "p": p}


def check_numbers(s, nums):
    want, ss, steps, p = s.fit["want"], s.fit["ss"], s.fit["steps"], s.fit["p"]
    n = s.n
    calc = want[7:]
    names = ["Initial ss", "loop ss", "AIC"] + ["s.d. p[%d]" % (i + 1) for i in range(n)] + \
        ["Final s.s."] + ["calc %d" % j for j in range(len(calc))]
    assert len(nums) == len(want), (len(nums), len(want))
    for nm, v, w in zip(names, nums, want):
        assert session.rounded_ok(v, w), "%s: printed %r, recomputed %s" % (nm, v, mp.nstr(w, 12))
    # The exact solution agrees with the scheme's ss within the step error.
    exact = session.solve(s.model, s.x0[1], p, s.fnt, [st * s.dt[1] for st in steps])
    ss_exact = sum((s.obs[1][j + 1] - exact[j][s.obx[1]]) ** 2 for j in range(s.nt))
    assert abs(ss_exact - ss) <= 1e-4 * ss, (ss_exact, ss)


session.verify_case(sys.argv[1], fit_hook=fit_hook, check_numbers=check_numbers)
print("ok")
