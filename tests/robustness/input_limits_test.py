#!/usr/bin/env python3
"""Absurd input, made for real against the built programs.

    input_limits_test.py --exchange BIN --binding BIN

  * an endless answer (/dev/zero, `yes 2 | tr -d '\\n'`) under a limit on the
    address space: one line on standard error and exit status 1, never an
    abort; also where the set-up tables fail and the rest of the line is
    dropped; a line of many short answers across the reader's pieces;
  * data files with values that are not finite or weights beyond the range
    of a double: refused with their line, the name asked again;
  * numbers after the last data point: a warning that names the line;
  * a data file larger than the memory (a sparse 6 GB file under a limit):
    refused with its size, the name asked again; a file that fits once, but
    not twice, is read;
  * calculation domains whose limit is the step cap, a data time beyond the
    largest number, or a Final t that is not finite: each named on standard
    output with the real limit, the domain asked again where it helps;
  * a Simulation domain without steps: named on standard error.

Prints one line per failed check and "N passed, N failed"; exit status 1
when anything failed.
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

MAX_ANSWER = 65536
TOO_LONG = "Input ended before End: an answer is longer than %d bytes.\n" % MAX_ANSWER
ENDED_AT = 'Input ended before End, at the question "%s".\n'
ENDED_AT_DATA_FILE = ENDED_AT % "Data File Name  :"
SELECT = "Which method do you select ?  "
DATA_FILE = "Data File Name  :   "
MENU = "\nAnother method(0,1,2) or Output results(3) or Graphic data(4) or End(5)  "
FOR_COND = "For condition[1]\n  Initial t ?   Final t   ?   Computing interval ? "

CK = runkit.Checker()
check = CK.check


def sanitized(program):
    with open(program, "rb") as fh:
        return b"__asan_init" in fh.read()


def run(program, stdin, files=None, limit=None, sparse=None):
    """Runs program in a scratch folder.  stdin: bytes, a file name, or a
    shell command whose output is piped in.  Returns status, stdout,
    stderr (without runkit.NEGATIVE_END and runkit.SD_NOTES) and the files left."""
    tmp = tempfile.mkdtemp(prefix="vornak_limits_")
    try:
        for name, text in (files or {}).items():
            with open(os.path.join(tmp, name), "w") as fh:
                fh.write(text)
        for name, size in (sparse or {}).items():
            with open(os.path.join(tmp, name), "wb") as fh:
                fh.truncate(size)

        def limited():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        env = dict(os.environ, VORNAK_THREADS="1")
        feeder = None
        if isinstance(stdin, bytes):
            src, data = subprocess.PIPE, stdin
        elif stdin.startswith("/"):
            src, data = open(stdin, "rb"), None
        else:
            feeder = subprocess.Popen(["sh", "-c", stdin], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            src, data = feeder.stdout, None
        p = subprocess.Popen([program], stdin=src, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=tmp, preexec_fn=limited, env=env)
        try:
            out, err = p.communicate(data, timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()  # a hang is a failure, and leaves no process behind
            out, err = p.communicate()
            err += b"\n(killed after 120 s)"
        if feeder is not None:
            feeder.stdout.close()
            feeder.kill()
            feeder.wait()
        elif src is not subprocess.PIPE:
            src.close()
        left = {}
        for nm in os.listdir(tmp):
            full = os.path.join(tmp, nm)
            if nm not in (sparse or {}) and os.path.getsize(full) < (1 << 20):
                with open(full) as fh:
                    left[nm] = fh.read()
        err = runkit.without_fit_end_notes(err.decode(errors="replace"))
        return p.returncode, out.decode(errors="replace"), err, left
    finally:
        shutil.rmtree(tmp)


def answers(*items):
    return "".join(a + "\n" for a in items).encode()


# Eight points of x1 in one condition of the binding program, on the steps
# of 0.25 (lines 5 to 12).
OK = "1 1 0\n1\n8\n8\n" + "".join("%s %s\n" % tv for tv in [
    ("0.25", "0.8"), ("0.5", "0.6"), ("1", "0.5"), ("1.5", "0.45"), ("2", "0.42"),
    ("2.25", "0.4"), ("2.75", "0.39"), ("3", "0.38")])
X0 = "1 0 0 2 0"
P0 = "1 0.5 1.5 0.2 1.2 1.5"
FIT = ["0 4 0.25", X0, "1", "1", "1", P0, "2", "5"]  # domain ... one loop, no table, End


def endless(binding):
    limit = None if sanitized(binding) else 64 << 20
    for name, stdin in (("/dev/zero", "/dev/zero"),
                        ("yes 2 | tr -d '\\n'", "yes 2 | tr -d '\\n'")):
        status, out, err, _ = run(binding, stdin, limit=limit)
        check(status == 1 and err == TOO_LONG and out.endswith(SELECT),
              "endless answer from %s: one line, exit 1" % name,
              "status %d, stderr %r, stdout %r" % (status, err[-300:], out[-100:]))
    # An endless word where the data file is named.
    status, out, err, _ = run(binding, "printf '1 5 6 1 '; yes 2 | tr -d '\\n'", limit=limit)
    check(status == 1 and err == TOO_LONG and out.endswith(DATA_FILE),
          "endless data-file name: one line, exit 1", "status %d, stderr %r" % (status, err))
    # The longest answer is taken: a name of 65,536 bytes cannot be opened,
    # and the name is asked again.
    status, out, err, _ = run(binding, answers("1", "5", "6", "1", "d" * MAX_ANSWER))
    check(status == 1 and err == ENDED_AT_DATA_FILE and out.endswith(
        DATA_FILE + "Data file %s : it cannot be opened\n" % ("d" * MAX_ANSWER) + DATA_FILE),
        "an answer of 65,536 bytes is taken", "status %d, stderr %r" % (status, err))
    status, out, err, _ = run(binding, answers("1", "5", "6", "1", "d" * (MAX_ANSWER + 1)))
    check(status == 1 and err == TOO_LONG and out.endswith(DATA_FILE),
          "an answer of 65,537 bytes ends the input", "status %d, stderr %r" % (status, err))
    # A whole session on one line, every two answers 70,000 blanks apart:
    # the line is read in pieces, and no answer is cut between two.
    items = ["1", "5", "6", "1", "ok.dat"] + " ".join(FIT).split()
    plain = run(binding, answers(*items), {"ok.dat": OK})
    spread = run(binding, (" " * 70000).join(items).encode() + b"\n", {"ok.dat": OK})
    check(plain[0] == 0 and spread[:3] == plain[:3],
          "a line of many short answers reads as the same answers on lines",
          "status %d/%d, stderr %r" % (plain[0], spread[0], spread[2]))


def memory_then_endless(binding):
    # The set-up tables fail under the limit, and the line of the data-file
    # name goes on without end: the rest of it is dropped a bounded piece
    # at a time, and the program ends with its memory-failure line.
    if sanitized(binding):
        print("memory: skipped under AddressSanitizer (it needs the address space)")
        return
    nt = 60000
    text = "20 1 0\n" + " ".join(["1"] * 20) + "\n%d\n%d\n" % (nt, nt)
    row = " ".join(["0.5"] * 20)
    text += "".join("%d %s\n" % (k, row) for k in range(1, nt + 1))
    status, out, err, _ = run(binding, "printf '1 5 6 1 big.dat '; yes 2 | tr -d '\\n'",
                              {"big.dat": text}, limit=48 << 20)
    check(status == 1 and out.endswith("Failed in Memory Acquisition.\n")
          and err == "Out of memory: the tables of this problem could not be allocated.\n",
          "memory failure before an endless rest of the line: no abort",
          "status %d, stderr %r" % (status, err[-300:]))


def refused(binding, text, wg, stdout_line, stderr_text, what):
    status, out, err, _ = run(binding, answers("1", "5", "6", wg, "bad.dat", "ok.dat", *FIT),
                              {"bad.dat": text, "ok.dat": OK})
    check(status == 0, "%s: the session goes on to End" % what, "status %d %r" % (status, err))
    check(DATA_FILE + "Data file bad.dat : " + stdout_line + "\n" + DATA_FILE
          + "Number of Condition : 1\n" in out,
          "%s: refused on standard output, the name asked again" % what, repr(out[:600]))
    check(err == stderr_text, "%s: the line on standard error" % what, repr(err))


def values(binding):
    bad = OK.replace("0.6", "nan")
    refused(binding, bad, "1", "it holds a value that is not a finite number: nan",
            "Data file bad.dat, line 6: it holds a value that is not a finite number: nan.\n",
            "nan")
    bad = OK.replace("1 0.5", "inf 0.5")
    refused(binding, bad, "1", "it holds a value that is not a finite number: inf",
            "Data file bad.dat, line 7: it holds a value that is not a finite number: inf.\n",
            "inf")
    bad = OK.replace("0.38", "1e309")
    refused(binding, bad, "1", "it holds a value that is not a finite number: 1e309",
            "Data file bad.dat, line 12: it holds a value that is not a finite number: "
            "1e309.\n  Likely cause: 1e309 is beyond the largest double, about 1.8e308.\n",
            "1e309")
    bad = OK.replace("0.6", "1e-320")
    why = ("the weight 1/y of observed column 1 at data point 2 is beyond the range of a "
           "double: y = 1e-320")
    refused(binding, bad, "2", why, "Data file bad.dat, line 6: %s.\n" % why, "weight 1/y")
    # Under weight type 1 the same value weighs 1, and the file is read.
    status, out, err, _ = run(binding, answers("1", "5", "6", "1", "tiny.dat", *FIT),
                              {"tiny.dat": bad})
    check(status == 0 and err == "", "1e-320 under weight type 1 is read", repr(err))


def leftovers(binding):
    text = OK + "# a second run\n1 0.25\n1.25 0.2\n"
    status, out, err, _ = run(binding, answers("1", "5", "6", "1", "left.dat", *FIT),
                              {"left.dat": text})
    check(status == 0 and err == "Warning: data file left.dat, line 14: 4 numbers after the "
                                 "last data point are not read; check the numbers of data "
                                 "points.\n",
          "leftover numbers: one warning naming the line", repr(err))
    check(out.count(MENU) == 1 and "Data Points under Condition (1) : 8\n" in out,
          "leftover numbers: the declared points are read", repr(out[:400]))
    status, out, err, _ = run(binding, answers("1", "5", "6", "1", "notes.dat", *FIT),
                              {"notes.dat": OK + "measured by hand\n"})
    check(status == 0 and err == "", "notes in words after the data: no warning", repr(err))


def large(binding):
    if sanitized(binding):
        print("large: skipped under AddressSanitizer (it needs the address space)")
        return
    size = 6 << 30
    status, out, err, _ = run(binding, answers("1", "5", "6", "1", "huge.dat", "ok.dat", *FIT),
                              {"ok.dat": OK}, limit=100 << 20, sparse={"huge.dat": size})
    check(status == 0 and DATA_FILE + "Data file huge.dat : it cannot be read\n" + DATA_FILE
          + "Number of Condition : 1\n" in out,
          "6 GB data file: refused, the name asked again", "status %d %r" % (status, out[:500]))
    check(err == "Data file huge.dat : too large: %d bytes, more than the memory left can "
                 "hold.\n" % size, "6 GB data file: its size on standard error", repr(err))
    # 64 MB of comment fit once under a limit of 100 MB, not twice.
    text = OK + "#" + "x" * (64 << 20) + "\n"
    status, out, err, _ = run(binding, answers("1", "5", "6", "1", "long.dat", *FIT),
                              {"long.dat": text}, limit=100 << 20)
    check(status == 0 and err == "" and "Data Points under Condition (1) : 8\n" in out,
          "a 64 MB file is read under a limit of 100 MB",
          "status %d, stderr %r" % (status, err))


def domain(binding, data, *domains):
    """A fit's set-up up to the calculation domains typed; the input ends
    then."""
    status, out, err, _ = run(binding, answers("1", "5", "6", "1", "d.dat", *domains),
                              {"d.dat": data})
    return status, out, err


def domains(binding):
    cap = ("Data point %d of condition 1 (t = %s) lies beyond the 2147483647 steps a condition "
           "can take with the computing interval 1e-300: make the computing interval at least "
           "%s.\n")
    # 0.25 / (2^31 - 2) = 1.164153218e-10: the shortest text of six digits or
    # more that is not below it has nine.  The second point, of the same
    # cause, is counted.
    said = cap % (1, "0.25", "1.16415322e-10") + \
        "  and 1 more data point of condition 1 for the causes above.\n"
    two = "1 1 0\n1\n2\n2\n0.25 0.8\n0.5 0.6\n"
    status, out, err = domain(binding, two, "0 2 1e-300", "0 2 0.25", X0)
    check(status == 1 and out.endswith(FOR_COND + said + FOR_COND + "\n"
                                       "If inititial x[i]'s must be calculated, set 99999 as "
                                       "the x[i]'s.\n For condition [1]\n  Initial x[1] =   "
                                       "Initial x[2] =   Initial x[3] =   Initial x[4] =   "
                                       "Initial x[5] = \nConvergence Condition :\n"
                                       "  1) Standard (delta s.s < 0.001% , p[i] < 0.01%) , 2) "
                                       "User's set.  "),
          "step cap: named, the domain asked again", repr(out[-1200:]))
    check(err == ENDED_AT % "1) Standard (delta s.s < 0.001% , p[i] < 0.01%) , 2) User's set.",
          "step cap: nothing else on standard error", repr(err))
    # A Final t that is not finite takes no steps: the last point, at 0.5,
    # needs 3 steps of 0.25.
    for tf in ("inf", "nan", "-inf"):
        status, out, err = domain(binding, two, "0 %s 0.25" % tf, "0 2 0.25")
        check(status == 1 and out.endswith(
            FOR_COND + "Final t of condition 1 is not a finite number (%s), so its calculation "
            "domain takes no steps: make Final t a number larger than 0.75.\n" % tf + FOR_COND
            + "\nIf inititial x[i]'s must be calculated, set 99999 as the x[i]'s.\n"
            " For condition [1]\n  Initial x[1] = "),
            "Final t %s: named, the domain asked again" % tf, repr(out[-800:]))
    # A data time of 1e308 is beyond the step cap of 0.0625; an interval of
    # 1e307 reaches it in 10 steps.
    far = "1 1 0\n1\n2\n2\n0.25 0.5\n1e308 0.4\n"
    status, out, err = domain(binding, far, "0 2 0.0625", "0 1.2e308 1e307")
    check(status == 1 and FOR_COND + "Data point 2 of condition 1 (t = 1e+308) lies beyond the "
          "2147483647 steps a condition can take with the computing interval 0.0625: make the "
          "computing interval at least 4.656613e+298.\n" + FOR_COND + "\nIf inititial" in out,
          "data time 1e308: the step cap, then a domain that reaches it", repr(out[-800:]))
    # With Initial t 1e308 a point at 1.7e308 is beyond the largest number:
    # named, and the domain is not asked again for it.
    status, out, err = domain(binding, far.replace("1e308 ", "1.7e308 "), "1e308 1.5e308 1e306")
    check(status == 1 and out.endswith(
        FOR_COND + "Data point 2 of condition 1 (t = 1.7e+308) cannot be reached: Initial t "
        "plus its time is beyond the largest number; correct the data file.\n\n"
        "If inititial x[i]'s must be calculated, set 99999 as the x[i]'s.\n"
        " For condition [1]\n  Initial x[1] = "),
        "data time beyond the largest number: named, not asked again", repr(out[-800:]))


def simulation(binding):
    sim = ["0", "n", "s", "5", "6", "1", "0", "0 0.05 0.1", X0, P0, "1", "1", "0.5", "sim.txt",
           "1", "5"]
    status, out, err, files = run(binding, answers(*sim))
    check(status == 0 and err == "Warning: the calculation domain of condition 1 takes no "
                                 "steps (Initial t = 0, Final t = 0.05, computing interval "
                                 "0.1): a simulation of it writes no values.\n",
          "simulation without steps: named on standard error", repr(err))
    check(files.get("sim.txt") == "\n", "simulation without steps: the block is the blank line",
          repr(files))
    sim[7] = "0 1 0.1"
    status, out, err, files = run(binding, answers(*sim))
    check(status == 0 and err == "", "simulation with steps: no word", repr(err))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    a = ap.parse_args(argv[1:])
    binding = os.path.abspath(a.binding)
    endless(binding)
    memory_then_endless(binding)
    values(binding)
    leftovers(binding)
    large(binding)
    domains(binding)
    simulation(binding)
    return CK.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
