#!/usr/bin/env python3
"""Parameters held fixed (--fix LIST).

    fix_test.py --exchange BIN --binding BIN --source DIR --work DIR CASE

  reduced   binding and exchange fits, both methods, with parameters held:
            the held ones print their typed value in every loop and s.d. 0;
            the others, ss, s.d. (over tn minus the free parameters), AIC
            and rank agree with an independent fit of the reduced problem
            (SciPy on the reference kit's discretised model); the record
            marks them fixed, undetermined, with null s.d., CI, covariance
            and correlation rows and columns
  lists     bad lists and a list that holds every parameter: the usage on
            standard error, exit 2, no dialog
  ignored   a listed index beyond the n typed: one line on standard error,
            and the fit runs with the others
  pick_best a batch of a fit with p[3] held and one stopped early: the
            multistart example's pick_best.py counts the held fit, whose
            rank is that of its five free parameters, and not the other
  not_finite  the fast first step of data/bind4fast.txt with k1 held where
            the fixed step is unstable, both methods: the report keeps its
            nan, the record's end is not_finite with the loop's end under
            stopped_by, the integration check is not made and says why, and
            one warning names the condition and a finer interval, which the
            reference kit's integration confirms: finite there, and not at
            twice that interval
"""
import math
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fitkit  # noqa: E402
import runkit  # noqa: E402
from fitkit import check  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import vref  # noqa: E402


def usage(name):
    return ("Usage: %s [--results FILE] [--fix LIST] [--profile[=LIST]] [--log LIST|all]\n"
            "       [--sigma=known|estimated] [--data-steps=truncate|nearest] [--threads N]\n"
            "       [--help] [--version] < ANSWERS\n"
            "Try '%s --help' for more information.\n" % (name, name))


CASES_REDUCED = [
    # model, data, weight, method, held (1-based), typed p
    ("binding", "binding.dat", 2, 2, [3], [1.0, 1.0, 1.0, 1.0, 1.0, 1.0]),
    ("binding", "binding.dat", 2, 1, [2, 5], [1.5, 0.45, 1.0, 0.3, 1.1, 2.0]),
    ("exchange", "exchange.dat", 1, 2, [1], [0.31, 1.0, 1.0]),
    ("exchange", "exchange.dat", 1, 1, [3], [0.5, 0.5, 1.6]),
]


def case_reduced(a):
    for model, data, weight, method, held, p0 in CASES_REDUCED:
        binary = getattr(a, model)
        domain = fitkit.BINDING_DOMAIN if model == "binding" else fitkit.EXCHANGE_DOMAIN
        x0 = fitkit.BINDING_X0 if model == "binding" else fitkit.EXCHANGE_X0
        data_path = os.path.join(a.source, "examples", model, data)
        root = fitkit.scratch(a.work, "reduced-%s-%d" % (model, method), [data_path])
        stdin = fitkit.answers(model, data, weight, method, domain, x0, p0)
        results = os.path.join(root, "results.jsonl")
        fix = ",".join(str(q) for q in held)
        proc = fitkit.run(binary, ["--fix", fix, "--results", results], stdin, root)
        what = "%s --fix %s method %d" % (model, fix, method)
        check(proc.returncode == 0, "%s: status %d %r" % (what, proc.returncode, proc.stderr))
        text = proc.stdout.decode()
        for number, _mark, ps, _ss in vref.loops(text):
            for q in held:
                check(ps[q - 1] == float("%g" % p0[q - 1]),
                      "%s: loop %d prints p[%d] = %r" % (what, number, q, ps[q - 1]))
        rep = vref.parse_report(text)[-1]
        rec = fitkit.records(results)[-1]
        n = len(p0)
        free = [q for q in range(n) if q + 1 not in held]
        prob = fitkit.problem(model, data_path, weight, domain, x0)
        p_ref, ss_ref = fitkit.reduced_fit(prob, p0, free)
        var, _sd, aic = vref.statistics(prob, p_ref, ss_ref, free)
        dof = prob.tn - len(free)
        check("Full rank parameter." in text.split("\n* ")[-1], "%s: not full rank" % what)
        check(rec["rank"] == len(free), "%s: rank %r" % (what, rec["rank"]))
        check(fitkit.rel_close(rep["ss"], ss_ref, 1e-5), "%s: ss %r, reduced fit %r"
              % (what, rep["ss"], ss_ref))
        check(abs(rep["aic"] - aic) <= 1e-3 * abs(aic) + 1e-3, "%s: AIC %r, reduced fit %r"
              % (what, rep["aic"], aic))
        for q in range(n):
            par = rec["parameters"][q]
            if q + 1 in held:
                check(rep["p"][q] == float("%g" % p0[q]) and rep["sd"][q] == 0,
                      "%s: held p[%d] = %r s.d. %r" % (what, q + 1, rep["p"][q], rep["sd"][q]))
                check(par["value"] == p0[q], "%s: record p[%d] = %r" % (what, q + 1,
                                                                       par["value"]))
                check(par["fixed"] is True and par["determined"] is False and par["sd"] is None
                      and par["ci95"] is None, "%s: record of held p[%d]: %r" % (what, q + 1,
                                                                               par))
                for key in ("covariance", "correlation"):
                    check(all(v is None for v in rec[key][q])
                          and all(row[q] is None for row in rec[key]),
                          "%s: %s of held p[%d] not null" % (what, key, q + 1))
                continue
            check(par["fixed"] is False and par["determined"] is True,
                  "%s: record of free p[%d]: %r" % (what, q + 1, par))
            check(fitkit.rel_close(par["value"], p_ref[q], 2e-4),
                  "%s: p[%d] = %r, reduced fit %r" % (what, q + 1, par["value"], p_ref[q]))
            sd_ref = math.sqrt(var[q] * ss_ref / dof)
            check(fitkit.rel_close(par["sd"], sd_ref, 5e-4), "%s: s.d. of p[%d] = %r, reduced "
                  "fit %r over %d degrees of freedom" % (what, q + 1, par["sd"], sd_ref, dof))


