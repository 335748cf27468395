#!/usr/bin/env python3
"""Profile likelihoods (--profile, --profile=LIST).

    profile_test.py --exchange BIN --binding BIN --linear BIN --source DIR
                    --work DIR CASE

  reference     three noisy three-condition binding sets (data/, made by
                gen_profile_data.py): the profile intervals against an
                independent computation of the same definition, the
                reference kit's own Gill integration and SciPy's optimiser
                refitting on a grid of its own and locating each crossing
                with brentq, to 2 % of the interval's width; the sides that
                reach zero, the verdicts, ss_min, the threshold and its F
                quantile (SciPy)
  linear        a test-only model linear in p: each profile interval equals
                the Wald interval to 1e-6 of its half-width, every walked
                point lies on the parabola of the covariance
  stdout        standard output and the dialog's files are byte for byte
                those without --profile, for both methods; the record waits
                for the profiles and holds them; without --profile the
                record has no profiles key; the table on standard error
                agrees with the record
  threads       the records, the band of the profiles among them, are
                byte-identical at 1, 2, 3, 4 and 8 threads and the default,
                the passes forced parallel or not
  trap          a trap inside one chain (the linear model's guarded square
                root past a chosen p1): that side ends "trap", the verdict
                is "not determined", the other chains and the dialog are
                unchanged
  failed_refit  a refit made to fail (VORNAK_TEST_FAIL_REFIT) before a
                crossing or at the point past it, on the linear model: the
                walk goes on from the last converged point, and the interval
                ends equal those without the failure; the first refit of a
                crossing search made to fail, its ss PL there (Marquardt) or
                above it (Damping Gauss-Newton, damping 0.5): it moves no end
                of the bracket, the side crosses, and its end is that
                without the failure to the crossing's tolerance
  fast          a fast first step (data/bind4fast.txt, k1 = 200, k1 x4 up to
                800/s, weight type 3) at intervals 1/1024 and 1/4096: p[1],
                outside the rank, is profiled with no s.d.; neither p[1] nor
                p[2] is identifiable; p[2]'s upper side ends open or at the
                step, its lower end within 1e-3 of where refits with SciPy's
                LSODA put it
  interrupted   SIGINT while the profiles run: the record is written with
                what was done (sides "interrupted", their points kept), the
                table on standard error, the stop message, and the program
                ends by the signal without going on with the dialog
  stop_points   a stop signal at the walks' pause points (the testing aid
                VORNAK_TEST_PROFILE_PAUSE): inside the first refit, that
                refit is no point and every side ends "interrupted" with no
                point walked; before the first refit of a crossing search,
                that side ends "interrupted" with its walk past the
                threshold and no crossing; the table, the record and the
                stop message, and the program ends by the signal; on 4
                threads, the sides stopped are interrupted and their
                parameters not determined
  progress      on a terminal's standard error the progress line names the
                parameters being profiled, with rising percentages
  merge         doc/batches.md's batch of --profile=K, K = 1..6, through GNU
                parallel on this machine, merged by merge_profiles.py: the
                record is that of one run with --profile, the band of the
                profiles included, also for a fit whose profiles find a
                better optimum; a part left without a record, records of
                another fit and bands that do not merge are refused
  not_profiled  a fit with tn - n <= 0: one line on standard error per
                parameter that cannot be profiled, the record says why; a
                rank-deficient fit: the parameters outside the rank are
                profiled by factors out to 1e6 and 1e-6 of their values,
                structurally non-identifiable, with no s.d. or Wald interval
                in the record and one line on standard error each
  band          the band from the profiles of a three-condition binding fit
                (data/bind3a.txt, one side ending at the step), with
                --profile, with --profile=2,4 and with a walk point made to
                fail (VORNAK_TEST_FAIL_REFIT): it holds the fit's curves,
                and it is the envelope that the reference kit's own Gill
                integration gives at the fit and at every point of the
                record that is converged, within the threshold and not of
                a side that ended at the step, to 1e-12; points beyond the
                threshold, points of the step side and the refit that did
                not converge each lie outside it somewhere, so leaving them
                out is seen; the crossing searches' points lie between the
                last walked point within the threshold and the bound; the
                band of --profile=2,4 names those two and lies within that
                of all
  open          a fast first equilibrium that the data see only at its end
                (data/bind2f.txt): p[2] may grow with p[1] without bound, so
                its upper side ends "open" with a null end and the verdict
                "practically non-identifiable", while its lower side
                crosses; the reference kit's own refits show PL - ss_min
                below the threshold at the walk's last point and at the far
                limit of the walk, and equal to it at the lower end
"""
import json
import math
import os
import sys

from scipy import optimize, stats

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fitkit  # noqa: E402
from fitkit import check  # noqa: E402
import runkit  # noqa: E402

DOMAIN3 = [(0.0, 6.25, 0.0625)] * 3
SETS = {
    "bind3.txt": [1.2, 0.4, 1.8, 0.15, 1.0, 2.0],
    "bind3z.txt": [1.2, 0.4, 1.8, 0.05, 1.0, 2.0],
    "bind3a.txt": [1.2, 0.4, 4.0, 0.01, 1.0, 2.0],
}
PROFILE_KEYS = ["ss_min", "delta", "quantile", "dof", "provisional", "better_fit", "parameters",
                "band"]
PARAMETER_KEYS = ["name", "value", "sd", "wald", "verdict", "reason", "ci95", "down", "up",
                  "points", "crossing_points"]
POINT_KEYS = ["side", "v", "ss", "p", "end", "iterations"]


def fit_with_profiles(a, name, binary, data_path, stdin, args=(), env=None):
    root = fitkit.scratch(a.work, name, [data_path])
    results = os.path.join(root, "results.jsonl")
    proc = fitkit.run(binary, ["--results", results] + list(args), stdin, root, env=env)
    check(proc.returncode == 0, "%s: status %d %r" % (name, proc.returncode, proc.stderr[-300:]))
    return proc, fitkit.records(results)


def check_shape(prof, n):
    check(list(prof) == PROFILE_KEYS, "profiles keys %r" % list(prof))
    for pp in prof["parameters"]:
        check(list(pp) == PARAMETER_KEYS, "parameter keys %r" % list(pp))
        vs = [pt["v"] for pt in pp["points"]]
        check(vs == sorted(vs), "%s: points not in increasing v" % pp["name"])
        for pt in pp["points"]:
            check(list(pt) == POINT_KEYS and len(pt["p"]) == n, "point %r" % pt)
        for pt in pp["crossing_points"]:
            check(list(pt) == POINT_KEYS and len(pt["p"]) == n and pt["side"] in ("down", "up")
                  and pt["ss"] - prof["ss_min"] <= prof["delta"], "crossing point %r" % pt)


# ------------------------------------------------------------ the reference

class ReferenceProfile:
    """PL_k(v) by SciPy's Levenberg-Marquardt on the reference kit's Gill
    integration, each refit started from the nearest point refitted before."""

    def __init__(self, prob, p_hat):
        self.prob = prob
        self.n = len(p_hat)
        self.p_hat, self.ss_min = fitkit.reduced_fit(prob, p_hat, list(range(self.n)))
        self.dof = prob.tn - self.n
        self.quantile = stats.f.ppf(0.95, 1, self.dof)
        self.delta = self.quantile * self.ss_min / self.dof
        self.known = {}

    def pl(self, k, v):
        near = min(self.known.get(k, {(self.p_hat[k],): self.p_hat}).items(),
                   key=lambda kv: abs(kv[0][0] - v))[1]
        start = list(near)
        start[k] = v
        free = [q for q in range(self.n) if q != k]
        p, ss = fitkit.reduced_fit(self.prob, start, free)
        self.known.setdefault(k, {})[(v,)] = p
        return ss - self.ss_min

    def side(self, k, direction, scale):
        """('crossed', v) or ('zero', None), walking a grid of its own:
        steps of scale/3 from p^, towards zero at most halfway each time."""
        v0 = self.p_hat[k]
        prev = v0
        step = scale / 3
        for _ in range(400):
            v = prev + direction * step
            if v * v0 <= 0 or abs(v) < abs(prev) / 2:
                v = prev / 2
            g = self.pl(k, v) - self.delta
            if g > 0:
                root = optimize.brentq(lambda x: self.pl(k, x) - self.delta, prev, v,
                                       xtol=1e-9 * max(abs(v), scale), rtol=1e-12)
                return "crossed", root
            if abs(v) < 1e-6 * abs(v0):
                return "zero", None
            prev = v
        return "open", None


