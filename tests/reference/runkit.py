"""Pieces shared by the tests that run the built programs: the tallies of
checks, running a program with its standard error on a pseudo-terminal, and
the small binding data set several of them fit.

The terminal's master side is read by a thread for as long as the program
writes to it: a terminal nobody reads fills its buffer and stops the writer.
"""

import argparse
import json
import os
import pty
import re
import shutil
import subprocess
import threading

# The calculation domains (t0, tf, dt) of the bundled examples' three
# conditions, and their initial x.
EXCHANGE_DOMAIN = [(0.0, 4.25, 0.0625)] * 3
EXCHANGE_X0 = [[0.2, 0.1, 99999, 99999, 1.0, 0.3], [0.0, 0.0, 99999, 99999, 0.8, 0.8],
               [0.6, 0.5, 99999, 99999, 0.3, 0.1]]
BINDING_DOMAIN = [(0.0, 5.25, 0.0625), (0.0, 8.5, 0.125), (0.0, 3.125, 0.03125)]
BINDING_X0 = [[1.0, 0.0, 0.0, 2.0, 0.0], [1.0, 0.0, 0.0, 1.0, 0.0], [0.5, 0.0, 0.0, 3.0, 0.0]]

# The binding program's data: 3 observed columns (x1, x3, x5), 1 condition
# without parameters, 10 points at 0.5 .. 5.
ONE_CONDITION = """3 1 0
1 3 5
10
10
0.5 0.4594 0.2543 0.79214
1 0.29655 0.46829 1.1759
1.5 0.22226 0.5659 1.3416
2 0.18952 0.63856 1.4466
2.5 0.16696 0.66628 1.4634
3 0.15496 0.68859 1.5326
3.5 0.14458 0.70282 1.5621
4 0.14063 0.69754 1.5609
4.5 0.13458 0.70837 1.598
5 0.12967 0.71637 1.5624
"""
# Initial values for fitting it: x[1..5], then p[1..6].
ONE_CONDITION_X0 = ["1.0", "0.0", "0.0", "2.0", "0.0"]
ONE_CONDITION_P0 = ["1.0", "0.5", "1.5", "0.2", "1.2", "1.5"]


# The warning of a fit that ends with parameters below zero that the model
# says cannot be negative (tests/results/fit_end_test.py checks it).  The
# short fits of one observed column in several tests end so; their checks
# are of the other lines, and take it out first.
NEGATIVE_END = re.compile(
    r"Warning: the fit ends with p\[\d+\] = \S+((, | and )p\[\d+\] = \S+)* below zero, but the "
    r"model's p\[\d+\]((, | and )p\[\d+\])* cannot be negative: the fit may be at a local "
    r"minimum, or the model wrong\.\n")


def without_negative_ends(err):
    """Standard error without the warnings of NEGATIVE_END."""
    return NEGATIVE_END.sub("", err)


# The warnings about the report's s.d. that a fit's end may add: free
# parameters outside the rank, and a fit that did not converge.
SD_NOTES = re.compile(
    r"Warning: the fit's rank leaves out p\[\d+\]((, | and )p\[\d+\])*: the report's s\.d\. "
    r"of the other free parameters hold only with (it|those) fixed, and (its own is|their own "
    r"are) not determined \(the report prints 0\)\.\n"
    r"|Warning: the fit did not converge: the report's s\.d\. are those of its last "
    r"factorisation, made before its last step( with Marquardt's damping rows)?, not those at "
    r"the final parameters without damping; the results record \(--results FILE\) gives those "
    r"as sd_undamped\.\n")


def without_fit_end_notes(err):
    """Standard error without the warnings of NEGATIVE_END and SD_NOTES,
    for checks that are about other lines."""
    return SD_NOTES.sub("", NEGATIVE_END.sub("", err))


