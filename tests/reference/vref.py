"""Independent reference computations for the transcript cases.

Written from the description of the models, of the Runge-Kutta-Gill step,
of the sampling of data points and of the weighted sum of squares only; it
shares no code with the program.  Plain Python floats carry the integration
(the same fixed-step scheme the program integrates with, so the numbers are
those of the discretised model the program fits); derivatives are exact
derivatives of that discretised model, obtained by the complex-step method
(the whole integration is run in complex arithmetic with an imaginary
perturbation of 1e-30 on one parameter).  Linear algebra runs in mpmath at
40 digits.

Used by the cases' verify.py scripts (standard library + mpmath only) and by
the generator scripts in this folder.
"""

import cmath
import math
import re
from fractions import Fraction

import mpmath

mpmath.mp.dps = 40

SQ1 = 1 - math.sqrt(0.5)
SQ2 = 1 + math.sqrt(0.5)


# ---------------------------------------------------------------- models

def _sqrt(v):
    return cmath.sqrt(v) if isinstance(v, complex) else math.sqrt(v)


def exchange_rhs(x, p):
    d = [0] * 7
    d[1] = p[1] * (x[3] - 4 * x[1])
    d[2] = 2 * p[1] * (x[3] - 2 * x[2])
    d[3] = 4 * p[1] * (x[1] + x[2] + x[4] - x[3]) / (1 + 4 * p[2] * x[3])
    d[4] = p[1] * (x[3] - 4 * x[4]) / (1 + 4 * p[3] * x[4])
    d[5] = (1 + 4 * p[2] * x[3]) * d[3]
    d[6] = (1 + 4 * p[3] * x[4]) * d[4]
    return d


def exchange_init(x, p):
    """Derived x3, x4 from the totals x5, x6 (the roots of 2 p x^2 + x = total)."""
    x[3] = ((_sqrt(1 + 8 * p[2] * x[5]) - 1) / 4) / p[2]
    x[4] = ((_sqrt(1 + 8 * p[3] * x[6]) - 1) / 4) / p[3]


def binding_rhs(x, p):
    d = [0] * 6
    d[1] = -p[1] * x[4] * x[1] + p[2] * x[2]
    d[2] = p[1] * x[4] * x[1] - p[2] * x[2] - p[3] * x[4] * x[2] + p[4] * x[3]
    d[3] = -d[1] - d[2]
    d[4] = -2 * d[3] - d[2]
    d[5] = p[5] * d[2] + p[6] * d[3]
    return d


MODELS = {
    "exchange": (6, 3, exchange_rhs, exchange_init),
    "binding": (5, 6, binding_rhs, None),
}


# ---------------------------------------------------------------- problem

def steps(a, b):
    """trunc(a / b) of two doubles, from their exact rational values."""
    q = Fraction(a) / Fraction(b)
    return int(q)  # int() of a Fraction truncates toward zero


