"""The generator of a model's C++ module (vornak_tools.modelgen), compiled
and run: the right-hand sides and derived values of a table of model files
against an independent evaluation of the same expression trees in x87
extended precision (numpy.longdouble), bit for bit; the names and
descriptions as the model value holds them, byte for byte; the trap of a
guarded function; the stage times of a model that reads t; the refusal of
a name that C++ reserves.

  generator_test.py --source DIR --work DIR --cxx COMPILER --library LIB [--flag F]... CASE
"""
import argparse
import math
import os
import shutil
import subprocess
import sys

import numpy as np

LD = np.longdouble
if np.finfo(LD).nmant != 63:
    sys.exit("numpy.longdouble is not the x87 extended format here")

# The point every right-hand side is evaluated at.
X = [None, 0.7310585786300049, 1.9, 0.30000000000000004, 2.5e-3, 11.0, 0.1]
P = [None, 0.3, 1.7, 2.0 / 3.0]
C = [None, 0.45, 3.0]
T = 1.25

# Model files and what they test.  Species x1..x6 with the values X, the
# parameters p1..p3 and constants c1, c2 as above.
HEAD = """model %s
species
  x1
  x2
  x3
  x4
  x5
  x6
constants
  c1
  c2
parameters
  p1
  p2 real
  p3
"""
MODELS = {
    "arith": """equations
  d(x1)/dt = p1*(x3 - 4*x1) - x2/3*x4 + 0.1
  d(x2)/dt = x1 - x2 - x3 - x4/x5/x6
  d(x3)/dt = -x1^2 + x2^3 - x3^-2 + -(x4*-x5)
  d(x4)/dt = (1 + 4*p2*x3)*d(x3)/dt + 1e300*1e300/1e300
  d(x5)/dt = c1*t + c2/t - 2.5e+4*p3
  d(x6)/dt = d(x5)/dt*d(x4)/dt/(x6 - 11)
""",
    "calls": """equations
  d(x1)/dt = sqrt(x1*x2) + log(x3 + 0.5)
  d(x2)/dt = exp(p1*x2) - pow(x1, p2)
  d(x3)/dt = sqrt(exp(x1) + log(pow(x2, 2)))*x4
  d(x4)/dt = exp(1000*x5)
  d(x5)/dt = (exp(1 + 1e-17) - exp(1))*1e20 + (pow(1 + 1e-17, 2) - 1)*1e20 + 1
  d(x6)/dt = pow(x4, -0.5) + log(x6)^2
""",
    "reactions": """reactions
  2 x1 -> x2 : p1
  x2 + x3 <-> x4 : p3, p1
  x5 -> x6 : rate = p3*x5/(c1 + x5)
""",
    "derived": """equations
  d(x1)/dt = 0.5*x1
derived
  x3 = ((sqrt(1 + 8*p3*x5) - 1)/4)/p3
  x4 = x3*2 + log(x5)
  x6 = x4^2 - x3
""",
}


def ld_eval(e, x, dx, m):
    """e in long double, as the file means it."""
    if isinstance(e, m.Num):
        return LD(e.value)
    if isinstance(e, m.Species):
        return LD(x[e.index])
    if isinstance(e, m.Parameter):
        return LD(P[e.index])
    if isinstance(e, m.Constant):
        return LD(C[e.index])
    if isinstance(e, m.Time):
        return LD(T)
    if isinstance(e, m.Derivative):
        return LD(dx[e.index])
    if isinstance(e, m.Neg):
        return -ld_eval(e.operand, x, dx, m)
    if isinstance(e, m.Binary):
        a, b = ld_eval(e.left, x, dx, m), ld_eval(e.right, x, dx, m)
        return {"+": a + b, "-": a - b, "*": a * b, "/": a / b}[e.op]
    if isinstance(e, m.Power):
        base = ld_eval(e.base, x, dx, m)
        out = base
        for _ in range(abs(e.exponent) - 1):
            out = out * base
        return LD(1) / out if e.exponent < 0 else out
    if isinstance(e, m.Call):
        args = [float(ld_eval(a, x, dx, m)) for a in e.args]
        f = {"sqrt": math.sqrt, "log": math.log, "pow": math.pow}.get(e.function)
        if e.function == "exp":
            try:
                return LD(math.exp(args[0]))
            except OverflowError:
                return LD(math.inf)
        try:
            return LD(f(*args))
        except OverflowError:
            return LD(math.inf)
    raise AssertionError(e)


