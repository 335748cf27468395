#!/usr/bin/env python3
"""The best fit of a batch: the record with the smallest ss among the
records of the results files given (JSON Lines written with --results).

    pick_best.py FILE...

Only fits that converged at full rank (the rank of the free parameters,
those not held by --fix) count; the others are listed as such.  Prints one line per record (its file, end and ss), then the best
record's file, ss, AIC and every parameter with its s.d. and 95 %
confidence interval.

A line that is not a record (one cut off by a failed write, say) is skipped
with a warning that names it, and so is a file that cannot be read.  Exit
status 1 when no record could be read or no fit converged, 2 without a
file name.
"""
import json
import math
import os
import sys

PROG = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "pick_best.py"


def warn(text):
    sys.stderr.write("%s: %s\n" % (PROG, text))


def number(v):
    """v as a float when it is a finite JSON number, else None."""
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        return None
    try:
        return float(v) if math.isfinite(v) else None
    except OverflowError:
        return None


def records(path):
    """The records of one file; broken lines are skipped with a warning."""
    try:
        with open(path, "rb") as fh:
            data = fh.read()
    except OSError as e:
        warn("%s: %s, skipped" % (path, e.strerror or e))
        return []
    out = []
    for no, raw in enumerate(data.split(b"\n"), 1):
        if not raw.strip():
            continue
        try:
            rec = json.loads(raw.decode("utf-8"))
        except (ValueError, RecursionError, UnicodeDecodeError):
            rec = None
        if not isinstance(rec, dict):
            warn("%s:%d: not a record (a broken line), skipped" % (path, no))
            continue
        out.append(rec)
    return out


def free_count(rec):
    """The number of free parameters: those not held by --fix."""
    params = rec.get("parameters")
    if not isinstance(params, list):
        return None
    return sum(1 for p in params if isinstance(p, dict) and p.get("fixed") is not True)


def counted(rec):
    # rank counts the free parameters only.
    return (rec.get("end") == "converged" and isinstance(rec.get("rank"), int)
            and rec.get("rank") == free_count(rec) and number(rec.get("ss")) is not None)


def text(v, form):
    v = number(v)
    return form % v if v is not None else "n/a"


def main(paths):
    if not paths:
        warn("name the results files, e.g. starts/*.jsonl")
        return 2
    best, seen = None, 0
    for path in paths:
        for rec in records(path):
            seen += 1
            ok = counted(rec)
            print("%-28s %-16s ss = %s%s" % (path, rec.get("end"), rec.get("ss"),
                                            "" if ok else "  (not counted)"))
            if ok and (best is None or number(rec["ss"]) < number(best[1]["ss"])):
                best = (path, rec)
    if seen == 0:
        warn("no record could be read from %s" % " ".join(paths))
        return 1
    if best is None:
        warn("no fit converged at full rank among %d record%s" % (seen, "" if seen == 1 else "s"))
        return 1
    path, rec = best
    start = rec.get("initial_p") if isinstance(rec.get("initial_p"), list) else []
    print("\nbest: %s  ss = %r  AIC = %r  (start %s)"
          % (path, rec["ss"], rec.get("aic"), " ".join(text(v, "%g") for v in start)))
    for p in rec.get("parameters") or []:
        if not isinstance(p, dict):
            continue
        ci = p.get("ci95") if isinstance(p.get("ci95"), list) and len(p["ci95"]) == 2 \
            else [None, None]
        print("  %-5s = %-12s s.d. %-10s 95 %% CI [%s, %s]"
              % (p.get("name"), text(p.get("value"), "%.6g"), text(p.get("sd"), "%.3g"),
                 text(ci[0], "%.6g"), text(ci[1], "%.6g")))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(130)
    except BrokenPipeError:
        sys.exit(1)
