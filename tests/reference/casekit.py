"""Shared pieces of the cases' verify.py scripts.

A verify script describes its session (problem, answers) and puts the
expected console text together from texts.py; the numbers the transcript
prints are parsed, checked against independent numbers (vref.py and the
recorded optima in reference_numbers.py), and then used to render the text,
which must equal expected_stdout byte for byte.
"""

import difflib
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_data  # noqa: E402
import reference_numbers  # noqa: E402
import texts as T  # noqa: E402
import vref  # noqa: E402

Checker = vref.Checker
D = 0.000001  # relative increment of the program's finite differences


def read(case, name="expected_stdout"):
    with open(os.path.join(case, name)) as fh:
        return fh.read()


def problem(case, model, fname, weight, domains, x0):
    prob = vref.Problem(model, read(case, fname), weight, domains, x0)
    prob.name = fname
    return prob


def standard(case, fname):
    """The problem of a generated data set with the domain and initial
    values it was generated with."""
    spec = gen_data.SETS[fname]
    return problem(case, spec["model"], fname, 1, spec["domains"], spec["x0"])


def diff(expected, actual):
    lines = list(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                      "rendered", "expected_stdout", n=1))
    return "\n" + "".join(lines[:40])


def same_text(chk, rendered, text):
    chk.check("transcript text", rendered == text, diff(rendered, text))


def head(prob, lsm):
    return (T.start() + T.setup_data(prob) + T.domain(prob.nc) + T.initial_x(prob.nc, prob.m))


def check_loops(chk, parsed, start_ss, gn=True):
    """Loop numbers run 1, 2, ...; a loop without remark lowered ss, one with
    "(Non smaller ss)" did not and stays within 1.00001 of the ss it had to
    beat; "(Too large lamda)" only in Marquardt and with a lower ss."""
    prev = start_ss
    for idx, (num, remark, _p, ss) in enumerate(parsed):
        chk.check("loop number", num == idx + 1, str(num))
        if remark == "":
            chk.check("loop %d lowers ss" % num, ss <= prev, "%r > %r" % (ss, prev))
        elif remark == "(Non smaller ss)":
            chk.check("loop %d not lower" % num, ss >= prev * (1 - 5e-6) and
                      ss <= prev * 1.00001 * (1 + 1e-5), "%r vs %r" % (ss, prev))
        else:
            chk.check("loop %d too large lambda" % num, not gn and ss <= prev)
        prev = ss


def table_reference(prob, p):
    """The data table after a converged run: the final sensitivity pass
    leaves the integration with p[n] perturbed by the factor (1 - d)."""
    pp = list(p)
    pp[-1] = pp[-1] - pp[-1] * D
    calc = prob.observed_calc(pp)
    return [[calc[i][K] for i in range(1, prob.nx + 1)] for K in range(1, prob.nt + 1)]


def check_table(chk, prob, rep, ref_rows, rel=3e-5, abs_=1e-9):
    chk.check("table rows", len(rep["table"]) == prob.nt, str(len(rep["table"])))
    for K, (t, vals) in enumerate(rep["table"], start=1):
        chk.same_g("time %d" % K, t, prob.times[K])
        for i, (c, o) in enumerate(vals, start=1):
            chk.same_g("observed %d/%d" % (i, K), o, prob.obs[i][K])
            chk.close("calculated %d/%d" % (i, K), c, ref_rows[K - 1][i - 1], rel, abs_)


def check_optimum(chk, prob, rep, ref, rank=None, prel=2e-5, sdrel=5e-5):
    """Final p, s.d., ss and AIC of a converged run against the recorded
    independent optimum.  The tolerances allow for the six printed digits
    and for a run that stops within its convergence thresholds; the
    program's Gauss-Newton steps converge quadratically, so its final p
    lies far closer to the optimum than the threshold on the last step."""
    n = len(ref["p"])
    rank = n if rank is None else rank
    for q in range(n):
        chk.close("p[%d]" % (q + 1), rep["p"][q], ref["p"][q], prel, 1e-12)
        chk.close("s.d.[%d]" % (q + 1), rep["sd"][q], ref["sd"][q], sdrel, 1e-12)
    chk.close("ss", rep["ss"], ref["ss"], 5e-6)
    # AIC = tn ln(ss) + 2 rank, from the printed (rounded) ss.
    aic = prob.tn * math.log(rep["ss"]) + 2 * rank
    chk.close("AIC from printed ss", rep["aic"], aic, 1e-5, prob.tn * 6e-6)
    chk.close("AIC reference", rep["aic"], ref["aic"], 1e-5, prob.tn * 6e-6)


def check_recovery(chk, rep, truth, k=3.0):
    for q, tv in enumerate(truth):
        chk.check("p[%d] within %g s.d. of the true %g" % (q + 1, k, tv),
                  abs(rep["p"][q] - tv) <= k * rep["sd"][q],
                  "fitted %g, s.d. %g" % (rep["p"][q], rep["sd"][q]))


def converged_fit(chk, prob, lsm, text, p0, ref, with_table, conv=1):
    """Render a converged fit from the start of the program to the end of
    its report, checking every number.  Returns (rendered, report, loops)."""
    ref_ss0 = prob.ss(p0)
    parsed = vref.loops(text)
    reps = vref.parse_report(text)
    rep = reps[0]
    chk.check("iteration count", rep["iteration"] == len(parsed) + 1, str(rep["iteration"]))
    check_loops(chk, parsed, ref_ss0, gn=(lsm == 1))
    last = parsed[-1]
    chk.check("report p = last loop p", rep["p"] == last[2])
    chk.check("report ss = last loop ss", rep["ss"] == last[3])
    if len(parsed) >= 2:
        for q, (a, b) in enumerate(zip(parsed[-2][2], last[2])):
            chk.check("last step of p[%d] below the threshold" % (q + 1),
                      abs(a - b) <= 1e-4 * abs(b) + 1e-5 * abs(b), "%g -> %g" % (a, b))
    check_optimum(chk, prob, rep, ref)
    if with_table:
        check_table(chk, prob, rep, table_reference(prob, ref["p"]))
    out = head(prob, lsm) + T.settings(lsm, prob.n, conv) + T.initial_ss(ref_ss0)
    out += T.loops(parsed) + T.report(prob, lsm, rep, with_table=with_table)
    return out, rep, parsed


OPTIMA = reference_numbers.OPTIMA
TRUTH = {name: spec["p"] for name, spec in gen_data.SETS.items()}
