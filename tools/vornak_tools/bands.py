"""The bands of a record: the linearised confidence band along the curves
and the prediction intervals at the data points (`bands`), and the band
from the profiles (`profiles.band`); the series vornak-plot and
vornak-report draw of them, how gnuplot draws each kind, and why a record
has none.

Kinds of series (beside 'o', 'c', 'r' of plot.py):
  'b'  the linearised confidence band, points (t, lower, upper);
  'f'  the band from the profiles (an inner approximation), likewise;
  'e'  the prediction intervals, points (t, calculated, lower, upper) at
       the data times t0 + t.
The bands are shaded under the curves, each kind in its own opacity of the
variable's colour (the band from the profiles the lighter one);
the prediction intervals are bars with flat ends at the data points.
"""
from .cli import printable
from .records import as_float, whole

# The texts the record gives as each kind's `label`; used where a record
# has none of its own.
LABELS = {"b": "95 % confidence, linearised", "f": "95 % confidence, from profiles (inner)",
          "e": "95 % prediction"}
# Opacity of each band's shade over the panel.
OPACITY = {"b": 0.35, "f": 0.15}
# Where a datablock of each kind is kept in the script; the observed,
# calculated and residual series are $s0, $s1 ...
BLOCKS = {"b": "band", "f": "inner", "e": "pred"}
# Half the width of a bar's flat end, as a share of the picture's width.
BAR_END = 0.005
KINDS = "bfe"


def block(n, s):
    return "$%s%d" % (BLOCKS.get(s["kind"], "s"), n)


def number(v, largest):
    """v as a float where it is a number of at most `largest` in size (the
    record's types are checked: a number or null), else None."""
    if type(v) is float:
        return v if -largest <= v <= largest else None
    return float(v) if type(v) is int and -largest <= v <= largest else None


def curve_bands(curves, entries, variables, kind, label, largest):
    """Series of `kind` of the band entries (parallel to the record's
    curves) for the given variables; the number of entries that do not fit
    their curve."""
    out, unfit = [], 0
    for k, (cur, band) in enumerate(zip(curves, entries), 1):
        if not isinstance(cur, dict) or not isinstance(band, dict) \
                or not isinstance(cur.get("t"), list):
            unfit += 1
            continue
        cond = cur.get("condition", k)
        if band.get("condition", cond) != cond:
            unfit += 1
            continue
        lower, upper = band.get("lower"), band.get("upper")
        for x in variables:
            if not (isinstance(lower, list) and isinstance(upper, list)
                    and 1 <= x <= min(len(lower), len(upper))):
                continue
            lo, hi = lower[x - 1], upper[x - 1]
            if not (isinstance(lo, list) and isinstance(hi, list)
                    and len(lo) == len(hi) == len(cur["t"])):
                unfit += 1
                continue
            points = [(number(t, largest), number(a, largest), number(b, largest))
                      for t, a, b in zip(cur["t"], lo, hi)]
            points = [p for p in points if None not in p]
            if points:
                out.append({"kind": kind, "cond": cond, "x": x, "points": points,
                            "label": label})
    return out, unfit


def prediction_bars(rec, variables, label, largest, points):
    """Series 'e' of the prediction intervals at the data points."""
    t0 = [as_float(c["t0"]) for c in rec["conditions"]]
    table = {}
    for pt in points:
        if not (isinstance(pt, dict) and whole(pt.get("condition"), 1, len(t0))
                and whole(pt.get("x"), 1, 10 ** 6) and pt["x"] in variables):
            continue
        t = number(pt.get("t"), largest)
        p = (number(t0[pt["condition"] - 1] + t, largest) if t is not None else None,
             number(pt.get("calculated"), largest), number(pt.get("lower"), largest),
             number(pt.get("upper"), largest))
        if None not in p:
            table.setdefault((pt["condition"], pt["x"]), []).append(p)
    return [{"kind": "e", "cond": k, "x": x, "points": sorted(p), "label": label}
            for (k, x), p in table.items()]


def unfit_note(count, what):
    return ("%d part%s of %s, not drawn: %s not fit the record's curves (another condition "
            "or length)" % (count, "" if count == 1 else "s", what,
                            "it does" if count == 1 else "they do"))