def expected(model, m):
    """dx[1..] after rhs and x[1..] after derive, as doubles."""
    dx = [0.0] * (len(model.species) + 1)
    with np.errstate(all="ignore"):
        for a in model.rhs:
            dx[a.index] = float(ld_eval(a.expr, X, dx, m))
        x = list(X)
        for a in model.derived:
            x[a.index] = float(ld_eval(a.expr, x, dx, m))
    return dx[1:], x[1:len(model.species) + 1]


HARNESS = r"""
#include <cstdio>
#include "models/guarded.h"
#include "models/model.h"
namespace vornak::models {
%(declarations)s
}
using namespace vornak;
static void show(const char* what, const Model& m) {
  ModelIo io;
  io.m = m.m;
  io.n = m.n;
  io.ncp = 2;
  const double x[] = {%(x)s}, p[] = {%(p)s}, c[] = {%(c)s};
  for (int i = 1; i <= 6; ++i) io.x[i] = x[i];
  for (int i = 1; i <= 3; ++i) io.p[i] = p[i];
  for (int i = 1; i <= 2; ++i) io.c[i] = c[i];
  io.t = %(t)s;
  m.rhs(io);
  std::printf("%%s dx", what);
  for (int i = 1; i <= m.m; ++i) std::printf(" %%a", io.dx[i]);
  m.derive(io);
  std::printf("\n%%s x", what);
  for (int i = 1; i <= m.m; ++i) std::printf(" %%a", io.x[i]);
  std::printf("\n");
}
int main() {
%(calls)s
}
"""


def hexes(values):
    return " ".join(float.hex(v) if not math.isnan(v) else "nan" for v in values)


def c_hex(v):
    return "0" if v is None else float.hex(v)


class Kit:
    def __init__(self, a):
        self.a = a
        sys.path.insert(0, os.path.join(a.source, "tools"))
        from vornak_tools import modelfile, modelgen
        self.m, self.gen = modelfile, modelgen
        self.work = os.path.join(a.work, "generator_" + a.case)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.failures = []

    def check(self, ok, text):
        if not ok:
            self.failures.append(text)

    def build(self, modules, main_text):
        """Compiles the modules (name -> C++ text) and a main into one
        program; returns its path."""
        files = []
        for name, text in modules.items():
            path = os.path.join(self.work, name + "_model.cpp")
            with open(path, "w") as fh:
                fh.write(text)
            files.append(path)
        main = os.path.join(self.work, "main.cpp")
        with open(main, "w") as fh:
            fh.write(main_text)
        exe = os.path.join(self.work, "harness")
        cmd = [self.a.cxx, "-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math",
               "-Wall", "-Wextra", "-Werror", "-I", self.a.source, main] + files + \
              [self.a.library, "-pthread", "-o", exe] + self.a.flag
        proc = subprocess.run(cmd, capture_output=True, text=True)
        if proc.returncode != 0:
            raise SystemExit("compiling failed:\n" + proc.stderr[-4000:])
        return exe


def case_arithmetic(k):
    modules, calls, want = {}, [], []
    for name, body in MODELS.items():
        model = k.m.parse_model((HEAD % name + body).encode(), name + ".vkm")
        modules[name] = k.gen.module_source(model)
        calls.append('  show("%s", models::%s());' % (name, name))
        dx, x = expected(model, k.m)
        want += ["%s dx %s" % (name, hexes(dx)), "%s x %s" % (name, hexes(x))]
    main = HARNESS % {
        "declarations": "\n".join("const Model& %s();" % n for n in MODELS),
        "x": ", ".join(map(c_hex, X)), "p": ", ".join(map(c_hex, P)),
        "c": ", ".join(map(c_hex, C)), "t": float.hex(T), "calls": "\n".join(calls)}
    out = subprocess.run([k.build(modules, main)], capture_output=True, text=True).stdout
    got = [" ".join("nan" if w in ("nan", "-nan") else
                    (float.hex(float.fromhex(w)) if i > 1 else w)
                    for i, w in enumerate(line.split())) for line in out.splitlines()]
    for g, w in zip(got, want):
        k.check(g == w, "generated %r, independent %r" % (g, w))
    k.check(len(got) == len(want), "%d lines, want %d" % (len(got), len(want)))


TEXTS = ['a "quoted" word', "back\\slash", "trigraph ??= and ??/ and */ /*", "ünïcødé µ-molar",
         "%s %d %n"]