class Problem:
    """One fitting problem: model, data file contents, weights, domain, x0."""

    def __init__(self, model, data_text, weight, domains, x0):
        self.model = model
        self.m, self.n, self.rhs, self.init = MODELS[model]
        nums = data_text.split()
        pos = 0

        def take():
            nonlocal pos
            pos += 1
            return nums[pos - 1]

        self.nx, self.nc, self.ncp = int(take()), int(take()), int(take())
        self.obx = [0] + [int(take()) for _ in range(self.nx)]
        self.nt = int(take())
        self.zc, self.pnt = [None], [0]
        self.times = [None]
        self.obs = [None] + [[None] for _ in range(self.nx)]
        raw_w = [None] + [[None] for _ in range(self.nx)]
        self.cond_of = [None]
        for k in range(1, self.nc + 1):
            self.zc.append([float(take()) for _ in range(self.ncp)])
            pk = int(take())
            self.pnt.append(pk)
            for _ in range(pk):
                self.times.append(float(take()))
                self.cond_of.append(k)
                for i in range(1, self.nx + 1):
                    self.obs[i].append(float(take()))
                    if weight == 3:
                        raw_w[i].append(float(take()))
        self.tn = self.nt * self.nx
        # weights
        self.wt = [None] + [[None] + [0.0] * self.nt for _ in range(self.nx)]
        if weight == 1:
            for i in range(1, self.nx + 1):
                self.wt[i] = [None] + [1.0] * self.nt
        elif weight == 2:
            ymin = 1.0
            for i in range(1, self.nx + 1):
                for y in self.obs[i][1:]:
                    if y != 0 and abs(y) <= ymin:
                        ymin = abs(y)
            for i in range(1, self.nx + 1):
                self.wt[i] = [None] + [abs(1 / y) if y != 0 else 1 / ymin
                                       for y in self.obs[i][1:]]
        elif weight == 3:
            for i in range(1, self.nx + 1):
                self.wt[i] = [None] + [abs(1 / w) for w in raw_w[i][1:]]
        self.weight = weight
        self.sd_file = raw_w  # [i][K]: the s.d. the file gives (weight type 3)
        # domain: list of (t0, tf, dt) per condition
        self.domains = domains
        self.nn = [None] + [steps(tf - t0, dt) for (t0, tf, dt) in domains]
        self.x0 = x0  # list per condition of m values
        self.fnt = any(v == 99999.0 for row in x0 for v in row)
        # step of every data point within its condition
        self.sstep = [None]
        for K in range(1, self.nt + 1):
            k = self.cond_of[K]
            self.sstep.append(steps(self.times[K], domains[k - 1][2]))

    # -------------------------------------------------------- integration
    def integrate(self, p):
        """calc[a][K] for every data point K (None when not reached)."""
        p = [0] + list(p)
        m = self.m
        calc = [None] + [[None] * (self.nt + 1) for _ in range(m)]
        for k in range(1, self.nc + 1):
            t0, tf, dt = self.domains[k - 1]
            x = [0] + list(self.x0[k - 1])
            if self.fnt and self.init:
                self.init(x, p)
            want = {}
            for K in range(1, self.nt + 1):
                if self.cond_of[K] == k:
                    want.setdefault(self.sstep[K], []).append(K)
            q = [0] * (m + 1)
            for step in range(0, self.nn[k]):
                for K in want.get(step, []):
                    for a in range(1, m + 1):
                        calc[a][K] = x[a]
                self.gill_step(x, q, p, dt)
        return calc

    def gill_step(self, x, q, p, dt):
        """One Runge-Kutta-Gill step of x[1..m] in place, q its carried
        correction."""
        for stage in range(4):
            d = self.rhs(x, p)
            for a in range(1, self.m + 1):
                e = dt * d[a]
                if stage == 0:
                    r = (e - 2 * q[a]) / 2
                    x[a] = x[a] + r
                    q[a] = q[a] + (3 * r - e / 2)
                elif stage == 1:
                    r = (e - q[a]) * SQ1
                    x[a] = x[a] + r
                    q[a] = q[a] + (3 * r - SQ1 * e)
                elif stage == 2:
                    r = (e - q[a]) * SQ2
                    x[a] = x[a] + r
                    q[a] = q[a] + (3 * r - SQ2 * e)
                else:
                    r = (e - 2 * q[a]) / 6
                    x[a] = x[a] + r
                    q[a] = q[a] + (3 * r - e / 2)

    def trajectory(self, p, k, stride):
        """(times, states) of condition k along its steps: the state x[1..m]
        before every step j with j % stride == 0, and after the last."""
        p = [0] + list(p)
        m = self.m
        t0, tf, dt = self.domains[k - 1]
        x = [0] + list(self.x0[k - 1])
        if self.fnt and self.init:
            self.init(x, p)
        q = [0] * (m + 1)
        times, states = [], []
        for step in range(0, self.nn[k] + 1):
            if step % stride == 0 or step == self.nn[k]:
                times.append(t0 + step * dt)
                states.append(list(x[1:]))
            if step == self.nn[k]:
                break
            self.gill_step(x, q, p, dt)
        return times, states

    def residuals(self, p):
        calc = self.integrate(p)
        r = []
        for i in range(1, self.nx + 1):
            for j in range(1, self.nt + 1):
                r.append((self.obs[i][j] - calc[self.obx[i]][j]) * self.wt[i][j])
        return r

    def ss(self, p):
        return sum(v * v for v in self.residuals(p))

    def observed_calc(self, p):
        """calc of every observed column: [i][K]."""
        calc = self.integrate(p)
        return [None] + [[None] + [calc[self.obx[i]][K] for K in range(1, self.nt + 1)]
                         for i in range(1, self.nx + 1)]

    def jacobian(self, p, h=1e-30):
        """J[e][q] = d(weighted computed value e)/dp_q, exact by complex step."""
        cols = []
        for q in range(len(p)):
            pc = [complex(v) for v in p]
            pc[q] = complex(p[q], h)
            calc = self.integrate(pc)
            col = []
            for i in range(1, self.nx + 1):
                for j in range(1, self.nt + 1):
                    col.append(calc[self.obx[i]][j].imag / h * self.wt[i][j])
            cols.append(col)
        return [[cols[q][e] for q in range(len(p))] for e in range(self.tn)]


