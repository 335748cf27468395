"""vornak-plot: draw a graphic-data file or a fit result of vornak_exchange /
vornak_binding with gnuplot.

Graphic-data file.  A row of blocks, each ended by an empty line.  Every pass
of the "Graphic data" dialog writes, when asked to, the observed data (one
block per condition, lines "t y1 y2 ...", t counted from the condition's t0)
and then one calculated course (lines "t x[s1] x[s2] ...", t including t0, for
the state variables selected in that pass).  The numbers alone do not say
which block is which, so this tool takes that from the options:

  --data FILE     the observed-data file of the run: blocks that hold exactly
                  its data points (count and times) are observed, the others
                  calculated; its column list names the observed columns.
  --observed N    the first N blocks are the observed data of conditions
                  1..N, every later block a calculated course.
  --layout LIST   every block named: oK for the observed data of condition K,
                  cK for the calculated course of condition K, e.g.
                  o1,o2,o3,c1,c2,c3.
  (none)          every block is drawn as an unnamed block, with a hint.

Nor do the numbers say which state variables a pass selected.  --calc-x names
them; without it, calculated columns as many as the observed ones are taken
to be the observed variables (said on standard error), and any other count is
drawn as "column 1", "column 2" ... with a hint.

Observed values are drawn as markers, calculated courses as lines.  Each
state variable has one colour, each condition one marker and one dash style;
the legend names every variable once by its species (--model) and every
condition once.  --t0 K:VALUE moves the observed points of condition K to
absolute time, where the calculated course lies.

Fit result.  With --results FILE one record (one JSON object per line, the
last one unless --record says otherwise) is drawn: for every condition a
panel of observed points and calculated curves over absolute time, and under
it a panel of the weighted residuals.  The curves are the record's `curves`
(the model along its integration steps), or come from the calculated courses
of a graphic-data file given with --data (or as FILE); a record without
curves has its calculated values at the data points joined by straight lines.
The record's bands are drawn with them (see bands.py): the confidence bands
shaded under the curves, the prediction intervals as bars at the data
points, each named in the legend; a record without them is drawn without,
with a line on standard error saying why.
Lines of the results file that are not a record are skipped with a warning.

With --profiles FILE the profile likelihoods of a record are drawn, one panel
per parameter.

Names of files and titles given on the command line must hold no control
characters: gnuplot reads a line break as the end of a command.  Texts read
from a record or a data file go into the script through gp_string() alone,
which shows their control characters as '?' and quotes the rest.

Exit status: 0 when the pictures are written, 1 for a file that cannot be
read or written, does not fit the options, or when gnuplot is missing or
fails, 2 for wrong options.
"""
import math
import os
import sys

from . import VERSION
from . import bands
from .cli import Parser, Problem, Usage, check_name, guarded, printable, warn
from .datafile import read_blocks, read_data_file
from .gnuplot import draw, gp_string, terminal_head
from .inputs import base_name
from .records import as_float, finite, model_names, parameter_label, read_record


PROG = "vornak-plot"
# Colour of state variable x[i]: COLOURS[(i - 1) % len(COLOURS)].
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b",
           "#e377c2", "#17becf", "#bcbd22", "#7f7f7f", "#000080", "#008080"]
# Colours of columns whose state variable is not known: greys and browns,
# none of them a variable's colour, so that no column looks like a species.
COLUMN_COLOURS = ["#000000", "#6b6b6b", "#a0522d", "#556b2f", "#483d8b", "#b8860b",
                  "#2f4f4f", "#800000"]
# Marker and dash style of condition k: entry (k - 1) % 10.  Filled circle,
# square, triangle up, triangle down, diamond, pentagon, then open ones.
MARKERS = [7, 5, 9, 11, 13, 15, 6, 4, 8, 12]
DASHES = ["1", "2", "3", "4", "5", "(16,6)", "(4,8)", "(16,4,2,4,2,4)", "(24,8)",
          "(8,4,8,12)"]
NEUTRAL = "#404040"   # the condition entries of the legend

# Species of each state variable, as the manual pages of the programs name
# them, and what the y axis of the observed values shows.
MODELS = {
    "binding": {
        "species": {1: "free A", 2: "complex AB", 3: "complex AB2", 4: "free B",
                    5: "signal"},
        "ylabel": "concentration, signal",
    },
    "exchange": {
        "species": {1: "species 1", 2: "species 2", 3: "species 3 (monomer)",
                    4: "species 4 (monomer)", 5: "species 3 (total)",
                    6: "species 4 (total)"},
        "ylabel": "concentration (monomer units)",
    },
}
GENERIC_YLABEL = "state variables x[i]"
# Larger magnitudes are left out of a picture: gnuplot's axis arithmetic
# overflows near the end of the double range.
LARGEST = 1e300


def number_list(text, what):
    try:
        values = [int(v) for v in text.split(",") if v.strip() != ""]
    except ValueError:
        raise Usage("%s must be numbers separated by commas, not %r" % (what, text))
    if not values or min(values) < 1:
        raise Usage("%s must be positive numbers separated by commas, not %r" % (what, text))
    return values


