#!/usr/bin/env python3
"""Broken, missing and unusable answers, run against the built programs.

    dialog_test.py --exchange BIN --binding BIN

Each session below is a table of (prompt, answer) rows, written from the
dialog's texts, that takes one program through every kind of question it
asks.  From it the test derives, for every row:

  * end of input: the script cut just before the row's answer.  The program
    must show the row's prompt last, say on standard error that the input
    ended before End at the row's question (its prompt without the white
    space around it, and for a question asked per condition the condition)
    and exit with status 1.  Its output is then the part
    of the whole session's output that comes before the answer.
  * a non-number: a word typed before the answer of a number prompt, and a
    word stuck to the end of a number answer.  The program must say
    "Not a number: <word>\\n", show the prompt again and go on exactly as the
    whole session does: its output is the whole session's output with these
    two lines put in where the answer was awaited.
  * an out-of-range answer at the questions that check their range, with
    "Type a number from <lo> to <hi>.\\n" and the prompt again.
  * an unwritable file name at every file-name question: "Cannot open <name>
    for writing.\\n", the prompt again, and the same files in the end.

Then the files a run leaves are checked after the process has ended: those
open when the input ended, and those open when the mathematical-error trap
abandoned a report or a simulation, must hold everything written into them
up to that point.

Prints one line per failed check and "N passed, N failed" at the end; the
exit status is 1 when anything failed.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

MENU = "\nAnother method(0,1,2) or Output results(3) or Graphic data(4) or End(5)  "
CHANGE = "\nChange from Calc.Domain(1) or Initial x(2) or Initial Parameter(3)  "
METHOD = "Which method do you select ?  "
OBSERVED_Q = "Do you have observed data ? (Y/N)  "
SUBJECT = "\nSubject Name        : "
NUM_EQ = "Number of Equation (dx[i]/dt) : "
NUM_P = "Number of Parameter p[i]      : "
NUM_COND = "How many different condition ?  "
NUM_CP = "How many condition parameters c[i] ?  "
WEIGHT = " 1) None  2) 1/y[i]  3) User's Weight  "
DATA_FILE = "Data File Name  :   "
T0, TF, DT = "  Initial t ? ", "  Final t   ? ", "  Computing interval ? "
CONV = "  1) Standard (delta s.s < 0.001% , p[i] < 0.01%) , 2) User's set.  "
DELTA_SS, DELTA_P = "Delta ss (%) = ", "Delta p[i] (%) = "
DAMP = "Set damping factor (Standerd value = 1)  "
MAXLOOP = "Maximum Loop (Standard = 100) : "
TABLE = "1) Print Data Table     2) Next Step  "
OUTPUT_ON = "Output on 1) Console or 2) Disk  "
FILE_NAME = "File name  :  "
OPT_OR_GIVEN = "Optimized results(1)  Calc.with given parameters(2)  "
WHICH_X = "Which x(i) do you select (1,2,3...) ?  "
COND_NO = "Condition No.  "
WITH_OBS = "\n1) With observed data 2) Calculated data only : "
END_OR_OTHER = "\n1) End of output  2) Other output : "


def input_ended(prompt, condition=0):
    """The last line on standard error when the input ends at `prompt`."""
    if condition:
        return 'Input ended before End, at the question "%s" for condition %d.\n' % (
            prompt.strip(), condition)
    return 'Input ended before End, at the question "%s".\n' % prompt.strip()

INT, REAL, WORD = "int", "real", "word"


def interval_prompt(dt):
    return "Output interval (Computing interval:%f) : " % dt


def on_file(name):
    return "1) On file[%s]  2) Another file : " % name


def condition_group(prompt):
    """The first question of the group of questions asked per condition that
    `prompt` belongs to, or None."""
    if prompt in (T0, TF, DT):
        return T0
    if prompt.startswith("  Initial x["):
        return "  Initial x[1] = "
    if prompt.startswith(" c["):
        return " c[1] = "
    return None


def condition_of(rows, i):
    """The condition the question of row i is asked for, 0 for none: the
    rows of a group of per-condition questions stand together, one
    condition after another, each begun by the group's first question."""
    first = condition_group(rows[i][0])
    if first is None:
        return 0
    k = 0
    for j in range(i, -1, -1):
        if condition_group(rows[j][0]) != first:
            break
        k += rows[j][0] == first
    return k


