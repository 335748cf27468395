#!/usr/bin/env python3
"""The record's `bands`: the linearised confidence band of the curves and the
prediction intervals at the data points.

    bands_test.py --exchange BIN --binding BIN --source DIR --work DIR CASE

  threads              the record, bands included, is byte for byte the same
                       at 1, 4 and the default threads, every pass of two or
                       more tasks parallel (VORNAK_PAR_MIN_STEPS=0): the
                       three-condition binding fit, and the exchange example
                       with every parameter on ln p and p[3] held
  not_made             no bands where the rank is below the free count or no
                       degrees of freedom are left, with the reason
  reference_binding    the three-condition binding fit (weight type 2), and
                       the same fit on ln p with p[6] held, against an
                       independent computation: g by central differences of
                       the reference kit's own integration, the covariance
                       from its own exact J^T J, its own t quantile; every
                       curve time of every x and every prediction interval
                       within 1 % of the half-width
  reference_exchange   the same on a two-condition exchange fit (weight type 1)
  reference_user       the binding example under weight type 3, the s.d. from
                       the file estimated and, with --sigma=known, known
"""
import json
import os
import shutil
import subprocess
import sys

import mpmath

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402
import vref  # noqa: E402

check = runkit.check
# Of the half-width, as the reference agrees with the linearisation.
AGREE = 0.01


def close(a, b, rel, scale=1.0):
    return abs(a - b) <= rel * max(abs(a), abs(b)) + 1e-13 * scale


class Runner:
    def __init__(self, args):
        self.bins = {"exchange": args.exchange, "binding": args.binding}
        self.source = args.source
        self.work = os.path.join(os.path.abspath(args.work), args.case)

    def folder(self, name, case=None, example=None, files=()):
        """A fresh run folder: a copy of a transcript case, of an example,
        or holding the files given."""
        run = os.path.join(self.work, name)
        shutil.rmtree(run, ignore_errors=True)
        if case:
            shutil.copytree(os.path.join(self.source, "tests", "transcripts", "cases", case), run)
        elif example:
            shutil.copytree(os.path.join(self.source, "examples", example), run)
        else:
            os.makedirs(run)
        for path in files:
            shutil.copy(path, run)
        return run

    def record(self, model, run, answers, options=(), env=None):
        """The fit's first record, and its line as written."""
        results = os.path.join(run, "results.jsonl")
        if os.path.exists(results):
            os.unlink(results)
        proc = subprocess.run([self.bins[model]] + list(options) + ["--results", results],
                              input=answers, cwd=run, capture_output=True, timeout=300,
                              env=env)
        check(proc.returncode == 0, "%s %s ended with %d: %r" % (
            model, " ".join(options), proc.returncode, proc.stderr[-300:]))
        with open(results, "rb") as fh:
            line = fh.read().split(b"\n")[0]
        return json.loads(line), line


def fit_of(runner, name, source, script, data, weight, domains, x0, options=()):
    """A binding fit of a transcript case or an example (source: the
    folder keywords of Runner.folder) and the reference kit's problem."""
    run = runner.folder(name, **source)
    with open(os.path.join(run, script), "rb") as fh:
        answers = fh.read()
    rec, _ = runner.record("binding", run, answers, options)
    prob = vref.Problem("binding", vref.read(os.path.join(run, data)), weight, domains, x0)
    return rec, prob


def binding_three(runner, name, options=()):
    """The three-condition binding fit of the transcripts (weight type 2)."""
    return fit_of(runner, name, {"case": "ref_mq_binding_w2_three"}, "input", "tri.txt", 2,
                  [(0.0, 6.0, 0.05), (0.0, 7.0, 0.1), (0.0, 4.0, 0.05)],
                  [[1.0, 0.0, 0.0, 2.0, 0.0], [1.0, 0.0, 0.0, 1.0, 0.0],
                   [0.5, 0.0, 0.0, 3.0, 0.0]], options)


