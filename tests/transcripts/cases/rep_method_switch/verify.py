#!/usr/bin/env python3
"""Menu paths that fit again: Marquardt, then Damping Gauss-Newton (change
answer 3, initial parameters), Marquardt again with new initial values
(change 2: the Marquardt tables are re-created), and Marquardt once more from
the calculation domain (change 1); every run converges to the same optimum."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

PA = [0.5, 1.0, 1.0]
PB = [0.6, 0.8, 1.2]


def main(case, chk, text):
    prob = ck.standard(case, "exs.txt")
    ref = ck.OPTIMA["exs.txt"]
    segs = ck.run_segments(text)
    chk.check("four runs", len(segs) == 4, str(len(segs)))
    runs = [(2, PA), (1, PB), (2, PA), (2, PB)]
    rendered = []
    for (lsm, p0), seg in zip(runs, segs):
        rendered.append(ck.converged_segment(chk, prob, lsm, "Convergence Condition :\n" + seg,
                                             p0, ref, with_table=False)[0])
    out = ck.head(prob, 2) + rendered[0] + T.MENU + T.CHANGE + rendered[1]
    out += T.MENU + T.CHANGE + T.initial_x(prob.nc, prob.m) + rendered[2]
    out += T.MENU + T.CHANGE + T.domain(prob.nc) + T.initial_x(prob.nc, prob.m) + rendered[3]
    out += T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
