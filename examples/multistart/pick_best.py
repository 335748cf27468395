#!/usr/bin/env python3
"""The best fit of a batch: the record with the smallest ss among the
records of the results files given (JSON Lines written with --results).

    pick_best.py FILE...

Only fits that converged at full rank (the rank of the free parameters,
those not held by --fix) count; the others are listed as such.  Prints one
line per record (its file, end and ss), then the best record's file, ss,
AIC and every parameter with its s.d. and 95 % confidence interval.

The records are read by the reader of the tools' package vornak_tools, as
vornak-plot reads them: a line that is not a record (one cut off by a failed
write, say) and a record with a key of a wrong type are skipped with a
warning that names them, and so is a file that cannot be read or is not a
regular file ('-' is standard input).  Exit status 1 when no record could be
read or no fit converged, 2 without a file name.
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True
PROG = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "pick_best.py"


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
from vornak_tools.cli import Problem, warn  # noqa: E402

number = records.as_float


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


def run(argv):
    ap = cli.Parser(prog=PROG, description="The best fit of a batch: the converged full-rank "
                    "record with the smallest ss.")
    ap.add_argument("files", nargs="*", metavar="FILE", help="results file (JSON Lines)")
    paths = ap.parse_args(argv).files
    if not paths:
        raise cli.Usage("name the results files, e.g. starts/*.jsonl")
    best, seen = None, 0
    for path in paths:
        try:
            found = records.read_records(path)
        except Problem as e:
            warn("%s, skipped" % e)
            continue
        for _, rec in found:
            seen += 1
            ok = counted(rec)
            print("%-28s %-16s ss = %s%s" % (path, cli.printable(rec.get("end")), rec.get("ss"),
                                            "" if ok else "  (not counted)"))
            if ok and (best is None or number(rec["ss"]) < number(best[1]["ss"])):
                best = (path, rec)
    if seen == 0:
        raise Problem("no record could be read from %s" % " ".join(paths))
    if best is None:
        raise Problem("no fit converged at full rank among %d record%s"
                      % (seen, "" if seen == 1 else "s"))
    path, rec = best
    start = rec.get("initial_p") or []
    print("\nbest: %s  ss = %r  AIC = %r  (start %s)"
          % (path, rec["ss"], rec.get("aic"), " ".join(text(v, "%g") for v in start)))
    for p in rec.get("parameters") or []:
        ci = p.get("ci95") or [None, None]
        print("  %-5s = %-12s s.d. %-10s 95 %% CI [%s, %s]"
              % (cli.printable(p.get("name")), text(p.get("value"), "%.6g"),
                 text(p.get("sd"), "%.3g"), text(ci[0], "%.6g"), text(ci[1], "%.6g")))
    return 0


if __name__ == "__main__":
    cli.finish(cli.guarded(run, sys.argv[1:], PROG))
