"""vornak-report: one self-contained HTML page of a fit of vornak_exchange or
vornak_binding, from its results file (--results FILE).

    vornak-report FILE.jsonl [-o report.html] [--record K | --all]

The page holds the run (program, data file, method, settings, how it ended,
iterations, ss, AIC, rank, tn - n), the parameter table (value, s.d., Wald
95 % interval and, where the record has them, the profile interval with its
verdict, and whether the parameter was held fixed), the correlation matrix,
per condition its domain and initial values with the fit panel (data and
the model's curves, with the record's bands: the confidence bands shaded
under the curves, the prediction intervals as bars, each named in the key
and explained on the page) and the weighted residuals, the integration
check and every warning of the fit.  With --all: a summary of every
record, one table per model and data file sorted by ss, with a waterfall
plot of ss against its sorted position, then the page of each table's best
record.

The plots are inline SVG drawn by gnuplot; the page is built from the
Jinja2 template vornak-report.html.j2 beside this package (in tools/ of
the source tree, share/vornak once installed), with autoescape on.  It
loads nothing: no script, no style sheet, no font, no image from anywhere,
and its Content-Security-Policy forbids them; it reads the same with
JavaScript off.

Exit status: 0 when the page is written, 1 when the results file holds no
readable record, gnuplot or Jinja2 is missing, or the page cannot be
written; 2 for wrong options.
"""

import math
import os
import re
import shutil
import tempfile

from . import VERSION
from . import bands
from . import plot as vp
from .cli import Parser, Problem, Usage, check_name, guarded, printable
from .gnuplot import deliver, gp_string, run_gnuplot
from .inputs import base_name
from .records import (as_float, check_record, parameter_label, pick_record, read_records,
                      whole)

PROG = "vornak-report"
# The page's template lies beside the package: in tools/ of the source tree,
# in share/vornak once installed.
TEMPLATE_FOLDER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEMPLATE = "vornak-report.html.j2"


# ---------------------------------------------------------------- numbers

def full(v):
    """Every digit of a number, for the title attribute."""
    f = as_float(v)
    return repr(f) if f is not None else "null"


def six(v):
    f = as_float(v)
    return "%.6g" % f if f is not None else "n/a"


def rounded(v, sd):
    """v rounded to two significant digits of sd (its place is that of sd's
    second digit); with sd null, 0 or not finite, six significant digits."""
    f, s = as_float(v), as_float(sd)
    if f is None:
        return "n/a"
    if s is None or s <= 0:
        return "%.6g" % f
    place = math.floor(math.log10(s)) - 1          # 10**place: sd's second digit
    if f != 0 and math.floor(math.log10(abs(f))) - place > 16:
        return "%.17g" % f                          # more digits than a double holds
    if -5 <= place <= 5:
        decimals = max(0, -place)
        text = "%.*f" % (decimals, round(f, -place))
        return "0" if float(text) == 0 and decimals == 0 else text
    # Far from 1: the mantissa with as many digits as that place leaves.
    top = math.floor(math.log10(abs(f))) if f != 0 else place
    digits = max(0, top - place)
    return "%.*e" % (digits, round(f, -place))


def two_digits(sd):
    """The s.d. itself to two significant digits, trailing zeros kept."""
    return rounded(sd, sd)


def interval(pair, sd, words=("n/a", "n/a")):
    """The two ends rounded to sd; an end that is null shows its word (a
    profile's: the word the record gives that side's end)."""
    if not isinstance(pair, list) or len(pair) != 2:
        return None
    return [{"text": rounded(v, sd) if as_float(v) is not None else word, "full": full(v)}
            for v, word in zip(pair, words)]


def side_words(prof):
    """The words the record gives the ends of a profile's two sides."""
    return tuple(printable(prof.get(side)) if isinstance(prof.get(side), str) else "n/a"
                 for side in ("down", "up"))


# ---------------------------------------------------------------- pieces

def species_name(x, model):
    return vp.variable_label(x, model)


