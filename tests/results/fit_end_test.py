#!/usr/bin/env python3
"""What the end of a fit says of itself, run against the built programs.

    fit_end_test.py --exchange BIN --binding BIN --work DIR CASE

The data are made here, from known parameters: the titration design of the
binding model, four conditions with x4 = 0.5, 1, 2 and 4 (x1 = 1), x1 and x5
observed every 0.25 s for 10 s, with their s.d. in the file (weight type
3), from the discretised model of the reference kit (tests/reference/
vref.py) at p = (20, 2, 0.8, 0.1, 1, 2.2) with seeded Gaussian noise.
Marquardt at the interval 1/256 fits it from (5, 1, 1, 0.2, 1, 2) to the
optimum; from 100 and from 0.01 for every parameter it converges to local
minima.

  chi2      the optimum: no warning, the record's chi2 has value = ss,
            dof = tn - 6 and p = SciPy's chi2.sf; the data with s.d. stated
            0.8 times the noise, and the local minimum from 100: one
            warning with sqrt(ss/dof) and that tail; held parameters leave
            the dof; weight types 1 and 2: no key and no warning
  overstated  150 points a curve (1,194 degrees of freedom) with the s.d.
            stated twice the noise: chi-square near 300, one warning that the
            stated s.d. are too large, with sqrt(ss/dof) and SciPy's lower
            tail (the record's p_lower); with --sigma=known also the note of
            which s.d. the intervals use, not kept in the record, and s.d.
            twice those of the s.d. as they are
  negative  the local minimum from 0.01 ends with p[3] and p[6] below zero:
            one warning names p[3] alone (p[6] is a response coefficient),
            the record marks p[3]; every parameter of the exchange model is
            marked as one that cannot be negative
  trap      the exchange model's square root traps at the start values and
            in a simulation: standard output has the trap's own text, and
            standard error the parameters it failed at
  sd_notes  a table of fits of the data without s.d. (weight type 1): full
            rank; a rank below 6 (from 100), whose warning names the
            parameters that the report does not call normal and whose record
            marks the others sd_conditional; Damping Gauss-Newton and
            Marquardt stopped by the loop maximum, with the warning that
            their s.d. are not those at the final parameters (sd_undamped
            differs); each standard error whole
"""
import argparse
import json
import math
import os
import re
import random
import shutil
import subprocess
import sys

from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402
import vref  # noqa: E402

check = runkit.check

TRUTH = [None, 20, 2, 0.8, 0.1, 1, 2.2]
X4 = [0.5, 1, 2, 4]
NOISE = [None, 0.01, 0.02]  # of x1 and x5
DT = 1 / 256
TIMES = [0.25 * k for k in range(1, 41)]
DOMAIN = "0 10.25 0.00390625"
GOOD = "5 1 1 0.2 1 2"
FROM_100 = " ".join(["100"] * 6)
FROM_001 = " ".join(["0.01"] * 6)


def g6(v):
    return "%.6g" % v


def titration(stated=1.0, divisors=True, times=TIMES):
    """The data file: each value the model at TRUTH plus noise of NOISE;
    with divisors, each followed by its s.d. as stated (stated * NOISE)."""
    head = ["2 4 0", "1 5", str(len(times) * len(X4))]
    skel = list(head)
    for _ in X4:
        skel.append(str(len(times)))
        skel += ["%s 0 0" % g6(t) for t in times]
    prob = vref.Problem("binding", "\n".join(skel) + "\n", 1, [(0, 10.25, DT)] * 4,
                        [[1, 0, 0, x4, 0] for x4 in X4])
    calc = prob.observed_calc(TRUTH[1:])
    rnd = random.Random(28)
    out, K = list(head), 1
    for _ in X4:
        out.append(str(len(times)))
        for t in times:
            row = [g6(t)]
            for i in (1, 2):
                row.append(g6(calc[i][K] + rnd.gauss(0.0, NOISE[i])))
                if divisors:
                    row.append(g6(stated * NOISE[i]))
            out.append(" ".join(row))
            K += 1
    return "\n".join(out) + "\n"


def binding_answers(weight, start, method=2, maxloop=100):
    lines = [str(method), "5", "6", str(weight), "titr.txt"]
    lines += [DOMAIN] * 4 + ["1 0 0 %r 0" % x4 for x4 in X4] + ["1"]
    if method == 1:
        lines.append("1")
    lines += [str(maxloop), start, "2", "5", ""]
    return "\n".join(lines)


