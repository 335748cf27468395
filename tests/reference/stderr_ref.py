#!/usr/bin/env python3
"""The standard error of a transcript case, rebuilt from its answers.

    stderr_ref.py CASE_DIR            print the expected standard error
    stderr_ref.py --check CASE_DIR... compare with each case's expected_stderr

The answers of `input` are matched with the prompts of `expected_stdout`
(which the case's own checks hold to the dialog's texts): every prompt takes
one answer item, the way formatted input reads it.  Walking the session so,
this script knows the counts, the data file, every calculation domain, when
a fit starts and how it ends, and renders from the documented texts what
the program says on standard error:

  * the counts typed against the model's own (exchange 6 and 3, binding 5
    and 6);
  * the data points whose times are off the computing steps, once per fit
    start after a calculation domain was typed: how many, the first three
    with the step time they are compared with, an interval that divides
    the times (worked out here anew, in exact rational arithmetic), and how
    many of them --data-steps=nearest would take to the nearest step (the
    quotient within 1e-9 of a whole number other than its truncation);
  * for a data file that is refused, the line and the likely cause; for one
    that is read, the numbers after its last data point;
  * a Simulation's calculation domain that takes no steps;
  * at the end of a fit, from its final report: under weight type 3 a sum
    of squares far above its chi-square (upper tail below 0.001, from
    mpmath's incomplete gamma function) or far below it (above 0.999,
    with the lower tail), the parameters below zero of
    those the model's description makes rate or equilibrium constants, the
    free parameters that a rank deficiency leaves out (those the report
    does not name as normal), and, after the loop maximum or Marquardt's
    lambda limit, that the report's s.d. are those of the factor at the
    base of the last step, where that step changed a printed digit (the
    last printed loop's p, or the one before it when the report's p are
    those of the last loop) (neither of these two where ss or a p is not
    finite; a report that a trap cuts short shows none of these, and they
    are not rebuilt; no case holds parameters, so all n
    are free);
  * after a trap in the exchange model's square root, the parameters it
    failed at: those of the first integration that the computation runs
    whose radicand 1 + 8 p2 x5 or 1 + 8 p3 x6 is negative and is the one
    printed (a fit: the start values, then each sensitivity column with
    its parameter p(1 - 1e-6), or -1e-6 for 0, then the trial step that
    the report of menu 3 shows; graphic data: the given parameters or
    those of the last report, over the chosen condition);
  * a report or graphic data from a run that ended without its report;
  * a file name that is the data file itself;
  * the end of the input, with the question that awaited an answer: its
    prompt, and for the questions asked per condition the condition (from
    the "For condition" lines before them; condition parameters from the
    "Condition(k)" line before them, or, after menu choice 0, counted).

Shares no code with the program.
"""

import math
import os
import re
import sys
from decimal import Decimal
from fractions import Fraction

import mpmath

INT_MAX = 2**31 - 1
INT_MIN = -2**31
MODELS = {"exchange": (6, 3), "binding": (5, 6)}
# The parameters that cannot be negative: the binding model's four rate
# constants; the exchange model's rate constant and its two dimerisation
# constants.
NONNEGATIVE = {"exchange": {1, 2, 3}, "binding": {1, 2, 3, 4}}
EPS = Fraction(1, 2**52)


def ld(fr):
    """An exact rational rounded to the x87 extended format (64-bit significand)."""
    if fr == 0:
        return Fraction(0)
    sign = -1 if fr < 0 else 1
    a = abs(fr)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    while Fraction(2) ** e > a:
        e -= 1
    while Fraction(2) ** (e + 1) <= a:
        e += 1
    scale = Fraction(2) ** (63 - e)
    v = a * scale
    fl = v.numerator // v.denominator
    rem = v - fl
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and fl % 2 == 1):
        fl += 1
    return sign * fl / scale


def sat(q):
    """Saturating truncation of an extended quotient (infinite or NaN: 0)."""
    if isinstance(q, float):
        return 0
    if q >= INT_MAX:
        return INT_MAX
    if q <= INT_MIN:
        return INT_MIN
    return int(q)


def quotient(a, b):
    """a / b of doubles in extended precision: a Fraction, or a float inf/nan."""
    if math.isnan(a) or math.isnan(b) or math.isinf(a) or math.isinf(b) or b == 0:
        try:
            return a / b if b != 0 else (math.nan if a == 0 or math.isnan(a)
                                         else math.copysign(math.inf, a) * math.copysign(1, b))
        except ZeroDivisionError:
            return math.nan
    return ld(Fraction(a) / Fraction(b))


