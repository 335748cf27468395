#!/usr/bin/env python3
"""Data times out of order (1.0, then 0.5): with dt = 0.25 the second point's
step (2) is not above the first's (4), so it is never sampled, whatever the
calculation domain.  It is named with its cause as soon as the domain is
typed; the domain is not asked again, since no other one would sample it.
The fit then does not start: the check at its start names point 2 of
condition 1 again, and the menu follows."""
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
    t = prob.times
    chk.check("point 2 comes before point 1", t[2] < t[1])
    chk.check("point 3 is after point 2, in a later step, before the final time",
              t[3] > t[2] and prob.sstep[3] > prob.sstep[2] and prob.sstep[3] < prob.nn[1])
    said = T.point_out_of_order(2, 1, t[2], t[1])
    out = T.start() + T.setup_data(prob) + T.domain_asked([(1, said)])
    out += T.initial_x(prob.nc, prob.m)
    out += T.settings(2, 6) + T.unreachable(2, 1, t[2]) + T.MENU
    ck.same_text(chk, out, text)


ck.verify_script(main)
