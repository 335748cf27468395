#!/usr/bin/env python3
"""Run one transcript case against the built programs and compare exactly.

    run_case.py --exchange BIN --binding BIN CASE_DIR

A case folder holds `model` (exchange or binding), `input` (the whole
standard input), the data files its dialog names (any other file or folder),
`expected_stdout`, and optionally `expected_files/` (every file the run writes
or changes, by its path relative to the folder the run starts in),
`expected_status` (exit status, default 0) and `expected_stderr` (default:
nothing on standard error).  The case is copied into a fresh scratch folder,
the program for its model runs there with the input on standard input, and
standard output, standard error, the exit status and every written file must
equal the expected ones byte for byte.
"""

import os
import shutil
import subprocess
import sys
import tempfile

RESERVED = {"model", "input", "expected_stdout", "expected_files", "expected_status",
            "expected_stderr", "NOTES.md", "verify.py"}


def case_inputs(case_dir):
    files = {}
    for root, dirs, names in os.walk(case_dir):
        rel_root = os.path.relpath(root, case_dir)
        if rel_root == ".":
            dirs[:] = [d for d in dirs if d not in RESERVED]
            names = [nm for nm in names if nm not in RESERVED]
        for nm in names:
            full = os.path.join(root, nm)
            with open(full, "rb") as fh:
                files[os.path.normpath(os.path.join(rel_root, nm))] = fh.read()
        for d in dirs:
            files.setdefault(os.path.normpath(os.path.join(rel_root, d)) + os.sep, None)
    return files


def read(path, default=b""):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as fh:
        return fh.read()


def first_difference(expected, actual):
    el, al = expected.split(b"\n"), actual.split(b"\n")
    for i in range(max(len(el), len(al))):
        e = el[i] if i < len(el) else None
        a = al[i] if i < len(al) else None
        if e != a:
            return "line %d: expected %r, got %r" % (i + 1, e, a)
    return "contents differ"


def main(argv):
    args = argv[1:]
    bins = {}
    while len(args) > 1 and args[0] in ("--exchange", "--binding"):
        bins[args[0][2:]] = os.path.abspath(args[1])
        args = args[2:]
    if len(args) != 1 or set(bins) != {"exchange", "binding"}:
        sys.stderr.write(__doc__)
        return 2
    case_dir = os.path.abspath(args[0])
    model = read(os.path.join(case_dir, "model")).decode().strip()
    stdin = read(os.path.join(case_dir, "input"))
    inputs = case_inputs(case_dir)
    tmp = tempfile.mkdtemp(prefix="vornak_case_")
    problems = []
    try:
        for rel, data in inputs.items():
            path = os.path.join(tmp, rel)
            if data is None:
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as fh:
                fh.write(data)
        try:
            proc = subprocess.run([bins[model]], input=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=tmp, timeout=120)
        except subprocess.TimeoutExpired:
            print("FAIL %s: timeout" % os.path.basename(case_dir))
            return 1
        exp_status = int(read(os.path.join(case_dir, "expected_status"), b"0").strip() or 0)
        if proc.returncode != exp_status:
            problems.append("exit status %d, expected %d" % (proc.returncode, exp_status))
        exp_out = read(os.path.join(case_dir, "expected_stdout"))
        if proc.stdout != exp_out:
            problems.append("stdout " + first_difference(exp_out, proc.stdout))
        exp_err = read(os.path.join(case_dir, "expected_stderr"))
        if proc.stderr != exp_err:
            problems.append("stderr " + first_difference(exp_err, proc.stderr))
        written = {}
        for root, _dirs, names in os.walk(tmp):
            for nm in names:
                full = os.path.join(root, nm)
                rel = os.path.relpath(full, tmp)
                data = read(full)
                if inputs.get(rel) != data:
                    written[rel] = data
        exp_dir = os.path.join(case_dir, "expected_files")
        expected = {}
        for root, _dirs, names in os.walk(exp_dir):
            for nm in names:
                full = os.path.join(root, nm)
                expected[os.path.relpath(full, exp_dir)] = read(full)
        for rel in sorted(expected):
            if rel not in written:
                problems.append("file %s not written" % rel)
            elif written[rel] != expected[rel]:
                problems.append("file %s %s" % (rel, first_difference(expected[rel], written[rel])))
        for rel in sorted(set(written) - set(expected)):
            problems.append("unexpected file %s" % rel)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    name = os.path.basename(case_dir)
    if problems:
        print("FAIL %s:" % name)
        for p in problems:
            print("  " + p)
        return 1
    print("PASS %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
