#!/usr/bin/env python3
"""Every transcript case and every example answer script at several thread
counts: the output must not depend on the threads.

    thread_counts.py --exchange BIN --binding BIN --cases DIR --examples DIR
                     [--run-case RUN_CASE_PY] [--threads N,N,...] [--jobs N]

The table is every (script, thread count) pair, the counts 1, 2, 7, 24 and
the machine's by default: 7 and 24 are more threads than a small machine has
cores, which an explicit count allows; at 1 and 2 threads also every
lockstep width of --lockstep (VORNAK_LOCKSTEP; 1 is one trajectory at a
time).  Each run has VORNAK_PAR_MIN_STEPS=0, so that every pass of two or
more tasks really runs in parallel, however small it is.

  * A transcript case runs through run_case.py, which compares standard
    output, standard error, the exit status and every written file byte for
    byte with the case's expected ones.
  * An example answer script runs in a scratch copy of its folder; standard
    output, standard error, the exit status and every written file must equal
    those of the same script at VORNAK_THREADS=1 and VORNAK_LOCKSTEP=1.

Prints one line per failed row and "N passed, N failed"; exit status 1 when
any row failed.
"""
import argparse
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True


def machine_threads():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def environment(threads, lockstep=0):
    env = dict(os.environ)
    env["VORNAK_THREADS"] = str(threads)
    env.pop("VORNAK_LOCKSTEP", None)
    if lockstep:
        env["VORNAK_LOCKSTEP"] = str(lockstep)
    env["VORNAK_PAR_MIN_STEPS"] = "0"
    # Idle pool threads sleep at once instead of spinning briefly: many small
    # programs run at once here, each with more threads than the machine may
    # have cores.
    env["OMP_WAIT_POLICY"] = "passive"
    for name in ("OMP_NUM_THREADS", "VORNAK_CGROUP_ROOT"):
        env.pop(name, None)
    return env


def run_case(args, case_dir, threads, lockstep=0):
    p = subprocess.run([sys.executable, args.run_case, "--exchange", args.exchange,
                        "--binding", args.binding, case_dir], env=environment(threads, lockstep),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    if p.returncode == 0:
        return None
    return " | ".join(p.stdout.decode(errors="replace").strip().splitlines())


def run_example(args, script, threads, lockstep=0):
    """stdout, stderr, status and the files written, of one example run."""
    folder = os.path.dirname(script)
    model = os.path.basename(folder)
    program = args.exchange if model == "exchange" else args.binding
    tmp = tempfile.mkdtemp(prefix="vornak_threads_")
    try:
        work = os.path.join(tmp, model)
        shutil.copytree(folder, work)
        before = {nm: open(os.path.join(work, nm), "rb").read() for nm in os.listdir(work)}
        with open(script, "rb") as fh:
            stdin = fh.read()
        p = subprocess.run([program], input=stdin, cwd=work, capture_output=True,
                           env=environment(threads, lockstep), timeout=300)
        files = {}
        for nm in sorted(os.listdir(work)):
            data = open(os.path.join(work, nm), "rb").read()
            if before.get(nm) != data:
                files[nm] = data
        return p.stdout, p.stderr, p.returncode, files
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def compare_example(serial, parallel):
    names = ("stdout", "stderr", "exit status")
    for nm, a, b in zip(names, serial[:3], parallel[:3]):
        if a != b:
            return "%s differs from the one-thread run" % nm
    if set(serial[3]) != set(parallel[3]):
        return "files written %s, one thread %s" % (sorted(parallel[3]), sorted(serial[3]))
    for nm in sorted(serial[3]):
        if serial[3][nm] != parallel[3][nm]:
            return "file %s differs from the one-thread run" % nm
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    ap.add_argument("--cases", required=True)
    ap.add_argument("--examples", required=True)
    ap.add_argument("--run-case", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "transcripts", "run_case.py"))
    ap.add_argument("--threads", default="1,2,7,24,%d" % machine_threads())
    ap.add_argument("--lockstep", default="2,3,5,8")
    ap.add_argument("--jobs", type=int, default=min(4, machine_threads()))
    args = ap.parse_args()
    counts = sorted({int(v) for v in args.threads.split(",")})
    # (threads, lockstep width); 0: the width chosen per pass.
    widths = [int(v) for v in args.lockstep.split(",") if v]
    settings = [(n, 0) for n in counts] + [(n, k) for n in (1, 2) for k in widths]

    def label(n, k):
        return "%d threads" % n + (", lockstep %d" % k if k else "")

    cases = sorted(d for d in glob.glob(os.path.join(args.cases, "*"))
                   if os.path.isfile(os.path.join(d, "input")))
    scripts = sorted(glob.glob(os.path.join(args.examples, "*", "*.ans")))
    if not cases or not scripts:
        print("no transcript cases or no example scripts found")
        return 1

    failures, passed = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        rows = {}
        for case in cases:
            for n, k in settings:
                rows[pool.submit(run_case, args, case, n, k)] = "%s at %s" % (
                    os.path.basename(case), label(n, k))
        serial = {sc: pool.submit(run_example, args, sc, 1, 1) for sc in scripts}
        runs = {}
        for sc in scripts:
            for n, k in settings:
                runs[(sc, n, k)] = pool.submit(run_example, args, sc, n, k)
        for fut, name in rows.items():
            problem = fut.result()
            if problem:
                failures.append("%s: %s" % (name, problem))
            else:
                passed += 1
        for (sc, n, k), fut in sorted(runs.items()):
            problem = compare_example(serial[sc].result(), fut.result())
            name = "example %s at %s" % (os.path.basename(sc), label(n, k))
            if problem:
                failures.append("%s: %s" % (name, problem))
            else:
                passed += 1
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed (thread counts %s)" % (passed, len(failures),
                                                      ",".join(map(str, counts))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
