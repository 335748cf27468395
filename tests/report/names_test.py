#!/usr/bin/env python3
"""The names of model_info label the plots and the page: a record of the
binding example whose model_info names the species A..E and the parameters
k1..k6 is drawn with "A (x[1])" in vornak-plot's key and "k1 (p[1])" in
vornak-report's parameter and correlation tables; the record as the program
wrote it (names x1.., p1.., which only repeat their places) and the same
record without model_info (as older programs wrote it) keep the labels of
old, "x1 free A" and "p[1]".

    names_test.py --binding BIN --source DIR --work DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

SPECIES = ["A", "B", "C", "D", "E"]
PARAMETERS = ["k1", "k2", "k3", "k4", "s1", "s2"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    folder = os.path.join(os.path.abspath(args.work), "names")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(args.source, "examples", "binding"), folder)
    with open(os.path.join(folder, "binding_mq.ans"), "rb") as fh:
        subprocess.run([args.binding, "--results", "fits.jsonl"], input=fh.read(), cwd=folder,
                       capture_output=True, timeout=240, check=True)
    with open(os.path.join(folder, "fits.jsonl")) as fh:
        rec = json.loads(fh.readline())
    named = json.loads(json.dumps(rec))
    for q, name in zip(named["model_info"]["species"], SPECIES):
        q["name"] = name
    for q, name in zip(named["model_info"]["parameters"], PARAMETERS):
        q["name"] = name
    old = dict(rec)
    del old["model_info"], old["conservation_drift"]
    for name, r in (("named", named), ("old", old)):
        with open(os.path.join(folder, name + ".jsonl"), "w") as fh:
            fh.write(json.dumps(r) + "\n")
    tools = os.path.join(args.source, "tools")
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    for name, want_x, want_p in (("named", ["A (x[1])", "E (x[5])"], ["k1 (p[1])", "s2 (p[6])"]),
                                 ("fits", ["x1 free A", "x5 signal"], ["p[1]", "p[6]"]),
                                 ("old", ["x1 free A", "x5 signal"], ["p[1]", "p[6]"])):
        plot = subprocess.run([sys.executable, os.path.join(tools, "vornak-plot"), "--results",
                               name + ".jsonl", "--dry-run"], cwd=folder, capture_output=True,
                              timeout=120)
        script = plot.stdout.decode()
        check(plot.returncode == 0, "%s: vornak-plot status %d: %r" % (name, plot.returncode,
                                                                       plot.stderr[-300:]))
        for label in want_x:
            check("title \"%s\"" % label in script or "title '%s'" % label in script,
                  "%s: the plot's key has no %r" % (name, label))
        check((name == "named") == ("(x[" in script), "%s: labels with (x[i]) %r"
              % (name, name == "named"))
        page = os.path.join(folder, name + ".html")
        report = subprocess.run([sys.executable, os.path.join(tools, "vornak-report"),
                                 name + ".jsonl", "-o", page], cwd=folder, capture_output=True,
                                timeout=240)
        check(report.returncode == 0, "%s: vornak-report status %d: %r"
              % (name, report.returncode, report.stderr[-300:]))
        text = open(page, encoding="utf-8").read() if os.path.exists(page) else ""
        for label in want_p:
            check('<tr class="parameter"><td>%s</td>' % label in text,
                  "%s: the page's parameter table has no %r" % (name, label))
            check("<th>%s</th>" % label in text, "%s: the correlation table has no %r"
                  % (name, label))
        check((name == "named") == ("(p[" in text), "%s: labels with (p[i]) %r"
              % (name, name == "named"))
    for f in failures:
        print("FAIL " + f)
    print("PASS" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
