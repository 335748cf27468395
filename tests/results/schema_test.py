#!/usr/bin/env python3
"""The record's format, tools/results-record.schema.json, against real
records and against the tools' own type checks.

    schema_test.py --exchange BIN --binding BIN --source DIR --work DIR

Real records of every kind the programs write are validated with Debian's
python3-jsonschema: both bundled examples by both methods, with coarse
computing intervals (a warning), stopped at the loop maximum, with --fix 1,
--profile, and --profile stopped early (provisional profiles, a better
optimum); the transcript cases validate theirs as well.  Then a table of
changed records: each must be valid or invalid for the schema and, alike,
pass or fail the tools' check (the record reader's), which names the key.
"""
import argparse
import json
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402

try:
    import jsonschema
except ImportError:
    jsonschema = None


def changed(rec, change):
    rec = json.loads(json.dumps(rec))
    change(rec)
    return rec


def setter(*path_value):
    *path, value = path_value

    def change(rec):
        for key in path[:-1]:
            rec = rec[key]
        rec[path[-1]] = value
    return change


def dropper(*keys):
    def change(rec):
        for k in keys:
            del rec[k]
    return change


# name, change, valid, the key the tools' check names (for invalid ones)
CHANGES = [
    ("as_written", lambda rec: None, True, None),
    ("unknown_key", setter("later_key", {"any": [1, "x"]}), True, None),
    ("unknown_end_word", setter("end", "a_later_end"), True, None),
    ("unknown_verdict", setter("profiles", "parameters", 0, "verdict", "a later verdict"), True,
     None),
    ("before_curves_and_warnings", dropper("curves", "warnings", "damping_lambda",
                                           "covariance_note"), True, None),
    ("curves_not_kept", setter("curves", None), True, None),
    ("condition_a_string", setter("curves", 0, "condition", "1"), False,
     "curves[1].condition"),
    ("residual_condition_a_string", setter("residuals", 3, "condition", "1"), False,
     "residuals[4].condition"),
    ("parameters_a_number", setter("parameters", 5), False, "parameters"),
    ("name_a_list", setter("parameters", 1, "name", ["p[2]"]), False, "parameters[2].name"),
    ("name_an_object", setter("parameters", 1, "name", {"p": 2}), False, "parameters[2].name"),
    ("initial_p_a_number", setter("initial_p", 1.5), False, "initial_p"),
    ("t0_a_string", setter("conditions", 1, "t0", "two"), False, "conditions[2].t0"),
    ("ss_a_string", setter("ss", "0.1"), False, "ss"),
    ("rank_a_text", setter("rank", "6"), False, "rank"),
    ("fixed_a_number", setter("parameters", 0, "fixed", 0), False, "parameters[1].fixed"),
    ("warning_a_number", setter("warnings", [3]), False, "warnings[1]"),
    ("profile_name_a_number", setter("profiles", "parameters", 0, "name", 1), False,
     "profiles.parameters[1].name"),
    ("better_fit_ss_null", setter("profiles", "better_fit",
                                  {"parameter": "p[1]", "ss": None, "p": []}), False,
     "profiles.better_fit.ss"),
    ("point_v_a_string", setter("profiles", "parameters", 0, "points", 0, "v", "1"), False,
     "profiles.parameters[1].points[1].v"),
    ("crossing_point_ss_a_string", setter("profiles", "parameters", 0, "crossing_points",
                                          [{"side": "up", "v": 1, "ss": "1"}]), False,
     "profiles.parameters[1].crossing_points[1].ss"),
    ("band_not_made", setter("profiles", "band", None), True, None),
    ("band_points_a_number", setter("profiles", "band", "points", 1.5), False,
     "profiles.band.points"),
    ("band_lower_a_number", setter("profiles", "band", "curves", 0, "lower", 2), False,
     "profiles.band.curves[1].lower"),
    ("band_upper_a_string", setter("profiles", "band", "curves", 0, "upper", 0, 1, "x"), False,
     "profiles.band.curves[1].upper[1][2]"),
    ("ci95_of_three", setter("parameters", 0, "ci95", [1, 2, 3]), False, "parameters[1].ci95"),
]


