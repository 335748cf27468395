#!/usr/bin/env python3
"""Checks the results file (--results FILE) and the integration check.

    results_test.py --exchange BIN --binding BIN --source DIR --work DIR CASE

CASE is one of the names in CASES below.  Every case runs a program in a
scratch folder under --work, once with --results and, where the dialog is
the same, once without, and checks:
  * the dialog is byte-identical with and without --results (standard
    output, standard error, exit status, the files it writes);
  * the record agrees with the printed report: p, s.d., ss and AIC printed
    with %-g equal the record's values printed with %-g; rank and iterations
    are the same;
  * the confidence intervals are recomputed from the values, the s.d. and
    Student's t quantile of SciPy, the s.d. and the correlation from the
    record's covariance in mpmath, all to 1e-12 relative; the correlation
    is symmetric with a unit diagonal and entries in [-1, 1];
  * covariance and correlation agree with an independent computation from
    exact derivatives of the discretised model (tests/reference/vref.py) to
    the accuracy of the program's finite differences;
  * the calculated values, the residuals and the integration check are
    recomputed by an independent integration at dt and dt/2 (vref.py);
  * model_info agrees with the model file, conservation_drift with an exact
    recomputation from the curves (model_info_check.py).
"""
import argparse
import json
import math
import os
import resource
import shutil
import signal
import subprocess
import sys

import mpmath

try:
    from scipy import stats
except ImportError:  # the quantile is mpmath's; SciPy only checks it
    stats = None

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402
sys.path.insert(0, HERE)
import model_info_check  # noqa: E402
import vref  # noqa: E402

KEYS = ["program", "version", "model", "data_file", "weight_type", "method", "settings",
        "initial_p", "end", "iterations", "ss", "tn", "n", "rank", "aic", "parameters",
        "correlation", "covariance", "conditions", "residuals", "integration_check",
        "curves", "warnings", "damping_lambda", "covariance_note"]
# and under weight type 3 (the file's s.d.), chi2 after them; then bands.
KEYS_USER = KEYS + ["chi2"]
WARNING = ("Warning: the computing interval is not fine enough: halving it changes a "
           "weighted calculated value by ")

EXCHANGE_DOMAIN = runkit.EXCHANGE_DOMAIN
EXCHANGE_X0 = runkit.EXCHANGE_X0
BINDING_DOMAIN = runkit.BINDING_DOMAIN
BINDING_X0 = runkit.BINDING_X0

# The bundled fits: folder, script, data file, weight type, method, domain, x0.
EXAMPLES = {
    "exchange_gn": ("exchange", "exchange.dat", 1, "damping gauss-newton", EXCHANGE_DOMAIN,
                    EXCHANGE_X0),
    "exchange_mq": ("exchange", "exchange.dat", 1, "marquardt", EXCHANGE_DOMAIN, EXCHANGE_X0),
    "binding_mq": ("binding", "binding.dat", 2, "marquardt", BINDING_DOMAIN, BINDING_X0),
    "binding_gn": ("binding", "binding_sd.dat", 3, "damping gauss-newton", BINDING_DOMAIN,
                   BINDING_X0),
}
WEIGHT_WORDS = {1: "none", 2: "1/y", 3: "user"}


Failure = runkit.Failure
check = runkit.check


def rel_close(a, b, rel):
    return abs(a - b) <= rel * max(abs(a), abs(b)) or a == b


def g(v):
    """%-g as the program prints it (C's inf/nan spelling)."""
    if v is None:
        return None
    if math.isnan(v):
        return "-nan" if math.copysign(1, v) < 0 else "nan"
    return "%-g" % v


