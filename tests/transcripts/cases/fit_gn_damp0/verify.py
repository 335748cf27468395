#!/usr/bin/env python3
"""Damping factor 0: the run converges at the initial parameters after one
loop marked (Non smaller ss); report and table at the initial parameters."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [0.7, 0.6, 1.5]


def main(case, chk, text):
    prob = ck.standard(case, "exs.txt")
    ss0 = prob.ss(P0)
    rep = vref.parse_report(text)[0]
    lps = vref.loops(text)
    chk.check("one loop", [lp[:2] for lp in lps] == [(1, "(Non smaller ss)")], repr(lps))
    chk.check("iteration 2", rep["iteration"] == 2)
    chk.check("p = initial", rep["p"] == P0 and lps[0][2] == P0)
    chk.same_g("ss", rep["ss"], ss0)
    sd, _ = ck.sd_at(prob, P0, ss0)
    ck.check_list(chk, "s.d.", rep["sd"], sd, 2e-5)
    chk.same_g("AIC", rep["aic"], prob.tn * math.log(ss0) + 2 * 3)
    ck.check_table(chk, prob, rep, ck.table_reference(prob, P0), rel=None)
    out = ck.head(prob, 1) + T.settings(1, 3) + T.initial_ss(ss0)
    out += T.loops(lps) + T.report(prob, 1, rep, with_table=True) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
