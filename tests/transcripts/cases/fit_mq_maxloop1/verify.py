#!/usr/bin/env python3
"""Maximum loop 1 (Marquardt): exactly one loop (the full Gauss-Newton step
at lambda 0), then the loop-limit messages and the report with iteration 2;
the s.d. come from the factorisation at the initial parameters."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [0.5, 1.0, 1.0]


def main(case, chk, text):
    prob = ck.standard(case, "exs.txt")
    ss0 = prob.ss(P0)
    dp, _ = ck.gn_step(prob, P0)
    p1 = ck.add(P0, dp)
    ss1 = prob.ss(p1)
    rep = vref.parse_report(text)[0]
    lps = vref.loops(text)
    chk.check("one loop", len(lps) == 1 and lps[0][:2] == (1, ""))
    ck.check_list(chk, "loop 1 p", lps[0][2], p1, 1e-5)
    chk.close("loop 1 ss", lps[0][3], ss1, 1e-5)
    chk.check("iteration 2", rep["iteration"] == 2)
    chk.check("report p = loop 1", rep["p"] == lps[0][2] and rep["ss"] == lps[0][3])
    sd, _ = ck.sd_at(prob, P0, ss1)
    ck.check_list(chk, "s.d.", rep["sd"], sd, 1e-4)
    chk.close("AIC", rep["aic"], prob.tn * math.log(ss1) + 2 * 3, 1e-5, 1e-3)
    out = ck.head(prob, 2) + T.settings(2, 3) + T.initial_ss(ss0)
    out += T.loops(lps) + T.END_LOOPS + T.report(prob, 2, rep, with_table=False) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