class Runner:
    def __init__(self, args):
        self.bins = {"exchange": args.exchange, "binding": args.binding}
        self.source = args.source
        self.work = args.work

    def scratch(self, name, folder=None, case=None):
        """A fresh copy of an example folder or a transcript case."""
        root = os.path.join(self.work, name)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        run = os.path.join(root, "run")
        if folder:
            shutil.copytree(os.path.join(self.source, "examples", folder), run)
        else:
            src = os.path.join(self.source, "tests", "transcripts", "cases", case)
            shutil.copytree(src, run)
        return root, run

    def run(self, model, stdin, cwd, args=(), preexec=None):
        proc = subprocess.run([self.bins[model]] + list(args), input=stdin, cwd=cwd,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              preexec_fn=preexec)
        return proc

    def files(self, folder):
        out = {}
        for dirpath, _dirs, names in os.walk(folder):
            for nm in names:
                full = os.path.join(dirpath, nm)
                with open(full, "rb") as fh:
                    out[os.path.relpath(full, folder)] = fh.read()
        return out

    def twice(self, name, model, stdin, folder=None, case=None):
        """Runs the dialog without and with --results, each in a fresh copy;
        checks both runs are the same; returns (proc, records)."""
        root, run = self.scratch(name + "-plain", folder, case)
        plain = self.run(model, stdin, run)
        plain_files = self.files(run)
        root, run = self.scratch(name, folder, case)
        results = os.path.join(root, "results.jsonl")
        with_results = self.run(model, stdin, run, ["--results", results])
        check(with_results.stdout == plain.stdout, "standard output differs with --results")
        check(with_results.stderr == plain.stderr, "standard error differs with --results")
        check(with_results.returncode == plain.returncode, "exit status differs with --results")
        check(self.files(run) == plain_files, "written files differ with --results")
        return with_results, read_records(results)


def read_records(path):
    with open(path, "rb") as fh:
        data = fh.read()
    check(data.endswith(b"\n") or not data, "the results file does not end in a line break")
    records = []
    for line in data.decode().split("\n")[:-1]:
        rec = json.loads(line)
        want = (KEYS_USER if rec.get("weight_type") == "user" else KEYS) + [
            "data_steps", "bands", "model_info", "conservation_drift"]
        check(list(rec) == want, "keys %r" % list(rec))
        problems = model_info_check.model_info_problems(rec)
        problems = problems or model_info_check.drift_problems(rec)
        check(not problems, "; ".join(problems))
        check(rec["data_steps"] == "truncate", "data_steps %r" % rec["data_steps"])
        records.append(rec)
    return records


def script(runner, folder, name):
    with open(os.path.join(runner.source, "examples", folder, name + ".ans"), "rb") as fh:
        return fh.read()


def coarse(stdin, factor):
    """The answer script with every computing interval times factor."""
    out = []
    for line in stdin.decode().split("\n"):
        parts = line.split()
        if len(parts) == 3 and parts[0] == "0":
            line = "0 %s %r" % (parts[1], float(parts[2]) * factor)
        out.append(line)
    return "\n".join(out).encode()


# ------------------------------------------------------------ record checks

def check_against_report(rec, rep, text):
    """The record's numbers printed with %-g are the report's."""
    n = rec["n"]
    check(rec["iterations"] == rep["iteration"], "iterations %r, report %r"
          % (rec["iterations"], rep["iteration"]))
    check(g(rec["ss"]) == "%-g" % rep["ss"], "ss %r, report %r" % (rec["ss"], rep["ss"]))
    check(rec["aic"] is not None and g(rec["aic"]) == "%-g" % rep["aic"],
          "aic %r, report %r" % (rec["aic"], rep["aic"]))
    head = text.split("\n* ")[1]
    if "Full rank parameter." in head:
        check(rec["rank"] == n, "rank %r, report full rank" % rec["rank"])
    else:
        listed = head.split("Found rank deficiency.\n")[1].split("are normal.")[0]
        check(rec["rank"] == listed.count("p["), "rank %r, report %r" % (rec["rank"], listed))
    for q, par in enumerate(rec["parameters"]):
        check(par["name"] == "p[%d]" % (q + 1), "name %r" % par["name"])
        check(g(par["value"]) == "%-g" % rep["p"][q], "%s = %r, report %r"
              % (par["name"], par["value"], rep["p"][q]))
        if par["determined"]:
            check(g(par["sd"]) == "%-g" % rep["sd"][q], "%s s.d. %r, report %r"
                  % (par["name"], par["sd"], rep["sd"][q]))
        else:
            check(par["sd"] is None and rep["sd"][q] == 0,
                  "%s undetermined: s.d. %r, report %r" % (par["name"], par["sd"], rep["sd"][q]))


