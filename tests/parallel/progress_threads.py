#!/usr/bin/env python3
"""The progress line keeps to the work done when the passes run on threads.

    progress_threads.py --binding BIN [--threads N]

A Marquardt fit of one condition of the binding model (8,192,000 Gill steps
an integration, one loop) runs with --threads 8 and standard error on a
pseudo-terminal.  One condition and six parameters make seven tasks, so the
sensitivity integrations run beside every integration (the look-ahead), and
the integration check runs its two integrations as one pass.  Each job of
the line, from its first draw to its erasure, must:

  * show rising percentages that reach 100% only at its last draw: a job
    sized for less work than it does sits at 100% while it runs on;
  * be drawn at least twice for the integration passes and the check, with
    a percentage below 100 among them.

The line is drawn at every count that changes a job's percentage
(VORNAK_TEST_PROGRESS=every), so what is drawn depends on the work done and
not on the speed of the machine.  The fit itself must end at End with its
report.  Prints one line per failed
check and "N passed, N failed"; exit status 1 when anything failed.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

# One condition, three observed columns, ten points at 0.5 .. 5.
DATA = runkit.ONE_CONDITION
# Marquardt, 0 .. 1000 at 2^-13 (every data time on a step), one loop.
ANSWERS = (["2", "5", "6", "1", "one.dat", "0", "1000", "0.0001220703125"]
           + runkit.ONE_CONDITION_X0 + ["1", "1"] + runkit.ONE_CONDITION_P0 + ["2", "5"])

DRAW = re.compile(rb"\r([a-z ]+): (\d+)%  (\d+):(\d\d)")
ERASE = re.compile(rb"\r +\r")


def run(program, threads):
    tmp = tempfile.mkdtemp(prefix="vornak_progress_threads_")
    try:
        with open(os.path.join(tmp, "one.dat"), "w") as fh:
            fh.write(DATA)
        env = {k: v for k, v in os.environ.items()
               if k not in ("VORNAK_THREADS", "OMP_NUM_THREADS", "VORNAK_PAR_MIN_STEPS")}
        env["VORNAK_TEST_PROGRESS"] = "every"
        return runkit.run_on_terminal([program, "--threads", str(threads)],
                                      "".join(a + "\n" for a in ANSWERS).encode(), 600,
                                      cwd=tmp, env=env)
    finally:
        shutil.rmtree(tmp)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--threads", type=int, default=8)
    args = ap.parse_args()
    status, out, err = run(os.path.abspath(args.binding), args.threads)
    ck = runkit.Checker()
    check = ck.check

    check(status == 0 and b"Final s.s. = " in out, "the fit ends at End with its report",
          "status %d" % status)
    # The jobs: the draws between two erasures.
    jobs = []
    for piece in ERASE.split(err):
        draws = [(w.decode(), int(p)) for w, p, _, _ in DRAW.findall(piece)]
        if draws:
            jobs.append(draws)
    for draws in jobs:
        names = {w for w, _ in draws}
        percents = [p for _, p in draws]
        check(len(names) == 1, "one job, one name", repr(draws))
        check(percents == sorted(percents), "the percentages of a job rise", repr(draws))
        check(100 not in percents[:-1], "a job reaches 100% only at its end", repr(draws))
    for name in ("integration pass", "integration check"):
        drawn = [d for d in jobs if d[0][0] == name and len(d) >= 2]
        check(len(drawn) >= 1, "the %s is drawn at least twice" % name,
              repr([d for d in jobs if d[0][0] == name]))
        check(any(p < 100 for d in drawn for _, p in d),
              "the %s shows its way to 100%%" % name, repr(drawn))
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main())