def label_of(part, kind):
    text = part.get("label") if isinstance(part, dict) else None
    return printable(text) if isinstance(text, str) else LABELS[kind]


# What the labels of the linearised bands add when they take the file's
# s.d. as the known measurement errors (the record's sigma "known").
SIGMA_KNOWN = " (σ known)"


def sigma_known(rec):
    return rec.get("sigma") == "known"


def band_series(rec, variables, largest):
    """(series of the record's bands for the variables, notes on what is not
    drawn and why).  Under --sigma=known the labels of the linearised bands
    say so."""
    out, notes = [], []
    known = SIGMA_KNOWN if sigma_known(rec) else ""
    curves = rec.get("curves") if isinstance(rec.get("curves"), list) else None
    bands = rec.get("bands")
    if not isinstance(bands, dict):
        notes.append("no confidence band and no prediction intervals: the record holds no "
                     "bands (it was written before the results file kept them)")
    elif bands.get("made") is not True:
        reason = bands.get("reason")
        notes.append("no confidence band and no prediction intervals: %s"
                     % (printable(reason) if isinstance(reason, str) and reason
                        else "the record gives no reason"))
    else:
        conf, pred = bands.get("confidence"), bands.get("prediction")
        if isinstance(conf, dict) and isinstance(conf.get("curves"), list) and curves:
            series, unfit = curve_bands(curves, conf["curves"], variables, "b",
                                        label_of(conf, "b") + known, largest)
            out += series
            if unfit:
                notes.append(unfit_note(unfit, "the linearised band"))
        elif curves:
            notes.append("no confidence band: the record's bands hold none")
        if isinstance(pred, dict) and isinstance(pred.get("points"), list):
            out += prediction_bars(rec, variables, label_of(pred, "e") + known, largest,
                                   pred["points"])
        else:
            notes.append("no prediction intervals: the record's bands hold none")
    profiles = rec.get("profiles")
    if isinstance(profiles, dict):
        band = profiles.get("band")
        if "band" not in profiles:
            notes.append("no band from the profiles: the record's profiles were written "
                         "before the results file kept one")
        elif not isinstance(band, dict):
            notes.append("no band from the profiles: none could be made%s"
                         % ("" if curves else " (the record holds no curves)"))
        elif isinstance(band.get("curves"), list) and curves:
            series, unfit = curve_bands(curves, band["curves"], variables, "f",
                                        label_of(band, "f"), largest)
            out += series
            if unfit:
                notes.append(unfit_note(unfit, "the band from the profiles"))
    return out, notes


# ---------------------------------------------------------------- gnuplot

def plots(n, s, colour):
    """The plot elements of band series n in the colour of its variable."""
    name = block(n, s)
    if s["kind"] == "b":
        return ["%s using 1:2:3 with filledcurves lc rgb '%s' fs transparent solid %g "
                "noborder notitle" % (name, colour, OPACITY["b"])]
    if s["kind"] == "f":
        return ["%s using 1:2:3 with filledcurves lc rgb '%s' fs transparent solid %g "
                "noborder notitle" % (name, colour, OPACITY["f"])]
    return ["%s using 1:3:(0):($4-$3) with vectors heads size screen %g,90 lw 1 lc rgb '%s' "
            "notitle" % (name, BAR_END, colour)]


def legend(all_series, colour, quote):
    """One key entry per kind drawn, in the order of LABELS, named by the
    record's label (quoted by `quote`)."""
    out = []
    for kind in KINDS:
        labels = [s["label"] for s in all_series if s["kind"] == kind]
        if not labels:
            continue
        title = quote(labels[0])
        if kind == "b":
            out.append("keyentry with filledcurves lc rgb '%s' fs transparent solid %g noborder "
                       "title %s" % (colour, OPACITY["b"], title))
        elif kind == "f":
            out.append("keyentry with filledcurves lc rgb '%s' fs transparent solid %g "
                       "noborder title %s" % (colour, OPACITY["f"], title))
        else:
            out.append("keyentry with vectors heads size screen %g,90 lw 1 lc rgb '%s' title %s"
                       % (BAR_END, colour, title))
    return out


def labels_drawn(all_series):
    return [next(s["label"] for s in all_series if s["kind"] == kind)
            for kind in KINDS if any(s["kind"] == kind for s in all_series)]