def steps_of(t0, tf, dt):
    if not (math.isfinite(t0) and math.isfinite(tf)):
        return sat(quotient(tf - t0, dt))
    return sat(_q(ld(Fraction(tf) - Fraction(t0)), dt))


def _q(diff, dt):
    if dt == 0 or math.isnan(dt):
        return math.nan if diff == 0 or math.isnan(dt) else math.copysign(math.inf, diff) * \
            math.copysign(1, dt)
    if math.isinf(dt):
        return Fraction(0)
    return ld(diff / Fraction(dt))


def step_of(tau, dt):
    return sat(quotient(tau, dt))


def finite(q):
    return not isinstance(q, float)


def on_step(tau, step, dt):
    at = Fraction(step) * Fraction(dt)
    t = Fraction(tau)
    return abs(t - at) <= 4 * EPS * max(abs(t), abs(at))


def time_at(t0, s, dt):
    return float(ld(Fraction(t0) + ld(Fraction(s) * Fraction(dt))))


def digits(v, p):
    return "%.*g" % (p, v)


def apart(a, b):
    p = 6
    while p < 17 and digits(a, p) == digits(b, p):
        p += 1
    return p


def divides_all(times, dt):
    prev = -1
    for tau in times:
        if math.isinf(tau) or math.isnan(tau):
            return False
        s = step_of(tau, dt)
        if s <= prev or not on_step(tau, s, dt):
            return False
        prev = s
    return True


def shortest(v):
    for p in range(1, 17):
        if float(digits(v, p)) == v:
            return digits(v, p)
    return digits(v, 17)


def divisor_interval(times, dt):
    """(text, decimal) of an interval no longer than dt that divides every
    time, from the times' common decimal unit over 1, 2, 4, 5, 10, 20, ...;
    decimal is set when the decimal value falls short and a double a few
    units below it is given."""
    ints, exp = [], 0
    decs = [Decimal(repr(t)) for t in times]
    if any(not d.is_finite() for d in decs):
        return "", ""
    exp = min(d.as_tuple().exponent for d in decs)
    if exp < -9:
        return "", ""
    ints = [int(d.scaleb(-exp)) for d in decs]
    unit = 0
    for i in ints:
        unit = math.gcd(unit, abs(i))
    if unit == 0:
        return "", ""
    base = Fraction(unit) * Fraction(10) ** exp
    tried = 0
    for e in range(13):
        for f in (1, 2, 4, 5):
            c = base / (f * 10 ** e)
            if c > Fraction(dt) * (1 + Fraction(1, 10**12)):
                continue
            tried += 1
            dec = digits(float(c), 15)
            cd = float(dec)
            if divides_all(times, cd):
                return dec, ""
            below = cd
            for _ in range(8):
                below = math.nextafter(below, 0.0)
                if divides_all(times, below):
                    return shortest(below), dec
            if tried >= 6:
                return "", ""
    return "", ""


def off_step_warnings(sess):
    out = ""
    K = 1
    for k in range(1, sess.nc + 1):
        times = sess.times[K:K + sess.pnt[k]]
        K += sess.pnt[k]
        t0, tf, dt = sess.t0[k], sess.tf[k], sess.dt[k]
        if not (math.isfinite(t0) and math.isfinite(dt) and dt > 0):
            continue
        nn = steps_of(t0, tf, dt)
        off = []
        nearer = 0
        prev = -1
        for tau in times:
            q = quotient(tau, dt)
            s = sat(q)
            reached = finite(q) and 0 <= s < nn and s > prev
            prev = s
            if reached and not on_step(tau, s, dt):
                off.append((tau, s))
                # --data-steps=nearest would take it to the nearest step.
                near = round(q)
                if abs(q - near) <= Fraction(1, 10**9) and near != s:
                    nearer += 1
        if not off:
            continue
        out += ("Warning: condition %d has %d data point%s off the computing steps; a point is "
                "compared with the state at the last step before its time:\n"
                % (k, len(off), "" if len(off) == 1 else "s"))
        for tau, s in off[:3]:
            at = time_at(t0, s, dt)
            if t0 == 0:
                p = apart(tau, at)
                out += "  t = %s is compared with the state at t = %s\n" % (digits(tau, p),
                                                                           digits(at, p))
            else:
                model = float(ld(Fraction(t0) + Fraction(tau)))
                p = apart(model, at)
                out += ("  t = %s (model time %s) is compared with the state at t = %s\n"
                        % (digits(tau, p), digits(model, p), digits(at, p)))
        if len(off) > 3:
            out += "  and %d more\n" % (len(off) - 3)
        text, dec = divisor_interval(times, dt)
        if not text:
            out += "  Use a computing interval that divides the data times.\n"
        elif not dec:
            out += "  Use a computing interval that divides the data times, for example %s.\n" \
                % text
        else:
            out += ("  Use a computing interval that divides the data times, for example %s "
                    "(typed so: %s itself is stored a little above its decimal value, and the "
                    "times would fall just short of its steps).\n" % (text, dec))
        if nearer:
            out += ("  Or run with --data-steps=nearest, which compares a time within 1e-9 of a "
                    "step's length of a step with the state at that step (%d of the %d here).\n"
                    % (nearer, len(off)))
    return out


