#!/usr/bin/env python3
"""A data point the sampling cannot reach: condition 2 integrates to t = 4
(79 steps of 0.05) and its point at t = 4 falls on step 79: no run, the
message names point 16 of condition 2, then the menu; the report before any
run says there are no results; after the calculation domain is entered again
(menu 1, change 1) the fit runs and converges."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [0.5, 1.0, 1.0]


def main(case, chk, text):
    short = ck.problem(case, "exchange", "exs.txt", 1, [(0, 6, 0.05), (0, 4, 0.05)],
                       ck.gen_data.SETS["exs.txt"]["x0"])
    # independently: the first point whose step is not below nn of its condition
    bad = [K for K in range(1, short.nt + 1) if short.sstep[K] >= short.nn[short.cond_of[K]]]
    K = bad[0]
    first_of_cond = 1 + sum(short.pnt[1:short.cond_of[K]])
    chk.check("point 16 of condition 2", (K - first_of_cond + 1, short.cond_of[K]) == (16, 2))
    prob = ck.standard(case, "exs.txt")
    seg, _rep, _ = ck.converged_segment(chk, prob, 1, "Convergence Condition :\n" + ck.run_segments(text)[1], P0,
                                        ck.OPTIMA["exs.txt"], with_table=False)
    out = ck.head(prob, 1) + T.settings(1, 3)
    out += T.unreachable(16, 2, short.times[K]) + T.MENU + T.NO_RESULTS + T.MENU + T.CHANGE
    out += T.domain(prob.nc) + T.initial_x(prob.nc, prob.m) + seg + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