def correlation(rec):
    """Rows of the correlation table: every entry with its text, full value,
    background colour and whether |r| > 0.95 off the diagonal."""
    names = [parameter_label(rec, p.get("name", "p[%d]" % (i + 1)))
             for i, p in enumerate(rec.get("parameters") or []) if isinstance(p, dict)]
    matrix = rec.get("correlation")
    if not isinstance(matrix, list) or not matrix:
        return names, []
    rows = []
    for i, row in enumerate(matrix):
        cells = []
        for k, r in enumerate(row if isinstance(row, list) else []):
            f = as_float(r)
            if f is None:
                cells.append({"text": "–", "full": "null", "colour": "#f4f4f4", "strong": False,
                              "light": False})
                continue
            a = min(1.0, abs(f))
            base = (214, 39, 40) if f > 0 else (31, 119, 180)
            rgb = tuple(round(255 - (255 - c) * a * 0.85) for c in base)
            text = "%.3f" % f
            cells.append({"text": "0.000" if text == "-0.000" else text, "full": repr(f),
                          "colour": "#%02x%02x%02x" % rgb,
                          "strong": i != k and abs(f) > 0.95, "light": a > 0.6})
        rows.append({"name": names[i] if i < len(names) else "p[%d]" % (i + 1), "cells": cells})
    return names, rows


def shown_sd(rec, p):
    """The s.d. of a parameter that the page shows and its intervals use:
    the report's, or under --sigma=known that of the known measurement
    errors (sd_undamped), which the record's ci95 rests on."""
    return p.get("sd_undamped") if bands.sigma_known(rec) else p.get("sd")


def parameter_rows(rec):
    profiles = rec.get("profiles") if isinstance(rec.get("profiles"), dict) else None
    by_name = {}
    if profiles and isinstance(profiles.get("parameters"), list):
        by_name = {p.get("name"): p for p in profiles["parameters"] if isinstance(p, dict)}
    provisional = bool(profiles) and profiles.get("provisional") is True
    rows = []
    for i, p in enumerate(rec.get("parameters") or []):
        if not isinstance(p, dict):
            continue
        sd = shown_sd(rec, p)
        prof = by_name.get(p.get("name"))
        # A parameter fitted as ln p: its interval is that of ln p, taken
        # back to p, which stays above 0.
        log_scale = p.get("scale") == "log"
        rows.append({
            "name": printable(parameter_label(rec, p.get("name", "p[%d]" % (i + 1)))),
            "value": rounded(p.get("value"), sd), "value_full": full(p.get("value")),
            "sd": two_digits(sd), "sd_full": full(sd),
            "wald": interval(p.get("ci95_log") if log_scale else p.get("ci95"), sd),
            "log_scale": log_scale,
            "determined": p.get("determined") is not False,
            "fixed": p.get("fixed") is True,
            "profile": interval(prof.get("ci95"), sd, side_words(prof)) if prof else None,
            "verdict": (printable(prof.get("verdict")) + (" (provisional)" if provisional else "")
                        if prof and prof.get("verdict") else None),
            "sides": (printable("%s / %s" % (prof.get("down"), prof.get("up")))
                      if prof and prof.get("down") is not None else None),
        })
    return rows


def recorded_dof(rec):
    """The degrees of freedom as the program counted them (tn less the free
    parameters), from the first section of the record that holds them."""
    for key in ("bands", "chi2", "profiles"):
        section = rec.get(key)
        if isinstance(section, dict) and whole(section.get("dof"), -10 ** 12, 10 ** 12):
            return section["dof"]
    return None


def run_rows(rec):
    settings = rec.get("settings") if isinstance(rec.get("settings"), dict) else {}
    tn, n = rec.get("tn"), rec.get("n")
    # The degrees of freedom count the free parameters, those not held.
    held = sum(1 for p in rec.get("parameters") or [] if p.get("fixed") is True)
    free = n - held if whole(n, -10 ** 12, 10 ** 12) else None
    dof = recorded_dof(rec)
    if dof is None and whole(tn, -10 ** 12, 10 ** 12) and free is not None:
        dof = tn - free  # a record from before the program wrote them
    rows = [
        ("program", "%s %s (model %s)" % (rec.get("program"), rec.get("version"), rec.get("model"))),
        ("data file", rec.get("data_file")),
        ("weights", rec.get("weight_type")),
        ("method", rec.get("method")),
        ("settings", "conv_ss %s, conv_p %s, damping %s, max loop %s"
         % (six(settings.get("conv_ss")), six(settings.get("conv_p")),
            six(settings.get("damping")) if settings.get("damping") is not None else "none",
            settings.get("max_loop"))),
        ("end", rec.get("end")),
        ("iterations", rec.get("iterations")),
        ("ss", six(rec.get("ss"))),
        ("AIC", six(rec.get("aic"))),
        ("rank", "%s of %s%s" % (rec.get("rank"), free, " free" if held else "")),
        ("tn − n", "%s (tn = %s, n = %s%s)" % (
            dof if dof is not None else "n/a", tn, free,
            " free, %d held" % held if held else "")),
    ]
    chi2 = chi2_text(rec)
    if chi2:
        rows.append(("χ²", chi2))
    if bands.sigma_known(rec):
        rows.append(("s.d.", sigma_known_text(rec)))
    return [{"label": a, "text": printable(b)} for a, b in rows]


