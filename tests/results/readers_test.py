#!/usr/bin/env python3
"""Every reader of results files and data files on the same broken and
hostile inputs.

    readers_test.py --binding BIN --source DIR --work DIR

The readers: vornak-plot --results, --profiles and on a graphic-data file
with --data, vornak-report of one record and with --all, and the example
scripts pick_best.py and merge_profiles.py (which skips nothing silently:
a part it cannot read is missing, exit 1).  The inputs:
names that are not regular files (a device that never ends, a FIFO without
a writer, a folder), a line longer than the limit VORNAK_MAX_LINE sets,
standard input as '-', records with keys of a wrong type (alone: exit 1 in
one line; beside a good one: skipped with FILE:LINE and the key, exit 0),
and broken lines.  Each case checks the exit status, that standard error
holds no traceback and only the reader's own lines, and the line that says
why; a failure (exit status 1) is one line, after the warnings of what was
skipped (pick_best.py skips a file it cannot read).  A reader that waited on a FIFO would end the case by its timeout.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402


def readers(source):
    source = os.path.abspath(source)
    tools = os.path.join(source, "tools")
    plot, report = os.path.join(tools, "vornak-plot"), os.path.join(tools, "vornak-report")
    pick = os.path.join(source, "examples", "multistart", "pick_best.py")
    merge = os.path.join(source, "examples", "profiles", "merge_profiles.py")
    # name, argv with {f} for the results file, {g} for a graphic-data file
    # and {d} for an observed-data file; which inputs it reads.
    return [
        ("plot --results", [plot, "--results", "{f}", "-o", "out.png"], "f"),
        ("plot --profiles", [plot, "--profiles", "{f}", "-o", "out.png"], "f"),
        ("plot graphic", [plot, "{g}", "--data", "binding.dat", "--calc-x", "1,3,5",
                          "-o", "out.png"], "g"),
        ("plot --data", [plot, "binding_mq_plot.dat", "--data", "{d}", "--calc-x", "1,3,5",
                         "-o", "out.png"], "d"),
        ("report", [report, "{f}", "-o", "out.html"], "f"),
        ("report --all", [report, "{f}", "--all", "-o", "out.html"], "f"),
        ("pick_best.py", [pick, "{f}"], "f"),
        ("merge_profiles.py", [merge, "{f}"], "f"),
    ]


def wrong(rec, *path_value):
    rec = json.loads(json.dumps(rec))
    *path, value = path_value
    at = rec
    for key in path[:-1]:
        at = at[key]
    at[path[-1]] = value
    return rec


def line(rec):
    return (json.dumps(rec) + "\n").encode()


def cases(rec, graphic, data):
    """name, {file: content or a maker}, the name given, environment, stdin,
    status, what standard error's last line holds, the inputs it applies to."""
    long_rec = line(rec)
    limit = {"VORNAK_MAX_LINE": str(len(long_rec) - 10)}
    out = [
        ("device", {}, "/dev/zero", {}, None, 1, "is not a regular file", "fgd"),
        ("fifo", {"fifo": "fifo"}, "fifo", {}, None, 1, "is not a regular file", "fgd"),
        ("folder", {"sub": "folder"}, "sub", {}, None, 1, "is a folder", "fgd"),
        ("long_line", {"r.jsonl": long_rec, "g.dat": b"0 1" * 40 + b"\n" + graphic,
                       "d.dat": b"# " + b"x" * 200 + b"\n" + data}, None,
         {"VORNAK_MAX_LINE": "100"}, None, 1, ":1: a line longer than 100 bytes", "fgd"),
        ("long_line_beyond", {"r.jsonl": line(rec) + line(rec)}, "r.jsonl", limit, None, 1,
         "r.jsonl:1: a line longer than %s bytes" % limit["VORNAK_MAX_LINE"], "f"),
        ("long_line_raised", {"r.jsonl": long_rec}, "r.jsonl",
         {"VORNAK_MAX_LINE": str(len(long_rec))}, None, 0, "", "f"),
        ("limit_not_a_number", {"r.jsonl": long_rec}, "r.jsonl", {"VORNAK_MAX_LINE": "1G"},
         None, 2, "VORNAK_MAX_LINE must be a number of bytes", "f"),
        ("standard_input", {}, "-", {}, long_rec, 0, "", "f"),
        ("standard_input_graphic", {}, "-", {}, graphic, 0, "", "g"),
    ]
    for name, path_value, key, what in [
            ("condition_a_string", ("curves", 0, "condition", "1"), "curves[1].condition",
             "an integer"),
            ("parameters_a_number", ("parameters", 5), "parameters", "a list"),
            ("name_a_list", ("parameters", 0, "name", ["p[1]"]), "parameters[1].name", "a text"),
            ("name_an_object", ("parameters", 0, "name", {"a": 1}), "parameters[1].name",
             "a text"),
            ("initial_p_a_number", ("initial_p", 3), "initial_p", "a list")]:
        bad = line(wrong(rec, *path_value))
        out.append((name + "_alone", {"r.jsonl": bad}, "r.jsonl", {}, None, 1,
                    "r.jsonl holds no readable record (line 1: %s is not %s)" % (key, what),
                    "f"))
        out.append((name + "_beside", {"r.jsonl": bad + long_rec}, "r.jsonl", {}, None, 0,
                    "r.jsonl:1: %s is not %s, skipped" % (key, what), "f"))
    out.append(("broken_line", {"r.jsonl": long_rec[:300] + b"\n" + long_rec}, "r.jsonl", {},
                None, 0, "r.jsonl:1: not a record (a broken line), skipped", "f"))
    return out


