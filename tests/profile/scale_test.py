#!/usr/bin/env python3
"""Known measurement errors (--sigma=known) and rate constants on a log
scale (--log LIST|all).

    scale_test.py --binding BIN --linear BIN --work DIR CASE

  known_linear  the test-only model linear in p, its data with their s.d.
                (weight type 3): under --sigma=known each profile end equals
                the Wald end value -+ z sqrt(C_kk), z the normal 0.975
                quantile (SciPy), to 1e-6 of the half-width; the threshold
                and the quantile are chi-square(1)'s 0.95 quantile; the
                record's sd_undamped is sqrt(C_kk) and its ci95 the normal
                interval, its sd the report's; standard output and the
                dialog's files are those without the option
  known_ignored under weight type 1, --sigma=known is ignored with one line on
                standard error; the record is that of the run without it
                apart from that warning
"""
import argparse
import math
import os
import random
import sys

from scipy import stats

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fitkit  # noqa: E402
from fitkit import check  # noqa: E402
import runkit  # noqa: E402


# ------------------------------------------------------------ linear model

LINEAR_TIMES = [0.5 * k for k in range(1, 13)]


def linear_data(with_sd, seed=3):
    """x1 = 0.5 + 1.5 t - 0.2 t^2 + 0.05 t^3 / 3 with noise; with_sd: each
    value followed by its s.d., which differ from point to point."""
    rnd = random.Random(seed)
    lines = ["1 1 0", "1", str(len(LINEAR_TIMES)), str(len(LINEAR_TIMES))]
    for j, t in enumerate(LINEAR_TIMES):
        x1 = 0.5 + 1.5 * t - 0.4 * t * t / 2 + 0.05 * t ** 3 / 3
        sd = 0.03 + 0.01 * (j % 4)
        y = "%.6g" % (x1 + rnd.gauss(0, sd))
        lines.append("%r %s" % (t, y) + (" %r" % sd if with_sd else ""))
    return "\n".join(lines) + "\n"


def linear_answers(weight, method=2, extra=""):
    lines = [str(method), "2", "3", str(weight), "lin.txt", "0 6.25 0.0625", "0.5 0.0", "1"]
    if method == 1:
        lines.append("1.0")
    lines += ["100", "1.0 1.0 1.0", "2", extra + "5", ""]
    return "\n".join(lines).encode()


def linear_run(a, name, weight, args, method=2, extra=""):
    root = os.path.join(a.work, name)
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "lin.txt"), "w") as fh:
        fh.write(linear_data(weight == 3))
    results = os.path.join(root, "results.jsonl")
    if os.path.exists(results):
        os.remove(results)
    proc = fitkit.run(a.linear, ["--results", results] + list(args),
                      linear_answers(weight, method, extra), root)
    check(proc.returncode == 0, "%s: status %d %r" % (name, proc.returncode, proc.stderr))
    files = {}
    for entry in sorted(os.listdir(root)):
        if entry.endswith(".out"):
            with open(os.path.join(root, entry), "rb") as fh:
                files[entry] = fh.read()
    return proc, fitkit.records(results)[-1], files


def case_known_linear(a):
    z = stats.norm.ppf(0.975)
    chi2 = stats.chi2.ppf(0.95, 1)
    for method in (1, 2):
        extra = "3\n2\nreport.out\n"
        plain_proc, plain, plain_files = linear_run(a, "known-plain-%d" % method, 3,
                                                    ["--profile"], method, extra)
        proc, rec, files = linear_run(a, "known-%d" % method, 3, ["--profile", "--sigma=known"],
                                      method, extra)
        what = "method %d" % method
        check(proc.stdout == plain_proc.stdout, "%s: standard output differs" % what)
        check(files == plain_files and "report.out" in files, "%s: the report file differs"
              % what)
        check("sigma" not in plain and rec["sigma"] == "known", "%s: sigma %r %r"
              % (what, plain.get("sigma"), rec.get("sigma")))
        prof = rec["profiles"]
        check(abs(prof["quantile"] - chi2) <= 1e-12 * chi2 and prof["delta"] == prof["quantile"],
              "%s: quantile %r delta %r, chi-square %r" % (what, prof["quantile"], prof["delta"],
                                                          chi2))
        check(plain["profiles"]["quantile"] != prof["quantile"], "%s: the F quantile" % what)
        cov = rec["covariance"]
        check(cov == plain["covariance"], "%s: the covariance differs" % what)
        for k, (par, pp) in enumerate(zip(rec["parameters"], prof["parameters"])):
            name = "%s %s" % (what, par["name"])
            sd = math.sqrt(cov[k][k])
            check(par["sd"] == plain["parameters"][k]["sd"], "%s: the report's sd" % name)
            check(fitkit.rel_close(par["sd_undamped"], sd, 1e-12),
                  "%s: sd_undamped %r, sqrt(C_kk) %r" % (name, par["sd_undamped"], sd))
            for end, want in zip(par["ci95"], (par["value"] - z * sd, par["value"] + z * sd)):
                check(abs(end - want) <= 1e-12 * z * sd, "%s: ci95 %r, normal %r"
                      % (name, par["ci95"], want))
            check(pp["verdict"] == "identifiable", "%s: %r" % (name, pp["verdict"]))
            half = z * sd
            for end, wald, want in zip(pp["ci95"], pp["wald"], (par["value"] - half,
                                                                par["value"] + half)):
                check(abs(wald - want) <= 1e-12 * half, "%s: wald %r, normal %r"
                      % (name, wald, want))
                check(abs(end - want) <= 1e-6 * half, "%s: profile end %r, Wald %r (%.3g of "
                      "the half-width)" % (name, end, want, abs(end - want) / half))
        err = proc.stderr.decode()
        head = ("Profile likelihood, 95 %%: ss = %g, threshold %g above it (s.d. known, "
                "chi-square 1)\n" % (prof["ss_min"], prof["delta"]))
        check(head in err, "%s: no table head %r in %r" % (what, head, err))


def case_known_ignored(a):
    plain_proc, plain, _ = linear_run(a, "ignored-plain", 1, [])
    proc, rec, _ = linear_run(a, "ignored", 1, ["--sigma=known"])
    line = ("--sigma=known is ignored: weight type 1 gives no s.d. of the measurements "
            "(weight type 3 does).")
    check(proc.stdout == plain_proc.stdout, "standard output differs")
    check(proc.stderr.decode() == plain_proc.stderr.decode() + line + "\n",
          "stderr %r" % proc.stderr)
    check(rec["warnings"] == plain["warnings"] + [line], "warnings %r" % rec["warnings"])
    rec.pop("warnings")
    plain.pop("warnings")
    check(rec == plain, "the record differs")
    bad = fitkit.run(a.linear, ["--sigma=measured"], b"", a.work)
    check(bad.returncode == 2 and bad.stdout == b"" and bad.stderr.decode().startswith(
        "vornak_linear: --sigma measured: expected 'known' or 'estimated'\n"),
        "a wrong --sigma: %d %r" % (bad.returncode, bad.stderr))


def main():
    ap = argparse.ArgumentParser()
    for opt in ("--binding", "--linear", "--source", "--work"):
        ap.add_argument(opt, required=True)
    ap.add_argument("case")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    return runkit.run_case(a.case, globals()["case_" + a.case], a, passed="ok")


if __name__ == "__main__":
    sys.exit(main())
