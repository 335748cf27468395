#!/usr/bin/env python3
"""Marquardt from a far start: loop 2 is accepted with lambda above ten times
lambda_c and printed with (Too large lamda); the run converges to the
independent optimum."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [0.2, 2, 0.2, 2, 3, 0.5]


def main(case, chk, text):
    prob = ck.standard(case, "bis.txt")
    out, rep, lps = ck.converged_fit(chk, prob, 2, text, P0, ck.OPTIMA["bis.txt"], False)
    chk.check("loop 2 marked", lps[1][1] == "(Too large lamda)")
    ck.same_text(chk, out + T.MENU, text)


ck.verify_script(main)