def xs(m, values):
    return [("  Initial x[%d] = " % (i + 1), v, REAL) for i, v in enumerate(values[:m])]


def ps(prompt, values):
    return [(prompt % (i + 1), v, REAL) for i, v in enumerate(values)]


# The binding program's data (1 condition, 10 points) and initial values.
BI_DATA = runkit.ONE_CONDITION
BI_X0 = runkit.ONE_CONDITION_X0
BI_P0 = runkit.ONE_CONDITION_P0
BI_P_SIM = ["1.2", "0.4", "1.8", "0.15", "1.0", "2.0"]

# Damping Gauss-Newton with observed data, then every menu choice: the
# report on disk and on the console, two graphic-data passes into two files,
# a change of the initial parameters, Marquardt from changed initial values,
# a simulation from menu choice 0, and End.
GN_SESSION = (
    [(METHOD, "1", INT), (NUM_EQ, "5", INT), (NUM_P, "6", INT), (WEIGHT, "1", INT),
     (DATA_FILE, "bi1.txt", WORD),
     (T0, "0", REAL), (TF, "6", REAL), (DT, "0.05", REAL)]
    + xs(5, BI_X0)
    + [(CONV, "2", INT), (DELTA_SS, "0.001", REAL), (DELTA_P, "0.01", REAL), (DAMP, "1", REAL),
       (MAXLOOP, "100", INT)]
    + ps("Initial p[%d] = ", BI_P0)
    + [(TABLE, "2", INT),
       (MENU, "3", INT), (OUTPUT_ON, "2", INT), (FILE_NAME, "rep.txt", WORD),
       (MENU, "3", INT), (OUTPUT_ON, "1", INT), (TABLE, "1", INT),
       (MENU, "4", INT), (OPT_OR_GIVEN, "1", INT), (WHICH_X, "1,3,5", WORD), (COND_NO, "1", INT),
       (interval_prompt(0.05), "0.5", REAL), (WITH_OBS, "1", INT), (FILE_NAME, "gr.txt", WORD),
       (END_OR_OTHER, "2", INT),
       (OPT_OR_GIVEN, "2", INT)]
    + ps(" p[%d] = ", BI_P_SIM)
    + [(WHICH_X, "2", WORD), (COND_NO, "1", INT), (interval_prompt(0.05), "1", REAL),
       (WITH_OBS, "2", INT), (on_file("gr.txt"), "2", INT), (FILE_NAME, "gr2.txt", WORD),
       (END_OR_OTHER, "1", INT),
       (MENU, "1", INT), (CHANGE, "3", INT), (CONV, "1", INT), (DAMP, "1", REAL),
       (MAXLOOP, "2", INT)]
    + ps("Initial p[%d] = ", BI_P0)
    + [(TABLE, "2", INT),
       (MENU, "2", INT), (CHANGE, "2", INT)]
    + xs(5, ["1.0", "0.0", "0.0", "2.5", "0.0"])
    + [(CONV, "1", INT), (MAXLOOP, "3", INT)]
    + ps("Initial p[%d] = ", BI_P0)
    + [(TABLE, "2", INT),
       (MENU, "7", INT),
       (MENU, "0", INT),
       (T0, "0", REAL), (TF, "2", REAL), (DT, "0.25", REAL)]
    + xs(5, BI_X0)
    + ps(" p[%d] = ", BI_P_SIM)
    + [(WHICH_X, "1,2", WORD), (COND_NO, "1", INT), (interval_prompt(0.25), "0.5", REAL),
       (WITH_OBS, "2", INT), (FILE_NAME, "sim.txt", WORD), (END_OR_OTHER, "1", INT),
       (MENU, "5", INT)])

