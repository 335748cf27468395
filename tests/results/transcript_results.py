#!/usr/bin/env python3
"""A transcript case run with --results: the dialog stays byte for byte the
expected one, and the results file holds one whole record per estimation
that reached its final report.

    transcript_results.py --exchange BIN --binding BIN --work DIR CASE_DIR

The programs are wrapped in scripts that add `--results FILE` (FILE outside
the case's scratch folder) and the case is run by tests/transcripts/run_case.py
unchanged, so every comparison of the plain transcript test applies.  Then
the records are matched with the reports of the transcript: an estimation's
report is the one that follows its "Initial ss" line before the next menu;
the reports that menu 3 prints again add no record.  Each record's end
word is the one its stop messages name, and its iterations are the report's;
each record is valid for tools/results-record.schema.json.  Its
model_info agrees with the model file and `vornak-model check`, and its
conservation_drift with an exact recomputation from its curves
(model_info_check.py).
"""
import argparse
import json
import os
import re
import shutil
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import model_info_check  # noqa: E402
SCHEMA = os.path.join(HERE, "..", "..", "tools", "results-record.schema.json")
RUN_CASE = os.path.join(HERE, "..", "transcripts", "run_case.py")
MENU = "\nAnother method(0,1,2) or Output results(3) or Graphic data(4) or End(5)  "
KEYS = ["program", "version", "model", "data_file", "weight_type", "method", "settings",
        "initial_p", "end", "iterations", "ss", "tn", "n", "rank", "aic", "parameters",
        "correlation", "covariance", "conditions", "residuals", "integration_check",
        "curves", "warnings", "damping_lambda", "covariance_note"]
# and under weight type 3 (the file's s.d.), chi2 after them; then data_steps
# and bands.
KEYS_USER = KEYS + ["chi2"]
METHODS = {"Damping Gauss-Newton": "damping gauss-newton", "Marquardt": "marquardt"}


def wrapper(path, binary, results):
    with open(path, "w") as fh:
        fh.write('#!/bin/sh\nexec "%s" --results "%s" "$@"\n' % (binary, results))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def end_of(run):
    """The end words a run's stop messages allow."""
    if "\nLamda exceeds limit value (1000000).\n" in run:
        return ("lambda_limit", "lambda_no_growth")
    if "\nPresent computation exceeds loop maximum.\n" in run:
        return ("loop_maximum",)
    if "\nPresent computation gives no smaller ss.\n" in run:
        return ("no_smaller_ss",)
    return ("converged",)