def tail_text(c):
    """The upper tail p of the record's chi2, with the lower one where p
    rounds to 1."""
    p, lower = as_float(c.get("p")), as_float(c.get("p_lower"))
    if p is None:
        return "p n/a"
    if p > 0.999 and lower is not None:
        return "p = 1 − %.2g" % lower if lower >= 1e-300 else "p > 1 − 1e-300"
    return "p < 1e-300" if p < 1e-300 else "p = %.2g" % p


def chi2_text(rec):
    """Under weight type 3 the sum of squares as a chi-square, its tail and
    what a tail far out says of the stated s.d."""
    c = rec.get("chi2")
    if not isinstance(c, dict):
        return None
    text = "%s on %s degrees of freedom, %s" % (six(c.get("value")), c.get("dof"), tail_text(c))
    p = as_float(c.get("p"))
    if p is not None and p < 0.001:
        text += ": the residuals are larger than the stated s.d. of the data"
    elif p is not None and p > 0.999:
        text += ": the stated s.d. of the data are likely too large"
    return text


def sigma_known_text(rec):
    """What the s.d. and intervals of the page are under --sigma=known."""
    c = rec.get("chi2") if isinstance(rec.get("chi2"), dict) else {}
    value, dof = as_float(c.get("value")), c.get("dof")
    text = ("σ known: the file's s.d. are the measurement errors (--sigma=known); the s.d. and "
            "intervals below are √C(i,i) and value ∓ 1.96·s.d. (the normal quantile)")
    if value is not None and whole(dof, 1, 10 ** 12) and value >= 0:
        text += ("; the console's report prints its s.d. scaled by √(ss/(tn − n)) = %.3g"
                 % math.sqrt(value / dof))
    return text


def condition_rows(rec, model):
    out = []
    for k, c in enumerate(rec["conditions"], 1):
        x0 = c.get("initial_x") if isinstance(c.get("initial_x"), list) else []
        cp = c.get("c") if isinstance(c.get("c"), list) else []
        out.append({
            "number": k,
            "domain": "t0 = %s, tf = %s, dt = %s, %s steps" % (six(c.get("t0")), six(c.get("tf")),
                                                             six(c.get("dt")), c.get("steps")),
            "initial": [{"name": species_name(a, model), "text": six(v), "full": full(v)}
                        for a, v in enumerate(x0, 1)],
            "c": ", ".join("c[%d] = %s" % (j, six(v)) for j, v in enumerate(cp, 1)),
        })
    return out


def check_rows(rec):
    ic = rec.get("integration_check") if isinstance(rec.get("integration_check"), dict) else {}
    if not ic:
        return None
    return {"made": ic.get("made"), "max_change": six(ic.get("max_change")),
            "relative": six(ic.get("relative")), "fine_enough": ic.get("fine_enough"),
            "condition": ic.get("condition")}


# ---------------------------------------------------------------- plots