class Checker:
    """Counts the checks; prints one line per failed check."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: %s%s" % (what, ("\n      " + detail) if detail else ""))
        return ok

    def summary(self):
        """Prints "N passed, N failed"; returns the exit status."""
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 1 if self.failed else 0


class Failure(Exception):
    """A case's first failed check; its text says what failed."""


def check(cond, message):
    """Ends the case at the first failed check."""
    if not cond:
        raise Failure(message)


def run_case(name, case, *args, passed="PASS"):
    """Runs one case, prints "PASS name" (or the word given) or "FAIL name:
    why"; returns the exit status."""
    try:
        case(*args)
    except Failure as exc:
        print("FAIL %s: %s" % (name, exc))
        return 1
    print("%s %s" % (passed, name))
    return 0


def main_of_cases(programs, cases, passed="PASS"):
    """The main of a test script of cases: --PROGRAM for each of `programs`,
    --source and --work, and the case's name; runs cases["case_" + name]
    with the options.  Returns the exit status."""
    ap = argparse.ArgumentParser()
    for opt in tuple("--" + name for name in programs) + ("--source", "--work"):
        ap.add_argument(opt, required=True)
    ap.add_argument("case")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    return run_case(a.case, cases["case_" + a.case], a, passed=passed)


class StderrOnTerminal:
    """A started program whose standard error is a pseudo-terminal; the
    other arguments go to subprocess.Popen as they are."""

    def __init__(self, argv, **popen):
        self._master, slave = pty.openpty()
        try:
            self.proc = subprocess.Popen(argv, stderr=slave, **popen)
        except BaseException:
            os.close(self._master)
            raise
        finally:
            os.close(slave)
        self._chunks = []
        self._reader = threading.Thread(target=self._drain)
        self._reader.start()

    def _drain(self):
        while True:
            try:
                b = os.read(self._master, 65536)
            except OSError:  # EIO: the last writer has gone
                return
            if not b:
                return
            self._chunks.append(b)

    def seen(self):
        """What the terminal has shown so far."""
        return b"".join(self._chunks)

    def finish(self, timeout=60):
        """After the program has ended: everything the terminal showed."""
        self._reader.join(timeout=timeout)
        os.close(self._master)
        return self.seen()


def run_on_terminal(argv, answers, timeout, **popen):
    """Runs argv with answers on standard input and standard error on a
    pseudo-terminal; returns (status, standard output, terminal text).
    Standard output is piped unless popen says otherwise."""
    popen.setdefault("stdout", subprocess.PIPE)
    run = StderrOnTerminal(argv, stdin=subprocess.PIPE, **popen)
    out, _ = run.proc.communicate(answers, timeout=timeout)
    return run.proc.returncode, out, run.finish()


def example_folder(source, work, model):
    """A fresh work folder with the bundled example of the model copied into
    work/fit; (that folder, the answers of its Marquardt script)."""
    shutil.rmtree(work, ignore_errors=True)
    folder = os.path.join(work, "fit")
    shutil.copytree(os.path.join(source, "examples", model), folder)
    with open(os.path.join(folder, "%s_mq.ans" % model), "rb") as fh:
        return folder, fh.read()


def coarse(answers):
    """The answers of a bundled example with computing intervals four times
    its own (lines 6 to 8 hold the three conditions' t0, tf and dt): the
    integration check warns."""
    lines = answers.split(b"\n")
    for i in (5, 6, 7):
        t0, tf, dt = lines[i].split()
        lines[i] = b"%s %s %r" % (t0, tf, float(dt) * 4)
    return b"\n".join(lines)


def fit_records(binary, folder, answers, results, options=()):
    """Runs a fit with --results in the folder; the records of the file."""
    proc = subprocess.run([binary] + list(options) + ["--results", results], input=answers,
                          cwd=folder, capture_output=True, timeout=300)
    check(proc.returncode == 0, "%s %s ended with %d: %s" % (
        os.path.basename(binary), " ".join(options), proc.returncode, proc.stderr[-300:]))
    with open(os.path.join(folder, results)) as fh:
        return [json.loads(line) for line in fh if line.strip()]