# Simulation without observed data: two conditions with one parameter each,
# derived initial values (99999), then menu choice 0 with new condition
# parameters, and End.
EX_P = ["0.5", "0.2", "0.3"]
SIM_SESSION = (
    [(METHOD, "0", INT), (OBSERVED_Q, "n", WORD), (SUBJECT, "trial", WORD), (NUM_EQ, "6", INT),
     (NUM_P, "3", INT), (NUM_COND, "2", INT), (NUM_CP, "1", INT),
     (" c[1] = ", "0.5", REAL), (" c[1] = ", "1.5", REAL),
     (T0, "0", REAL), (TF, "1", REAL), (DT, "0.125", REAL),
     (T0, "1", REAL), (TF, "3", REAL), (DT, "0.25", REAL)]
    + xs(6, ["0", "0", "0", "0", "99999", "1"]) + xs(6, ["0", "1", "0", "0", "2", "99999"])
    + ps(" p[%d] = ", EX_P)
    + [(WHICH_X, "1,3,5", WORD), (COND_NO, "2", INT), (interval_prompt(0.25), "0.5", REAL),
       (FILE_NAME, "s1.txt", WORD), (END_OR_OTHER, "2", INT)]
    + ps(" p[%d] = ", EX_P)
    + [(WHICH_X, "6", WORD), (COND_NO, "1", INT), (interval_prompt(0.125), "0.25", REAL),
       (on_file("s1.txt"), "1", INT), (END_OR_OTHER, "1", INT),
       (MENU, "0", INT), (" c[1] = ", "0.25", REAL), (" c[1] = ", "2", REAL),
       (T0, "0", REAL), (TF, "1", REAL), (DT, "0.125", REAL),
       (T0, "0", REAL), (TF, "1", REAL), (DT, "0.5", REAL)]
    + xs(6, ["1", "0", "0", "0", "99999", "0"]) + xs(6, ["0", "0", "1", "0", "0", "0"])
    + ps(" p[%d] = ", EX_P)
    + [(WHICH_X, "4", WORD), (COND_NO, "1", INT), (interval_prompt(0.125), "0.125", REAL),
       (FILE_NAME, "s2.txt", WORD), (END_OR_OTHER, "1", INT),
       (MENU, "5", INT)])

# Range-checked questions: (prompt, lowest, highest).
RANGES = {METHOD: (0, 2), NUM_EQ: (1, 20), NUM_P: (1, 20), NUM_COND: (1, 10), NUM_CP: (0, 10),
          WEIGHT: (1, 3), COND_NO: None}


class Session:
    """complete: for the n-th "End of output / Other output" question (from
    1), the files that no later answer writes into any more: when the input
    ends there, they must hold exactly what the whole session leaves in them."""

    def __init__(self, name, program, rows, files, complete):
        self.name, self.program, self.rows, self.files = name, program, rows, files
        self.complete = complete


class Result:
    def __init__(self, status, out, err, files):
        self.status, self.out, self.err, self.files = status, out, err, files


def run(program, answers, files):
    """Runs program on the answers (one a line) in a fresh scratch folder."""
    tmp = tempfile.mkdtemp(prefix="vornak_rob_")
    try:
        for name, text in files.items():
            with open(os.path.join(tmp, name), "w", newline="") as fh:
                fh.write(text)
        stdin = "".join(a + "\n" for a in answers).encode()
        p = subprocess.run([program], input=stdin, cwd=tmp, capture_output=True, timeout=120)
        written = {}
        for name in sorted(os.listdir(tmp)):
            path = os.path.join(tmp, name)
            if name not in files and os.path.isfile(path):
                with open(path, "rb") as fh:
                    written[name] = fh.read().decode()
        return Result(p.returncode, p.stdout.decode(), p.stderr.decode(), written)
    finally:
        shutil.rmtree(tmp)


