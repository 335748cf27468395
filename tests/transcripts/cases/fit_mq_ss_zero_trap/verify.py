#!/usr/bin/env python3
"""ss exactly 0 (Marquardt): the zero step gives ratio 0/0, so lambda cannot
grow and the trial (ss 0, not below 1.00001 x 0) is rejected: the run stops
with the lambda-limit messages, and the report stops at log 0; menu choice 3
traps again."""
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
    trap = T.report_head("eq.txt", 2, 1) + T.trap("Singularity : ", "log", 0.0)
    out = ck.head(prob, 2) + T.settings(2, 3) + T.initial_ss(0.0) + T.END_LAMBDA
    out += trap + T.MENU + T.OUTPUT_ON + trap + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
