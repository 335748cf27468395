"""Independent model of a console session, for the verify.py of the cases.

Not a case itself (it has no `input`): the dlg_*, sim_* and trap_* cases
import it.  Given a case folder, it replays the answer script through the
dialog as the program's texts describe it (prompts, echoes, menus, the
graphic-data passes, the program's own messages for answers and files it
cannot use) and returns

  * the whole expected standard output, where the numbers of a fit are left
    as NUM markers (the verify.py of a case checks them on its own);
  * the expected exit status and standard error;
  * for every graphic-data file, the blocks written into it, so that the
    numbers can be recomputed with mpmath (see check_graphic_files).

Everything is written from the dialog's description; nothing is taken from
the program's sources or output.
"""

import math
import os
import re
import sys
from fractions import Fraction

import mpmath as mp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "reference"))
from stderr_ref import ld  # noqa: E402

NUM = "\x00NUM\x00"  # a %-g number of a fit, checked separately

INT_MAX = 2**31 - 1
INT_MIN = -2**31


# ---------------------------------------------------------------- arithmetic

# ld: an exact rational rounded to the x87 extended format, shared with
# the reference kit (imported above).


def trunc_quot(num, den):
    """(num / den) of two doubles in extended precision, truncated toward 0,
    clamped to the int range (infinite or NaN quotients give 0)."""
    if den == 0 or math.isnan(num) or math.isnan(den) or math.isinf(num):
        return 0
    q = ld(Fraction(num) / Fraction(den))
    if q >= INT_MAX:
        return INT_MAX
    if q <= INT_MIN:
        return INT_MIN
    return int(q)  # int() of a Fraction truncates toward zero


def steps_of(t0, tf, dt):
    diff = ld(Fraction(tf) - Fraction(t0))
    if dt == 0:
        return 0
    q = ld(diff / Fraction(dt))
    if q >= INT_MAX:
        return INT_MAX
    if q <= INT_MIN:
        return INT_MIN
    return int(q)


def time_at(t0, s, dt):
    """t0 + s*dt in extended precision, stored as a double."""
    return float(ld(Fraction(t0) + ld(Fraction(s) * Fraction(dt))))


def g(v):
    return "%-g" % v


# ---------------------------------------------------------------- answers

class InputEnded(Exception):
    """The answers ran out; at a question, `question` is its prompt and
    `condition` the condition it is asked for (0: none)."""

    def __init__(self, question="", condition=0):
        super().__init__(question)
        self.question, self.condition = question, condition

    def message(self):
        at = 'Input ended before End, at the question "%s"' % self.question.strip()
        return at + (" for condition %d.\n" % self.condition if self.condition else ".\n")


class MathTrap(Exception):
    pass


SPACE = " \t\n\v\f\r"
REAL_RE = re.compile(r"[+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|inf(inity)?|nan)", re.I)


class Answers:
    """White-space separated items, read the way formatted input reads them."""

    def __init__(self, text):
        self.s = text
        self.i = 0

    def skip(self):
        while self.i < len(self.s) and self.s[self.i] in SPACE:
            self.i += 1
        return self.i < len(self.s)

    def token(self):
        j = self.i
        while j < len(self.s) and self.s[j] not in SPACE:
            j += 1
        return self.s[self.i:j]

    def word(self):
        if not self.skip():
            raise InputEnded()
        w = self.token()
        self.i += len(w)
        return w

    def integer(self):
        if not self.skip():
            raise InputEnded()
        m = re.match(r"[+-]?\d+", self.token())
        if not m:
            return None
        self.i += m.end()
        v = int(m.group(0))
        return max(INT_MIN, min(INT_MAX, v))

    def real(self):
        if not self.skip():
            raise InputEnded()
        m = REAL_RE.match(self.token())
        if not m:
            return None
        self.i += m.end()
        return float(m.group(0))

    def items_left(self):
        return len(self.s[self.i:].split())


# ---------------------------------------------------------------- models

def exchange_rhs(x, p):
    dx = [0] * 7
    dx[1] = p[1] * (x[3] - 4 * x[1])
    dx[2] = 2 * p[1] * (x[3] - 2 * x[2])
    dx[3] = 4 * p[1] * (x[1] + x[2] + x[4] - x[3]) / (1 + 4 * p[2] * x[3])
    dx[4] = p[1] * (x[3] - 4 * x[4]) / (1 + 4 * p[3] * x[4])
    dx[5] = (1 + 4 * p[2] * x[3]) * dx[3]
    dx[6] = (1 + 4 * p[3] * x[4]) * dx[4]
    return dx