def check_statistics(rec):
    """CI, s.d. and correlation recomputed from the record's covariance.  The
    covariance is that of the report's factor for a converged fit, so then
    sd_undamped is the report's s.d. itself, and damping_lambda is null."""
    n, tn, ss = rec["n"], rec["tn"], rec["ss"]
    cov, corr = rec["covariance"], rec["correlation"]
    det = [p["determined"] for p in rec["parameters"]]
    check(sum(det) == rec["rank"], "determined parameters %r, rank %r" % (det, rec["rank"]))
    dof = tn - n
    t = t_quantile(dof) if dof > 0 else None
    if rec["end"] == "converged":
        check(rec["damping_lambda"] is None and rec["covariance_note"] is None,
              "converged: damping_lambda %r, note %r" % (rec["damping_lambda"],
                                                         rec["covariance_note"]))
        for par in rec["parameters"]:
            check(par["sd_undamped"] == par["sd"], "%s: sd_undamped %r, sd %r"
                  % (par["name"], par["sd_undamped"], par["sd"]))
    for q, par in enumerate(rec["parameters"]):
        if not det[q]:
            check(par["sd"] is None and par["sd_undamped"] is None and par["ci95"] is None,
                  "%s: s.d. and CI" % par["name"])
            check(all(v is None for v in corr[q]) and all(row[q] is None for row in corr),
                  "%s: correlation row and column are null" % par["name"])
            check(all(v is None for v in cov[q]), "%s: covariance row null" % par["name"])
            continue
        if dof <= 0:
            check(par["ci95"] is None, "%s: CI with %d degrees of freedom" % (par["name"], dof))
            continue
        sd = mpmath.sqrt(mpmath.mpf(cov[q][q]) * ss / dof)
        check(rel_close(float(sd), par["sd_undamped"], 1e-12), "%s s.d. %r, from covariance %s"
              % (par["name"], par["sd_undamped"], sd))
        low, high = par["ci95"]
        v, dev = par["value"], par["sd_undamped"]
        check(rel_close(low, v - t * dev, 1e-12) and rel_close(high, v + t * dev, 1e-12),
              "%s CI %r, recomputed [%r, %r]" % (par["name"], par["ci95"], v - t * dev,
                                                 v + t * dev))
        check(low < v < high, "%s CI does not hold the value" % par["name"])
    for q in range(n):
        for k in range(n):
            c = corr[q][k]
            if not (det[q] and det[k]):
                check(c is None, "correlation[%d][%d] = %r, expected null" % (q, k, c))
                continue
            check(c == corr[k][q], "correlation not symmetric at %d, %d" % (q, k))
            check(-1 <= c <= 1, "correlation[%d][%d] = %r" % (q, k, c))
            if q == k:
                check(c == 1, "correlation diagonal %r" % c)
                continue
            ref = mpmath.mpf(cov[q][k]) / mpmath.sqrt(mpmath.mpf(cov[q][q]) * cov[k][k])
            check(rel_close(c, float(ref), 1e-12), "correlation[%d][%d] = %r, from covariance %s"
                  % (q, k, c, ref))
            check(cov[q][k] == cov[k][q], "covariance not symmetric at %d, %d" % (q, k))


def t_quantile(dof):
    """The 97.5 % quantile of Student's t, solved in mpmath from the
    regularised incomplete beta function; held to SciPy's, good to about
    1e-12, where SciPy is there."""
    t = vref.t_quantile_975(dof)
    check(stats is None or rel_close(t, stats.t.ppf(0.975, dof), 1e-9),
          "quantile %r, SciPy %r" % (t, stats.t.ppf(0.975, dof)))
    return t


def problem(model, data_path, weight, domain, x0):
    with open(data_path) as fh:
        return vref.Problem(model, fh.read(), weight, domain, x0)


