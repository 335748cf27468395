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

The band of the profiles ("band") of the merged record is the envelope of
the parts' bands: at every curve time the lowest lower and the highest upper
value, the parameters of all parts in parameter order, and the points of all
parts (a parameter profiled in two parts counted once); it is null when a
part's is.  Parts with bands of other shapes, or some with a band and some
without, are refused.

Records of different fits are told apart without what their profiles add:
a part whose profile found a better optimum has that warning among its
warnings, and the merged record has the fit's warnings and the warning of
the lowest better optimum, as one run over all parameters writes them.

The parts are read by the reader of the tools' package vornak_tools, as
vornak-plot reads them: a broken line (a record cut off by a failed write)
and a record with a key of a wrong type are skipped with a warning that
names them, and only regular files are read ('-' is standard input).  A
file that cannot be read, a part left without a whole record, records of
different fits or of different thresholds, and a parameter profiled twice
with different results end in one line on standard error and exit status
1; no file name is exit status 2.
"""
import json
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True
PROG = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "merge_profiles.py"


def tools_package():
    """Puts the folder of the tools' package vornak_tools on the path: tools/
    of the source tree, share/vornak of an installation (both two folders
    up from here), or that of the vornak-plot on the PATH."""
    here = os.path.dirname(os.path.realpath(__file__))
    folders = [os.path.join(here, "..", "..", "tools"), os.path.join(here, "..", "..")]
    plot = shutil.which("vornak-plot")
    if plot:
        bin_folder = os.path.dirname(os.path.realpath(plot))
        folders += [bin_folder, os.path.join(bin_folder, "..", "share", "vornak")]
    for folder in folders:
        if os.path.isfile(os.path.join(folder, "vornak_tools", "__init__.py")):
            sys.path.insert(0, folder)
            return
    sys.stderr.write("%s: cannot find the tools' package vornak_tools (installed with "
                     "vornak-plot in share/vornak)\n" % PROG)
    sys.exit(1)


tools_package()
from vornak_tools import cli, records  # noqa: E402
from vornak_tools.cli import Problem  # noqa: E402

PROFILE_NAME = re.compile(r"p\[[1-9][0-9]*\]")
SAME = ("ss_min", "delta", "quantile", "dof")
MISSING = object()


class Refused(Problem):
    pass


def part(path):
    """The records of one part, [(path, line, record)].  The reader skips a
    broken line and a record of wrong types by name; a part left without a
    record, and one that is not of --profile=K, is refused."""
    try:
        found = records.read_records(path)
    except Problem as e:
        # A part cut inside its only line: merging the others would lose
        # its parameters without a word.
        raise Refused("%s: that part is missing; run it again" % e)
    out = []
    for no, rec in found:
        where = "%s:%d" % (path, no)
        prof = rec.get("profiles")
        if not isinstance(prof, dict):
            raise Refused("%s: a record without profiles (run with --profile=K)" % where)
        for k in SAME:
            if k not in prof:
                raise Refused("%s: profiles.%s is missing" % (where, k))
        for i, pp in enumerate(prof.get("parameters") or [], 1):
            if not PROFILE_NAME.fullmatch(pp.get("name", "")):
                raise Refused("%s: profiles.parameters[%d].name %r is not p[K]"
                              % (where, i, cli.printable(pp.get("name"))))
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


def kept_points(pp, ss_min, delta):
    """The points of one parameter's profile that its band takes: converged,
    PL - ss_min <= delta, of a side that did not end at the step."""
    if not (records.finite(ss_min) and records.finite(delta)):
        return 0
    sides = {side for side in ("down", "up") if pp.get(side) != "step"}
    return sum(1 for pt in (pp.get("points") or []) + (pp.get("crossing_points") or [])
               if pt.get("side") in sides and pt.get("end") == "converged"
               and records.finite(pt.get("ss")) and pt["ss"] - ss_min <= delta)


def envelope(ends, pick):
    """The element-wise pick (min or max) of lists of lists of numbers of
    one shape; None where a part has none."""
    return [[None if None in column else pick(column) for column in zip(*rows)]
            for rows in zip(*ends)]


def merge_bands(parts, merged, by_name):
    """The parts' bands as one: (True, band) or (False, None) when no part
    has one."""
    bands = [(where, rec["profiles"].get("band", MISSING)) for where, rec in parts]
    lacking = [where for where, band in bands if band is MISSING]
    if len(lacking) == len(bands):
        return False, None
    if lacking:
        raise Refused("%s: profiles.band is missing, as other parts have it" % lacking[0])
    if any(band is None for _where, band in bands):
        return True, None
    base_where, base = bands[0]
    shape = [[len(row) for row in c["lower"]] for c in base["curves"]]
    for where, band in bands:
        for key in ("label", "inner"):
            if band.get(key) != base.get(key):
                raise Refused("%s: profiles.band.%s differs from %s" % (where, key, base_where))
        if [[len(row) for row in c["lower"]] for c in band["curves"]] != shape or any(
                [len(row) for row in c["upper"]] != s for c, s in zip(band["curves"], shape)):
            raise Refused("%s: profiles.band.curves differ in shape from %s"
                          % (where, base_where))
    names = set()
    points = 0
    for _where, band in bands:
        for name in band.get("parameters") or []:
            if name in names:
                # Profiled in two parts, identically: its points count once.
                points -= kept_points(by_name[name], merged["ss_min"], merged["delta"])
            names.add(name)
        points += band.get("points") or 0
    curves = []
    for k, c in enumerate(base["curves"]):
        curves.append({
            "condition": c.get("condition"),
            "lower": envelope([b["curves"][k]["lower"] for _w, b in bands], min),
            "upper": envelope([b["curves"][k]["upper"] for _w, b in bands], max)})
    out = {k: v for k, v in base.items()}
    out["parameters"] = sorted(names, key=index)
    out["points"] = points
    out["curves"] = curves
    if all("not_finite" in b for _w, b in bands):
        out["not_finite"] = sum(b["not_finite"] for _w, b in bands)
    return True, out


def merge(parts):
    base_path, base_no, base = parts[0]
    fit = the_fit(base)
    merged = {k: base["profiles"][k] for k in SAME}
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
        for k in SAME:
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
    has_band, band = merge_bands([("%s:%d" % (path, no), rec) for path, no, rec in parts],
                                 merged, by_name)
    if has_band:
        merged["band"] = band
    out = dict(fit)
    if better_said is not None:
        out["warnings"] = fit["warnings"] + [better_said]
    out["profiles"] = merged
    return out


def run(argv):
    ap = cli.Parser(prog=PROG, description="One record from the records of a batch of "
                    "--profile=K runs of one fit, on standard output.")
    ap.add_argument("files", nargs="+", metavar="FILE", help="results file of a part")
    args = ap.parse_args(argv)
    parts = []
    for path in args.files:
        parts.extend(part(path))
    merged = json.dumps(merge(parts), separators=(",", ":"), ensure_ascii=False)
    # A lone surrogate (a JSON escape of no character) goes out as the same
    # escape, so the line stays JSON.
    sys.stdout.flush()
    sys.stdout.buffer.write(merged.encode("utf-8", "backslashreplace") + b"\n")
    return 0


if __name__ == "__main__":
    cli.finish(cli.guarded(run, sys.argv[1:], PROG))
