#!/usr/bin/env python3
"""A model outside the source tree, built against an installed prefix.

    third_model_test.py --cmake CMAKE --build BUILD --work DIR --cxx CXX

Installs the build into a scratch prefix, then configures and builds
tests/install/decay (first-order decay A -> B, one vornak_add_model call)
as a project of its own with find_package(vornak) and CMAKE_PREFIX_PATH at
that prefix, and installs it into a second prefix.  The program must be
vornak_decay with the model's counts in --version, its page must be made
and installed, and a Damping Gauss-Newton fit of data made from the
analytic solution x1 = exp(-k t), x2 = 1 - exp(-k t) at k = 0.8, rounded
to four digits, must find the k that SciPy's least squares finds on the
analytic solution, to 1e-9, and say so in its results record.  The
installed vornak-model builds the same model from a model file with the
installed library, and its program fits the same k.
"""
import argparse
import gzip
import json
import math
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
K_TRUE = 0.8


TIMES = [0.25 * j for j in range(1, 21)]


def observed():
    """x1 and x2 at TIMES, to four digits."""
    return [(float("%.4g" % math.exp(-K_TRUE * t)), float("%.4g" % (1 - math.exp(-K_TRUE * t))))
            for t in TIMES]


def data_file():
    lines = ["2 1 0", "1 2", str(len(TIMES)), str(len(TIMES))]
    for t, (a, b) in zip(TIMES, observed()):
        lines.append("%r %r %r" % (t, a, b))
    return "\n".join(lines) + "\n"


def least_squares_k():
    """k of the analytic solution that fits the rounded data best."""
    import numpy as np
    from scipy.optimize import least_squares
    t = np.array(TIMES)
    obs = np.array(observed())

    def residuals(k):
        a = np.exp(-k[0] * t)
        return np.concatenate([a - obs[:, 0], (1 - a) - obs[:, 1]])

    return least_squares(residuals, [0.3], xtol=1e-15, ftol=1e-15, gtol=1e-15).x[0]


# Job type 1, m = 2, n = 1, no weights, the data, 0..6 at 1/128 (which divides the data times), x0 = (1, 0),
# standard convergence, damping factor 1, 100 loops, p1 from 0.3, then
# Next Step and End.
ANSWERS = b"1\n2\n1\n1\nab.txt\n0 6 0.0078125\n1.0 0.0\n1\n1.0\n100\n0.3\n2\n5\n"


def run(cmd, problems, what, **kw):
    proc = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if proc.returncode != 0:
        problems.append("%s failed (%d):\n%s%s" % (what, proc.returncode, proc.stdout[-3000:],
                                                   proc.stderr[-3000:]))
    return proc


def fit(program, scratch, problems):
    """The fit of the answers with the program: k as SciPy's least squares
    on the analytic solution finds it, to 1e-9, in the results record."""
    os.makedirs(scratch)
    with open(os.path.join(scratch, "ab.txt"), "w") as fh:
        fh.write(data_file())
    results = os.path.join(scratch, "results.jsonl")
    proc = subprocess.run([program, "--results", results], input=ANSWERS, cwd=scratch,
                          capture_output=True, timeout=120)
    out = proc.stdout.decode(errors="replace")
    if proc.returncode != 0 or proc.stderr:
        problems.append("the fit: status %d, stderr %r" % (proc.returncode, proc.stderr))
    if "* ab.txt * by Damping Gauss-Newton method" not in out:
        problems.append("the fit's report is missing:\n" + out[-2000:])
    if os.path.isfile(results):
        rec = json.loads(open(results).read().splitlines()[-1])
        k = rec["parameters"][0]["value"]
        k_ls = least_squares_k()
        if rec["model"] != "decay" or rec["program"] != "vornak_decay":
            problems.append("the record names %r, %r" % (rec["program"], rec["model"]))
        if abs(k - k_ls) > 1e-9 or abs(k_ls - K_TRUE) > 1e-3:
            problems.append("fitted k = %r; least squares on the analytic solution %r"
                            % (k, k_ls))
        if rec["parameters"][0]["nonnegative"] is not True:
            problems.append("k is not marked nonnegative in the record")
    else:
        problems.append("no results record")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--cxx", required=True)
    a = ap.parse_args()
    problems = []
    shutil.rmtree(a.work, ignore_errors=True)
    prefix = os.path.join(a.work, "prefix")
    run([a.cmake, "--install", a.build, "--prefix", prefix], problems, "cmake --install")
    if problems:
        print("\n".join(problems))
        return 1
    for rel in ["lib/libvornak.a", "lib/cmake/vornak/vornakConfig.cmake",
                "lib/cmake/vornak/vornak_add_model.cmake", "include/vornak/models/model.h",
                "include/vornak/engine/rkg_kernels.h", "include/vornak/driver/main.h"]:
        if not os.path.isfile(os.path.join(prefix, rel)):
            problems.append("not installed: " + rel)

    # The installed vornak-model builds the same model from a model file
    # with the installed library; fitted as below.
    decay_file = os.path.join(a.work, "decay.vkm")
    with open(decay_file, "w") as fh:
        fh.write("model decay\nspecies\n  A\n  B\nparameters\n  k\nreactions\n  A -> B : k\n")
    from_file = os.path.join(a.work, "vornak_decay_from_file")
    run([sys.executable, os.path.join(prefix, "bin", "vornak-model"), "build", decay_file,
         "-o", from_file], problems, "vornak-model build with the installed library",
        env=dict(os.environ, XDG_CACHE_HOME=os.path.join(a.work, "cache")))

    build = os.path.join(a.work, "decay-build")
    second = os.path.join(a.work, "decay-prefix")
    run([a.cmake, "-S", os.path.join(HERE, "decay"), "-B", build,
         "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_CXX_COMPILER=" + a.cxx,
         "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON"],
        problems, "configuring the decay model")
    if not problems:
        run([a.cmake, "--build", build, "-j2"], problems, "building the decay model")
    if problems:
        print("\n".join(problems))
        return 1
    run([a.cmake, "--install", build, "--prefix", second], problems, "installing the decay model")
    program = os.path.join(second, "bin", "vornak_decay")
    page = os.path.join(second, "share", "man", "man1", "vornak_decay.1.gz")
    if not os.access(program, os.X_OK):
        problems.append("vornak_decay is not installed in bin")
    elif not os.path.isfile(page):
        problems.append("the page vornak_decay.1.gz is not installed")
    else:
        text = gzip.decompress(open(page, "rb").read()).decode()
        for words in (".TH VORNAK_DECAY 1 ", "vornak_decay \\- fit the rate constant",
                      "State variables x[1]..x[2], parameters p[1]..p[1];"):
            if words not in text:
                problems.append("the page lacks %r" % words)
        version = subprocess.run([program, "--version"], capture_output=True, text=True)
        if not version.stdout.startswith("vornak_decay ") or \
                "m = 2 equations, n = 1 parameters" not in version.stdout:
            problems.append("--version: %r" % version.stdout)
        fit(program, os.path.join(a.work, "fit"), problems)
    if os.access(from_file, os.X_OK):
        fit(from_file, os.path.join(a.work, "fit_from_file"), problems)
    else:
        problems.append("vornak-model build wrote no program")
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