# ---------------------------------------------------------------- fitting

def _normal(J, r, cols):
    A = mpmath.matrix(len(cols), len(cols))
    g = mpmath.matrix(len(cols), 1)
    for a, qa in enumerate(cols):
        for b, qb in enumerate(cols):
            A[a, b] = mpmath.fsum(mpmath.mpf(row[qa]) * row[qb] for row in J)
        g[a] = mpmath.fsum(mpmath.mpf(row[qa]) * rv for row, rv in zip(J, r))
    return A, g


def fit(prob, p0, free=None, iters=200, tol=1e-15):
    """Levenberg-Marquardt on the discretised model; returns (p, ss)."""
    p = list(p0)
    free = list(range(len(p))) if free is None else free
    r = prob.residuals(p)
    s = sum(v * v for v in r)
    lam = 1e-3
    for _ in range(iters):
        J = prob.jacobian(p)
        A, g = _normal(J, r, free)
        improved = False
        for _ in range(60):
            B = A.copy()
            for a in range(len(free)):
                B[a, a] = A[a, a] * (1 + lam)
            step = mpmath.lu_solve(B, g)
            pt = list(p)
            for a, q in enumerate(free):
                pt[q] = float(p[q] + step[a])
            rt = prob.residuals(pt)
            st = sum(v * v for v in rt)
            if st <= s:
                improved = True
                break
            lam *= 10
        if not improved:
            break
        rel = max(abs(float(step[a])) / max(abs(p[q]), 1e-300) for a, q in enumerate(free))
        p, r, s = pt, rt, st
        lam = max(lam / 10, 1e-12)
        if rel < tol:
            break
    return p, s


def statistics(prob, p, ss=None, free=None):
    """Unscaled variances diag((J^T J)^-1) of the free parameters (0 for the
    others), s.d. = sqrt(var * ss / (tn - n)) and AIC = tn ln ss + 2 rank."""
    n = len(p)
    free = list(range(n)) if free is None else free
    ss = prob.ss(p) if ss is None else ss
    J = prob.jacobian(p)
    A, _ = _normal(J, [0.0] * prob.tn, free)
    inv = mpmath.inverse(A)
    var = [0.0] * n
    for a, q in enumerate(free):
        var[q] = float(inv[a, a])
    dof = prob.tn - n
    sd = [math.sqrt(v * ss / dof) if dof > 0 else float("nan") for v in var]
    aic = prob.tn * math.log(ss) + 2 * len(free)
    return var, sd, aic


def covariance(prob, p, free):
    """(J^T J)^-1 of the free parameters (in the order of free), J the
    weighted exact sensitivities at p."""
    J = prob.jacobian(p)
    A, _ = _normal(J, [0.0] * prob.tn, free)
    return mpmath.inverse(A)


def t_quantile_975(dof):
    """The 97.5 % quantile of Student's t with dof degrees of freedom, solved
    from the regularised incomplete beta function."""
    def tail(t):
        return mpmath.betainc(dof / 2.0, 0.5, 0, dof / (dof + t * t), regularized=True) / 2 - 0.025
    return float(mpmath.findroot(tail, (1.5, 20.0), solver="anderson"))


# ---------------------------------------------------------------- bands

def central_sensitivities(prob, p, free, strides, rel=1e-4):
    """Unweighted dx/dp of the discretised model by central differences,
    p_q -+ rel*|p_q| (rel when p_q is 0), for q in free:
    curves[k - 1][b][j][a - 1] at the times of trajectory(p, k, strides[k - 1]),
    data[b][a][K] at the data points (0 where no step samples one)."""
    curves = [[None] * len(free) for _ in range(prob.nc)]
    data = [None] * len(free)
    for b, q in enumerate(free):
        h = rel * abs(p[q]) if p[q] != 0 else rel
        up, down = list(p), list(p)
        up[q] += h
        down[q] -= h
        width = up[q] - down[q]
        for k in range(1, prob.nc + 1):
            _, s_up = prob.trajectory(up, k, strides[k - 1])
            _, s_down = prob.trajectory(down, k, strides[k - 1])
            curves[k - 1][b] = [[(u - d) / width for u, d in zip(xu, xd)]
                                for xu, xd in zip(s_up, s_down)]
        c_up, c_down = prob.integrate(up), prob.integrate(down)
        data[b] = [None] + [[None] + [0.0 if c_up[a][K] is None else
                                      (c_up[a][K] - c_down[a][K]) / width
                                      for K in range(1, prob.nt + 1)]
                            for a in range(1, prob.m + 1)]
    return curves, data


