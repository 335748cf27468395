#!/usr/bin/env python3
"""Menu choice 3 after a converged fit: the report again on the console with
the table and without it, then on disk (an unwritable name is refused and
asked again; the file always gets the table); menu answers 7 and -1 change
nothing."""
import math  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "..", "..", "..", "reference"))
import casekit as ck  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

P0 = [1.0, 0.5, 1.5, 0.2, 1.2, 1.5]


def main(case, chk, text):
    prob = ck.standard(case, "bis.txt")
    ref = ck.OPTIMA["bis.txt"]
    seg, rep, _ = ck.converged_fit(chk, prob, 1, text, P0, ref, with_table=False)
    again = vref.parse_report(text)[1]
    chk.check("report again = first report", {k: again[k] for k in ("p", "sd", "ss", "aic")}
              == {k: rep[k] for k in ("p", "sd", "ss", "aic")})
    ck.check_table(chk, prob, again, ck.table_reference(prob, ref["p"]))
    rep["table"] = again["table"]
    out = seg + T.MENU + T.OUTPUT_ON + T.report(prob, 1, rep, with_table=True)
    out += T.MENU + T.OUTPUT_ON + T.report(prob, 1, rep, with_table=False)
    out += T.MENU + T.OUTPUT_ON + T.FILE_NAME + T.cannot_write("nodir/r.txt") + T.FILE_NAME
    out += T.DOTS + T.MENU + T.MENU + T.MENU
    ck.same_text(chk, out, text)
    ck.same_text(chk, T.report(prob, 1, rep, disk=True),
                 ck.read(case, os.path.join("expected_files", "rep.txt")))


ck.verify_script(main)
