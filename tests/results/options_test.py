#!/usr/bin/env python3
"""The command line of both programs.

    options_test.py --exchange BIN --binding BIN --version VERSION CASE

  help      --help: usage (which names every option listed), every option, the thread settings, the manual and
            the documents (which exist) on standard output, exit 0, nothing
            read from standard input
  version   --version: program, version and model with its m and n, exit 0
  usage     an unknown option, a stray argument, --results without a file,
            --threads without a whole number from 1, --data-steps with another
            word than truncate or nearest:
            the usage on standard error, exit 2, no dialog
  results   --results FILE and --results=FILE both write the file
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MODELS = {"exchange": (6, 3), "binding": (5, 6)}


Failure = runkit.Failure
check = runkit.check


def run(binary, args, stdin=b"", cwd=None):
    return subprocess.run([binary] + args, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, cwd=cwd)


def usage(name):
    return ("Usage: %s [--results FILE] [--fix LIST] [--profile[=LIST]] [--log LIST|all]\n"
            "       [--sigma=known|estimated] [--data-steps=truncate|nearest] [--threads N]\n"
            "       [--help] [--version] < ANSWERS\n"
            "Try '%s --help' for more information.\n" % (name, name))


def case_help(bins, _version):
    for model, binary in bins.items():
        name = "vornak_" + model
        m, n = MODELS[model]
        proc = run(binary, ["--help"], stdin=b"2\n")
        out = proc.stdout.decode()
        check(proc.returncode == 0 and proc.stderr == b"", "%s: status %d, stderr %r"
              % (name, proc.returncode, proc.stderr))
        check(out.startswith(usage(name).split("Try")[0]), out[:240])
        # The usage names every option that the list of options gives.
        head, _, rest = out.partition("\n\n")
        listed = re.findall(r"^  (--[a-z-]+)", rest.partition("Environment:")[0], re.M)
        check(len(listed) >= 9, "%s --help lists %r" % (name, listed))
        for option in listed:
            check(re.search(r"\[%s[ =\[\]]" % re.escape(option), head),
                  "%s: the usage does not name %s: %r" % (name, option, head))
        for text in ["--results FILE", "--threads N", "above 256, 256", "--help", "--version",
                     "--log LIST|all", "--sigma=known", "--sigma=estimated",
                     "--data-steps=nearest", "--data-steps=truncate",
                     "VORNAK_THREADS", "OMP_NUM_THREADS its first element",
                     "affinity mask and cgroup CPU quota", "OMP_WAIT_POLICY",
                     "man %s" % name, "man/%s.1" % name,
                     "the %s model (%d equations, %d parameters)" % (model, m, n)]:
            check(text in out, "%s --help lacks %r" % (name, text))
        # The documents it points to are there, in doc/ beside the README.
        docs = re.findall(r"\bdoc/[a-z-]+\.md\b", out)
        check("doc/results.md" in docs and "doc/batches.md" in docs, "%s --help names %r"
              % (name, docs))
        for doc in docs:
            check(os.path.isfile(os.path.join(SOURCE, doc)), "%s --help names %s, which is not "
                  "there" % (name, doc))
        check("VORNAK v.2.5" not in out, "the dialog started")


def case_version(bins, version):
    for model, binary in bins.items():
        name = "vornak_" + model
        m, n = MODELS[model]
        proc = run(binary, ["--version"])
        want = "%s %s\nmodel: %s (m = %d equations, n = %d parameters)\n" % (name, version,
                                                                              model, m, n)
        check(proc.returncode == 0 and proc.stdout.decode() == want and proc.stderr == b"",
              "%s --version: %d %r %r" % (name, proc.returncode, proc.stdout, proc.stderr))


def case_usage(bins, _version):
    for model, binary in bins.items():
        name = "vornak_" + model
        for args, first in [(["--frobnicate"], "unrecognized option '--frobnicate'"),
                            (["-x"], "invalid option -- 'x'"),
                            (["answers.txt"], "%s: unexpected argument 'answers.txt'" % name),
                            (["--results"], "option '--results' requires an argument"),
                            (["--help", "extra"], "unexpected argument 'extra'"),
                            (["--version=1"], "option '--version' doesn't allow an argument"),
                            (["--threads"], "option '--threads' requires an argument")] + [
                                (["--threads", v], "%s: --threads takes a whole number of "
                                 "threads from 1, not '%s'" % (name, v))
                                for v in ["0", "-3", "two", "4x", "", "1.5"]] + [
                                (["--threads=99999999999999999999"], "not '9999"),
                                (["--data-steps=round"], "%s: --data-steps round: expected "
                                 "'truncate' or 'nearest'" % name),
                                (["--data-steps"], "option '--data-steps' requires an argument")]:
            proc = run(binary, args, stdin=b"2\n")
            err = proc.stderr.decode()
            check(proc.returncode == 2, "%s %r: status %d" % (name, args, proc.returncode))
            check(proc.stdout == b"", "%s %r: standard output %r" % (name, args, proc.stdout))
            check(err.endswith(usage(name)), "%s %r: no usage in %r" % (name, args, err))
            first_line = err.split("\n")[0]
            check(first in first_line, "%s %r: %r" % (name, args, first_line))


def case_results(bins, _version):
    binary = bins["binding"]
    with tempfile.TemporaryDirectory() as tmp:
        for args in (["--results", "a.jsonl"], ["--results=b.jsonl"]):
            # The answers end at once: no estimation, an empty file is created.
            proc = run(binary, args, stdin=b"", cwd=tmp)
            check(proc.returncode == 1, "%r: status %d" % (args, proc.returncode))
            path = os.path.join(tmp, args[-1].split("=")[-1])
            check(os.path.isfile(path) and os.path.getsize(path) == 0, "%r: no empty file" % args)


CASES = {"help": case_help, "version": case_version, "usage": case_usage,
         "results": case_results}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    return runkit.run_case(args.case, CASES[args.case],
                           {"exchange": args.exchange, "binding": args.binding}, args.version)


if __name__ == "__main__":
    sys.exit(main())
