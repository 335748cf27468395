#!/usr/bin/env python3
"""Where the thread count comes from, and what happens when threads cannot
be made.

    thread_settings.py --binding BIN --case CASE_DIR

Each row starts the program with its command line, environment, processor
mask and, for some, a fake cgroup tree (VORNAK_CGROUP_ROOT) that mirrors this
process's cgroup paths with a CPU quota.  Once the banner is out, the pool
has been made: the threads of the process (/proc/PID/task) less those of a
run with --threads 1 must be the row's count less one (the pool's workers),
and standard error the row's lines.  Then standard input closes and the program ends as it does
when the answers end.

Under an address-space limit (RLIMIT_AS, set in the child) that leaves room
for a few dozen threads only, --threads 256 must give the one line naming
the count made, that many threads, and the whole transcript case CASE_DIR
its standard output byte for byte and its standard error with that line.

Prints one line per failed row and "N passed, N failed"; exit status 1 when
any row failed.
"""
import argparse
import os
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

MENU = b"Graphic data(4) or End(5)  "
# A Marquardt fit of one condition of the binding model (3,072 steps).
DATA = runkit.ONE_CONDITION
ANSWERS = (["2", "5", "6", "1", "one.dat", "0", "6", "0.001953125"] + runkit.ONE_CONDITION_X0
           + ["1", "100"] + runkit.ONE_CONDITION_P0 + ["2"])
BAD = "%s=%s is not a positive whole number; ignored.\n"
CAPPED = "%s asks for too many threads; using 256.\n"
NOT_MADE = "Only %d of %d threads could be started; going on with %d.\n"
# The input ends at the menu after the fit.
ENDED = ('Input ended before End, at the question "Another method(0,1,2) or Output results(3) '
         'or Graphic data(4) or End(5)".\n')
SCRATCH = None  # the folder of the fits' scratch folders
SETTINGS = ("VORNAK_THREADS", "OMP_NUM_THREADS", "VORNAK_PAR_MIN_STEPS", "VORNAK_CGROUP_ROOT",
            "OMP_WAIT_POLICY")


def own_cpus():
    return sorted(os.sched_getaffinity(0))


def fake_cgroup(root, v2=None, v1=None):
    """A cgroup tree under root for this process's paths: cpu.max = v2 (a
    text such as "150000 100000") and the v1 cpu controller's quota and
    period = v1 (a pair), each where given."""
    with open("/proc/self/cgroup") as fh:
        lines = [ln.rstrip("\n") for ln in fh]
    for line in lines:
        ident, controllers, path = line.split(":", 2)
        rel = path.lstrip("/")
        if ident == "0" and controllers == "" and v2 is not None:
            d = os.path.join(root, rel)
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, "cpu.max"), "w") as fh:
                fh.write(v2 + "\n")
        elif "cpu" in controllers.split(",") and v1 is not None:
            d = os.path.join(root, controllers, rel)
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, "cpu.cfs_quota_us"), "w") as fh:
                fh.write("%d\n" % v1[0])
            with open(os.path.join(d, "cpu.cfs_period_us"), "w") as fh:
                fh.write("%d\n" % v1[1])
    return any(ln.startswith("0::") for ln in lines), any(
        "cpu" in ln.split(":", 2)[1].split(",") for ln in lines)


def start(binary, args, env, cpus=None, as_limit=None, cwd=None, forced=True):
    if cwd is None:
        cwd = tempfile.mkdtemp(prefix="fit_", dir=SCRATCH)
        with open(os.path.join(cwd, "one.dat"), "w") as fh:
            fh.write(DATA)

    def child():
        if cpus is not None:
            os.sched_setaffinity(0, cpus)
        if as_limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (as_limit, as_limit))

    full = {k: v for k, v in os.environ.items() if k not in SETTINGS}
    if forced:
        full["VORNAK_PAR_MIN_STEPS"] = "0"
    # Without a fake tree of its own, an empty one: a CPU quota of the
    # machine the tests run on must not change the counts expected.
    empty = os.path.join(SCRATCH, "no_cgroup")
    os.makedirs(empty, exist_ok=True)
    full["VORNAK_CGROUP_ROOT"] = empty
    full.update(env)
    return subprocess.Popen([binary] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=full, preexec_fn=child, cwd=cwd)


