#!/usr/bin/env python3
"""Marquardt from p = 3 (all): the first full Gauss-Newton trial overflows the
integration (its ss is not a number); the trial is rejected, lambda grows as
for a ratio of -inf, and the run goes on to the optimum."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [3.0] * 6


def main(case, chk, text):
    prob = ck.standard(case, "bis.txt")
    dp, _ = ck.gn_step(prob, P0)
    try:
        bad = prob.ss(ck.add(P0, dp))
    except OverflowError:
        bad = float("nan")
    chk.check("first trial not finite", not math.isfinite(bad), repr(bad))
    out, rep, _ = ck.converged_fit(chk, prob, 2, text, P0, ck.OPTIMA["bis.txt"], False)
    ck.same_text(chk, out + T.MENU, text)


ck.verify_script(main)
