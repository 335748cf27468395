#!/usr/bin/env python3
"""The progress line: on a terminal only.

    progress_test.py --binding BIN

A Simulation of ten million Gill steps (one graphic-data pass, a few
seconds) runs twice: with standard error on a pseudo-terminal, where the
line "graphic data: NN%  m:ss" must be drawn in place (a carriage return
before it, no line feed), with rising percentages, and erased at the end;
and with standard error on a pipe, where nothing may appear.  Standard
output, the exit status and the graphic-data file must be the same in both
runs.

Prints one line per failed check and "N passed, N failed" at the end; the
exit status is 1 when anything failed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import dialog_test as dt  # noqa: E402
from runkit import run_on_terminal  # noqa: E402

# 0..1000 in steps of 0.0001: 10,000,000 steps, one line every 10,000.
SESSION = (
    [(dt.METHOD, "0", dt.INT), (dt.OBSERVED_Q, "n", dt.WORD), (dt.SUBJECT, "long", dt.WORD),
     (dt.NUM_EQ, "5", dt.INT), (dt.NUM_P, "6", dt.INT), (dt.NUM_COND, "1", dt.INT),
     (dt.NUM_CP, "0", dt.INT), (dt.T0, "0", dt.REAL), (dt.TF, "1000", dt.REAL),
     (dt.DT, "0.0001", dt.REAL)]
    + dt.xs(5, dt.BI_X0) + dt.ps(" p[%d] = ", dt.BI_P_SIM)
    + [(dt.WHICH_X, "1,3,5", dt.WORD), (dt.COND_NO, "1", dt.INT),
       (dt.interval_prompt(0.0001), "1", dt.REAL), (dt.FILE_NAME, "long.txt", dt.WORD),
       (dt.END_OR_OTHER, "1", dt.INT), (dt.MENU, "5", dt.INT)])

LINE = re.compile(rb"\rgraphic data: (\d+)%  (\d+):(\d\d)")


def run(program, terminal):
    tmp = tempfile.mkdtemp(prefix="vornak_progress_")
    try:
        answers = "".join(a + "\n" for _, a, _ in SESSION).encode()
        if terminal:
            status, out, err = run_on_terminal([program], answers, 300, cwd=tmp)
        else:
            p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=tmp)
            out, err = p.communicate(answers, timeout=300)
            status = p.returncode
        with open(os.path.join(tmp, "long.txt"), "rb") as fh:
            written = fh.read()
        return status, out, err, written
    finally:
        shutil.rmtree(tmp)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binding", required=True)
    args = ap.parse_args(argv[1:])
    program = os.path.abspath(args.binding)
    ck = dt.Checker()

    status, out, err, written = run(program, terminal=True)
    p_status, p_out, p_err, p_written = run(program, terminal=False)

    ck.check(status == 0 and p_status == 0, "both runs end at End",
             "status %d and %d" % (status, p_status))
    ck.check(p_err == b"", "no progress line when standard error is a pipe", repr(p_err[:200]))
    ck.check(out == p_out, "standard output is the same on a terminal",
             dt.first_difference(p_out.decode(), out.decode()))
    ck.check(written == p_written and len(written) > 0,
             "the graphic-data file is the same on a terminal")

    draws = LINE.findall(err)
    ck.check(len(draws) >= 2, "the line is drawn on the terminal", repr(err[:200]))
    percents = [int(p) for p, _, _ in draws]
    ck.check(percents == sorted(percents) and all(0 <= p <= 100 for p in percents),
             "the percentages rise", repr(percents))
    seconds = [int(m) * 60 + int(s) for _, m, s in draws]
    ck.check(seconds == sorted(seconds) and seconds[:1] >= [1],
             "the time runs, the first draw after a second", repr(seconds))
    ck.check(b"\n" not in err, "the line is redrawn in place, never ended", repr(err[:200]))
    # The end: the last line drawn is blanked out and the cursor put back.
    tail = re.search(rb"\r( +)\r$", err)
    ck.check(tail is not None and draws
             and len(tail.group(1)) >= max(len(m.group(0)) - 1 for m in LINE.finditer(err)),
             "the line is erased at the end", repr(err[-120:]))
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
