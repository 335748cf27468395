#!/usr/bin/env python3
"""A data point the sampling cannot reach: condition 2 is first typed to end
at t = 4 (79 steps of 0.05), and its point at t = 4 falls on step 79.  The
point is named as soon as the domain of condition 2 has been typed, with
the final time that would reach it, and that condition's domain is asked
again; with t = 6 the fit runs and converges."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [0.5, 1.0, 1.0]


def final_bound(t0, dt, s):
    """Independently: the largest final time whose domain still has at most
    s steps, printed with six digits or as many more as it takes not to
    read back below it."""
    lo = t0 + (s + 1) * dt
    while vref.steps(lo - t0, dt) > s:
        lo = math.nextafter(lo, -math.inf)
    while vref.steps(lo - t0, dt) <= s:
        lo = math.nextafter(lo, math.inf)
    last = math.nextafter(lo, -math.inf)
    for p in range(6, 18):
        text = "%.*g" % (p, last)
        if float(text) >= last:
            return text


def main(case, chk, text):
    short = ck.problem(case, "exchange", "exs.txt", 1, [(0, 6, 0.05), (0, 4, 0.05)],
                       ck.gen_data.SETS["exs.txt"]["x0"])
    # independently: the points whose step is not below nn of their condition
    bad = [K for K in range(1, short.nt + 1) if short.sstep[K] >= short.nn[short.cond_of[K]]]
    chk.check("only condition 2 has such points", all(short.cond_of[K] == 2 for K in bad))
    first_of_cond = 1 + short.pnt[1]
    chk.check("point 16 of condition 2 is the first", bad[0] - first_of_cond + 1 == 16)
    # One line for all of them: their count, the first, and the final time
    # that reaches the last.
    said = T.points_beyond_final(bad[0] - first_of_cond + 1, bad[-1] - first_of_cond + 1, 2,
                                 len(bad), short.times[bad[0]],
                                 final_bound(0.0, 0.05, short.sstep[bad[-1]]))
    chk.check("the bound for t = 4 is 4", final_bound(0.0, 0.05, short.sstep[bad[0]]) == "4")
    chk.check("five points, up to t = 5", len(bad) == 5 and short.times[bad[-1]] == 5)
    prob = ck.standard(case, "exs.txt")
    seg, _rep, _ = ck.converged_segment(chk, prob, 1, text, P0, ck.OPTIMA["exs.txt"],
                                        with_table=False)
    out = T.start() + T.setup_data(prob) + T.domain_asked([(1, ""), (2, said), (2, "")])
    out += T.initial_x(prob.nc, prob.m) + seg + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