Checker = runkit.Checker


def first_difference(expected, actual):
    for i, (e, a) in enumerate(zip(expected, actual)):
        if e != a:
            return "at %d: expected %r, got %r" % (i, expected[i:i + 60], actual[i:i + 60])
    return "lengths %d and %d; tails %r / %r" % (len(expected), len(actual), expected[-60:],
                                                  actual[-60:])


def check_session(pool, ck, s, program):
    answers = [a for _, a, _ in s.rows]
    whole = run(program, answers, s.files)
    # Standard error holds only warnings about the set-up (the data times of
    # the gn session are off the computing steps of 0.05); the warnings
    # themselves are checked by the transcript cases.
    if not ck.check(whole.status == 0 and all(
            ln.startswith(("Warning: ", "  ")) for ln in whole.err.splitlines()),
                    "%s: the whole session ends at End" % s.name,
                    "status %d, stderr %r, stdout tail %r" % (whole.status, whole.err,
                                                              whole.out[-300:])):
        return

    # End of input before every answer.
    cuts = list(pool.map(lambda i: run(program, answers[:i], s.files), range(len(answers))))
    waits = []  # where, in the whole output, the program waits for answer i
    for i, (prompt, _, _) in enumerate(s.rows):
        r = cuts[i]
        what = "%s: input ends before answer %d (%r)" % (s.name, i + 1, prompt.strip())
        ended = input_ended(prompt, condition_of(s.rows, i))
        warned = r.err[:-len(ended)]
        ck.check(r.status == 1 and r.err.endswith(ended) and whole.err.startswith(warned),
                 what + ": status 1 and the message naming the question",
                 "status %d, stderr %r, expected to end with %r" % (r.status, r.err, ended))
        ck.check(r.out.endswith(prompt), what + ": the prompt is shown last",
                 "stdout tail %r" % r.out[-120:])
        ck.check(whole.out.startswith(r.out), what + ": output is the session's so far",
                 first_difference(whole.out, r.out))
        waits.append(len(r.out))
        if prompt == END_OR_OTHER:
            nth = sum(1 for p, _, _ in s.rows[:i + 1] if p == END_OR_OTHER)
            for name in s.complete.get(nth, []):
                ck.check(r.files.get(name) == whole.files.get(name),
                         what + ": %s is complete" % name,
                         first_difference(whole.files.get(name, ""), r.files.get(name, "")))
        # Every file written so far is complete: what the whole session has
        # in it, or (for a file still open and written again later) a prefix.
        for name, text in r.files.items():
            ck.check(name in whole.files and whole.files[name].startswith(text),
                     what + ": %s holds what was written into it" % name)

    # Bad answers, each spliced into the script once.
    variants = []
    for i, (prompt, answer, kind) in enumerate(s.rows):
        note = lambda m: "Not a number: %s\n%s" % (m, s.rows[i][0])
        if kind in (INT, REAL):
            variants.append(("a word before answer %d (%r)" % (i + 1, prompt.strip()),
                             answers[:i] + ["junk", answer] + answers[i + 1:],
                             {waits[i]: note("junk")}))
            variants.append(("an empty-looking sign before answer %d (%r)" % (i + 1,
                                                                              prompt.strip()),
                             answers[:i] + ["-", answer] + answers[i + 1:],
                             {waits[i]: note("-")}))
            # A word stuck to a number: the number is taken, the word is the
            # next answer; it is a non-number there when that is a number prompt.
            # Standard error says so as the number is read.
            if i + 1 < len(s.rows) and s.rows[i + 1][2] in (INT, REAL):
                variants.append(("a word stuck to answer %d (%r)" % (i + 1, prompt.strip()),
                                 answers[:i] + [answer + "x"] + answers[i + 1:],
                                 {waits[i + 1]: "Not a number: x\n" + s.rows[i + 1][0]},
                                 'The answer "%sx" is read as %s; "x" is read by the next '
                                 'question.\n' % (answer, answer)))
        if prompt in RANGES and RANGES[prompt] is not None:
            lo, hi = RANGES[prompt]
            for bad in (lo - 1, hi + 1):
                # The job type's line break follows every answer, also a rejected one.
                after = "\n" if prompt == METHOD else ""
                variants.append(("%d at answer %d (%r)" % (bad, i + 1, prompt.strip()),
                                 answers[:i] + [str(bad), answer] + answers[i + 1:],
                                 {waits[i]: "%sType a number from %d to %d.\n%s" % (
                                     after, lo, hi, prompt)}))
        if prompt == COND_NO:
            nc = int(next(a for p, a, _ in s.rows if p == NUM_COND)) \
                if any(p == NUM_COND for p, _, _ in s.rows) else 1
            variants.append(("condition %d at answer %d" % (nc + 1, i + 1),
                             answers[:i] + [str(nc + 1), answer] + answers[i + 1:],
                             {waits[i]: "Type a number from 1 to %d.\n%s" % (nc, prompt)}))
        if prompt == FILE_NAME:
            for bad in ("no_such_folder/x.txt", "."):
                variants.append(("unwritable %r at answer %d" % (bad, i + 1),
                                 answers[:i] + [bad, answer] + answers[i + 1:],
                                 {waits[i]: "Cannot open %s for writing.\n%s" % (bad,
                                                                                 FILE_NAME)}))
        if prompt == DATA_FILE:
            variants.append(("a missing data file at answer %d" % (i + 1),
                             answers[:i] + ["none.txt", answer] + answers[i + 1:],
                             {waits[i]: "Data file none.txt : it cannot be opened\n" + prompt}))

    results = list(pool.map(lambda v: run(program, v[1], s.files), variants))
    for variant, r in zip(variants, results):
        what, _, inserts = variant[:3]
        said = variant[3] if len(variant) > 3 else ""
        expected = whole.out
        for at in sorted(inserts, reverse=True):
            expected = expected[:at] + inserts[at] + expected[at:]
        what = "%s: %s" % (s.name, what)
        ck.check(r.status == 0 and said in r.err and r.err.replace(said, "", 1) == whole.err,
                 what + ": the session still ends at End", "status %d, stderr %r" % (r.status, r.err))
        ck.check(r.out == expected, what + ": only the message and the prompt again",
                 first_difference(expected, r.out))
        ck.check(r.files == whole.files, what + ": the same files are written")
    return whole


