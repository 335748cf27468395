#!/usr/bin/env python3
"""Configuring the tests checks the Python they run on.

    python_check.py --cmake CMAKE --source DIR --work DIR

A stand-in python3 imports everything but scipy.  Named with
-DPython3_EXECUTABLE, configuring must stop with one line that names the
module and -DPython3_EXECUTABLE=/usr/bin/python3.  First on the path and not
named, it is passed over for /usr/bin/python3, which has the modules.
"""
import argparse
import os
import re
import shutil
import stat
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402


def configure(cmake, source, build, env, *extra):
    shutil.rmtree(build, ignore_errors=True)
    return subprocess.run([cmake, "-S", source, "-B", build, *extra], env=env,
                          capture_output=True, text=True, timeout=240)


def cached(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as fh:
        m = re.search(r"^%s:[A-Z]+=(.*)$" % re.escape(name), fh.read(), re.M)
    return m.group(1) if m else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    ck = runkit.Checker()
    fake = os.path.join(a.work, "bin")
    shutil.rmtree(fake, ignore_errors=True)
    os.makedirs(fake)
    python = os.path.join(fake, "python3")
    with open(python, "w") as fh:
        fh.write('#!/bin/sh\n[ "$1 $2" = "-c import scipy" ] && exit 1\n'
                 'exec /usr/bin/python3 "$@"\n')
    os.chmod(python, os.stat(python).st_mode | stat.S_IXUSR)
    env = dict(os.environ, PATH=fake + ":" + os.environ.get("PATH", ""))

    named = configure(a.cmake, a.source, os.path.join(a.work, "named"), env,
                      "-DPython3_EXECUTABLE=" + python)
    said = [line.strip() for line in named.stderr.split("\n") if "scipy" in line]
    ck.check(named.returncode != 0, "configure goes through with a Python that lacks scipy")
    ck.check(len(said) == 1 and "-DPython3_EXECUTABLE=/usr/bin/python3" in said[0],
             "one line names scipy and the option", named.stderr[-1500:])

    picked = configure(a.cmake, a.source, os.path.join(a.work, "picked"), env)
    ck.check(picked.returncode == 0, "configure with python3 lacking scipy first on the path",
             picked.stderr[-1500:])
    if picked.returncode == 0:
        ck.check(cached(os.path.join(a.work, "picked"), "Python3_EXECUTABLE") == "/usr/bin/python3",
                 "the tests take /usr/bin/python3",
                 repr(cached(os.path.join(a.work, "picked"), "Python3_EXECUTABLE")))
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main())