def run(args):
    work = os.path.abspath(args.work)
    src, answers = runkit.example_folder(args.source, work, "binding")
    rec, = runkit.fit_records(args.binding, src, answers, "r.jsonl", ["--profile"])
    with open(os.path.join(src, "binding_mq_plot.dat"), "rb") as fh:
        graphic = fh.read()
    with open(os.path.join(src, "binding.dat"), "rb") as fh:
        data = fh.read()
    failed = ran = 0
    for name, files, given, env, stdin, status, said, applies in cases(rec, graphic, data):
        for reader, argv, reads in readers(args.source):
            if reads not in applies:
                continue
            folder = os.path.join(work, "%s-%s" % (name, reader.replace(" ", "_")))
            shutil.copytree(src, folder)
            for fname, content in files.items():
                path = os.path.join(folder, fname)
                if content == "fifo":
                    os.mkfifo(path)
                elif content == "folder":
                    os.mkdir(path)
                else:
                    with open(path, "wb") as fh:
                        fh.write(content)
            target = given or {"f": "r.jsonl", "g": "g.dat", "d": "d.dat"}[reads]
            cmd = [sys.executable] + [a.format(f=target, g=target, d=target) for a in argv]
            ran += 1
            try:
                proc = subprocess.run(cmd, cwd=folder, input=stdin or b"", capture_output=True,
                                      timeout=120, env=dict(os.environ, **env))
            except subprocess.TimeoutExpired:
                failed += 1
                print("FAIL %s / %s: still reading after 120 s" % (name, reader))
                continue
            err = proc.stderr.decode("utf-8", "replace")
            prog = os.path.basename(argv[0]) + ": "
            lines = err.splitlines()
            problems = []
            if "Traceback" in err:
                problems.append("a traceback")
            if not all(s.startswith(prog) for s in lines):
                problems.append("lines not of the tool")
            if proc.returncode != status:
                problems.append("exit status %d, want %d" % (proc.returncode, status))
            if status == 1 and (not lines or not all(s.endswith(", skipped")
                                                     for s in lines[:-1])):
                problems.append("not one line after the warnings")
            if said and not any(said in s for s in lines):
                problems.append("no line holds %r" % said)
            if problems:
                failed += 1
                print("FAIL %s / %s: %s\n  %s" % (name, reader, "; ".join(problems), err[-800:]))
    # Without -o, what is made of standard input is named after it.
    folder = os.path.join(work, "stdin-names")
    shutil.copytree(src, folder)
    tools = os.path.join(os.path.abspath(args.source), "tools")
    for tool, options, made in (("vornak-plot", ["--results", "-"], "stdin_1.png"),
                                ("vornak-report", ["-"], "stdin_1.html")):
        ran += 1
        proc = subprocess.run([sys.executable, os.path.join(tools, tool)] + options, cwd=folder,
                              input=line(rec), capture_output=True, timeout=120)
        if proc.returncode != 0 or proc.stdout.decode() != "wrote %s\n" % made \
                or not os.path.isfile(os.path.join(folder, made)):
            failed += 1
            print("FAIL %s of standard input: %d %r %r" % (tool, proc.returncode, proc.stdout,
                                                          proc.stderr[-400:]))
    print("%d reader runs, %d failed" % (ran, failed))
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    try:
        return run(args)
    except runkit.Failure as e:
        print("FAIL readers: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
