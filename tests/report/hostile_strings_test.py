#!/usr/bin/env python3
"""Strings of real records and data files made to run commands, drawn by
vornak-plot and vornak-report.

    hostile_strings_test.py --binding BIN --source DIR --work DIR

The binding example is fitted with --results with coarse computing
intervals (a warning), stopped after two loops with --profile (provisional
profiles, a better optimum), with --fix 1 and with --profile, and the last
one is copied with its bands not made (a reason instead); the five records
together are a batch.  Every string field of each record (the names, the data file, the
warnings, the notes, the ends and verdicts: each key path that holds a
string, its first occurrence) gets each value of HOSTILE, whose payload
would create a canary file named after the value and the field if gnuplot
or a shell ran it.  The observed-data file and the graphic-data file get
the values as comments, notes and a line of their own.  The tools run on
each: vornak-plot --results (with and without the graphic data),
--profiles, the graphic data with --data, vornak-report of one record and
of the batch with --all, and the example scripts pick_best.py and
merge_profiles.py.

A case passes when no canary exists, standard error holds no traceback and
only lines of the tool, and the exit status is the one in the table: 0
where the value is drawn harmlessly, 1 (with its one line last) where the
file cannot be read.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402

# name, text ({c} is the canary's path), whether the record line is still
# JSON.  The raw bytes that are no UTF-8 make the line a broken one.
RUN = 'system "touch {c}"'
HOSTILE = [
    ("line_break", "p[1]\n" + RUN + "\n#"),
    ("carriage_return", "p[1]\r" + RUN + "\r#"),
    ("backquote", "`touch {c}`"),
    ("dollar", "$(touch {c})"),
    ("single_quote", "p' . system('touch {c}') . '"),
    ("double_quote", 'p" . system("touch {c}") . "'),
    ("backslash_end", "p[1] \\"),
    ("backslash_line", "p[1] \\\n" + RUN),
    ("semicolon", "p; " + RUN),
    ("quote_macro", "p'; c = '" + RUN + "'; @c; '"),
    ("lone_surrogate", "p\udcff\udcfe" + RUN),
    ("long", "A" * 100000 + "\n" + RUN + "\n#"),
]
RAW = "not_utf8"   # bytes \xff\xfe in the field: the line is no JSON record
# Text fields that a record of a good fit holds as null, and the record
# (made from one of the fits) that holds a text there: the reason why the
# bands could not be made, which the tools show.  The bands' labels are
# texts in every record.
NULL_TEXTS = [("bands", "reason")]


def unmade(rec):
    """The record of the fit with its bands not made and no band from the
    profiles, as the program writes them when it cannot make them."""
    rec = json.loads(json.dumps(rec))
    rec["bands"].update(made=False, confidence=None, prediction=None, reason="why")
    rec["profiles"]["band"] = None
    return rec


def string_fields(value, path=()):
    """Key paths of the strings in a record, lists by their first entry."""
    if isinstance(value, str):
        yield path
    elif isinstance(value, dict):
        for k, v in value.items():
            yield from string_fields(v, path + (k,))
    elif isinstance(value, list) and value:
        yield from string_fields(value[0], path + (0,))


def put(rec, path, text):
    for key in path[:-1]:
        rec = rec[key]
    rec[path[-1]] = text


def hostile_line(rec, value, canary):
    """The record as one JSON line with the value in every string field, each
    with a canary of its own; (line, [canary paths])."""
    rec = json.loads(json.dumps(rec))
    canaries = []
    for path in NULL_TEXTS:
        if path[0] in rec and rec[path[0]] is not None:
            put(rec, path, "")
    fields = list(string_fields(rec))
    for n, path in enumerate(fields):
        c = "%s-%d" % (canary, n)
        canaries.append(c)
        put(rec, path, "\x00RAW\x00" if value is None else value.replace("{c}", c))
    line = json.dumps(rec).encode("ascii")
    if value is None:
        line = line.replace(b"\\u0000RAW\\u0000", b"\xff\xfe")
    return line + b"\n", canaries, len(fields)


class Cases:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.plot = os.path.abspath(os.path.join(args.source, "tools", "vornak-plot"))
        self.report = os.path.abspath(os.path.join(args.source, "tools", "vornak-report"))
        examples = os.path.abspath(os.path.join(args.source, "examples"))
        self.pick = os.path.join(examples, "multistart", "pick_best.py")
        self.merge = os.path.join(examples, "profiles", "merge_profiles.py")
        self.cases = []   # (name, argv, folder, status, canaries)

    def add(self, name, tool, options, folder, status, canaries):
        self.cases.append((name, [sys.executable, tool] + options, folder, status, canaries))

    def run_one(self, case):
        name, argv, folder, status, canaries = case
        proc = subprocess.run(argv, cwd=folder, capture_output=True, timeout=240)
        err = proc.stderr.decode("utf-8", "replace")
        prog = os.path.basename(argv[1]) + ": "
        said = err.splitlines()
        problems = []
        ran = [c for c in canaries if os.path.exists(c)]
        for c in ran:   # so that the next case of the folder starts clean
            os.unlink(c)
        if ran:
            problems.append("a payload ran: %s" % ", ".join(os.path.basename(c) for c in ran))
        if "Traceback" in err:
            problems.append("a traceback: %s" % err[-1500:])
        elif not all(s.startswith(prog) for s in said):
            problems.append("lines not of the tool: %r" % err[-600:])
        if proc.returncode == 1 and not (said and all(s.endswith(", skipped")
                                                      for s in said[:-1])):
            problems.append("not one line after the warnings: %r" % err[-600:])
        if proc.returncode != status:
            problems.append("exit status %d, want %d: %s" % (proc.returncode, status,
                                                               err[-600:]))
        return name, problems

    def run_folders(self):
        """The cases, those of one folder one after the other (they share
        its canaries), the folders side by side; [(name, problems)]."""
        folders = {}
        for case in self.cases:
            folders.setdefault(case[2], []).append(case)
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            done = pool.map(lambda group: [self.run_one(c) for c in group], folders.values())
            return [r for group in done for r in group]


def run(args):
    work = os.path.abspath(args.work)
    src, answers = runkit.example_folder(args.source, work, "binding")
    stopped = answers.replace(b"\n100\n", b"\n2\n", 1)
    records = {kind: runkit.fit_records(args.binding, src, ans, kind + ".jsonl", options)[0]
               for kind, ans, options in (("plain", runkit.coarse(answers), ()),
                                          ("stopped", stopped, ("--profile",)),
                                          ("fix", answers, ("--fix", "1")),
                                          ("profile", answers, ("--profile",)))}
    for kind in ("plain", "stopped"):
        runkit.check(records[kind]["warnings"], "the %s fit has no warnings" % kind)
    for kind, rec in records.items():
        runkit.check(rec["bands"]["made"] and rec["bands"]["confidence"]["label"]
                     and rec["bands"]["prediction"]["label"]
                     and (kind not in ("stopped", "profile") or rec["profiles"]["band"]["label"]),
                     "the %s fit has no bands with labels" % kind)
    records["unmade"] = unmade(records["profile"])
    with open(os.path.join(src, "binding.dat")) as fh:
        data_text = fh.read()
    with open(os.path.join(src, "binding_mq_plot.dat")) as fh:
        graphic_text = fh.read()

    cases = Cases(args, work)
    fields = 0
    for value_name, value in HOSTILE + [(RAW, None)]:
        folder = os.path.join(work, value_name)
        os.makedirs(folder)
        shutil.copy(os.path.join(src, "binding.dat"), folder)
        shutil.copy(os.path.join(src, "binding_mq_plot.dat"), folder)
        canary = os.path.join(folder, "canary")
        bad = 1 if value is None else 0
        batch, every = b"", []
        for kind, rec in records.items():
            line, canaries, n = hostile_line(rec, value, "%s-%s" % (canary, kind))
            fields += n
            every += canaries
            batch += line
            name = kind + ".jsonl"
            with open(os.path.join(folder, name), "wb") as fh:
                fh.write(line)
            tag = "%s/%s" % (value_name, kind)
            cases.add(tag + " plot --results", cases.plot,
                      ["--results", name, "-o", kind + ".png"], folder, bad, canaries)
            cases.add(tag + " plot --results --data", cases.plot,
                      ["--results", name, "--data", "binding_mq_plot.dat",
                       "-o", kind + "_g.png"], folder, bad, canaries)
            cases.add(tag + " report", cases.report, [name, "-o", kind + ".html"], folder,
                      bad, canaries)
            # The end word and the profiles' names hold the value too: no
            # fit counts, no part is of --profile=K.
            cases.add(tag + " pick_best.py", cases.pick, [name], folder, 1, canaries)
            cases.add(tag + " merge_profiles.py", cases.merge, [name], folder, 1, canaries)
            if "profiles" in rec:
                cases.add(tag + " plot --profiles", cases.plot,
                          ["--profiles", name, "-o", kind + "_p.png"], folder, bad, canaries)
        with open(os.path.join(folder, "batch.jsonl"), "wb") as fh:
            fh.write(batch)
        cases.add(value_name + "/batch report --all", cases.report,
                  ["batch.jsonl", "--all", "-o", "all.html"], folder, bad, every)
        if value is None:
            text = "\xff\xfe"
            encode = "latin-1"
        else:
            text = value.replace("{c}", canary + "-data")
            encode = "utf-8"
        # The observed-data file with the value as a comment and as notes
        # after the last point; the graphic data with it as a line.
        for name, content, what, status in (
                ("comment.dat", "# " + text + "\n" + data_text, "data", None),
                ("notes.dat", data_text + text + "\n", "data", 0),
                ("graphic.dat", graphic_text + text + "\n", "graphic", 1)):
            with open(os.path.join(folder, name), "wb") as fh:
                fh.write(content.encode(encode, "surrogateescape"))
            if status is None:
                # A comment ends at its line: what follows a line break is
                # read as data, which is then no observed-data file.
                status = 1 if "\n" in text else 0
            graphic = name if what == "graphic" else "binding_mq_plot.dat"
            data = name if what == "data" else "binding.dat"
            cases.add("%s/%s plot graphic --data" % (value_name, name), cases.plot,
                      [graphic, "--data", data, "--model", "binding", "--calc-x", "1,3,5",
                       "-o", name + ".png"], folder, status, [canary + "-data"])
    failed = 0
    for name, problems in cases.run_folders():
        if problems:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)))
    print("%d values x %d record fields (in %d records), %d tool runs, %d failed"
          % (len(HOSTILE) + 1, fields // (len(HOSTILE) + 1), len(records), len(cases.cases),
             failed))
    return failed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    try:
        failed = run(args)
    except runkit.Failure as e:
        print("FAIL hostile strings: %s" % e)
        return 1
    if failed:
        return 1
    print("PASS hostile strings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
