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
  known_no_dof  three values with their s.d. for the three parameters of the
                linear model, tn - n = 0: with the s.d. estimated no ci95, no
                bands and no profiles (each parameter not profiled, for want
                of degrees of freedom); with --sigma=known all three, the
                profile ends value -+ z sqrt(C_kk) to 1e-6 of the half-width,
                as are ci95 and wald, the bands' quantile z
  known_ignored under weight type 1, --sigma=known is ignored with one line on
                standard error; the record is that of the run without it
                apart from that warning
  log_titration a titration of the binding model (four conditions, x4 = 0.5 to
                4, x1 and x5 observed with their s.d., made here with a fixed
                seed from p = (20, 2, 0.8, 0.1, 1, 2.2)) fitted by Marquardt
                from 0.01 for every parameter: without --log a rate constant
                ends negative; with --log 1,2,3,4 none does, and the optimum
                equals SciPy's fit on the same scale (the reference kit's
                Gill integration, exact sensitivities by complex step,
                started from the truth) to 1e-6 relative in p; the record's
                covariance is (J^T J)^-1 in p, its sd_log and ci95_log those
                of ln p
  log_profile   profiles of p[3] and p[4] walked in ln p (--log 1,2,3,4): every
                point positive, walked or locating a crossing, its v the
                p[k] it held, both sides crossed, PL - ss_min at each end
                the threshold by the reference kit's own refits, and the
                ends those of the walks in p
  log_refused   --log with a parameter that starts at 0 or below: one line and
                exit 2 before the fit; a wrong list is a usage error, and so
                is --log all for a model that marks no parameter as one that
                cannot be negative (the linear test model)
  log_all       --log all on the binding model is --log 1,2,3,4, its rate
                constants: the same record and output
  log_loop_maximum
                Damping Gauss-Newton with --log 1,2,3,4 stopped by the loop
                maximum: the report's s.d. of each rate constant is p sqrt(var
                ln p ss/dof) at the base of the last step (the end of the run
                one loop shorter), var ln p from the reference kit's exact
                sensitivities there, to 1e-4
  log_unbounded the test-only linear model with --log 2, whose data want p[2]
                below 0, by Damping Gauss-Newton to the loop maximum 5: p[2]
                ends at 0 (exp underflows) with the report's full rank; the
                record marks it not determined, without s.d., interval and
                covariance, and one warning names it, no lower bound
  log_page      the page's parameter table and the profile plot's panels of
                a fit with --log 1,2,3,4: the rate constants' Wald interval is
                the record's ci95_log, marked "log scale", the others' ci95
