#!/usr/bin/env python3
"""Damping factor -1: every trial moves against the Gauss-Newton step, the
factor is at once run out, the base moves to the trial five times, and the
sixth exhaustion stops the run with no smaller ss."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [1.19, 0.39, 1.77, 0.148, 1.02, 1.99]


def main(case, chk, text):
    prob = ck.standard(case, "bis.txt")
    ss0 = prob.ss(P0)
    ss_prev = ss0
    base = P0
    for k in range(6):
        dp, _ = ck.gn_step(prob, base)
        trial = ck.add(base, dp, -1.0)
        ss_trial = prob.ss(trial)
        # each trial is worse than the start of the loop by more than 1e-5
        chk.check("trial %d worse" % (k + 1), ss_trial > 1.00001 * ss_prev)
        if k < 5:
            base = trial
    rep = vref.parse_report(text)[0]
    chk.check("iteration 1", rep["iteration"] == 1)
    # pcur is set back to the base of the last factorisation (the fifth trial)
    ck.check_list(chk, "p", rep["p"], base, 1e-4)
    chk.close("ss of the last trial", rep["ss"], ss_trial, 1e-4)
    sd, _ = ck.sd_at(prob, base, ss_trial)
    ck.check_list(chk, "s.d.", rep["sd"], sd, 1e-3)
    chk.close("AIC", rep["aic"], prob.tn * math.log(rep["ss"]) + 2 * 6, 1e-5, 1e-3)
    out = ck.head(prob, 1) + T.settings(1, 6) + T.initial_ss(ss0)
    out += "".join(T.fail(1) for _ in range(5)) + T.END_NO_SMALLER
    out += T.report(prob, 1, rep, with_table=False) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
