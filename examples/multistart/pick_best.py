#!/usr/bin/env python3
"""The best fit of a batch: the record with the smallest ss among the
records of the results files given (JSON Lines written with --results).

    pick_best.py FILE...

Only fits that converged at full rank count; the others are listed as
such.  Prints one line per file (its end and ss), then the best record's
file, ss, AIC and every parameter with its s.d. and 95 % confidence interval.
Exit status 1 when no fit converged.
"""
import json
import sys


def records(path):
    with open(path) as fh:
        return [json.loads(line) for line in fh if line.strip()]


def main(paths):
    best = None
    for path in paths:
        for rec in records(path):
            ok = rec["end"] == "converged" and rec["rank"] == rec["n"] and rec["ss"] is not None
            print("%-28s %-16s ss = %s%s" % (path, rec["end"], rec["ss"], "" if ok else "  (not counted)"))
            if ok and (best is None or rec["ss"] < best[1]["ss"]):
                best = (path, rec)
    if best is None:
        print("no fit converged")
        return 1
    path, rec = best
    print("\nbest: %s  ss = %r  AIC = %r  (start %s)"
          % (path, rec["ss"], rec["aic"], " ".join("%g" % v for v in rec["initial_p"])))
    for p in rec["parameters"]:
        low, high = p["ci95"]
        print("  %-5s = %-12.6g s.d. %-10.3g 95 %% CI [%.6g, %.6g]"
              % (p["name"], p["value"], p["sd"], low, high))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