def case_quoting(k):
    decl = "\n".join('  s%d "%s"' % (i, t.replace("\\", "\\\\").replace('"', '\\"'))
                     for i, t in enumerate(TEXTS))
    text = "model quoted\nspecies\n%s\nparameters\n  k \"%s\"\nequations\n%s\n" % (
        decl, TEXTS[0].replace('"', '\\"'),
        "\n".join("  d(s%d)/dt = k*s%d" % (i, i) for i in range(len(TEXTS))))
    model = k.m.parse_model(text.encode(), "quoted.vkm")
    main = r"""
#include <cstdio>
#include "models/model.h"
namespace vornak::models { const Model& quoted(); }
int main() {
  const vornak::Model& m = vornak::models::quoted();
  std::printf("%s|%s|%d|%d\n", m.name, m.program, m.m, m.n);
  for (int i = 1; i <= m.m; ++i) std::printf("%s|%s\n", m.species[i].name, m.species[i].about);
  std::printf("%s|%s|%d\n", m.parameters[1].name, m.parameters[1].about, m.nonnegative_p[1]);
}
"""
    out = subprocess.run([k.build({"quoted": k.gen.module_source(model)}, main)],
                         capture_output=True).stdout
    want = ["quoted|vornak_quoted|%d|1" % len(TEXTS)]
    want += ["s%d|%s" % (i, t) for i, t in enumerate(TEXTS)]
    want += ["k|%s|1" % TEXTS[0]]
    k.check(out.decode("utf-8") == "\n".join(want) + "\n", "names and descriptions: %r" % out)


def case_trap(k):
    text = b"model trap\nspecies\n  y\nparameters\n  k real\nequations\n" \
           b"  d(y)/dt = 1 + log(k) + sqrt(k - 1)\n"
    model = k.m.parse_model(text, "trap.vkm")
    main = r"""
#include <cstdio>
#include "models/guarded.h"
#include "models/model.h"
namespace vornak::models { const Model& trap(); }
int main() {
  const vornak::Model& m = vornak::models::trap();
  const double ks[] = {0.0, -2.0, 0.5, 4.0};
  for (double k : ks) {
    vornak::ModelIo io;
    io.p[1] = k;
    try {
      m.rhs(io);
      std::printf("%a\n", io.dx[1]);
    } catch (const vornak::MathError& e) {
      std::printf("%s %d %a\n", e.record.function_name, e.record.kind, e.record.argument);
    }
  }
}
"""
    out = subprocess.run([k.build({"trap": k.gen.module_source(model)}, main)],
                         capture_output=True, text=True).stdout.split("\n")
    # log is reached first (the written order): its singularity at 0, its
    # domain error below 0; then sqrt's at 0.5 - 1; 4 gives 1 + log 4 + sqrt 3.
    want = ["log 2 %s" % float.hex(0.0), "log 1 %s" % float.hex(-2.0),
            "sqrt 1 %s" % float.hex(-0.5),
            float.hex(float(LD(1) + LD(math.log(4.0)) + LD(math.sqrt(3.0))))]
    got = []
    for line in out[:4]:
        words = line.split()
        words[-1] = float.hex(float.fromhex(words[-1])) if words else ""
        got.append(" ".join(words))
    k.check(got == want, "traps: %r, want %r" % (got, want))


def case_stage_time(k):
    """y' = t over one Gill step from t = 1 of 0.5: the stage times give the
    exact (1.5^2 - 1)/2 = 0.625; the step's start for all four, 0.5.  A model
    that does not read t keeps the start of the step (z' = 1: no matter)."""
    modules, calls = {}, []
    for name, body in (("clock", "d(y)/dt = t"), ("still", "d(y)/dt = 2*y")):
        text = "model %s\nspecies\n  y\nparameters\n  k\nequations\n  %s\n" % (name, body)
        model = k.m.parse_model(text.encode(), name + ".vkm")
        modules[name] = k.gen.module_source(model)
    main = r"""
#include <cstdio>
#include <vector>
#include "engine/rkg.h"
namespace vornak::models { const Model& clock(); const Model& still(); }
int main() {
  for (const vornak::Model* m : {&vornak::models::clock(), &vornak::models::still()}) {
    vornak::IntegrationPlan plan;
    plan.model = m;
    plan.m = 1;
    plan.sq1 = 1 - 0.70710678118654752440L;
    plan.sq2 = 1 + 0.70710678118654752440L;
    vornak::Workspace w;
    w.m = 1;
    w.t = 1.0;
    w.t_end = 1.5;
    w.x[1] = 1.0;
    vornak::gill_step(plan, w, 0.5);
    std::printf("%a %a\n", w.x[1], w.t);
  }
}
"""
    out = subprocess.run([k.build(modules, main)], capture_output=True,
                         text=True).stdout.split()
    got = [float.fromhex(v) for v in out]
    # still: one Gill step of y' = 2y multiplies y by the Taylor polynomial
    # of exp(1) to the fourth order, 1 + 1 + 1/2 + 1/6 + 1/24.
    k.check(got[:2] == [1.625, 1.5], "clock: %r, want y = 1.625 and t = 1.5" % got[:2])
    k.check(abs(got[2] - (1 + 1 + 0.5 + 1 / 6 + 1 / 24)) < 1e-15 and got[3] == 1.0,
            "still: %r" % got[2:])