def same_times(rows, times):
    return len(rows) == len(times) and all(
        abs(r[0] - t) <= 1e-5 * max(1.0, abs(t)) for r, t in zip(rows, times))


def assign_roles(blocks, args, data):
    """Sets kind ('o' observed, 'c' calculated, 'u' unnamed) and condition
    (for unnamed blocks their number) of every block."""
    if args.layout:
        names = [v.strip() for v in args.layout.split(",") if v.strip()]
        if len(names) != len(blocks):
            raise Problem("--layout names %d blocks; the file has %d" % (len(names), len(blocks)))
        for b, name in zip(blocks, names):
            if len(name) < 2 or name[0] not in "oc" or not name[1:].isdigit() or int(name[1:]) < 1:
                raise Problem("--layout entry %r is not oK or cK" % name)
            b["kind"], b["cond"] = name[0], int(name[1:])
        return
    if args.observed is not None:
        if args.observed > len(blocks):
            raise Problem("--observed %d, but the file has %d blocks" % (args.observed, len(blocks)))
        calc = 0
        for i, b in enumerate(blocks):
            if i < args.observed:
                b["kind"], b["cond"] = "o", i + 1
            else:
                calc += 1
                b["kind"], b["cond"] = "c", calc
        return
    if data:
        # A run of blocks matching the data file's conditions one by one is
        # an observed block; everything else is a calculated course.
        nc, i, calc = len(data["times"]), 0, 0
        while i < len(blocks):
            run = blocks[i:i + nc]
            if len(run) == nc and all(same_times(b["rows"], t) for b, t in zip(run, data["times"])):
                for k, b in enumerate(run, 1):
                    b["kind"], b["cond"] = "o", k
                i += nc
                continue
            calc += 1
            blocks[i]["kind"], blocks[i]["cond"] = "c", calc
            i += 1
        return
    # Observed data may start at t = 0 like any course: nothing in the
    # numbers tells the kinds apart, so none is guessed.
    for n, b in enumerate(blocks, 1):
        b["kind"], b["cond"] = "u", n
    warn("the %d blocks are drawn unnamed (block 1, block 2 ...): name them with --data "
         "FILE (the run's observed-data file), --observed N or --layout LIST" % len(blocks))


def is_column(var):
    return isinstance(var, str)


def var_order(var):
    if is_column(var):
        return (1, var.startswith("observed"), int(var.split()[-1]))
    return (0, False, var)


def colour(var):
    if is_column(var):
        return COLUMN_COLOURS[(int(var.split()[-1]) - 1 + 4 * var.startswith("observed"))
                              % len(COLUMN_COLOURS)]
    return COLOURS[(var - 1) % len(COLOURS)]


def marker(cond):
    return MARKERS[(cond - 1) % len(MARKERS)]


def dash(cond):
    return DASHES[(cond - 1) % len(DASHES)]


class Naming(str):
    """The model of a picture: its name among MODELS (or "") and the labels
    that the record's model_info gives its state variables."""
    species = {}


def named(model, rec):
    out = Naming(model or "")
    out.species = model_names(rec)[0]
    return out


def variable_label(var, model):
    if is_column(var):
        return var
    if var in getattr(model, "species", {}):
        return model.species[var]
    species = MODELS[model]["species"].get(var) if model else None
    return "x%d %s" % (var, species) if species else "x%d" % var


def ylabel(model):
    return MODELS[model]["ylabel"] if model else GENERIC_YLABEL


def parse_t0(items):
    """{condition: t0} from entries K:VALUE (each may hold several, comma-separated)."""
    t0 = {}
    for item in items or []:
        for part in item.split(","):
            if not part.strip():
                continue
            try:
                k, value = part.split(":")
                k, value = int(k), float(value)
                if k < 1 or not math.isfinite(value):
                    raise ValueError
            except ValueError:
                raise Usage("--t0 takes K:VALUE with a condition K >= 1 and a finite "
                            "time, not %r" % part)
            t0[k] = value
    return t0


def drawable(v):
    return isinstance(v, float) and math.isfinite(v) and abs(v) <= LARGEST