# ---------------------------------------------------------------- data file

class Items:
    """Items of a text with their line numbers, read like formatted input."""

    def __init__(self, text):
        self.items = []
        for ln, line in enumerate(text.split("\n"), 1):
            for w in line.split():
                self.items.append([w, ln])
        self.i = 0
        self.last = self.items[-1][1] if self.items else 1

    def take(self, kind):
        """('ok', value, line) / ('end',) / ('bad', word, line)."""
        if self.i >= len(self.items):
            return ("end",)
        w, ln = self.items[self.i]
        pat = r"[+-]?\d+" if kind == "int" else \
            r"[+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|inf(inity)?|nan)"
        m = re.match(pat, w, re.I)
        if not m:
            self.i += 1
            return ("bad", w, ln)
        rest = w[m.end():]
        if rest:
            self.items[self.i][0] = rest
        else:
            self.i += 1
        v = int(m.group(0)) if kind == "int" else float(m.group(0))
        if kind == "int":
            v = max(INT_MIN, min(INT_MAX, v))
        return ("ok", v, ln, m.group(0))

    def left(self):
        return len(self.items) - self.i

    def numbers_left(self):
        """The items not read that begin with a number, and the line of the first."""
        nums = [ln for w, ln in self.items[self.i:]
                if re.match(r"[+-]?(\d|\.\d|inf|nan)", w, re.I)]
        return len(nums), (nums[0] if nums else 0)


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.split("\n"))


def parse(text, wg1, m, n, ncp_override=None):
    """dict of the file, or dict with 'problem', 'line'; 'left' items after."""
    r = Items(text)
    res = {"header_line": 0}
    state = {"line": 0}

    def num(kind):
        t = r.take(kind)
        if t[0] == "end":
            raise Bad("the file ends early", r.last)
        if t[0] == "bad":
            raise Bad("it holds a non-number: " + t[1], t[2])
        state["line"] = t[2]
        if kind == "real" and not math.isfinite(t[1]):
            raise Bad("it holds a value that is not a finite number: " + t[3], t[2])
        state["text"] = t[3]
        return t[1]

    def weight_overflows(v):
        # |1/v| rounded to a double; 1/v of a subnormal v may exceed the range.
        return v != 0 and abs(Fraction(1) / Fraction(v)) > Fraction(2 ** 1024 - 2 ** 970)

    class Bad(Exception):
        def __init__(self, what, line):
            self.what, self.line = what, line

    def bad(what, line=None):
        raise Bad(what, state["line"] if line is None else line)

    try:
        nx, nc, ncp = num("int"), num("int"), num("int")
        res["header_line"] = state["line"]
        res["ncp_read"] = ncp
        if ncp_override is not None:
            ncp = ncp_override
        if not 1 <= nx <= 20:
            bad("the number of observed columns %d is outside 1..20" % nx)
        if not 1 <= nc <= 10:
            bad("the number of conditions %d is outside 1..10" % nc)
        if not 0 <= ncp <= 10:
            bad("the number of condition parameters %d is outside 0..10" % ncp)
        for i in range(1, nx + 1):
            o = num("int")
            if not 1 <= o <= m:
                bad("observed column %d names x[%d], outside 1..%d" % (i, o, m))
        nt = num("int")
        nt_line = state["line"]
        if nt < 1:
            bad("the number of data points %d is below 1" % nt)
        per = 1 + nx * (2 if wg1 == 3 else 1)
        if nt > r.left() // per:
            bad("the number of data points %d is more than the file holds" % nt)
        point, total = 1, 0
        times, pnt = [None], [0] * 11
        for k in range(1, nc + 1):
            for _ in range(ncp):
                num("real")
            pnt[k] = num("int")
            if pnt[k] < 0 or pnt[k] > nt - (point - 1):
                bad("condition %d has %d data points; the total is %d" % (k, pnt[k], nt))
            total += pnt[k]
            for _ in range(pnt[k]):
                times.append(num("real"))
                for i in range(1, nx + 1):
                    y = num("real")
                    if wg1 == 2 and weight_overflows(y):
                        bad("the weight 1/y of observed column %d at data point %d is beyond "
                            "the range of a double: y = %s" % (i, point, state["text"]))
                    if wg1 == 3:
                        w = num("real")
                        if w == 0:
                            bad("the divisor of observed column %d at data point %d is 0"
                                % (i, point))
                        if weight_overflows(w):
                            bad("the weight 1/w of observed column %d at data point %d is "
                                "beyond the range of a double: w = %s"
                                % (i, point, state["text"]))
                point += 1
        if total != nt:
            bad("the conditions hold %d data points, not %d" % (total, nt), nt_line)
        numbers, first = r.numbers_left()
        res.update(nc=nc, nx=nx, pnt=pnt, times=times, left=r.left(), numbers_left=numbers,
                   left_line=first)
        return res
    except Bad as b:
        res.update(problem=b.what, line=b.line)
        return res