class Panels:
    """The SVG panels of a page, drawn by one gnuplot run."""

    def __init__(self):
        self.scripts = []   # (name, width, height, body)

    def add(self, width, height, body):
        name = "panel%d" % len(self.scripts)
        self.scripts.append((name, width, height, body))
        return name

    def draw(self):
        if not self.scripts:
            return {}
        folder = tempfile.mkdtemp(prefix="vornak-report.")
        try:
            parts = []
            for name, width, height, body in self.scripts:
                path = os.path.join(folder, name + ".svg")
                parts.append("reset\nset terminal svg size %d,%d font 'sans,11' noenhanced\n"
                             "set encoding utf8\nset output %s\n%sunset output\n"
                             % (width, height, gp_string(path), body))
            run_gnuplot("".join(parts), os.path.join(folder, self.scripts[-1][0] + ".svg"))
            out = {}
            for n, (name, _, _, _) in enumerate(self.scripts):
                with open(os.path.join(folder, name + ".svg"), "rb") as f:
                    out[name] = inline_svg(f.read().decode("utf-8", "replace"), "s%d" % n)
            return out
        except OSError as e:
            raise Problem("gnuplot wrote no picture: %s" % (e.strerror or e))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def inline_svg(text, prefix):
    """gnuplot's SVG made fit to stand inside the page: no XML prolog, its
    ids made unique in the page, and nothing that could run or load."""
    text = re.sub(r"<\?xml[^>]*\?>", "", text)
    text = re.sub(r"<!DOCTYPE[^>]*>", "", text)
    text = re.sub(r"<title>.*?</title>|<desc>.*?</desc>", "", text, flags=re.S)
    text = re.sub(r"\bid=(['\"])", r"id=\1%s-" % prefix, text)
    text = re.sub(r"href=(['\"])#", r"href=\1#%s-" % prefix, text)
    text = re.sub(r"url\(#", "url(#%s-" % prefix, text)
    if re.search(r"<script|\bon\w+\s*=|<image|<foreignObject", text, re.I):
        raise Problem("gnuplot's SVG holds a script or an image; it is not put into the page")
    return compact_markers(text.strip())


# One marker as gnuplot's SVG terminal draws it: the symbol, moved and
# scaled, in its colour.
MARKER = re.compile(r"<use xlink:href='(#[^']+)' transform='translate\(([-0-9.]+),([-0-9.]+)\) "
                    r"scale\(([0-9.]+)\)' color='([^']+)'/>\s*")


def compact_markers(text):
    """Runs of markers of one symbol, scale and colour as one group that
    scales and colours them, each marker by its position alone: the same
    picture in half the bytes (translate(X,Y) scale(S) on a marker is
    scale(S) on its group and the position X/S, Y/S)."""
    out, at, run = [], 0, []

    def close():
        if not run:
            return
        href, scale, colour = run[0][0]
        s = float(scale)
        out.append("<g transform='scale(%s)' color='%s'>" % (scale, colour) + "".join(
            "<use xlink:href='%s' x='%.3f' y='%.3f'/>" % (href, float(x) / s, float(y) / s)
            for _, x, y in run) + "</g>\n")
        del run[:]

    for m in MARKER.finditer(text):
        key = (m.group(1), m.group(4), m.group(5))
        if m.start() != at or (run and run[0][0] != key) or not float(key[1]) > 0:
            close()
            out.append(text[at:m.start()])
        if float(key[1]) > 0:
            run.append((key, m.group(2), m.group(3)))
        else:
            out.append(m.group(0))
        at = m.end()
    close()
    out.append(text[at:])
    return "".join(out)


def legend_lines(variables, model, drawn):
    """A key of the variables inside a fit panel, one entry each, and one
    of each kind of band among the series drawn."""
    entries = ["keyentry with lines lw 2 lc rgb '%s' title %s"
               % (vp.colour(x), gp_string(species_name(x, model))) for x in variables]
    return entries + bands.legend(drawn, vp.NEUTRAL, gp_string)


# The most points a panel of the page draws: beyond them a series is
# thinned (see thinned), so that the page stays small and quick to draw.
PANEL_POINTS = 4000