def quadratic_form(g, cov):
    """g^T cov g in mpmath, g a list in the order of cov's rows."""
    n = len(g)
    return mpmath.fsum(mpmath.mpf(g[a]) * cov[a, b] * g[b] for a in range(n) for b in range(n))


def new_sd(prob, s, i, K, y):
    """The s.d. of a new measurement of observed column i at point K whose
    model value is y: s, s*|y| or s times the file's s.d. by weight type."""
    if prob.weight == 2:
        return s * abs(y)
    if prob.weight == 3:
        return s * abs(prob.sd_file[i][K])
    return s


# ---------------------------------------------------------------- transcripts

NUM = r"(-?(?:inf|nan|[0-9.]+(?:e[-+][0-9]+)?))"


def parse_report(text):
    """The numbers of every final report in a transcript, in order."""
    reports = []
    for block in text.split("\n* ")[1:]:
        rep = {}
        mo = re.search(r"^Iteration : (\d+)$", block, re.M)
        rep["iteration"] = int(mo.group(1)) if mo else None
        mo = re.search(r"^      AIC : " + NUM + "$", block, re.M)
        rep["aic"] = float(mo.group(1)) if mo else None
        rep["p"] = [float(a) for a in re.findall(r"^Final p\[\d+\] = " + NUM, block, re.M)]
        rep["sd"] = [float(a) for a in re.findall(r"s\.d\. = " + NUM + "$", block, re.M)]
        mo = re.search(r"^Final s\.s\. = " + NUM + "$", block, re.M)
        rep["ss"] = float(mo.group(1)) if mo else None
        rows = []
        if "Calculated x[i] (Observed x[i])" in block:
            tail = block.split("Calculated x[i] (Observed x[i])\n", 1)[1]
            for line in tail.split("\n")[1:]:
                if not line.strip() or line.startswith("Another") or line.startswith("c["):
                    if line.startswith("Another"):
                        break
                    continue
                parts = line.split()
                t = float(parts[0])
                vals = [tuple(float(v) for v in re.match(NUM + r"\(" + NUM + r"\)", c).groups())
                        for c in parts[1:]]
                rows.append((t, vals))
        rep["table"] = rows
        reports.append(rep)
    return reports


def loops(text):
    """Every printed loop: (number, remark, [p...], ss)."""
    out = []
    for mo in re.finditer(r"^Loop (\d+)(\(Non smaller ss\)|\(Too large lamda\))?\n"
                          r"((?:p\[\d+\] = \S+\n)+)ss = (\S+)$", text, re.M):
        ps = [float(v) for v in re.findall(r"= (\S+)", mo.group(3))]
        out.append((int(mo.group(1)), mo.group(2) or "", ps, float(mo.group(4))))
    return out


def initial_ss(text):
    return [float(v) for v in re.findall(r"^Initial ss = (\S+)$", text, re.M)]


def g(v):
    return "%-g" % v


class Checker:
    def __init__(self, name):
        self.name = name
        self.bad = 0

    def check(self, what, ok, detail=""):
        if not ok:
            self.bad += 1
            print("MISMATCH %s: %s %s" % (self.name, what, detail))

    def same_g(self, what, printed, ref):
        """printed (a %g value) must be ref rounded to six digits."""
        self.check(what, g(printed) == g(ref), "printed %s, reference %r" % (g(printed), ref))

    def close(self, what, printed, ref, rel, abs_=0.0):
        ok = abs(printed - ref) <= rel * abs(ref) + abs_
        self.check(what, ok, "printed %r, reference %r (rel %g)" % (printed, ref, rel))

    def done(self):
        if self.bad:
            print("FAIL %s: %d mismatches" % (self.name, self.bad))
            return 1
        print("PASS %s" % self.name)
        return 0


def read(path):
    with open(path) as fh:
        return fh.read()
