#!/usr/bin/env python3
"""bench/coverage.py, the coverage of the record's intervals by simulation,
run small.

    coverage_test.py --source DIR --build DIR --work DIR CASE

  run       five sets of every case, fitted two at a time and one at a
            time: the tables and every count are the same; every set is
            counted once (converged, not converged or failed; with bands or
            without), every fit converged with its bands, no row counts more fits than it may, each figure is
            its count over its fits with an interval around it; the noise
            of the data files, over their truth, has the s.d. of its weight
            type (s, s·|y|, the file's s.d.); the data files have the
            original's times and layout
  counts    a stand-in for each program adds bands of known hits to the
            real record (see FAKE): the counts of every time, x and band
            are those hits, a record without bands is counted apart with
            its reason, the pooled prediction count is over every point
  failures  a usage error (--sets 0, an unknown case) ends with one line
            and status 2; a build folder without the programs, an --out
            below a file and a full standard output with one line and
            status 1; never a traceback
"""
import json
import math
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402
import vref  # noqa: E402
from runkit import check  # noqa: E402

SETS = 5


def coverage(a, *args, stdout=subprocess.PIPE):
    return subprocess.run([sys.executable, os.path.join(a.source, "bench", "coverage.py"),
                           "--build", a.build] + list(args), stdout=stdout,
                          stderr=subprocess.PIPE, timeout=300)


def summary(folder):
    with open(os.path.join(folder, "summary.json")) as fh:
        return json.load(fh)


def observed(a, path, case):
    """The reference kit's reading of a data file: (times, the value and
    the s.d. in the file (type 3) of each point and column, point by
    point)."""
    with open(path) as fh:
        text = fh.read()
    nc = int(text.split()[1])
    prob = vref.Problem(case["model"], text, case["weight_type"], [(0.0, 1.0, 1.0)] * nc,
                        [[0.0] * 6] * nc)
    values = [(prob.obs[i][K], 1 / prob.wt[i][K]) for K in range(1, prob.nt + 1)
              for i in range(1, prob.nx + 1)]
    return prob.times[1:], prob.pnt[1:], values


def noise(a, folder, case):
    """(y - true value) / its s.d. over every value of every set of a case,
    the s.d. from the truth's record and the original file by the weight
    type."""
    with open(os.path.join(folder, "truth.jsonl")) as fh:
        truth = json.loads(fh.readline())
    s = math.sqrt(truth["ss"] / (truth["tn"] - truth["n"]))
    times, counts, original = observed(a, os.path.join(a.source, case["data"]), case)
    calc = [r["calculated"] for r in truth["residuals"]]
    z = []
    for k in range(1, SETS + 1):
        t, n, values = observed(a, os.path.join(folder, "set_%04d.dat" % k), case)
        check((t, n) == (times, counts), "%s: set %d has other times or counts than the original"
              % (case["case"], k))
        for (y, w), (_y0, w0), c in zip(values, original, calc):
            if case["weight_type"] == 3:
                check(w == w0, "%s: set %d: s.d. %r, not %r" % (case["case"], k, w, w0))
            sd = {1: s, 2: s * abs(c), 3: w0}[case["weight_type"]]
            z.append((y - c) / sd)
    mean = sum(z) / len(z)
    sd = math.sqrt(sum((v - mean) ** 2 for v in z) / (len(z) - 1))
    return mean, sd, len(z)