def binding_rhs(x, p):
    dx = [0] * 6
    dx[1] = -p[1] * x[4] * x[1] + p[2] * x[2]
    dx[2] = p[1] * x[4] * x[1] - p[2] * x[2] - p[3] * x[4] * x[2] + p[4] * x[3]
    dx[3] = -dx[1] - dx[2]
    dx[4] = -2 * dx[3] - dx[2]
    dx[5] = p[5] * dx[2] + p[6] * dx[3]
    return dx


def exchange_radicands(x, p):
    """The two radicands of the derived initial x3, x4 (extended precision,
    stored as doubles, the way they reach the square root)."""
    r1 = float(ld(1 + ld(ld(8 * Fraction(p[2])) * Fraction(x[5])))) if all(
        map(math.isfinite, (p[2], x[5]))) else 1 + 8 * p[2] * x[5]
    r2 = float(ld(1 + ld(ld(8 * Fraction(p[3])) * Fraction(x[6])))) if all(
        map(math.isfinite, (p[3], x[6]))) else 1 + 8 * p[3] * x[6]
    return r1, r2


def initial_state(model, x0, p, fnt):
    """The state at the start of a condition, in mpmath, after the hook."""
    x = [mp.mpf(0)] + [mp.mpf(v) for v in x0[1:]]
    if model == "exchange" and fnt:
        P = [mp.mpf(0)] + [mp.mpf(v) for v in p[1:]]
        x[3] = ((mp.sqrt(1 + 8 * P[2] * x[5]) - 1) / 4) / P[2]
        x[4] = ((mp.sqrt(1 + 8 * P[3] * x[6]) - 1) / 4) / P[3]
    return x


def solve(model, x0, p, fnt, times):
    """Exact (mpmath Taylor) solution at the given times, from t = times' origin 0.

    Returns a list of state vectors (index 1..m) at each time offset."""
    rhs = exchange_rhs if model == "exchange" else binding_rhs
    m = 6 if model == "exchange" else 5
    P = [mp.mpf(0)] + [mp.mpf(v) for v in p[1:]]
    xs = initial_state(model, x0, p, fnt)

    def F(t, y):
        return rhs([0] + list(y), P)[1:]

    sol = mp.odefun(F, 0, xs[1:m + 1])
    return [[0] + list(sol(mp.mpf(tt))) for tt in times]


# ---------------------------------------------------------------- the session