def check_independent(rec, prob, domain, covariance=True):
    """Calculated values, residuals, initial x, the integration check and
    (when asked) the covariance, from vref at the record's final p."""
    p = [par["value"] for par in rec["parameters"]]
    calc = prob.integrate(p)
    half = vref.Problem.__new__(vref.Problem)
    half.__dict__.update(prob.__dict__)
    half.domains = [(t0, tf, dt / 2) for (t0, tf, dt) in domain]
    half.nn = [None] + [2 * nn for nn in prob.nn[1:]]
    half.sstep = [None] + [2 * s for s in prob.sstep[1:]]
    calc_half = half.integrate(p)
    check(len(rec["residuals"]) == prob.tn, "%d residuals, tn %d" % (len(rec["residuals"]),
                                                                      prob.tn))
    largest, where = 0.0, 0
    ss = 0.0
    index = 0
    for K in range(1, prob.nt + 1):
        k = prob.cond_of[K]
        t0, _tf, dt = domain[k - 1]
        for i in range(1, prob.nx + 1):
            e = rec["residuals"][index]
            index += 1
            a = prob.obx[i]
            check(e["condition"] == k and e["x"] == a and e["t"] == prob.times[K],
                  "residual %d: %r" % (index, e))
            check(e["t_model"] == t0 + vref.steps(prob.times[K], dt) * dt,
                  "t_model %r at t %r" % (e["t_model"], e["t"]))
            check(e["observed"] == prob.obs[i][K] and rel_close(e["weight"], prob.wt[i][K], 1e-15),
                  "residual %d: observed or weight %r" % (index, e))
            check(abs(e["calculated"] - calc[a][K]) <= 1e-12 * (1 + abs(calc[a][K])),
                  "calculated %r, independent %r" % (e["calculated"], calc[a][K]))
            check(rel_close(e["residual"], (e["observed"] - e["calculated"]) * e["weight"], 1e-12)
                  or abs(e["residual"]) < 1e-15, "residual %r of %r" % (e["residual"], e))
            ss += e["residual"] ** 2
            change = abs(calc[a][K] - calc_half[a][K]) * prob.wt[i][K]
            if change > largest:
                largest, where = change, k
    if rec["end"] in ("converged", "loop_maximum"):
        check(rel_close(ss, rec["ss"], 1e-12), "sum of squared residuals %r, ss %r"
              % (ss, rec["ss"]))
    ic = rec["integration_check"]
    check(ic["made"] is True, "integration check not made")
    check(abs(ic["max_change"] - largest) <= 1e-6 * largest + 1e-13,
          "max_change %r, independent %r" % (ic["max_change"], largest))
    check(ic["condition"] == where, "condition %r, independent %r" % (ic["condition"], where))
    rel = largest / math.sqrt(rec["ss"] / rec["tn"])
    check(abs(ic["relative"] - rel) <= 1e-6 * rel + 1e-13,
          "relative %r, independent %r" % (ic["relative"], rel))
    check(ic["fine_enough"] == (ic["relative"] < 0.1), "fine_enough %r" % ic["fine_enough"])
    for k, cond in enumerate(rec["conditions"]):
        x = [0] + list(prob.x0[k])
        if prob.fnt and prob.init:
            prob.init(x, [0] + p)
        check(cond["initial_x"] == [float(v) for v in x[1:]] or
              all(abs(u - v) < 1e-15 for u, v in zip(cond["initial_x"], x[1:])),
              "initial_x %r, independent %r" % (cond["initial_x"], x[1:]))
        t0, tf, dt = domain[k]
        check((cond["t0"], cond["tf"], cond["dt"], cond["steps"]) == (t0, tf, dt, prob.nn[k + 1]),
              "condition %d: %r" % (k + 1, cond))
    check_curves(rec, prob, p)
    if covariance:
        free = [q for q, par in enumerate(rec["parameters"]) if par["determined"]]
        var_cov = vref.covariance(prob, p, free)
        for a, q in enumerate(free):
            for b, k in enumerate(free):
                ref = float(var_cov[a, b])
                scale = math.sqrt(float(var_cov[a, a] * var_cov[b, b]))
                check(abs(rec["covariance"][q][k] - ref) <= 1e-4 * scale,
                      "covariance[%d][%d] %r, independent %r" % (q, k, rec["covariance"][q][k],
                                                                ref))
                check(abs(rec["correlation"][q][k] - ref / scale) <= 1e-4,
                      "correlation[%d][%d] %r, independent %r"
                      % (q, k, rec["correlation"][q][k], ref / scale))