class Runner:
    def __init__(self, args):
        self.args = args
        self.count = 0

    def run(self, model, answers, files, options=()):
        """(stdout, stderr, status, the last record or None)."""
        self.count += 1
        root = os.path.join(self.args.work, "run%d" % self.count)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        for name, text in files.items():
            with open(os.path.join(root, name), "w") as fh:
                fh.write(text)
        argv = [getattr(self.args, model), "--results", "r.json"] + list(options)
        p = subprocess.run(argv, input=answers.encode(), cwd=root, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=600)
        record = None
        path = os.path.join(root, "r.json")
        if os.path.exists(path):
            with open(path) as fh:
                lines = fh.read().splitlines()
            record = json.loads(lines[-1]) if lines else None
        return p.stdout.decode(), p.stderr.decode(), p.returncode, record


def far_warning(ss, dof):
    """The warning as the documentation gives it, its numbers from SciPy."""
    tail = stats.chi2.sf(ss, dof)
    text = "p < 1e-300" if tail < 1e-300 else "p = %.2g" % tail
    return ("Warning: the residuals are %.3g times larger than the stated s.d. of the data "
            "(chi-square %g on %d degrees of freedom, %s): the fit may be at a local minimum, "
            "or the model or the s.d. may be wrong.\n" % (math.sqrt(ss / dof), ss, dof, text))


def below_warning(ss, dof):
    """The warning of a chi-square far below its dof, its numbers from SciPy."""
    lower = stats.chi2.cdf(ss, dof)
    text = "p > 1 - 1e-300" if lower < 1e-300 else "p = 1 - %.2g" % lower
    return ("Warning: the residuals are only %.3g times the stated s.d. of the data "
            "(chi-square %g on %d degrees of freedom, %s): the stated s.d. are likely too large, "
            "and intervals that take them as known too wide.\n"
            % (math.sqrt(ss / dof), ss, dof, text))


def known_note(ss, dof):
    return ("Note: the report's s.d. are scaled by sqrt(ss/(tn - n)) = %.3g; the results "
            "record's intervals, its bands and the profiles (--sigma=known) take the file's s.d. "
            "as the measurement errors, without that factor.\n" % math.sqrt(ss / dof))


def rank_note(out):
    """The warning on the free parameters outside the rank, from the
    report's list of those it calls normal (none: full rank, no warning)."""
    normal = re.search(r"\n((?:p\[\d+\] ,)*)are normal\.\n", out)
    if not normal:
        return ""
    taken = set(re.findall(r"p\[(\d+)\]", normal.group(1)))
    left = ["p[%d]" % q for q in range(1, 7) if str(q) not in taken]
    names = left[0] if len(left) == 1 else ", ".join(left[:-1]) + " and " + left[-1]
    return ("Warning: the fit's rank leaves out %s: the report's s.d. of the other free "
            "parameters hold only with %s fixed, and %s not determined (the report prints 0).\n"
            % (names, "it" if len(left) == 1 else "those",
               "its own is" if len(left) == 1 else "their own are"))


def close(a, b, rel):
    return abs(a - b) <= rel * max(abs(a), abs(b)) or (a == 0 and b < 1e-300)