"""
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


def linear_run(a, name, weight, args, method=2, extra="", data=None):
    root = os.path.join(a.work, name)
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "lin.txt"), "w") as fh:
        fh.write(data or linear_data(weight == 3))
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
    worst = 0.0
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
                worst = max(worst, abs(end - want) / half)
        err = proc.stderr.decode()
        head = ("Profile likelihood, 95 %%: ss = %g, threshold %g above it (s.d. known, "
                "chi-square 1)\n" % (prof["ss_min"], prof["delta"]))
        check(head in err, "%s: no table head %r in %r" % (what, head, err))
    print("profile ends against value -+ z sqrt(C_kk), z = %.9g: at most %.2g of the "
          "half-width; threshold %.9g" % (z, worst, chi2))


def case_known_no_dof(a):
    # Three values for three parameters, each with its s.d.: tn - n = 0, the
    # fit goes through them.  With the s.d. estimated there is nothing to
    # estimate them from, and neither the intervals, nor the bands, nor the
    # profiles are made.  With them known none of these needs degrees of
    # freedom: the profiles are made as the bands are, their ends those of
    # the linear model, value -+ z sqrt(C_kk).
    data = "1 1 0\n1\n3\n3\n1 2.1 0.001\n2 3.9 0.002\n3 6.2 0.001\n"
    z = stats.norm.ppf(0.975)
    runs = {}
    for label, args in (("estimated", ["--profile"]), ("known", ["--profile", "--sigma=known"])):
        runs[label] = linear_run(a, "no-dof-" + label, 3, args, 1, data=data)
    check(runs["known"][0].stdout == runs["estimated"][0].stdout, "standard output differs")
    for label, (_proc, rec, _files) in runs.items():
        prof, bands = rec["profiles"], rec["bands"]
        check(rec["tn"] == 3 and prof["dof"] == 0, "%s: tn %r dof %r" % (label, rec["tn"],
                                                                        prof["dof"]))
        if label == "estimated":
            check(not bands["made"] and "no degrees of freedom" in bands["reason"],
                  "estimated: bands %r" % bands)
            for par, pp in zip(rec["parameters"], prof["parameters"]):
                check(par["ci95"] is None and pp["verdict"] == "not profiled" and pp["wald"] is None
                      and pp["reason"] == "tn - n <= 0, no degrees of freedom",
                      "estimated %s: %r %r" % (par["name"], par["ci95"], pp))
            continue
        check(bands["made"] and abs(bands["quantile"] - z) <= 1e-12 * z, "known: bands %r"
              % {k: bands[k] for k in ("made", "reason", "quantile")})
        cov = rec["covariance"]
        for k, (par, pp) in enumerate(zip(rec["parameters"], prof["parameters"])):
            name = "known %s" % par["name"]
            half = z * math.sqrt(cov[k][k])
            want = (par["value"] - half, par["value"] + half)
            check(pp["verdict"] == "identifiable" and pp["down"] == pp["up"] == "crossed",
                  "%s: %r %r %r" % (name, pp["verdict"], pp["down"], pp["up"]))
            for ci, wald, end, w in zip(par["ci95"], pp["wald"], pp["ci95"], want):
                check(abs(ci - w) <= 1e-12 * half and abs(wald - w) <= 1e-12 * half,
                      "%s: ci95 %r wald %r, normal %r" % (name, par["ci95"], pp["wald"], want))
                check(abs(end - w) <= 1e-6 * half, "%s: profile end %r, normal %r (%.3g of "
                      "the half-width)" % (name, end, w, abs(end - w) / half))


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


# ------------------------------------------------------------ log scale

TITRATION_P = [20.0, 2.0, 0.8, 0.1, 1.0, 2.2]
TITRATION_X4 = [0.5, 1.0, 2.0, 4.0]
TITRATION_SD = [0.005, 0.01]  # of x1 and of x5
TITRATION_TIMES = [0.25 * k for k in range(1, 41)]
TITRATION_DOMAIN = [(0.0, 10.25, 1.0 / 256)] * 4
TITRATION_X0 = [[1.0, 0.0, 0.0, x4, 0.0] for x4 in TITRATION_X4]
RATES = [0, 1, 2, 3]  # p[1]..p[4], 0-based, fitted as ln p


def titration_data():
    """The reference kit's Gill integration at TITRATION_P plus Gaussian
    noise of the stated s.d. (seed 29), each value followed by its s.d."""
    head = ["2 4 0", "1 5", str(4 * len(TITRATION_TIMES))]
    skel = list(head)
    for _ in TITRATION_X4:
        skel.append(str(len(TITRATION_TIMES)))
        skel += ["%r 0 1 0 1" % t for t in TITRATION_TIMES]
    prob = fitkit.vref.Problem("binding", "\n".join(skel) + "\n", 3, TITRATION_DOMAIN,
                               TITRATION_X0)
    calc = prob.observed_calc(TITRATION_P)
    rnd = random.Random(29)
    out = list(head)
    K = 1
    for _ in TITRATION_X4:
        out.append(str(len(TITRATION_TIMES)))
        for t in TITRATION_TIMES:
            vals = ["%.6g %r" % (calc[i + 1][K] + rnd.gauss(0, sd), sd)
                    for i, sd in enumerate(TITRATION_SD)]
            out.append("%r %s" % (t, " ".join(vals)))
            K += 1
    return "\n".join(out) + "\n"


def titration_answers(p0, conv=("2", "1e-8", "1e-7")):
    """Marquardt, weight type 3, the given convergence answers (the
    thresholds in %), maximum loop 100, p0, End."""
    lines = ["2", "5", "6", "3", "titr.txt"] + ["%r %r %r" % d for d in TITRATION_DOMAIN]
    lines += [" ".join(repr(v) for v in row) for row in TITRATION_X0]
    lines += list(conv) + ["100", " ".join(repr(v) for v in p0), "2", "5", ""]
    return "\n".join(lines).encode()


def titration_run(a, name, p0, args, status=0):
    root = os.path.join(a.work, name)
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "titr.txt"), "w") as fh:
        fh.write(titration_data())
    results = os.path.join(root, "results.jsonl")
    if os.path.exists(results):
        os.remove(results)
    proc = fitkit.run(a.binding, ["--results", results] + list(args), titration_answers(p0),
                      root)
    check(proc.returncode == status, "%s: status %d %r" % (name, proc.returncode,
                                                          proc.stderr[-400:]))
    recs = fitkit.records(results) if os.path.getsize(results) > 0 else []
    return proc, recs, os.path.join(root, "titr.txt")


def to_p(theta):
    return [math.exp(v) if q in RATES else float(v) for q, v in enumerate(theta)]


def log_scale_fit(prob, p_start):
    """SciPy's Levenberg-Marquardt on (ln p1..ln p4, p5, p6) with the exact
    sensitivities of the reference kit (complex step)."""
    import numpy as np
    from scipy import optimize

    def res(theta):
        return np.array(prob.residuals(to_p(theta)))

    def jac(theta):
        p = to_p(theta)
        J = np.array(prob.jacobian(p))
        for q in RATES:
            J[:, q] *= p[q]
        return -J

    start = [math.log(v) if q in RATES else v for q, v in enumerate(p_start)]
    fit = optimize.least_squares(res, start, jac=jac, method="lm", xtol=1e-15, ftol=1e-15,
                                 gtol=1e-15, x_scale="jac")
    return to_p(fit.x)


def case_log_titration(a):
    start = [0.01] * 6
    _proc, plain, _ = titration_run(a, "log-plain", start, [])
    plain = plain[-1]
    negative = [p["name"] for p in plain["parameters"][:4] if p["value"] < 0]
    check(negative, "without --log no rate constant ends negative: %r"
          % [p["value"] for p in plain["parameters"]])
    proc, recs, data_path = titration_run(a, "log", start, ["--log", "1,2,3,4"])
    rec = recs[-1]
    got = [p["value"] for p in rec["parameters"]]
    check(rec["end"] == "converged" and rec["rank"] == 6, "end %r rank %r" % (rec["end"],
                                                                            rec["rank"]))
    check(all(v > 0 for v in got[:4]), "a rate constant ends at or below 0: %r" % got)
    check(not any(p["negative_forbidden"] for p in rec["parameters"]) and
          any(p["negative_forbidden"] for p in plain["parameters"]),
          "negative_forbidden %r, without --log %r"
          % ([p["negative_forbidden"] for p in rec["parameters"]],
             [p["negative_forbidden"] for p in plain["parameters"]]))
    check(proc.stderr == b"", "stderr %r" % proc.stderr)
    # The report prints p itself, and the s.d. of p.
    out = proc.stdout.decode()
    for q, par in enumerate(rec["parameters"]):
        line = "Final p[%d] = %g  s.d. = %g\n" % (q + 1, par["value"], par["sd"])
        check(line in out, "the report does not print %r" % line)
    prob = fitkit.problem("binding", data_path, 3, TITRATION_DOMAIN, TITRATION_X0)
    ref = log_scale_fit(prob, TITRATION_P)
    worst = max(abs(g - r) / abs(r) for g, r in zip(got, ref))
    check(worst <= 1e-6, "the optimum %r, SciPy's on the log scale %r (%.2g relative)"
          % (got, ref, worst))
    check(fitkit.rel_close(rec["ss"], prob.ss(ref), 1e-9), "ss %r, reference %r"
          % (rec["ss"], prob.ss(ref)))
    # The covariance stays in p: (J^T J)^-1 with J on p, exact, at the end.
    import numpy as np
    from scipy import stats
    J = np.array(prob.jacobian(got))
    cov = np.linalg.inv(J.T @ J)
    t = stats.t.ppf(0.975, rec["tn"] - 6)
    for q, par in enumerate(rec["parameters"]):
        for k in range(6):
            check(abs(rec["covariance"][q][k] - cov[q][k]) <= 1e-4 * math.sqrt(
                cov[q][q] * cov[k][k]), "covariance[%d][%d] %r, in p %r"
                % (q, k, rec["covariance"][q][k], cov[q][k]))
        if q not in RATES:
            check("scale" not in par and "sd_log" not in par, "%s: %r" % (par["name"], par))
            continue
        check(par["scale"] == "log", "%s: scale %r" % (par["name"], par.get("scale")))
        sd_log = par["sd_undamped"] / par["value"]
        check(fitkit.rel_close(par["sd_log"], sd_log, 1e-12), "%s: sd_log %r, %r"
              % (par["name"], par["sd_log"], sd_log))
        want = [math.exp(math.log(par["value"]) + s * t * sd_log) for s in (-1, 1)]
        check(all(fitkit.rel_close(x, y, 1e-12) for x, y in zip(par["ci95_log"], want)),
              "%s: ci95_log %r, %r" % (par["name"], par["ci95_log"], want))
        check(par["ci95_log"][0] > 0, "%s: ci95_log %r" % (par["name"], par["ci95_log"]))
    print("from 0.01: without --log ss = %.6g with %s negative (%s); with --log 1,2,3,4 "
          "ss = %.6g at p = (%s) in %d iterations; SciPy on the log scale differs by %.2g "
          "relative" % (plain["ss"], ", ".join(negative),
                        ", ".join("%.6g" % p["value"] for p in plain["parameters"]), rec["ss"],
                        ", ".join("%.7g" % v for v in got), rec["iterations"], worst))


def case_log_profile(a):
    runs = {}
    for label, args in (("lin", []), ("log", ["--log", "1,2,3,4"])):
        _proc, recs, data_path = titration_run(a, "logprof-" + label, TITRATION_P,
                                               ["--profile=3,4"] + args)
        runs[label] = recs[-1]
    prob = fitkit.problem("binding", data_path, 3, TITRATION_DOMAIN, TITRATION_X0)
    rec = runs["log"]
    prof = rec["profiles"]
    ss_min = prof["ss_min"]
    worst_end = worst_pl = 0.0
    for pp, lin in zip(prof["parameters"], runs["lin"]["profiles"]["parameters"]):
        k = int(pp["name"][2:-1]) - 1
        check(pp["down"] == "crossed" and pp["up"] == "crossed", "%s: %r %r"
              % (pp["name"], pp["down"], pp["up"]))
        check(all(pt["v"] > 0 and pt["p"][k] == pt["v"]
                  for pt in pp["points"] + pp["crossing_points"]),
              "%s: a point at or below 0, or its v not its p" % pp["name"])
        width = pp["ci95"][1] - pp["ci95"][0]
        for end, other, side in zip(pp["ci95"], lin["ci95"], ("down", "up")):
            check(abs(end - other) <= 1e-3 * width, "%s: the end %r in ln p, %r in p"
                  % (pp["name"], end, other))
            worst_end = max(worst_end, abs(end - other) / width)
            # The reference kit's refit with p[k] held at the end.
            near = min((pt for pt in pp["points"] if pt["side"] == side),
                       key=lambda pt: abs(pt["v"] - end))
            start = list(near["p"])
            start[k] = end
            _p, ss = fitkit.reduced_fit(prob, start, [q for q in range(6) if q != k])
            check(abs(ss - ss_min - prof["delta"]) <= 0.01 * prof["delta"],
                  "%s: PL - ss_min at %r is %r, threshold %r" % (pp["name"], end, ss - ss_min,
                                                                 prof["delta"]))
            worst_pl = max(worst_pl, abs(ss - ss_min - prof["delta"]) / prof["delta"])
        print("%s: profile [%.7g, %.7g] walked in ln p, [%.7g, %.7g] in p" % (
            pp["name"], pp["ci95"][0], pp["ci95"][1], lin["ci95"][0], lin["ci95"][1]))
    print("ends in ln p and in p within %.2g of the width; PL - ss_min at the ends within "
          "%.2g of the threshold by the reference kit's refits" % (worst_end, worst_pl))


def case_log_refused(a):
    for p0, q, shown in (([20.0, 2.0, 0.0, 0.1, 1.0, 2.2], 3, "0"),
                         ([20.0, 2.0, 0.8, -0.1, 1.0, 2.2], 4, "-0.1")):
        proc, recs, _ = titration_run(a, "log-refused", p0, ["--log", "1,2,3,4"], status=2)
        err = proc.stderr.decode()
        check(err == "vornak_binding: --log: the initial value of p[%d] is %s; a parameter "
              "fitted as ln p must start above 0\n" % (q, shown), "stderr %r" % err)
        check(recs == [] and "Initial ss" not in proc.stdout.decode(), "a fit ran")
    proc = fitkit.run(a.linear, ["--log", "all"], b"", a.work)
    check(proc.returncode == 2 and proc.stdout == b"" and proc.stderr.decode().startswith(
        "vornak_linear: --log all: the linear model marks no parameter as one that cannot be "
        "negative\n"), "--log all: %d %r" % (proc.returncode, proc.stderr))
    for bad in ("7", "0", "1,1", "a", "ALL"):
        proc = fitkit.run(a.binding, ["--log", bad], b"", a.work)
        check(proc.returncode == 2 and proc.stdout == b"" and proc.stderr.decode().startswith(
            "vornak_binding: --log %s: expected 'all' or parameter numbers from 1 to 6" % bad),
            "--log %s: %d %r" % (bad, proc.returncode, proc.stderr))


def case_log_all(a):
    runs = []
    for args in (["--log", "1,2,3,4"], ["--log=all"]):
        proc, recs, _ = titration_run(a, "log-all", [0.01] * 6, ["--profile=4"] + args)
        runs.append((proc.stdout, proc.stderr, recs))
    check(runs[0] == runs[1], "--log all differs from --log 1,2,3,4")
    rec = runs[1][2][-1]
    check([p.get("scale") for p in rec["parameters"]] == ["log"] * 4 + [None] * 2,
          "scales %r" % [p.get("scale") for p in rec["parameters"]])


def case_log_loop_maximum(a):
    """Damping Gauss-Newton on the log scale, stopped by the loop maximum:
    the report's s.d. of a rate constant is p sqrt(var ln p ss / dof) with
    p and var ln p those of the factor, at the base of the last step (the
    end of the run one loop shorter), not at the final p."""
    import numpy as np
    start = [v * 1.6 for v in TITRATION_P]

    def answers(maxloop):
        lines = ["1", "5", "6", "3", "titr.txt"] + ["%r %r %r" % d for d in TITRATION_DOMAIN]
        lines += [" ".join(repr(v) for v in row) for row in TITRATION_X0]
        lines += ["1", "1.0", str(maxloop), " ".join(repr(v) for v in start), "2", "5", ""]
        return "\n".join(lines).encode()

    recs = {}
    for maxloop in (2, 3):
        root = os.path.join(a.work, "log-loopmax-%d" % maxloop)
        os.makedirs(root, exist_ok=True)
        with open(os.path.join(root, "titr.txt"), "w") as fh:
            fh.write(titration_data())
        results = os.path.join(root, "results.jsonl")
        if os.path.exists(results):
            os.remove(results)
        proc = fitkit.run(a.binding, ["--results", results, "--log", "1,2,3,4"],
                          answers(maxloop), root)
        check(proc.returncode == 0, "maxloop %d: status %d" % (maxloop, proc.returncode))
        recs[maxloop] = fitkit.records(results)[-1]
        check(recs[maxloop]["end"] == "loop_maximum", "maxloop %d: end %r"
              % (maxloop, recs[maxloop]["end"]))
    rec = recs[3]
    base = [par["value"] for par in recs[2]["parameters"]]
    final = [par["value"] for par in rec["parameters"]]
    prob = fitkit.problem("binding", os.path.join(a.work, "log-loopmax-3", "titr.txt"), 3,
                          TITRATION_DOMAIN, TITRATION_X0)
    # The sensitivities on (ln p1..ln p4, p5, p6) at the base, exact.
    J = np.array(prob.jacobian(base))
    for q in RATES:
        J[:, q] *= base[q]
    var = np.linalg.inv(J.T @ J)
    dof = rec["tn"] - 6
    moved = 0.0
    for q in RATES:
        want = base[q] * math.sqrt(var[q][q] * rec["ss"] / dof)
        got = rec["parameters"][q]["sd"]
        check(fitkit.rel_close(got, want, 1e-4), "p[%d]: s.d. %r, at the factor's p %r, "
              "at the final p %r" % (q + 1, got, want, want * final[q] / base[q]))
        moved = max(moved, abs(final[q] / base[q] - 1))
    check(moved > 0.01, "the last step moved no rate constant by 1 %%: %r" % moved)
    print("the last step moved a rate constant by %.3g; the s.d. are those at its base"
          % moved)


def case_log_unbounded(a):
    """The linear test model, whose data have p[2] = -0.4, fitted with
    --log 2 by Damping Gauss-Newton to the loop maximum 5: ln p[2] runs
    off, p[2] ends at exactly 0 (exp underflows) while the last
    factorisation still took it, so the report says full rank.  The record
    says it is not determined, without s.d., interval or covariance; one
    warning names it and says that the data put no lower bound on it."""
    answers = linear_answers(1, 1).replace(b"\n100\n", b"\n5\n")
    root = os.path.join(a.work, "log-unbounded")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "lin.txt"), "w") as fh:
        fh.write(linear_data(False))
    results = os.path.join(root, "results.jsonl")
    if os.path.exists(results):
        os.remove(results)
    proc = fitkit.run(a.linear, ["--results", results, "--log", "2"], answers, root)
    check(proc.returncode == 0, "status %d %r" % (proc.returncode, proc.stderr))
    rec = fitkit.records(results)[-1]
    out, err = proc.stdout.decode(), proc.stderr.decode()
    par = rec["parameters"][1]
    check(rec["end"] == "loop_maximum" and rec["rank"] == 3 and par["value"] == 0.0,
          "end %r rank %r p[2] %r" % (rec["end"], rec["rank"], par["value"]))
    check("\nFull rank parameter.\nFinal p[1] = " in out and "\nFinal p[2] = 0  s.d. = "
          in out, "the report: %r" % out[-400:])
    check(par["determined"] is False and par["sd"] is None and par["sd_undamped"] is None
          and par["ci95"] is None and par["sd_log"] is None and par["ci95_log"] is None,
          "p[2]: %r" % par)
    check(all(row[1] is None for row in rec["covariance"]) and
          all(v is None for v in rec["covariance"][1]), "covariance %r" % rec["covariance"])
    check(all(p["determined"] for k, p in enumerate(rec["parameters"]) if k != 1),
          "the others: %r" % rec["parameters"])
    line = ("Warning: p[2], fitted as ln p, ends at 0, outside the range where exp(ln p) is a "
            "normal double: the data put no lower bound on it, and it is not determined.")
    check(err.count(line + "\n") == 1 and line in rec["warnings"], "stderr %r" % err)
    # Its profile is walked as that of a parameter outside the rank: no
    # s.d., no Wald interval.
    proc = fitkit.run(a.linear, ["--results", results, "--log", "2", "--profile=2"], answers,
                      root)
    check(proc.returncode == 0, "profiled: status %d %r" % (proc.returncode, proc.stderr))
    prof = fitkit.records(results)[-1]["profiles"]["parameters"][0]
    check(prof["name"] == "p[2]" and prof["sd"] is None and prof["wald"] is None,
          "the profile of p[2]: %r" % {k: prof.get(k) for k in ("name", "sd", "wald")})
    check("  p[2]: outside the rank, its s.d. is not determined" in proc.stderr.decode(),
          "profiled: stderr %r" % proc.stderr.decode()[-600:])


def case_log_page(a):
    """The page and the profile plot of a fit on the log scale (--log
    1,2,3,4 --profile=3,4, from 0.01): a rate constant's Wald interval is
    the record's ci95_log, above 0, marked "log scale"; a response
    coefficient's is its ci95."""
    sys.path.insert(0, os.path.join(a.source, "tools"))
    from vornak_tools import plot, report
    _proc, recs, _ = titration_run(a, "log-page", [0.01] * 6,
                                   ["--log", "1,2,3,4", "--profile=3,4"])
    rec = recs[-1]
    rows = report.parameter_rows(rec)
    for q, (row, par) in enumerate(zip(rows, rec["parameters"])):
        want = par["ci95_log"] if q in RATES else par["ci95"]
        check([float(e["full"]) for e in row["wald"]] == want,
              "%s: the page's interval %r, want %r" % (par["name"], row["wald"], want))
        check(row["log_scale"] is (q in RATES), "%s: log scale %r" % (par["name"],
                                                                     row["log_scale"]))
        if q in RATES:
            check(want != par["ci95"] and want[0] > 0, "%s: ci95_log %r, ci95 %r"
                  % (par["name"], want, par["ci95"]))
    for index, prof in enumerate(rec["profiles"]["parameters"]):
        lines = []
        plot.profile_panel(lines, prof, rec, index)
        par = rec["parameters"][int(prof["name"][2:-1]) - 1]
        rect = "set object 1 rect from %.17g, graph 0 to %.17g, graph 1 behind" % tuple(
            par["ci95_log"])
        check(any(ln.startswith(rect) for ln in lines) and
              any("Wald: log scale" in ln for ln in lines),
              "%s: the plot's Wald band %r" % (prof["name"], [ln for ln in lines
                                                              if "object 1" in ln]))


def main():
    return runkit.main_of_cases(("binding", "linear"), globals(), passed="ok")


if __name__ == "__main__":
    sys.exit(main())
