#!/usr/bin/env python3
"""Maximum loop 2 (Damping Gauss-Newton): two full steps, checked against
independent Gauss-Newton iterates, then the loop-limit end; the s.d. come from
the factorisation at the base of the last loop."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [1.0, 0.5, 1.5, 0.2, 1.2, 1.5]


def main(case, chk, text):
    prob = ck.standard(case, "bis.txt")
    ss0 = prob.ss(P0)
    p1 = ck.add(P0, ck.gn_step(prob, P0)[0])
    p2 = ck.add(p1, ck.gn_step(prob, p1)[0])
    ss2 = prob.ss(p2)
    rep = vref.parse_report(text)[0]
    lps = vref.loops(text)
    chk.check("two loops", [lp[:2] for lp in lps] == [(1, ""), (2, "")])
    ck.check_list(chk, "loop 1 p", lps[0][2], p1, 2e-5)
    ck.check_list(chk, "loop 2 p", lps[1][2], p2, 2e-5)
    chk.close("loop 1 ss", lps[0][3], prob.ss(p1), 2e-5)
    chk.close("loop 2 ss", lps[1][3], ss2, 2e-5)
    chk.check("iteration 3", rep["iteration"] == 3)
    chk.check("report p = loop 2", rep["p"] == lps[1][2] and rep["ss"] == lps[1][3])
    sd, _ = ck.sd_at(prob, p1, ss2)
    ck.check_list(chk, "s.d.", rep["sd"], sd, 1e-4)
    chk.close("AIC", rep["aic"], prob.tn * math.log(ss2) + 2 * 6, 1e-5, 1e-3)
    out = ck.head(prob, 1) + T.settings(1, 6) + T.initial_ss(ss0)
    out += T.loops(lps) + T.END_LOOPS + T.report(prob, 1, rep, with_table=False) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
