#!/usr/bin/env python3
"""Replays the session through the dialog model (../sim_lib/session.py) and
recomputes the numbers of both abandoned runs and of the two reports that
menu 3 prints after them.

Run 1, Damping Gauss-Newton with factor 1 from p = (0.3, 2, 0.6): the
sensitivities at p (backward differences, h = p*1e-6) and the pivoted
Gram-Schmidt step give the trial p + dp, whose p2 is about -1.29.  Its
integration passes condition 1 (radicand 1 + 8*p2*0.01 > 0) and stops at
the start of condition 2 (1 + 8*p2*2 < 0).  The report then shows the
iteration count 1, the initial ss, the trial parameters, the s.d. formed
from the diagonal of the factor R as the solve left it (the run never
converted it), and a table whose condition 1 is the trial's integration and
whose condition 2 is still the last sensitivity column's (p3 perturbed).

Run 2, from p2 = 0 with x5 = 2e5 in condition 2: x3 = 0/0, so ss is NaN;
the sensitivity column of p1 passes, the column of p2 (perturbed to -d =
-1e-6) passes condition 1 and stops in condition 2 with the radicand
1 + 8*(-1e-6)*2e5 = -0.6.  The report: the rank and R of run 1, NaN for ss,
AIC and every s.d., the typed parameters, condition 1 from the p2 column and
condition 2 (NaN) from the p1 column.

All numbers come from vref's integration in Python (tests/reference)."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sim_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "reference"))
import mpmath as mp  # noqa: E402
import session  # noqa: E402
import vref  # noqa: E402
from session import NUM, g  # noqa: E402

state = {"run": 0, "want": []}


def problem(s):
    with open(os.path.join(HERE, "par.txt")) as fh:
        text = fh.read()
    domains = [(s.t0[k], s.tf[k], s.dt[k]) for k in range(1, s.nc + 1)]
    x0 = [[s.x0[k][a] for a in range(1, s.m + 1)] for k in range(1, s.nc + 1)]
    return vref.Problem(s.model, text, 1, domains, x0)


def condition1(prob, p):
    """The observed columns of condition 1 alone (the later ones not integrated)."""
    nc = prob.nc
    prob.nc = 1
    try:
        return prob.observed_calc(p)
    finally:
        prob.nc = nc


def radicands(x5, p2):
    return 1 + 8 * p2 * x5


def sensitivities(prob, p):
    """The weighted backward differences of the program, column by column."""
    base = prob.observed_calc(p)
    J = []
    for q in range(3):
        h = p[q] * 1e-6
        pq = list(p)
        pq[q] = p[q] - h
        c = prob.observed_calc(pq)
        J.append([(base[i][K] - c[i][K]) / h for i in range(1, prob.nx + 1)
                  for K in range(1, prob.nt + 1)])
    return J


def solve(J, r):
    """Pivoted modified Gram-Schmidt: rank, perm, R diagonal by parameter, dp."""
    n = len(J)
    cols = [[mp.mpf(v) for v in c] for c in J]
    perm = list(range(n))
    o = [mp.fsum(v * v for v in c) for c in cols]
    for i in range(n):
        if o[0] <= o[i]:
            perm[0], perm[i] = perm[i], perm[0]
            o[0], o[i] = o[i], o[0]
            cols[0], cols[i] = cols[i], cols[0]
    b = [None] * n
    b[0] = o[0]
    R = [[mp.mpf(0)] * n for _ in range(n)]
    rank = n
    for i in range(n):
        assert abs(b[i] / o[i] / mp.mpf(5e-6) - 1) > 0.01, "rank test on the threshold"
        if b[i] / o[i] < 5e-6:
            rank = i
            break
        R[i][i] = mp.sqrt(b[i])
        cols[i] = [v / R[i][i] for v in cols[i]]
        for k in range(i + 1, n):
            R[i][k] = mp.fsum(u * v for u, v in zip(cols[i], cols[k]))
            cols[k] = [v - R[i][k] * u for u, v in zip(cols[i], cols[k])]
            b[k] = mp.fsum(v * v for v in cols[k])
        for k in range(i + 2, n):
            if b[i + 1] / o[i + 1] <= b[k] / o[k]:
                perm[i + 1], perm[k] = perm[k], perm[i + 1]
                o[i + 1], o[k] = o[k], o[i + 1]
                b[i + 1], b[k] = b[k], b[i + 1]
                cols[i + 1], cols[k] = cols[k], cols[i + 1]
    w = []
    rhs = [mp.mpf(v) for v in r]
    for i in range(rank):
        w.append(mp.fsum(u * v for u, v in zip(cols[i], rhs)))
        rhs = [v - w[i] * u for u, v in zip(cols[i], rhs)]
    dpos = [mp.mpf(0)] * rank
    for i in reversed(range(rank)):
        dpos[i] = (w[i] - mp.fsum(R[i][j] * dpos[j] for j in range(i + 1, rank))) / R[i][i]
    dp = [mp.mpf(0)] * n
    diag = [mp.mpf(0)] * n
    for i in range(rank):
        dp[perm[i]] = dpos[i]
        diag[perm[i]] = R[i][i]
    return rank, [q + 1 for q in perm], diag, dp


def trap(s, value):
    s.say("\nMathematical error. Break.\nDomain error : sqrt " + NUM + "\n")
    state["want"].append(("trap radicand", value))
    raise session.MathTrap()


def fit_hook(s):
    assert s.lsm == 1 and s.damp == 1 and s.nc == 2 and s.fnt
    state["run"] += 1
    prob = problem(s)
    p = [s.pcur[i] for i in range(1, 4)]
    x5 = [None, s.x0[1][5], s.x0[2][5]]
    if state["run"] == 1:
        assert all(radicands(x5[k], p[1]) >= 0 for k in (1, 2))
        r = prob.residuals(p)
        ss = sum(v * v for v in r)
        s.say("Initial ss = " + NUM + "\n\n")
        state["want"].append(("initial ss", ss))
        J = sensitivities(prob, p)
        rank, perm, diag, dp = solve(J, r)
        s.have_results = True
        trial = [p[q] + float(dp[q]) for q in range(3)]
        # Condition 1 passes both roots; condition 2 fails on x3's.
        assert radicands(x5[1], trial[1]) > 0.5 and 1 + 8 * trial[2] * s.x0[1][6] > 0
        last_column = [p[0], p[1], p[2] - p[2] * 1e-6]
        state["report"] = dict(loop=1, rank=rank, perm=perm, diag=diag, ss=ss, pcur=trial,
                               tn=prob.tn, cond1=condition1(prob, trial),
                               cond2=prob.observed_calc(last_column), nan2=False,
                               trial=True)
        trap(s, radicands(x5[2], trial[1]))
    else:
        assert p[1] == 0 and x5[2] == 200000
        s.say("Initial ss = " + NUM + "\n\n")
        state["want"].append(("initial ss (x3 = 0/0)", math.nan))
        # Column 1 (p2 still 0) passes; column 2 at p2 = -1e-6 passes
        # condition 1 and stops at condition 2.
        pc = [p[0], -0.000001, p[2]]
        assert radicands(x5[1], pc[1]) > 0 and radicands(x5[2], pc[1]) < 0
        rep = state["report"]
        rep.update(loop=1, ss=math.nan, pcur=list(p), cond1=condition1(prob, pc), nan2=True,
                   trial=False)
        trap(s, radicands(x5[2], pc[1]))


def report_hook(s):
    rep = state["report"]
    s.ask_int("Output on 1) Console or 2) Disk  ")
    s.say("\n* %s * by Damping Gauss-Newton method\n" % s.sbnm)
    s.say("Iteration : %d\n" % rep["loop"])
    s.say("      AIC : " + NUM + "\n")
    ss, tn = rep["ss"], rep["tn"]
    state["want"].append(("AIC", tn * mp.log(ss) + 2 * rep["rank"] if ss == ss else math.nan))
    assert rep["rank"] == 3
    s.say("Full rank parameter.\n")
    for i in range(3):
        s.say("Final p[%d] = " % (i + 1) + NUM + "  s.d. = " + NUM + "\n")
        state["want"].append(("p%d" % (i + 1), rep["pcur"][i]))
        sd = mp.sqrt(rep["diag"][i] * ss / (tn - 3)) if ss == ss else math.nan
        state["want"].append(("s.d. %d" % (i + 1), sd))
    s.say("Final s.s. = " + NUM + "\n\n")
    state["want"].append(("Final s.s.", ss))
    if s.ask_int("1) Print Data Table     2) Next Step  ") == 1:
        s.say("\n   Calculated x[i] (Observed x[i])\n")
        s.say(" t" + "".join("    x[%d]        " % i for i in range(1, s.nx + 1)) + "\n")
        for K in range(1, s.nt + 1):
            s.say("%s  " % g(s.obs[0][K]))
            first = K <= s.pnt[1]
            calc = rep["cond1"] if first else rep["cond2"]
            for i in range(1, s.nx + 1):
                s.say(NUM + "(%s)  " % g(s.obs[i][K]))
                value = calc[i][K] if first or not rep["nan2"] else math.nan
                # The trial's course moves about 600 times as much as p2 does,
                # relatively: the rounding of the differences in its step
                # shows at the sixth digit.
                rel = 2e-5 if first and rep["trial"] else 1e-7
                state["want"].append(("calc %d of point %d" % (i, K), value, rel))
            s.say("\n")
        s.say("\n")


def close(printed, want, rel):
    if isinstance(want, float) and math.isnan(want):
        return math.isnan(printed)
    want = float(want)
    if want == 0:
        return printed == 0
    half = 0.5 * 10 ** (math.floor(math.log10(abs(want))) - 5)
    return abs(printed - want) <= 1.05 * half + rel * max(1.0, abs(want))


def check_numbers(s, nums):
    want = state["want"]
    assert len(nums) == len(want), (len(nums), [w[0] for w in want])
    for entry, v in zip(want, nums):
        name, w = entry[0], entry[1]
        # The trial carries the rounding of the differences, about 1e-9
        # relative in its parameters.
        rel = entry[2] if len(entry) > 2 else 1e-7
        assert close(v, w, rel), "%s: printed %r, recomputed %s" % (name, v, w)


session.verify_case(sys.argv[1], fit_hook=fit_hook, check_numbers=check_numbers,
                    report_hook=report_hook)
print("ok")