def graphic_series(blocks, args, data, t0):
    """Series {kind, cond, x, points} of the blocks, in file order: 'o' for
    observed values (moved by the condition's t0), 'c' for calculated ones,
    'u' for unnamed blocks.  x is the state variable, or the text "column J"
    where the column's variable is not known."""
    obs_x = number_list(args.obs_x, "--obs-x") if args.obs_x else (data["obx"] if data else None)
    calc_x = number_list(args.calc_x, "--calc-x") if args.calc_x else None
    if args.conditions:
        conds = number_list(args.conditions, "--conditions")
        courses = [b for b in blocks if b["kind"] == "c"]
        if len(conds) != len(courses):
            raise Problem("--conditions names %d courses; the file has %d"
                          % (len(conds), len(courses)))
        for b, k in zip(courses, conds):
            b["cond"] = k
    out, seen_obs, notes = [], set(), []

    def note(text):
        if text not in notes:
            notes.append(text)

    for b in blocks:
        if not b["rows"]:
            continue
        ncol = len(b["rows"][0]) - 1
        if b["kind"] == "u":
            names = ["column %d" % j for j in range(1, ncol + 1)]
        elif b["kind"] == "o":
            names, label = obs_x, "--obs-x"
            if names is None:
                names = ["observed column %d" % j for j in range(1, ncol + 1)]
                note("the observed columns are drawn as observed column 1, 2 ...: name their "
                     "state variables with --obs-x LIST or --data FILE")
        else:
            names, label = calc_x, "--calc-x"
            if names is None and obs_x and len(obs_x) == ncol:
                names = obs_x
                note("the calculated columns are taken to be the observed %s, since their "
                     "count matches; give --calc-x LIST if the Graphic data pass selected "
                     "others" % ",".join("x%d" % x for x in obs_x))
            elif names is None:
                names = ["column %d" % j for j in range(1, ncol + 1)]
                note("the calculated columns are drawn as column 1, 2 ...: name them with "
                     "--calc-x LIST, the selection typed in the Graphic data pass")
        if b["kind"] != "u" and len(names) != ncol:
            raise Problem("the block at line %d has %d value columns; %s names %d"
                          % (b["line"], ncol, label, len(names)))
        shift = t0.get(b["cond"], 0.0) if b["kind"] == "o" else 0.0
        for j, x in enumerate(names, 1):
            key = (b["cond"], x)
            if b["kind"] == "o":
                # Every pass may repeat the same observed data: draw it once.
                if key in seen_obs:
                    continue
                seen_obs.add(key)
            points = [(r[0] + shift, r[j]) for r in b["rows"]
                      if drawable(r[0] + shift) and drawable(r[j])]
            if points:
                out.append({"kind": b["kind"], "cond": b["cond"], "x": x, "points": points})
    for text in notes:
        warn(text)
    return out


def record_model(rec):
    for name in (rec.get("model"), rec.get("program")):
        if isinstance(name, str):
            for model in MODELS:
                if name == model or name.endswith("_" + model):
                    return model
    return None


def record_data_times(rec):
    """The data times of every condition, and the observed variables, in the
    form read_data_file gives, so that a graphic-data file's observed blocks
    are recognised by them."""
    xs, times = [], []
    for r in rec["residuals"]:
        if r["x"] not in xs:
            xs.append(r["x"])
    for k in range(1, len(rec["conditions"]) + 1):
        times.append([as_float(r.get("t")) for r in rec["residuals"]
                      if r["condition"] == k and r["x"] == (xs[0] if xs else None)])
    return {"obx": xs, "times": times}


def record_curves(rec, variables):
    """Series 'c' of the record's curves for the given state variables, or
    None when the record holds no curves (it was written before they were
    kept)."""
    curves = rec.get("curves")
    if not isinstance(curves, list):
        return None
    out = []
    for k, cur in enumerate(curves, 1):
        if not isinstance(cur, dict) or not isinstance(cur.get("t"), list) \
                or not isinstance(cur.get("x"), list):
            continue
        k = cur.get("condition", k)
        for x in variables:
            if not 1 <= x <= len(cur["x"]) or not isinstance(cur["x"][x - 1], list):
                continue
            points = [(as_float(t), as_float(v)) for t, v in zip(cur["t"], cur["x"][x - 1])]
            points = [p for p in points if p[0] is not None and p[1] is not None
                      and abs(p[0]) <= LARGEST and abs(p[1]) <= LARGEST]
            if points:
                out.append({"kind": "c", "cond": k, "x": x, "points": points})
    return out


NO_CURVES = ("the record holds no curves (it was written before the results file kept "
             "them): the calculated values at the data points are joined by straight lines")


def results_series(rec, courses, quiet=False, notes=None):
    """Series of a record: 'o' observed at t0 + t, 'r' weighted residuals at
    t0 + t, and 'c' the calculated curves: the given courses, the record's
    curves, or the calculated values at the data points joined in time
    order; then the record's bands (see bands.py).  What is not drawn of
    the bands, and why, goes into `notes`, or without it onto standard
    error."""
    t0 = [as_float(c["t0"]) for c in rec["conditions"]]
    obs, res, calc = {}, {}, {}

    def put(table, key, t, v):
        v = as_float(v)
        if v is not None and abs(v) <= LARGEST and abs(t) <= LARGEST:
            table.setdefault(key, []).append((t, v))

    for r in rec["residuals"]:
        key = (r["condition"], r["x"])
        t = as_float(r.get("t"))
        if t is None:
            continue
        at = t0[r["condition"] - 1] + t
        put(obs, key, at, r.get("observed"))
        put(res, key, at, r.get("residual"))
        tm = as_float(r.get("t_model"))
        put(calc, key, tm if tm is not None else at, r.get("calculated"))
    out = []
    curves = None
    if courses is None:
        curves = record_curves(rec, sorted({x for _, x in obs} | {x for _, x in calc}))
        if curves is None and not quiet:
            warn(NO_CURVES)
    if courses is not None:
        out += [s for s in courses if s["kind"] == "c"]
    elif curves is not None:
        out += curves
    else:
        out += [{"kind": "c", "cond": k[0], "x": k[1], "points": sorted(p)}
                for k, p in calc.items()]
    out += [{"kind": "o", "cond": k[0], "x": k[1], "points": p} for k, p in obs.items()]
    out += [{"kind": "r", "cond": k[0], "x": k[1], "points": p} for k, p in res.items()]
    shaded, said = bands.band_series(rec, sorted({x for _, x in obs} | {x for _, x in calc}),
                                     LARGEST)
    if notes is not None:
        notes += said
    else:
        for text in said:
            warn(text)
    return out + shaded


