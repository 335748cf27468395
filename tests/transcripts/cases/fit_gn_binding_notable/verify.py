#!/usr/bin/env python3
"""Converged fit, checked against the independent optimum of bis.txt and the
documented texts; the synthetic data recover the true parameters."""
import os
import sys

CASE = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(CASE, "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402

chk = ck.Checker(os.path.basename(CASE))
text = ck.read(CASE)
prob = ck.standard(CASE, "bis.txt")
out, rep, _ = ck.converged_fit(chk, prob, 1, text, [1.0, 0.5, 1.5, 0.2, 1.2, 1.5], ck.OPTIMA["bis.txt"], with_table=False)
ck.check_recovery(chk, rep, ck.TRUTH["bis.txt"])
ck.same_text(chk, out + T.MENU, text)
sys.exit(chk.done())