def step_confirmed(ref, prob_half, k, pp, direction, delta, what):
    """A side that ended at the step: at the value its reason names, the
    reference's refit at the given interval and the same parameters at half
    of it differ in ss by more than delta / 10, or by a weighted calculated
    value of 0.1 times the RMS weighted residual or more."""
    import re
    named = [float(v) for v in re.findall(r"at p\[%d\] = (\S+) the computing interval"
                                          % (k + 1), pp["reason"] or "")]
    here = [v for v in named if (v - pp["value"]) * direction > 0]
    check(len(here) == 1, "%s: side %+d at the step, reason %r" % (what, direction, pp["reason"]))
    v = here[0]
    ref.pl(k, v)
    p = ref.known[k][(v,)]
    ss, ss_half = ref.prob.ss(p), prob_half.ss(p)
    calc, half = ref.prob.observed_calc(p), prob_half.observed_calc(p)
    rms = math.sqrt(ss / ref.prob.tn)
    change = max(abs(calc[i][K] - half[i][K]) * ref.prob.wt[i][K]
                 for i in range(1, ref.prob.nx + 1) for K in range(1, ref.prob.nt + 1))
    check(abs(ss_half - ss) > delta / 10 or change >= 0.1 * rms,
          "%s: at the step v = %r, ss %r at half the interval %r (delta %r), change %r of %r"
          % (what, v, ss, ss_half, delta, change, rms))
    print("%s: side %+d at the step at %.6g: ss %.6g, at half the interval %.6g, delta %.4g"
          % (what, direction, v, ss, ss_half, delta))


def case_reference(a):
    worst = 0.0
    for data, p0 in SETS.items():
        data_path = os.path.join(HERE, "data", data)
        stdin = fitkit.answers("binding", data, 1, 2, DOMAIN3, fitkit.BINDING_X0, p0)
        _proc, recs = fit_with_profiles(a, "reference-" + data, a.binding, data_path, stdin,
                                        ["--profile"])
        rec = recs[-1]
        prof = rec["profiles"]
        check_shape(prof, 6)
        prob = fitkit.problem("binding", data_path, 1, DOMAIN3, fitkit.BINDING_X0)
        ref = ReferenceProfile(prob, p0)
        prob_half = fitkit.problem("binding", data_path, 1,
                                   [(t0, tf, dt / 2) for t0, tf, dt in DOMAIN3], fitkit.BINDING_X0)
        check(fitkit.rel_close(prof["ss_min"], ref.ss_min, 1e-6), "%s: ss_min %r, reference %r"
              % (data, prof["ss_min"], ref.ss_min))
        check(prof["dof"] == ref.dof and fitkit.rel_close(prof["quantile"], ref.quantile, 1e-12),
              "%s: quantile %r dof %r, SciPy %r" % (data, prof["quantile"], prof["dof"],
                                                   ref.quantile))
        check(fitkit.rel_close(prof["delta"], ref.delta, 1e-6), "%s: delta %r, reference %r"
              % (data, prof["delta"], ref.delta))
        check(not prof["provisional"] and prof["better_fit"] is None, "%s: provisional" % data)
        asymmetric = 0
        for k, pp in enumerate(prof["parameters"]):
            what = "%s %s" % (data, pp["name"])
            check(pp["name"] == "p[%d]" % (k + 1), "%s: order" % what)
            scale = (pp["wald"][1] - pp["wald"][0]) / 2
            ends = []
            for direction, word, bound in ((-1, pp["down"], pp["ci95"][0]),
                                           (1, pp["up"], pp["ci95"][1])):
                ref_word, ref_bound = ref.side(k, direction, scale)
                if word == "step" and ref_word == "crossed":
                    # The reference kit integrates with the same step, so it
                    # crosses there too; its own refit shows that half the
                    # interval changes PL by more than the step allows.
                    step_confirmed(ref, prob_half, k, pp, direction, prof["delta"], what)
                    ends.append((None, ref_bound))
                    continue
                check(word == ref_word, "%s: side %+d ends %r, reference %r"
                      % (what, direction, word, ref_word))
                ends.append((bound, ref_bound))
            lo = ends[0][1] if ends[0][1] is not None else 0.0
            hi = ends[1][1] if ends[1][1] is not None else 0.0
            width = hi - lo
            for (bound, ref_bound), word in zip(ends, (pp["down"], pp["up"])):
                if word == "step":
                    check(bound is None, "%s: bound %r at the step" % (what, bound))
                    continue
                if ref_bound is None:
                    check(bound is None, "%s: bound %r where the reference reaches zero"
                          % (what, bound))
                    continue
                err = abs(bound - ref_bound) / width
                worst = max(worst, err)
                check(err <= 0.02, "%s: bound %r, reference %r (%.3g of the width)"
                      % (what, bound, ref_bound, err))
            words = (pp["down"], pp["up"])
            want = "identifiable" if words == ("crossed", "crossed") else \
                "practically non-identifiable"
            if "step" in words:
                want = "not determined"
            check(pp["verdict"] == want, "%s: verdict %r" % (what, pp["verdict"]))
            # Every walked point is a profile point: PL(v) to the reference's.
            pts = [pt for pt in pp["points"] if pt["side"] != "fit"]
            for pt in (pts[0], pts[-1]):
                ref_rise = ref.pl(k, pt["v"])
                check(abs(pt["ss"] - ref.ss_min - ref_rise) <= 1e-3 * prof["delta"],
                      "%s: PL(%r) - ss_min = %r, reference %r" % (what, pt["v"],
                                                                 pt["ss"] - ref.ss_min,
                                                                 ref_rise))
            if None not in pp["ci95"]:
                down = pp["value"] - pp["ci95"][0]
                up = pp["ci95"][1] - pp["value"]
                if max(down, up) > 1.2 * min(down, up):
                    asymmetric += 1
            elif "step" in words and pp["ci95"] != [None, None]:
                # One end at the step: the other against the Wald half-width.
                end = [e for e in pp["ci95"] if e is not None][0]
                if abs(abs(end - pp["value"]) - scale) > 0.2 * scale:
                    asymmetric += 1
        check(asymmetric >= 2, "%s: only %d clearly asymmetric intervals" % (data, asymmetric))
    print("largest difference from the reference: %.2g of the interval's width" % worst)


# ------------------------------------------------------------ linear model

def linear_data(noise_seed=3, c1=0.0):
    import random
    rnd = random.Random(noise_seed)
    times = [0.5 * k for k in range(1, 13)]
    lines = ["1 1 1", "1", str(len(times)), "%r %d" % (c1, len(times))]
    for t in times:
        x1 = 0.5 + 1.5 * t - 0.4 * t * t / 2 + 0.05 * t ** 3 / 3
        lines.append("%r %.6g" % (t, x1 + rnd.gauss(0, 0.05)))
    return "\n".join(lines) + "\n"


def linear_answers(p0, method=2, c1=0.0, damp="1.0"):
    lines = [str(method), "2", "3", "1", "lin.txt", "0 6.25 0.0625", "0.5 0.0", "1"]
    if method == 1:
        lines.append(damp)
    lines += ["100", " ".join(repr(v) for v in p0), "2", "5", ""]
    return "\n".join(lines).encode()