def estimation_reports(text):
    """(subject, method, end words, iteration) of the report of every
    estimation, in order."""
    out = []
    for segment in text.split(MENU):
        if "Initial ss = " not in segment:
            continue
        after = segment.split("Initial ss = ", 1)[1]
        mo = re.search(r"\n\* (.*) \* by (.*) method\n(?:Iteration : (\d+)\n)?", after)
        if mo:
            iteration = int(mo.group(3)) if mo.group(3) else None
            out.append((mo.group(1), METHODS[mo.group(2)], end_of(after[:mo.start()]), iteration))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case")
    args = ap.parse_args()
    name = os.path.basename(os.path.normpath(args.case))
    work = os.path.join(os.path.abspath(args.work), name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    results = os.path.join(work, "results.jsonl")
    wrappers = {}
    for model in ("exchange", "binding"):
        wrappers[model] = os.path.join(work, "vornak_" + model)
        wrapper(wrappers[model], os.path.abspath(getattr(args, model)), results)
    proc = subprocess.run([sys.executable, RUN_CASE, "--exchange", wrappers["exchange"],
                           "--binding", wrappers["binding"], args.case],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    sys.stdout.write(proc.stdout.decode())
    if proc.returncode != 0:
        print("FAIL %s: the transcript differs with --results" % name)
        return 1
    with open(os.path.join(args.case, "expected_stdout")) as fh:
        reports = estimation_reports(fh.read())
    data = open(results, "rb").read() if os.path.exists(results) else b""
    problems = []
    if data and not data.endswith(b"\n"):
        problems.append("the results file does not end in a line break")
    try:
        import jsonschema
    except ImportError:
        print("FAIL %s: python3-jsonschema is not installed (tools/install-deps installs it)"
              % name)
        return 1
    with open(SCHEMA) as fh:
        validator = jsonschema.Draft202012Validator(json.load(fh))
    records = []
    for line in data.decode().split("\n")[:-1] if data else []:
        try:
            rec = json.loads(line)
        except ValueError as exc:
            problems.append("a line is not JSON: %s" % exc)
            continue
        # A fit whose values are not finite has the loop's end word apart;
        # one under weight type 3 its chi-square.
        want = KEYS + (["stopped_by"] if rec.get("end") == "not_finite" else []) \
            + (["chi2"] if rec.get("weight_type") == "user" else []) + ["data_steps", "bands",
                                                                     "model_info",
                                                                     "conservation_drift"]
        if list(rec) != want:
            problems.append("keys %r" % list(rec))
        if rec.get("data_steps") != "truncate":
            problems.append("data_steps %r without the option" % rec.get("data_steps"))
        info_problems = model_info_check.model_info_problems(rec)
        problems.extend(info_problems)
        if not info_problems:
            problems.extend(model_info_check.drift_problems(rec))
        for error in validator.iter_errors(rec):
            problems.append("not valid for the record's schema: %s at %s"
                            % (error.message[:200], list(error.path)))
        records.append(rec)
    got = [(r.get("data_file"), r.get("method")) for r in records]
    if got != [rep[:2] for rep in reports]:
        problems.append("records %r, reports %r" % (got, reports))
    for rec, (_subject, _method, ends, iteration) in zip(records, reports):
        end = rec.get("stopped_by") if rec.get("end") == "not_finite" else rec.get("end")
        if end not in ends:
            problems.append("end %r, the messages say %r" % (end, ends))
        if iteration is not None and rec.get("iterations") != iteration:
            problems.append("iterations %r, the report %r" % (rec.get("iterations"), iteration))
        # The covariance behind sd_undamped: the report's when converged (so
        # the same s.d.), else an undamped one; lambda only for Marquardt.
        lam = rec.get("damping_lambda")
        if end == "converged" or rec.get("method") != "marquardt":
            if lam is not None:
                problems.append("damping_lambda %r for %s, %s" % (lam, rec.get("method"), end))
        elif not (isinstance(lam, (int, float)) and lam >= 0):
            problems.append("damping_lambda %r" % lam)
        for par in rec.get("parameters", []):
            if end == "converged" and par.get("sd_undamped") != par.get("sd"):
                problems.append("%s: sd_undamped %r, sd %r" % (par.get("name"),
                                                               par.get("sd_undamped"),
                                                               par.get("sd")))
            if not par.get("determined") and par.get("sd_undamped") is not None:
                problems.append("%s: undetermined, sd_undamped %r" % (par.get("name"),
                                                                      par.get("sd_undamped")))
    # Each record's warnings are the warnings on standard error, in order,
    # each whole.
    stderr_path = os.path.join(args.case, "expected_stderr")
    stderr = open(stderr_path).read() if os.path.exists(stderr_path) else ""
    at = 0
    for n, rec in enumerate(records, 1):
        for text in rec.get("warnings") or []:
            found = stderr.find(text + "\n", at)
            if found < 0 or (found > 0 and stderr[found - 1] != "\n"):
                problems.append("record %d: warning %r is not on standard error after "
                                "those of the records before" % (n, text))
            else:
                at = found + len(text)
    if problems:
        print("FAIL %s:" % name)
        for p in problems:
            print("  " + p)
        return 1
    print("PASS %s with --results (%d records)" % (name, len(records)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
