#!/usr/bin/env python3
"""The multistart example: eight starts through GNU parallel on this
machine, each job with its own results file, and the best fit that
examples/multistart/pick_best.py picks is the optimum of the bundled
binding example (binding_mq.ans run on its own).

    multistart_test.py --binding BIN --source DIR --work DIR

Exit status 77 (a skip) when GNU parallel is not installed.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

STARTS = 8
JOBS = 2  # CI may have two cores


def fail(message):
    print("FAIL multistart: " + message)
    sys.exit(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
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

    # The batch, as the README runs it.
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
