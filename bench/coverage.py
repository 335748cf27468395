#!/usr/bin/env python3
"""How often the record's 95 % bands hold what they claim to, by simulation.

    coverage.py [--case NAME ...] [--sets N] [--seed S] [--jobs J] [--out DIR]
                [--build DIR]

Each case is a fit of a data file of the source tree.  Its fitted parameters
are taken as the truth and its model values at them (the record's
`calculated` and `curves`) as the true curves.  N data sets are simulated
at the same times and conditions, each value the true one plus Gaussian
noise of the s.d. the fit's weight type gives (type 1: s; type 2: s·|y|;
type 3: the file's s.d.; s = √(ss/(tn − n)) of the fit), written as
observed-data files and fitted by the program (--threads 1 a fit, J fits
at a time, started at the truth) with a results record.  From each
converged fit's record it counts:

  - whether the linearised 95 % confidence band (`bands.confidence`)
    holds the true curve at five times of condition 1, per observed x,
    and the fitted curve's offset from the truth there in its s.e. (the
    band's half-width over its quantile);
  - whether the 95 % prediction interval (`bands.prediction`) holds a new
    value, simulated as the data were, at one data point drawn at random
    for that set (and, pooled, at every data point);
  - under --profile cases, the same for the band from the profiles
    (`profiles.band`), and its width against the linearised band's;
  - whether each parameter's ci95 (and its profile interval) holds the
    true value.

Each coverage is given with its Clopper-Pearson 95 % interval (SciPy); the
pooled prediction count has none, since the points of one set share a fit.
The table is printed in Markdown and kept in DIR as coverage.md with
summary.json (every count); DIR also keeps every set's data file, answers
and record.  Without --out, a temporary folder is used and removed.  The
figures depend on the seed alone, not on --jobs.  A fit that ends by
another word than "converged", a record without bands and a run that fails
are counted apart, never as a miss.

Cases: exchange (weight type 1), binding (2), binding_sd (3), all three the
bundled examples, well resolved; bind3 and bind3a (the profile tests'
three-condition binding sets, type 1, with --profile): bind3a's intervals
of p[2], p[3] and p[4] are far from the linearised ones.
"""
import concurrent.futures
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from vornak_tools import cli  # noqa: E402
from vornak_tools.cli import Problem  # noqa: E402
from vornak_tools.datafile import Items  # noqa: E402

BINDING_X0 = [[1.0, 0.0, 0.0, 2.0, 0.0], [1.0, 0.0, 0.0, 1.0, 0.0], [0.5, 0.0, 0.0, 3.0, 0.0]]
BINDING_DOMAIN = [(0.0, 5.25, 0.0625), (0.0, 8.5, 0.125), (0.0, 3.125, 0.03125)]
PROFILE_DOMAIN = [(0.0, 6.25, 0.0625)] * 3
# Five times of condition 1 in each case: early, on the rise, in the middle
# and late; some between data points.  They are curve times (the curves of
# these cases keep every step).
TIMES = [0.375, 0.75, 1.5, 2.5, 4.0]

# method 1: Damping Gauss-Newton (damping 1), 2: Marquardt; p0 the start of
# the fit that gives the truth.
CASES = {
    "exchange": dict(model="exchange", data="examples/exchange/exchange.dat", weight=1,
                     method=2, domains=[(0.0, 4.25, 0.0625)] * 3,
                     x0=[[0.2, 0.1, 99999, 99999, 1.0, 0.3], [0.0, 0.0, 99999, 99999, 0.8, 0.8],
                         [0.6, 0.5, 99999, 99999, 0.3, 0.1]],
                     p0=[1.0, 1.0, 1.0], profile=False),
    "binding": dict(model="binding", data="examples/binding/binding.dat", weight=2, method=2,
                    domains=BINDING_DOMAIN, x0=BINDING_X0, p0=[1.0] * 6, profile=False),
    "binding_sd": dict(model="binding", data="examples/binding/binding_sd.dat", weight=3,
                       method=1, domains=BINDING_DOMAIN, x0=BINDING_X0,
                       p0=[1.5, 0.3, 1.5, 0.3, 1.2, 2.0], profile=False),
    "bind3": dict(model="binding", data="tests/profile/data/bind3.txt", weight=1, method=2,
                  domains=PROFILE_DOMAIN, x0=BINDING_X0, p0=[1.2, 0.4, 1.8, 0.15, 1.0, 2.0],
                  profile=True),
    "bind3a": dict(model="binding", data="tests/profile/data/bind3a.txt", weight=1, method=2,
                   domains=PROFILE_DOMAIN, x0=BINDING_X0, p0=[1.2, 0.4, 4.0, 0.01, 1.0, 2.0],
                   profile=True),
}
COUNTS = {"binding": (5, 6), "exchange": (6, 3)}
LEVEL = 0.95


