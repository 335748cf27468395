#!/usr/bin/env python3
"""ss exactly 0 (Damping Gauss-Newton): the exchange model at its stationary
state matches x1 = 1 and x2 = 2 exactly; the zero step converges after one
loop (Non smaller ss) and the report stops at log 0.  Menu choice 3 reports
the interrupted state again on the console and on disk, trapping the same
way; the file keeps the lines written before the trap."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [0.7, 0.6, 1.5]


def main(case, chk, text):
    prob = ck.problem(case, "exchange", "eq.txt", 1, [(0, 5, 0.5)], [[1, 2, 4, 1, 0, 0]])
    chk.check("ss exactly 0", prob.ss(P0) == 0.0)
    lps = vref.loops(text)
    chk.check("one loop at p0", lps == [(1, "(Non smaller ss)", P0, 0.0)], repr(lps))
    trap = T.report_head("eq.txt", 1, 2) + T.trap("Singularity : ", "log", 0.0)
    out = ck.head(prob, 1) + T.settings(1, 3) + T.initial_ss(0.0) + T.loops(lps)
    out += trap + T.MENU + T.OUTPUT_ON + trap + T.MENU
    out += T.OUTPUT_ON + T.FILE_NAME + T.DOTS + T.trap("Singularity : ", "log", 0.0) + T.MENU
    ck.same_text(chk, out, text)
    ck.same_text(chk, T.report_head("eq.txt", 1, 2),
                 ck.read(case, os.path.join("expected_files", "zero.txt")))


ck.verify_script(main)