def g(v):
    return "%g" % v


def check_graphic_file(ck, name, text, data_lines, times, columns):
    """A graphic-data file: the observed block (when data_lines is not None,
    followed by an empty line) and a calculated block of len(times) lines of
    `columns` values after the time, then an empty line; every value ends in a
    blank."""
    lines = text.split("\n")
    at = 0
    if data_lines is not None:
        for d in data_lines:
            want = "".join(g(float(v)) + " " for v in d.split())
            ck.check(lines[at] == want, "%s: observed line %r" % (name, want),
                     "got %r" % lines[at])
            at += 1
        ck.check(lines[at] == "", "%s: empty line after the observed block" % name)
        at += 1
    for t in times:
        fields = lines[at].split(" ") if at < len(lines) else []
        ok = len(fields) == columns + 2 and fields[-1] == "" and fields[0] == g(t)
        ck.check(ok, "%s: calculated line at t = %s" % (name, g(t)),
                 "got %r" % (lines[at] if at < len(lines) else None))
        at += 1
    ck.check(lines[at:] == ["", ""], "%s: the calculated block ends with an empty line" % name,
             "rest %r" % lines[at:])


def check_gn_files(ck, whole):
    files = whole.files
    ck.check(sorted(files) == ["gr.txt", "gr2.txt", "rep.txt", "sim.txt"],
             "gn: the files named", repr(sorted(files)))
    data = BI_DATA.split("\n")[4:14]
    # dt = 0.05: 6 / 0.05 gives 119 steps and an interval of 0.5 a stride of
    # 9 (both quotients lie just below the whole number), so lines at
    # s = 0, 9, ..., 117.
    check_graphic_file(ck, "gr.txt", files.get("gr.txt", ""), data,
                       [s * 0.05 for s in range(0, 119, 9)], 3)
    # An interval of 1 gives a stride of 19: s = 0, 19, ..., 114.
    check_graphic_file(ck, "gr2.txt", files.get("gr2.txt", ""), None,
                       [s * 0.05 for s in range(0, 119, 19)], 1)
    # dt = 0.25 is exact: 8 steps, stride 2, s = 0, 2, 4, 6.
    check_graphic_file(ck, "sim.txt", files.get("sim.txt", ""), None,
                       [s * 0.25 for s in (0, 2, 4, 6)], 2)
    rep = files.get("rep.txt", "")
    ck.check(rep.startswith("\n* bi1.txt * by Damping Gauss-Newton method\nIteration : "),
             "rep.txt: the report heading", repr(rep[:80]))
    ck.check(rep.endswith("\n\n") and rep.count("(") == 1 + 30,
             "rep.txt: the report ends with the whole data table", repr(rep[-80:]))


