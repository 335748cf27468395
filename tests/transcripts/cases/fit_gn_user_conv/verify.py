#!/usr/bin/env python3
"""Convergence choice 2 with thresholds typed in percent (30 % on ss, 5 % on
p): the run converges one loop earlier than with the standard thresholds, at
the third Gauss-Newton iterate; report with the table."""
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
    its = [P0]
    for _ in range(3):
        its.append(ck.add(its[-1], ck.gn_step(prob, its[-1])[0]))
    sss = [prob.ss(p) for p in its]

    def conv(k):  # the test after loop k with 0.3 and 0.05 as fractions
        return (not (sss[k - 1] - sss[k] > 0.3 * sss[k]) and
                all(0.05 * abs(b) > abs(b - a) for a, b in zip(its[k - 1], its[k])))
    chk.check("not converged after loops 1, 2; converged after 3",
              not conv(1) and not conv(2) and conv(3))
    rep = vref.parse_report(text)[0]
    lps = vref.loops(text)
    chk.check("three loops", [lp[:2] for lp in lps] == [(1, ""), (2, ""), (3, "")])
    for k in range(3):
        ck.check_list(chk, "loop %d p" % (k + 1), lps[k][2], its[k + 1], 2e-5)
        chk.close("loop %d ss" % (k + 1), lps[k][3], sss[k + 1], 2e-5)
    chk.check("iteration 4", rep["iteration"] == 4)
    chk.check("report p = loop 3", rep["p"] == lps[2][2] and rep["ss"] == lps[2][3])
    sd, _ = ck.sd_at(prob, its[3], sss[3])
    ck.check_list(chk, "s.d.", rep["sd"], sd, 1e-4)
    chk.close("AIC", rep["aic"], prob.tn * math.log(sss[3]) + 2 * 3, 1e-5, 1e-3)
    ck.check_table(chk, prob, rep, ck.table_reference(prob, its[3]), rel=3e-5)
    out = ck.head(prob, 1) + T.settings(1, 3, conv=2) + T.initial_ss(ss0)
    out += T.loops(lps) + T.report(prob, 1, rep, with_table=True) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
