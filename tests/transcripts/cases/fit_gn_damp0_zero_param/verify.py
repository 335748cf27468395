#!/usr/bin/env python3
"""Damping factor 0 with p[4] exactly 0: the parameter test never passes for a
parameter at 0, so the run ends at the loop limit (3); p[4] still gets a real
derivative column (perturbed by the absolute increment), hence a finite s.d."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [1.0, 0.5, 1.5, 0.0, 1.2, 1.5]


def main(case, chk, text):
    prob = ck.standard(case, "bis.txt")
    ss0 = prob.ss(P0)
    rep = vref.parse_report(text)[0]
    lps = vref.loops(text)
    chk.check("three loops", [lp[:2] for lp in lps] ==
              [(k, "(Non smaller ss)") for k in (1, 2, 3)], repr(lps))
    for lp in lps:
        chk.check("loop at initial p", lp[2] == P0)
        chk.same_g("loop ss", lp[3], ss0)
    chk.check("iteration 4", rep["iteration"] == 4)
    chk.check("p = initial", rep["p"] == P0)
    sd, _ = ck.sd_at(prob, P0, ss0)
    ck.check_list(chk, "s.d.", rep["sd"], sd, 5e-5)
    chk.same_g("AIC", rep["aic"], prob.tn * math.log(ss0) + 2 * 6)
    out = ck.head(prob, 1) + T.settings(1, 6) + T.initial_ss(ss0)
    out += T.loops(lps) + T.END_LOOPS + T.report(prob, 1, rep, with_table=False) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