def threads_after_fit(p):
    """The threads of p at the menu after the fit, and its /proc status."""
    p.stdin.write("".join(a + "\n" for a in ANSWERS).encode())
    p.stdin.flush()
    seen = b""
    deadline = time.time() + 120
    while MENU not in seen and time.time() < deadline:
        ready, _, _ = select.select([p.stdout], [], [], 1)
        if ready:
            chunk = os.read(p.stdout.fileno(), 65536)
            if not chunk:
                break
            seen += chunk
    if MENU not in seen:
        return None, ""
    count = len(os.listdir("/proc/%d/task" % p.pid))
    with open("/proc/%d/status" % p.pid) as fh:
        status = fh.read()
    return count, status


def finish(p):
    _, err = p.communicate(b"", timeout=60)
    return p.returncode, err.decode()


def vm_kib(status):
    for line in status.splitlines():
        if line.startswith("VmSize:"):
            return int(line.split()[1])
    return 0


def rows(tmp):
    cpus = own_cpus()
    two = cpus[:2]
    n_two = len(two)
    yield "default: the processor mask", [], {}, two, n_two, ""
    yield "default: every processor", [], {}, None, min(len(cpus), 256), ""
    yield "--threads beyond the processors", ["--threads", "5"], {}, two, 5, ""
    yield "--threads before VORNAK_THREADS", ["--threads", "3"], {"VORNAK_THREADS": "6"}, two, 3, ""
    yield "--threads=N", ["--threads=4"], {"OMP_NUM_THREADS": "6"}, two, 4, ""
    yield ("VORNAK_THREADS before OMP_NUM_THREADS", [],
           {"VORNAK_THREADS": "6", "OMP_NUM_THREADS": "4"}, two, 6, "")
    yield "OMP_NUM_THREADS alone", [], {"OMP_NUM_THREADS": "4"}, two, 4, ""
    yield "OMP_NUM_THREADS: its first element", [], {"OMP_NUM_THREADS": "3,2"}, None, 3, ""
    yield "OMP_NUM_THREADS=1: no pool", [], {"OMP_NUM_THREADS": "1"}, None, 1, ""
    yield ("a bad VORNAK_THREADS falls to OMP_NUM_THREADS", [],
           {"VORNAK_THREADS": "lots", "OMP_NUM_THREADS": "3"}, two, 3,
           BAD % ("VORNAK_THREADS", "lots"))
    yield ("both bad: the default", [], {"VORNAK_THREADS": "0", "OMP_NUM_THREADS": "x,2"}, two,
           n_two, BAD % ("VORNAK_THREADS", "0") + BAD % ("OMP_NUM_THREADS", "x,2"))
    yield ("VORNAK_THREADS=100000 is capped", [], {"VORNAK_THREADS": "100000"}, two, 256,
           CAPPED % "VORNAK_THREADS=100000")
    yield "--threads 300 is capped", ["--threads", "300"], {}, two, 256, CAPPED % "--threads 300"
    yield ("OMP_NUM_THREADS=257,2 is capped", [], {"OMP_NUM_THREADS": "257,2"}, two, 256,
           CAPPED % "OMP_NUM_THREADS=257,2")
    yield "24 threads on two processors", ["--threads", "24"], {}, two, 24, ""
    # Fake cgroup trees: a quota below the processor mask wins, rounded up.
    for name, v2, v1, want in [("cgroup v2 quota 1.5 processors", "150000 100000", None, 2),
                               ("cgroup v2 quota 3 processors", "300000 100000", None, 3),
                               ("cgroup v2 without a quota", "max 100000", None, len(cpus)),
                               ("cgroup v1 quota 1 processor", None, (100000, 100000), 1),
                               ("cgroup v1 without a quota", None, (-1, 100000), len(cpus)),
                               ("the smaller of v1 and v2", "400000 100000", (200000, 100000),
                                2)]:
        root = tempfile.mkdtemp(prefix="cgroup_", dir=tmp)
        has_v2, has_v1 = fake_cgroup(root, v2, v1)
        if (v2 is not None and not has_v2) or (v1 is not None and not has_v1):
            continue  # this process is not in such a hierarchy
        yield (name, [], {"VORNAK_CGROUP_ROOT": root}, None, min(want, len(cpus), 256), "")
        yield (name + ", explicit count above it", ["--threads", "7"],
               {"VORNAK_CGROUP_ROOT": root}, None, 7, "")


