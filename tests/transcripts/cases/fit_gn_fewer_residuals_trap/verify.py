#!/usr/bin/env python3
"""Fewer residuals than parameters (tn = 5, n = 6), one loop (maximum loop 1):
the first s.d. takes the square root of var1 * ss / (5 - 6) < 0 and the
report ends with the Domain error; menu choice 3 traps again."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [1.0, 0.5, 1.5, 0.2, 1.2, 1.5]
FILE = "bix5.txt"


def main(case, chk, text):
    prob = ck.problem(case, "binding", FILE, 1, [(0, 6, 0.05)], [[1.0, 0.0, 0.0, 2.0, 0.0]])
    ss0 = prob.ss(P0)
    order = [q + 1 for q in ck.pivot_order(prob, P0)]
    free = [q - 1 for q in order]
    dp, _ = ck.gn_step(prob, P0, free)
    p1 = ck.add(P0, dp)
    ss1 = prob.ss(p1)
    lps = vref.loops(text)
    chk.check("one loop", len(lps) == 1)
    ck.check_list(chk, "loop p", lps[0][2], p1, 1e-4)
    chk.close("loop ss", lps[0][3], ss1, 1e-4)
    var, _sd, _aic = vref.statistics(prob, P0, 1.0, free)
    arg = var[0] * ss1 / (prob.tn - prob.n)
    printed = float(text.split("Domain error : sqrt ")[1].split()[0])
    chk.close("radicand", printed, arg, 1e-3, 1e-6)
    aic = prob.tn * math.log(lps[0][3]) + 2 * len(order)
    aic_printed = float(text.split("      AIC : ")[1].split()[0])
    chk.close("AIC", aic_printed, aic, 1e-5, 1e-4)
    trap = (T.report_head(FILE, 1, 2) + "      AIC : %s\n" % T.g(aic_printed)
            + "Found rank deficiency.\n" + "".join("p[%d] ," % q for q in order)
            + "are normal.\n" + T.trap("Domain error : ", "sqrt", printed))
    out = ck.head(prob, 1) + T.settings(1, 6) + T.initial_ss(ss0) + T.loops(lps) + T.END_LOOPS
    out += trap + T.MENU + T.OUTPUT_ON + trap + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