def case_chi2(r):
    data = titration()
    out, err, rc, rec = r.run("binding", binding_answers(3, GOOD), {"titr.txt": data})
    check(rc == 0 and rec is not None, "the good fit did not end with a record: %d" % rc)
    check(rec["end"] == "converged", "the good fit ended %s" % rec["end"])
    check(err == "", "the good fit wrote on standard error: %r" % err)
    ss = rec["ss"]
    want = stats.chi2.sf(ss, 314)
    c = rec["chi2"]
    check(c["value"] == ss and c["dof"] == 314, "chi2 of the good fit: %r (ss %r)" % (c, ss))
    check(close(c["p"], want, 1e-9), "chi2 p %r, SciPy %r" % (c["p"], want))
    check(want > 0.01, "the good fit's chi-square is itself far off: p = %g" % want)
    # The truth is recovered within a few s.d.
    for q in range(1, 7):
        par = rec["parameters"][q - 1]
        check(abs(par["value"] - TRUTH[q]) < 4 * par["sd"],
              "p[%d] = %g, s.d. %g, truth %g" % (q, par["value"], par["sd"], TRUTH[q]))
        check(not par["negative_forbidden"], "p[%d] of the good fit marked" % q)
    # p[5] and p[6] held at 1 and 2: 320 - 4 degrees of freedom.
    _, err_h, rc_h, rec_h = r.run("binding", binding_answers(3, GOOD), {"titr.txt": data},
                                  ["--fix", "5,6"])
    check(rc_h == 0 and rec_h["chi2"]["dof"] == 316,
          "held p[5], p[6]: dof %r" % (rec_h and rec_h["chi2"]))
    check(close(rec_h["chi2"]["p"], stats.chi2.sf(rec_h["ss"], 316), 1e-9),
          "held: chi2 p %r" % rec_h["chi2"])

    # Stated s.d. 0.8 times the noise: chi-square about 1.56 times its dof.
    low = titration(stated=0.8)
    _, err, rc, rec = r.run("binding", binding_answers(3, GOOD), {"titr.txt": low})
    ss = rec["ss"]
    tail = stats.chi2.sf(ss, 314)
    check(1e-300 < tail < 0.001, "the understated s.d. give p = %g" % tail)
    check(close(rec["chi2"]["p"], tail, 1e-9), "understated: chi2 p %r, SciPy %r"
          % (rec["chi2"]["p"], tail))
    check(err == far_warning(ss, 314), "understated s.d.: standard error %r, not %r"
          % (err, far_warning(ss, 314)))
    check(rec["warnings"] == [far_warning(ss, 314).rstrip("\n")],
          "understated s.d.: record warnings %r" % rec["warnings"])

    # From 100: a local minimum far above the noise.
    out, err, rc, rec = r.run("binding", binding_answers(3, FROM_100), {"titr.txt": data})
    ss = rec["ss"]
    check(rec["end"] == "converged" and ss / 314 > 4, "from 100: %s, ss %g" % (rec["end"], ss))
    check(err == far_warning(ss, 314) + rank_note(out), "from 100: standard error %r" % err)
    check(close(rec["chi2"]["p"], stats.chi2.sf(ss, 314), 1e-9), "from 100: %r" % rec["chi2"])

    # No s.d. in the file: no chi-square, however far the fit is.
    plain = titration(divisors=False)
    for weight in (1, 2):
        out, err, rc, rec = r.run("binding", binding_answers(weight, FROM_100),
                                  {"titr.txt": plain})
        check(rc == 0 and rec is not None and "chi2" not in rec,
              "weight type %d: chi2 in the record" % weight)
        check(err == rank_note(out), "weight type %d: %r" % (weight, err))


def case_negative(r):
    data = titration()
    out, err, rc, rec = r.run("binding", binding_answers(3, FROM_001), {"titr.txt": data})
    check(rc == 0 and rec is not None, "from 0.01: status %d" % rc)
    p = [None] + [par["value"] for par in rec["parameters"]]
    check(p[3] < 0 and p[6] < 0 and all(p[q] > 0 for q in (1, 2, 4)),
          "from 0.01 the fit ends elsewhere: %r" % p[1:])
    want = ("Warning: the fit ends with p[3] = %g below zero, but the model's p[3] cannot be "
            "negative: the fit may be at a local minimum, or the model wrong.\n" % p[3])
    check(err == far_warning(rec["ss"], 314) + want + rank_note(out),
          "from 0.01: standard error %r" % err)
    check("Final p[3] = %g " % p[3] in out, "the report does not show p[3] = %g" % p[3])
    marks = [(par["nonnegative"], par["negative_forbidden"]) for par in rec["parameters"]]
    check(marks == [(True, False), (True, False), (True, True), (True, False), (False, False),
                    (False, False)], "the record's marks: %r" % marks)

    # Damping Gauss-Newton from the same start, with p[3] held below zero:
    # held or not, the model cannot have it.
    _, err, rc, rec = r.run("binding", binding_answers(3, GOOD.replace(" 1 0.2", " -0.1 0.2"),
                                                       method=1),
                            {"titr.txt": data}, ["--fix", "3"])
    check(rc == 0 and rec["parameters"][2]["negative_forbidden"],
          "p[3] held at -0.1 is not marked: %r" % (rec and rec["parameters"][2]))
    check("p[3] = -0.1 below zero" in err, "p[3] held at -0.1: %r" % err)

    # The exchange model: all three cannot be negative.
    ex = "2 1 0\n1 2\n4\n4\n0.5 1 2\n1 1 2\n2 1 2\n4 1 2\n"
    answers = "\n".join(["2", "6", "3", "1", "eq.txt", "0 5 0.5", "1 2 4 1 0 0", "1", "100",
                         "0.7 0.6 1.5", "2", "5", ""])
    _, err, rc, rec = r.run("exchange", answers, {"eq.txt": ex})
    check(rec is not None and [par["nonnegative"] for par in rec["parameters"]] == [True] * 3,
          "exchange marks: %r" % (rec and rec["parameters"]))


