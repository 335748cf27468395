#!/usr/bin/env python3
"""The time, the peak memory and the size of vornak-report's page against
vornak-plot's picture of the same large record.

    page_bench.py --tools DIR [--tools DIR ...] [--work DIR] [--runs N]
                  [--conditions 10] [--points 100000]

The record is made from the bundled binding example's real record (run
once with the program given by --binding, or read from --record FILE):
its conditions repeated to --conditions, each with --points/conditions
data points (three observed columns, as the example), its curves at the
program's stride, and its bands (when the record has them) along those
curves and at those points.  Each tools folder (tools/ of a source tree: that of this
tree, or of an older commit unpacked with `git archive`) draws it by turns,
--runs times: vornak-plot --results and vornak-report.  Printed: the median
wall time and the peak resident memory of each, the page's size, and the
ratio of the page's time to the picture's (the target: at most 3, and a
page of at most 5 MB).
"""
import argparse
import json
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def real_record(args, work):
    if args.record:
        with open(args.record) as fh:
            return json.loads(fh.readline())
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    folder = os.path.join(work, "example")
    shutil.copytree(os.path.join(source, "examples", "binding"), folder)
    with open(os.path.join(folder, "binding_mq.ans"), "rb") as fh:
        subprocess.run([args.binding, "--results", "r.jsonl"], stdin=fh, cwd=folder,
                       stdout=subprocess.DEVNULL, check=True)
    with open(os.path.join(folder, "r.jsonl")) as fh:
        return json.loads(fh.readline())


def large_record(rec, conditions, points):
    """The record with `conditions` conditions of points/conditions data
    points each, spread over the first condition's domain."""
    per = points // conditions
    cond = rec["conditions"][0]
    xs = sorted({r["x"] for r in rec["residuals"]})
    t0, tf = cond["t0"], cond["tf"]
    residuals, curves = [], []
    for k in range(1, conditions + 1):
        for j in range(per):
            t = (j + 1) * (tf - t0) / per
            for x in xs:
                calc = math.exp(-t * (0.2 + 0.05 * k)) * x
                obs = calc + 0.01 * math.sin(7.0 * j + x)
                residuals.append({"condition": k, "t": t, "t_model": t0 + t, "x": x,
                                  "observed": obs, "calculated": calc, "weight": 1.0,
                                  "residual": obs - calc})
        steps = 200 * 20
        ts = [t0 + (tf - t0) * i / steps for i in range(0, steps + 1, 20)]
        curves.append({"condition": k, "stride": 20, "t": ts,
                       "x": [[math.exp(-t * (0.2 + 0.05 * k)) * a for t in ts]
                             for a in range(1, len(cond["initial_x"]) + 1)]})
    out = dict(rec)
    out["conditions"] = [dict(cond) for _ in range(conditions)]
    out["residuals"] = residuals
    out["curves"] = curves
    out["tn"] = len(residuals)
    if isinstance(rec.get("bands"), dict) and rec["bands"].get("made"):
        # The bands in the record's format, about as wide as the example's,
        # along the new curves and at the new data points.
        bands = json.loads(json.dumps(rec["bands"]))
        bands["confidence"]["curves"] = [
            {"condition": c["condition"],
             "lower": [[v - 0.005 * (1 + abs(v)) for v in x] for x in c["x"]],
             "upper": [[v + 0.005 * (1 + abs(v)) for v in x] for x in c["x"]]} for c in curves]
        bands["prediction"]["points"] = [
            {"condition": r["condition"], "t": r["t"], "x": r["x"], "calculated": r["calculated"],
             "sd_new": 0.01, "lower": r["calculated"] - 0.02, "upper": r["calculated"] + 0.02}
            for r in residuals]
        out["bands"] = bands
    return out


def timed(argv, cwd):
    """(wall seconds, peak resident kB of the child) of one run, from a
    process that runs nothing else."""
    start = time.perf_counter()
    proc = subprocess.run(argv, cwd=cwd, capture_output=True)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise SystemExit("%s ended with %d: %s" % (argv, proc.returncode, proc.stderr[-500:]))
    return wall, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


def measure(tool_dir, work, runs):
    """Medians of vornak-plot's and vornak-report's runs on large.jsonl."""
    plot = [sys.executable, os.path.join(tool_dir, "vornak-plot"), "--results", "large.jsonl",
            "-o", "large.png"]
    report = [sys.executable, os.path.join(tool_dir, "vornak-report"), "large.jsonl", "-o",
              "large.html"]
    out = {"plot": [], "report": []}
    for _ in range(runs):
        for name, argv in (("plot", plot), ("report", report)):
            # A fresh measuring process per run, so that the peak memory is
            # this run's.
            child = subprocess.run([sys.executable, __file__, "--one"] + argv, cwd=work,
                                   capture_output=True, text=True)
            if child.returncode != 0:
                raise SystemExit(child.stdout + child.stderr)
            wall, rss = (float(v) for v in child.stdout.split())
            out[name].append((wall, rss))
    size = os.path.getsize(os.path.join(work, "large.html"))
    return ({k: (statistics.median(w for w, _ in v), max(r for _, r in v)) for k, v in out.items()},
            size)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--one":
        wall, rss = timed(sys.argv[2:], os.getcwd())
        print(wall, rss)
        return 0
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", action="append", required=True, help="a tools folder")
    ap.add_argument("--binding", help="vornak_binding, for the real record")
    ap.add_argument("--record", help="a results file whose first record is the real one")
    ap.add_argument("--work")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--conditions", type=int, default=10)
    ap.add_argument("--points", type=int, default=100000)
    args = ap.parse_args()
    if not args.binding and not args.record:
        ap.error("give --binding BIN or --record FILE")
    work = args.work or tempfile.mkdtemp(prefix="page_bench.")
    os.makedirs(work, exist_ok=True)
    rec = large_record(real_record(args, work), args.conditions, args.points)
    with open(os.path.join(work, "large.jsonl"), "w") as fh:
        fh.write(json.dumps(rec) + "\n")
    print("record: %d conditions, %d data points, %d residuals, %.1f MB"
          % (args.conditions, args.points, len(rec["residuals"]),
             os.path.getsize(os.path.join(work, "large.jsonl")) / 1e6))
    for tool_dir in args.tools:
        got, size = measure(os.path.abspath(tool_dir), work, args.runs)
        (pw, pr), (rw, rr) = got["plot"], got["report"]
        print("%s:\n  vornak-plot   %6.2f s  %6.0f MB\n  vornak-report %6.2f s  %6.0f MB  "
              "page %.1f MB\n  page / picture: %.2f (target <= 3), page %s 5 MB"
              % (tool_dir, pw, pr / 1024, rw, rr / 1024, size / 1e6, rw / pw,
                 "<=" if size <= 5e6 else ">"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