class Session:
    def __init__(self, case_dir):
        self.case = case_dir
        with open(os.path.join(case_dir, "model")) as fh:
            self.model = fh.read().strip()
        with open(os.path.join(case_dir, "input")) as fh:
            self.a = Answers(fh.read())
        self.out = []
        self.cwd = ""          # the directory the data file moved us to
        self.files = {}        # path -> list of blocks
        self.order = []        # paths in the order of creation
        self.m = self.n = self.nc = self.ncp = 0
        self.nx = self.nt = 0
        self.obx, self.pnt = [], [0] * 11
        self.zc = [[0.0] * 11 for _ in range(11)]
        self.obs = []
        self.t0 = [0.0] * 11
        self.tf = [0.0] * 11
        self.dt = [0.0] * 11
        self.nn = [0] * 11
        self.x0 = [[0.0] * 21 for _ in range(11)]
        self.fnt = 0
        self.p = [0.0] * 21
        self.pcur = [0.0] * 21
        self.qyn = ""
        self.lsm = 0
        self.sbnm = ""
        self.have_results = False
        self.fit_hook = None   # callable(session) for a fit run
        self.report_hook = None  # callable(session) for the report of menu 3
        self.condition = 0     # the condition the questions are asked for, 0: none

    # -- output and questions
    def say(self, text):
        self.out.append(text)

    def ask_number(self, prompt, read):
        while True:
            self.say(prompt)
            try:
                v = read()
            except InputEnded:
                raise InputEnded(prompt, self.condition)
            if v is not None:
                return v
            self.say("Not a number: %s\n" % self.a.word())

    def ask_int(self, prompt):
        return self.ask_number(prompt, self.a.integer)

    def ask_int_in(self, prompt, lo, hi):
        while True:
            v = self.ask_int(prompt)
            if lo <= v <= hi:
                return v
            self.say("Type a number from %d to %d.\n" % (lo, hi))

    def ask_real(self, prompt):
        return self.ask_number(prompt, self.a.real)

    def ask_word(self, prompt):
        self.say(prompt)
        try:
            return self.a.word()
        except InputEnded:
            raise InputEnded(prompt, self.condition)

    def for_condition(self, k):
        """The questions that follow are asked for condition k (0: none)."""
        self.condition = k

    # -- the whole run
    def run(self):
        status, err = 0, ""
        try:
            self.dialog()
        except InputEnded as e:
            status, err = 1, e.message()
        return "".join(self.out), status, err

    def dialog(self):
        self.say("VORNAK v.2.5 \n")
        self.say("Job Type :\n")
        for i, nm in enumerate(["Simulation", "Damping Gauss-Newton", "Marquardt"]):
            self.say(" %d) %s\n" % (i, nm))
        while True:
            self.lsm = self.ask_int("Which method do you select ?  ")
            self.say("\n")
            if 0 <= self.lsm <= 2:
                break
            self.say("Type a number from 0 to 2.\n")
        with_data = True
        if self.lsm == 0:
            w = self.ask_word("Do you have observed data ? (Y/N)  ")
            if w in ("N", "n"):
                self.qyn = w
                with_data = False
        if with_data:
            self.setup_with_data()
        else:
            self.setup_without_data()
        stage = "domain"
        while True:
            if stage == "domain":
                self.domain()
                stage = "x"
            elif stage == "x":
                self.initial_x()
                stage = "method"
            elif stage == "method":
                if self.lsm == 0:
                    self.guarded(self.grdata)
                else:
                    self.run_settings()
                    self.guarded(self.estimate)
                stage = "menu"
            elif stage == "menu":
                ch = self.ask_int("\nAnother method(0,1,2) or Output results(3) or "
                                  "Graphic data(4) or End(5)  ")
                self.say("\n")
                if ch == 0:
                    self.lsm = 0
                    for k in range(1, self.nc + 1):
                        self.for_condition(k)
                        for j in range(1, self.ncp + 1):
                            self.zc[k][j] = self.ask_real(" c[%d] = " % j)
                    self.for_condition(0)
                    stage = "domain"
                elif ch in (1, 2):
                    if self.qyn != "Y":
                        self.say("There are no observed data to fit.\n")
                    else:
                        self.lsm = ch
                        stage = "change"
                elif ch == 3:
                    if not self.have_results:
                        self.say("There are no estimation results yet.\n")
                    elif self.report_hook is not None:
                        # A case with a report again supplies report_hook.
                        self.guarded(lambda: self.report_hook(self))
                    else:
                        raise NotImplementedError("report again")
                elif ch == 4:
                    self.guarded(self.grdata)
                elif ch == 5:
                    return
            elif stage == "change":
                ch = self.ask_int("\nChange from Calc.Domain(1) or Initial x(2) or "
                                  "Initial Parameter(3)  ")
                self.say("\n")
                stage = {1: "domain", 2: "x", 3: "method"}.get(ch, "change")
                if stage == "change":
                    self.say("Type a number from 1 to 3.\n")

    def guarded(self, job):
        try:
            job()
        except MathTrap:
            self.say("\nError. Start again with different conditions.\n")

    def sqrt_guard(self, v):
        if v < 0:
            self.say("\nMathematical error. Break.\nDomain error : sqrt %f\n" % v)
            raise MathTrap()

    # -- set-up
    def setup_without_data(self):
        self.sbnm = self.ask_word("\nSubject Name        : ")
        self.m = self.ask_int_in("Number of Equation (dx[i]/dt) : ", 1, 20)
        self.n = self.ask_int_in("Number of Parameter p[i]      : ", 1, 20)
        self.nc = self.ask_int_in("How many different condition ?  ", 1, 10)
        self.ncp = self.ask_int_in("How many condition parameters c[i] ?  ", 0, 10)
        for k in range(1, self.nc + 1):
            self.say("Condition(%d)\n" % k)
            self.for_condition(k)
            for j in range(1, self.ncp + 1):
                self.zc[k][j] = self.ask_real(" c[%d] = " % j)
        self.for_condition(0)

    def setup_with_data(self):
        self.qyn = "Y"
        self.m = self.ask_int_in("Number of Equation (dx[i]/dt) : ", 1, 20)
        self.n = self.ask_int_in("Number of Parameter p[i]      : ", 1, 20)
        self.say("Weight for Data :\n")
        self.wg1 = self.ask_int_in(" 1) None  2) 1/y[i]  3) User's Weight  ", 1, 3)
        while True:
            self.sbnm = self.ask_word("Data File Name  :   ")
            problem = self.read_data(self.sbnm)
            if not problem:
                break
            self.say("Data file %s : %s\n" % (self.sbnm, problem))
        self.say("Number of Condition : %d\n" % self.nc)
        self.say("Number of Condition Parameter : %d\n" % self.ncp)
        if self.ncp:
            for k in range(1, self.nc + 1):
                self.say("Condition(%d)\n" % k)
                for j in range(1, self.ncp + 1):
                    self.say(" c[%d] = %f, " % (j, self.zc[k][j]))
                self.say("\n")
        self.say("x[i]'s observed are " + "".join("%d," % o for o in self.obx[1:]) + "\n")
        for k in range(1, self.nc + 1):
            self.say("Data Points under Condition (%d) : %d\n" % (k, self.pnt[k]))

    def read_data(self, path):
        cut = max(path.rfind("/"), path.rfind("\\"))
        d, f = (path[:cut + 1], path[cut + 1:]) if cut >= 0 else ("", path)
        here = os.path.join(self.case, self.cwd)
        enter = d != "" and os.path.isdir(os.path.join(here, d))
        full = os.path.join(here, d + f if enter else f)
        if not os.path.isfile(full):
            return "it cannot be opened"
        with open(full) as fh:
            text = fh.read()
        r = Answers(text)
        res = self.parse(r)
        if isinstance(res, str):
            return res
        (self.nx, self.nc, self.ncp, self.obx, self.nt, self.zc, self.pnt, self.obs,
         self.wt) = res
        if enter:
            self.cwd = os.path.normpath(os.path.join(self.cwd, d))
            if self.cwd == ".":
                self.cwd = ""
        return ""

    def parse(self, r):
        def num(read):
            try:
                v = read()
            except InputEnded:
                raise Bad("the file ends early")
            if v is None:
                raise Bad("it holds a non-number: " + r.word())
            return v

        class Bad(Exception):
            pass

        try:
            nx, nc, ncp = num(r.integer), num(r.integer), num(r.integer)
            if not 1 <= nx <= 20:
                return "the number of observed columns %d is outside 1..20" % nx
            if not 1 <= nc <= 10:
                return "the number of conditions %d is outside 1..10" % nc
            if not 0 <= ncp <= 10:
                return "the number of condition parameters %d is outside 0..10" % ncp
            obx = [0]
            for i in range(1, nx + 1):
                o = num(r.integer)
                obx.append(o)
                if not 1 <= o <= self.m:
                    return "observed column %d names x[%d], outside 1..%d" % (i, o, self.m)
            nt = num(r.integer)
            if nt < 1:
                return "the number of data points %d is below 1" % nt
            per = 1 + nx * (2 if self.wg1 == 3 else 1)
            if nt > r.items_left() // per:
                return "the number of data points %d is more than the file holds" % nt
            zc = [[0.0] * 11 for _ in range(11)]
            pnt = [0] * 11
            obs = [[0.0] * (nt + 1) for _ in range(nx + 1)]
            wt = [[0.0] * (nt + 1) for _ in range(nx + 1)]
            point, total = 1, 0
            for k in range(1, nc + 1):
                for j in range(1, ncp + 1):
                    zc[k][j] = num(r.real)
                pnt[k] = num(r.integer)
                if pnt[k] < 0 or pnt[k] > nt - (point - 1):
                    return "condition %d has %d data points; the total is %d" % (k, pnt[k], nt)
                total += pnt[k]
                for _ in range(pnt[k]):
                    obs[0][point] = num(r.real)
                    for i in range(1, nx + 1):
                        obs[i][point] = num(r.real)
                        if self.wg1 == 3:
                            wt[i][point] = num(r.real)
                            if wt[i][point] == 0:
                                return ("the divisor of observed column %d at data point %d "
                                        "is 0" % (i, point))
                    point += 1
            if total != nt:
                return "the conditions hold %d data points, not %d" % (total, nt)
            return nx, nc, ncp, obx, nt, zc, pnt, obs, wt
        except Bad as b:
            return str(b)

    def domain(self):
        for k in range(1, self.nc + 1):
            self.say("For condition[%d]\n" % k)
            self.for_condition(k)
            self.t0[k] = self.ask_real("  Initial t ? ")
            self.tf[k] = self.ask_real("  Final t   ? ")
            self.dt[k] = self.ask_real("  Computing interval ? ")
            self.nn[k] = steps_of(self.t0[k], self.tf[k], self.dt[k])
        self.for_condition(0)
        self.say("\n")

    def initial_x(self):
        self.say("If inititial x[i]'s must be calculated, set 99999 as the x[i]'s.\n")
        self.fnt = 0
        for k in range(1, self.nc + 1):
            self.say(" For condition [%d]\n" % k)
            self.for_condition(k)
            for i in range(1, self.m + 1):
                self.x0[k][i] = self.ask_real("  Initial x[%d] = " % i)
                if self.x0[k][i] == 99999.0:
                    self.fnt = 1
        self.for_condition(0)
        self.say("\n")

    def run_settings(self):
        self.say("Convergence Condition :\n")
        if self.ask_int("  1) Standard (delta s.s < 0.001% , p[i] < 0.01%) , "
                        "2) User's set.  ") != 1:
            self.conv_ss = self.ask_real("Delta ss (%) = ") / 100
            self.conv_p = self.ask_real("Delta p[i] (%) = ") / 100
        if self.lsm == 1:
            self.damp = self.ask_real("Set damping factor (Standerd value = 1)  ")
        self.maxloop = self.ask_int("Maximum Loop (Standard = 100) : ")
        self.say("\n")
        for i in range(1, self.n + 1):
            self.pcur[i] = self.ask_real("Initial p[%d] = " % i)

    def hook(self, k, p):
        """function2 at the start of condition k, for the trap."""
        if self.model == "exchange" and self.fnt:
            r1, r2 = exchange_radicands(self.x0[k], p)
            self.sqrt_guard(r1)
            self.sqrt_guard(r2)

    def estimate(self):
        if self.fit_hook is None:
            # Only runs that the trap ends in their first integration are
            # modelled here; a case with a real fit supplies fit_hook.
            for k in range(1, self.nc + 1):
                self.hook(k, self.pcur)
            raise AssertionError("this fit is not ended by the trap")
        self.fit_hook(self)

    # -- graphic data output
    def grdata(self):
        self.say("Graphic Data Output.\n\n")
        name, open_path = None, None
        try:
            while True:
                if self.lsm == 0:
                    self.paraset()
                elif self.ask_int("Optimized results(1)  Calc.with given parameters(2)  ") == 2:
                    self.paraset()
                else:
                    self.p = list(self.pcur)
                while True:
                    sel = self.selection(self.ask_word("Which x(i) do you select (1,2,3...) ?  "))
                    bad = next((i + 1 for i, v in enumerate(sel) if v > self.m or v <= 0), 0)
                    if not bad:
                        break
                    self.say("Obs(%d) is Undefined Obs. !\n" % bad)
                k = self.ask_int_in("Condition No.  ", 1, self.nc)
                interval = self.ask_real("Output interval (Computing interval:%f) : " % self.dt[k])
                stride = trunc_quot(interval, self.dt[k]) or 1
                with_obs = False
                if self.qyn in ("Y", "y"):
                    with_obs = self.ask_int("\n1) With observed data 2) Calculated data only : ") == 1
                if open_path is None:
                    name, open_path = self.open_file()
                elif self.ask_int("1) On file[%s]  2) Another file : " % name) == 2:
                    name, open_path = self.open_file()
                self.say("\n.......\n")
                if with_obs:
                    self.files[open_path].append(("obs", [row[:] for row in self.obs],
                                                  self.pnt[:], self.nc, self.nx))
                block = ("calc", k, sel, stride, list(self.p), list(self.x0[k]), self.fnt,
                         self.t0[k], self.dt[k], self.nn[k])
                self.hook(k, self.p)
                self.files[open_path].append(block)
                if self.ask_int("\n1) End of output  2) Other output : ") != 2:
                    self.say("\n\nEnd of File Out.\n")
                    return
        finally:
            pass

    def paraset(self):
        self.say("\nSet parameter for simulation\n")
        for i in range(1, self.n + 1):
            self.p[i] = self.ask_real(" p[%d] = " % i)

    @staticmethod
    def selection(word):
        out = []
        rest = word
        while len(out) < 10:
            m = re.match(r"[+-]?\d+", rest)
            if not m:
                break
            out.append(max(INT_MIN, min(INT_MAX, int(m.group(0)))))
            rest = rest[m.end():]
            if not rest.startswith(","):
                break
            rest = rest[1:]
        return out

    def open_file(self):
        while True:
            name = self.ask_word("File name  :  ")
            path = os.path.normpath(os.path.join(self.cwd, name))
            parent = os.path.dirname(os.path.join(self.case, path))
            if os.path.isdir(parent) and not os.path.isdir(os.path.join(self.case, path)):
                self.files[path] = []
                if path not in self.order:
                    self.order.append(path)
                return name, path
            self.say("Cannot open %s for writing.\n" % name)