# ------------------------------------------------------------ the data file

def read_observed(path, divisors):
    """The observed-data file as the programs read it: (head, conditions),
    head = (nx, nc, ncp, obx), each condition (c, [(t, [y], [w])])."""
    with open(path, "rb") as fh:
        items = Items(fh.read().decode("latin-1"))
    nx, nc, ncp = items.integer(), items.integer(), items.integer()
    obx = [items.integer() for _ in range(nx)]
    items.integer()   # nt, the sum of the counts
    conditions = []
    for _ in range(nc):
        c = [items.real() for _ in range(ncp)]
        points = []
        for _ in range(items.integer()):
            t, ys, ws = items.real(), [], []
            for _ in range(nx):
                ys.append(items.real())
                if divisors:
                    ws.append(items.real())
            points.append((t, ys, ws))
        conditions.append((c, points))
    return (nx, nc, ncp, obx), conditions


def write_observed(path, head, conditions, values):
    """The file of `head` and `conditions` with the observed values
    `values` (one list per point, in the file's order); repr() writes each
    double so that it reads back exactly."""
    nx, nc, ncp, obx = head
    lines = ["%d %d %d" % (nx, nc, ncp), " ".join(str(o) for o in obx),
             str(sum(len(points) for _c, points in conditions))]
    rows = iter(values)
    for c, points in conditions:
        if ncp:
            lines.append(" ".join(repr(v) for v in c))
        lines.append(str(len(points)))
        for t, _ys, ws in points:
            ys = next(rows)
            cells = [repr(t)]
            for a in range(nx):
                cells.append(repr(ys[a]))
                if ws:
                    cells.append(repr(ws[a]))
            lines.append(" ".join(cells))
    with open(path, "w") as fh:
        fh.write("\n".join(lines) + "\n")


def answers(case, data_name, p0):
    """The dialog's answers: one fit of data_name from p0, then End."""
    m, n = COUNTS[case["model"]]
    lines = [str(case["method"]), str(m), str(n), str(case["weight"]), data_name]
    lines += ["%r %r %r" % d for d in case["domains"]]
    lines += [" ".join(repr(v) for v in row) for row in case["x0"]]
    lines += ["1"]
    if case["method"] == 1:
        lines += ["1.0"]
    lines += ["100", " ".join(repr(v) for v in p0), "2", "5", ""]
    return "\n".join(lines)


# ------------------------------------------------------------------ the fits

def fit(program, folder, stem, profile):
    """Runs the fit of folder/stem.ans; (record or None, what went wrong)."""
    results = os.path.join(folder, stem + ".jsonl")
    if os.path.exists(results):
        os.remove(results)   # the program appends
    args = [program, "--threads", "1", "--results", results] + (["--profile"] if profile else [])
    try:
        with open(os.path.join(folder, stem + ".ans"), "rb") as stdin:
            proc = subprocess.run(args, stdin=stdin, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, cwd=folder, timeout=600)
    except subprocess.TimeoutExpired:
        return None, "no end within 600 s"
    lines = proc.stderr.decode("utf-8", "replace").strip().split("\n")
    if proc.returncode != 0:
        return None, "status %d: %s" % (proc.returncode, cli.printable(lines[-1])[:200])
    try:
        with open(results, "rb") as fh:
            return json.loads(fh.read().decode("utf-8").split("\n")[0]), None
    except (OSError, ValueError) as e:
        return None, "no record (%s)" % e