def number_text(v):
    return "%g" % v if finite(v) else "n/a"


def record_title(rec):
    parts = []
    if isinstance(rec.get("data_file"), str):
        parts.append(rec["data_file"])
    method = rec.get("method") if isinstance(rec.get("method"), str) else "fit"
    head = "%s: ss = %s, AIC = %s" % (method, number_text(rec.get("ss")),
                                      number_text(rec.get("aic")))
    if isinstance(rec.get("end"), str):
        head += " (%s)" % rec["end"]
    if bands.sigma_known(rec):
        head += ", σ known"
    parts.append(head)
    return printable("   ".join(parts))


# ---------------------------------------------------------------- gnuplot

KIND_NAMES = {"o": "observed", "c": "calculated", "r": "weighted residual", "u": "unnamed",
              "b": "linearised confidence band", "f": "confidence band from profiles",
              "e": "prediction interval"}


def series_name(s):
    what = s["x"] if is_column(s["x"]) else "x%d" % s["x"]
    return "# %s %s, %s %d" % (KIND_NAMES[s["kind"]], what,
                               "block" if s["kind"] == "u" else "condition", s["cond"])


def datablocks(all_series):
    lines = []
    for n, s in enumerate(all_series):
        lines.append(series_name(s))
        lines.append("%s << EOD" % bands.block(n, s))
        lines += [" ".join("%.17g" % v for v in p) for p in s["points"]]
        lines.append("EOD")
    return lines


def series_plot(n, s):
    x, cond = s["x"], s["cond"]
    if s["kind"] in bands.KINDS:
        return ", \\\n     ".join(bands.plots(n, s, colour(x)))
    if s["kind"] == "c":
        return ("$s%d using 1:2 with lines lw 2 lc rgb '%s' dt %s notitle"
                % (n, colour(x), dash(cond)))
    if s["kind"] == "u":
        return ("$s%d using 1:2 with linespoints lw 1 pt %d ps 0.8 lc rgb '%s' dt %s notitle"
                % (n, marker(cond), colour(x), dash(cond)))
    return ("$s%d using 1:2 with points pt %d ps 1.1 lc rgb '%s' notitle"
            % (n, marker(cond), colour(x)))


def legend_entries(variables, conds, model, with_points, what="condition"):
    """One entry per variable (its colour) and one per condition (its marker,
    when points are drawn, and its dash style), each named once."""
    out = ["keyentry with lines lw 2 lc rgb '%s' title %s"
           % (colour(x), gp_string(variable_label(x, model))) for x in variables]
    style = "linespoints lw 1.5 pt %d ps 1.1" if with_points else "lines lw 1.5"
    out += [("keyentry with " + style + " dt %s lc rgb '%s' title %s")
            % ((marker(k),) * with_points + (dash(k), NEUTRAL, gp_string("%s %d" % (what, k))))
            for k in conds]
    return out


def key_title(all_series):
    # A fixed text, so it may take a double-quoted string with its line break.
    kinds = {s["kind"] for s in all_series}
    if "u" in kinds:
        return "'unnamed blocks'"
    if "o" in kinds and "c" in kinds:
        return '"markers: observed\\nlines: calculated"'
    return "'markers: observed'" if "o" in kinds else "'lines: calculated'"


def graphic_script(all_series, title, model):
    """The single-panel plot of a graphic-data file."""
    variables = sorted({s["x"] for s in all_series}, key=var_order)
    conds = sorted({s["cond"] for s in all_series})
    # Calculated lines first, observed markers on top of them.
    order = sorted(range(len(all_series)), key=lambda n: all_series[n]["kind"] == "o")
    plots = [series_plot(n, all_series[n]) for n in order]
    unnamed = any(s["kind"] == "u" for s in all_series)
    plots += legend_entries(variables, conds, model,
                            any(s["kind"] in "ou" for s in all_series),
                            "block" if unnamed else "condition")
    lines = datablocks(all_series) + [
        "set xlabel 'time t'",
        "set ylabel %s" % gp_string(ylabel(model)),
        "set title %s" % gp_string(title),
        "set key outside right top vertical Left reverse noautotitle title %s"
        % key_title(all_series),
        "set grid",
        "set border 3",
        "set tics nomirror",
        "set autoscale yfix",
        "set offsets 0, 0, graph 0.04, graph 0.04",
        "plot " + ", \\\n     ".join(plots),
    ]
    return "\n".join(lines) + "\n"