def check_curves(rec, prob, p):
    """The curves: every state variable at t0 + j*stride*dt, stride
    max(1, nn // 200), and after the last step, as an independent
    integration at the same steps gives them; at a data point's step they
    are the record's calculated value itself."""
    curves = rec["curves"]
    check(isinstance(curves, list) and len(curves) == prob.nc, "curves %r" % type(curves))
    for k, cur in enumerate(curves, 1):
        nn = prob.nn[k]
        stride = max(1, nn // 200)
        check(cur["condition"] == k and cur["stride"] == stride,
              "curve %d: condition %r, stride %r" % (k, cur["condition"], cur["stride"]))
        times, states = prob.trajectory(p, k, stride)
        check(cur["t"] == times, "curve %d: times %r..., want %r..." % (k, cur["t"][:3], times[:3]))
        check(len(cur["x"]) == prob.m and all(len(v) == len(times) for v in cur["x"]),
              "curve %d: %d variables" % (k, len(cur["x"])))
        check(len(times) * prob.m <= 5000, "curve %d holds %d numbers" % (k, len(times) * prob.m))
        for a in range(prob.m):
            for j, state in enumerate(states):
                check(abs(cur["x"][a][j] - state[a]) <= 1e-12 * (1 + abs(state[a])),
                      "curve %d, x%d at t %r: %r, independent %r"
                      % (k, a + 1, times[j], cur["x"][a][j], state[a]))
        at = dict(zip(cur["t"], zip(*cur["x"])))
        for e in rec["residuals"]:
            if e["condition"] == k and e["t_model"] in at:
                check(at[e["t_model"]][e["x"] - 1] == e["calculated"],
                      "curve %d at %r: %r, calculated %r" % (k, e["t_model"],
                                                          at[e["t_model"]][e["x"] - 1],
                                                          e["calculated"]))


# ------------------------------------------------------------ cases

def case_example(runner, name):
    folder, data, weight, method, domain, x0 = EXAMPLES[name]
    proc, recs = runner.twice(name, folder, script(runner, folder, name), folder=folder)
    text = proc.stdout.decode()
    check(proc.returncode == 0 and proc.stderr == b"", "status %d, stderr %r"
          % (proc.returncode, proc.stderr))
    check(len(recs) == 1, "%d records, expected 1" % len(recs))
    rec = recs[0]
    check((rec["program"], rec["model"], rec["data_file"], rec["weight_type"], rec["method"])
          == ("vornak_" + folder, folder, data, WEIGHT_WORDS[weight], method),
          "identity %r" % [rec[k] for k in KEYS[:6]])
    check(rec["end"] == "converged", "end %r" % rec["end"])
    check(rec["settings"]["conv_ss"] == 1e-5 and rec["settings"]["conv_p"] == 1e-4
          and rec["settings"]["max_loop"] == 100, "settings %r" % rec["settings"])
    check(rec["settings"]["damping"] == (None if method == "marquardt" else 1.0),
          "damping %r" % rec["settings"]["damping"])
    rep = vref.parse_report(text)[0]
    check_against_report(rec, rep, text)
    check_statistics(rec)
    prob = problem(folder, os.path.join(runner.source, "examples", folder, data), weight, domain,
                   x0)
    check_independent(rec, prob, domain)
    check(rec["integration_check"]["fine_enough"] is True, "bundled intervals not fine enough")
    check(rec["warnings"] == [], "warnings %r" % rec["warnings"])


def not_converged_script(runner, method):
    """The binding example stopped after one loop, from (0.2 3 0.2 3 0.2 3)."""
    folder = "binding"
    name = "binding_mq" if method == "marquardt" else "binding_gn"
    lines = script(runner, folder, name).decode().split("\n")
    i = lines.index("100")
    lines[i] = "1"
    lines[i + 1] = "0.2 3 0.2 3 0.2 3"
    return "\n".join(lines[:i + 2] + ["2", "5", ""]).encode(), name


def case_not_converged(runner, method):
    """A fit stopped at the loop maximum: sd is the report's s.d., the
    covariance, correlation, sd_undamped and ci95 those of (J^T J)^-1 at the
    printed parameters, checked against exact derivatives (vref); for
    Marquardt damping_lambda is the lambda behind the report's s.d."""
    stdin, name = not_converged_script(runner, method)
    proc, recs = runner.twice("not_converged_" + name, "binding", stdin, folder="binding")
    check(proc.returncode == 0, "status %d" % proc.returncode)
    rec = recs[0]
    check(rec["end"] == "loop_maximum" and rec["method"] == method, "end %r" % rec["end"])
    text = proc.stdout.decode()
    check_against_report(rec, vref.parse_report(text)[0], text)
    check_statistics(rec)
    check(rec["covariance_note"] is None, "note %r" % rec["covariance_note"])
    if method == "marquardt":
        check(isinstance(rec["damping_lambda"], float) and rec["damping_lambda"] > 0,
              "damping_lambda %r" % rec["damping_lambda"])
    else:
        check(rec["damping_lambda"] is None, "damping_lambda %r" % rec["damping_lambda"])
    _folder, data, weight, _m, domain, x0 = EXAMPLES[name]
    prob = problem("binding", os.path.join(runner.source, "examples", "binding", data), weight,
                   domain, x0)
    p = [par["value"] for par in rec["parameters"]]
    cov = vref.covariance(prob, p, list(range(6)))
    dof = rec["tn"] - rec["n"]
    for q, par in enumerate(rec["parameters"]):
        ref = float(mpmath.sqrt(cov[q, q] * rec["ss"] / dof))
        check(rel_close(par["sd_undamped"], ref, 1e-4), "%s sd_undamped %r, independent %r"
              % (par["name"], par["sd_undamped"], ref))
        for k in range(6):
            scale = math.sqrt(float(cov[q, q] * cov[k, k]))
            check(abs(rec["covariance"][q][k] - float(cov[q, k])) <= 1e-4 * scale,
                  "covariance[%d][%d] %r, independent %r" % (q, k, rec["covariance"][q][k],
                                                            float(cov[q, k])))
    if method == "marquardt":
        # The damped factor's s.d. and the undamped one differ widely here:
        # 57.03 and 43.40 for p[6].
        sd6, und6 = rec["parameters"][5]["sd"], rec["parameters"][5]["sd_undamped"]
        check("%.4g" % sd6 == "57.03" and "%.4g" % und6 == "43.4", "p[6]: %r, %r" % (sd6, und6))


def case_not_converged_rank_deficient(runner, _name):
    """The rank-deficient Damping Gauss-Newton case stopped at the loop
    maximum: the undamped factorisation takes four parameters, the record
    says why the others have no statistics, and the covariance of those it
    took is (J^T J)^-1 of their columns, from exact derivatives."""
    stdin = read_case(runner, "fit_gn_rank_deficient").decode().split("\n")
    stdin[stdin.index("100")] = "2"
    proc, recs = runner.twice("not_converged_rank", "binding", "\n".join(stdin).encode(),
                              case="fit_gn_rank_deficient")
    rec = recs[0]
    check(rec["end"] == "loop_maximum" and rec["rank"] == 4, "end %r, rank %r"
          % (rec["end"], rec["rank"]))
    check(rec["covariance_note"] == "the undamped factorisation at the final parameters is "
          "rank-deficient", "note %r" % rec["covariance_note"])
    check(rec["damping_lambda"] is None, "damping_lambda %r" % rec["damping_lambda"])
    check_against_report(rec, vref.parse_report(proc.stdout.decode())[0], proc.stdout.decode())
    check_statistics(rec)
    free = [q for q, par in enumerate(rec["parameters"]) if par["determined"]]
    check(free == [0, 1, 2, 3], "determined %r" % free)
    case_dir = os.path.join(runner.source, "tests", "transcripts", "cases", "fit_gn_rank_deficient")
    prob = problem("binding", os.path.join(case_dir, "bix1.txt"), 1, [(0.0, 6.0, 0.05)],
                   [[1.0, 0.0, 0.0, 2.0, 0.0]])
    cov = vref.covariance(prob, [par["value"] for par in rec["parameters"]], free)
    for a, q in enumerate(free):
        for b, k in enumerate(free):
            scale = math.sqrt(float(cov[a, a] * cov[b, b]))
            check(abs(rec["covariance"][q][k] - float(cov[a, b])) <= 1e-4 * scale,
                  "covariance[%d][%d] %r, independent %r" % (q, k, rec["covariance"][q][k],
                                                            float(cov[a, b])))


def case_coarse_interval(runner, _name):
    """Four times the bundled intervals on the binding example: the warning
    on standard error, fine_enough false; standard output as without."""
    stdin = coarse(script(runner, "binding", "binding_mq"), 4)
    proc, recs = runner.twice("coarse", "binding", stdin, folder="binding")
    check(len(recs) == 1, "%d records" % len(recs))
    rec = recs[0]
    ic = rec["integration_check"]
    check(ic["made"] and ic["fine_enough"] is False, "integration check %r" % ic)
    err = proc.stderr.decode()
    line = WARNING + "%s, %s times the RMS weighted residual; the largest change is in " \
        "condition %d.\n" % (g(ic["max_change"]), g(ic["relative"]), ic["condition"])
    check(err == line, "standard error %r, expected %r" % (err, line))
    check(rec["warnings"] == [line[:-1]], "warnings %r, standard error %r" % (rec["warnings"], err))
    domain = [(t0, tf, dt * 4) for (t0, tf, dt) in BINDING_DOMAIN]
    prob = problem("binding", os.path.join(runner.source, "examples", "binding", "binding.dat"),
                   2, domain, BINDING_X0)
    check_independent(rec, prob, domain, covariance=False)
    check_against_report(rec, vref.parse_report(proc.stdout.decode())[0], proc.stdout.decode())
    # The warning is written without --results as well (twice() compared
    # standard error of both runs).


def case_rank_deficient(runner, _name):
    proc, recs = runner.twice("rank", "binding", read_case(runner, "fit_gn_rank_deficient"),
                              case="fit_gn_rank_deficient")
    check(proc.stdout == read_case(runner, "fit_gn_rank_deficient", "expected_stdout"),
          "stdout differs from the transcript")
    rec = recs[0]
    check(rec["rank"] == 4, "rank %r" % rec["rank"])
    check([p["determined"] for p in rec["parameters"]] == [True] * 4 + [False] * 2,
          "determined %r" % [p["determined"] for p in rec["parameters"]])
    check_against_report(rec, vref.parse_report(proc.stdout.decode())[0], proc.stdout.decode())
    check_statistics(rec)


def case_dof_zero(runner, _name):
    proc, recs = runner.twice("dof", "binding", read_case(runner, "fit_mq_dof_zero"),
                              case="fit_mq_dof_zero")
    rec = recs[0]
    check(rec["tn"] == rec["n"], "tn %r, n %r" % (rec["tn"], rec["n"]))
    for par in rec["parameters"]:
        check(par["ci95"] is None and par["sd"] is None, "%r" % par)
    check_statistics(rec)


def read_case(runner, case, name="input"):
    with open(os.path.join(runner.source, "tests", "transcripts", "cases", case, name), "rb") as fh:
        return fh.read()


def case_append(runner, _name):
    """Append mode: earlier lines stay, each run adds its records whole; the
    re-fits from the menu add one record each."""
    root, run = runner.scratch("append", case="rep_method_switch")
    results = os.path.join(root, "results.jsonl")
    with open(results, "w") as fh:
        fh.write('{"earlier": true}\n')
    stdin = read_case(runner, "rep_method_switch")
    for _ in range(2):
        proc = runner.run("exchange", stdin, run, ["--results", results])
        check(proc.returncode == 0, "status %d" % proc.returncode)
    with open(results) as fh:
        lines = fh.read().split("\n")
    check(lines[0] == '{"earlier": true}' and lines[-1] == "", "earlier line or last break")
    recs = [json.loads(line) for line in lines[1:-1]]
    check(len(recs) == 8, "%d records, expected 2 runs of 4 fits" % len(recs))
    methods = [r["method"] for r in recs[:4]]
    check(methods == ["marquardt", "damping gauss-newton", "marquardt", "marquardt"],
          "methods %r" % methods)
    check(recs[:4] == recs[4:], "the second run wrote other records")
    reps = vref.parse_report(proc.stdout.decode())
    check(len(reps) == 4, "%d reports" % len(reps))
    for rec, rep in zip(recs, reps):
        check(g(rec["ss"]) == "%-g" % rep["ss"], "ss %r, report %r" % (rec["ss"], rep["ss"]))


def case_cannot_open(runner, _name):
    """A results file that cannot be opened: a message naming it on standard
    error, exit status 2, and no dialog."""
    root = os.path.join(runner.work, "cannot_open")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "folder"))
    with open(os.path.join(root, "plain"), "w") as fh:
        fh.write("x\n")
    for path, reason in [("folder", "Is a directory"),
                         ("missing/results.jsonl", "No such file or directory"),
                         ("plain/results.jsonl", "Not a directory")]:
        proc = runner.run("binding", b"2\n", root, ["--results", path])
        check(proc.returncode == 2, "%s: status %d" % (path, proc.returncode))
        check(proc.stdout == b"", "%s: the dialog started: %r" % (path, proc.stdout[:40]))
        want = "vornak_binding: cannot open results file %s: %s\n" % (path, reason)
        check(proc.stderr.decode() == want, "%s: stderr %r" % (path, proc.stderr))
    with open(os.path.join(root, "plain")) as fh:
        check(fh.read() == "x\n", "a file was changed")


