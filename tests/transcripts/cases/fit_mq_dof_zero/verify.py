#!/usr/bin/env python3
"""tn - n = 0 (6 residuals, 6 parameters), Marquardt, maximum loop 1: the s.d.
of the parameters taken divide a positive number by 0 and print inf; those
of p5 and p6 (not taken, variance 0) divide 0 by 0 and print as printf
prints a NaN; nothing traps."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [1.0, 0.5, 1.5, 0.2, 1.2, 1.5]
FILE = "bix6.txt"


def main(case, chk, text):
    prob = ck.problem(case, "binding", FILE, 1, [(0, 6, 0.05)], [[1.0, 0.0, 0.0, 2.0, 0.0]])
    ss0 = prob.ss(P0)
    order = [q + 1 for q in ck.pivot_order(prob, P0)]
    lps = vref.loops(text)
    chk.check("one loop", len(lps) == 1)
    rep = vref.parse_report(text)[0]
    lines = [ln for ln in text.splitlines() if ln.startswith("Final p[")]
    for q in range(6):
        want = ["inf"] if q + 1 in order else ["-nan", "nan"]
        chk.check("s.d. %d" % (q + 1), lines[q].split("s.d. = ")[1] in want, lines[q])
    chk.close("AIC", rep["aic"], prob.tn * math.log(rep["ss"]) + 2 * len(order), 1e-5, 1e-4)
    body = text.split("Present Status ;\n", 1)[1].split("Final p[1]")[0]
    want = (T.report_head(FILE, 2, 2) + "      AIC : %s\n" % T.g(rep["aic"])
            + "Found rank deficiency.\n" + "".join("p[%d] ," % q for q in order) + "are normal.\n")
    ck.same_text(chk, want, body)
    out = ck.head(prob, 2) + T.settings(2, 6) + T.initial_ss(ss0) + T.loops(lps) + T.END_LOOPS
    chk.check("head", text.startswith(out), ck.diff(out, text[:len(out)]))
    chk.check("tail", text.endswith("Final s.s. = %s\n\n" % T.g(rep["ss"]) + T.TABLE_CHOICE + T.MENU))


ck.verify_script(main)