# ---------------------------------------------------------------- checks

def match_stdout(expected_model, actual):
    """Compare the modelled stdout (with NUM markers) to the recorded one;
    returns the list of numbers that stood at the markers."""
    parts = expected_model.split(NUM)
    pattern = "".join(re.escape(p) + ("(\\S+?)" if i < len(parts) - 1 else "")
                      for i, p in enumerate(parts))
    m = re.fullmatch(pattern, actual, re.S)
    if not m:
        el, al = expected_model.split("\n"), actual.split("\n")
        for i in range(max(len(el), len(al))):
            e = el[i] if i < len(el) else None
            a = al[i] if i < len(al) else None
            if e != a and (e is None or NUM not in e):
                raise AssertionError("stdout line %d: modelled %r, recorded %r" % (i + 1, e, a))
        raise AssertionError("stdout does not match the model")
    return [float(x) for x in m.groups()]


def close(printed, exact, scale):
    """A %-g value against the exact one: half a unit of the sixth digit plus
    the error of the fourth-order step (relative 1e-6 of the block's scale)."""
    exact = float(exact)
    half_ulp6 = 0.5 * 10 ** (math.floor(math.log10(abs(exact))) - 5) if exact != 0 else 0
    return abs(printed - exact) <= 1.05 * half_ulp6 + 1e-6 * scale + 1e-300