def case_lists(a):
    for model in ("binding", "exchange"):
        binary = getattr(a, model)
        name = "vornak_" + model
        n = fitkit.COUNTS[model][1]
        bad = [["--fix", ""], ["--fix", "0"], ["--fix", str(n + 1)], ["--fix", "1,"],
               ["--fix", ",1"], ["--fix", "1,,2"], ["--fix", "1,1"], ["--fix", "-1"],
               ["--fix", "+1"], ["--fix", "1 2"], ["--fix", "x"], ["--fix", "99999999999"],
               ["--fix", ",".join(str(q) for q in range(1, n + 1))], ["--fix"],
               ["--profile=0"], ["--profile=%d" % (n + 1)], ["--profile="],
               ["--profile=1;2"], ["--profile", "1"],
               ["--fix", "1", "--profile=1"]]
        for args in bad:
            proc = fitkit.run(binary, args, b"2\n", a.work)
            err = proc.stderr.decode()
            check(proc.returncode == 2, "%s %r: status %d" % (name, args, proc.returncode))
            check(proc.stdout == b"", "%s %r: the dialog started" % (name, args))
            check(err.endswith(usage(name)) and err.count("\n") == 5,
                  "%s %r: standard error %r" % (name, args, err))


def case_ignored(a):
    data_path = os.path.join(a.source, "examples", "binding", "binding.dat")
    root = fitkit.scratch(a.work, "ignored", [data_path])
    p0 = [1.0, 1.0, 1.0, 1.0, 1.0, 1.0]
    stdin = fitkit.answers("binding", "binding.dat", 2, 2, fitkit.BINDING_DOMAIN,
                           fitkit.BINDING_X0, p0)
    plain = fitkit.run(a.binding, ["--fix", "3"], stdin, root)
    five = fitkit.answers("binding", "binding.dat", 2, 2, fitkit.BINDING_DOMAIN,
                          fitkit.BINDING_X0, p0, n=5)
    held = fitkit.run(a.binding, ["--fix", "3,6"], five, root)
    err = held.stderr.decode().split("\n")
    check("--fix: parameter 6 is ignored: the fit has 5 parameters." in err,
          "standard error %r" % held.stderr)
    check(held.returncode == 0 and "Final p[3] = 1  s.d. = 0" in held.stdout.decode(),
          "p[3] is not held with n = 5: %r" % held.stdout[-600:])
    check(plain.stderr == b"", "standard error %r" % plain.stderr)


def case_pick_best(a):
    import subprocess
    data_path = os.path.join(a.source, "examples", "binding", "binding.dat")
    root = fitkit.scratch(a.work, "pick_best", [data_path])
    p0 = [1.0, 1.0, 1.0, 1.0, 1.0, 1.0]
    batch = os.path.join(root, "batch.jsonl")
    for options, maxloop in ((["--fix", "3"], 100), ([], 1)):
        stdin = fitkit.answers("binding", "binding.dat", 2, 2, fitkit.BINDING_DOMAIN,
                               fitkit.BINDING_X0, p0, maxloop=maxloop)
        run = fitkit.run(a.binding, options + ["--results", batch], stdin, root)
        check(run.returncode == 0, "the fit %s: status %d" % (options, run.returncode))
    held, stopped = fitkit.records(batch)
    check(held["end"] == "converged" and held["rank"] == 5 and held["n"] == 6
          and stopped["end"] != "converged", "the records: %r, %r" % (
              [held[k] for k in ("end", "rank", "n")], stopped["end"]))
    script = os.path.join(a.source, "examples", "multistart", "pick_best.py")
    proc = subprocess.run([sys.executable, script, "batch.jsonl"], cwd=root,
                          capture_output=True, text=True, timeout=60)
    lines = proc.stdout.splitlines()
    check(proc.returncode == 0 and proc.stderr == "" and len(lines) > 3
          and "(not counted)" not in lines[0] and "(not counted)" in lines[1]
          and lines[3].startswith("best: batch.jsonl  ss = %r" % held["ss"]),
          "pick_best.py: status %d\n%s%s" % (proc.returncode, proc.stdout, proc.stderr))