def check_sim_files(ck, whole):
    files = whole.files
    ck.check(sorted(files) == ["s1.txt", "s2.txt"], "sim: the files named", repr(sorted(files)))
    # Condition 2: t0 = 1, 2 / 0.25 = 8 steps, stride 2: t = 1, 1.5, 2, 2.5.
    # Then condition 1 in the same file: 8 steps of 0.125, stride 2: t = 0,
    # 0.25, 0.5, 0.75.
    text = files.get("s1.txt", "")
    first, _, second = text.partition("\n\n")
    check_graphic_file(ck, "s1.txt pass 1", first + "\n\n", None, [1, 1.5, 2, 2.5], 3)
    check_graphic_file(ck, "s1.txt pass 2", second, None, [0, 0.25, 0.5, 0.75], 1)
    check_graphic_file(ck, "s2.txt", files.get("s2.txt", ""), None,
                       [s * 0.125 for s in range(8)], 1)


# One observed column and two points against six parameters: 2 residuals,
# so the standard deviations divide by 2 - 6 < 0 and the report stops at the
# first one whose radicand is below zero.
TRAP_DATA = "1 1 0\n5\n2\n2\n0.5 0.8\n1.0 1.2\n"


def check_report_trap(ck, program):
    rows = ([METHOD, "1", NUM_EQ, "5", NUM_P, "6", WEIGHT, "1", DATA_FILE, "few.txt",
             T0, "0", TF, "2", DT, "0.125"] + [v for r in xs(5, BI_X0) for v in r[:2]]
            + [CONV, "1", DAMP, "1", MAXLOOP, "3"]
            + [v for r in ps("Initial p[%d] = ", BI_P0) for v in r[:2]]
            + [MENU, "3", OUTPUT_ON, "2", FILE_NAME, "trap.txt", MENU, "5"])
    answers = rows[1::2]
    r = run(program, answers, {"few.txt": TRAP_DATA})
    ck.check(r.status == 0 and runkit.without_fit_end_notes(r.err) == "",
             "report trap: the session ends at End",
             "status %d, stderr %r, tail %r" % (r.status, r.err, r.out[-300:]))
    head = "\n* few.txt * by Damping Gauss-Newton method\n"
    breaks = r.out.count("\nMathematical error. Break.\nDomain error : sqrt -")
    ck.check(breaks == 2, "report trap: both reports end at a square root below zero",
             "found %d" % breaks)
    # The console report of the run, from its heading to the trap, is what
    # the report on disk must hold: every line written before the error.
    start = r.out.find(head)
    end = r.out.find("\nMathematical error. Break.\n", start)
    console = r.out[start:end] if start >= 0 and end >= 0 else None
    disk = r.files.get("trap.txt")
    ck.check(console is not None and disk == console,
             "report trap: the file holds the report up to the error",
             "console %r, file %r" % (console, disk))
    ck.check(disk is not None and disk.endswith("\n") and "Iteration : " in disk
             and "AIC : " in disk, "report trap: the file ends with whole lines")


