"""vornak-model build: a model file made into its program, through the cache.

  build_test.py --tool BUILD/vornak-model --work DIR CASE

  fit        first-order A -> B built and fitted by Damping Gauss-Newton to
             data made from the analytic solution; k against SciPy's least
             squares on that solution, to 1e-9; the program is vornak_NAME
             with the model's counts
  cache      a second build is the cached program: the cache's file is the
             same file (inode, size, modification), the program copied is
             the same bytes, the tool says "from the cache"; another text
             is another entry
  together   two builds of one new file at once make one cache entry and
             two whole programs, and leave no work folder
  leftovers  the work folder of a killed build (its lock free) is removed
             by the next build; one whose lock is held is kept
  fallback   a cache that cannot be made: one line, a private cache, the
             program all the same
  refusals   the delivered programs' names without another -o, a compiler
             that is not there, a tool without a library: one line each,
             the statuses 2, 1, 1, nothing written
"""
import argparse
import fcntl
import json
import math
import os
import shutil
import subprocess
import sys

K_TRUE = 0.8
TIMES = [0.25 * j for j in range(1, 21)]
MODEL = b"""model firstorder   # A -> B
species
  A  "the species that decays"
  B  "its product"
parameters
  k  "first-order rate constant"
reactions
  A -> B : k
"""
# Job type 1, m = 2, n = 1, no weights, the data, 0..6 at 1/128, x0 = (1, 0),
# standard convergence, damping factor 1, 100 loops, k from 0.3, then Next
# Step and End.
ANSWERS = b"1\n2\n1\n1\nab.txt\n0 6 0.0078125\n1.0 0.0\n1\n1.0\n100\n0.3\n2\n5\n"


def observed():
    return [(float("%.4g" % math.exp(-K_TRUE * t)), float("%.4g" % (1 - math.exp(-K_TRUE * t))))
            for t in TIMES]


def data_file():
    lines = ["2 1 0", "1 2", str(len(TIMES)), str(len(TIMES))]
    lines += ["%r %r %r" % (t, a, b) for t, (a, b) in zip(TIMES, observed())]
    return "\n".join(lines) + "\n"


def least_squares_k():
    import numpy as np
    from scipy.optimize import least_squares
    t = np.array(TIMES)
    obs = np.array(observed())

    def residuals(k):
        a = np.exp(-k[0] * t)
        return np.concatenate([a - obs[:, 0], (1 - a) - obs[:, 1]])

    return least_squares(residuals, [0.3], xtol=1e-15, ftol=1e-15, gtol=1e-15).x[0]


class Kit:
    def __init__(self, a):
        self.tool = os.path.abspath(a.tool)
        self.work = os.path.join(os.path.abspath(a.work), "build_" + a.case)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.cache = os.path.join(self.work, "cache")
        self.failures = []

    def check(self, ok, text):
        if not ok:
            self.failures.append(text)

    def model(self, name="firstorder.vkm", text=MODEL):
        path = os.path.join(self.work, name)
        with open(path, "wb") as fh:
            fh.write(text)
        return path

    def env(self, cache=None):
        return dict(os.environ, XDG_CACHE_HOME=cache or self.cache)

    def build(self, *args, cache=None, tool=None, cwd=None):
        return subprocess.run([sys.executable, tool or self.tool, "build"] + list(args),
                              cwd=cwd or self.work, env=self.env(cache), capture_output=True,
                              text=True, timeout=300)

    def entries(self, cache=None):
        folder = os.path.join(cache or self.cache, "vornak")
        if not os.path.isdir(folder):
            return []
        return sorted(n for n in os.listdir(folder) if n.startswith("vornak_")
                      and not n.endswith(".lock"))

    def ok(self, proc, what):
        self.check(proc.returncode == 0 and proc.stderr == "",
                   "%s: status %d, stderr %r" % (what, proc.returncode, proc.stderr))