def dof_shown(tool, records):
    """vornak-report's tn - n row gives the degrees of freedom that the
    record's sections hold, which are tn less the parameters not held; a
    record without tn still has them from its sections."""
    sys.path.insert(0, os.path.dirname(tool.__file__))
    from vornak_tools import report
    failed = 0
    for name, recs in records.items():
        for rec in recs:
            free = rec["n"] - sum(1 for p in rec["parameters"] if p["fixed"])
            want = rec["tn"] - free
            held = [s["dof"] for s in (rec.get("bands"), rec.get("chi2"), rec.get("profiles"))
                    if isinstance(s, dict) and "dof" in s]
            without_tn = {k: v for k, v in rec.items() if k != "tn"}
            for what, r in (("the record", rec), ("the record without tn", without_tn)):
                row = dict((x["label"], x["text"]) for x in report.run_rows(r))["tn − n"]
                if not held or any(d != want for d in held) or not row.startswith("%d " % want):
                    failed += 1
                    print("FAIL %s: %s shows %r, sections hold %r, want %d"
                          % (name, what, row, held, want))
    return failed


def run(args):
    if jsonschema is None:
        print("FAIL schema: python3-jsonschema is not installed (tools/install-deps installs it)")
        return 1
    work = os.path.abspath(args.work)
    with open(os.path.join(args.source, "tools", "results-record.schema.json")) as fh:
        schema = json.load(fh)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    sys.path.insert(0, os.path.join(args.source, "tools"))
    from vornak_tools import records as tool

    records = {}
    for model in ("binding", "exchange"):
        folder, answers = runkit.example_folder(args.source, os.path.join(work, model), model)
        binary = getattr(args, model)
        fit = lambda answers, results, options=(): runkit.fit_records(binary, folder, answers,
                                                                      results, options)
        with open(os.path.join(folder, "%s_gn.ans" % model), "rb") as fh:
            records[model + " gn"] = fit(fh.read(), "gn.jsonl")
        records[model + " mq"] = fit(answers, "mq.jsonl")
        # A stop at the loop maximum leaves Marquardt's dialog as it is.
        stopped = answers.replace(b"\n100\n", b"\n2\n", 1)
        records[model + " stopped"] = fit(stopped, "stopped.jsonl")
        records[model + " --fix 1"] = fit(answers, "fix.jsonl", ["--fix", "1"])
        records[model + " --profile"] = fit(answers, "prof.jsonl", ["--profile"])
        records[model + " --profile stopped"] = fit(stopped, "prof_2.jsonl", ["--profile"])
        records[model + " coarse"] = fit(runkit.coarse(answers), "coarse.jsonl")
    failed = 0
    kinds = set()
    for name, recs in records.items():
        for rec in recs:
            kinds.add((rec["end"], bool(rec["warnings"]), "profiles" in rec,
                       (rec.get("profiles") or {}).get("provisional")))
            errors = sorted(validator.iter_errors(rec), key=lambda e: list(e.path))
            if errors:
                failed += 1
                print("FAIL %s: the record is not valid: %s at %s"
                      % (name, errors[0].message[:200], list(errors[0].path)))
            if tool.record_problem(rec) is not None:
                failed += 1
                print("FAIL %s: the tools' check refuses it: %s" % (name, tool.record_problem(rec)))
    failed += dof_shown(tool, records)
    if not any(k[2] and k[3] for k in kinds) or not any(k[1] for k in kinds) \
            or not any(k[0] != "converged" for k in kinds):
        failed += 1
        print("FAIL the records lack a kind: %s" % sorted(kinds, key=str))

    base = records["binding --profile stopped"][0]
    for name, change, valid, key in CHANGES:
        rec = changed(base, change)
        schema_says = validator.is_valid(rec)
        tool_says = tool.record_problem(rec)
        problems = []
        if schema_says != valid:
            problems.append("the schema finds it %s" % ("valid" if schema_says else "invalid"))
        if valid and tool_says is not None:
            problems.append("the tools' check refuses it: %s" % tool_says)
        if not valid and (tool_says is None or not tool_says.startswith(key + " ")):
            problems.append("the tools' check says %r, want the key %s" % (tool_says, key))
        if problems:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)))
        else:
            print("PASS %s" % name)
    print("%d real records of %d kinds valid, %d changed records; %d failed"
          % (sum(len(r) for r in records.values()), len(kinds), len(CHANGES), failed))
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    try:
        return run(ap.parse_args())
    except runkit.Failure as e:
        print("FAIL schema: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