def gill(model, x0, p, fnt, nsteps, h):
    """The fourth-order Gill scheme itself, in mpmath: states after 0..nsteps steps."""
    rhs = exchange_rhs if model == "exchange" else binding_rhs
    m = 6 if model == "exchange" else 5
    P = [mp.mpf(0)] + [mp.mpf(v) for v in p[1:]]
    x = initial_state(model, x0, p, fnt)
    h = mp.mpf(h)
    s1 = 1 - mp.sqrt(mp.mpf(1) / 2)
    s2 = 1 + mp.sqrt(mp.mpf(1) / 2)
    q = [mp.mpf(0)] * (m + 1)
    out = [list(x)]
    for _ in range(nsteps):
        for stage in range(4):
            dx = rhs(x, P)
            for a in range(1, m + 1):
                e = h * dx[a]
                if stage == 0:
                    r = (e - 2 * q[a]) / 2
                    x[a] += r
                    q[a] += 3 * r - e / 2
                elif stage == 1:
                    r = (e - q[a]) * s1
                    x[a] += r
                    q[a] += 3 * r - s1 * e
                elif stage == 2:
                    r = (e - q[a]) * s2
                    x[a] += r
                    q[a] += 3 * r - s2 * e
                else:
                    r = (e - 2 * q[a]) / 6
                    x[a] += r
                    q[a] += 3 * r - e / 2
        out.append(list(x))
    return out