# The exchange program derives x3 and x4 from x5 and x6 with a square root of
# 1 + 8*p2*x5: with p2 = -1 and x5 = 1 (condition 2) it is of -7, at the
# start of the first calculated block, after the observed block has been
# written.
EX_DATA = "1 2 0\n1\n3\n2\n0 0.5\n1 0.75\n1\n0.5 0.25\n"


def check_simulation_trap(ck, program):
    rows = ([METHOD, "0", OBSERVED_Q, "y", NUM_EQ, "6", NUM_P, "3", WEIGHT, "1",
             DATA_FILE, "ex.txt", T0, "0", TF, "1", DT, "0.25", T0, "0", TF, "1", DT, "0.25"]
            + [v for r in xs(6, ["1", "0", "0", "0", "99999", "1"]) for v in r[:2]]
            + [v for r in xs(6, ["1", "0", "0", "0", "1", "1"]) for v in r[:2]]
            + [v for r in ps(" p[%d] = ", ["1", "-1", "0.5"]) for v in r[:2]]
            + [WHICH_X, "1,5", COND_NO, "2", interval_prompt(0.25), "0.25", WITH_OBS, "1",
               FILE_NAME, "obs.txt", MENU, "4"]
            + [v for r in ps(" p[%d] = ", ["1", "-1", "0.5"]) for v in r[:2]]
            + [WHICH_X, "1", COND_NO, "1", interval_prompt(0.25), "0.25", WITH_OBS, "2",
               FILE_NAME, "empty.txt"])
    answers = rows[1::2]
    r = run(program, answers, {"ex.txt": EX_DATA})
    # The second pass integrates condition 1, whose x5 is the 99999 itself:
    # 1 + 8*(-1)*99999 = -799991.
    for radicand in ("-7.000000", "-799991.000000"):
        ck.check(("\nMathematical error. Break.\nDomain error : sqrt %s\n"
                  "\nError. Start again with different conditions.\n" % radicand + MENU) in r.out,
                 "simulation trap: a pass stops at sqrt(%s) and returns to the menu" % radicand,
                 "tail %r" % r.out[-400:])
    # Then the input ends at the menu: status 1, and both files are there.
    # Each trap names the parameters given.
    trapped = "The model's sqrt failed at p[1] = 1, p[2] = -1, p[3] = 0.5.\n"
    ck.check(r.status == 1 and r.err == trapped * 2 + input_ended(MENU) and r.out.endswith(MENU),
             "simulation trap: the input then ends at the menu",
             "status %d, stderr %r" % (r.status, r.err))
    ck.check(r.files.get("obs.txt") == "0 0.5 \n1 0.75 \n\n0.5 0.25 \n\n",
             "simulation trap: the observed block is in the file", repr(r.files.get("obs.txt")))
    ck.check(r.files.get("empty.txt") == "", "simulation trap: the second file is empty",
             repr(r.files.get("empty.txt")))