def case_trap(r):
    # 1 + 8 p2 x5 with x5 = 1 and p2 = -0.157109: -0.256872.
    data = "1 1 0\n1\n3\n3\n0.5 0.9\n1 0.8\n1.5 0.7\n"
    answers = "\n".join(["2", "6", "3", "1", "d.txt", "0 2 0.125", "1 0.5 99999 99999 1 1", "1",
                         "100", "0.8 -0.157109 1.8", "5", ""])
    out, err, rc, rec = r.run("exchange", answers, {"d.txt": data})
    check("\nMathematical error. Break.\nDomain error : sqrt -0.256872\n\n"
          "Error. Start again with different conditions.\n" in out,
          "the trap's text on standard output: %r" % out[-300:])
    check(err == "The model's sqrt failed at p[1] = 0.8, p[2] = -0.157109, p[3] = 1.8.\n",
          "the trap's parameters: %r" % err)
    check(rc == 0 and rec is None, "a trapped fit wrote a record or ended %d" % rc)
    # The second root: p3 below zero, in a simulation of condition 1.
    answers = "\n".join(["0", "n", "sim", "6", "3", "1", "0", "0 1 0.1",
                         "1 0.5 99999 99999 1 2", "0.8 0.5 -0.25", "1,2", "1", "0.5", "s.dat",
                         "5", ""])
    out, err, rc, _ = r.run("exchange", answers, {})
    check("Domain error : sqrt -3.000000\n" in out, "simulation trap: %r" % out[-300:])
    check(err == "The model's sqrt failed at p[1] = 0.8, p[2] = 0.5, p[3] = -0.25.\n",
          "simulation trap parameters: %r" % err)


# 150 points a curve: 1,200 values, 1,194 degrees of freedom.
FINE_TIMES = [0.0625 * k for k in range(1, 151)]
FINE_DOF = 1200 - 6


def case_overstated(r):
    """The file's s.d. twice the noise: chi-square about a quarter of its
    dof, a warning that the s.d. are too large; --sigma=known adds the note
    of which s.d. the intervals use, and its s.d. are twice those of the
    file with the s.d. as they are."""
    fits = {}
    # stated, options, the warning's maker (None: no warning), note
    for stated, options, warning, note in (
            (2.0, (), below_warning, False),
            (2.0, ("--sigma=known",), below_warning, True),
            (1.0, ("--sigma=known",), None, True),
            (1.0, (), None, False)):
        data = titration(stated=stated, times=FINE_TIMES)
        _, err, rc, rec = r.run("binding", binding_answers(3, GOOD), {"titr.txt": data}, options)
        what = "stated %g x the noise, %s" % (stated, " ".join(options) or "no option")
        check(rc == 0 and rec is not None and rec["end"] == "converged",
              "%s: status %d, %r" % (what, rc, rec and rec["end"]))
        ss, c = rec["ss"], rec["chi2"]
        want = (warning(ss, FINE_DOF) if warning else "") + (known_note(ss, FINE_DOF) if note
                                                              else "")
        check(err == want, "%s: standard error %r, not %r" % (what, err, want))
        kept = [warning(ss, FINE_DOF).rstrip("\n")] if warning else []
        check(rec["warnings"] == kept, "%s: record warnings %r" % (what, rec["warnings"]))
        check(c["dof"] == FINE_DOF and c["value"] == ss, "%s: chi2 %r" % (what, c))
        check(close(c["p"], stats.chi2.sf(ss, FINE_DOF), 1e-9)
              and close(c.get("p_lower", math.nan), stats.chi2.cdf(ss, FINE_DOF), 1e-9),
              "%s: chi2 %r, SciPy %r, %r" % (what, c, stats.chi2.sf(ss, FINE_DOF),
                                              stats.chi2.cdf(ss, FINE_DOF)))
        if stated == 2.0:
            check(c["p"] > 0.999 and 250 < ss < 350, "%s: ss %r, p %r" % (what, ss, c["p"]))
        fits[(stated, options)] = rec
    # The same fit either way: the report's s.d. do not change with the
    # stated ones; the known-sigma s.d. are proportional to them.
    twice, once = fits[(2.0, ("--sigma=known",))], fits[(1.0, ("--sigma=known",))]
    for q in range(6):
        a, b = twice["parameters"][q], once["parameters"][q]
        check(close(a["value"], b["value"], 1e-6) and close(a["sd"], b["sd"], 1e-4),
              "p[%d]: %r against %r" % (q + 1, a, b))
        check(close(a["sd_undamped"], 2 * b["sd_undamped"], 1e-4),
              "p[%d]: known s.d. %r with the s.d. stated twice, %r as they are"
              % (q + 1, a["sd_undamped"], b["sd_undamped"]))