def rounded_ok(printed, value):
    """A %-g value against a reference that carries (almost) no error."""
    value = float(value)
    if value == 0:
        return printed == 0
    half = 0.5 * 10 ** (math.floor(math.log10(abs(value))) - 5)
    return abs(printed - value) <= 1.0001 * half + 1e-12 * abs(value)


def check_block_lines(lines, block, model):
    """Check one calculated block against mpmath; returns the lines used."""
    _, k, sel, stride, p, x0, fnt, t0, dt, nn = block
    steps = []
    s = 0
    while s <= nn - 1:
        steps.append(s)
        if stride < 0:
            break
        s += stride
    assert len(lines) >= len(steps) + 1, "block too short"
    offsets = [s * dt for s in steps]
    exact = solve(model, x0, p, fnt, offsets) if sel and steps else [None] * len(steps)
    scheme = gill(model, x0, p, fnt, steps[-1], dt) if sel and steps else []
    for s, line, ex in zip(steps, lines, exact):
        vals = line.split(" ")
        assert vals[-1] == "", "line does not end in a blank: %r" % line
        vals = vals[:-1]
        assert len(vals) == 1 + len(sel), "wrong number of values: %r" % line
        assert vals[0] == g(time_at(t0, s, dt)), "time %r at step %d" % (vals[0], s)
        for a, v in zip(sel, vals[1:]):
            scale = max(abs(float(ex[b])) for b in range(1, len(ex))) or 1.0
            assert rounded_ok(float(v), scheme[s][a]), \
                "x[%d] at t=%s: printed %s, Gill step %s" % (a, vals[0], v,
                                                           mp.nstr(scheme[s][a], 12))
            assert close(float(v), ex[a], scale), \
                "x[%d] at t=%s: printed %s, exact %s" % (a, vals[0], v, mp.nstr(ex[a], 12))
    assert lines[len(steps)] == "", "block not closed by an empty line"
    return len(steps) + 1