# Answer scripts cut short, and the question the end of the input must name,
# written out: the set-up's questions, those asked per condition (with and
# without a header line before them), the menu, a Simulation's questions,
# and a fit's.  A question asked again after a non-number or a refused data
# file is the same question.
EX_SETUP = ["0", "n", "trial", "6", "3", "2", "1"]
EX_DOMAINS = ["0.5", "1.5", "0", "1", "0.125", "1", "3", "0.25"]
EX_X = ["0", "0", "0", "0", "99999", "1"] * 2
BI_SETUP = ["1", "5", "6", "1", "bi1.txt", "0", "6", "0.05"] + BI_X0
CUT_SHORT = [
    ("nothing typed", "exchange", [], "Which method do you select ?", 0),
    ("a word for the method", "exchange", ["first"], "Which method do you select ?", 0),
    ("the observed-data question", "exchange", ["0"], "Do you have observed data ? (Y/N)", 0),
    ("the subject name", "exchange", ["0", "n"], "Subject Name        :", 0),
    ("a condition parameter", "exchange", EX_SETUP + ["0.5"], "c[1] =", 2),
    ("the final time", "exchange", EX_SETUP + EX_DOMAINS[:6], "Final t   ?", 2),
    ("a non-number at the computing interval", "exchange",
     EX_SETUP + EX_DOMAINS[:4] + ["fast"], "Computing interval ?", 1),
    ("an initial value", "exchange", EX_SETUP + EX_DOMAINS + EX_X[:8], "Initial x[3] =", 2),
    ("a Simulation's parameter", "exchange", EX_SETUP + EX_DOMAINS + EX_X + ["0.5", "0.2"],
     "p[3] =", 0),
    ("a Simulation's output interval", "exchange",
     EX_SETUP + EX_DOMAINS + EX_X + EX_P + ["1,3", "2"],
     "Output interval (Computing interval:0.250000) :", 0),
    ("the menu", "exchange",
     EX_SETUP + EX_DOMAINS + EX_X + EX_P + ["1,3", "2", "0.5", "s1.txt", "1"],
     MENU.strip(), 0),
    ("a condition parameter after the menu's 0", "exchange",
     EX_SETUP + EX_DOMAINS + EX_X + EX_P + ["1,3", "2", "0.5", "s1.txt", "1", "0", "0.25"],
     "c[1] =", 2),
    ("the weight type", "binding", ["1", "5", "6"], "1) None  2) 1/y[i]  3) User's Weight", 0),
    ("a data file refused", "binding", ["1", "5", "6", "1", "none.txt"], "Data File Name  :",
     0),
    ("a per-cent question", "binding", BI_SETUP + ["2"], "Delta ss (%) =", 0),
    ("a fit's last start value", "binding", BI_SETUP + ["1", "1", "100"] + BI_P0[:5],
     "Initial p[6] =", 0),
]


def check_cut_short(ck, programs):
    for what, model, answers, question, condition in CUT_SHORT:
        r = run(programs[model], answers, {"bi1.txt": BI_DATA})
        if condition:
            want = 'Input ended before End, at the question "%s" for condition %d.' % (
                question, condition)
        else:
            want = 'Input ended before End, at the question "%s".' % question
        lines = r.err.splitlines()
        ck.check(r.status == 1 and lines[-1:] == [want],
                 "cut short at %s: the message names the question" % what,
                 "status %d, stderr %r, expected last line %r" % (r.status, r.err, want))
        # The question named is the one shown last.
        ck.check(r.out.rstrip(" ").endswith(question), "cut short at %s: its prompt is last" % what,
                 "stdout tail %r" % r.out[-120:])


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    args = ap.parse_args(argv[1:])
    args.exchange, args.binding = os.path.abspath(args.exchange), os.path.abspath(args.binding)
    ck = Checker()
    sessions = [
        (Session("gn", args.binding, GN_SESSION, {"bi1.txt": BI_DATA},
                 {1: ["gr.txt", "rep.txt"], 2: ["gr.txt", "gr2.txt"], 3: ["sim.txt"]}),
         check_gn_files),
        (Session("sim", args.exchange, SIM_SESSION, {}, {2: ["s1.txt"], 3: ["s1.txt", "s2.txt"]}),
         check_sim_files),
    ]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for s, files_check in sessions:
            whole = check_session(pool, ck, s, s.program)
            if whole is not None:
                files_check(ck, whole)
    check_report_trap(ck, args.binding)
    check_simulation_trap(ck, args.exchange)
    check_cut_short(ck, {"exchange": args.exchange, "binding": args.binding})
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
