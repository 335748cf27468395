#!/usr/bin/env python3
"""Runs that name one report or graphic-data file leave one run's file.

    concurrent_files_test.py --binding BIN --source DIR [--rounds N]

Two answer scripts (the bundled Marquardt example, and the same fit stopped
after two loops) write a report and graphic data under the same names, with
different contents.  Each runs alone first.  Then, N rounds of 3 + 3 runs
in one folder at once: every run exits 0, and the report and the graphic
data left are each that of one run, byte for byte, never a mixture, and no
file written beside the report is left behind.  Also: a report named by a
symbolic link is written to the link's target, which keeps its mode, and
the link stays; a report on /dev/null, which is not a regular file, is
written in place.
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

REPORT, GRAPHIC = "binding_mq_report.txt", "binding_mq_plot.dat"


def start(binding, folder, answers):
    env = dict(os.environ, VORNAK_THREADS="1")
    p = subprocess.Popen([binding], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, cwd=folder, env=env)
    p.stdin.write(answers)
    p.stdin.close()
    return p


def read(path):
    with open(path, "rb") as fh:
        return fh.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--rounds", type=int, default=50)
    a = ap.parse_args()
    binding = os.path.abspath(a.binding)
    ck = runkit.Checker()
    example = os.path.join(a.source, "examples", "binding")
    full = read(os.path.join(example, "binding_mq.ans"))
    lines = full.split(b"\n")
    at = lines.index(b"100")  # the maximum loop
    short = b"\n".join(lines[:at] + [b"2"] + lines[at + 1:])
    work = tempfile.mkdtemp(prefix="vornak_concurrent_")
    try:
        wanted = []
        for k, answers in enumerate((full, short)):
            folder = os.path.join(work, "alone%d" % k)
            os.makedirs(folder)
            shutil.copy(os.path.join(example, "binding.dat"), folder)
            p = start(binding, folder, answers)
            p.wait(timeout=120)
            ck.check(p.returncode == 0, "run %d alone: status %d" % (k, p.returncode))
            wanted.append((read(os.path.join(folder, REPORT)), read(os.path.join(folder, GRAPHIC))))
        ck.check(wanted[0][0] != wanted[1][0] and wanted[0][1] != wanted[1][1],
                 "the two runs write different files")

        shared = os.path.join(work, "shared")
        os.makedirs(shared)
        shutil.copy(os.path.join(example, "binding.dat"), shared)
        mixed = []
        for r in range(a.rounds):
            runs = [start(binding, shared, answers) for answers in (full, short) * 3]
            statuses = [p.wait(timeout=300) for p in runs]
            errs = [p.stderr.read() for p in runs]
            for p in runs:
                p.stderr.close()
            if any(statuses):
                mixed.append("round %d: statuses %r %r" % (r, statuses, errs))
            report, graphic = read(os.path.join(shared, REPORT)), read(os.path.join(shared, GRAPHIC))
            if report not in (wanted[0][0], wanted[1][0]):
                mixed.append("round %d: the report is neither run's" % r)
            if graphic not in (wanted[0][1], wanted[1][1]):
                mixed.append("round %d: the graphic data is neither run's" % r)
        ck.check(not mixed, "%d rounds of 3 + 3 runs" % a.rounds, "\n      ".join(mixed[:5]))
        left = sorted(n for n in os.listdir(shared) if n.startswith("."))
        ck.check(left == [], "nothing is left beside the report", repr(left))

        # A link: its target is written and keeps its mode; the link stays.
        linked = os.path.join(work, "linked")
        os.makedirs(os.path.join(linked, "real"))
        shutil.copy(os.path.join(example, "binding.dat"), linked)
        target = os.path.join(linked, "real", "report.txt")
        with open(target, "w") as fh:
            fh.write("old\n")
        os.chmod(target, 0o640)
        os.symlink(os.path.join("real", "report.txt"), os.path.join(linked, REPORT))
        p = start(binding, linked, full)
        p.wait(timeout=120)
        p.stderr.close()
        ck.check(p.returncode == 0 and os.path.islink(os.path.join(linked, REPORT))
                 and read(target) == wanted[0][0]
                 and stat.S_IMODE(os.stat(target).st_mode) == 0o640,
                 "a report named by a link: its target written, mode %o" %
                 stat.S_IMODE(os.stat(target).st_mode))

        # Not a regular file: written in place.
        devnull = os.path.join(work, "devnull")
        os.makedirs(devnull)
        shutil.copy(os.path.join(example, "binding.dat"), devnull)
        p = start(binding, devnull, full.replace(REPORT.encode(), b"/dev/null"))
        p.wait(timeout=120)
        p.stderr.close()
        ck.check(p.returncode == 0 and stat.S_ISCHR(os.stat("/dev/null").st_mode),
                 "a report on /dev/null: status %d" % p.returncode)
    finally:
        shutil.rmtree(work)
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main())