def span(values):
    lo, hi = min(values), max(values)
    if hi <= lo:
        pad = max(abs(lo), 1.0) * 0.05
        return lo - pad, hi + pad
    pad = (hi - lo) * 0.03
    return lo - pad, hi + pad


def legend_pixels(variables, model, labels=()):
    """Width in pixels of the legend strip: the longest entry and the key
    title at about 7 pixels a character, and the sample line."""
    longest = max([len(variable_label(x, model)) for x in variables] + [len("condition 10")]
                  + [min(len(t), 60) for t in labels])
    return 70 + 7 * longest


def results_layout(nc, width, height, legend_px):
    """Screen boxes (left, right, bottom, top) of every condition's fit panel
    and residual panel, and of the legend strip."""
    cols = min(nc, 3)
    rows = (nc + cols - 1) // cols
    legend_w = min(0.3, float(legend_px) / width)
    title_h = 45.0 / height
    px, py = 1.0 / width, 1.0 / height
    cw, ch = (1.0 - legend_w) / cols, (1.0 - title_h) / rows
    boxes = []
    for k in range(nc):
        r, c = divmod(k, cols)
        x0, y1 = c * cw, 1.0 - title_h - r * ch
        y0 = y1 - ch
        # Room below for the tic labels and "time t", above for the title.
        left, right = x0 + 85 * px, x0 + cw - 15 * px
        bottom, top = y0 + 50 * py, y1 - 30 * py
        split = bottom + 0.3 * (top - bottom)
        fit = (left, right, split + 8 * py, top)
        res = (left, right, bottom, split - 8 * py)
        boxes.append((fit, res))
    legend = (1.0 - legend_w, 1.0, 0.0, 1.0 - title_h)
    return boxes, legend


def residual_axis(values):
    """A y axis symmetric about 0 with a tic at 0 and one or two either side."""
    top = max([abs(v) for v in values] + [0.0]) * 1.15
    # Residuals of a few units in the last place of 0 get an axis of their
    # own scale where the double range allows one; below that, of 1e-300.
    top = max(top, 1e-300) if top > 0 else 1.0
    step = 10.0 ** math.floor(math.log10(top / 2))
    for factor in (1, 2, 5, 10):
        if top / (factor * step) <= 2:
            step *= factor
            break
    return ["set yrange [%.17g:%.17g]" % (-top, top), "set ytics %.17g" % step,
            "set offsets 0, 0, 0, 0"]


def margins(box):
    left, right, bottom, top = box
    return ["set lmargin at screen %.5f" % left, "set rmargin at screen %.5f" % right,
            "set bmargin at screen %.5f" % bottom, "set tmargin at screen %.5f" % top]


def fit_panel(lines, all_series, mine, k, t0, model, with_ylabel, title=True, times=None):
    """Commands of condition k's fit panel (observed points over curves);
    the time axis spans `times`, by default those of the series drawn."""
    if times is None:
        times = [p[0] for n in mine for p in all_series[n]["points"]]
    xlo, xhi = span(times or [t0, t0 + 1.0])
    lines += [
        "set xrange [%.17g:%.17g]" % (xlo, xhi),
        "set yrange [*:*]",
        "set autoscale yfix",
        "set ytics autofreq",
        "set offsets 0, 0, graph 0.05, graph 0.05",
        "set ylabel %s offset 0, 0" % gp_string(ylabel(model) if with_ylabel else ""),
        "set title %s" % gp_string("condition %d (t0 = %g)" % (k, t0)) if title else "unset title",
    ]
    # The shades under the curves, the bars over them, the markers on top.
    fit_plots = [series_plot(n, all_series[n]) for kind in "fbceo" for n in mine
                 if all_series[n]["kind"] == kind]
    lines.append("plot " + ", \\\n     ".join(["NaN notitle"] + fit_plots))


def residual_panel(lines, all_series, mine, with_ylabel):
    res_plots = [series_plot(n, all_series[n]) for n in mine if all_series[n]["kind"] == "r"]
    lines += residual_axis(
        [p[1] for n in mine if all_series[n]["kind"] == "r" for p in all_series[n]["points"]]) + [
        "unset title",
        "set format x '%g'",
        "set xlabel 'time t'",
        "set ylabel %s" % ('"weighted\\nresidual"' if with_ylabel else "''"),
        "plot " + ", \\\n     ".join(["0 with lines lc rgb '#808080' notitle"] + res_plots),
    ]