def reads_with(text, wg1, m, n, ncp=None):
    res = parse(text, wg1, m, n, ncp)
    return "problem" not in res and res["left"] == 0


def header_line(text, line):
    """All items of the line are words, and there are two or more, or it is
    the first line with items."""
    lines = text.split("\n")
    words = lines[line - 1].split() if line <= len(lines) else []
    first = not any(ln.split() for ln in lines[:line - 1])
    return (len(words) >= 2 or (len(words) == 1 and first)) and \
        all(not re.match(r"[+-]?(\d|\.\d|inf|nan)", w, re.I) for w in words)


def data_problem_detail(name, text, wg1, m, n):
    text = strip_comments(text)
    res = parse(text, wg1, m, n)
    out = "Data file %s, line %d: %s.\n" % (name, res["line"], res["problem"])
    cause = ""
    not_finite = "it holds a value that is not a finite number: "
    if res["problem"].startswith(not_finite):
        item = res["problem"][len(not_finite):]
        if "inf" not in item.lower() and "nan" not in item.lower():
            cause = "%s is beyond the largest double, about 1.8e308" % item
    elif res["problem"].startswith("it holds a non-number") and header_line(text, res["line"]):
        cause = ("line %d looks like a header of column names: remove it, or make it a "
                 "comment with #" % res["line"])
    elif wg1 == 3 and reads_with(text, 1, m, n):
        cause = ("weight type 3 (User's Weight) needs a divisor after every observed value, "
                 "and this file reads completely without them: choose weight type 1 or 2, or "
                 "add the divisors")
    elif wg1 != 3 and reads_with(text, 3, m, n):
        cause = ("this file reads completely with a divisor after every observed value: "
                 "choose weight type 3 (User's Weight)")
    elif res["header_line"]:
        for c in range(11):
            if c != res["ncp_read"] and reads_with(text, wg1, m, n, c):
                cause = ("the number of condition parameters on line %d is %d, but the "
                         "conditions' lines read completely with %d"
                         % (res["header_line"], res["ncp_read"], c))
                break
    if cause:
        out += "  Likely cause: %s.\n" % cause
    return out


# ---------------------------------------------------------------- the walk