FAST_X0 = [[1.0, 0.0, 0.0, x4, 0.0] for x4 in (0.5, 1.0, 2.0, 4.0)]


def case_not_finite(a):
    # The fast first step of data/bind4fast.txt with k1 held far above its
    # truth (200): k1 x4 dt leaves the stability of the fixed step at 1/1024.
    data = "bind4fast.txt"
    data_path = os.path.join(HERE, "data", data)
    dt = 1.0 / 1024
    domain = [(0.0, 10.25, dt)] * 4
    with open(data_path) as fh:
        text = fh.read()
    for method, p1, stopped in ((2, 1000.0, "lambda_limit"), (1, 2000.0, "converged")):
        what = "method %d, p[1] held at %g" % (method, p1)
        root = fitkit.scratch(a.work, "not_finite-%d" % method, [data_path])
        results = os.path.join(root, "results.jsonl")
        stdin = fitkit.answers("binding", data, 3, method, domain, FAST_X0,
                               [p1, 1.0, 1.0, 0.2, 1.0, 2.0])
        proc = fitkit.run(a.binding, ["--fix", "1", "--results", results], stdin, root)
        check(proc.returncode == 0, "%s: status %d" % (what, proc.returncode))
        check(b"Final s.s. = nan\n" in proc.stdout, "%s: the report %r" % (what, proc.stdout[-400:]))
        rec = fitkit.records(results)[-1]
        check(rec["end"] == "not_finite" and rec["stopped_by"] == stopped,
              "%s: end %r, stopped_by %r" % (what, rec["end"], rec.get("stopped_by")))
        chk = rec["integration_check"]
        check(chk == {"made": False, "max_change": None, "relative": None, "fine_enough": None,
                      "condition": None,
                      "reason": "the values at the final parameters are not finite"},
              "%s: integration_check %r" % (what, chk))
        err = proc.stderr.decode()
        lines = [ln for ln in err.split("\n") if ln]
        check(len(lines) == 1 and lines == rec["warnings"], "%s: stderr %r, warnings %r"
              % (what, err, rec["warnings"]))
        import re
        said = re.fullmatch(r"Warning: the fit ended with values that are not finite \(ss = nan\), "
                            r"not a result: the integration first is not finite in condition "
                            r"(\d+), at t = (\S+); a computing interval of (\S+) \(1/(\d+) of "
                            r"the one given\) keeps it finite there\.", lines[0])
        check(said is not None, "%s: the warning %r" % (what, lines[0]))
        k, t, finer, factor = int(said[1]), float(said[2]), float(said[3]), int(said[4])
        check(fitkit.rel_close(finer, dt / factor, 1e-5), "%s: %r is not 1/%d of %r"
              % (what, finer, factor, dt))
        # The reference kit at the record's parameters: the first value that
        # is not finite is where the warning says; condition k is finite at
        # dt / factor and not at twice that.
        p = [q["value"] for q in rec["parameters"]]
        check(all(v is not None for v in p), "%s: parameters %r" % (what, p))
        at_dt = vref.Problem("binding", text, 3, domain, FAST_X0).integrate(p)
        first = next(K for K in range(1, 161)
                     if not all(math.isfinite(at_dt[x][K]) for x in range(1, 6)))
        check((first - 1) // 40 + 1 == k and (first - 1) % 40 * 0.25 + 0.25 == t,
              "%s: the reference is first not finite at point %d" % (what, first))
        for f, finite in ((factor, True), (factor // 2, False)):
            if f < 1 or (f == 1 and not finite):
                continue
            calc = vref.Problem("binding", text, 3, [(0.0, 10.25, dt / f)] * 4,
                                FAST_X0).integrate(p)
            ok = all(math.isfinite(calc[x][K]) for x in range(1, 6)
                     for K in range((k - 1) * 40 + 1, k * 40 + 1))
            check(ok == finite, "%s: the reference in condition %d at dt/%d: finite %r"
                  % (what, k, f, ok))


def main():
    return runkit.main_of_cases(("exchange", "binding"), globals(), passed="ok")


if __name__ == "__main__":
    sys.exit(main())