def case_write_error(runner, _name):
    """A record that cannot be written in full (a file-size limit, SIGXFSZ
    ignored) is undone: the file is as it was before it; standard error says
    the record is missing, the dialog goes on unchanged and End exits with
    status 1 after one line naming the file."""
    stdin = script(runner, "exchange", "exchange_mq")
    root, run = runner.scratch("write_error-plain", folder="exchange")
    plain = runner.run("exchange", stdin, run)
    root, run = runner.scratch("write_error", folder="exchange")
    earlier = b'{"earlier": true}\n'
    with open(os.path.join(run, "r.jsonl"), "wb") as fh:
        fh.write(earlier)

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))
    proc = runner.run("exchange", stdin, run, ["--results", "r.jsonl"], preexec=limit)
    check(proc.stdout == plain.stdout, "the dialog changed")
    check(proc.returncode == 1, "status %d, expected 1" % proc.returncode)
    want = ("Cannot write results to r.jsonl: File too large; this record is missing (the "
            "file is as it was before it).\n"
            "Not every output was written in full: r.jsonl (see the messages above).\n")
    check(proc.stderr.decode() == want, "stderr %r" % proc.stderr)
    with open(os.path.join(run, "r.jsonl"), "rb") as fh:
        check(fh.read() == earlier, "the file is not as it was before the record")