def results_script(all_series, rec, model, title, width, height):
    """Fit panels over residual panels, one pair per condition, and a legend."""
    nc = len(rec["conditions"])
    variables = sorted({s["x"] for s in all_series}, key=var_order)
    boxes, legend = results_layout(nc, width, height, legend_pixels(
        variables, model, bands.labels_drawn(all_series)))
    conds = list(range(1, nc + 1))
    lines = datablocks(all_series) + [
        "set multiplot title %s" % gp_string(title if title is not None else record_title(rec)),
        "set grid",
        "set border 3",
        "set tics nomirror",
        "set key off",
    ]
    for k, (fit, res) in zip(conds, boxes):
        mine = [n for n, s in enumerate(all_series) if s["cond"] == k]
        t0 = as_float(rec["conditions"][k - 1]["t0"])
        lines += ["# condition %d" % k] + margins(fit) + ["set format x ''", "unset xlabel"]
        fit_panel(lines, all_series, mine, k, t0, model, (k - 1) % 3 == 0)
        lines += margins(res)
        residual_panel(lines, all_series, mine, (k - 1) % 3 == 0)
    lines += ["# legend"] + margins(legend) + [
        "unset title", "unset xlabel", "unset ylabel", "unset border", "unset tics",
        "unset grid", "set xrange [0:1]", "set yrange [0:1]", "set offsets 0, 0, 0, 0",
        "set key on inside left top vertical Left reverse noautotitle title %s"
        % key_title([s for s in all_series if s["kind"] != "r"]),
        "plot " + ", \\\n     ".join(["NaN notitle"] + legend_entries(variables, conds, model, True)
                                      + bands.legend(all_series, NEUTRAL, gp_string)),
        "unset multiplot",
    ]
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- profiles

def record_profiles(rec, where):
    """The parameters of the record's `profiles` that were profiled (that
    have walked points), or a Problem."""
    profiles = rec.get("profiles")
    params = profiles.get("parameters") if isinstance(profiles, dict) else None
    if not isinstance(params, list) or not params:
        raise Problem("%s: the record holds no profiles (fit with --profile)" % where)
    walked = [p for p in params if isinstance(p, dict) and p.get("points")]
    if not walked:
        raise Problem("%s: no parameter of the record could be profiled" % where)
    return walked


def profile_points(prof, ss_min):
    """[(v, PL - ss_min)] of one parameter's walk, finite points only."""
    points = []
    for pt in prof.get("points") or []:
        if not isinstance(pt, dict):
            continue
        v, ss = as_float(pt.get("v")), as_float(pt.get("ss"))
        if v is None or ss is None or ss_min is None:
            continue
        d = ss - ss_min
        if abs(v) <= LARGEST and abs(d) <= LARGEST:
            points.append((v, d))
    return sorted(points)


def profile_title(prof, rec):
    profiles = rec.get("profiles") if isinstance(rec.get("profiles"), dict) else {}
    name = parameter_label(rec, prof.get("name")) if isinstance(prof.get("name"), str) \
        else "p[?]"
    verdict = prof.get("verdict") if isinstance(prof.get("verdict"), str) else "no verdict"
    if profiles.get("provisional") is True:
        verdict += " (provisional)"
    return printable("%s: %s" % (name, verdict))


def profile_panel(lines, prof, rec, index, with_labels=True):
    """Commands of one parameter's profile panel: PL - ss_min against the
    value, a line at the threshold, the fitted value, the Wald band and the
    profile interval's ends."""
    profiles = rec.get("profiles") if isinstance(rec.get("profiles"), dict) else {}
    points = profile_points(prof, as_float(profiles.get("ss_min")))
    delta = as_float(profiles.get("delta"))
    fitted = as_float(prof.get("value"))
    pair = lambda v: [as_float(e) for e in v] if isinstance(v, list) and len(v) == 2 else None
    wald, ends = pair(prof.get("wald")), pair(prof.get("ci95")) or []
    # A parameter fitted as ln p: the Wald interval of ln p, taken back to p.
    log_scale = False
    for par in rec.get("parameters") or []:
        if isinstance(par, dict) and par.get("name") == prof.get("name") \
                and par.get("scale") == "log":
            log_scale = True
            wald = pair(par.get("ci95_log"))
    xs = [p[0] for p in points] + [v for v in [fitted] + (wald or []) + ends if v is not None]
    xlo, xhi = span(xs or [0.0, 1.0])
    lines += ["$prof%d << EOD" % index] + ["%.17g %.17g" % p for p in points] + ["EOD"]
    # The region around the threshold: up to 4 delta, the points beyond
    # marked at the top edge.
    low = min([0.0] + [d for _, d in points])
    if delta is not None and delta > 0:
        top = 4 * delta
    else:
        top = max([d for _, d in points] + [0.0]) * 1.1 or 1.0
    beyond = [v for v, d in points if d > top]
    if beyond:
        lines += ["$beyond%d << EOD" % index] + ["%.17g %.17g" % (v, top) for v in beyond] \
            + ["EOD"]
    lines += [
        "set xrange [%.17g:%.17g]" % (xlo, xhi),
        "set yrange [%.17g:%.17g]" % (low, top),
        "set ytics autofreq", "set offsets 0, 0, 0, 0",
    ] + axis_tics("x", xlo, xhi) + [
        "set xlabel %s" % gp_string(parameter_label(rec, prof.get("name")) if with_labels and
                                    isinstance(prof.get("name"), str) else ""),
        "set ylabel %s" % gp_string("PL - ss_min" if with_labels else ""),
        "set title %s" % gp_string(profile_title(prof, rec)),
        "unset arrow", "unset object", "unset label",
    ]
    if beyond:
        lines.append("set label 1 %s at graph 0.98, graph 0.94 right tc rgb '#d62728'"
                     % gp_string("%d beyond %g" % (len(beyond), top)))
    if wald and None not in wald:
        lines.append("set object 1 rect from %.17g, graph 0 to %.17g, graph 1 behind "
                     "fc rgb '#dde8f4' fs solid 1.0 noborder" % (wald[0], wald[1]))
        if log_scale:
            lines.append("set label 2 %s at graph 0.02, graph 0.94 left tc rgb '#1f77b4'"
                         % gp_string("Wald: log scale"))
    if fitted is not None:
        lines.append("set arrow 1 from %.17g, graph 0 to %.17g, graph 1 nohead "
                     "lc rgb '#2ca02c' lw 2" % (fitted, fitted))
    for j, v in enumerate(ends):
        if v is not None:
            lines.append("set arrow %d from %.17g, graph 0 to %.17g, graph 1 nohead "
                         "lc rgb '#d62728' lw 1.5 dt 2" % (2 + j, v, v))
    plots = ["$prof%d using 1:2 with linespoints lw 2 pt 7 ps 0.6 lc rgb '#1f77b4' notitle"
             % index] if points else ["NaN notitle"]
    if delta is not None:
        plots.append("%.17g with lines lc rgb '#000000' dt 3 notitle" % delta)
    if beyond:
        plots.append("$beyond%d using 1:2 with points pt 9 ps 1.2 lc rgb '#d62728' notitle"
                     % index)
    lines.append("plot " + ", ".join(plots))
    lines.append("set xtics autofreq")