NOT_CONVERGED = ("Warning: the fit did not converge: the report's s.d. are those of its last "
                 "factorisation, made before its last step%s, not those at the final "
                 "parameters without damping; the results record (--results FILE) gives those "
                 "as sd_undamped.\n")


def case_sd_notes(r):
    """The notes on the report's s.d., a table of fits: a rank below the
    free count names the parameters left out (those the report does not
    call normal), and the record marks the others sd_conditional; a fit
    stopped by the loop maximum says that its s.d. are not those at the
    final parameters, whose s.d. the record's sd_undamped differ from."""
    data = titration(divisors=False)
    rows = [
        # what, method, start, maxloop, end, rank short, not-converged words
        ("full rank", 2, GOOD, 100, "converged", False, None),
        ("rank short", 2, FROM_100, 100, "converged", True, None),
        ("Gauss-Newton, loop maximum", 1, GOOD, 2, "loop_maximum", False, ""),
        ("Marquardt, loop maximum", 2, FROM_001, 3, "loop_maximum", None,
         " with Marquardt's damping rows"),
    ]
    for what, method, start, maxloop, end, short, words in rows:
        out, err, rc, rec = r.run("binding", binding_answers(1, start, method, maxloop),
                                  {"titr.txt": data})
        check(rc == 0 and rec is not None and rec["end"] == end, "%s: status %d, end %r"
              % (what, rc, rec and rec["end"]))
        normal = re.search(r"\n((?:p\[\d+\] ,)*)are normal\.\n", out)
        if short is not None:
            check(bool(normal) == short, "%s: the report's rank %r" % (what, normal))
        taken = set(int(q) for q in re.findall(r"p\[(\d+)\]", normal.group(1))) if normal \
            else set(range(1, 7))
        want = runkit.without_negative_ends(rank_note(out)) + \
            (NOT_CONVERGED % words if words is not None else "")
        check(runkit.without_negative_ends(err) == want, "%s: standard error %r, not %r"
              % (what, err, want))
        for q, par in enumerate(rec["parameters"], 1):
            check(par["sd_conditional"] is (bool(normal) and q in taken),
                  "%s: %s sd_conditional %r" % (what, par["name"], par["sd_conditional"]))
            check(par["determined"] is (q in taken), "%s: %s determined %r"
                  % (what, par["name"], par["determined"]))
        if words is not None:
            check(any(par["sd"] != par["sd_undamped"] for par in rec["parameters"]
                      if par["determined"]), "%s: the report's s.d. are the undamped ones"
                  % what)


CASES = {"chi2": case_chi2, "overstated": case_overstated, "negative": case_negative,
         "trap": case_trap, "sd_notes": case_sd_notes}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    args.work = os.path.join(os.path.abspath(args.work), args.case)
    args.exchange, args.binding = os.path.abspath(args.exchange), os.path.abspath(args.binding)
    return runkit.run_case(args.case, CASES[args.case], Runner(args))


if __name__ == "__main__":
    sys.exit(main())