def linear_run(a, name, c1=0.0, method=2, args=("--profile",), env=None, damp="1.0"):
    root = os.path.join(a.work, name)
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "lin.txt"), "w") as fh:
        fh.write(linear_data(c1=c1))
    results = os.path.join(root, "results.jsonl")
    if os.path.exists(results):
        os.remove(results)
    proc = fitkit.run(a.linear, ["--results", results] + list(args),
                      linear_answers([1.0, 1.0, 1.0], method, c1, damp), root, env=env)
    check(proc.returncode == 0, "%s: status %d %r" % (name, proc.returncode, proc.stderr))
    return proc, fitkit.records(results)[-1]


def case_linear(a):
    for method in (1, 2):
        _proc, rec = linear_run(a, "linear-%d" % method, method=method)
        prof = rec["profiles"]
        check_shape(prof, 3)
        cov = rec["covariance"]
        for k, pp in enumerate(prof["parameters"]):
            what = "method %d %s" % (method, pp["name"])
            check(pp["verdict"] == "identifiable", "%s: %r" % (what, pp["verdict"]))
            half = (pp["wald"][1] - pp["wald"][0]) / 2
            for end, wald in zip(pp["ci95"], pp["wald"]):
                check(abs(end - wald) <= 1e-6 * half, "%s: profile end %r, Wald %r (%.3g of "
                      "the half-width)" % (what, end, wald, abs(end - wald) / half))
            # PL - ss_min = (v - p^)^2 / C_kk exactly, for a model linear in p.
            for pt in pp["points"]:
                want = (pt["v"] - pp["value"]) ** 2 / cov[k][k]
                check(abs(pt["ss"] - prof["ss_min"] - want) <= 1e-6 * prof["delta"],
                      "%s: PL(%r) - ss_min = %r, parabola %r" % (what, pt["v"],
                                                               pt["ss"] - prof["ss_min"], want))


# ------------------------------------------------------------ the dialog

def case_stdout(a):
    data_path = os.path.join(HERE, "data", "bind3.txt")
    for method in (1, 2):
        stdin = fitkit.answers("binding", "bind3.txt", 1, method, DOMAIN3, fitkit.BINDING_X0,
                               SETS["bind3.txt"], extra="3\n2\nreport.txt\n")
        runs = {}
        for label, args in (("plain", []), ("profile", ["--profile"]),
                            ("one", ["--profile=3"])):
            root = fitkit.scratch(a.work, "stdout-%d-%s" % (method, label), [data_path])
            results = os.path.join(root, "results.jsonl")
            proc = fitkit.run(a.binding, ["--results", results] + args, stdin, root)
            with open(os.path.join(root, "report.txt"), "rb") as fh:
                report = fh.read()
            runs[label] = (proc, fitkit.records(results), report)
        plain = runs["plain"]
        check("profiles" not in plain[1][0], "a record without --profile has profiles")
        for label in ("profile", "one"):
            proc, recs, report = runs[label]
            check(proc.stdout == plain[0].stdout, "method %d %s: standard output differs"
                  % (method, label))
            check(report == plain[2], "method %d %s: the report file differs" % (method, label))
            check(proc.returncode == plain[0].returncode == 0, "status")
            rec = recs[0]
            check(len(recs) == 1 and {k: v for k, v in rec.items() if k != "profiles"}
                  == plain[1][0], "method %d %s: the record differs beyond profiles"
                  % (method, label))
            check(list(rec)[-1] == "profiles", "profiles is not the last key")
            prof = rec["profiles"]
            names = [pp["name"] for pp in prof["parameters"]]
            check(names == (["p[3]"] if label == "one" else ["p[%d]" % q for q in range(1, 7)]),
                  "profiled %r" % names)
            err = proc.stderr.decode()
            table = err[err.index("Profile likelihood, 95 %"):].split("\n")
            check(table[0] == "Profile likelihood, 95 %%: ss = %s, threshold %s above it "
                  "(tn - n = %d, F = %s)" % (fitkit_g(prof["ss_min"]), fitkit_g(prof["delta"]),
                                           prof["dof"], fitkit_g(prof["quantile"])),
                  "table head %r" % table[0])
            for line, pp in zip(table[1:], prof["parameters"]):
                want = "  %s = %s  Wald [%s, %s]  profile [%s, %s]  %s" % (
                    pp["name"], fitkit_g(pp["value"]), fitkit_g(pp["wald"][0]),
                    fitkit_g(pp["wald"][1]), fitkit_g(pp["ci95"][0]), fitkit_g(pp["ci95"][1]),
                    pp["verdict"])
                check(line == want, "table line %r, record %r" % (line, want))
            check(table[len(prof["parameters"]) + 1] == "", "more after the table: %r" % table)


def fitkit_g(v):
    return "%g" % v


def case_threads(a):
    data_path = os.path.join(HERE, "data", "bind3z.txt")
    stdin = fitkit.answers("binding", "bind3z.txt", 1, 2, DOMAIN3, fitkit.BINDING_X0,
                           SETS["bind3z.txt"])
    lines = {}
    for threads in ("1", "2", "3", "4", "8", ""):
        for forced in ("", "0"):
            env = {"VORNAK_THREADS": threads} if threads else {}
            if forced:
                env["VORNAK_PAR_MIN_STEPS"] = forced
            name = "threads-%s-%s" % (threads or "default", forced or "default")
            root = fitkit.scratch(a.work, name, [data_path])
            results = os.path.join(root, "results.jsonl")
            proc = fitkit.run(a.binding, ["--profile", "--results", results], stdin, root,
                              env=env)
            check(proc.returncode == 0, "%s: status %d" % (name, proc.returncode))
            with open(results, "rb") as fh:
                lines[name] = (fh.read(), proc.stdout, proc.stderr)
    first = lines["threads-1-default"]
    band = fitkit.records(os.path.join(a.work, "threads-1-default", "results.jsonl"))[-1][
        "profiles"]["band"]
    check(band is not None and band["points"] > 0, "no band of the profiles: %r" % band)
    for name, got in lines.items():
        check(got == first, "%s: the record or the output differs from one thread" % name)


def case_trap(a):
    # p1's fit is near 0.5 with a Wald half-width of about 0.05; the model
    # traps for p1 above c1.
    _proc, plain = linear_run(a, "trap-none", c1=0.0)
    pp1 = plain["profiles"]["parameters"][0]
    c1 = pp1["value"] + 0.5 * (pp1["wald"][1] - pp1["value"])
    proc_plain, rec_plain = linear_run(a, "trap-plain", c1=c1, args=())
    proc, rec = linear_run(a, "trap", c1=c1)
    check(proc.stdout == proc_plain.stdout, "the dialog differs with a trap in a chain")
    prof = rec["profiles"]
    p1, p2, p3 = prof["parameters"]
    check(p1["up"] == "trap" and p1["ci95"][1] is None and p1["verdict"] == "not determined",
          "p[1]: %r %r %r" % (p1["up"], p1["ci95"], p1["verdict"]))
    check(p1["down"] == "crossed" and p1["ci95"][0] is not None, "p[1] down: %r" % p1["down"])
    check(all(pt["v"] < c1 for pt in p1["points"]), "a point past the trap was kept")
    for pp in (p2, p3):
        check(pp["verdict"] in ("identifiable", "not determined"), "%s: %r" % (pp["name"],
                                                                         pp["verdict"]))
    # The down side of p[1] does not see the trap: it is the one without it.
    check(p1["ci95"][0] == pp1["ci95"][0] or abs(p1["ci95"][0] - pp1["ci95"][0]) <= 1e-9,
          "p[1] down %r, without the trap %r" % (p1["ci95"][0], pp1["ci95"][0]))
    err = proc.stderr.decode()
    check("profile [%g, trap]  not determined" % p1["ci95"][0] in err, "stderr %r" % err)


