#!/usr/bin/env python3
"""Rank deficiency: only x1 is observed, which p5 and p6 cannot influence;
their sensitivity columns are exactly 0, are never taken, keep their values
and get s.d. 0; the others are fitted and listed as normal in pivot order."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [1.0, 0.5, 1.5, 0.2, 1.2, 1.5]


def main(case, chk, text):
    prob = ck.problem(case, "binding", "bix1.txt", 1, [(0, 6, 0.05)], [[1.0, 0.0, 0.0, 2.0, 0.0]])
    ss0 = prob.ss(P0)
    free = [0, 1, 2, 3]
    p, ss = vref.fit(prob, P0, free)
    var, sd, aic = vref.statistics(prob, p, ss, free)
    order = [q + 1 for q in ck.pivot_order(prob, p)]
    chk.check("pivot order of 4 columns", sorted(order) == [1, 2, 3, 4], repr(order))
    rep = vref.parse_report(text)[0]
    chk.check("p5, p6 unchanged", rep["p"][4:] == [1.2, 1.5] and rep["sd"][4:] == [0, 0])
    ck.check_list(chk, "p", rep["p"][:4], p[:4], 2e-5)
    ck.check_list(chk, "s.d.", rep["sd"][:4], sd[:4], 1e-4)
    chk.close("ss", rep["ss"], ss, 5e-6)
    chk.close("AIC", rep["aic"], aic, 1e-5, 1e-3)
    lps = vref.loops(text)
    ck.check_loops(chk, lps, ss0)
    chk.check("iteration", rep["iteration"] == len(lps) + 1)
    ck.check_table(chk, prob, rep, ck.table_reference(prob, p))
    out = ck.head(prob, 1) + T.settings(1, 6) + T.initial_ss(ss0) + T.loops(lps)
    out += T.report(prob, 1, rep, rank=4, perm=order, with_table=True) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