def case_fit(k):
    path = k.model()
    proc = k.build(path)
    k.ok(proc, "the build")
    k.check(proc.stdout == "vornak_firstorder: vornak_firstorder (built)\n", repr(proc.stdout))
    program = os.path.join(k.work, "vornak_firstorder")
    version = subprocess.run([program, "--version"], capture_output=True, text=True)
    k.check(version.stdout.startswith("vornak_firstorder ") and
            "model: firstorder (m = 2 equations, n = 1 parameters)" in version.stdout,
            "--version: %r" % version.stdout)
    scratch = os.path.join(k.work, "fit")
    os.makedirs(scratch)
    with open(os.path.join(scratch, "ab.txt"), "w") as fh:
        fh.write(data_file())
    results = os.path.join(scratch, "results.jsonl")
    fit = subprocess.run([program, "--results", results], input=ANSWERS, cwd=scratch,
                         capture_output=True, timeout=120)
    k.check(fit.returncode == 0 and fit.stderr == b"", "the fit: status %d, stderr %r"
            % (fit.returncode, fit.stderr))
    k.check(b"* ab.txt * by Damping Gauss-Newton method" in fit.stdout, "no report")
    if not os.path.isfile(results):
        k.check(False, "no results record")
        return
    rec = json.loads(open(results).read().splitlines()[-1])
    fitted, k_ls = rec["parameters"][0]["value"], least_squares_k()
    k.check(rec["model"] == "firstorder" and rec["program"] == "vornak_firstorder",
            "the record names %r, %r" % (rec["program"], rec["model"]))
    k.check(abs(fitted - k_ls) <= 1e-9 and abs(k_ls - K_TRUE) < 1e-3,
            "fitted k = %r; least squares on the analytic solution %r" % (fitted, k_ls))
    k.check(rec["parameters"][0]["nonnegative"] is True, "k is not marked nonnegative")


def case_cache(k):
    path = k.model()
    first = k.build(path, "-o", "first")
    k.ok(first, "the first build")
    (entry,) = k.entries() or [None]
    k.check(entry is not None and entry.startswith("vornak_firstorder-"),
            "cache: %r" % k.entries())
    if entry is None:
        return
    cached = os.path.join(k.cache, "vornak", entry)
    before = os.stat(cached)
    second = k.build(path, "-o", "second")
    k.ok(second, "the second build")
    k.check(second.stdout == "vornak_firstorder: second (from the cache)\n", repr(second.stdout))
    after = os.stat(cached)
    k.check((before.st_ino, before.st_size, before.st_mtime_ns) ==
            (after.st_ino, after.st_size, after.st_mtime_ns), "the cache's file was made again")
    k.check(k.entries() == [entry], "cache: %r" % k.entries())
    same = [open(os.path.join(k.work, n), "rb").read() for n in ("first", "second")]
    k.check(same[0] == same[1] == open(cached, "rb").read(), "the programs differ")
    k.check(os.access(os.path.join(k.work, "second"), os.X_OK), "not executable")
    # One byte more of the file (a comment) is another text: another entry.
    other = k.model("other.vkm", MODEL + b"# another text\n")
    k.ok(k.build(other, "-o", "third"), "the build of another text")
    k.check(len(k.entries()) == 2, "another text, cache: %r" % k.entries())


def case_together(k):
    path = k.model(text=MODEL.replace(b"# A -> B", b"# built twice at once"))
    cmd = [sys.executable, k.tool, "build", path]
    procs = [subprocess.Popen(cmd + ["-o", "p%d" % i], cwd=k.work, env=k.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) for i in (1, 2)]
    outs = [p.communicate(timeout=300) for p in procs]
    for p, (out, err) in zip(procs, outs):
        k.check(p.returncode == 0 and err == b"", "status %d, %r" % (p.returncode, err))
    said = sorted(o.decode().rsplit("(", 1)[-1] for o, _ in outs)
    k.check(said == ["built)\n", "from the cache)\n"], "the two said %r" % said)
    k.check(len(k.entries()) == 1, "cache: %r" % k.entries())
    folder = os.path.join(k.cache, "vornak")
    k.check(not [n for n in os.listdir(folder) if n.startswith(".")],
            "left in the cache: %r" % os.listdir(folder))
    programs = [open(os.path.join(k.work, n), "rb").read() for n in ("p1", "p2")]
    k.check(programs[0] == programs[1] and len(programs[0]) > 0, "the programs differ")