def case_failed_refit(a):
    # The test aid VORNAK_TEST_FAIL_REFIT=K:SIDE:I gives walk point I of
    # that side a maximum loop of 1, so that its refit ends without
    # converging.  Before the crossing and at the point past it, the walk
    # goes on from the last converged point, and the interval ends are
    # those of the run without the failure.
    _proc, plain = linear_run(a, "failed-none")
    plain_pp = {pp["name"]: pp for pp in plain["profiles"]["parameters"]}
    delta = plain["profiles"]["delta"]
    ss_min = plain["profiles"]["ss_min"]
    cases = []
    for name, side in (("p[1]", "up"), ("p[2]", "down")):
        pts = [pt for pt in plain_pp[name]["points"] if pt["side"] == side]
        if side == "down":
            pts = pts[::-1]
        crossing = next(i for i, pt in enumerate(pts, 1) if pt["ss"] - ss_min > delta)
        check(crossing >= 3, "%s %s crosses at walk point %d" % (name, side, crossing))
        cases += [(name, side, 2, "before the crossing"), (name, side, crossing, "past it")]
    for name, side, point, where in cases:
        k = int(name[2:-1])
        what = "%s %s, refit %d failed (%s)" % (name, side, point, where)
        env = {"VORNAK_TEST_FAIL_REFIT": "%d:%s:%d" % (k, side, point)}
        _proc, rec = linear_run(a, "failed-%d-%s-%d" % (k, side, point), env=env)
        pp = {q["name"]: q for q in rec["profiles"]["parameters"]}[name]
        pts = [pt for pt in pp["points"] if pt["side"] == side]
        if side == "down":
            pts = pts[::-1]
        check(len(pts) > point and pts[point - 1]["end"] == "loop_maximum",
              "%s: walked %r" % (what, [(pt["v"], pt["end"]) for pt in pts]))
        check(all(pt["end"] == "converged" for i, pt in enumerate(pts, 1) if i != point),
              "%s: another refit failed" % what)
        check(pp[side] == "crossed" and pp["verdict"] == "identifiable",
              "%s: %r %r" % (what, pp[side], pp["verdict"]))
        half = (pp["wald"][1] - pp["wald"][0]) / 2
        for end, want in zip(pp["ci95"], plain_pp[name]["ci95"]):
            check(abs(end - want) <= 1e-6 * half, "%s: ends %r, without the failure %r"
                  % (what, pp["ci95"], plain_pp[name]["ci95"]))

    # VORNAK_TEST_FAIL_REFIT=K:SIDE:crossing:I fails refit I of that side's
    # crossing search.  Such a refit moves neither end of the bracket, so
    # the end is located from converged refits alone, though by others than
    # without the failure: it agrees with that run's to the tolerance the
    # crossing is located to, 1e-4 max(s.d., |v|) (the final bracket holds
    # the crossing in both).  Under Marquardt the one loop of the failed
    # refit reaches the minimum of this linear model, so that refit is
    # kept among the crossing points, marked.  Under Damping Gauss-Newton
    # with a damping factor of 0.5 it goes half the way and its ss lies
    # above PL; taken as PL, the first such refit, inside the interval,
    # would look past the threshold and end the bracket there.
    worst = 0.0
    for method, damp in ((2, "1.0"), (1, "0.5")):
        _proc, plain = linear_run(a, "failed-crossing-none-%d" % method, method=method, damp=damp)
        plain_pp = {pp["name"]: pp for pp in plain["profiles"]["parameters"]}
        sides = (("p[1]", "up"),) if method == 2 else (("p[1]", "up"), ("p[2]", "down"),
                                                       ("p[3]", "up"))
        for name, side in sides:
            k, j = int(name[2:-1]), ("down", "up").index(side)
            what = "method %d %s %s, crossing refit 1 failed" % (method, name, side)
            env = {"VORNAK_TEST_FAIL_REFIT": "%d:%s:crossing:1" % (k, side)}
            _proc, rec = linear_run(a, "failed-crossing-%d-%d-%s" % (method, k, side),
                                    method=method, env=env, damp=damp)
            pp = {q["name"]: q for q in rec["profiles"]["parameters"]}[name]
            want = plain_pp[name]
            check(pp["points"] == want["points"], "%s: the walk differs" % what)
            check(pp[side] == "crossed" and pp["verdict"] == "identifiable",
                  "%s: %r %r" % (what, pp[side], pp["verdict"]))
            located = [pt for pt in pp["crossing_points"] if pt["side"] == side]
            before = [pt for pt in want["crossing_points"] if pt["side"] == side]
            check(located != before, "%s: the crossing search is that without the failure"
                  % what)
            if method == 2:
                check(located[0]["end"] == "loop_maximum", "%s: crossing points %r"
                      % (what, located))
            tol = 1e-4 * max(want["sd"], abs(want["ci95"][j]))
            diff = abs(pp["ci95"][j] - want["ci95"][j])
            check(diff <= tol, "%s: end %r, without the failure %r (tolerance %.3g)"
                  % (what, pp["ci95"][j], want["ci95"][j], tol))
            check(pp["ci95"][1 - j] == want["ci95"][1 - j], "%s: the other end" % what)
            worst = max(worst, diff / tol)
    print("a failed crossing refit moves the end by at most %.2g of the tolerance" % worst)


