#!/usr/bin/env python3
"""Values of VORNAK_THREADS, OMP_NUM_THREADS, VORNAK_PAR_MIN_STEPS and VORNAK_LOCKSTEP that
are not whole numbers in range: one line on standard error each, the next
setting or the default used, and the dialog unchanged.

    env_values.py --binding BIN --case CASE_DIR

The case is a transcript case of the binding program (its input and data
files); every row runs it with the row's environment, and standard output
and the exit status must be those of the case, standard error the expected
lines followed by what the case itself expects there.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

BAD = "%s=%s is not a positive whole number; ignored.\n"
MIN_STEPS = "VORNAK_PAR_MIN_STEPS=%s is not a whole number; using 1024.\n"
LOCKSTEP = "VORNAK_LOCKSTEP=%s is not a whole number from 1 to 8; choosing per pass.\n"
SETTINGS = ("VORNAK_THREADS", "OMP_NUM_THREADS", "VORNAK_PAR_MIN_STEPS", "VORNAK_LOCKSTEP")


def rows():
    for v in ["0", "-2", "abc", "2x", " 3", "", "1.5", "99999999999999999999999"]:
        yield {"VORNAK_THREADS": v}, BAD % ("VORNAK_THREADS", v)
    for v in ["0", "x", ",4", "", "-1,2"]:
        yield {"OMP_NUM_THREADS": v}, BAD % ("OMP_NUM_THREADS", v)
    yield {"VORNAK_THREADS": "x", "OMP_NUM_THREADS": "y"}, (BAD % ("VORNAK_THREADS", "x") +
                                                          BAD % ("OMP_NUM_THREADS", "y"))
    for v in ["-1", "many", "4k"]:
        yield {"VORNAK_PAR_MIN_STEPS": v}, MIN_STEPS % v
    yield {"VORNAK_THREADS": "x", "VORNAK_PAR_MIN_STEPS": "y"}, (BAD % ("VORNAK_THREADS", "x") +
                                                               MIN_STEPS % "y")
    for v in ["1", "3", "0007", "24"]:
        yield {"VORNAK_THREADS": v}, ""
    for v in ["3", "2,1", " 4 , 2"]:
        yield {"OMP_NUM_THREADS": v}, ""
    yield {"VORNAK_PAR_MIN_STEPS": "0"}, ""
    for v in ["0", "9", "-1", "two", "3.0"]:
        yield {"VORNAK_LOCKSTEP": v}, LOCKSTEP % v
    for v in ["1", "2", "08"]:
        yield {"VORNAK_LOCKSTEP": v}, ""


def read(path, default=b""):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as fh:
        return fh.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--case", required=True)
    args = ap.parse_args()
    case = os.path.abspath(args.case)
    stdin = read(os.path.join(case, "input"))
    want_out = read(os.path.join(case, "expected_stdout"))
    want_err = read(os.path.join(case, "expected_stderr"))
    want_status = int(read(os.path.join(case, "expected_status"), b"0").strip() or 0)
    failed = passed = 0
    for extra, line in rows():
        tmp = tempfile.mkdtemp(prefix="vornak_env_")
        try:
            work = os.path.join(tmp, "case")
            shutil.copytree(case, work)
            env = {k: v for k, v in os.environ.items() if k not in SETTINGS}
            env.update(extra)
            p = subprocess.run([args.binding], input=stdin, cwd=work, capture_output=True,
                               env=env, timeout=120)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        problems = []
        if p.stdout != want_out:
            problems.append("standard output differs from the case's")
        if p.returncode != want_status:
            problems.append("exit status %d" % p.returncode)
        if p.stderr != line.encode() + want_err:
            problems.append("standard error %r" % p.stderr)
        if problems:
            failed += 1
            print("FAIL %r: %s" % (extra, "; ".join(problems)))
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
