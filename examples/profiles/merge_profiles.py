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