def curve_index(curve, t):
    """The index of time t among a curve's times."""
    for j, tj in enumerate(curve["t"]):
        if abs(tj - t) <= 1e-12 * max(1.0, abs(t)):
            return j
    raise Problem("t = %g is not a time of condition %d's curve" % (t, curve["condition"]))


def band_value(band, k, a, j):
    """(lower, upper) of band curve k, x a (1-based), time index j; None
    where the band has no such finite pair."""
    try:
        lo, up = band["curves"][k]["lower"][a - 1][j], band["curves"][k]["upper"][a - 1][j]
    except (KeyError, IndexError, TypeError):
        return None
    if not (finite(lo) and finite(up)):
        return None
    return lo, up


def finite(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)


def inside(pair, v):
    return pair[0] <= v <= pair[1]


def holds(pair, v):
    """The interval [low, high] holds v; a null end is open (a side that
    reached zero or did not close), a pair that is null holds nothing."""
    if not isinstance(pair, list) or len(pair) != 2:
        return False
    low, high = pair
    return (low is None or low <= v) and (high is None or v <= high)


class Case:
    """One case: its truth, its simulated sets and what their fits say."""

    def __init__(self, name, spec, program, folder):
        self.name, self.spec, self.program, self.folder = name, spec, program, folder
        source = os.path.join(ROOT, spec["data"])
        self.data_name = os.path.basename(source)
        os.makedirs(folder, exist_ok=True)
        try:
            self.head, self.conditions = read_observed(source, spec["weight"] == 3)
        except OSError as e:
            raise Problem("%s: %s" % (source, e.strerror))
        except Problem as e:
            raise Problem("%s: %s" % (source, e))
        shutil.copy(source, os.path.join(folder, self.data_name))
        with open(os.path.join(folder, "truth.ans"), "w") as fh:
            fh.write(answers(spec, self.data_name, spec["p0"]))
        rec, why = fit(program, folder, "truth", False)
        if rec is None:
            raise Problem("%s: the fit of %s failed: %s" % (name, self.data_name, why))
        if rec["end"] != "converged" or rec["rank"] != rec["n"] or not rec.get("curves"):
            raise Problem("%s: the fit of %s ends %s at rank %d of %d: no truth to simulate from"
                          % (name, self.data_name, rec["end"], rec["rank"], rec["n"]))
        self.truth = rec
        self.p = [q["value"] for q in rec["parameters"]]
        self.s = math.sqrt(rec["ss"] / (rec["tn"] - rec["n"]))
        nx = self.head[0]
        # The true value and the noise s.d. of each point and column, in
        # the file's order (the record's residuals go point by point).
        res = rec["residuals"]
        self.calc, self.sd, K = [], [], 0
        for _c, points in self.conditions:
            for t, _ys, ws in points:
                row = res[K * nx:(K + 1) * nx]
                if [r["t"] for r in row] != [t] * nx:
                    raise Problem("%s: the record's residuals are not in the file's order" % name)
                self.calc.append([r["calculated"] for r in row])
                if spec["weight"] == 1:
                    self.sd.append([self.s] * nx)
                elif spec["weight"] == 2:
                    self.sd.append([self.s * abs(r["calculated"]) for r in row])
                else:
                    self.sd.append(list(ws))
                K += 1
        curve = rec["curves"][0]
        self.at = [(t, curve_index(curve, t)) for t in TIMES]

    def simulate(self, seed, k):
        """Set k's data file and answers, and its new values (one per point
        and column, drawn as the data are) and the point drawn for the
        prediction check; the same for a given seed and k, whatever the
        order the sets are made in."""
        rnd = random.Random("%d/%s/%d" % (seed, self.name, k))
        data = [[c + s * rnd.gauss(0.0, 1.0) for c, s in zip(cs, ss)]
                for cs, ss in zip(self.calc, self.sd)]
        new = [[c + s * rnd.gauss(0.0, 1.0) for c, s in zip(cs, ss)]
               for cs, ss in zip(self.calc, self.sd)]
        pick = rnd.randrange(len(self.calc) * self.head[0])
        stem = "set_%04d" % k
        name = stem + ".dat"
        write_observed(os.path.join(self.folder, name), self.head, self.conditions, data)
        with open(os.path.join(self.folder, stem + ".ans"), "w") as fh:
            fh.write(answers(self.spec, name, self.p))
        return stem, new, pick

    def judge(self, rec, new, pick):
        """What the record of one set says: a dict with `status`
        (converged, not_converged) and, when converged, which intervals
        hold the truth: `parameters` (the ci95 of each, from the
        covariance, and under --profile from the profiles: an end that is
        null counts as open), `bands` (None with `why` when the record has
        none) and under --profile `profile_band`."""
        if rec["end"] != "converged":
            return {"status": "not_converged", "why": rec["end"]}
        out = {"status": "converged", "parameters": {}, "bands": None, "why": None,
               "profile_band": None}
        for q, truth in zip(rec["parameters"], self.p):
            out["parameters"]["%s linearised" % q["name"]] = holds(q.get("ci95"), truth)
        if self.spec["profile"]:
            for q, truth in zip((rec.get("profiles") or {}).get("parameters") or [], self.p):
                out["parameters"]["%s from profiles" % q["name"]] = holds(q.get("ci95"), truth)
                # A side that reached zero bounds the interval there; one
                # that ended otherwise (at the step, open, by a trap) leaves
                # it open, and the count says how often.
                if any(q.get(side) not in ("crossed", "zero") for side in ("down", "up")):
                    out.setdefault("open", []).append(q["name"])
        bands = rec.get("bands")
        if not isinstance(bands, dict) or not bands.get("made"):
            out["why"] = str(bands.get("reason") if isinstance(bands, dict)
                             else "the record has no bands")
            return out
        conf = self.at_times(bands["confidence"])
        points = (bands.get("prediction") or {}).get("points") or []
        flat = [v for row in new for v in row]
        if conf is None or len(points) != len(flat):
            out["why"] = "a band value is null, or the prediction points are not the residuals'"
            return out
        hits = [finite(p.get("lower")) and finite(p.get("upper")) and p["lower"] <= v <= p["upper"]
                for p, v in zip(points, flat)]
        out["bands"] = {"confidence": conf, "prediction": hits[pick],
                        "prediction_all": [sum(hits), len(hits)],
                        "offset": self.offsets(rec, bands)}
        if self.spec["profile"]:
            band = (rec.get("profiles") or {}).get("band")
            if isinstance(band, dict):
                out["profile_band"] = self.at_times(band)
                out["profile_points"] = band.get("points")
                out["width_ratio"] = self.width_ratios(band, bands["confidence"])
        return out

    def offsets(self, rec, bands):
        """{"x<a> t=<t>": (fitted − true curve) / the fitted curve's s.e.}
        at the five times, the s.e. the band's half-width over its
        quantile; None where either is missing or the s.e. is 0."""
        fitted, truth = rec["curves"][0], self.truth["curves"][0]
        q = bands.get("quantile")
        out = {}
        for a in self.head[3]:
            for t, j in self.at:
                pair = band_value(bands["confidence"], 0, a, j)
                y = fitted["x"][a - 1][j]
                se = (pair[1] - pair[0]) / 2 / q if finite(q) and q > 0 else 0.0
                out["x%d t=%g" % (a, t)] = ((y - truth["x"][a - 1][j]) / se
                                             if finite(y) and se > 0 else None)
        return out

    def width_ratios(self, band, linearised):
        """{"x<a> t=<t>": band's width / the linearised band's} at the five
        times; None where either is missing or the linearised width is 0."""
        out = {}
        for a in self.head[3]:
            for t, j in self.at:
                b, lin = band_value(band, 0, a, j), band_value(linearised, 0, a, j)
                ok = b is not None and lin is not None and lin[1] > lin[0]
                out["x%d t=%g" % (a, t)] = (b[1] - b[0]) / (lin[1] - lin[0]) if ok else None
        return out

    def at_times(self, band):
        """{"x<a> t=<t>": the band holds the true curve} at the five times
        of condition 1, per observed x; None where a value is missing."""
        truth = self.truth["curves"][0]
        out = {}
        for a in self.head[3]:
            for t, j in self.at:
                pair = band_value(band, 0, a, j)
                if pair is None:
                    return None
                out["x%d t=%g" % (a, t)] = inside(pair, truth["x"][a - 1][j])
        return out