def read(path, default=b""):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as fh:
        return fh.read()


def memory_rows(binary, case, tmp, base_threads, status):
    """--threads 256 under an address-space limit: the count made, one line,
    the case's whole output.  Returns a list of problems."""
    base = vm_kib(status) * 1024
    problems = []
    # Room for about 40 threads of a 1 MiB stack, besides 64 MiB that the
    # pool holds back while it makes them.
    limit = base + (64 << 20) + (40 << 20)
    p = start(binary, ["--threads", "256"], {}, as_limit=limit)
    count, _ = threads_after_fit(p)
    code, err = finish(p)
    lines = err.splitlines(True)
    made = (count or 0) - base_threads + 1
    if not (2 <= made < 256):
        problems.append("under RLIMIT_AS %d threads were made of 256" % made)
    if lines[:1] != [NOT_MADE % (made, 256, made)] or lines[1:] != [ENDED] or code != 1:
        problems.append("under RLIMIT_AS: status %d, standard error %r (%d threads)"
                        % (code, err, made))
    # The whole case under the same limit, every pass parallel.
    work = os.path.join(tmp, "case")
    shutil.copytree(case, work)
    p = start(binary, ["--threads", "256"], {}, as_limit=limit, cwd=work)
    out, err = p.communicate(read(os.path.join(case, "input")), timeout=300)
    want_out = read(os.path.join(case, "expected_stdout"))
    want_err = read(os.path.join(case, "expected_stderr")).decode()
    want_status = int(read(os.path.join(case, "expected_status"), b"0").strip() or 0)
    err = err.decode().splitlines(True)
    only = [line for line in err if line.startswith("Only ")]
    err = "".join(line for line in err if not line.startswith("Only "))
    if out != want_out:
        problems.append("under RLIMIT_AS the case's standard output differs")
    if p.returncode != want_status:
        problems.append("under RLIMIT_AS the case ends with status %d" % p.returncode)
    if len(only) != 1 or not only[0].endswith("of 256 threads could be started; going on with "
                                              "%s" % only[0].split()[1] + ".\n"):
        problems.append("under RLIMIT_AS the case's line on the threads: %r" % only)
    if err != want_err:
        problems.append("under RLIMIT_AS the case's standard error is %r" % err)
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--case", required=True)
    ap.add_argument("--no-memory-limit", action="store_true",
                    help="skip the RLIMIT_AS rows (a sanitizer build maps too much for them)")
    args = ap.parse_args()
    binary = os.path.abspath(args.binding)
    tmp = tempfile.mkdtemp(prefix="vornak_thread_settings_")
    global SCRATCH
    SCRATCH = tmp
    passed = failed = 0
    try:
        # The threads of the program without a pool.
        p = start(binary, ["--threads", "1"], {})
        base_threads, status = threads_after_fit(p)
        finish(p)
        for name, argv, env, cpus, want, lines in rows(tmp):
            p = start(binary, argv, env, cpus)
            count, _ = threads_after_fit(p)
            code, err = finish(p)
            problems = []
            if count is None or count - base_threads + 1 != want:
                problems.append("%s threads in the pool, not %d"
                                % (count and count - base_threads + 1, want))
            if err != lines + ENDED or code != 1:
                problems.append("status %d, standard error %r" % (code, err))
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1
        problems = [] if args.no_memory_limit else memory_rows(
            binary, os.path.abspath(args.case), tmp, base_threads, status)
        for problem in problems:
            print("FAIL %s" % problem)
        failed += 1 if problems else 0
        passed += 0 if problems else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