def axis_tics(axis, lo, hi, most=5):
    """At most `most` tics on an axis from lo to hi, at multiples of 1, 2
    or 5 times a power of ten, labelled with the digits that tell them
    apart (autofreq tics of a narrow range run into each other)."""
    width = hi - lo
    if not (width > 0) or not math.isfinite(width):
        return ["set %stics autofreq" % axis, "set format %s '%%g'" % axis]
    # At most `most` multiples of the step fit into the range when it is at
    # most most - 1 steps wide.
    step = 10.0 ** math.floor(math.log10(width / (most - 1)))
    for factor in (1, 2, 5, 10):
        if width / (factor * step) <= most - 1:
            step *= factor
            break
    size = max(abs(lo), abs(hi), step)
    digits = min(15, max(1, int(math.floor(math.log10(size)) - math.floor(math.log10(step))) + 1))
    return ["set %stics %.17g" % (axis, step), "set format %s '%%.%dg'" % (axis, digits)]


def profiles_script(rec, title, width, height):
    """One panel per profiled parameter, three to a row."""
    params = record_profiles(rec, "")
    cols = min(len(params), 3)
    rows = (len(params) + cols - 1) // cols
    lines = ["set multiplot layout %d, %d title %s" % (rows, cols, gp_string(title)),
             "set grid", "set border 3", "set tics nomirror", "set key off"]
    for index, prof in enumerate(params):
        profile_panel(lines, prof, rec, index)
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- output

def parse_size(text):
    try:
        width, height = (int(v) for v in text.lower().split("x"))
        if width < 50 or height < 50 or width > 20000 or height > 20000:
            raise ValueError
    except ValueError:
        raise Usage("--size must be WIDTHxHEIGHT, each from 50 to 20000, not %r" % text)
    return width, height


# ---------------------------------------------------------------- main

def build(args):
    """(script body, base name, the block reading or None, default size)."""
    for name in (args.file, args.data, args.results, args.output, args.profiles):
        check_name(name, "the file name", "rename the file")
    check_name(args.title, "the title", "write it on one line")
    t0 = parse_t0(args.t0)
    model = args.model
    if args.profiles:
        if args.results or args.file or args.data:
            raise Usage("--profiles draws a results file of its own; name no other file")
        rec = read_record(args.profiles, args.record)
        where = "%s:%d" % (args.profiles, rec["_line"])
        profiles = record_profiles(rec, where)
        cols = min(len(profiles), 3)
        rows = (len(profiles) + cols - 1) // cols
        title = args.title if args.title is not None else record_title(rec)
        base = base_name(args.profiles) + "_%d_profiles" % rec["_number"]
        return ((lambda w, h: profiles_script(rec, title, w, h)), base, None,
                (40 + 380 * cols, 45 + 320 * rows))
    if args.results:
        if args.t0:
            raise Usage("--t0 is taken from the results file")
        if args.obs_x:
            raise Usage("--obs-x is taken from the results file")
        if args.file and args.data:
            raise Usage("name the graphic-data file once: as FILE or with --data")
        rec = read_record(args.results, args.record)
        model = named(model or record_model(rec), rec)
        graphic = args.file or args.data
        courses, reading = None, None
        if graphic:
            blocks = read_blocks(graphic)
            data = record_data_times(rec)
            assign_roles(blocks, args, data)
            reading = blocks
            courses = graphic_series(blocks, args, data, {})
        all_series = results_series(rec, courses)
        if not all_series:
            raise Problem("nothing to draw: the record holds no finite values")
        nc = len(rec["conditions"])
        cols = min(max(nc, 1), 3)
        rows = (max(nc, 1) + cols - 1) // cols
        size = (legend_pixels({s["x"] for s in all_series}, model,
                              bands.labels_drawn(all_series)) + 430 * cols,
                45 + 430 * rows)
        base = base_name(args.results) + "_%d" % rec["_number"]
        return (lambda w, h: results_script(all_series, rec, model, args.title, w, h)), base, reading, size
    if args.record is not None:
        raise Usage("--record needs --results or --profiles")
    if not args.file:
        raise Usage("name a graphic-data file, or a results file with --results")
    blocks = read_blocks(args.file)
    data = read_data_file(args.data) if args.data else None
    assign_roles(blocks, args, data)
    all_series = graphic_series(blocks, args, data, t0)
    if not all_series:
        raise Problem("nothing to draw: no finite values")
    title = args.title if args.title is not None else os.path.basename(args.file)
    base = base_name(args.file)
    return (lambda w, h: graphic_script(all_series, title, model)), base, blocks, (900, 600)


