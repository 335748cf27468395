#!/usr/bin/env python3
"""Too little memory to start: one line, never an abort.

    memory_start_test.py --binding BIN --source DIR

The program runs under address-space limits (RLIMIT_AS) from below the
least it can be loaded with, in steps of 64 KiB, up to where it runs whole:
`--version`, `--help` and the bundled Marquardt example.  At every limit it
must end in one of three ways: the loader's own failure (exit 127), one
line on standard error and exit 1, or its whole run with exit 0; never by a
signal.  The example then runs with standard error on a pseudo-terminal,
where the progress line's thread is made at the first pass, at limits up to
16 MiB above the least: the same three ends, and where the run ends well
on a pipe it ends the same way on the terminal, with the same standard output.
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

STEP = 64 << 10


def limited(limit):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return set_limit


def ends_well(status, err, where):
    """One of the three ends; returns a description of a wrong one or None."""
    lines = [line for line in err.split(b"\n") if line.strip(b"\r ")]
    if status == 127:  # the loader could not load the program
        return None
    if status == 1 and len(lines) == 1 and b"memory" in lines[0].lower():
        return None
    if status == 0:
        return None
    return "%s: status %d, %r" % (where, status, err[-300:])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    a.binding = os.path.abspath(a.binding)
    with open(a.binding, "rb") as fh:
        image = fh.read()
        if b"__asan_init" in image or b"__tsan_init" in image:
            print("a sanitizer build cannot run under an address-space limit: skipped")
            return 0
    ck = runkit.Checker()
    example = os.path.join(a.source, "examples", "binding")
    with open(os.path.join(example, "binding_mq.ans"), "rb") as fh:
        answers = fh.read()
    env = dict(os.environ, VORNAK_THREADS="1")
    env.pop("VORNAK_TEST_PROGRESS", None)
    scratch = tempfile.mkdtemp(prefix="vornak_memory_start_")
    shutil.copy(os.path.join(example, "binding.dat"), scratch)
    try:
        return checks(a, ck, answers, env, scratch)
    finally:
        shutil.rmtree(scratch)


def checks(a, ck, answers, env, scratch):

    def run(argv, stdin, limit):
        p = subprocess.run([a.binding] + argv, input=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, cwd=scratch, env=env,
                           preexec_fn=limited(limit), timeout=120)
        return p.returncode, p.stdout, p.stderr

    least = {}
    for name, argv, stdin in (("--version", ["--version"], b""), ("--help", ["--help"], b""),
                              ("the example", [], answers)):
        limit, good, wrong = 4 << 20, 0, []
        while good < 4 and limit < (64 << 20):
            status, out, err = run(argv, stdin, limit)
            bad = ends_well(status, err, "%s at %d KiB" % (name, limit >> 10))
            if bad:
                wrong.append(bad)
            if status != 127 and name not in least:
                least[name] = limit
            good = good + 1 if status == 0 else 0
            limit += STEP
        ck.check(not wrong, "%s ends in one of the three ways at every limit" % name,
                 "\n      ".join(wrong[:5]))
        ck.check(good == 4, "%s runs whole below 64 MiB" % name)

    # On a terminal: the progress thread is made too.
    wrong = []
    start = least.get("the example", 4 << 20)
    for limit in range(start, start + (16 << 20), 4 * STEP):
        p_status, p_out, _ = run([], answers, limit)
        proc_env = dict(env)
        t_status, t_out, t_err = runkit.run_on_terminal(
            [a.binding], answers, 120, cwd=scratch, env=proc_env, preexec_fn=limited(limit))
        bad = ends_well(t_status, t_err.replace(b"\r\n", b"\n"),
                        "on a terminal at %d KiB" % (limit >> 10))
        if bad:
            wrong.append(bad)
        elif p_status == 0 and (t_status != 0 or t_out != p_out):
            wrong.append("at %d KiB: status %d on a terminal, 0 on a pipe" % (limit >> 10, t_status))
    ck.check(not wrong, "on a terminal the same ends at every limit", "\n      ".join(wrong[:5]))
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main())