def case_doc_example(runner, _name):
    """The example command of doc/results.md writes a results file, and its
    Python example reads it and prints p +- s.d. with the CI of the report."""
    with open(os.path.join(runner.source, "doc", "results.md")) as fh:
        section = fh.read()
    code = section.split("```python\n")[1].split("```")[0]
    command = "vornak_binding --results results.jsonl < binding_mq.ans > session.txt"
    check(command in section, "the example command of doc/results.md is not %r" % command)
    root, run = runner.scratch("readme", folder="binding")
    with open(os.path.join(run, "binding_mq.ans"), "rb") as fh:
        stdin = fh.read()
    proc = runner.run("binding", stdin, run, ["--results", "results.jsonl"])
    check(proc.returncode == 0, "status %d" % proc.returncode)
    out = subprocess.run([sys.executable, "-c", code], cwd=run, stdout=subprocess.PIPE,
                         timeout=60, check=True).stdout.decode().split("\n")
    rec = read_records(os.path.join(run, "results.jsonl"))[0]
    check(out[0] == "binding.dat by marquardt: converged, ss = %r, AIC = %r"
          % (rec["ss"], rec["aic"]), "first line %r" % out[0])
    rep = vref.parse_report(proc.stdout.decode())[0]
    for q, line in enumerate(out[1:7]):
        low, high = rec["parameters"][q]["ci95"]
        want = "  p[%d]   = %s ± %.3g   95 %% CI [%.6g, %.6g]" % (q + 1, "%.6g" % rep["p"][q],
                                                              rep["sd"][q], low, high)
        check(line == want, "line %r, expected %r" % (line, want))