def parser():
    ap = Parser(
        prog=PROG, description="Draw a graphic-data file or a fit result of vornak_exchange "
        "or vornak_binding as a PNG (and an SVG with --svg).",
        epilog="Examples: vornak-plot --model binding --data binding.dat --calc-x 1,3,5 "
        "-o binding_mq.png binding_mq_plot.dat;  vornak-plot --results fits.jsonl.  "
        "Manual: man vornak-plot; documents: doc/plots.md and doc/profiles.md beside the "
        "README (share/doc/vornak when installed).")
    ap.add_argument("file", nargs="?", help="graphic-data file written by the Graphic data "
                    "dialog")
    ap.add_argument("-o", "--output", help="PNG to write (default: FILE with .png; for a "
                    "result RESULTS_K.png, K the record)")
    ap.add_argument("--svg", action="store_true", help="also write an SVG beside the PNG")
    ap.add_argument("--size", help="picture size WIDTHxHEIGHT in pixels (default 900x600, "
                    "for a result by the number of conditions)")
    ap.add_argument("--title", help="title above the plot (default: the file name)")
    ap.add_argument("--model", choices=sorted(MODELS), help="name the state variables by the "
                    "species of this model (default: from the results file, else x1, x2...)")
    ap.add_argument("--data", help="observed-data file of the run; with --results the "
                    "graphic-data file whose calculated courses are drawn")
    ap.add_argument("--observed", type=int, metavar="N",
                    help="the first N blocks are observed data of conditions 1..N")
    ap.add_argument("--layout", help="every block named, e.g. o1,o2,o3,c1,c2,c3")
    ap.add_argument("--obs-x", metavar="LIST", help="state variable of each observed column, "
                    "e.g. 1,3,5 (default: from --data)")
    ap.add_argument("--calc-x", metavar="LIST", help="state variables selected for the "
                    "calculated courses, e.g. 1,3,5 (default: the observed list when the "
                    "column count matches, else unnamed columns)")
    ap.add_argument("--conditions", metavar="LIST", help="condition of each calculated course "
                    "in file order (default 1,2,3...)")
    ap.add_argument("--t0", action="append", metavar="K:VALUE", help="initial time of "
                    "condition K: its observed points are drawn at VALUE + t (repeat or "
                    "separate by commas)")
    ap.add_argument("--results", metavar="FILE", help="draw a record of this results file "
                    "(JSON Lines) with its residuals")
    ap.add_argument("--profiles", metavar="FILE", help="draw the profile likelihoods of a "
                    "record of this results file, one panel per parameter")
    ap.add_argument("--record", type=int, metavar="K", help="the record to draw, 1 for the "
                    "first, -1 for the last (default)")
    ap.add_argument("--dry-run", action="store_true", help="print the gnuplot script of the "
                    "PNG and draw nothing")
    ap.add_argument("--version", action="version", version="%s %s" % (PROG, VERSION))
    return ap


def run(argv):
    args = parser().parse_args(argv)
    if args.observed is not None and args.observed < 0:
        raise Usage("--observed must not be negative")
    if args.record == 0:
        raise Usage("--record counts from 1 (or from -1 backwards)")
    make_script, base, blocks, size = build(args)
    width, height = parse_size(args.size) if args.size else size
    # The reading of the file, in the form --layout takes.
    reading = ("blocks: " + ",".join("%s%d" % (b["kind"], b["cond"]) for b in blocks)
               if blocks is not None and all(b["kind"] != "u" for b in blocks) else None)
    png = args.output or base + ".png"
    outputs = [("pngcairo", png)]
    if args.svg:
        outputs.append(("svg", os.path.splitext(png)[0] + ".svg"))
    body = make_script(width, height)
    if args.dry_run:
        if reading:
            print("# " + reading)
        sys.stdout.write(terminal_head(outputs[0][0], width, height, png) + body
                         + "unset output\n")
        return 0
    if reading:
        print(reading)
    for path in draw(outputs, body, width, height):
        print("wrote %s" % path)
    return 0


def main(argv):
    return guarded(run, argv, PROG)