INT, REAL, WORD = "int", "real", "word"
PROMPTS = [
    ("Which method do you select ?  ", INT, "method"),
    ("Do you have observed data ? (Y/N)  ", WORD, "observed"),
    ("\nSubject Name        : ", WORD, "subject"),
    ("Number of Equation (dx[i]/dt) : ", INT, "m"),
    ("Number of Parameter p[i]      : ", INT, "n"),
    ("How many different condition ?  ", INT, "nc"),
    ("How many condition parameters c[i] ?  ", INT, "ncp"),
    (" 1) None  2) 1/y[i]  3) User's Weight  ", INT, "weight"),
    ("Data File Name  :   ", WORD, "data"),
    ("For condition[", None, "for"),
    (" For condition [", None, "for"),
    ("  Initial t ? ", REAL, "t0"),
    ("  Final t   ? ", REAL, "tf"),
    ("  Computing interval ? ", REAL, "dt"),
    ("  1) Standard (delta s.s < 0.001% , p[i] < 0.01%) , 2) User's set.  ", INT, "conv"),
    ("Delta ss (%) = ", REAL, ""),
    ("Delta p[i] (%) = ", REAL, ""),
    ("Set damping factor (Standerd value = 1)  ", REAL, ""),
    ("Maximum Loop (Standard = 100) : ", INT, "maxloop"),
    ("\nAnother method(0,1,2) or Output results(3) or Graphic data(4) or End(5)  ", INT,
     "menu"),
    ("\nChange from Calc.Domain(1) or Initial x(2) or Initial Parameter(3)  ", INT, "change"),
    ("1) Print Data Table     2) Next Step  ", INT, ""),
    ("Output on 1) Console or 2) Disk  ", INT, ""),
    ("File name  :  ", WORD, "file"),
    ("Optimized results(1)  Calc.with given parameters(2)  ", INT, "optimized"),
    ("Which x(i) do you select (1,2,3...) ?  ", WORD, ""),
    ("Condition No.  ", INT, "condition"),
    ("\n1) With observed data 2) Calculated data only : ", INT, ""),
    ("\n1) End of output  2) Other output : ", INT, ""),
]
TRAP = "trap"
REGEX_PROMPTS = [
    (r"  Initial x\[\d+\] = ", REAL, "x"),
    (r"Initial p\[\d+\] = ", REAL, "p"),
    (r" c\[\d+\] = (?![-+\d.]|nan|inf)", REAL, "c"),
    (r"(?<!Final)(?<!Initial) p\[\d+\] = (?![-+\d.]|nan|inf)", REAL, "given"),
    (r"Output interval \(Computing interval:[^)]*\) : ", REAL, "graphic"),
    (r"\nMathematical error\. Break\.\n(?:Domain error : )?sqrt \S+\n", TRAP, ""),
    (r"1\) On file\[[^\]]*\]  2\) Another file : ", INT, ""),
]


def joined(items):
    """"a", "a and b", "a, b and c"."""
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def glued_warning(item, used):
    """The warning for a number read from the front of an answer that goes
    on: "0,2" is read as 0, and ",2" by the next question."""
    def shown(t):
        return t if len(t) <= 60 else t[:57] + "..."
    taken, rest = item[:used], item[used:]
    if rest.startswith(","):
        return ("The answer \"%s\" is read as %s; a decimal point is '.', and what follows "
                "the comma is read by the next question.\n" % (shown(item), shown(taken)))
    return ("The answer \"%s\" is read as %s; \"%s\" is read by the next question.\n"
            % (shown(item), shown(taken), shown(rest)))


class Answers:
    def __init__(self, text):
        self.s, self.i = text, 0
        self.glued = ""

    def take(self, kind):
        while self.i < len(self.s) and self.s[self.i].isspace():
            self.i += 1
        if self.i >= len(self.s):
            return None
        j = self.i
        while j < len(self.s) and not self.s[j].isspace():
            j += 1
        tok = self.s[self.i:j]
        if kind == WORD:
            self.i = j
            return tok
        pat = r"[+-]?\d+" if kind == INT else \
            r"[+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|inf(inity)?|nan)"
        m = re.match(pat, tok, re.I)
        if not m:
            self.i = j  # discarded after "Not a number"
            return "bad"
        self.i += m.end()
        if m.end() < len(tok):
            self.glued = glued_warning(tok, m.end())
        return int(m.group(0)) if kind == INT else float(m.group(0))


