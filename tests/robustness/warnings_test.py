#!/usr/bin/env python3
"""Warnings and mended faults, run against the built programs.

    warnings_test.py --exchange BIN --binding BIN

Each check runs one program on an answer script in a scratch folder and
looks at what a user would see: the warnings on standard error (their whole
text), the lines added to standard output where a fault is mended, the exit
status and the files left behind.

  * data times off the computing steps: one warning per condition when a
    fit starts after the domain was typed, the first three points named, an
    interval suggested; exact binary steps never warn;
  * counts other than the model's own: one warning;
  * the report, or graphic data, of a run that the trap abandoned;
  * a data path whose directory cannot be entered;
  * a report or graphic-data file named like the data file (also through a
    link to it): refused, the data file unchanged;
  * the check at the start of a fit after menu choice 0 changed the domain;
  * data-file messages with line numbers and likely causes, and comments;
  * a failed allocation (a limit on the address space): status 1 and a line
    on standard error;
  * a number read from the front of an answer that goes on ("0,5", "5abc"):
    a line on standard error as it is read, none for lists ("1,3,5");
  * --fix holding every parameter the dialog's count gives: one line and
    exit status 2 before the fit.

Prints one line per failed check and "N passed, N failed"; exit status 1
when anything failed.
"""

import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

MENU = "\nAnother method(0,1,2) or Output results(3) or Graphic data(4) or End(5)  "
DATA_FILE = "Data File Name  :   "
FILE_NAME = "File name  :  "


def input_ended(question, condition=0):
    """The line that ends standard error when the input ends at `question`."""
    at = 'Input ended before End, at the question "%s"' % question
    return at + (" for condition %d.\n" % condition if condition else ".\n")


ENDED_AT_DATA_FILE = input_ended("Data File Name  :")

CK = runkit.Checker()
check = CK.check