# ----------------------------------------------------------------- the counts

def interval(k, n):
    """The Clopper-Pearson 95 % interval of k successes in n trials."""
    from scipy import stats
    ci = stats.binomtest(k, n).proportion_ci(confidence_level=LEVEL, method="exact")
    return [ci.low, ci.high]


def tally(case, outcomes, sets):
    """The counts of one case: every set is failed, not converged, or
    converged; the converged ones with bands or without."""
    counts = {"converged": 0, "not_converged": 0, "failed": 0, "with_bands": 0,
              "without_bands": 0}
    reasons = {}
    for o in outcomes:
        counts[o["status"]] += 1
        why = o["why"] if o["status"] != "converged" or o["bands"] is None else None
        if o["status"] == "converged":
            counts["with_bands" if o["bands"] is not None else "without_bands"] += 1
        if why is not None:
            reasons[why] = reasons.get(why, 0) + 1
    fits = [o for o in outcomes if o["status"] == "converged"]
    banded = [o["bands"] for o in fits if o["bands"] is not None]
    summary = {"case": case.name, "model": case.spec["model"], "data": case.spec["data"],
               "weight_type": case.spec["weight"],
               "profile": case.spec["profile"], "sets": sets, "counts": counts,
               "reasons": reasons, "truth": case.p, "s": case.s, "times": TIMES,
               "parameters": [], "bands": [], "offsets": {}}

    def row(where, band, key, hits):
        k, n = sum(hits), len(hits)
        summary[where].append({"band": band, "at": key, "covered": k, "fits": n,
                               "coverage": k / n if n else None,
                               "interval": interval(k, n) if n else None})

    for key in (fits[0]["parameters"] if fits else []):
        name, kind = key.split(" ", 1)
        row("parameters", "95 % interval, " + kind, name,
            [o["parameters"][key] for o in fits if key in o["parameters"]])
        if kind == "from profiles":
            summary["parameters"][-1]["open"] = sum(name in o.get("open", []) for o in fits)
    for key in (banded[0]["confidence"] if banded else []):
        row("bands", "95 % confidence, linearised", key, [b["confidence"][key] for b in banded])
    for key in (banded[0]["confidence"] if banded else []):
        z = [b["offset"][key] for b in banded if b["offset"][key] is not None]
        summary["offsets"][key] = ({"mean": sum(z) / len(z), "sd": math.sqrt(
            sum((v - sum(z) / len(z)) ** 2 for v in z) / (len(z) - 1))} if len(z) > 1 else None)
    row("bands", "95 % prediction, a random data point", "", [b["prediction"] for b in banded])
    pooled = [sum(b["prediction_all"][i] for b in banded) for i in (0, 1)]
    summary["prediction_pooled"] = {"covered": pooled[0], "points": pooled[1],
                                    "coverage": pooled[0] / pooled[1] if pooled[1] else None}
    if case.spec["profile"]:
        profiled = [o for o in fits if o["bands"] is not None and o["profile_band"] is not None]
        summary["profile_band_missing"] = len(banded) - len(profiled)
        for key in (profiled[0]["profile_band"] if profiled else []):
            row("bands", "95 % confidence, from profiles (inner)", key,
                [o["profile_band"][key] for o in profiled])
        ratios = []
        for key in (profiled[0]["width_ratio"] if profiled else []):
            r = sorted(o["width_ratio"][key] for o in profiled
                       if o["width_ratio"][key] is not None)
            if r:
                ratios.append(r[len(r) // 2])
        summary["width_ratio_medians"] = ratios
        kept = sorted(o["profile_points"] for o in profiled
                      if isinstance(o.get("profile_points"), int))
        summary["profile_points_median"] = kept[len(kept) // 2] if kept else None
    return summary


def cell(r):
    if not r["fits"]:
        return "–"
    return "%.3f [%.3f, %.3f]" % (r["coverage"], r["interval"][0], r["interval"][1])


def grid(rows, columns, label):
    """A Markdown table: a line per (band, first word of `at`), a column
    per value of `columns`."""
    out = ["| interval | %s | %s |" % (label, " | ".join(columns)),
           "|---|---|" + "---|" * len(columns)]
    lines = {}
    for r in rows:
        lines.setdefault((r["band"], r["at"].split(" ")[0]), []).append(r)
    for (band, what), rs in lines.items():
        out.append("| %s | %s | %s |" % (band, what, " | ".join(cell(r) for r in rs)))
    return out


def markdown(summaries, command):
    out = ["Made by `%s`; each figure is the fraction of fits whose interval holds the truth, "
           "with its Clopper-Pearson 95 %% interval." % command, ""]
    for s in summaries:
        c = s["counts"]
        out.append("**%s** (`%s`, weight type %d%s): %d sets; %d fits converged (%d with bands), "
                   "%d not converged, %d failed runs."
                   % (s["case"], s["data"], s["weight_type"],
                      ", `--profile`" if s["profile"] else "", s["sets"], c["converged"],
                      c["with_bands"], c["not_converged"], c["failed"]))
        for why, n in sorted(s["reasons"].items()):
            out.append("%d: %s." % (n, cli.printable(why)))
        out.append("")
        params = [r for r in s["parameters"]]
        kinds = list(dict.fromkeys(r["band"] for r in params))
        names = list(dict.fromkeys(r["at"] for r in params))
        if params:
            out.append("| parameter | " + " | ".join(names) + " |")
            out.append("|---|" + "---|" * len(names))
            for kind in kinds:
                out.append("| %s | %s |" % (kind, " | ".join(
                    cell(r) for r in params if r["band"] == kind)))
            opened = [r for r in params if "open" in r]
            if opened:
                out.append("| of them with a side not closed (step, open) | %s |"
                           % " | ".join(str(r["open"]) for r in opened))
            out.append("")
        curves = [r for r in s["bands"] if r["at"]]
        if curves:
            out += grid(curves, ["t = %g" % t for t in s["times"]], "x")
            out.append("")
        offsets = [v for v in s["offsets"].values() if v is not None]
        if offsets:
            out.append("The fitted curve's offset from the truth at these times, in its s.e. "
                       "(half-width / quantile): mean %.2f to %.2f, s.d. %.2f to %.2f."
                       % (min(v["mean"] for v in offsets), max(v["mean"] for v in offsets),
                          min(v["sd"] for v in offsets), max(v["sd"] for v in offsets)))
            out.append("")
        pred = [r for r in s["bands"] if not r["at"]][0]
        pooled = s["prediction_pooled"]
        out.append("95 %% prediction interval holding a new value at a random data point: %s; "
                   "at every data point, pooled: %s of %d."
                   % (cell(pred), "%.3f" % pooled["coverage"] if pooled["points"] else "–",
                      pooled["points"]))
        if s["profile"]:
            out.append("Fits with bands but no band from the profiles: %d; median profile "
                       "points kept: %s." % (s["profile_band_missing"],
                                             s["profile_points_median"]))
            if s["width_ratio_medians"]:
                out.append("The band from the profiles is %.2f to %.2f times as wide as the "
                           "linearised one (medians at these times)."
                           % (min(s["width_ratio_medians"]), max(s["width_ratio_medians"])))
        out.append("")
    return "\n".join(out)


# ------------------------------------------------------------------- the run

def run_case(case, sets, seed, jobs, progress):
    outcomes = [None] * sets

    def one(k):
        stem, new, pick = case.simulate(seed, k)
        rec, why = fit(case.program, case.folder, stem, case.spec["profile"])
        if rec is None:
            return k, {"status": "failed", "why": why}
        try:
            return k, case.judge(rec, new, pick)
        except (KeyError, TypeError, IndexError) as e:
            return k, {"status": "failed", "why": "a record of another shape (%r)" % e}

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(one, k) for k in range(1, sets + 1)]
        done = 0
        for fut in concurrent.futures.as_completed(futures):
            k, outcome = fut.result()
            outcomes[k - 1] = outcome
            done += 1
            if progress:
                sys.stderr.write("\r%s: %d of %d fits" % (case.name, done, sets))
                sys.stderr.flush()
    if progress:
        sys.stderr.write("\n")
    return outcomes


def main(argv):
    p = cli.Parser(prog="coverage.py", description="How often the record's 95 % intervals and "
                   "bands hold the truth: data sets simulated from a fit, fitted by the "
                   "program, counted (see doc/coverage.md).")
    p.add_argument("--case", action="append", choices=list(CASES), metavar="NAME",
                   help="a case to run, repeatable: %s (default: all)" % ", ".join(CASES))
    p.add_argument("--sets", type=int, default=400, metavar="N",
                   help="data sets per case (default 400)")
    p.add_argument("--seed", type=int, default=1, metavar="S",
                   help="the seed of the noise (default 1)")
    p.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1), metavar="J",
                   help="fits at a time, one thread each (default: processors, at most 6)")
    p.add_argument("--out", metavar="DIR", help="the folder for the sets, their records and "
                   "the tables (default: a temporary one, removed)")
    p.add_argument("--build", default=os.path.join(ROOT, "build"), metavar="DIR",
                   help="the folder of the built programs (default: build/ of this tree)")
    a = p.parse_args(argv)
    if a.sets < 1:
        raise cli.Usage("--sets must be at least 1, not %d" % a.sets)
    if a.jobs < 1:
        raise cli.Usage("--jobs must be at least 1, not %d" % a.jobs)
    try:
        import scipy.stats  # noqa: F401
    except ImportError:
        raise Problem("needs SciPy for the binomial intervals (Debian: python3-scipy)")
    names = a.case or list(CASES)
    for name in sorted({CASES[n]["model"] for n in names}):
        program = os.path.join(a.build, "vornak_" + name)
        if not os.access(program, os.X_OK):
            raise Problem("%s is not an executable program: build the programs first, or "
                          "name their folder with --build" % program)
    out = a.out or tempfile.mkdtemp(prefix="coverage.")
    try:
        os.makedirs(out, exist_ok=True)
    except OSError as e:
        raise Problem("cannot make the folder %s: %s" % (out, e.strerror))
    command = "python3 bench/coverage.py --sets %d --seed %d%s" % (
        a.sets, a.seed, "".join(" --case " + n for n in a.case or []))
    progress = sys.stderr.isatty()
    try:
        summaries = []
        for name in names:
            program = os.path.join(a.build, "vornak_" + CASES[name]["model"])
            case = Case(name, CASES[name], program, os.path.join(out, name))
            outcomes = run_case(case, a.sets, a.seed, a.jobs, progress)
            if all(o["status"] == "failed" for o in outcomes):
                raise Problem("%s: every fit failed, the first: %s" % (name, outcomes[0]["why"]))
            summaries.append(tally(case, outcomes, a.sets))
        text = markdown(summaries, command)
        with open(os.path.join(out, "summary.json"), "w") as fh:
            json.dump({"command": command, "seed": a.seed, "cases": summaries}, fh, indent=1)
            fh.write("\n")
        with open(os.path.join(out, "coverage.md"), "w") as fh:
            fh.write(text + "\n")
        sys.stdout.write(text + "\n")
    finally:
        if not a.out:
            shutil.rmtree(out, ignore_errors=True)
    return 0


if __name__ == "__main__":
    cli.finish(cli.guarded(main, sys.argv[1:], "coverage.py"))