def case_run(a):
    shutil.rmtree(a.work, ignore_errors=True)
    one, two = os.path.join(a.work, "jobs1"), os.path.join(a.work, "jobs2")
    runs = {}
    for folder, jobs in ((two, "2"), (one, "1")):
        proc = coverage(a, "--sets", str(SETS), "--seed", "7", "--jobs", jobs, "--out", folder)
        check(proc.returncode == 0, "status %d: %s" % (proc.returncode, proc.stderr[-400:]))
        check(proc.stderr == b"", "standard error: %r" % proc.stderr[-400:])
        runs[jobs] = proc.stdout
    check(runs["1"] == runs["2"], "the tables differ between --jobs 1 and --jobs 2")
    s1, s2 = summary(one), summary(two)
    check(s1 == s2, "the counts differ between --jobs 1 and --jobs 2")
    with open(os.path.join(one, "coverage.md"), "rb") as fh:
        check(fh.read() == runs["1"], "coverage.md is not the table printed")
    names = [c["case"] for c in s1["cases"]]
    check(names == ["exchange", "binding", "binding_sd", "bind3", "bind3a"], "cases %r" % names)
    for c in s1["cases"]:
        n = c["counts"]
        what = c["case"]
        check(c["sets"] == SETS, "%s: %d sets" % (what, c["sets"]))
        check(n["converged"] + n["not_converged"] + n["failed"] == SETS,
              "%s: the counts %r do not add up to %d sets" % (what, n, SETS))
        check(n["with_bands"] + n["without_bands"] == n["converged"],
              "%s: with and without bands %r do not add up to the converged fits" % (what, n))
        check(sum(c["reasons"].values()) == SETS - n["with_bands"],
              "%s: reasons %r for %d sets without bands" % (what, c["reasons"],
                                                          SETS - n["with_bands"]))
        # The bundled examples and the profile sets are fitted from the
        # truth, to full rank: every fit has its bands.
        check(n["converged"] == SETS and n["with_bands"] == SETS,
              "%s: %d of %d converged, %d with bands (%r)"
              % (what, n["converged"], SETS, n["with_bands"], c["reasons"]))
        check(len(c["parameters"]) == len(c["truth"]) * (2 if c["profile"] else 1),
              "%s: %d parameter rows" % (what, len(c["parameters"])))
        for r in c["parameters"] + c["bands"]:
            limit = n["converged"] if r in c["parameters"] else n["with_bands"]
            check(0 <= r["covered"] <= r["fits"] <= limit,
                  "%s: row %r counts %d of %d fits, at most %d" % (what, r["at"], r["covered"],
                                                                  r["fits"], limit))
            if r["fits"]:
                lo, hi = r["interval"]
                check(r["coverage"] == r["covered"] / r["fits"] and lo <= r["coverage"] <= hi
                      and 0 <= lo < hi <= 1, "%s: row %r: %r" % (what, r["at"], r))
        mean, sd, count = noise(a, os.path.join(one, what), c)
        # Deterministic: the seed fixes the draws.  With 5 sets, 300 to
        # 900 values: a wrong s.d. (s for s·|y|, the weight for the s.d.)
        # is off by far more.
        check(abs(mean) < 0.15 and 0.9 < sd < 1.1,
              "%s: the noise over the truth / its s.d.: mean %.3f, s.d. %.3f of %d values"
              % (what, mean, sd, count))
        print("%s: %r; noise mean %.3f, s.d. %.3f of %d values" % (what, n, mean, sd, count))


# A stand-in for a program: runs the real one (VORNAK_REAL_DIR) and puts
# into its record bands whose hits are known.  At condition 1's curve time
# index j and x a, set k's confidence band holds the truth (the record of
# the case's first fit, truth.jsonl beside the data) when (k + a + j) % 3
# is 0, and lies above it otherwise; the band from the profiles when
# (k + a + j) % 2 is 0.  The prediction intervals are wide (hold any new
# value) for odd k and empty above every value for even k.  Set 5 has no
# bands.
FAKE = r"""#!%s
import json, os, re, subprocess, sys
real = os.path.join(os.environ["VORNAK_REAL_DIR"], os.path.basename(sys.argv[0]))
status = subprocess.run([real] + sys.argv[1:]).returncode
results = sys.argv[sys.argv.index("--results") + 1]
with open(results) as fh:
    rec = json.loads(fh.readline())
m = re.fullmatch(r"set_(\d+)\.dat", rec["data_file"])
if m:
    k = int(m.group(1))
    with open("truth.jsonl") as fh:
        truth = json.loads(fh.readline())

    def band(mod):
        curves = []
        for c in truth["curves"]:
            lower, upper = [], []
            for a, xs in enumerate(c["x"], 1):
                hit = [(k + a + j) %% mod == 0 for j in range(len(xs))]
                lower.append([v - 1 if h else v + 1 for v, h in zip(xs, hit)])
                upper.append([v + 1 if h else v + 2 for v, h in zip(xs, hit)])
            curves.append({"condition": c["condition"], "lower": lower, "upper": upper})
        return curves

    wide = k %% 2 == 1
    rec["bands"] = {"made": k != 5, "reason": None if k != 5 else "a test without bands",
                    "confidence": {"curves": band(3)},
                    "prediction": {"points": [
                        {"lower": -1e300 if wide else 1e300, "upper": 1e300}
                        for r in rec["residuals"]]}}
    if rec.get("profiles") is not None:
        rec["profiles"]["band"] = {"points": k, "curves": band(2)}
    with open(results, "w") as fh:
        fh.write(json.dumps(rec) + "\n")
sys.exit(status)
"""


