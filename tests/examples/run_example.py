#!/usr/bin/env python3
"""Runs one bundled example answer script and checks what it produces.

    run_example.py --program BIN --examples DIR --work DIR SCRIPT [--plot TOOL]

The example folder is copied into a scratch folder, the program runs there on
SCRIPT, and then:
  * the exit status is 0 and nothing is written on standard error;
  * the report heading names the data file and the method;
  * the report written to disk is the console report without its questions;
  * parameters, data table and graphic data are recomputed here: the model
    is integrated in Python (examples/make_data.py, fourth-order Runge-Kutta
    with a step far finer than the program's) at the printed parameters, and
    the observed values are taken from the data file itself;
  * fitted parameters lie within four standard deviations of the parameters
    the data were generated from, and the AIC equals tn ln(ss) + 2 rank.
With --plot the graphic-data file is also drawn by vornak-plot and the PNG is
checked; without gnuplot that fails (tools/install-deps installs it).
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngcheck  # noqa: E402

# Calculation domains (t0, tf, dt) and graphic passes of the answer scripts:
# every pass draws the selected x at output interval 0.125, condition by
# condition, the first pass with the observed block when there are data.
EXCHANGE_DOMAIN = [(0.0, 4.25, 0.0625)] * 3
BINDING_DOMAIN = [(0.0, 5.25, 0.0625), (0.0, 8.5, 0.125), (0.0, 3.125, 0.03125)]
EXAMPLES = {
    "exchange_gn.ans": dict(model="exchange", data="exchange.dat", weight=1,
                            method="Damping Gauss-Newton", report="exchange_gn_report.txt",
                            plot="exchange_gn_plot.dat", select=[1, 3, 4]),
    "exchange_mq.ans": dict(model="exchange", data="exchange.dat", weight=1, method="Marquardt",
                            report="exchange_mq_report.txt", plot="exchange_mq_plot.dat",
                            select=[1, 3, 4]),
    "exchange_sim.ans": dict(model="exchange", data="exchange.dat", weight=1, method=None,
                             plot="exchange_sim_plot.dat", select=[1, 3, 4],
                             p=(0.3, 0.4, 1.5)),
    "binding_mq.ans": dict(model="binding", data="binding.dat", weight=2, method="Marquardt",
                           report="binding_mq_report.txt", plot="binding_mq_plot.dat",
                           select=[1, 3, 5]),
    "binding_gn.ans": dict(model="binding", data="binding_sd.dat", weight=3,
                           method="Damping Gauss-Newton", report="binding_gn_report.txt",
                           plot="binding_gn_plot.dat", select=[1, 3, 5]),
    "binding_sim.ans": dict(model="binding", data=None, method=None, plot="binding_sim_plot.dat",
                            select=[1, 2, 3, 4, 5], p=(2.0, 0.5, 1.0, 0.2, 1.0, 2.5),
                            domain=[(0.0, 6.0, 0.0625)] * 2,
                            start=[[1.0, 0, 0, 2.0, 0], [1.0, 0, 0, 0.5, 0]]),
}
# The species the legend names (from the programs' manual pages).
SPECIES = {"binding": {1: "free A", 2: "complex AB", 3: "complex AB2", 4: "free B", 5: "signal"},
           "exchange": {1: "species 1", 3: "species 3 (monomer)", 4: "species 4 (monomer)"}}
INTERVAL = 0.125
REL, ABS = 2e-5, 1e-6   # printed values and parameters carry six digits


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def close(a, b, rel=REL, ab=ABS):
    return abs(a - b) <= ab + rel * max(abs(a), abs(b))


def read_data(path, weight):
    items = open(path).read().split()
    pos = 0

    def take():
        nonlocal pos
        pos += 1
        return items[pos - 1]

    nx, nc, ncp = int(take()), int(take()), int(take())
    obx = [int(take()) for _ in range(nx)]
    nt = int(take())
    conds = []
    for _ in range(nc):
        c = [float(take()) for _ in range(ncp)]
        points = []
        for _ in range(int(take())):
            t = float(take())
            ys = []
            for _ in range(nx):
                ys.append(float(take()))
                if weight == 3:
                    take()
            points.append((t, ys))
        conds.append((c, points))
    check(pos == len(items) and nt == sum(len(p) for _, p in conds), "%s is malformed" % path)
    return obx, conds


def model_of(name, gen):
    if name == "exchange":
        return gen.exchange_rhs, lambda x, p: gen.exchange_start(x, p)
    return gen.binding_rhs, lambda x, p: list(x)


def starts(ex, gen):
    if "start" in ex:
        return ex["start"]
    if ex["model"] == "exchange":
        return [[x1, x2, 99999, 99999, x5, x6] for x1, x2, x5, x6 in gen.EXCHANGE_START]
    return [[a0, 0, 0, b0, 0] for a0, b0, *_ in gen.BINDING_COND]


def gill(rhs, x, p, h, steps):
    """States after 0..steps Runge-Kutta-Gill steps of length h."""
    sq1, sq2 = 1 - math.sqrt(0.5), 1 + math.sqrt(0.5)
    x, q = list(x), [0.0] * len(x)
    out = [list(x)]
    for _ in range(steps):
        for a, b in ((0.5, 2.0), (sq1, 1.0), (sq2, 1.0), (1 / 6, 2.0)):
            e = [h * d for d in rhs(x, p)]
            for i in range(len(x)):
                r = a * (e[i] - b * q[i])
                x[i] += r
                q[i] += 3 * r - (0.5 if b == 2.0 else a) * e[i]
        out.append(list(x))
    return out


def course(ex, gen, p, k, times, domain):
    """The model at `times` of condition k: integrated with the program's own
    method (Gill steps of the condition's dt) and, as a check on that, with
    fine RK4 steps; the two must agree to the method's accuracy."""
    rhs, start = model_of(ex["model"], gen)
    x0 = start(starts(ex, gen)[k], p)
    fine = gen.integrate(rhs, x0, p, times)
    dt = domain[k][2]
    steps = [round(t / dt) for t in times]
    states = gill(rhs, x0, p, dt, max(steps))
    out = [states[s] for s in steps]
    for a, b in zip(out, fine):
        for u, v in zip(a, b):
            check(close(u, v, 1e-3, 1e-4), "Gill and RK4 disagree: %g, %g" % (u, v))
    return out


def parse_report(text, n):
    head = re.search(r"\n\* (\S+) \* by (.+) method\n", text)
    check(head, "no report heading")
    aic = float(re.search(r"      AIC : (\S+)\n", text).group(1))
    p, sd = [], []
    for i in range(1, n + 1):
        m = re.search(r"Final p\[%d\] = (\S+)  s\.d\. = (\S+)\n" % i, text)
        check(m, "no line for Final p[%d]" % i)
        p.append(float(m.group(1)))
        sd.append(float(m.group(2)))
    ss = float(re.search(r"Final s\.s\. = (\S+)\n", text).group(1))
    full = "Full rank parameter.\n" in text
    return head.group(1), head.group(2), aic, p, sd, ss, full


def check_table(text, ex, gen, obx, conds, p, domain):
    """The data table: observed values from the file, calculated ones recomputed."""
    table = text.split("   Calculated x[i] (Observed x[i])\n", 1)
    check(len(table) == 2, "no data table")
    lines = table[1].split("\n")
    check(lines[0] == " t" + "".join("    x[%d]        " % i for i in range(1, len(obx) + 1)),
          "table header %r" % lines[0])
    row = 1
    for k, (c, points) in enumerate(conds):
        for j, value in enumerate(c, 1):
            check(float(lines[row].split(" = ")[1]) == float("%g" % value)
                  and lines[row].startswith("c[%d] = " % j), "table line %r" % lines[row])
            row += 1
        calc = course(ex, gen, p, k, [t for t, _ in points], domain)
        for (t, ys), state in zip(points, calc):
            cells = lines[row].split()
            check(float(cells[0]) == float("%g" % t), "table time %r" % lines[row])
            for i, cell in enumerate(cells[1:]):
                m = re.fullmatch(r"(\S+)\((\S+)\)", cell)
                check(m, "table cell %r" % cell)
                check(float(m.group(2)) == float("%g" % ys[i]), "observed %r, file %g" % (cell, ys[i]))
                want = state[obx[i] - 1]
                check(close(float(m.group(1)), want),
                      "condition %d t=%g x[%d]: table %s, recomputed %.6g"
                      % (k + 1, t, obx[i], m.group(1), want))
            row += 1
    check(lines[row] == "", "table does not end after the last point")


def check_plot(path, ex, gen, obx, conds, p, domain):
    text = open(path).read()
    check(all(line.endswith(" ") for line in text.split("\n") if line),
          "%s: a line does not end in a blank" % path)
    blocks = text.split("\n\n")
    check(blocks[-1] == "", "%s does not end with an empty line" % path)
    blocks = [[[float(v) for v in line.split()] for line in b.split("\n") if line]
              for b in blocks[:-1]]
    want = []
    if conds:
        want += [("o", k) for k in range(len(conds))]
    want += [("c", k) for k in range(len(domain))]
    check(len(blocks) == len(want), "%s: %d blocks, want %d" % (path, len(blocks), len(want)))
    for rows, (kind, k) in zip(blocks, want):
        if kind == "o":
            points = conds[k][1]
            check(len(rows) == len(points), "observed block %d: %d lines" % (k + 1, len(rows)))
            for r, (t, ys) in zip(rows, points):
                check(r == [float("%g" % v) for v in [t] + ys], "observed line %r" % r)
            continue
        t0, tf, dt = domain[k]
        steps = int((tf - t0) / dt)          # exact here: binary dt
        stride = max(1, int(INTERVAL / dt))
        times = [t0 + s * dt for s in range(0, steps, stride)]
        check(len(rows) == len(times), "course %d: %d lines, want %d" % (k + 1, len(rows), len(times)))
        states = course(ex, gen, p, k, times, domain)
        for r, t, x in zip(rows, times, states):
            check(r[0] == float("%g" % t), "course %d: time %g, want %g" % (k + 1, r[0], t))
            check(len(r) == 1 + len(ex["select"]), "course %d: %d columns" % (k + 1, len(r)))
            for v, i in zip(r[1:], ex["select"]):
                check(close(v, x[i - 1]), "course %d t=%g x[%d]: file %g, recomputed %.6g"
                      % (k + 1, t, i, v, x[i - 1]))


def run(args):
    name = os.path.basename(args.script)
    check(name in EXAMPLES, "%s is not described in run_example.py's EXAMPLES table" % name)
    ex = EXAMPLES[name]
    gen_dir = os.path.abspath(args.examples)
    sys.path.insert(0, gen_dir)
    import make_data as gen

    work = os.path.join(args.work, os.path.splitext(name)[0])
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(os.path.join(gen_dir, ex["model"]), work)
    with open(os.path.join(work, name)) as answers:
        proc = subprocess.run([args.program], stdin=answers, cwd=work, capture_output=True,
                              text=True, timeout=600)
    check(proc.returncode == 0, "exit status %d" % proc.returncode)
    check(proc.stderr == "", "standard error: %r" % proc.stderr)
    out = proc.stdout
    check(out.startswith("VORNAK v.2.5 \n"), "no banner")
    check(out.endswith("End(5)  \n"), "the session does not end at the menu")

    obx, conds = read_data(os.path.join(work, ex["data"]), ex["weight"]) if ex["data"] else ([], [])
    truth = gen.EXCHANGE_P if ex["model"] == "exchange" else gen.BINDING_P
    domain = ex.get("domain") or (EXCHANGE_DOMAIN if ex["model"] == "exchange" else BINDING_DOMAIN)
    if ex["method"]:
        report = out[out.index("\n* "):out.index("\nAnother method")]
        subject, method, aic, p, sd, ss, full = parse_report(report, len(truth))
        check(subject == ex["data"] and method == ex["method"],
              "heading names %s / %s" % (subject, method))
        check(full, "rank deficient")
        tn = sum(len(points) for _, points in conds) * len(obx)
        check(close(aic, tn * math.log(ss) + 2 * len(truth), 1e-5, 1e-3),
              "AIC %g, tn ln(ss) + 2 rank = %g" % (aic, tn * math.log(ss) + 2 * len(truth)))
        for i, (got, s, true) in enumerate(zip(p, sd, truth), 1):
            check(abs(got - true) <= 4 * s, "p[%d] = %g +- %g, generated with %g" % (i, got, s, true))
        check_table(report, ex, gen, obx, conds, p, domain)
        disk = open(os.path.join(work, ex["report"])).read()
        check(disk == report.replace("1) Print Data Table     2) Next Step  ", ""),
              "%s differs from the console report" % ex["report"])
    else:
        p = ex["p"]
        check("\n* " not in out, "a simulation printed a report")
    check_plot(os.path.join(work, ex["plot"]), ex, gen, obx, conds, p, domain)

    if args.plot:
        if not shutil.which("gnuplot"):
            print("FAIL gnuplot is not installed (tools/install-deps installs it)")
            return 1
        png = os.path.join(work, "plot.png")
        cmd = [sys.executable, os.path.abspath(args.plot), "--size", "640x480", "--svg", "-o", png,
               "--model", ex["model"]]
        cmd += ["--data", ex["data"]] if ex["data"] else ["--observed", "0"]
        cmd += ["--calc-x", ",".join(str(x) for x in ex["select"])]
        cmd.append(ex["plot"])
        drawn = subprocess.run(cmd, cwd=work, capture_output=True, text=True)
        check(drawn.returncode == 0, "vornak-plot: %s" % drawn.stderr)
        width, height, colours = pngcheck.read_png(png)
        check((width, height) == (640, 480), "PNG is %dx%d" % (width, height))
        # Background, axes and the colour of every selected variable.
        for rgb in [(255, 255, 255), (0, 0, 0)] + [pngcheck.rgb(pngcheck.SERIES[x - 1])
                                                   for x in ex["select"]]:
            check(rgb in colours, "colour %s missing from the PNG" % (rgb,))
        svg = open(os.path.join(work, "plot.svg")).read()
        check("<svg" in svg and "</svg>" in svg and "time t" in svg, "SVG is not a plot")
        names = SPECIES[ex["model"]]
        for x in ex["select"]:
            check(svg.count("x%d %s" % (x, names[x])) == 1, "the legend does not name x%d %s once"
                  % (x, names[x]))
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--examples", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--plot")
    ap.add_argument("script")
    args = ap.parse_args()
    try:
        return run(args)
    except Failure as e:
        print("FAIL %s: %s" % (args.script, e))
        return 1


if __name__ == "__main__":
    sys.exit(main())