def case_interrupted(a):
    import signal
    import subprocess
    import threading
    import time
    data_path = os.path.join(a.source, "examples", "binding", "binding.dat")
    root = fitkit.scratch(a.work, "interrupted", [data_path])
    fine = [(0.0, 5.25, 0.0625 / 64), (0.0, 8.5, 0.125 / 64), (0.0, 3.125, 0.03125 / 64)]
    stdin = fitkit.answers("binding", "binding.dat", 2, 2, fine, fitkit.BINDING_X0, [1.0] * 6)
    results = os.path.join(root, "results.jsonl")
    # The first side walks to its first crossing search and waits there for
    # the signal: points are walked, and the profiles are not done.
    paused = os.path.join(root, "paused")
    if os.path.exists(paused):
        os.remove(paused)
    env = dict(os.environ, VORNAK_THREADS="1", VORNAK_TEST_PROFILE_PAUSE="crossing:" + paused)
    proc = subprocess.Popen([a.binding, "--profile", "--results", results], cwd=root, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out = bytearray()
    seen = threading.Event()

    def reader():
        while True:
            chunk = proc.stdout.read1(65536)
            if not chunk:
                return
            out.extend(chunk)
            if b"2) Next Step" in out:
                seen.set()

    thread = threading.Thread(target=reader)
    thread.start()
    proc.stdin.write(stdin)
    proc.stdin.close()
    check(seen.wait(120), "the report did not come")
    end = time.time() + 120
    while not os.path.exists(paused) and time.time() < end:
        time.sleep(0.01)
    check(os.path.exists(paused), "the profiles did not reach a crossing search")
    proc.send_signal(signal.SIGINT)
    err = proc.stderr.read().decode()
    proc.wait(120)
    thread.join()
    check(proc.returncode == -signal.SIGINT, "status %r, stderr %r" % (proc.returncode, err))
    check("stopped by SIGINT" in err, "no stop message: %r" % err)
    check(b"Another method" not in bytes(out).split(b"2) Next Step")[-1],
          "the dialog went on after the signal")
    rec = fitkit.records(results)[-1]
    prof = rec["profiles"]
    check_shape(prof, 6)
    words = [w for pp in prof["parameters"] for w in (pp["down"], pp["up"])]
    check("interrupted" in words, "no side interrupted: %r" % words)
    walked = [sum(1 for pt in pp["points"] if pt["side"] == side)
              for pp in prof["parameters"] for side in ("down", "up") if pp[side] == "interrupted"]
    check(any(walked), "no interrupted side kept its points: %r" % walked)
    for pp in prof["parameters"]:
        if "interrupted" in (pp["down"], pp["up"]):
            check(pp["verdict"] == "not determined", "%s: %r" % (pp["name"], pp["verdict"]))
    check("Profile likelihood, 95 %" in err, "no table: %r" % err)


def case_stop_points(a):
    import signal
    import subprocess
    import time
    data_path = os.path.join(a.source, "examples", "binding", "binding.dat")
    domain = [(0.0, 5.25, 0.0625), (0.0, 8.5, 0.125), (0.0, 3.125, 0.03125)]
    stdin = fitkit.answers("binding", "binding.dat", 2, 2, domain, fitkit.BINDING_X0, [1.0] * 6)
    table = "Profile likelihood, 95 %"
    # With the chains on threads, the one that pauses is any of them, and
    # the others walk on until the signal.
    for where, sig, threads in (("refit", signal.SIGINT, 1), ("crossing", signal.SIGTERM, 1),
                                ("refit", signal.SIGHUP, 4)):
        root = fitkit.scratch(a.work, "stop_%s_%d" % (where, threads), [data_path])
        results = os.path.join(root, "results.jsonl")
        paused = os.path.join(root, "paused")
        env = dict(os.environ, VORNAK_THREADS=str(threads),
                   VORNAK_TEST_PROFILE_PAUSE="%s:%s" % (where, paused))
        with open(os.path.join(root, "answers"), "wb") as fh:
            fh.write(stdin)
        with open(os.path.join(root, "answers"), "rb") as fin, \
                open(os.path.join(root, "out"), "wb") as fout:
            proc = subprocess.Popen([a.binding, "--profile", "--results", "results.jsonl"],
                                    cwd=root, env=env, stdin=fin, stdout=fout,
                                    stderr=subprocess.PIPE)
        while not os.path.exists(paused):
            check(proc.poll() is None, "%s: the run ended before the pause" % where)
            time.sleep(0.01)
        proc.send_signal(sig)
        err = proc.communicate(timeout=120)[1].decode()
        check(proc.returncode == -sig, "%s: status %r, stderr %r" % (where, proc.returncode, err))
        stop = ("vornak_binding: stopped by %s (running: profiles of p[1] p[2] p[3] p[4] p[5] "
                "p[6]); results.jsonl holds 1 complete record of this run.\n" % sig.name)
        check(err.endswith(stop), "%s: the stop message %r" % (where, err[-300:]))
        check(table in err.split(stop)[0], "%s: no table before the stop: %r" % (where, err))
        with open(os.path.join(root, "out"), "rb") as fh:
            out = fh.read()
        check(b"Another method" not in out.split(b"2) Next Step")[-1],
              "%s: the dialog went on after the signal" % where)
        prof = fitkit.records(results)[-1]["profiles"]
        check_shape(prof, 6)
        if threads > 1:
            words = [w for pp in prof["parameters"] for w in (pp["down"], pp["up"])]
            check("interrupted" in words, "threads: no side interrupted: %r" % words)
            for pp in prof["parameters"]:
                if "interrupted" in (pp["down"], pp["up"]):
                    check(pp["verdict"] == "not determined", "threads: %s: %r"
                          % (pp["name"], pp["verdict"]))
            continue
        for pp in prof["parameters"]:
            check((pp["down"], pp["up"], pp["verdict"]) ==
                  ("interrupted", "interrupted", "not determined"),
                  "%s: %s ends %r %r, %r" % (where, pp["name"], pp["down"], pp["up"],
                                             pp["verdict"]))
            walked = [pt for pt in pp["points"] if pt["side"] != "fit"]
            if where == "crossing" and pp["name"] == "p[1]":
                # The first side walked, down to past the threshold: stopped
                # before its crossing was located.
                check(walked and all(pt["side"] == "down" for pt in walked),
                      "crossing: p[1]'s points %r" % walked)
                rise = walked[0]["ss"] - prof["ss_min"]  # the lowest v: the last walked
                check(rise > prof["delta"] and pp["ci95"] == [None, None],
                      "crossing: p[1] stopped at PL - ss_min = %r (threshold %r), ci95 %r"
                      % (rise, prof["delta"], pp["ci95"]))
            else:
                check(walked == [], "%s: %s has points %r" % (where, pp["name"], walked))
        line = "  p[1] = %s  Wald " % fitkit_g(prof["parameters"][0]["value"])
        check(line in err and "profile [interrupted, interrupted]  not determined" in err,
              "%s: table %r" % (where, err))


def case_progress(a):
    import re
    import subprocess
    data_path = os.path.join(a.source, "examples", "binding", "binding.dat")
    root = fitkit.scratch(a.work, "progress", [data_path])
    fine = [(0.0, 5.25, 0.0625 / 64), (0.0, 8.5, 0.125 / 64), (0.0, 3.125, 0.03125 / 64)]
    stdin = fitkit.answers("binding", "binding.dat", 2, 2, fine, fitkit.BINDING_X0, [1.0] * 6)
    env = dict(os.environ, VORNAK_THREADS="1", VORNAK_TEST_PROGRESS="every")
    status, _, seen = runkit.run_on_terminal([a.binding, "--profile"], stdin, 300, cwd=root,
                                             env=env, stdout=subprocess.DEVNULL)
    check(status == 0, "status %r" % status)
    text = seen.decode(errors="replace")
    shown = [int(v) for v in re.findall(r"\rprofiles of p\[1\] p\[2\] p\[3\] p\[4\] p\[5\] "
                                        r"p\[6\]: (\d+)%", text)]
    check(len(shown) >= 2 and shown == sorted(shown) and shown[-1] > shown[0],
          "progress of the profiles %r in %r" % (shown, text[:400]))
    check("Profile likelihood, 95 %" in text, "no table on the terminal")


def doc_batch(source, marker="**Profiles across machines.**"):
    """The shell lines of the batch of profiles in doc/batches.md: the first
    indented block after the paragraph that starts with `marker`."""
    with open(os.path.join(source, "doc", "batches.md"), encoding="utf-8") as fh:
        lines = fh.read().split("\n")
    at = next(i for i, line in enumerate(lines) if line.startswith(marker))
    block = []
    for line in lines[at + 1:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            break
    return "\n".join(block) + "\n"


def case_merge(a):
    import shutil
    import subprocess
    parallel = shutil.which("parallel")
    check(parallel is not None, "GNU parallel is not installed (tools/install-deps installs it)")
    work = os.path.join(a.work, "merge")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    bindir = os.path.dirname(os.path.abspath(a.binding))
    env = dict(os.environ, HOME=work, PATH=bindir + ":" + os.environ.get("PATH", ""))
    # The commands of doc/batches.md as a user types them, on this machine alone
    # (--sshlogin :), in a scratch folder, with this build's programs.
    batch = os.path.join(work, "batch")
    script = doc_batch(a.source)
    for old, new in [("4/alpha,4/beta,:", ":"), ("/tmp/profiles", batch),
                     ("$src/build:", bindir + ":")]:
        check(old in script, "the batch of doc/batches.md has no %r: %r" % (old, script))
        script = script.replace(old, new)
    ran = subprocess.run(["bash", "-euc", script], cwd=a.source, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=280)
    check(ran.returncode == 0, "the batch of doc/batches.md: status %d %r" % (ran.returncode, ran.stderr))
    png = os.path.join(batch, "profiles_1_profiles.png")
    check(os.path.isfile(png) and os.path.getsize(png) > 0,
          "the batch of doc/batches.md drew no profiles.png: %r" % os.listdir(batch))
    with open(os.path.join(batch, "binding_mq.ans"), "rb") as fh:
        stdin = fh.read()
    one = fitkit.run(a.binding, ["--profile", "--results", "all.jsonl"], stdin, batch, env=env)
    check(one.returncode == 0, "the single run: status %d" % one.returncode)
    got = fitkit.records(os.path.join(batch, "profiles.jsonl"))
    want = fitkit.records(os.path.join(batch, "all.jsonl"))[-1]
    check(got == [want], "the merged record is not that of one run with --profile")
    band = want["profiles"]["band"]
    check(band["parameters"] == ["p[%d]" % k for k in range(1, 7)] and band["points"] > 0,
          "the band of one run: %r" % {k: v for k, v in band.items() if k != "curves"})
    script = os.path.join(a.source, "examples", "profiles", "merge_profiles.py")
    parts = [os.path.join(batch, "p%d.jsonl" % k) for k in range(1, 7)]
    # A part cut off by a failed write: its broken line is named and
    # skipped; a part left without a record is named and nothing merges.
    cut = os.path.join(batch, "cut.jsonl")
    with open(parts[5], "rb") as fh:
        whole = fh.read()
    with open(cut, "wb") as fh:
        fh.write(whole[:len(whole) // 2])
    skipped = subprocess.run([sys.executable, script] + parts[:5] + [cut],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    err = skipped.stderr.decode().splitlines()
    check(skipped.returncode == 1 and skipped.stdout == b"" and len(err) == 1
          and err[0].endswith("cut.jsonl holds no readable record (not a record: line 1): "
                              "that part is missing; run it again"),
          "a cut part: status %d, %r" % (skipped.returncode, err))
    # Appended to a whole part, the cut record is skipped and all merge.
    with open(cut, "wb") as fh:
        fh.write(whole + whole[:len(whole) // 2])
    again = subprocess.run([sys.executable, script] + parts[:5] + [cut],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    check(again.returncode == 0 and json.loads(again.stdout) == want
          and again.stderr.decode().count("\n") == 1,
          "a part with a cut record after a whole one: status %d, %r"
          % (again.returncode, again.stderr))
    # A part given twice: its parameters, and its band's points, count once.
    twice = subprocess.run([sys.executable, script] + parts + parts[:1], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
    check(twice.returncode == 0 and json.loads(twice.stdout) == want,
          "a part given twice: status %d, %r" % (twice.returncode, twice.stderr))
    # Parts whose profiles find a better optimum (the fit stopped at its
    # third loop): each part's warnings hold its own, and the merged record
    # is that of one run with --profile, warnings and better_fit included.
    stopped = stdin.replace(b"\n100\n", b"\n3\n", 1)
    one = fitkit.run(a.binding, ["--profile", "--results", "stopped.jsonl"], stopped, batch,
                     env=env)
    check(one.returncode == 0, "the single stopped run: status %d" % one.returncode)
    want = fitkit.records(os.path.join(batch, "stopped.jsonl"))[-1]
    stopped_parts = []
    for k in range(1, 7):
        part = os.path.join(batch, "s%d.jsonl" % k)
        run = fitkit.run(a.binding, ["--profile=%d" % k, "--results", part], stopped, batch,
                         env=env)
        check(run.returncode == 0, "--profile=%d: status %d" % (k, run.returncode))
        stopped_parts.append(part)
    better = [fitkit.records(p)[-1]["profiles"]["better_fit"] for p in stopped_parts]
    check(all(better) and len({b["ss"] for b in better}) > 1
          and want["profiles"]["better_fit"] == min(better, key=lambda b: b["ss"])
          and len(want["warnings"]) == 2
          and want["warnings"][0].startswith("Warning: the fit did not converge: ")
          and want["warnings"][1].startswith("Warning: the profile of "),
          "no better optimum in every part, or the single run's is not their lowest: %r"
          % better)
    merged = subprocess.run([sys.executable, script] + stopped_parts, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60)
    check(merged.returncode == 0, "merge of the stopped parts: %r" % merged.stderr)
    got = json.loads(merged.stdout)
    check(got == want, "the merged stopped record is not that of one run: warnings %r, want %r"
          % (got.get("warnings"), want["warnings"]))
    # Another fit among the parts is refused.
    other = os.path.join(batch, "other.jsonl")
    rec = fitkit.records(parts[0])[-1]
    rec["ss"] = rec["ss"] * 2
    with open(other, "w") as fh:
        fh.write(json.dumps(rec) + "\n")
    refused = subprocess.run([sys.executable, script, parts[1], other], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=60)
    err = refused.stderr.decode()
    check(refused.returncode == 1 and refused.stdout == b"" and err.count("\n") == 1
          and "another fit" in err and "(ss differ)" in err, "refused: %r" % err)
    # Parts the merge cannot use: one line naming the part and the key.
    rec = fitkit.records(parts[0])[-1]
    for change, said in (
            (lambda r: r["profiles"]["parameters"][0].update(name="p[x]"),
             "bad.jsonl:1: profiles.parameters[1].name 'p[x]' is not p[K]"),
            (lambda r: r["profiles"].pop("delta"), "bad.jsonl:1: profiles.delta is missing"),
            (lambda r: r["profiles"].update(better_fit={"parameter": "p[1]", "ss": None,
                                                        "p": []}),
             "bad.jsonl holds no readable record (line 1: profiles.better_fit.ss is not a "
             "number): that part is missing"),
            (lambda r: r["profiles"].pop("band"),
             "bad.jsonl:1: profiles.band is missing, as other parts have it"),
            (lambda r: r["profiles"]["band"]["curves"][0]["upper"][0].pop(),
             "bad.jsonl:1: profiles.band.curves differ in shape from")):
        bad = json.loads(json.dumps(rec))
        change(bad)
        with open(os.path.join(work, "bad.jsonl"), "w") as fh:
            fh.write(json.dumps(bad) + "\n")
        refused = subprocess.run([sys.executable, script, parts[1], "bad.jsonl"], cwd=work,
                                 capture_output=True, text=True, timeout=60)
        check(refused.returncode == 1 and refused.stdout == ""
              and len(refused.stderr.splitlines()) == 1
              and said in refused.stderr and "Traceback" not in refused.stderr,
              "a part the merge cannot use: %d %r" % (refused.returncode, refused.stderr))


def band_curves(prob, p):
    """The reference kit's curves at p: [condition][x][time], at the
    record's curve times."""
    out = []
    for k in range(1, prob.nc + 1):
        _times, states = prob.trajectory(p, k, max(1, prob.nn[k] // 200))
        out.append([[state[a] for state in states] for a in range(prob.m)])
    return out


def outside_by(curves, band):
    """How far curves reach beyond the band, in the band's widest width."""
    width = max(hi - lo for c in band["curves"] for los, his in zip(c["lower"], c["upper"])
                for lo, hi in zip(los, his))
    worst = 0.0
    for cur, c in zip(curves, band["curves"]):
        for xs, los, his in zip(cur, c["lower"], c["upper"]):
            for v, lo, hi in zip(xs, los, his):
                worst = max(worst, lo - v, v - hi)
    return worst / width


def check_band(rec, prob, what, names):
    """The band against the envelope of the reference kit's curves at the
    fit and at the record's points it should keep; returns the points it
    must leave out, by why."""
    prof = rec["profiles"]
    band = prof["band"]
    check(band is not None and band["label"] == "95 % confidence, from profiles (inner)"
          and band["inner"] is True and band["parameters"] == names and band["not_finite"] == 0,
          "%s: band %r" % (what, {k: v for k, v in (band or {}).items() if k != "curves"}))
    curves = rec["curves"]
    check(len(band["curves"]) == len(curves), "%s: %d band curves" % (what, len(band["curves"])))
    for c, b in zip(curves, band["curves"]):
        check(b["condition"] == c["condition"]
              and [len(v) for v in b["lower"]] == [len(v) for v in c["x"]]
              and [len(v) for v in b["upper"]] == [len(v) for v in c["x"]],
              "%s: the band's shape differs from the curves'" % what)
        for xs, los, his in zip(c["x"], b["lower"], b["upper"]):
            check(all(lo <= x <= hi for x, lo, hi in zip(xs, los, his)),
                  "%s: the fit's curve of condition %d leaves the band" % (what, c["condition"]))
    kept, left = [], {"beyond the threshold": [], "not converged": [], "of a step side": []}
    for pp in prof["parameters"]:
        for pt in pp["points"] + pp["crossing_points"]:
            if pt["side"] == "fit":
                continue
            if pp[pt["side"]] == "step":
                left["of a step side"].append(pt)
            elif pt["end"] != "converged":
                left["not converged"].append(pt)
            elif pt["ss"] - prof["ss_min"] > prof["delta"]:
                left["beyond the threshold"].append(pt)
            else:
                kept.append(pt)
    check(band["points"] == len(kept), "%s: the band counts %d points, the record keeps %d"
          % (what, band["points"], len(kept)))
    lower = upper = band_curves(prob, [q["value"] for q in rec["parameters"]])
    for pt in kept:
        cur = band_curves(prob, pt["p"])
        lower = [[list(map(min, u, v)) for u, v in zip(cu, cv)] for cu, cv in zip(lower, cur)]
        upper = [[list(map(max, u, v)) for u, v in zip(cu, cv)] for cu, cv in zip(upper, cur)]
    worst = 0.0
    for b, lo_c, hi_c in zip(band["curves"], lower, upper):
        for pair in ((b["lower"], lo_c), (b["upper"], hi_c)):
            for got, want in zip(*pair):
                for g, w in zip(got, want):
                    check(abs(g - w) <= 1e-12 * (1 + abs(w)), "%s: condition %d band %r, "
                          "reference envelope %r" % (what, b["condition"], g, w))
                    worst = max(worst, abs(g - w))
    print("%s: %d points kept, largest difference from the reference envelope %.2g"
          % (what, len(kept), worst))
    return left


def case_band(a):
    data = "bind3a.txt"
    data_path = os.path.join(HERE, "data", data)
    prob = fitkit.problem("binding", data_path, 1, DOMAIN3, fitkit.BINDING_X0)
    stdin = fitkit.answers("binding", data, 1, 2, DOMAIN3, fitkit.BINDING_X0, SETS[data])
    everything = ["p[%d]" % q for q in range(1, 7)]
    runs = (("all", ["--profile"], None, everything),
            ("list", ["--profile=2,4"], None, ["p[2]", "p[4]"]),
            ("failed", ["--profile"], "1:down:2", everything))
    bands = {}
    for label, args, fail, names in runs:
        env = {"VORNAK_TEST_FAIL_REFIT": fail} if fail else None
        _proc, recs = fit_with_profiles(a, "band-" + label, a.binding, data_path, stdin, args,
                                        env=env)
        rec = recs[-1]
        what = "band %s" % label
        check_shape(rec["profiles"], 6)
        left = check_band(rec, prob, what, names)
        bands[label] = rec["profiles"]["band"]
        # Each kind of point the band leaves out would widen it: leaving it
        # out is seen.
        kinds = {"all": ("beyond the threshold", "of a step side"), "list": (),
                 "failed": ("not converged",)}[label]
        for why in kinds:
            reach = max([outside_by(band_curves(prob, pt["p"]), bands[label])
                         for pt in left[why]] or [0.0])
            check(reach > 1e-3, "%s: no point %s lies outside the band (%d points, %.3g)"
                  % (what, why, len(left[why]), reach))
        if label != "all":
            continue
        # The crossing searches' refits within the threshold lie between
        # the last walked point within it and the bound.
        prof = rec["profiles"]
        located = 0
        for pp in prof["parameters"]:
            for side, bound in zip(("down", "up"), pp["ci95"]):
                if pp[side] != "crossed":
                    continue
                inside = [pt["v"] for pt in pp["points"] if pt["side"] in (side, "fit")
                          and pt["ss"] - prof["ss_min"] <= prof["delta"]]
                last = min(inside) if side == "down" else max(inside)
                for pt in pp["crossing_points"]:
                    if pt["side"] == side:
                        located += 1
                        check(min(last, bound) <= pt["v"] <= max(last, bound),
                              "%s %s: crossing point at %r outside [%r, %r]"
                              % (pp["name"], side, pt["v"], last, bound))
        check(located > 0, "no crossing point kept")
    for c_list, c_all in zip(bands["list"]["curves"], bands["all"]["curves"]):
        for lo_l, hi_l, lo_a, hi_a in zip(c_list["lower"], c_list["upper"], c_all["lower"],
                                          c_all["upper"]):
            check(all(la <= ll and hl <= ha for ll, hl, la, ha in zip(lo_l, hi_l, lo_a, hi_a)),
                  "the band of --profile=2,4 is not within that of all parameters")


def case_not_profiled(a):
    # Three data points, three parameters: tn - n = 0.
    root = os.path.join(a.work, "dof0")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "lin.txt"), "w") as fh:
        fh.write("1 1 1\n1\n3\n0 3\n1 2.1\n2 3.9\n3 6.2\n")
    results = os.path.join(root, "results.jsonl")
    if os.path.exists(results):
        os.remove(results)
    proc = fitkit.run(a.linear, ["--profile", "--results", results],
                      linear_answers([1.0, 1.0, 1.0]), root)
    check(proc.returncode == 0, "dof0: status %d" % proc.returncode)
    prof = fitkit.records(results)[-1]["profiles"]
    err = proc.stderr.decode()
    for pp in prof["parameters"]:
        check(pp["verdict"] == "not profiled" and pp["reason"] == "tn - n <= 0, no degrees of "
              "freedom" and pp["points"] == [] and pp["ci95"] is None,
              "dof0 %s: %r" % (pp["name"], pp))
        check(err.count("%s = " % pp["name"]) == 1 and "cannot be profiled: tn - n <= 0" in err,
              "dof0 stderr %r" % err)
    # Rank deficiency: p3's column is that of p2 when every time is 0... use
    # the binding model with only x1 of one condition, where p5 and p6 do not
    # enter the observed values at all.
    data_path = os.path.join(a.work, "x1only.txt")
    with open(os.path.join(HERE, "data", "bind3.txt")) as fh:
        rows = fh.read().split("\n")
    lines = ["1 1 0", "1", "10", "10"] + ["%s %s" % tuple(r.split()[:2]) for r in rows[4:14]]
    with open(data_path, "w") as fh:
        fh.write("\n".join(lines) + "\n")
    stdin = fitkit.answers("binding", "x1only.txt", 1, 2, DOMAIN3[:1], fitkit.BINDING_X0[:1],
                           SETS["bind3.txt"])
    _proc, recs = fit_with_profiles(a, "rank", a.binding, data_path, stdin, ["--profile"])
    rec = recs[-1]
    det = [p["determined"] for p in rec["parameters"]]
    check(not all(det), "the x1-only fit has full rank")
    # Outside the rank, p[5] and p[6] are walked by factors from their
    # values: x1 does not depend on them at all, so PL stays flat out to
    # 1e6 and 1e-6 times the value.
    prof = rec["profiles"]
    err = _proc.stderr.decode()
    for pp, d in zip(prof["parameters"], det):
        if d:
            continue
        check(pp["verdict"] == "structurally non-identifiable" and pp["reason"] is None
              and pp["sd"] is None and pp["wald"] is None and pp["down"] == "open"
              and pp["up"] == "open" and pp["ci95"] == [None, None], "rank %s: %r"
              % (pp["name"], {q: pp[q] for q in pp if q != "points"}))
        vs = [pt["v"] for pt in pp["points"]]
        ratios = [b / a for a, b in zip(vs, vs[1:])]
        check(all(v > 0 for v in vs) and min(ratios) >= 1.1 - 1e-12 and vs[0] < 1e-5 * pp["value"]
              and vs[-1] > 1e5 * pp["value"], "rank %s: walked %r" % (pp["name"], vs))
        check(err.count("  %s: outside the rank, its s.d. is not determined (not 0, as the "
                        "report prints it)\n" % pp["name"]) == 1, "rank stderr %r" % err)
    check("cannot be profiled" not in err, "rank stderr %r" % err)
    check(b"s.d. = 0" in _proc.stdout, "the report's s.d. = 0 is gone")


def case_open(a):
    data = "bind2f.txt"
    data_path = os.path.join(HERE, "data", data)
    domain = [(0.0, 5.75, 0.0002)] * 2
    x0 = fitkit.BINDING_X0[:1] + [[0.5, 0.0, 0.0, 1.0, 0.0]]
    p_true = [6.0, 3.0, 0.8, 0.1, 1.0, 2.0]
    stdin = fitkit.answers("binding", data, 1, 2, domain, x0, p_true)
    proc, recs = fit_with_profiles(a, "open", a.binding, data_path, stdin, ["--profile=2"])
    prof = recs[-1]["profiles"]
    check_shape(prof, 6)
    check(len(prof["parameters"]) == 1, "profiled %r" % [pp["name"] for pp in prof["parameters"]])
    pp = prof["parameters"][0]
    check(pp["name"] == "p[2]", "profiled %r" % pp["name"])
    check(pp["down"] == "crossed" and pp["up"] == "open", "sides %r %r" % (pp["down"], pp["up"]))
    check(pp["verdict"] == "practically non-identifiable", "verdict %r" % pp["verdict"])
    check(pp["ci95"][0] is not None and pp["ci95"][1] is None, "ci95 %r" % pp["ci95"])
    check(not prof["provisional"], "provisional")

    # The reference kit, independently: its own fit gives ss_min and the
    # threshold; its refits with p[2] held give PL.
    prob = fitkit.problem("binding", data_path, 1, domain, x0)
    p_fit = [q["value"] for q in recs[-1]["parameters"]]
    p_hat, ss_min = fitkit.reduced_fit(prob, p_fit, list(range(6)))
    dof = prob.tn - 6
    delta = stats.f.ppf(0.95, 1, dof) * ss_min / dof
    check(fitkit.rel_close(prof["ss_min"], ss_min, 1e-6) and fitkit.rel_close(prof["delta"],
                                                                              delta, 1e-6),
          "ss_min %r delta %r, reference %r %r" % (prof["ss_min"], prof["delta"], ss_min, delta))
    free = [0, 2, 3, 4, 5]

    def rise(v, start):
        p = list(start)
        p[1] = v
        return fitkit.reduced_fit(prob, p, free)[1] - ss_min

    # The lower end: PL - ss_min reaches the threshold there.
    below = [pt for pt in pp["points"] if pt["side"] == "down"]
    low = rise(pp["ci95"][0], below[-1]["p"])
    check(abs(low - delta) <= 0.02 * delta, "PL - ss_min at the lower end %r, threshold %r"
          % (low, delta))
    # Above: the walk went to within a doubling of its far limit, and the
    # profile stays well below the threshold there and at that limit, p[1]
    # kept in the fitted ratio: only p[1]/p[2] is seen.
    far = pp["value"] + 1000 * max(pp["sd"], abs(pp["value"]))
    last = [pt for pt in pp["points"] if pt["side"] == "up"][-1]
    check(last["v"] > far / 4, "the walk up stopped at %r, far below %r" % (last["v"], far))
    at_far = list(last["p"])
    at_far[0] = last["p"][0] * far / last["v"]
    rises = []
    for v, start in ((last["v"], last["p"]), (far, at_far)):
        r = rise(v, start)
        rises.append(r)
        check(r < 0.8 * delta, "PL - ss_min at %r is %r, threshold %r" % (v, r, delta))
        if v == last["v"]:
            check(abs(last["ss"] - ss_min - r) <= 1e-3 * delta, "PL(%r) - ss_min = %r, "
                  "reference %r" % (v, last["ss"] - ss_min, r))

    err = proc.stderr.decode()
    line = "  p[2] = %s  Wald [%s, %s]  profile [%s, open]  practically non-identifiable\n" % (
        fitkit_g(pp["value"]), fitkit_g(pp["wald"][0]), fitkit_g(pp["wald"][1]),
        fitkit_g(pp["ci95"][0]))
    check(line in err, "no table line %r in %r" % (line, err[-600:]))
    print("reference PL - ss_min: %.4g at the lower end, %.4g at p[2] = %.6g, %.4g at %.6g; "
          "threshold %.4g" % (low, rises[0], last["v"], rises[1], far, delta))


FAST_X0 = [[1.0, 0.0, 0.0, x4, 0.0] for x4 in (0.5, 1.0, 2.0, 4.0)]
FAST_START = [5.0, 1.0, 1.0, 0.2, 1.0, 2.0]


def case_fast(a):
    # data/bind4fast.txt (gen_profile_data.py): k1 x4 up to 800 per second,
    # so the data bound k1 and k-1 only from below.  The fit leaves p[1]
    # outside the rank; the walks up push p[1] to where k dt leaves the
    # stability of the fixed step.
    data = "bind4fast.txt"
    data_path = os.path.join(HERE, "data", data)
    recs = {}
    for dt, which in ((1024, "--profile"), (4096, "--profile=1,2")):
        stdin = fitkit.answers("binding", data, 3, 2, [(0.0, 10.25, 1.0 / dt)] * 4, FAST_X0,
                               FAST_START)
        proc, got = fit_with_profiles(a, "fast-%d" % dt, a.binding, data_path, stdin, [which])
        rec = got[-1]
        recs[dt] = rec
        prof = rec["profiles"]
        check_shape(prof, 6)
        pp = {q["name"]: q for q in prof["parameters"]}
        what = "1/%d" % dt
        check(not rec["parameters"][0]["determined"], "%s: p[1] is determined" % what)
        p1, p2 = pp["p[1]"], pp["p[2]"]
        check(p1["verdict"] != "not profiled" and p1["sd"] is None and p1["wald"] is None
              and len(p1["points"]) > 3, "%s: p[1] %r" % (what, {q: p1[q] for q in p1
                                                                 if q != "points"}))
        err = proc.stderr.decode()
        check(err.count("p[1]: outside the rank, its s.d. is not determined") == 1,
              "%s: stderr %r" % (what, err))
        check(b"Final p[1] = %s  s.d. = 0\n" % fitkit_g(p1["value"]).encode() in proc.stdout,
              "%s: the report's s.d. of p[1]" % what)
        for q in (p1, p2):
            check(q["verdict"] != "identifiable", "%s: %s %r" % (what, q["name"], q["verdict"]))
        check(p2["up"] in ("open", "step") and p2["ci95"][1] is None,
              "%s: p[2] up %r %r" % (what, p2["up"], p2["ci95"]))
        if p2["up"] == "step":
            check(p2["verdict"] == "not determined" and "computing interval" in p2["reason"]
                  and "p[2]: not determined: at p[2] = " in err, "%s: p[2] %r %r"
                  % (what, p2["verdict"], p2["reason"]))
        check(p2["down"] == "crossed", "%s: p[2] down %r" % (what, p2["down"]))

    # The lower end of p[2] against refits with LSODA, free of the step:
    # PL - ss_min - delta changes sign within 1e-3 of the ends found at
    # both intervals, ss_min and delta those of the record.
    prof = recs[1024]["profiles"]
    ss_min, delta = prof["ss_min"], prof["delta"]
    check(fitkit.rel_close(delta, stats.f.ppf(0.95, 1, prof["dof"]) * ss_min / prof["dof"], 1e-9)
          and prof["dof"] == 314, "delta %r dof %r" % (delta, prof["dof"]))
    lsoda = fitkit.LsodaProblem(data_path, 3, FAST_X0)
    p_fit = [q["value"] for q in recs[1024]["parameters"]]
    check(abs(lsoda.ss(p_fit) - ss_min) <= 1e-3 * delta, "ss at the fit %r, LSODA %r"
          % (ss_min, lsoda.ss(p_fit)))
    p2 = {q["name"]: q for q in prof["parameters"]}["p[2]"]
    ends = [{q["name"]: q for q in recs[dt]["profiles"]["parameters"]}["p[2]"]["ci95"][0]
            for dt in (1024, 4096)]
    near = min((pt for pt in p2["points"] if pt["side"] == "down"),
               key=lambda pt: abs(pt["v"] - ends[0]))
    rises = []
    for v in (min(ends) * (1 - 1e-3), max(ends) * (1 + 1e-3)):
        start = list(near["p"])
        start[1] = v
        rises.append(fitkit.reduced_fit(lsoda, start, [0, 2, 3, 4, 5])[1] - ss_min)
    check(rises[0] > delta > rises[1], "LSODA PL - ss_min %r within 1e-3 of the lower ends %r, "
          "threshold %r" % (rises, ends, delta))
    print("p[2]'s lower ends %r; LSODA PL - ss_min %r at 1e-3 either side, threshold %.6g"
          % (ends, rises, delta))


def main():
    return runkit.main_of_cases(("exchange", "binding", "linear"), globals(), passed="ok")


if __name__ == "__main__":
    sys.exit(main())
