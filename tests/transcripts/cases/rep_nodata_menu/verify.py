#!/usr/bin/env python3
"""Simulation without observed data, then menu choice 3 (no estimation
results yet) and menu choices 1 and 2 (no observed data to fit).  The
simulation part is the reference session ref_sim_nodata_binding (from the
independent implementation): its console text and graphic file must be
reproduced unchanged, followed by the three menu answers."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402


def main(case, chk, text):
    ref = os.path.join(case, "..", "ref_sim_nodata_binding")
    out = ck.read(ref) + T.NO_RESULTS + T.MENU + T.NO_DATA + T.MENU + T.NO_DATA + T.MENU
    ck.same_text(chk, out, text)
    sim = os.path.join("expected_files", "sim.dat")
    ck.same_text(chk, ck.read(ref, sim), ck.read(case, sim))


ck.verify_script(main)