def thinned(points, most):
    """At most about `most` points of a series in time order: the points in
    most / 2 bins of equal count, each bin by its smallest and its largest
    value (in their order), so that the envelope of the series stays.  A
    point (t, value) has one value; a point of a band (t, lower, upper) or
    of a bar (t, calculated, lower, upper) is the smallest by its lower end
    and the largest by its upper end, so a band keeps its envelope too."""
    if len(points) <= most:
        return points
    bins = max(1, most // 2)
    low = 1 if len(points[0]) == 2 else -2
    out = []
    for b in range(bins):
        part = points[b * len(points) // bins:(b + 1) * len(points) // bins]
        if not part:
            continue
        lo = min(range(len(part)), key=lambda i: part[i][low])
        hi = max(range(len(part)), key=lambda i: part[i][-1])
        out += [part[i] for i in sorted({lo, hi})]
    return out


# What a point of each kind costs in the page, against a marker or a step
# of a line: a bar is a line with two ends.
POINT_COST = {"e": 3}


def panel_series(series, mine, kinds, most=PANEL_POINTS):
    """The panel's own series (those of `kinds` among `mine`), each thinned
    to its share of `most` points, a bar's share a third; (series, whether
    any was thinned)."""
    own = [series[n] for n in mine if series[n]["kind"] in kinds]
    share = max(2, most // max(1, len(own)))
    out = [dict(s, points=thinned(s["points"], max(2, share // POINT_COST.get(s["kind"], 1))))
           for s in own]
    return out, any(len(a["points"]) < len(s["points"]) for a, s in zip(out, own))


def condition_panels(panels, rec, model, series):
    """The fit panel and the residual panel of every condition, each with
    only its own series; the conditions whose series were thinned."""
    out, thin = [], []
    # The key of a page with bands names them too: its panels are wider,
    # the room for the key with them, so that it stays beside the plot.
    with_bands = any(s["kind"] in bands.KINDS for s in series)
    width, right = (860, 0.64) if with_bands else (720, 0.74)
    deviation = deviations(rec) if with_bands else {}
    for k in range(1, len(rec["conditions"]) + 1):
        mine = [n for n, s in enumerate(series) if s["cond"] == k]
        t0 = as_float(rec["conditions"][k - 1]["t0"])
        variables = sorted({series[n]["x"] for n in mine}, key=vp.var_order)
        times = [p[0] for n in mine for p in series[n]["points"]]
        fit_series, fit_thin = panel_series(series, mine, "co" + bands.KINDS)
        lines = vp.datablocks(fit_series) + [
            "set grid", "set border 3", "set tics nomirror",
            "set key outside right top vertical Left reverse noautotitle",
            "set lmargin 10", "set rmargin at screen %g" % right,
            "set format x '%g'", "set xlabel 'time t'",
        ]
        vp.fit_panel(lines, fit_series, range(len(fit_series)), k, t0, model, True, title=False,
                     times=times)
        lines[-1] = lines[-1] + "".join(", \\\n     " + e
                                        for e in legend_lines(variables, model, fit_series))
        fit = panels.add(width, 340, "\n".join(lines) + "\n")
        res_series, res_thin = panel_series(series, mine, "r")
        lines = vp.datablocks(res_series) + [
            "set grid", "set border 3", "set tics nomirror", "set key off",
            "set lmargin 10", "set rmargin at screen %g" % right,
        ]
        xlo, xhi = vp.span(times or [t0, t0 + 1.0])
        lines.append("set xrange [%.17g:%.17g]" % (xlo, xhi))
        vp.residual_panel(lines, res_series, range(len(res_series)), True)
        res = panels.add(width, 200, "\n".join(lines) + "\n")
        about, about_thin = None, False
        if any(series[n]["kind"] in bands.KINDS for n in mine):
            shifted = about_curves(series, mine, deviation, k)
            # Half the points of a panel: it repeats the fit panel's bands.
            about_series, about_thin = panel_series(shifted, range(len(shifted)),
                                                    "o" + bands.KINDS, PANEL_POINTS // 2)
            about = panels.add(width, 240, "\n".join(about_panel(about_series, xlo, xhi, right))
                               + "\n")
        out.append((fit, res, about))
        if fit_thin or res_thin or about_thin:
            thin.append(k)
    return out, thin


def deviations(rec):
    """{(condition, x): [(t0 + t, observed - calculated)]} of the record's
    residuals, in their order."""
    t0 = [as_float(c["t0"]) for c in rec["conditions"]]
    out = {}
    for r in rec["residuals"]:
        t, y, v = (as_float(r.get(key)) for key in ("t", "observed", "calculated"))
        if None not in (t, y, v) and abs(y - v) <= vp.LARGEST:
            out.setdefault((r["condition"], r["x"]), []).append((t0[r["condition"] - 1] + t, y - v))
    return out


def about_curves(series, mine, deviation, k):
    """Condition k's bands less its curves, each at the curve's own times,
    the prediction intervals less the calculated value and the observed
    values less it at the data points (`deviation`, of deviations()): the
    bands at their own scale, however narrow beside the curves."""
    curves = {series[n]["x"]: dict(series[n]["points"]) for n in mine
              if series[n]["kind"] == "c"}
    out = []
    for n in mine:
        s = series[n]
        if s["kind"] in "bf" and s["x"] in curves:
            at = curves[s["x"]]
            out.append(dict(s, points=[(t, lo - at[t], hi - at[t]) for t, lo, hi in s["points"]
                                       if t in at]))
        elif s["kind"] == "e":
            out.append(dict(s, points=[(t, 0.0, lo - v, hi - v) for t, v, lo, hi in s["points"]]))
    out += [{"kind": "o", "cond": k, "x": x, "points": sorted(deviation.get((k, x), []))}
            for x in sorted(curves)]
    return [s for s in out if s["points"]]


def about_panel(about, xlo, xhi, right):
    """The commands of the panel of the bands less the curves: the shades
    about 0, the bars over them, the observed markers on top."""
    lines = vp.datablocks(about) + [
        "set grid", "set border 3", "set tics nomirror", "set key off",
        "set lmargin 10", "set rmargin at screen %g" % right,
        "set format x '%g'", "set xlabel 'time t'",
        "set xrange [%.17g:%.17g]" % (xlo, xhi), "set yrange [*:*]", "set autoscale yfix",
        "set offsets 0, 0, graph 0.05, graph 0.05",
        "set ylabel \"less the\\nmodel's curve\"",
    ]
    plots = [vp.series_plot(n, about[n]) for kind in "fb" for n in range(len(about))
             if about[n]["kind"] == kind]
    plots.append("0 with lines lc rgb '#808080' notitle")
    plots += [vp.series_plot(n, about[n]) for kind in "eo" for n in range(len(about))
              if about[n]["kind"] == kind]
    lines.append("plot " + ", \\\n     ".join(plots))
    return lines


def profile_panels(panels, rec):
    """A panel for every parameter that was profiled (has walked points)."""
    try:
        profiled = vp.record_profiles(rec, "")
    except Problem:
        return []
    out = []
    for index, prof in enumerate(profiled):
        lines = ["set grid", "set border 3", "set tics nomirror", "set key off"]
        vp.profile_panel(lines, prof, rec, index)
        out.append(panels.add(400, 300, "\n".join(lines) + "\n"))
    return out


def waterfall_panel(panels, ss_sorted, best):
    points = [(j, v) for j, v in enumerate(ss_sorted, 1)]
    log = all(v > 0 for _, v in points)
    lines = ["set grid", "set border 3", "set tics nomirror", "set key off",
             "set xlabel 'start, sorted by ss'", "set ylabel 'ss'",
             "set xrange [0.5:%g]" % (len(points) + 0.5)]
    if log:
        lines.append("set logscale y")
    lines += ["$w << EOD"] + ["%d %.17g" % p for p in points] + ["EOD"]
    plots = ["$w using 1:2 with linespoints lw 1.5 pt 7 ps 0.8 lc rgb '#1f77b4' notitle"]
    if best is not None:
        plots.append("%.17g with lines lc rgb '#2ca02c' dt 2 notitle" % best)
    lines.append("plot " + ", ".join(plots))
    return panels.add(720, 300, "\n".join(lines) + "\n")


# ---------------------------------------------------------------- pages

# What each kind of band means, one sentence each.
BAND_MEANINGS = {
    "b": "Where the model's curve lies with 95 % confidence at each time by itself "
         "(pointwise, not for the whole curve at once), from the parameters' covariance "
         "carried through the linearised model",
    "f": "The envelope of the curves of every profile point within the threshold Δ, an inner "
         "approximation that does not rest on the linearisation: it is narrower than a full "
         "95 % band and holds the true curve less often than 95 % of the time",
    "e": "Where a new measurement at that data point would fall with 95 % probability: the "
         "curve's own uncertainty together with the s.d. of a measurement under the fit's "
         "weights",
}


def band_rows(rec, series, model):
    """The kinds of band drawn on the page, each with its label, what it
    means, what it rests on and where it is widest (a band narrower than
    the curve's line is hidden under it)."""
    rows = []
    for kind in bands.KINDS:
        drawn = [s for s in series if s["kind"] == kind]
        if not drawn:
            continue
        basis = None
        b = rec.get("bands") if isinstance(rec.get("bands"), dict) else {}
        if kind in "be" and as_float(b.get("quantile")) is not None and bands.sigma_known(rec):
            basis = "normal quantile %s, σ known" % six(b.get("quantile"))
        elif kind in "be" and as_float(b.get("quantile")) is not None:
            basis = "t quantile %s" % six(b.get("quantile"))
            if whole(b.get("dof"), 0, 10 ** 12):
                basis += " with %d degrees of freedom" % b["dof"]
        if basis is not None:
            if isinstance(b.get("parameters"), list) and b["parameters"]:
                basis += ", over %s" % ", ".join(printable(p) for p in b["parameters"])
        band = (rec.get("profiles") or {}).get("band") if kind == "f" else None
        if isinstance(band, dict):
            basis = "%s profile point%s" % (band.get("points"),
                                            "" if band.get("points") == 1 else "s")
            if isinstance(band.get("parameters"), list) and band["parameters"]:
                basis += " of %s" % ", ".join(printable(p) for p in band["parameters"])
            basis += ", and the fit's own curve"
        width, x, k = max((p[-1] - p[-2], s["x"], s["cond"]) for s in drawn for p in s["points"])
        rows.append({"kind": kind, "label": drawn[0]["label"], "meaning": BAND_MEANINGS[kind],
                     "basis": basis, "widest": "%s from end to end (%s, condition %d)"
                     % ("%.2g" % width, species_name(x, model), k)})
    return rows


def record_page(panels, rec, path):
    """What the template needs of one record (panels still to be drawn)."""
    model = vp.named(vp.record_model(rec), rec)
    notes = []
    band_notes = []
    series = vp.results_series(rec, None, quiet=True, notes=band_notes)
    if vp.record_curves(rec, []) is None:
        notes.append("This record was written before the results file kept the model's "
                     "curves: the calculated values at the data points are joined by "
                     "straight lines.")
    warnings = rec.get("warnings")
    if not isinstance(warnings, list):
        notes.append("This record was written before the results file kept the fit's "
                     "warnings: those on standard error of the run are not here.")
        warnings = []
    profiles = rec.get("profiles") if isinstance(rec.get("profiles"), dict) else None
    names, corr = correlation(rec)
    drawn_bands = band_rows(rec, series, model)
    notes += [n[0].upper() + n[1:] + "." for n in band_notes]
    panels_of_conditions, thin = condition_panels(panels, rec, model, series)
    if thin:
        notes.append("The plots of condition%s %s show the data thinned to at most %d points "
                     "a panel: each of a series' bins by its smallest and largest value, so "
                     "that the envelope stays; the record holds every point."
                     % ("s" if len(thin) > 1 else "", ", ".join(str(k) for k in thin),
                        PANEL_POINTS))
    return {
        "number": rec["_number"], "line": rec["_line"], "file": path,
        "title": vp.record_title(rec),
        "run": run_rows(rec),
        "parameters": parameter_rows(rec),
        "sigma_known": bands.sigma_known(rec),
        "has_profiles": profiles is not None,
        "profile_info": ({"ss_min": six(profiles.get("ss_min")), "delta": six(profiles.get("delta")),
                          "dof": profiles.get("dof"), "provisional": profiles.get("provisional") is True,
                          "better": profiles.get("better_fit")} if profiles else None),
        "has_fixed": any(isinstance(p, dict) and p.get("fixed") is True
                         for p in rec.get("parameters") or []),
        "corr_names": [printable(n) for n in names], "corr": corr,
        "conditions": condition_rows(rec, model),
        "panels": panels_of_conditions,
        "bands": drawn_bands,
        "profile_panels": profile_panels(panels, rec),
        "check": check_rows(rec),
        "warnings": [printable(w) for w in warnings if isinstance(w, str)],
        "notes": notes,
    }


def summary(panels, records, path):
    """One table per model and data file, sorted by ss, with its waterfall."""
    groups = {}
    for k, (line, rec) in enumerate(records, 1):
        key = (printable(rec.get("model")), printable(rec.get("data_file")))
        groups.setdefault(key, []).append((k, line, rec))
    out = []
    for (model, data_file), members in groups.items():
        members.sort(key=lambda m: (as_float(m[2].get("ss")) is None,
                                    as_float(m[2].get("ss")) or 0.0, m[0]))
        ss = [as_float(m[2].get("ss")) for m in members if as_float(m[2].get("ss")) is not None]
        best = ss[0] if ss else None
        near = sum(1 for v in ss if best is not None
                   and abs(v - best) <= 1e-6 * max(abs(best), 1e-300))
        rows = [{"number": k, "line": line, "method": printable(rec.get("method")),
                 "end": printable(rec.get("end")), "iterations": rec.get("iterations"),
                 "ss": six(rec.get("ss")), "ss_full": full(rec.get("ss")),
                 "aic": six(rec.get("aic")), "rank": rec.get("rank"), "n": rec.get("n"),
                 "start": " ".join(six(v) for v in rec.get("initial_p") or []
                                   if not isinstance(rec.get("initial_p"), str)),
                 "best": best is not None and as_float(rec.get("ss")) is not None
                 and abs(as_float(rec.get("ss")) - best) <= 1e-6 * max(abs(best), 1e-300)}
                for k, line, rec in members]
        out.append({"model": model, "data_file": data_file, "rows": rows, "count": len(members),
                    "near": near, "with_ss": len(ss),
                    "waterfall": waterfall_panel(panels, ss, best) if ss else None,
                    "best_record": members[0] if ss else None})
    return out


def render(context):
    try:
        import jinja2
    except ImportError:
        raise Problem("the page needs Jinja2 (Debian: apt-get install -y python3-jinja2)")
    folder = TEMPLATE_FOLDER
    if not os.path.isfile(os.path.join(folder, TEMPLATE)):
        raise Problem("the page template %s is not in %s" % (TEMPLATE, folder))
    env = jinja2.Environment(loader=jinja2.FileSystemLoader(folder), autoescape=True,
                             undefined=jinja2.StrictUndefined, trim_blocks=True,
                             lstrip_blocks=True)
    try:
        return env.get_template(TEMPLATE).render(**context)
    except jinja2.TemplateError as e:
        raise Problem("the page template %s: %s" % (TEMPLATE, e))


def build(args):
    check_name(args.output, "the file name", "rename the file")
    records = read_records(args.file)
    panels = Panels()
    pages, groups = [], None
    if args.all:
        if args.record is not None:
            raise Usage("--record and --all exclude each other")
        groups = summary(panels, records, args.file)
        chosen = [g["best_record"] for g in groups if g["best_record"]]
        for k, line, rec in chosen:
            rec["_number"], rec["_line"] = k, line
            check_record(rec, "%s:%d" % (args.file, line))
            pages.append(rec)
    else:
        k = pick_record(records, args.file, args.record)
        line, rec = records[k - 1]
        check_record(rec, "%s:%d" % (args.file, line))
        rec["_number"], rec["_line"] = k, line
        pages.append(rec)
    contexts = [record_page(panels, rec, args.file) for rec in pages]
    svgs = panels.draw()
    title = args.title or ("%s: %s" % (os.path.basename(args.file),
                                       "all records" if args.all else
                                       "record %d" % pages[0]["_number"]))
    base = base_name(args.file)
    default = base + ("_all.html" if args.all else "_%d.html" % pages[0]["_number"])
    return title, contexts, groups, svgs, args.output or default


def markup():
    try:
        from markupsafe import Markup
    except ImportError:
        from jinja2 import Markup
    return Markup


def run(argv):
    ap = Parser(prog=PROG, description="Write one self-contained HTML page of a fit from "
                   "its results file (JSON Lines of vornak_exchange or vornak_binding).",
                   epilog="Example: vornak-report fits.jsonl -o fit.html.  Manual: man "
                   "vornak-report; document: doc/page.md beside the README "
                   "(share/doc/vornak when installed).")
    ap.add_argument("file", help="results file written with --results")
    ap.add_argument("-o", "--output", help="page to write (default: FILE_K.html, K the "
                    "record, or FILE_all.html)")
    ap.add_argument("--record", type=int, metavar="K", help="the record, 1 for the first, -1 "
                    "for the last (default)")
    ap.add_argument("--all", action="store_true", help="a summary of every record, by model "
                    "and data file, with the page of each one's best fit")
    ap.add_argument("--title", help="the page's title")
    ap.add_argument("--version", action="version", version="%s %s" % (PROG, VERSION))
    args = ap.parse_args(argv)
    if args.record == 0:
        raise Usage("--record counts from 1 (or from -1 backwards)")
    check_name(args.file, "the file name", "rename the file")
    try:
        import jinja2  # noqa: F401
    except ImportError:
        raise Problem("the page needs Jinja2 (Debian: apt-get install -y python3-jinja2)")
    title, contexts, groups, svgs, output = build(args)
    Markup = markup()
    svgs = {name: Markup(svg) for name, svg in svgs.items()}
    page = render({"title": printable(title), "records": contexts, "groups": groups,
                   "svg": svgs, "source": printable(os.path.basename(args.file)),
                   "version": VERSION})
    folder = tempfile.mkdtemp(prefix="vornak-report.")
    try:
        made = os.path.join(folder, "page.html")
        with open(made, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(page)
        deliver(made, output)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("wrote %s" % output)
    return 0


def main(argv):
    return guarded(run, argv, PROG)