def check_graphic_files(session, case_dir):
    exp_dir = os.path.join(case_dir, "expected_files")
    recorded = {}
    for root, _d, names in os.walk(exp_dir):
        for nm in names:
            full = os.path.join(root, nm)
            recorded[os.path.relpath(full, exp_dir)] = open(full).read()
    graphic = set(session.files)
    assert graphic <= set(recorded), "files not recorded: %s" % sorted(graphic - set(recorded))
    for path, blocks in session.files.items():
        text = recorded[path]
        assert text == "" or text.endswith("\n"), path
        lines = text.split("\n")[:-1] if text else []
        at = 0
        for b in blocks:
            if b[0] == "obs":
                _, obs, pnt, nc, nx = b
                r = 1
                for c in range(1, nc + 1):
                    for _ in range(pnt[c]):
                        want = "".join(g(obs[i][r]) + " " for i in range(nx + 1))
                        assert lines[at] == want, "%s line %d: %r, want %r" % (
                            path, at + 1, lines[at], want)
                        at += 1
                        r += 1
                    assert lines[at] == "", "%s line %d not empty" % (path, at + 1)
                    at += 1
            else:
                at += check_block_lines(lines[at:], b, session.model)
        assert at == len(lines), "%s: %d lines more than the passes wrote" % (path, len(lines) - at)
    return recorded


def verify_case(case_dir, fit_hook=None, check_numbers=None, report_hook=None):
    """The usual verify.py: model the session, compare, check the files."""
    mp.mp.dps = 25
    s = Session(case_dir)
    s.fit_hook = fit_hook
    s.report_hook = report_hook
    out, status, err = s.run()
    actual = open(os.path.join(case_dir, "expected_stdout")).read()
    nums = match_stdout(out, actual)
    st_path = os.path.join(case_dir, "expected_status")
    rec_status = int(open(st_path).read().strip()) if os.path.exists(st_path) else 0
    assert rec_status == status, "status %d, modelled %d" % (rec_status, status)
    er_path = os.path.join(case_dir, "expected_stderr")
    rec_err = open(er_path).read() if os.path.exists(er_path) else ""
    # The end of the input is modelled here; the warnings and data-file
    # details before it are rebuilt by the reference kit's stderr_ref.py.
    import stderr_ref
    assert rec_err.endswith(err), "stderr %r, modelled to end with %r" % (rec_err, err)
    assert rec_err == stderr_ref.expected(case_dir), "stderr %r, rebuilt %r" % (
        rec_err, stderr_ref.expected(case_dir))
    recorded = check_graphic_files(s, case_dir)
    if check_numbers:
        check_numbers(s, nums)
    else:
        assert not nums
    return s, recorded