def run(program, answers, files, limit=None, links=(), args=(), negative_ends=False):
    """status, stdout, stderr and the files left; stderr without
    runkit.NEGATIVE_END and runkit.SD_NOTES unless negative_ends."""
    tmp = tempfile.mkdtemp(prefix="vornak_warn_")
    try:
        for name, text in files.items():
            path = os.path.join(tmp, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as fh:
                fh.write(text)
        for target, name in links:
            os.symlink(target, os.path.join(tmp, name))

        def limited():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        # One thread: the address-space limit of the memory check is meant
        # for the tables, not for the stacks of a thread pool.
        env = dict(os.environ, VORNAK_THREADS="1")
        p = subprocess.run([program] + list(args),
                           input="".join(a + "\n" for a in answers).encode(),
                           cwd=tmp, capture_output=True, timeout=120, preexec_fn=limited,
                           env=env)
        left = {}
        for root, _d, names in os.walk(tmp):
            for nm in names:
                full = os.path.join(root, nm)
                if not os.path.islink(full):
                    with open(full) as fh:
                        left[os.path.relpath(full, tmp)] = fh.read()
        err = p.stderr.decode()
        return p.returncode, p.stdout.decode(), err if negative_ends else \
            runkit.without_fit_end_notes(err), left
    finally:
        shutil.rmtree(tmp)


# Eight points of x1 in one condition of the binding program.  With a
# computing interval of 0.0625 only t = 1.5 lies on a step (24 steps); 0.3
# is taken after 4 steps (0.25), 0.7 after 11 (0.6875), 1.1 after 17
# (1.0625), and so on.
OFF = "1 1 0\n1\n8\n8\n" + "".join("%s %s\n" % (t, v) for t, v in [
    ("0.3", "0.8"), ("0.7", "0.6"), ("1.1", "0.5"), ("1.5", "0.45"), ("1.9", "0.42"),
    ("2.3", "0.4"), ("2.7", "0.39"), ("3.1", "0.38")])
# The same times, all on the steps of 0.25.
ON = OFF.replace("0.3 ", "0.25 ").replace("0.7 ", "0.5 ").replace("1.1 ", "1 ") \
    .replace("1.9 ", "2 ").replace("2.3 ", "2.25 ").replace("2.7 ", "2.75 ").replace("3.1 ", "3 ")
X0 = ["1 0 0 2 0"]
P0 = ["1 0.5 1.5 0.2 1.2 1.5"]
GN_RUN = ["1", "1", "1"] + P0 + ["2"]   # convergence, damping, maxloop 1, p, no table

OFF_WARNING = (
    "Warning: condition 1 has 7 data points off the computing steps; a point is compared with "
    "the state at the last step before its time:\n"
    "  t = 0.3 is compared with the state at t = 0.25\n"
    "  t = 0.7 is compared with the state at t = 0.6875\n"
    "  t = 1.1 is compared with the state at t = 1.0625\n"
    "  and 4 more\n"
    "  Use a computing interval that divides the data times, for example 0.049999999999999996 "
    "(typed so: 0.05 itself is stored a little above its decimal value, and the times would "
    "fall just short of its steps).\n")


def off_step(binding):
    # Three runs: the domain typed, then change 3 (same domain: no new
    # warning), then change 1 (typed again: the warning again).
    answers = (["1", "5", "6", "1", "off.dat", "0 4 0.0625"] + X0 + GN_RUN
               + ["1", "3"] + GN_RUN + ["1", "1", "0 4 0.0625"] + X0 + GN_RUN + ["5"])
    status, out, err, _ = run(binding, answers, {"off.dat": OFF})
    check(status == 0, "off-step: the session ends at End", "status %d, %r" % (status, out[-300:]))
    check(err == OFF_WARNING * 2, "off-step: one warning per typed domain", repr(err))
    # Model times with an initial time: the point at 0.3 is at 2.3 and is
    # compared at 2 + 4 * 0.0625.
    answers = ["1", "5", "6", "1", "off.dat", "2 6 0.0625"] + X0 + GN_RUN + ["5"]
    status, out, err, _ = run(binding, answers, {"off.dat": OFF})
    check(err.startswith(OFF_WARNING.split("\n")[0] + "\n"
                         "  t = 0.3 (model time 2.3) is compared with the state at t = 2.25\n"),
          "off-step: model times beside the data times when t0 is not 0", repr(err))
    # Exact binary steps never warn, and neither does an interval with the
    # times on its steps in decimal and in binary (0.25 / 0.05 is 5 in the
    # decimal, just below 5 in binary: that one does warn).
    for dt, warns in (("0.25", False), ("0.0625", False), ("0.125", False), ("0.05", True)):
        answers = ["1", "5", "6", "1", "on.dat", "0 4 " + dt] + X0 + GN_RUN + ["5"]
        status, out, err, _ = run(binding, answers, {"on.dat": ON})
        check(status == 0 and (err != "") == warns,
              "off-step: times on the steps of %s %s" % (dt, "warn" if warns else "do not warn"),
              repr(err))
    # The suggested interval, typed in, puts every point on its step.
    answers = ["1", "5", "6", "1", "off.dat", "0 4 0.049999999999999996"] + X0 + GN_RUN + ["5"]
    status, out, err, _ = run(binding, answers, {"off.dat": OFF})
    check(status == 0 and err == "", "off-step: the suggested interval does not warn", repr(err))
    # A Simulation does not sample the data: no warning.
    answers = (["0", "Y", "5", "6", "1", "off.dat", "0 4 0.0625"] + X0 + P0
               + ["1", "1", "0.5", "2", "sim.txt", "1", "5"])
    status, out, err, files = run(binding, answers, {"off.dat": OFF})
    check(status == 0 and err == "" and "sim.txt" in files,
          "off-step: a simulation does not warn", repr(err))


def model_counts(exchange, binding):
    for program, counts, warning in (
            (binding, ("6", "3"), "Warning: this program's model has 5 equations and 6 "
                                  "parameters; the counts typed are 6 and 3, and the results "
                                  "will not be those of the model.\n"),
            (exchange, ("5", "6"), "Warning: this program's model has 6 equations and 3 "
                                   "parameters; the counts typed are 5 and 6, and the results "
                                   "will not be those of the model.\n"),
            (exchange, ("6", "3"), ""),
            (binding, ("5", "6"), "")):
        for job, ended in ((["1"] + list(counts) + ["1"], ENDED_AT_DATA_FILE),
                           (["0", "n", "subject"] + list(counts),
                            input_ended("How many different condition ?"))):
            status, out, err, _ = run(program, job, {})
            check(status == 1 and err == warning + ended,
                  "model counts %s/%s: %s" % (counts + ("warned once" if warning else "no word",)),
                  repr(err))


# The exchange program: one observed column (x1) in one condition.  The
# runs start from typed x3 and x4; the abandoned one derives them from x5
# and x6 (99999), and with p2 = -1 the derivation takes the square root of
# 1 + 8 * (-1) * 1 < 0: the trap abandons that run in its first integration.
EX = "1 1 0\n1\n7\n7\n" + "".join("%g %g\n" % (0.25 * k, 0.3 - 0.02 * k) for k in range(1, 8))
EX_X0 = ["0.2 0.1 0.5 0.2 1.0 0.3"]
EX_DERIVED = ["0.2 0.1 99999 99999 1.0 0.3"]
EX_RUN = ["1", "1", "1", "0.5 1 1", "2"]
STOPPED = ("Warning: the last run was abandoned before its final report; these are the "
           "parameters at which it stopped, not a fitted result.\n")


def stopped_run(exchange):
    base = ["1", "6", "3", "1", "ex.dat", "0 2 0.0625"] + EX_X0 + EX_RUN
    trap = ["1", "2"] + EX_DERIVED + ["1", "1", "1", "0.5 -1 1"]
    report = ["3", "1", "2"]                     # menu 3, console, no table
    graphic = ["4", "1", "1", "1", "0.25", "2", "g.txt"]
    given = ["4", "2", "0.5 1 1", "1", "1", "0.25", "2", "h.txt", "1"]
    again = ["1", "2"] + EX_X0 + EX_RUN
    # After a finished run: no word.  After the trap: the report and the
    # graphic data from the optimised results each carry the warning; with
    # given parameters, and after the next finished run, none.
    answers = base + report + trap + report + graphic + given + again + report + ["5"]
    status, out, err, files = run(exchange, answers, {"ex.dat": EX}, negative_ends=True)
    check(status == 0, "stopped run: the session ends at End", "status %d %r" % (status,
                                                                                  out[-400:]))
    check(out.count("\nMathematical error. Break.\nDomain error : sqrt -7.000000\n") == 2,
          "stopped run: the trap ends the run and the graphic pass")
    # The trap, in the run and in the graphic pass at the parameters at which
    # the run stopped, names them.
    trapped = "The model's sqrt failed at p[1] = 0.5, p[2] = -1, p[3] = 1.\n"
    check(runkit.without_fit_end_notes(err) == trapped + STOPPED * 2 + trapped,
          "stopped run: the report and the graphic data carry the warning", repr(err))
    check(out.count("\n* ex.dat * by Damping Gauss-Newton method\n") == 5,
          "stopped run: standard output keeps every report")
    # The report after the trap: the parameters at which the run stopped
    # (the typed start, as the trap came in the first integration) beside
    # the s.d. and ss of the fit before it.
    reports = out.split("\n* ex.dat * by Damping Gauss-Newton method\n")
    fitted, stopped = reports[2], reports[3]
    p_of = lambda text: re.findall(r"Final p\[\d\] = (\S+)  s\.d\. = (\S+)", text)
    ss_of = lambda text: re.findall(r"Final s\.s\. = (\S+)", text)
    check([p for p, _ in p_of(stopped)] == ["0.5", "-1", "1"]
          and [p for p, _ in p_of(fitted)] != ["0.5", "-1", "1"],
          "stopped run: the report shows the parameters at which the run stopped",
          repr(p_of(stopped)))
    # Both finished fits end with p[1] below zero: each says so once.
    negative = ["Warning: the fit ends with p[1] = %s below zero, but the model's p[1] cannot "
                "be negative: the fit may be at a local minimum, or the model wrong."
                % p_of(text)[0][0] for text in (fitted, reports[-1])]
    check([ln for ln in err.splitlines() if "below zero" in ln] == negative
          and float(p_of(fitted)[0][0]) < 0,
          "stopped run: the finished fits name p[1] below zero", repr(err))
    check([sd for _, sd in p_of(stopped)] == [sd for _, sd in p_of(fitted)]
          and ss_of(stopped) == ss_of(fitted) and len(ss_of(fitted)) == 1,
          "stopped run: beside the s.d. and ss of the fit before it",
          repr((p_of(fitted), ss_of(fitted), ss_of(stopped))))


def directory(binding):
    answers = ["1", "5", "6", "1", "no_such_dir/on.dat"]
    status, out, err, _ = run(binding, answers, {"on.dat": ON})
    check(out.endswith(DATA_FILE + "Data file no_such_dir/on.dat : it cannot be opened\n"
                       + DATA_FILE), "directory: reported as a file that cannot be opened",
          repr(out[-200:]))
    check(err == "Data file no_such_dir/on.dat : the directory no_such_dir/ cannot be "
                 "entered.\n" + ENDED_AT_DATA_FILE, "directory: the cause on standard error",
          repr(err))
    answers = ["1", "5", "6", "1", "sub/on.dat"] + ["0 4 0.25"] + X0 + GN_RUN + ["5"]
    status, out, err, _ = run(binding, answers, {"sub/on.dat": ON})
    check(status == 0 and err == "", "directory: a directory that can be entered is read",
          repr(err))


def overwrite(binding):
    refuse = ("on.dat is the observed-data file sub/on.dat: it is not written over; choose "
              "another name.\n")
    refuse_link = refuse.replace("on.dat is", "link.dat is", 1)
    answers = (["1", "5", "6", "1", "sub/on.dat", "0 4 0.25"] + X0 + GN_RUN
               + ["3", "2", "on.dat", "link.dat", "rep.txt"]
               + ["4", "1", "1", "1", "0.5", "2", "on.dat", "gr.txt", "1", "5"])
    status, out, err, files = run(binding, answers, {"sub/on.dat": ON},
                                  links=[("on.dat", "sub/link.dat")])
    check(status == 0, "overwrite: the session ends at End", "status %d %r" % (status,
                                                                                out[-300:]))
    check(err == refuse + refuse_link + refuse, "overwrite: each name of the data file refused",
          repr(err))
    check(files.get("sub/on.dat") == ON, "overwrite: the data file is unchanged")
    check("sub/rep.txt" in files and "sub/gr.txt" in files,
          "overwrite: the report and the graphic data go to the names asked again",
          repr(sorted(files)))
    check(out.count(FILE_NAME) == 5, "overwrite: the file name is asked again after each refusal")


def backstop(binding):
    # Menu choice 0 types the domain for a simulation, which is not checked:
    # the fit after it stops at its start.
    answers = (["1", "5", "6", "1", "on.dat", "0 4 0.25"] + X0 + GN_RUN
               + ["0", "0 1 0.25"] + X0 + P0 + ["1", "1", "0.5", "2", "s.txt", "1"]
               + ["1", "3"] + GN_RUN[:-1] + ["5"])
    status, out, err, _ = run(binding, answers, {"on.dat": ON})
    check(status == 0 and out.endswith(
        "Initial p[6] = Data point 3 of condition 1 (t = 1) is not reached by the "
        "calculation domain.\n" + MENU + "\n"),
        "backstop: the fit after menu 0 stops at its start", repr(out[-300:]))


def datafile(binding):
    def detail(text, wg="1"):
        status, out, err, _ = run(binding, ["1", "5", "6", wg, "d.dat"], {"d.dat": text})
        return out, err

    # Weight type 3 with a file that has no divisors: standard output keeps
    # its line, standard error adds where and why.
    out, err = detail(ON, "3")
    check(out.endswith("Data file d.dat : the number of data points 8 is more than the file "
                       "holds\n" + DATA_FILE), "datafile: standard output as before",
          repr(out[-200:]))
    check(err == "Data file d.dat, line 3: the number of data points 8 is more than the file "
                 "holds.\n"
                 "  Likely cause: weight type 3 (User's Weight) needs a divisor after every "
                 "observed value, and this file reads completely without them: choose weight "
                 "type 1 or 2, or add the divisors.\n" + ENDED_AT_DATA_FILE,
          "datafile: weight 3 without divisors", repr(err))
    # The header declares three observed columns; the rows hold two values
    # and their divisors.
    rows = "".join("%g %g 0.01 %g 0.02\n" % (0.25 * k, 1 - 0.1 * k, 0.1 * k) for k in range(1, 9))
    out, err = detail("3 1 0\n1 3 5\n8\n" + rows, "3")
    check(out.endswith("Data file d.dat : the number of data points 8 is more than the file "
                       "holds\n" + DATA_FILE)
          and err == "Data file d.dat, line 3: the number of data points 8 is more than the "
                     "file holds.\n"
                     "  Likely cause: the rows from line 4 on hold 5 numbers each, but 3 "
                     "observed columns under weight type 3 need 7 a point: a time, 3 values "
                     "and 3 divisors.\n" + ENDED_AT_DATA_FILE,
          "datafile: rows shorter than the header needs", repr(err))
    # Causes that name what the user typed, a table: the file, the weight
    # type, and the likely cause stderr gives under its line.
    rows_sd = "".join("%g %g 0.01\n" % (0.25 * k, 1 - 0.1 * k) for k in range(1, 9))
    comma = "1 1 0\n1\n3\n3\n0.25 0.9\n0,5 0.8\n0.75 0.7\n"
    for what, text, wg, want in [
            # A header of 2 observed columns over rows of a time, a value and
            # its s.d.: both readings of the rows, and what each needs.
            ("two columns over t y sd", "2 1 0\n1 5\n8\n8\n" + rows_sd, "3",
             "Data file d.dat, line 3: the number of data points 8 is more than the file "
             "holds.\n  Likely cause: the rows from line 5 on hold 3 numbers each: with the "
             "header's 2 observed columns they are a time and 2 values, which weight type 1 "
             "or 2 reads (weight type 3 needs 5 numbers a point); with 1 observed column they "
             "are a time and 1 value with its divisor, which weight type 3 reads: choose "
             "weight type 1 or 2, or give the header 1 observed column.\n"),
            ("decimal comma", comma, "1",
             "Data file d.dat, line 6: it holds a non-number: ,5.\n  Likely cause: 0,5 is "
             "read as 0 and then ,5: a decimal point is '.', so write 0.5.\n"),
            ("decimal comma in a value", comma.replace("0,5 0.8", "0.5 0,8"), "1",
             "Data file d.dat, line 6: it holds a non-number: ,8.\n  Likely cause: 0,8 is "
             "read as 0 and then ,8: a decimal point is '.', so write 0.8.\n")]:
        out, err = detail(text, wg)
        check(err == want + ENDED_AT_DATA_FILE, "datafile: %s" % what, repr(err))
    # After a refused file the script's next answers are taken as file
    # names: one line says so, at the first that is a number.
    status, out, err, _ = run(binding, ["1", "5", "6", "1", "d.dat", "0", "10", "0.25"],
                              {"d.dat": comma})
    check(out.endswith("Data file 0 : it cannot be opened\n" + DATA_FILE
                       + "Data file 10 : it cannot be opened\n" + DATA_FILE
                       + "Data file 0.25 : it cannot be opened\n" + DATA_FILE)
          and err.count("The answer") == 1
          and err.endswith('The answer "0" is read as the name of a data file: after d.dat '
                           "was refused the name is asked again, and the answers that follow "
                           "are read as names until one names a file that can be read; "
                           "correct d.dat, or name another file there.\n"
                           + ENDED_AT_DATA_FILE),
          "datafile: answers read as file names", repr(err))
    # A condition-parameter count that does not match the lines.
    text = ON.replace("1 1 0\n", "1 1 1\n", 1)
    out, err = detail(text)
    check("Likely cause: the number of condition parameters on line 1 is 1, but the "
          "conditions' lines read completely with 0.\n" in err,
          "datafile: condition-parameter count", repr(err))
    # A header line.
    out, err = detail("time x1\n" + ON)
    check(err == "Data file d.dat, line 1: it holds a non-number: time.\n"
                 "  Likely cause: line 1 looks like a header of column names: remove it, or "
                 "make it a comment with #.\n" + ENDED_AT_DATA_FILE,
          "datafile: header line", repr(err))
    # Comments: the same file with comments reads as without them, and the
    # line numbers count the commented lines.
    commented = "# observed x1\n1 1 0  # columns, conditions, parameters\n" + \
        ON.split("\n", 1)[1].replace("\n8\n8\n", "\n8 # points\n8\n", 1)
    plain = run(binding, ["1", "5", "6", "1", "d.dat"], {"d.dat": ON})
    with_comments = run(binding, ["1", "5", "6", "1", "d.dat"], {"d.dat": commented})
    check(with_comments[1] == plain[1]
          and with_comments[2] == plain[2] == input_ended("Initial t ?", 1),
          "datafile: comments are read as white space", repr(with_comments[2]))
    broken = commented.replace("0.45", "x", 1)
    out, err = detail(broken)
    check(err.startswith("Data file d.dat, line 9: it holds a non-number: x.\n"),
          "datafile: line numbers count comment lines", repr(err))


def memory(binding):
    with open(binding, "rb") as fh:
        if b"__asan_init" in fh.read():
            print("memory: skipped under AddressSanitizer (it needs the address space)")
            return
    # 20 observed columns of 60000 points: the design tables alone need
    # about 70 MB, more than the limit of 48 MB leaves.
    nt = 60000
    text = "20 1 0\n" + " ".join(["1"] * 20) + "\n%d\n%d\n" % (nt, nt)
    row = " ".join(["0.5"] * 20)
    text += "".join("%d %s\n" % (k, row) for k in range(1, nt + 1))
    status, out, err, _ = run(binding, ["1", "5", "6", "1", "big.dat", "0 1 0.25"],
                              {"big.dat": text}, limit=48 << 20)
    check(status == 1, "memory: exit status 1", "status %d, stderr %r" % (status, err))
    check(out.endswith("Failed in Memory Acquisition.\n"), "memory: the message on stdout",
          repr(out[-200:]))
    check(err == "Out of memory: the tables of this problem could not be allocated.\n",
          "memory: a line on standard error", repr(err))


def misread(binding):
    # "0,5" for p[2]: read as 0, and ",5" is no number for p[3].
    answers = ["1", "5", "6", "1", "on.dat", "0 4 0.25"] + X0 + ["1", "1", "1",
                                                                  "1 0,5 1.5 0.2 1.2 1.5 1.5"]
    status, out, err, _ = run(binding, answers, {"on.dat": ON})
    check(err.startswith('The answer "0,5" is read as 0; a decimal point is \'.\', and what '
                         'follows the comma is read by the next question.\n')
          and "Not a number: ,5" in out, "misread: a comma in a number", repr(err))
    for answer, taken, rest in (("5abc", "5", "abc"), ("1e", "1", "e"), ("6x", "6", "x")):
        status, out, err, _ = run(binding, ["1", "5", answer], {})
        check(err.startswith('The answer "%s" is read as %s; "%s" is read by the next '
                             'question.\n' % (answer, taken, rest)),
              "misread: %r" % answer, repr(err))
    # Lists and plain numbers: nothing is said.
    answers = (["0", "Y", "5", "6", "1", "on.dat", "0 4 0.25"] + X0 + P0
               + ["1,3,5", "1", "0.5", "2", "sim.txt", "1", "5"])
    status, out, err, files = run(binding, answers, {"on.dat": ON})
    check(status == 0 and err == "", "misread: a list is not misread", repr(err))


def all_held(binding):
    counts = ("Warning: this program's model has 5 equations and 6 parameters; the counts "
              "typed are 5 and 3, and the results will not be those of the model.\n")
    status, out, err, _ = run(binding, ["1", "5", "3", "1", "on.dat"], {"on.dat": ON},
                              args=["--fix", "1,2,3"])
    check(status == 2 and err == counts + "vornak_binding: --fix 1,2,3 holds every one of the 3 "
          "parameters the dialog gives; at least one must stay free\n"
          and "Iteration" not in out, "all held: exit 2 and one line", "%d %r" % (status, err))
    status, out, err, _ = run(binding, ["1", "5", "3"], {}, args=["--fix", "1,3"])
    check(status == 1 and err == counts + input_ended("1) None  2) 1/y[i]  3) User's Weight"),
          "all held: one free is enough", "%d %r" % (status, err))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    a = ap.parse_args(argv[1:])
    exchange, binding = os.path.abspath(a.exchange), os.path.abspath(a.binding)
    off_step(binding)
    model_counts(exchange, binding)
    stopped_run(exchange)
    directory(binding)
    overwrite(binding)
    backstop(binding)
    datafile(binding)
    memory(binding)
    misread(binding)
    all_held(binding)
    return CK.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