def case_profile_warnings(runner, _name):
    """A fit stopped after two loops, with --profile: the profiles find a
    smaller ss, and the record's warnings are the warnings on standard
    error in order (the better optimum's among them), not the profile
    table."""
    root, run = runner.scratch("profile_warnings", "binding")
    stdin = script(runner, "binding", "binding_mq").replace(b"\n100\n", b"\n2\n", 1)
    results = os.path.join(root, "results.jsonl")
    proc = runner.run("binding", stdin, run, ["--profile", "--results", results])
    check(proc.returncode == 0, "status %d: %r" % (proc.returncode, proc.stderr))
    with open(results) as fh:
        rec, = [json.loads(line) for line in fh]   # the keys of --profile besides
    err = proc.stderr.decode().splitlines()
    warned = [line for line in err if line.startswith("Warning: ")]
    check(rec["end"] == "loop_maximum" and rec["profiles"]["provisional"] is True,
          "end %r, provisional %r" % (rec["end"], rec["profiles"]["provisional"]))
    check(any(w.startswith("Warning: the profile of p[") for w in warned),
          "no better optimum on standard error: %r" % err)
    check(rec["warnings"] == warned, "warnings %r, standard error's %r" % (rec["warnings"], warned))
    check(not any(w.startswith("Profile likelihood") for w in rec["warnings"]),
          "the profile table among the warnings")


CASES = {
    "profile_warnings": lambda r: case_profile_warnings(r, None),
    "doc_example": lambda r: case_doc_example(r, None),
    "example_exchange_gn": lambda r: case_example(r, "exchange_gn"),
    "example_exchange_mq": lambda r: case_example(r, "exchange_mq"),
    "example_binding_mq": lambda r: case_example(r, "binding_mq"),
    "example_binding_gn": lambda r: case_example(r, "binding_gn"),
    "coarse_interval": lambda r: case_coarse_interval(r, None),
    "not_converged_marquardt": lambda r: case_not_converged(r, "marquardt"),
    "not_converged_gauss_newton": lambda r: case_not_converged(r, "damping gauss-newton"),
    "not_converged_rank_deficient": lambda r: case_not_converged_rank_deficient(r, None),
    "rank_deficient": lambda r: case_rank_deficient(r, None),
    "dof_zero": lambda r: case_dof_zero(r, None),
    "append_and_refits": lambda r: case_append(r, None),
    "cannot_open": lambda r: case_cannot_open(r, None),
    "write_error": lambda r: case_write_error(r, None),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    args.work = os.path.join(os.path.abspath(args.work), args.case)
    return runkit.run_case(args.case, CASES[args.case], Runner(args))


if __name__ == "__main__":
    sys.exit(main())
