#!/usr/bin/env python3
"""Data times out of order (1.0, then 0.5): with dt = 0.25 the second point's
step (2) is not above the first's (4), so it is never sampled; the run does
not start and the message names point 2 of condition 1."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402



def main(case, chk, text):
    prob = ck.problem(case, "binding", "order.txt", 1, [(0, 6, 0.25)], [[1.0, 0.0, 0.0, 2.0, 0.0]])
    chk.check("steps 4, 2, 8", prob.sstep[1:] == [4, 2, 8], repr(prob.sstep))
    out = ck.head(prob, 2) + T.settings(2, 6) + T.unreachable(2, 1, 0.5) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