def case_counts(a):
    shutil.rmtree(a.work, ignore_errors=True)
    fake = os.path.join(a.work, "fake")
    os.makedirs(fake)
    for model in ("exchange", "binding"):
        path = os.path.join(fake, "vornak_" + model)
        with open(path, "w") as fh:
            fh.write(FAKE % sys.executable)
        os.chmod(path, 0o755)
    out = os.path.join(a.work, "out")
    proc = subprocess.run([sys.executable, os.path.join(a.source, "bench", "coverage.py"),
                           "--build", fake, "--sets", str(SETS), "--case", "exchange", "--case",
                           "bind3", "--out", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300, env=dict(os.environ, VORNAK_REAL_DIR=a.build))
    check(proc.returncode == 0, "status %d: %s" % (proc.returncode, proc.stderr[-400:]))
    times = [0.375, 0.75, 1.5, 2.5, 4.0]
    for c in summary(out)["cases"]:
        what = c["case"]
        n = c["counts"]
        check(n["with_bands"] == SETS - 1 and n["without_bands"] == 1
              and c["reasons"] == {"a test without bands": 1}, "%s: counts %r, reasons %r"
              % (what, n, c["reasons"]))
        with open(os.path.join(out, what, "truth.jsonl")) as fh:
            truth = json.loads(fh.readline())
        t = truth["curves"][0]["t"]
        expected = {}
        for x in sorted({r["x"] for r in truth["residuals"]}):
            for tt in times:
                j = min(range(len(t)), key=lambda i: abs(t[i] - tt))
                at = "x%d t=%g" % (x, tt)
                expected[("95 % confidence, linearised", at)] = \
                    sum((k + x + j) % 3 == 0 for k in range(1, SETS))
                if c["profile"]:
                    expected[("95 % confidence, from profiles (inner)", at)] = \
                        sum((k + x + j) % 2 == 0 for k in range(1, SETS))
        expected[("95 % prediction, a random data point", "")] = 2   # sets 1 and 3 of 1..4
        got = {(r["band"], r["at"]): r["covered"] for r in c["bands"]}
        check(got == expected, "%s: counts %r, expected %r" % (what, got, expected))
        check(all(r["fits"] == SETS - 1 for r in c["bands"]), "%s: fits %r"
              % (what, [r["fits"] for r in c["bands"]]))
        check(c["prediction_pooled"] == {"covered": 2 * len(truth["residuals"]),
                                         "points": 4 * len(truth["residuals"]),
                                         "coverage": 0.5},
              "%s: pooled %r" % (what, c["prediction_pooled"]))
        if c["profile"]:
            check(c["profile_band_missing"] == 0 and c["profile_points_median"] == 3,
                  "%s: profile band %r, median points %r"
                  % (what, c["profile_band_missing"], c["profile_points_median"]))


def one_line(proc, status, words):
    err = proc.stderr.decode()
    check(proc.returncode == status, "status %d, not %d: %r" % (proc.returncode, status, err))
    check(err.count("\n") == 1 and err.startswith("coverage.py: ") and "Traceback" not in err,
          "not one line: %r" % err)
    check(words in err, "%r does not say %r" % (err, words))


def case_failures(a):
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    one_line(coverage(a, "--sets", "0"), 2, "--sets must be at least 1")
    one_line(coverage(a, "--case", "nonesuch"), 2, "invalid choice")
    one_line(coverage(a, "--build", a.work, "--sets", "1"), 1, "not an executable program")
    blocker = os.path.join(a.work, "file")
    with open(blocker, "w") as fh:
        fh.write("x\n")
    one_line(coverage(a, "--sets", "1", "--case", "exchange", "--out",
                      os.path.join(blocker, "out")), 1, "cannot make the folder")
    with open("/dev/full", "wb") as full:
        proc = coverage(a, "--sets", "1", "--case", "exchange", stdout=full)
    one_line(proc, 1, "No space left on device")
    proc = coverage(a, "--help")
    check(proc.returncode == 0 and b"--sets" in proc.stdout, "--help: %r" % proc.stdout[-200:])


def main():
    # --build, the folder of the programs, as the programs' options are read.
    return runkit.main_of_cases(("build",), globals())


if __name__ == "__main__":
    sys.exit(main())
