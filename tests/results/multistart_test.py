#!/usr/bin/env python3
"""The multistart example: eight starts through GNU parallel on this
machine, each job with its own results file, and the best fit that
examples/multistart/pick_best.py picks is the optimum of the bundled
binding example (binding_mq.ans run on its own).

    multistart_test.py --binding BIN --source DIR --work DIR [--doc]

With --doc doc/batches.md's multistart commands run as written, in bash
from the source tree, with the build folder of BIN where they name build/:
the fit picked is the optimum, the page of the batch says all 8 starts
reached it, and pick_best.py on files that hold a broken
line, or on a pattern that matched nothing, warns or fails in one line.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

STARTS = 8
JOBS = 2  # CI may have two cores


def fail(message):
    print("FAIL multistart: " + message)
    sys.exit(1)


def doc_commands(args, optimum_ss):
    """The multistart block of doc/batches.md, run as a user would paste it."""
    with open(os.path.join(args.source, "doc", "batches.md")) as fh:
        text = fh.read()
    m = re.search(r"\n(    src=\$PWD .*?pick_best\.py starts/\*\.jsonl\n.*?-o multistart\.html)\n",
                  text, re.S)
    if not m:
        fail("doc/batches.md has no multistart block from src=$PWD to vornak-report")
    block = "\n".join(line[4:] for line in m.group(1).splitlines())
    if "/tmp/multistart" not in block or "$src/build:" not in block:
        fail("doc/batches.md's block names no /tmp/multistart or $src/build:\n" + block)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "home", ".parallel"))
    open(os.path.join(work, "home", ".parallel", "will-cite"), "w").close()
    build = os.path.dirname(os.path.abspath(args.binding))
    script = "set -e\n" + block.replace("/tmp/multistart", os.path.join(work, "batch")) \
        .replace("$src/build:", build + ":") + "\n"
    # Only the system's folders besides: doc/batches.md's PATH line must be
    # what finds the programs.
    env = dict(os.environ, HOME=os.path.join(work, "home"), PATH="/usr/bin:/bin")
    proc = subprocess.run(["bash", "-c", script], cwd=args.source, env=env, timeout=300,
                          capture_output=True, text=True)
    if proc.returncode != 0 or "\nbest: " not in proc.stdout:
        fail("doc/batches.md's commands ended with %d:\n%s%s" % (proc.returncode, proc.stdout,
                                                             proc.stderr))
    best = float(proc.stdout.split("\nbest: ")[1].split("ss = ")[1].split()[0])
    if abs(best - optimum_ss) > 1e-9 * optimum_ss:
        fail("doc/batches.md's batch found ss %r, the optimum is %r" % (best, optimum_ss))
    if "Traceback" in proc.stderr:
        fail("a traceback: " + proc.stderr)
    with open(os.path.join(work, "batch", "multistart.html")) as fh:
        page = fh.read()
    if "<strong>8 of 8</strong> reached the best ss within 1e-6 relative" not in page:
        fail("the page of the batch does not say that 8 of 8 reached the best ss")

    # Broken lines and files that are not there.
    batch = os.path.join(work, "batch")
    pick = [sys.executable, os.path.join(args.source, "examples", "multistart", "pick_best.py")]
    with open(os.path.join(batch, "starts", "start_001.jsonl"), "rb") as fh:
        good = fh.read()
    with open(os.path.join(batch, "cut.jsonl"), "wb") as fh:
        # A record cut off, a good one, bytes that are no text, a cut-off end.
        fh.write(good[:len(good) // 2] + b"\n" + good + b"\xff\xfe\n" + good[:100])
    proc = subprocess.run(pick + ["cut.jsonl", "missing.jsonl"], cwd=batch,
                          capture_output=True, text=True)
    said = proc.stderr.splitlines()
    want = ["pick_best.py: cut.jsonl:1: not a record (a broken line), skipped",
            "pick_best.py: cut.jsonl:3: not a record (a broken line), skipped",
            "pick_best.py: cut.jsonl:4: not a record (a broken line), skipped",
            "pick_best.py: missing.jsonl: No such file or directory, skipped"]
    if proc.returncode != 0 or said != want or "\nbest: cut.jsonl" not in proc.stdout:
        fail("pick_best.py on broken lines: status %d\n%s%s" % (proc.returncode, proc.stdout,
                                                                proc.stderr))
    proc = subprocess.run(pick + ["nothing/*.jsonl"], cwd=batch, capture_output=True, text=True)
    if proc.returncode != 1 or proc.stderr.splitlines()[-1:] != [
            "pick_best.py: no record could be read from nothing/*.jsonl"]:
        fail("pick_best.py without records: status %d\n%s" % (proc.returncode, proc.stderr))
    print("PASS doc/batches.md multistart: ss = %r; broken lines and missing files reported" % best)
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--doc", action="store_true")
    args = ap.parse_args()
    parallel = shutil.which("parallel")
    if parallel is None:
        print("FAIL multistart: GNU parallel is not installed (tools/install-deps installs it)")
        return 1
    binary = os.path.abspath(args.binding)
    examples = os.path.join(args.source, "examples")
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, HOME=work)  # parallel keeps its notes in $HOME

    # The bundled example's optimum.
    single = os.path.join(work, "single")
    shutil.copytree(os.path.join(examples, "binding"), single)
    with open(os.path.join(single, "binding_mq.ans"), "rb") as fh:
        proc = subprocess.run([binary, "--results", "optimum.jsonl"], stdin=fh, cwd=single,
                              stdout=subprocess.DEVNULL, timeout=60)
    if proc.returncode != 0:
        fail("the bundled example ended with status %d" % proc.returncode)
    with open(os.path.join(single, "optimum.jsonl")) as fh:
        optimum = json.loads(fh.readline())
    if args.doc:
        args.work = os.path.join(work, "doc")
        return doc_commands(args, optimum["ss"])

    # The batch, as doc/batches.md runs it.
    batch = os.path.join(work, "batch")
    os.makedirs(batch)
    shutil.copy(os.path.join(examples, "binding", "binding.dat"), batch)
    subprocess.run([sys.executable, os.path.join(examples, "multistart", "make_starts.py"),
                    str(STARTS), "--out", "starts"], cwd=batch, check=True, timeout=60,
                   stdout=subprocess.DEVNULL)
    scripts = sorted(f for f in os.listdir(os.path.join(batch, "starts")) if f.endswith(".ans"))
    if len(scripts) != STARTS:
        fail("%d scripts, expected %d" % (len(scripts), STARTS))
    command = "VORNAK_THREADS=1 %s --results {.}.jsonl < {} > {.}.log" % binary
    proc = subprocess.run([parallel, "--will-cite", "-j%d" % JOBS, "--halt", "now,fail=1",
                           command, ":::"] + ["starts/" + s for s in scripts],
                          cwd=batch, env=env, timeout=300, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if proc.returncode != 0:
        fail("parallel ended with status %d: %s" % (proc.returncode, proc.stderr.decode()))
    results = []
    for s in scripts:
        path = os.path.join(batch, "starts", s[:-4] + ".jsonl")
        with open(path) as fh:
            lines = fh.read().splitlines()
        if len(lines) != 1:
            fail("%s holds %d records" % (path, len(lines)))
        results.append(json.loads(lines[0]))
    starts = [r["initial_p"] for r in results]
    if len({tuple(p) for p in starts}) != STARTS:
        fail("the starting points are not all different")

    proc = subprocess.run([sys.executable, os.path.join(examples, "multistart", "pick_best.py")]
                          + ["starts/" + s[:-4] + ".jsonl" for s in scripts],
                          cwd=batch, stdout=subprocess.PIPE, timeout=60)
    out = proc.stdout.decode()
    if proc.returncode != 0 or "\nbest: " not in out:
        fail("pick_best.py: status %d\n%s" % (proc.returncode, out))
    picked = out.split("\nbest: ")[1].split()[0]
    with open(os.path.join(batch, picked)) as fh:
        best = json.loads(fh.readline())
    counted = [r for r in results if r["end"] == "converged" and r["rank"] == r["n"]]
    if best["ss"] != min(r["ss"] for r in counted):
        fail("pick_best.py picked ss %r, the smallest is %r"
             % (best["ss"], min(r["ss"] for r in counted)))

    # The best fit is the optimum: the same sum of squares to the accuracy of
    # the convergence test, and parameters far inside their s.d.
    if abs(best["ss"] - optimum["ss"]) > 1e-9 * optimum["ss"]:
        fail("best ss %r, the example's optimum %r" % (best["ss"], optimum["ss"]))
    for b, o in zip(best["parameters"], optimum["parameters"]):
        if abs(b["value"] - o["value"]) > 1e-3 * o["sd"]:
            fail("%s = %r, the example's optimum %r (s.d. %r)"
                 % (b["name"], b["value"], o["value"], o["sd"]))
    print("PASS multistart: best of %d starts is the optimum, ss = %r" % (STARTS, best["ss"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
