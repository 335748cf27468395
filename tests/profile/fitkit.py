"""Shared pieces of the tests of held parameters and profiles: answer
scripts, runs of the built programs, the records, and reduced fits of the
reference kit's discretised model with SciPy's own optimiser."""
import json
import math
import os
import shutil
import subprocess
import sys

import numpy as np
from scipy import optimize

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402
import vref  # noqa: E402

BINDING_DOMAIN = runkit.BINDING_DOMAIN
BINDING_X0 = runkit.BINDING_X0
EXCHANGE_DOMAIN = runkit.EXCHANGE_DOMAIN
EXCHANGE_X0 = runkit.EXCHANGE_X0
COUNTS = {"binding": (5, 6), "exchange": (6, 3)}


Failure = runkit.Failure
check = runkit.check


def answers(model, data, weight, method, domain, x0, p0, maxloop=100, n=None, damp=1.0,
            extra=""):
    """One fit (method 1 Damping Gauss-Newton, 2 Marquardt) and End; `extra`
    is typed at the menu before End."""
    m, nm = COUNTS[model]
    n = nm if n is None else n
    lines = [str(method), str(m), str(n), str(weight), data]
    lines += ["%r %r %r" % d for d in domain]
    lines += [" ".join(repr(v) for v in row) for row in x0]
    lines += ["1"]
    if method == 1:
        lines += [repr(damp)]
    lines += [str(maxloop), " ".join(repr(v) for v in p0[:n]), "2", extra + "5", ""]
    return "\n".join(lines).encode()


def run(binary, args, stdin, cwd, env=None, timeout=600):
    full = dict(os.environ)
    full.update(env or {})
    return subprocess.run([binary] + list(args), input=stdin, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout, env=full)


def scratch(work, name, data_files):
    """A fresh folder with copies of the data files."""
    root = os.path.join(work, name)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for path in data_files:
        shutil.copy(path, root)
    return root


def records(path):
    with open(path, "rb") as fh:
        data = fh.read()
    check(data.endswith(b"\n"), "the results file does not end in a line break")
    return [json.loads(line) for line in data.decode().split("\n")[:-1]]


def problem(model, data_path, weight, domain, x0):
    with open(data_path) as fh:
        return vref.Problem(model, fh.read(), weight, domain, x0)


def reduced_fit(prob, p_full, free, start=None):
    """min ss over the free parameters with the others at p_full, by SciPy's
    Levenberg-Marquardt on the discretised model; returns (p, ss)."""
    base = list(p_full)
    x0 = [base[q] for q in free] if start is None else [start[q] for q in free]

    def res(x):
        p = list(base)
        for a, q in enumerate(free):
            p[q] = float(x[a])
        r = prob.residuals(p)
        if not all(math.isfinite(v) for v in r):
            return np.full(len(r), 1e10)
        return np.array(r)

    fit = optimize.least_squares(res, x0, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                                 x_scale="jac")
    p = list(base)
    for a, q in enumerate(free):
        p[q] = float(fit.x[a])
    return p, prob.ss(p)


def rel_close(a, b, rel):
    return abs(a - b) <= rel * max(abs(a), abs(b))


class LsodaProblem:
    """The binding model of a data file integrated by SciPy's LSODA (an
    adaptive stiff solver, nothing like the fixed step), at each data time
    counted from t0 = 0: the residuals of the model itself, free of the
    step's error, for refits that check where the step matters."""

    def __init__(self, data_path, weight, x0):
        from scipy import integrate
        self.integrate = integrate
        with open(data_path) as fh:
            # The reference kit reads the file and its weights.
            self.prob = vref.Problem("binding", fh.read(), weight,
                                     [(0.0, 1.0, 1.0)] * len(x0), x0)
        self.x0 = x0

    def calc(self, p):
        """calc[i][K] of every observed column i, data point K (from 1)."""
        pr = self.prob
        calc = [None] + [[None] for _ in range(pr.nx)]
        K = 1
        for k in range(1, pr.nc + 1):
            times = pr.times[K:K + pr.pnt[k]]

            def rhs(_t, x):
                d = vref.binding_rhs([0.0] + list(x), [0.0] + list(p))
                return d[1:]

            sol = self.integrate.solve_ivp(rhs, (0.0, times[-1]), self.x0[k - 1],
                                           method="LSODA", t_eval=times, rtol=1e-11,
                                           atol=1e-13)
            for i in range(1, pr.nx + 1):
                calc[i] += list(sol.y[pr.obx[i] - 1])
            K += pr.pnt[k]
        return calc

    def residuals(self, p):
        pr = self.prob
        calc = self.calc(p)
        return [(pr.obs[i][K] - calc[i][K]) * pr.wt[i][K]
                for i in range(1, pr.nx + 1) for K in range(1, pr.nt + 1)]

    def ss(self, p):
        return sum(v * v for v in self.residuals(p))
