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
            ref = ref_rows[K - 1][i - 1]
            if rel is None:
                # parameters known exactly: the printed value is the reference
                # rounded to six digits (a hair of slack for the last-bit
                # differences of the two integrations)
                half = 0.5 * 10 ** (math.floor(math.log10(abs(ref))) - 5) if ref else 0
                chk.check("calculated %d/%d" % (i, K), abs(c - ref) <= half * 1.001 + 1e-300,
                          "printed %r, reference %r" % (c, ref))
            else:
                chk.close("calculated %d/%d" % (i, K), c, ref, rel, abs_)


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
    seg, rep, parsed = converged_segment(chk, prob, lsm, text, p0, ref, with_table, conv)
    return head(prob, lsm) + seg, rep, parsed


def run_segments(text):
    """The text of every estimation run, from its convergence question on."""
    return text.split("Convergence Condition :\n")[1:]


def converged_segment(chk, prob, lsm, text, p0, ref, with_table, conv=1):
    """As converged_fit for the first run in `text`, from the convergence
    question to the end of its report."""
    text = "Convergence Condition :\n" + run_segments(text)[0]
    ref_ss0 = prob.ss(p0)
    parsed = vref.loops(text)
    rep = vref.parse_report(text)[0]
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
    out = T.settings(lsm, prob.n, conv) + T.initial_ss(ref_ss0)
    out += T.loops(parsed) + T.report(prob, lsm, rep, with_table=with_table)
    return out, rep, parsed


OPTIMA = reference_numbers.OPTIMA
TRUTH = {name: spec["p"] for name, spec in gen_data.SETS.items()}


# ---------------------------------------------------------------- steps

def gn_step(prob, p, free=None):
    """The least-squares (Gauss-Newton) step at p, exact derivatives."""
    free = list(range(len(p))) if free is None else free
    J = prob.jacobian(p)
    r = prob.residuals(p)
    A, gvec = vref._normal(J, r, free)
    step = vref.mpmath.lu_solve(A, gvec)
    dp = [0.0] * len(p)
    for a, q in enumerate(free):
        dp[q] = float(step[a])
    return dp, J


def add(p, dp, f=1.0):
    return [a + f * b for a, b in zip(p, dp)]


def sd_at(prob, pbase, ss, free=None):
    """s.d. from the factorisation at pbase and the final ss."""
    var, _sd, _aic = statistics_at(prob, pbase, free)
    return [math.sqrt(v * ss / (prob.tn - prob.n)) for v in var], var


def statistics_at(prob, p, free=None):
    return vref.statistics(prob, p, 1.0, free)


def pivot_order(prob, p, threshold=0.000005):
    """Columns taken by a pivoted Gram-Schmidt on the exact derivative
    columns: longest first, then the largest remaining relative length."""
    J = prob.jacobian(p)
    n = len(p)
    cols = [[row[q] for row in J] for q in range(n)]
    o = [sum(v * v for v in c) for c in cols]
    left = [q for q in range(n) if o[q] > 0]
    order = []
    if not left:
        return order
    first = max(left, key=lambda q: (o[q], q))
    order.append(first)
    basis = []

    def orth(c):
        c = list(c)
        for u in basis:
            f = sum(a * b for a, b in zip(u, c))
            c = [a - f * b for a, b in zip(c, u)]
        return c

    nrm = math.sqrt(o[first])
    basis.append([v / nrm for v in cols[first]])
    left.remove(first)
    while left:
        rem = {q: orth(cols[q]) for q in left}
        ratio = {q: sum(v * v for v in rem[q]) / o[q] for q in left}
        best = max(left, key=lambda q: ratio[q])
        if ratio[best] < threshold:
            break
        order.append(best)
        nb = math.sqrt(sum(v * v for v in rem[best]))
        basis.append([v / nb for v in rem[best]])
        left.remove(best)
    return order


def check_list(chk, what, printed, ref, rel, abs_=1e-12):
    chk.check(what + " length", len(printed) == len(ref), "%d vs %d" % (len(printed), len(ref)))
    for q, (a, b) in enumerate(zip(printed, ref)):
        chk.close("%s[%d]" % (what, q + 1), a, b, rel, abs_)


def verify_script(main):
    """Run a case's check function with the case folder from argv."""
    case = os.path.abspath(sys.argv[1])
    chk = Checker(os.path.basename(case))
    main(case, chk, read(case))
    sys.exit(chk.done())
