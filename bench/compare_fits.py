#!/usr/bin/env python3
"""Whole fits of two builds of the benchmarks, as ratios within one run.

    compare_fits.py --before DIR --after DIR [--rounds N] [--filter REGEX]
                    [--against-serial]

DIR is the bench folder of a benchmark build (holding vornak_bench_exchange
and vornak_bench_binding), e.g. build-bench/bench of an older commit and of
this one.  The two builds run by turns, --rounds times, each time the fits
that --filter selects (by default every fit at one thread and at all
processors: the large problem and the peer-sized one); a fit's time is the
least of its rounds, so that a round slowed by other work on the machine
counts for nothing.  Prints, per model and fit, both times,
before / after (above 1: the newer build is faster) and the target ratio of
the fit, where it has one: no fit slower at the default (all processors);
with --against-serial, when the before build is the serial engine that the
lockstep integrator replaced, also the lockstep integrator's targets at one
thread.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

DEFAULT_FILTER = r"BM_fit(_peer)?/lsm:[12]/threads:(1|%d)$"

# (model, problem) -> least before / after at one thread.
ONE_THREAD_TARGETS = {
    ("binding", "BM_fit"): 1.6,       # ten conditions
    ("binding", "BM_fit_peer"): 1.5,  # three conditions
    ("exchange", "BM_fit_peer"): 1.2,  # two conditions
}


def target(model, name, all_threads, against_serial):
    problem = name.split("/")[0]
    threads = name.rsplit(":", 1)[-1]
    if threads == "1":
        return ONE_THREAD_TARGETS.get((model, problem)) if against_serial else None
    if threads == str(all_threads):
        return 1.0
    return None


def processors():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def run(binary, pattern):
    """{benchmark name: real time in ms} of one run of binary."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as fh:
            data = json.load(fh)
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration" and not b.get("error_occurred"):
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            times[b["name"]] = b["real_time"] * scale
    return times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--filter", default=DEFAULT_FILTER % processors())
    ap.add_argument("--models", default="binding,exchange")
    ap.add_argument("--against-serial", action="store_true",
                    help="the before build is the serial engine: show the one-thread targets")
    args = ap.parse_args()
    for model in args.models.split(","):
        best = {"before": {}, "after": {}}
        for _ in range(args.rounds):
            for side in ("before", "after"):
                binary = os.path.join(getattr(args, side), "vornak_bench_" + model)
                for name, ms in run(binary, args.filter).items():
                    if name not in best[side] or ms < best[side][name]:
                        best[side][name] = ms
        print("%s model, least of %d rounds:" % (model, args.rounds))
        print("  %-34s %11s %11s %8s %8s" % ("fit", "before ms", "after ms", "ratio", "target"))
        for name in sorted(best["after"]):
            if name not in best["before"]:
                continue
            b, a = best["before"][name], best["after"][name]
            want = target(model, name, processors(), args.against_serial)
            verdict = "" if want is None else "%8.2f %s" % (want, "met" if b / a >= want else "NOT met")
            print("  %-34s %11.1f %11.1f %8.2f %s" % (name, b, a, b / a, verdict))
    return 0


if __name__ == "__main__":
    sys.exit(main())