def exchange_two(runner, name):
    """The two-condition exchange problem of the benchmarks (weight type 1),
    fitted from its start values by Damping Gauss-Newton."""
    bench = os.path.join(runner.source, "bench")
    setup = {}
    x0 = []
    for line in vref.read(os.path.join(bench, "exchange_two.setup")).splitlines():
        if line.startswith("#") or not line.strip():
            continue
        word, *values = line.split()
        if word == "x0":
            x0.append([float(v) for v in values])
        else:
            setup[word] = values
    t0, tf, dt = (float(v) for v in setup["domain"])
    answers = "\n".join(["1", "6", "3", "1", "exchange_two.txt"]
                        + [" ".join(setup["domain"])] * len(x0)
                        + [" ".join(repr(v) for v in row) for row in x0]
                        + ["1", "1", "100", " ".join(setup["start"]), "1", "5", ""])
    run = runner.folder(name, files=[os.path.join(bench, "exchange_two.txt")])
    rec, _ = runner.record("exchange", run, answers.encode())
    prob = vref.Problem("exchange", vref.read(os.path.join(run, "exchange_two.txt")), 1,
                        [(t0, tf, dt)] * len(x0), x0)
    return rec, prob


def binding_user(runner, name, options=()):
    """The binding example under weight type 3 (binding_sd.dat)."""
    return fit_of(runner, name, {"example": "binding"}, "binding_gn.ans", "binding_sd.dat", 3,
                  runkit.BINDING_DOMAIN, runkit.BINDING_X0, options)


def check_reference(rec, prob, sigma_known=False):
    """Every half-width of the record's bands against the reference kit's,
    formed from the record's p alone."""
    bands = rec["bands"]
    check(bands["made"] is True and bands["reason"] is None,
          "bands not made: %r" % bands["reason"])
    p = [par["value"] for par in rec["parameters"]]
    free = [q for q, par in enumerate(rec["parameters"]) if not par["fixed"]]
    check(bands["parameters"] == ["p[%d]" % (q + 1) for q in free],
          "parameters %r, free %r" % (bands["parameters"], free))
    dof = prob.tn - len(free)
    check(bands["dof"] == dof, "dof %r, want %d" % (bands["dof"], dof))
    q_t = float(mpmath.sqrt(2) * mpmath.erfinv(0.95)) if sigma_known else vref.t_quantile_975(dof)
    check(close(bands["quantile"], q_t, 1e-9), "quantile %r, independent %r"
          % (bands["quantile"], q_t))
    ss = mpmath.mpf(prob.ss(p))
    scale = mpmath.mpf(1) if sigma_known else ss / dof
    cov = vref.covariance(prob, p, free)
    strides = [c["stride"] for c in rec["curves"]]
    g_curves, g_data = vref.central_sensitivities(prob, p, free, strides)
    conf = bands["confidence"]
    check(conf["label"] == "95 % confidence, linearised" and conf["pointwise"] is True,
          "confidence %r" % {k: conf[k] for k in ("label", "pointwise")})
    widths = 0
    for k, (cur, band) in enumerate(zip(rec["curves"], conf["curves"])):
        check(band["condition"] == k + 1, "band %d: condition %r" % (k + 1, band["condition"]))
        times, states = prob.trajectory(p, k + 1, cur["stride"])
        check(len(band["lower"]) == prob.m and len(band["upper"]) == prob.m,
              "band %d: %d, %d rows" % (k + 1, len(band["lower"]), len(band["upper"])))
        for a in range(prob.m):
            low, high = band["lower"][a], band["upper"][a]
            check(len(low) == len(high) == len(times) == len(cur["x"][a]),
                  "band %d, x%d: %d, %d values, %d times" % (k + 1, a + 1, len(low), len(high),
                                                            len(times)))
            for j, state in enumerate(states):
                y = state[a]
                g = [g_curves[k][b][j][a] for b in range(len(free))]
                half = float(q_t * mpmath.sqrt(vref.quadratic_form(g, cov) * scale))
                check(close((high[j] + low[j]) / 2, y, 1e-12, 1 + abs(y)),
                      "band %d, x%d at t %r: centre %r, curve %r"
                      % (k + 1, a + 1, times[j], (high[j] + low[j]) / 2, y))
                check(close((high[j] - low[j]) / 2, half, AGREE, 1 + abs(y)),
                      "band %d, x%d at t %r: half-width %r, independent %r"
                      % (k + 1, a + 1, times[j], (high[j] - low[j]) / 2, half))
                widths += half > 1e-6 * (1 + abs(y))
    check(widths > len(rec["curves"]) * prob.m, "only %d half-widths above 0" % widths)
    pred = bands["prediction"]
    check(pred["label"] == "95 % prediction", "prediction label %r" % pred["label"])
    points = pred["points"]
    check(len(points) == len(rec["residuals"]) == prob.tn,
          "%d points, %d residuals, tn %d" % (len(points), len(rec["residuals"]), prob.tn))
    calc = prob.integrate(p)
    s = mpmath.sqrt(scale)
    index = 0
    for K in range(1, prob.nt + 1):
        for i in range(1, prob.nx + 1):
            pt, res = points[index], rec["residuals"][index]
            index += 1
            a = prob.obx[i]
            check(all(pt[key] == res[key] for key in ("condition", "t", "x", "calculated")),
                  "point %d %r, residual %r" % (index, pt, res))
            y = calc[a][K]
            sd = float(vref.new_sd(prob, s, i, K, y))
            check(close(pt["sd_new"], sd, 1e-9), "point %d: sd_new %r, independent %r"
                  % (index, pt["sd_new"], sd))
            g = [g_data[b][a][K] for b in range(len(free))]
            half = float(q_t * mpmath.sqrt(vref.quadratic_form(g, cov) * scale + sd * sd))
            check(close((pt["upper"] + pt["lower"]) / 2, y, 1e-12, 1 + abs(y)),
                  "point %d: centre %r, model %r" % (index, (pt["upper"] + pt["lower"]) / 2, y))
            check(close((pt["upper"] - pt["lower"]) / 2, half, AGREE, 1 + abs(y)),
                  "point %d: half-width %r, independent %r"
                  % (index, (pt["upper"] - pt["lower"]) / 2, half))