def case_keyword(k):
    text = b"model delete\nspecies\n  y\nparameters\n  k\nequations\n  d(y)/dt = k\n"
    path = os.path.join(k.work, "delete.vkm")
    with open(path, "wb") as fh:
        fh.write(text)
    env = dict(os.environ, PYTHONPATH=os.path.join(k.a.source, "tools"))
    proc = subprocess.run([sys.executable, "-B", "-m", "vornak_tools.modelgen", path, "--source",
                           os.path.join(k.work, "delete.cpp")], capture_output=True, text=True,
                          env=env)
    k.check(proc.returncode == 2, "status %d" % proc.returncode)
    k.check(proc.stderr == "%s: error: the model's name 'delete' is a C++ keyword and cannot "
            "name the model's function; choose another\n" % path, repr(proc.stderr))
    k.check(not os.path.exists(os.path.join(k.work, "delete.cpp")), "a module was written")


NOTES = [".TH FAKE 1", "'br no break", "a \\fBbold\\fR word, @PROGRAM@ and @M@, ]=] ]] ]==]",
         "rates k*A - k2*B", "", ".SH NOT A SECTION"]


def case_page(k):
    """The page's part of a model whose notes and descriptions look like
    groff requests, escapes, CMake brackets and holes of the template: the
    page is made, and shows them as text."""
    text = ("model pagecheck\nspecies\n  A \"]] ]=] @N@ \\\\fI\"\n  B\n"
            "parameters\n  k\nreactions\n  A -> B : k\nnotes\n%s\n" % "\n".join(NOTES))
    model = k.m.parse_model(text.encode(), "pagecheck.vkm")
    part = os.path.join(k.work, "pagecheck_page.cmake")
    with open(part, "w") as fh:
        fh.write(k.gen.page_part(model, text))
    page = os.path.join(k.work, "vornak_pagecheck.1")
    proc = subprocess.run([k.a.cmake, "-DMODEL=pagecheck", "-DPART=" + part, "-DMODELS=pagecheck",
                           "-DOUT=" + page, "-P",
                           os.path.join(k.a.source, "man", "generate.cmake")],
                          capture_output=True, text=True)
    k.check(proc.returncode == 0, "generate.cmake: %s" % proc.stderr)
    if proc.returncode != 0:
        return
    shown = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rHY=0", "-rLL=200n", page],
                           capture_output=True, text=True, encoding="utf-8")
    # As the terminal shows them: - as the minus sign, * as the dot.
    flat = " ".join(shown.stdout.split()).replace("\u2212", "-").replace("\u00b7", "*")
    for words in [".TH FAKE 1", "'br no break", "a \\fBbold\\fR word, @PROGRAM@ and @M@, ]=] ]] ]==]",
                  "rates k*A - k2*B", ".SH NOT A SECTION", "x[1] A ]] ]=] @N@ \\fI",
                  "d(A)/dt = -(k * A)", "A -> B : k", "A + B"]:
        k.check(words in flat, "the page does not show %r" % words)
    k.check("NOT A SECTION" not in [l.strip() for l in shown.stdout.splitlines()
                                    if not l.startswith(" ")], "a section was made")


CASES = {"page": case_page, "arithmetic": case_arithmetic, "quoting": case_quoting, "trap": case_trap,
         "stage_time": case_stage_time, "keyword": case_keyword}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--flag", action="append", default=[], help="a flag of the compiler")
    ap.add_argument("case", choices=sorted(CASES))
    a = ap.parse_args()
    k = Kit(a)
    CASES[a.case](k)
    for f in k.failures:
        print("FAIL: " + f)
    print("%s: %s" % (a.case, "FAILED" if k.failures else "passed"))
    return 1 if k.failures else 0


if __name__ == "__main__":
    sys.exit(main())
