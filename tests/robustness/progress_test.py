#!/usr/bin/env python3
"""The progress line: on a terminal only.

    progress_test.py --binding BIN

A Simulation of ten million Gill steps (one graphic-data pass, a few
seconds) runs three times.  With standard error on a pseudo-terminal and
the line drawn at every count (VORNAK_TEST_PROGRESS=every, so that what is
drawn does not depend on the speed of the machine), the line "graphic data:
NN%  m:ss" must be drawn in place (a carriage return before it, no line
feed), with rising percentages, and erased at the end.  On the terminal as
a user runs it, anything drawn must come after the first second.  With
standard error on a pipe nothing may appear.  Standard output, the exit
status and the graphic-data file must be the same in all three runs.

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


def run(program, terminal, every=False):
    tmp = tempfile.mkdtemp(prefix="vornak_progress_")
    try:
        answers = "".join(a + "\n" for _, a, _ in SESSION).encode()
        if terminal:
            env = dict(os.environ)
            env.pop("VORNAK_TEST_PROGRESS", None)
            if every:
                env["VORNAK_TEST_PROGRESS"] = "every"
            status, out, err = run_on_terminal([program], answers, 300, cwd=tmp, env=env)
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

    status, out, err, written = run(program, terminal=True, every=True)
    t_status, t_out, t_err, t_written = run(program, terminal=True)
    p_status, p_out, p_err, p_written = run(program, terminal=False)

    ck.check(status == 0 and t_status == 0 and p_status == 0, "the runs end at End",
             "status %d, %d and %d" % (status, t_status, p_status))
    ck.check(p_err == b"", "no progress line when standard error is a pipe", repr(p_err[:200]))
    for o, w in ((out, written), (t_out, t_written)):
        ck.check(o == p_out, "standard output is the same on a terminal",
                 dt.first_difference(p_out.decode(), o.decode()))
        ck.check(w == p_written and len(w) > 0,
                 "the graphic-data file is the same on a terminal")
    # Drawn by the clock, the line waits for a second of work.
    seconds = [int(m) * 60 + int(s) for _, m, s in LINE.findall(t_err)]
    ck.check(all(s >= 1 for s in seconds), "the line is drawn only after a second",
             repr(seconds))

    draws = LINE.findall(err)
    ck.check(len(draws) >= 2, "the line is drawn on the terminal", repr(err[:200]))
    percents = [int(p) for p, _, _ in draws]
    ck.check(percents == sorted(percents) and all(0 <= p <= 100 for p in percents),
             "the percentages rise", repr(percents))
    seconds = [int(m) * 60 + int(s) for _, m, s in draws]
    ck.check(seconds == sorted(seconds), "the time runs", repr(seconds))
    # (The last steps, fewer than one count, are not counted: 99% or 100%.)
    ck.check(percents == list(range(len(percents))) and len(percents) >= 100,
             "every percentage is drawn once it is reached", repr(percents))
    ck.check(b"\n" not in err, "the line is redrawn in place, never ended", repr(err[:200]))
    # The end: the last line drawn is blanked out and the cursor put back.
    tail = re.search(rb"\r( +)\r$", err)
    ck.check(tail is not None and draws
             and len(tail.group(1)) >= max(len(m.group(0)) - 1 for m in LINE.finditer(err)),
             "the line is erased at the end", repr(err[-120:]))
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