class Walk:
    def __init__(self, case):
        self.case = case
        rd = lambda nm: open(os.path.join(case, nm)).read()
        self.model = rd("model").strip()
        self.stdout = rd("expected_stdout")
        self.ans = Answers(rd("input"))
        self.err = ""
        self.cwd = ""
        self.m = self.n = self.wg1 = self.nc = 0
        self.lsm = 0
        self.t0, self.tf, self.dt = [0.0] * 11, [0.0] * 11, [0.0] * 11
        self.cond = 0             # the condition of the last "For condition" header
        self.c_cond = 0           # the condition of the last condition parameter asked
        self.reask = False        # the last answer was not a number: its prompt follows again
        self.new_domain = False
        self.data_path = None
        self.stopped = False
        self.reported = False
        self.x0 = [[0.0] * 21 for _ in range(11)]
        self.p0 = [0.0] * 21      # the fit's start values as typed
        self.given = [0.0] * 21   # the parameters typed for graphic data
        self.graphic_given = False
        self.graphic_condition = 1
        self.job = None           # "fit" or "graphic": the computation under way
        self.nx = self.nt = 0

    def events(self):
        alts = [re.escape(p) for p, _, _ in PROMPTS] + [r for r, _, _ in REGEX_PROMPTS]
        kinds = PROMPTS + REGEX_PROMPTS
        rx = re.compile("|".join("(%s)" % a for a in alts))
        pos = 0
        while True:
            mt = rx.search(self.stdout, pos)
            if not mt:
                return
            idx = next(i for i, g in enumerate(mt.groups()) if g is not None)
            yield kinds[idx], mt
            pos = mt.end()

    def run(self):
        for (_, kind, role), mt in self.events():
            end = mt.end()
            if kind is None:
                self.cond = int(re.match(r"\d+", self.stdout[end:]).group(0))
                continue
            if kind == TRAP:
                self.trap(mt)
                continue
            if role == "c":
                self.c_cond = self.c_condition(mt)
            v = self.ans.take(kind)
            self.err += self.ans.glued
            self.ans.glued = ""
            if v is None:
                self.err += self.input_ended(role, mt.group(0))
                return self.err
            self.reask = v == "bad"
            if v == "bad":
                continue
            self.answer(role, v, end, mt.group(0))
        return self.err

    def c_condition(self, mt):
        """The condition a condition parameter's prompt asks for: the one of
        the "Condition(k)" line just before it (the set-up without data), or,
        as menu choice 0 asks them without such lines, the next condition at
        each c[1]; a prompt shown again after a non-number asks for the same."""
        header = re.search(r"Condition\((\d+)\)\n$", self.stdout[:mt.start()])
        if self.reask:
            return self.c_cond
        if header:
            return int(header.group(1))
        return self.c_cond + 1 if mt.group(0).startswith(" c[1] ") else self.c_cond

    def input_ended(self, role, prompt):
        """The end of the input at a prompt: the question, without the white
        space around it, and the condition of those asked per condition."""
        condition = self.cond if role in ("t0", "tf", "dt", "x") else \
            self.c_cond if role == "c" else 0
        at = 'Input ended before End, at the question "%s"' % prompt.strip()
        return at + (" for condition %d.\n" % condition if condition else ".\n")

    def answer(self, role, v, end, prompt=""):
        after = self.stdout[end:]
        index = re.search(r"\[(\d+)\]", prompt)
        index = int(index.group(1)) if index else 0
        if role == "method":
            self.lsm = v
        elif role == "m":
            self.m = v
        elif role == "n":
            self.n = v
            mm, mn = MODELS[self.model]
            if (self.m, self.n) != (mm, mn):
                self.err += ("Warning: this program's model has %d equations and %d "
                             "parameters; the counts typed are %d and %d, and the results "
                             "will not be those of the model.\n" % (mm, mn, self.m, self.n))
        elif role == "nc":
            self.nc = v
        elif role == "weight":
            self.wg1 = v
        elif role == "data":
            self.data(v, after)
        elif role in ("t0", "tf", "dt"):
            getattr(self, role)[self.cond] = v
            self.new_domain = True
            k = self.cond
            if role == "dt" and self.lsm == 0 and steps_of(self.t0[k], self.tf[k], v) <= 0:
                self.err += ("Warning: the calculation domain of condition %d takes no steps "
                             "(Initial t = %-g, Final t = %-g, computing interval %-g): a "
                             "simulation of it writes no values.\n"
                             % (k, self.t0[k], self.tf[k], v))
        elif role == "x":
            self.x0[self.cond][index] = v
        elif role == "given":
            self.given[index] = v
            self.graphic_given = True
        elif role == "condition":
            self.graphic_condition = v
        elif role == "graphic":
            self.job = "graphic"
        elif role == "p":
            self.p0[index] = v
            if index == self.n:
                self.fit_starts(end)
        elif role == "menu":
            if v == 0:
                self.lsm = 0
                self.c_cond = 0
            elif v in (1, 2) and not after.startswith("There are no observed data"):
                self.lsm = v
            elif v == 3 and not after.startswith("There are no estimation results"):
                if self.stopped:
                    self.err += self.stopped_warning()
        elif role == "optimized":
            self.graphic_given = v == 2
            if v != 2 and self.stopped:
                self.err += self.stopped_warning()
        elif role == "file":
            path = os.path.normpath(os.path.join(self.cwd, v))
            if self.data_path is not None and os.path.exists(os.path.join(self.case, path)) \
                    and os.path.samefile(os.path.join(self.case, path), self.data_path):
                self.err += ("%s is the observed-data file %s: it is not written over; choose "
                             "another name.\n" % (v, self.sbnm))

    def fit_starts(self, end):
        """The last initial parameter is typed: the run starts; what it says
        on standard error up to its final report."""
        self.job = "fit"
        if self.new_domain:
            self.err += off_step_warnings(self)
            self.new_domain = False
        nxt = self.stdout.find("\nAnother method(0,1,2)", end)
        segment = self.stdout[end:nxt if nxt >= 0 else len(self.stdout)]
        self.stopped = "\nIteration : " not in segment
        if "\nIteration : " in segment or re.search(r"\n\(Loop \d+\)|\nLoop 1", segment):
            self.reported = True
        if not self.stopped:
            self.err += self.fit_end_warnings(segment)

    def fit_end_warnings(self, segment):
        """Read from the final report: under weight type 3 a sum of squares
        far above or far below its chi-square; parameters below zero that cannot be."""
        rep = segment[segment.index("\nIteration : "):]
        cut = rep.find("\n1) Print Data Table")
        rep = rep if cut < 0 else rep[:cut]
        ps = dict((int(q), float(v)) for q, v in re.findall(r"^Final p\[(\d+)\] = (\S+)", rep,
                                                              re.M))
        ss = re.search(r"^Final s\.s\. = (\S+)", rep, re.M)
        out = ""
        if ss and self.wg1 == 3:
            value = float(ss.group(1))
            dof = self.nt * self.nx - self.n
            if dof > 0 and math.isfinite(value):
                tail = mpmath.gammainc(mpmath.mpf(dof) / 2, mpmath.mpf(value) / 2, mpmath.inf,
                                       regularized=True)
                if tail < 0.001:
                    text = "p < 1e-300" if tail < mpmath.mpf("1e-300") else \
                        "p = %.2g" % float(tail)
                    out += ("Warning: the residuals are %.3g times larger than the stated s.d. of "
                            "the data (chi-square %g on %d degrees of freedom, %s): the fit may "
                            "be at a local minimum, or the model or the s.d. may be wrong.\n"
                            % (math.sqrt(value / dof), value, dof, text))
                elif tail > 0.999:
                    lower = mpmath.gammainc(mpmath.mpf(dof) / 2, 0, mpmath.mpf(value) / 2,
                                            regularized=True)
                    text = "p > 1 - 1e-300" if lower < mpmath.mpf("1e-300") else \
                        "p = 1 - %.2g" % float(lower)
                    out += ("Warning: the residuals are only %.3g times the stated s.d. of the "
                            "data (chi-square %g on %d degrees of freedom, %s): the stated s.d. "
                            "are likely too large, and intervals that take them as known too "
                            "wide.\n" % (math.sqrt(value / dof), value, dof, text))
        if len(ps) == self.n:
            low = [q for q in sorted(ps) if q in NONNEGATIVE[self.model] and ps[q] < 0]
            if low:
                out += ("Warning: the fit ends with %s below zero, but the model's %s cannot be "
                        "negative: the fit may be at a local minimum, or the model wrong.\n"
                        % (joined(["p[%d] = %g" % (q, ps[q]) for q in low]),
                           joined(["p[%d]" % q for q in low])))
        if len(ps) != self.n or not ss or not math.isfinite(float(ss.group(1))) or \
                not all(math.isfinite(v) for v in ps.values()):
            return out
        # The report names the parameters of its rank ("p[2] ,p[4] ,are
        # normal."): the others are outside it.
        normal = re.search(r"^Found rank deficiency\.\n((?:p\[\d+\] ,)*)are normal\.$", rep,
                           re.M)
        if normal:
            taken = set(int(q) for q in re.findall(r"p\[(\d+)\]", normal.group(1)))
            left = ["p[%d]" % q for q in range(1, self.n + 1) if q not in taken]
            one = len(left) == 1
            out += ("Warning: the fit's rank leaves out %s: the report's s.d. of the other free "
                    "parameters hold only with %s fixed, and %s not determined (the report "
                    "prints 0).\n" % (joined(left), "it" if one else "those",
                                      "its own is" if one else "their own are"))
        # A run that ends at the loop maximum or at Marquardt's lambda limit
        # reports the factor at the base of its last step: said where that
        # step moved a printed digit of p.
        head = segment[:segment.index("\nIteration : ")]
        if "Present computation exceeds loop maximum." in head or \
                "Lamda exceeds limit value" in head:
            points = [[self.p0[q] for q in range(1, self.n + 1)]]
            for block in re.findall(r"^Loop \d+.*\n((?:p\[\d+\] = \S+\n)+)", head, re.M):
                points.append([float(v) for v in re.findall(r"= (\S+)", block)])
            final = [ps[q] for q in range(1, self.n + 1)]
            shown = lambda pt: ["%g" % v for v in pt]
            base = points[-2] if len(points) > 1 and shown(points[-1]) == shown(final) \
                else points[-1]
            if shown(base) != shown(final):
                out += ("Warning: the fit did not converge: the report's s.d. are those of its "
                        "last factorisation, made before its last step%s, not those at the final "
                        "parameters without damping; the results record (--results FILE) "
                        "gives those as sd_undamped.\n"
                        % (" with Marquardt's damping rows" if "by Marquardt method" in segment
                           else ""))
        return out

    def radicand(self, p, conditions):
        """The first negative radicand of the exchange model's derived x3, x4
        over the conditions in order, or None."""
        if not any(self.x0[k][i] == 99999.0 for k in range(1, self.nc + 1)
                   for i in range(1, self.m + 1)):
            return None
        for k in conditions:
            for pk, xk in ((p[2], self.x0[k][5]), (p[3], self.x0[k][6])):
                r = 1 + 8 * pk * xk
                if r < 0:
                    return r
        return None

    def last_report_p(self, before):
        """p of the last final report printed before `before`."""
        at = self.stdout.rfind("\nIteration : ", 0, before)
        if at < 0:
            return None
        ps = dict((int(q), float(v)) for q, v in
                  re.findall(r"^Final p\[(\d+)\] = (\S+)", self.stdout[at:before], re.M))
        return [0.0] + [ps.get(q, math.nan) for q in range(1, 21)]

    def trap(self, mt):
        """A square root that failed: in the exchange model, the parameters
        at which it did."""
        if self.model != "exchange" or self.job is None:
            return
        printed = float(mt.group(0).split()[-1])
        if self.job == "fit":
            conditions = range(1, self.nc + 1)
            start = list(self.p0)
            tries = [start]
            for q in range(1, self.n + 1):
                col = list(start)
                col[q] = start[q] - start[q] * 1e-6 if start[q] != 0 else -1e-6
                tries.append(col)
            after = self.stdout.find("\nIteration : ", mt.end())
            if after >= 0:
                tries.append(self.last_report_p(self.stdout.find("\n1) Print Data Table",
                                                                 after)))
        else:
            conditions = [self.graphic_condition]
            tries = [list(self.given) if self.graphic_given
                     else self.last_report_p(mt.start())]
        for p in tries:
            r = self.radicand(p, conditions) if p is not None else None
            if r is None:
                continue
            if abs(r - printed) <= 1e-6 * max(1.0, abs(printed)):
                self.err += "The model's sqrt failed at %s.\n" % ", ".join(
                    "p[%d] = %g" % (q, p[q]) for q in range(1, self.n + 1))
                return
            break
        self.err += "(stderr_ref: the parameters of the trap at %s are not known)\n" % (
            mt.group(0).strip().replace("\n", " "))

    @staticmethod
    def stopped_warning():
        return ("Warning: the last run was abandoned before its final report; these are the "
                "parameters at which it stopped, not a fitted result.\n")

    def data(self, path, after):
        cut = max(path.rfind("/"), path.rfind("\\"))
        d = path[:cut + 1] if cut >= 0 else ""
        here = os.path.join(self.case, self.cwd)
        if d and not os.path.isdir(os.path.join(here, d)):
            self.err += "Data file %s : the directory %s cannot be entered.\n" % (path, d)
            return
        full = os.path.join(here, path)
        if not os.path.isfile(full):
            return
        text = open(full).read()
        if after.startswith("Data file %s : " % path):
            self.err += data_problem_detail(path, text, self.wg1, self.m, self.n)
            return
        res = parse(strip_comments(text), self.wg1, self.m, self.n)
        if res["numbers_left"]:
            count = res["numbers_left"]
            self.err += ("Warning: data file %s, line %d: %d number%s after the last data "
                         "point %s not read; check the numbers of data points.\n"
                         % (path, res["left_line"], count, "" if count == 1 else "s",
                            "is" if count == 1 else "are"))
        self.nc, self.pnt, self.times = res["nc"], res["pnt"], res["times"]
        self.nx, self.nt = res["nx"], len(res["times"]) - 1
        self.sbnm = path
        self.data_path = full
        if d:
            self.cwd = os.path.normpath(os.path.join(self.cwd, d))


def expected(case):
    return Walk(case).run()


def main(argv):
    if len(argv) > 1 and argv[1] == "--check":
        bad = 0
        for case in argv[2:]:
            want = expected(case)
            path = os.path.join(case, "expected_stderr")
            have = open(path).read() if os.path.exists(path) else ""
            if want != have:
                bad += 1
                print("FAIL %s:\n--- rendered\n%s--- expected_stderr\n%s" % (
                    os.path.basename(case), want, have))
        print("%d cases, %d differ" % (len(argv) - 2, bad))
        return 1 if bad else 0
    sys.stdout.write(expected(argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