def case_leftovers(k):
    folder = os.path.join(k.cache, "vornak")
    dead, held = os.path.join(folder, ".build-dead"), os.path.join(folder, ".build-held")
    for work in (dead, held):
        os.makedirs(work)
        open(os.path.join(work, ".alive"), "w").close()
        open(os.path.join(work, "model.cpp"), "w").close()
    fd = os.open(os.path.join(held, ".alive"), os.O_RDWR)
    fcntl.flock(fd, fcntl.LOCK_EX)
    try:
        k.ok(k.build(k.model()), "the build")
    finally:
        os.close(fd)
    k.check(not os.path.exists(dead), "the killed build's folder is still there")
    k.check(os.path.isdir(held), "the folder of a build in progress was removed")


def case_fallback(k):
    blocker = os.path.join(k.work, "a-file")
    open(blocker, "w").close()
    cache = os.path.join(blocker, "cache")
    proc = k.build(k.model(), cache=cache)
    k.check(proc.returncode == 0, "status %d" % proc.returncode)
    want = ("vornak-model: cannot use the cache %s (Not a directory); building in a private "
            "temporary cache\n" % os.path.join(cache, "vornak"))
    k.check(proc.stderr == want, "stderr %r, want %r" % (proc.stderr, want))
    k.check(os.access(os.path.join(k.work, "vornak_firstorder"), os.X_OK), "no program")


def case_refusals(k):
    for name in ("exchange", "binding"):
        path = k.model(name + ".vkm", MODEL.replace(b"model firstorder", b"model " + name.encode()))
        for extra in ([], ["-o", "vornak_" + name], ["-o", os.path.join("sub", "vornak_" + name)]):
            proc = k.build(path, *extra)
            k.check(proc.returncode == 2 and proc.stderr ==
                    "vornak-model: the model %s is named like the delivered program vornak_%s: "
                    "give another file with -o (see vornak-model --help)\n" % (name, name),
                    "%s %r: %d %r" % (name, extra, proc.returncode, proc.stderr))
    # A tool whose build description names a compiler that is not there.
    here = os.path.dirname(k.tool)
    alone = os.path.join(k.work, "alone")
    os.makedirs(alone)
    with open(os.path.join(here, "vornak-build.json")) as fh:
        info = json.load(fh)
    info["compiler"] = os.path.join(k.work, "no-such-compiler")
    with open(os.path.join(alone, "vornak-build.json"), "w") as fh:
        json.dump(info, fh)
    os.symlink(os.path.realpath(k.tool), os.path.join(alone, "vornak-model"))
    proc = k.build(k.model(), tool=os.path.join(alone, "vornak-model"))
    k.check(proc.returncode == 1 and proc.stderr ==
            "vornak-model: no C++ compiler (%s): install the package g++\n" % info["compiler"],
            "no compiler: %d %r" % (proc.returncode, proc.stderr))
    # The tool of the source tree has no library beside it.
    proc = k.build(k.model(), tool=os.path.realpath(k.tool))
    k.check(proc.returncode == 1 and proc.stderr ==
            "vornak-model: no library to link the model with: run the vornak-model of a build "
            "tree (build/vornak-model) or of an installation\n",
            "no library: %d %r" % (proc.returncode, proc.stderr))
    k.check(not os.path.exists(os.path.join(k.work, "vornak_firstorder")), "a program was written")
    k.check(k.entries() == [], "cache: %r" % k.entries())


CASES = {"fit": case_fit, "cache": case_cache, "together": case_together,
         "leftovers": case_leftovers, "fallback": case_fallback, "refusals": case_refusals}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    a = ap.parse_args()
    k = Kit(a)
    CASES[a.case](k)
    for f in k.failures:
        print("FAIL: " + f)
    print("%s: %s" % (a.case, "FAILED" if k.failures else "passed"))
    return 1 if k.failures else 0


if __name__ == "__main__":
    sys.exit(main())
