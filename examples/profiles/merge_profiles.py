#!/usr/bin/env python3
"""One record from the records of a batch of --profile=K runs of one fit.

    merge_profiles.py FILE...

Every FILE is a results file (JSON Lines written with --results) of the
same answers run with --profile=K for some K, on this machine or another.
Their records must be of one fit: every key but "profiles" the same.  The
merged record is that fit with a "profiles" key that holds every parameter
profiled, in parameter order, one profile each (the same parameter in two
files must have the same profile); "provisional" is true when any part was,
and "better_fit" is the lowest of the parts'.  It is written to standard
output as one line, which vornak-plot --profiles and the other tools of
the results file read like any record.

Records of different fits are told apart without what their profiles add:
a part whose profile found a better optimum has that warning among its
warnings, and the merged record has the fit's warnings and the warning of
the lowest better optimum, as one run over all parameters writes them.

A broken line (a record cut off by a failed write) is skipped with a
warning, like every reader of results files.  A file that cannot be read, a
part left without a whole record, records of different fits or of different
thresholds, and a parameter profiled twice with different results end in
one line on standard error and exit status 1; no file name is exit status 2.
"""
import json
import os
import sys

PROG = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "merge_profiles.py"


class Refused(Exception):
    pass


def records(path):
    """The records of one file; a broken line (a record cut off by a failed
    write) is skipped with a warning, like every reader of results files."""
    try:
        with open(path, "rb") as fh:
            data = fh.read()
    except OSError as e:
        raise Refused("%s: %s" % (path, e.strerror or e))
    out = []
    for no, raw in enumerate(data.split(b"\n"), 1):
        if not raw.strip():
            continue
        try:
            rec = json.loads(raw.decode("utf-8"))
        except (ValueError, RecursionError, UnicodeDecodeError):
            rec = None
        if not isinstance(rec, dict):
            sys.stderr.write("%s: %s:%d: not a record (a broken line), skipped\n"
                             % (PROG, path, no))
            continue
        if not isinstance(rec.get("profiles"), dict):
            raise Refused("%s:%d: a record without profiles (run with --profile=K)" % (path, no))
        out.append((path, no, rec))
    return out


def index(name):
    return int(name[2:-1])


def better_warning(rec):
    """The warning of a better optimum that the profiles of this part put
    among the fit's warnings, or None."""
    better = rec["profiles"].get("better_fit")
    if not isinstance(better, dict):
        return None
    head = "Warning: the profile of %s found ss = " % better.get("parameter")
    found = [w for w in rec.get("warnings") or [] if isinstance(w, str) and w.startswith(head)]
    return found[-1] if found else None


def the_fit(rec):
    """The record without what its profiles added: the key "profiles" and
    their warning of a better optimum."""
    fit = {k: v for k, v in rec.items() if k != "profiles"}
    said = better_warning(rec)
    if said is not None:
        fit["warnings"] = [w for w in fit["warnings"] if w != said]
    return fit


def merge(parts):
    base_path, base_no, base = parts[0]
    fit = the_fit(base)
    same = ("ss_min", "delta", "quantile", "dof")
    merged = {k: base["profiles"][k] for k in same}
    by_name = {}
    better, better_said = None, None
    provisional = False
    for path, no, rec in parts:
        where = "%s:%d" % (path, no)
        other = the_fit(rec)
        if other != fit:
            keys = sorted(k for k in set(fit) | set(other) if fit.get(k) != other.get(k))
            raise Refused("%s is another fit than %s:%d (%s differ)"
                          % (where, base_path, base_no, ", ".join(keys)))
        prof = rec["profiles"]
        for k in same:
            if prof.get(k) != merged[k]:
                raise Refused("%s: %s differs from %s:%d" % (where, k, base_path, base_no))
        provisional = provisional or bool(prof.get("provisional"))
        b = prof.get("better_fit")
        # The lowest better optimum, as one run over every parameter keeps
        # it: the first parameter's where two are equal.
        if isinstance(b, dict) and (better is None or b["ss"] < better["ss"] or (
                b["ss"] == better["ss"] and index(b["parameter"]) < index(better["parameter"]))):
            better, better_said = b, better_warning(rec)
        for pp in prof.get("parameters", []):
            seen = by_name.get(pp["name"])
            if seen is not None and seen != pp:
                raise Refused("%s: %s was profiled twice with different results"
                              % (where, pp["name"]))
            by_name[pp["name"]] = pp
    merged["provisional"] = provisional
    merged["better_fit"] = better
    merged["parameters"] = [by_name[k] for k in sorted(by_name, key=index)]
    out = dict(fit)
    if better_said is not None:
        out["warnings"] = fit["warnings"] + [better_said]
    out["profiles"] = merged
    return out


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: %s FILE...\n" % PROG)
        return 2
    try:
        parts = []
        for path in argv[1:]:
            found = records(path)
            if not found:
                # A part cut inside its only line: merging the others would
                # lose its parameters without a word.
                raise Refused("%s holds no whole record: that part is missing; run it again"
                              % path)
            parts.extend(found)
        merged = merge(parts)
    except Refused as e:
        sys.stderr.write("%s: %s\n" % (PROG, e))
        return 1
    sys.stdout.write(json.dumps(merged, separators=(",", ":"), ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
