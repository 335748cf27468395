#!/usr/bin/env python3
"""The time of `vornak-model build` on a small model: a first build (an empty
cache) and a cached one (the same file again).

    model_build.py --tool BUILD/vornak-model [--runs 5] [--python /usr/bin/python3]

Each run takes a fresh cache folder (XDG_CACHE_HOME) and a fresh model text
(first-order A -> B with a comment that differs), builds it twice and
times both, wall clock around the whole command.  Printed: the median and
the range of each (the targets: at most 10 s and at most 0.1 s).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MODEL = """model benchdecay   # run %d
species
  A
  B
parameters
  k
reactions
  A -> B : k
"""


def timed(cmd, **kw):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tool", required=True, help="the vornak-model to time")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--python", default=sys.executable, help="the interpreter that runs it")
    a = ap.parse_args()
    tool = os.path.abspath(a.tool)  # not resolved: a build tree's link finds its library
    first, cached = [], []
    with tempfile.TemporaryDirectory(prefix="vornak-build-bench-") as work:
        for run in range(a.runs):
            cache = os.path.join(work, "cache%d" % run)
            path = os.path.join(work, "bench%d.vkm" % run)
            with open(path, "w") as fh:
                fh.write(MODEL % run)
            env = dict(os.environ, XDG_CACHE_HOME=cache)
            cmd = [a.python, tool, "build", path, "-o", os.path.join(work, "prog")]
            first.append(timed(cmd, env=env, cwd=work))
            cached.append(timed(cmd, env=env, cwd=work))
            shutil.rmtree(cache)
    for what, times, goal in (("first build", first, 10.0), ("cached build", cached, 0.1)):
        print("%-13s median %.3f s  (%.3f .. %.3f, %d runs; goal <= %g s)"
              % (what, statistics.median(times), min(times), max(times), len(times), goal))


if __name__ == "__main__":
    main()