def case_threads(a):
    runner = Runner(a)
    env = dict(os.environ, VORNAK_PAR_MIN_STEPS="0", OMP_WAIT_POLICY="passive")
    for name in ("VORNAK_THREADS", "OMP_NUM_THREADS", "VORNAK_LOCKSTEP"):
        env.pop(name, None)
    fits = [("binding", "ref_mq_binding_w2_three", None, "input", ()),
            ("exchange", None, "exchange", "exchange_gn.ans", ("--log", "all", "--fix", "3"))]
    for model, case, example, script, options in fits:
        lines = []
        for threads in ("1", "4", None):
            run = runner.folder("threads-%s-%s" % (model, threads), case=case, example=example)
            with open(os.path.join(run, script), "rb") as fh:
                answers = fh.read()
            here = dict(env)
            if threads:
                here["VORNAK_THREADS"] = threads
            rec, line = runner.record(model, run, answers, options, here)
            check(rec["bands"]["made"] is True, "%s: bands not made: %r"
                  % (model, rec["bands"]["reason"]))
            lines.append(line)
        check(lines[0] == lines[1] == lines[2],
              "%s %s: the records differ between 1, 4 and the default threads"
              % (model, " ".join(options)))


def case_not_made(a):
    runner = Runner(a)
    for case, reason in (("fit_gn_rank_deficient",
                          "the rank of the fit is below the number of free parameters"),
                         ("fit_mq_dof_zero", "there are no degrees of freedom left for the "
                          "residual variance (tn - free <= 0)")):
        run = runner.folder(case, case=case)
        with open(os.path.join(run, "input"), "rb") as fh:
            answers = fh.read()
        rec, _ = runner.record("binding", run, answers)
        bands = rec["bands"]
        check(bands["made"] is False and bands["reason"] == reason,
              "%s: made %r, reason %r" % (case, bands["made"], bands["reason"]))
        check(bands["confidence"] is None and bands["prediction"] is None,
              "%s: bands without made" % case)


def case_reference_binding(a):
    runner = Runner(a)
    rec, prob = binding_three(runner, "binding")
    check_reference(rec, prob)
    rec, prob = binding_three(runner, "binding_log", ("--log", "all", "--fix", "6"))
    check(rec["parameters"][0].get("scale") == "log" and rec["parameters"][5]["fixed"],
          "not on ln p with p[6] held")
    check_reference(rec, prob)


def case_reference_exchange(a):
    runner = Runner(a)
    rec, prob = exchange_two(runner, "exchange")
    check(len(rec["curves"]) == 2 and rec["end"] == "converged",
          "%d conditions, end %r" % (len(rec["curves"]), rec["end"]))
    check_reference(rec, prob)


def case_reference_user(a):
    runner = Runner(a)
    rec, prob = binding_user(runner, "user")
    check(rec["weight_type"] == "user", "weight type %r" % rec["weight_type"])
    check_reference(rec, prob)
    rec, prob = binding_user(runner, "user_known", ("--sigma=known",))
    check(rec.get("sigma") == "known", "sigma %r" % rec.get("sigma"))
    check_reference(rec, prob, sigma_known=True)


def main():
    return runkit.main_of_cases(("exchange", "binding"), globals())


if __name__ == "__main__":
    sys.exit(main())
