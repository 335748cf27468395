#!/usr/bin/env python3
"""vornak-plot on what the program really writes: a Marquardt fit of the
binding example, with condition 2 moved to t0 = 2, written with --results.

    plot_results.py --program BIN --examples DIR --tool TOOL --work DIR

Checked in the gnuplot script of --dry-run:
  * the title holds the method and the ss and AIC that the report prints;
  * every observed point lies at t0 + t, with t and the value read from the
    data file here;
  * the calculated courses of the graphic-data file start at their t0, and
    the course of condition 2 passes through the record's calculated value
    at every data time t0 + t: points and curve line up;
  * the legend names x1, x3 and x5 by their species and each condition once;
  * without the graphic-data file the curves are the record's: every step
    from t0 on, through the calculated value at every data point;
  * the single-panel plot of the graphic-data file moves the observed points
    of condition 2 by --t0 2:2 onto the times of its course, and leaves them
    at t without it.
Then gnuplot runs these scripts to confirm that every point lies inside the
axes of its panel, and draws the picture as PNG and SVG (without gnuplot
that fails: tools/install-deps installs it).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plot_cases  # noqa: E402
import pngcheck  # noqa: E402

T0 = [0.0, 2.0, 0.0]
DOMAIN_LINE = "0 8.5 0.125"       # condition 2 of binding_mq.ans
MOVED_LINE = "2 10.5 0.125"
LEGEND = ["x1 free A", "x3 complex AB2", "x5 signal", "condition 1", "condition 2",
          "condition 3"]
LINEARISED, INNER, PREDICTION = ("95 % confidence, linearised",
                                 "95 % confidence, from profiles (inner)", "95 % prediction")
BLOCK = re.compile(r"^# (linearised confidence band|confidence band from profiles|prediction "
                   r"interval) x(\d+), condition (\d+)\n(\$\w+) << EOD\n(.*?)\nEOD$", re.M | re.S)


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def read_data(path):
    """{(x, condition): [(t, y)]} of an observed-data file without divisors."""
    items = open(path).read().split()
    nx, nc, ncp = int(items[0]), int(items[1]), int(items[2])
    obx = [int(v) for v in items[3:3 + nx]]
    pos = 4 + nx
    points = {}
    for k in range(1, nc + 1):
        pos += ncp
        count = int(items[pos])
        pos += 1
        for _ in range(count):
            row = [float(v) for v in items[pos:pos + 1 + nx]]
            pos += 1 + nx
            for x, y in zip(obx, row[1:]):
                points.setdefault((x, k), []).append((row[0], y))
    return points


def close(a, b, rel=2e-5, ab=1e-6):
    return abs(a - b) <= ab + rel * max(abs(a), abs(b))


def dry_run(tool, work, options):
    run = subprocess.run([sys.executable, tool, "--dry-run"] + options, cwd=work,
                         capture_output=True, text=True)
    check(run.returncode == 0, "vornak-plot %s: %s" % (" ".join(options), run.stderr))
    return run.stdout


def band_blocks(script):
    """{(kind, x, condition): (block name, rows)} of the bands in a script."""
    return {(m.group(1), int(m.group(2)), int(m.group(3))):
            (m.group(4), [tuple(float(v) for v in row.split()) for row in m.group(5).split("\n")])
            for m in BLOCK.finditer(script)}


def plot_commands(script):
    """Every plot command of a script, its continued lines joined."""
    return [m.replace("\\\n", "") for m in re.findall(r"^plot (?:.*\\\n)*.*$", script, re.M)]


def check_bands(script, record, profiled):
    """The record's bands drawn in the script: the linearised band (and the
    band from the profiles) along every curve at its times, between its
    lower and upper values, in the fit panel of its condition, under the
    curve; the prediction intervals as bars from lower to upper at the data
    points t0 + t."""
    blocks = band_blocks(script)
    series, _, _, _ = plot_cases.parse_script(script)
    number = {(kind, x, cond): n for n, (kind, x, cond, _) in series.items()}
    commands = plot_commands(script)
    kinds = [("linearised confidence band", record["bands"]["confidence"]["curves"],
              "with filledcurves")]
    if profiled:
        kinds.append(("confidence band from profiles", record["profiles"]["band"]["curves"],
                      "with filledcurves"))
    for kind, entries, style in kinds:
        for k, (cur, band) in enumerate(zip(record["curves"], entries), 1):
            check(band["condition"] == k,
                  "band entry %d is of condition %d" % (k, band["condition"]))
            for x in (1, 3, 5):
                name, got = blocks.get((kind, x, k), (None, None))
                want = list(zip(cur["t"], band["lower"][x - 1], band["upper"][x - 1]))
                check(got == want, "the %s of x%d, condition %d is not the record's" % (kind, x, k))
                check(all(lo <= v <= hi for (_, lo, hi), v in zip(got, cur["x"][x - 1])),
                      "the %s of x%d, condition %d does not hold its curve" % (kind, x, k))
                curve = "$s%d using" % number[("calculated", x, k)]
                drawn = [c for c in commands if "%s using 1:2:3 %s" % (name, style) in c]
                check(len(drawn) == 1 and curve in drawn[0]
                      and drawn[0].index(name) < drawn[0].index(curve),
                      "the %s of x%d, condition %d is not drawn under its curve" % (kind, x, k))
    bars = {}
    for r, pt in zip(record["residuals"], record["bands"]["prediction"]["points"]):
        check((pt["condition"], pt["x"], pt["t"], pt["calculated"])
              == (r["condition"], r["x"], r["t"], r["calculated"]),
              "the prediction points are not parallel to the residuals")
        check(pt["lower"] < r["calculated"] < pt["upper"],
              "a prediction interval without its value")
        bars.setdefault((r["x"], r["condition"]), []).append(
            (T0[r["condition"] - 1] + r["t"], r["calculated"], pt["lower"], pt["upper"]))
    for (x, k), want in bars.items():
        name, got = blocks.get(("prediction interval", x, k), (None, None))
        check(got == sorted(want), "the prediction intervals of x%d, condition %d: %s, want %s"
              % (x, k, got and got[:2], sorted(want)[:2]))
        observed = "$s%d using" % number[("observed", x, k)]
        drawn = [c for c in commands if "%s using 1:3:(0):($4-$3) with vectors" % name in c]
        check(len(drawn) == 1 and observed in drawn[0],
              "the prediction intervals of x%d, condition %d are not bars in its panel" % (x, k))
    return blocks


def series_of(script):
    series, _, legend, titles = plot_cases.parse_script(script)
    drawn = {(kind, x, cond): rows for kind, x, cond, rows in series.values()}
    return drawn, [e[0] for e in legend], titles


def run(args):
    tool = os.path.abspath(args.tool)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(os.path.join(args.examples, "binding"), work)
    answers = open(os.path.join(work, "binding_mq.ans")).read()
    check(answers.count(DOMAIN_LINE + "\n") == 1, "binding_mq.ans has no line %r" % DOMAIN_LINE)
    with open(os.path.join(work, "moved.ans"), "w") as f:
        f.write(answers.replace(DOMAIN_LINE + "\n", MOVED_LINE + "\n"))
    with open(os.path.join(work, "moved.ans")) as f:
        fit = subprocess.run([args.program, "--results", "fits.jsonl"], stdin=f, cwd=work,
                             capture_output=True, text=True)
    check(fit.returncode == 0, "the fit ended with %d: %s" % (fit.returncode, fit.stderr))
    ss = re.findall(r"^Final s\.s\. = (\S+)", fit.stdout, re.M)
    aic = re.findall(r"^\s*AIC : (\S+)", fit.stdout, re.M)
    check(ss and aic, "no final ss and AIC in the report")
    record = json.loads(open(os.path.join(work, "fits.jsonl")).read().splitlines()[-1])
    data = read_data(os.path.join(work, "binding.dat"))

    # The fit result with the courses of the graphic-data file.
    scripts = [dry_run(tool, work, ["--results", "fits.jsonl", "--data", "binding_mq_plot.dat"]),
               dry_run(tool, work, ["--results", "fits.jsonl"])]
    drawn, legend, titles = series_of(scripts[0])
    title = titles[0]
    for word in ("marquardt", "ss = %s" % ss[-1], "AIC = %s" % aic[-1], "binding.dat"):
        check(word in title, "no %r in the title %r" % (word, title))
    check(legend == LEGEND + [LINEARISED, PREDICTION], "legend %s" % legend)
    for (x, k), points in data.items():
        got = drawn.get(("observed", x, k))
        want = [(T0[k - 1] + t, y) for t, y in points]
        check(got is not None and len(got) == len(want) and all(
            abs(a[0] - b[0]) < 1e-12 and abs(a[1] - b[1]) < 1e-12 for a, b in zip(got, want)),
            "observed x%d of condition %d drawn at %s, want %s" % (x, k, got, want))
    for k in (1, 2, 3):
        course = drawn[("calculated", 1, k)]
        check(course[0][0] == T0[k - 1], "the course of condition %d starts at %g"
              % (k, course[0][0]))
    for x in (1, 3, 5):
        course = dict(drawn[("calculated", x, 2)])
        for r in record["residuals"]:
            if r["condition"] != 2 or r["x"] != x:
                continue
            at = T0[1] + r["t"]
            check(at in course, "the course of x%d, condition 2 has no point at %g" % (x, at))
            check(close(course[at], r["calculated"]), "x%d at t = %g: course %g, record %g"
                  % (x, at, course[at], r["calculated"]))
            residual = [p for p in drawn[("weighted residual", x, 2)] if p[0] == at]
            check(len(residual) == 1 and residual[0][1] == r["residual"],
                  "weighted residual of x%d at %g drawn as %s" % (x, at, residual))

    # Without a graphic-data file the curves are the record's: the model at
    # every step (t0 included), far more points than the data, and through
    # the calculated value at every data point.
    drawn, _, _ = series_of(scripts[1])
    for k, cur in enumerate(record["curves"], 1):
        for x in (1, 3, 5):
            want = list(zip(cur["t"], cur["x"][x - 1]))
            got = drawn.get(("calculated", x, k))
            check(got == want, "the curve of x%d, condition %d is not the record's" % (x, k))
            check(got[0][0] == T0[k - 1] and len(got) > 2 * len(data[(x, k)]),
                  "the curve of x%d, condition %d: %d points from %g" % (x, k, len(got),
                                                                         got[0][0]))
            course = dict(got)
            for r in record["residuals"]:
                if r["condition"] == k and r["x"] == x:
                    check(course.get(r["t_model"]) == r["calculated"],
                          "x%d at %g: curve %r, calculated %r" % (x, r["t_model"],
                                                                 course.get(r["t_model"]),
                                                                 r["calculated"]))

    for script in scripts:
        check_bands(script, record, False)

    # With --profile the band from the profiles too, under the linearised
    # one, and named in the legend; records without bands, or whose bands
    # could not be made, are drawn without them and say why.
    with open(os.path.join(work, "moved.ans")) as f:
        fit = subprocess.run([args.program, "--profile", "--results", "profiled.jsonl"], stdin=f,
                             cwd=work, capture_output=True, text=True)
    check(fit.returncode == 0, "the fit with --profile ended with %d" % fit.returncode)
    profiled = json.loads(open(os.path.join(work, "profiled.jsonl")).read())
    scripts.append(dry_run(tool, work, ["--results", "profiled.jsonl"]))
    check_bands(scripts[-1], profiled, True)
    _, legend, _ = series_of(scripts[-1])
    check(legend == LEGEND + [LINEARISED, INNER, PREDICTION], "legend %s" % legend)
    old = dict(record)
    del old["bands"]
    unmade = dict(profiled, bands=dict(profiled["bands"], made=False, confidence=None,
                                       prediction=None, reason="no covariance"),
                  profiles=dict(profiled["profiles"], band=None))
    for name, rec, said in (
            ("old", old, ["no confidence band and no prediction intervals: the record holds no "
                          "bands (it was written before the results file kept them)"]),
            ("unmade", unmade, ["no confidence band and no prediction intervals: no covariance",
                                "no band from the profiles: none could be made"])):
        with open(os.path.join(work, name + ".jsonl"), "w") as f:
            f.write(json.dumps(rec) + "\n")
        run = subprocess.run([sys.executable, tool, "--dry-run", "--results", name + ".jsonl"],
                             cwd=work, capture_output=True, text=True)
        check(run.returncode == 0
              and run.stderr.splitlines() == ["vornak-plot: " + s for s in said],
              "the %s record: exit status %d, %r" % (name, run.returncode, run.stderr))
        _, legend, _ = series_of(run.stdout)
        check(not band_blocks(run.stdout) and legend == LEGEND,
              "the %s record is drawn with bands, or a legend %s" % (name, legend))
        scripts.append(run.stdout)

    # The single-panel plot: observed points of condition 2 onto its course.
    graphic = ["--model", "binding", "--data", "binding.dat", "binding_mq_plot.dat"]
    for options, shift in ((["--t0", "2:2"], T0[1]), ([], 0.0)):
        scripts.append(dry_run(tool, work, options + graphic))
        drawn, legend, _ = series_of(scripts[-1])
        check(legend == LEGEND, "legend %s" % legend)
        course_times = {t for t, _ in drawn[("calculated", 1, 2)]}
        got = [t for t, _ in drawn[("observed", 1, 2)]]
        want = [shift + t for t, _ in data[(1, 2)]]
        check(got == want, "observed x1 of condition 2 at %s, want %s" % (got, want))
        check(shift == 0.0 or set(got) <= course_times,
              "observed times %s are not times of the course" % sorted(set(got) - course_times))

    if not shutil.which("gnuplot"):
        print("FAIL gnuplot is not installed (tools/install-deps installs it)")
        return 1
    for script in scripts:
        outside = plot_cases.outside_axes(script)
        check(not outside, "; ".join(outside))
    drawn = subprocess.run([sys.executable, tool, "--results", "fits.jsonl", "--svg"], cwd=work,
                           capture_output=True, text=True)
    check(drawn.returncode == 0, "vornak-plot: %s" % drawn.stderr)
    n = len(open(os.path.join(work, "fits.jsonl")).read().splitlines())
    png = os.path.join(work, "fits_%d.png" % n)
    width, height, colours = pngcheck.read_png(png)
    check((width, height) == (1549, 475), "PNG is %dx%d" % (width, height))
    for x in (1, 3, 5):
        check(pngcheck.rgb(pngcheck.SERIES[x - 1]) in colours, "no colour of x%d in the PNG" % x)
    svg = open(png[:-4] + ".svg").read()
    for word in ("condition 2 (t0 = 2)", "x5 signal", "AIC = %s" % aic[-1], LINEARISED,
                 PREDICTION):
        check(word in svg, "no %r in the SVG" % word)
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--examples", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    try:
        status = run(args)
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    print("ok" if status == 0 else "ok, not drawn")
    return status


if __name__ == "__main__":
    sys.exit(main())
