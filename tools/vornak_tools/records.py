"""The results file: its records, the types of their keys (those of
results-record.schema.json, checked in code) and the record a picture
needs."""
import json
import math
import re

from .cli import Problem, printable, warn
from .inputs import read_bytes


# ---------------------------------------------------------------- results

def finite(v):
    """v is a JSON number that a double holds (an integer beyond the double
    range is not)."""
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        return False
    try:
        return math.isfinite(v)
    except OverflowError:
        return False


def as_float(v):
    """The number as a float, or None where it is none or not finite."""
    return float(v) if finite(v) else None


def whole(v, low, high):
    return isinstance(v, int) and not isinstance(v, bool) and low <= v <= high


# ------------------------------------------------------------ model names

MODEL_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]{0,31}\Z")


def model_names(rec):
    """Labels of the state variables and parameters from the record's
    model_info: ({a: "A (x[a])"}, {"p[q]": "k1 (p[q])"}).  A name that only
    repeats its place (x3 for x[3], p1 for p[1]) adds nothing and gets no
    label, nor does anything in a record without model_info: those keep
    the labels they have always had.  Nor does a name that a model file
    could not declare (an identifier of at most 32 characters)."""
    info = rec.get("model_info") if isinstance(rec, dict) else None
    species, parameters = {}, {}
    if not isinstance(info, dict):
        return species, parameters
    for key, letter, out in (("species", "x", species), ("parameters", "p", parameters)):
        items = info.get(key)
        if not isinstance(items, list):
            continue
        for i, q in enumerate(items, 1):
            name = q.get("name") if isinstance(q, dict) else None
            if not isinstance(name, str) or not MODEL_NAME.match(name) \
                    or name == "%s%d" % (letter, i):
                continue
            label = "%s (%s[%d])" % (printable(name), letter, i)
            if letter == "x":
                out[i] = label
            else:
                out["p[%d]" % i] = label
    return species, parameters


def parameter_label(rec, name):
    """The label of a parameter that the record calls name ("p[1]")."""
    return model_names(rec)[1].get(name, name) if isinstance(name, str) else name


# ------------------------------------------------------------ record types

# The types of the record's keys that the tools read, as the schema
# results-record.schema.json gives them; checked here in code because a
# schema check takes seconds on a large record.  Keys not named here, and
# the words of end, verdict and the like, are not checked: later versions
# add some.  Each checker returns None, or (path below the value, what it
# should be).

def leaf(test, what):
    return lambda v: None if test(v) else ("", what)


def is_number(v):
    return type(v) is float or type(v) is int


T_NUMBER = leaf(lambda v: v is None or type(v) is float or type(v) is int, "a number or null")
T_REQUIRED_NUMBER = leaf(is_number, "a number")
T_INTEGER = leaf(lambda v: type(v) is int, "an integer")
T_INTEGER_OR_NULL = leaf(lambda v: v is None or type(v) is int, "an integer or null")
T_TEXT = leaf(lambda v: type(v) is str, "a text")
T_TEXT_OR_NULL = leaf(lambda v: v is None or type(v) is str, "a text or null")
T_BOOLEAN = leaf(lambda v: type(v) is bool, "true or false")
T_BOOLEAN_OR_NULL = leaf(lambda v: v is None or type(v) is bool, "true, false or null")

def list_of(item, nullable=False):
    def check(v):
        if v is None and nullable:
            return None
        if type(v) is not list:
            return ("", "a list" + (" or null" if nullable else ""))
        for i, e in enumerate(v):
            bad = item(e)
            if bad is not None:
                return ("[%d]%s" % (i + 1, bad[0]), bad[1])
        return None
    return check


def numbers(v):
    """A list of numbers and nulls (the common case, checked fast)."""
    if type(v) is not list:
        return ("", "a list")
    for i, e in enumerate(v):
        if e is not None and type(e) is not float and type(e) is not int:
            return ("[%d]" % (i + 1), "a number or null")
    return None


def pair(v):
    if v is None:
        return None
    if type(v) is not list or len(v) != 2:
        return ("", "a list of two numbers, or null")
    return numbers(v)


def object_of(keys, required=(), nullable=False):
    items = list(keys.items())

    def check(v):
        if v is None and nullable:
            return None
        if type(v) is not dict:
            return ("", "an object" + (" or null" if nullable else ""))
        for k in required:
            if k not in v:
                return ("." + k, "present")
        for k, item in items:
            if k in v:
                bad = item(v[k])
                if bad is not None:
                    return ("." + k + bad[0], bad[1])
        return None
    return check


# A band along a curve of `curves`: the lower and upper values of every
# variable at the curve's times.
BAND_CURVE = object_of({"condition": T_INTEGER, "lower": list_of(numbers),
                        "upper": list_of(numbers)}, required=("lower", "upper"))
POINT = object_of({"side": T_TEXT, "v": T_NUMBER, "ss": T_NUMBER, "p": numbers, "end": T_TEXT,
                   "iterations": T_INTEGER})

PREDICTION_POINT = object_of({"condition": T_INTEGER, "t": T_NUMBER, "x": T_INTEGER,
                              "calculated": T_NUMBER, "sd_new": T_NUMBER, "lower": T_NUMBER,
                              "upper": T_NUMBER})
PREDICTION_NUMBERS = ("t", "calculated", "sd_new", "lower", "upper")


def prediction_points(v):
    """The prediction intervals (one per residual, so checked fast: the
    common case in a loop of its own, a point that fails it by the full
    check, which names the key)."""
    if type(v) is not list:
        return ("", "a list")
    for i, e in enumerate(v):
        if type(e) is dict and type(e.get("condition", 0)) is int \
                and type(e.get("x", 0)) is int \
                and all(type(e.get(k)) in (float, int, type(None)) for k in PREDICTION_NUMBERS):
            continue
        bad = PREDICTION_POINT(e)
        if bad is not None:
            return ("[%d]%s" % (i + 1, bad[0]), bad[1])
    return None


RECORD = object_of({
    "program": T_TEXT, "version": T_TEXT, "model": T_TEXT, "data_file": T_TEXT,
    "method": T_TEXT, "end": T_TEXT,
    "settings": object_of({"conv_ss": T_NUMBER, "conv_p": T_NUMBER, "damping": T_NUMBER,
                           "max_loop": T_INTEGER_OR_NULL}),
    "initial_p": numbers, "iterations": T_INTEGER, "ss": T_NUMBER, "tn": T_INTEGER, "n": T_INTEGER,
    "rank": T_INTEGER, "aic": T_NUMBER,
    "parameters": list_of(object_of({"name": T_TEXT, "value": T_NUMBER, "sd": T_NUMBER,
                                     "sd_undamped": T_NUMBER, "ci95": pair,
                                     "determined": T_BOOLEAN, "fixed": T_BOOLEAN})),
    "correlation": list_of(numbers), "covariance": list_of(numbers),
    "conditions": list_of(object_of({"t0": T_REQUIRED_NUMBER, "tf": T_NUMBER, "dt": T_NUMBER,
                                     "steps": T_INTEGER_OR_NULL, "initial_x": numbers,
                                     "c": numbers}, required=("t0",))),
    "residuals": list_of(object_of({"condition": T_INTEGER, "x": T_INTEGER, "t": T_NUMBER,
                                    "t_model": T_NUMBER, "observed": T_NUMBER,
                                    "calculated": T_NUMBER, "weight": T_NUMBER,
                                    "residual": T_NUMBER})),
    "integration_check": object_of({"made": T_BOOLEAN, "max_change": T_NUMBER, "relative": T_NUMBER,
                                    "fine_enough": T_BOOLEAN_OR_NULL,
                                    "condition": T_INTEGER_OR_NULL}),
    "curves": list_of(object_of({"condition": T_INTEGER, "stride": T_INTEGER, "t": numbers,
                                 "x": list_of(numbers)}, required=("t", "x")), nullable=True),
    "warnings": list_of(T_TEXT), "damping_lambda": T_NUMBER, "covariance_note": T_TEXT_OR_NULL,
    "bands": object_of({
        "made": T_BOOLEAN, "reason": T_TEXT_OR_NULL, "level": T_NUMBER, "quantile": T_NUMBER,
        "dof": T_INTEGER_OR_NULL, "parameters": list_of(T_TEXT),
        "confidence": object_of({"label": T_TEXT, "pointwise": T_BOOLEAN,
                                 "curves": list_of(BAND_CURVE)}, nullable=True),
        "prediction": object_of({"label": T_TEXT, "points": prediction_points},
                                nullable=True),
    }, required=("made",)),
    "profiles": object_of({
        "ss_min": T_NUMBER, "delta": T_NUMBER, "quantile": T_NUMBER, "dof": T_INTEGER_OR_NULL,
        "provisional": T_BOOLEAN,
        "better_fit": object_of({"parameter": T_TEXT, "ss": T_REQUIRED_NUMBER, "p": numbers},
                                required=("ss",), nullable=True),
        "parameters": list_of(object_of({
            "name": T_TEXT, "value": T_NUMBER, "sd": T_NUMBER, "wald": pair, "ci95": pair,
            "verdict": T_TEXT_OR_NULL, "reason": T_TEXT_OR_NULL, "down": T_TEXT_OR_NULL,
            "up": T_TEXT_OR_NULL,
            "points": list_of(POINT), "crossing_points": list_of(POINT)}, required=("name",))),
        "band": object_of({
            "label": T_TEXT, "inner": T_BOOLEAN, "parameters": list_of(T_TEXT),
            "points": T_INTEGER, "not_finite": T_INTEGER, "curves": list_of(BAND_CURVE)},
            nullable=True),
    }),
})


def record_problem(rec):
    """None, or the text of the first key of the record of a wrong type."""
    bad = RECORD(rec)
    if bad is None:
        return None
    where, what = bad
    key = where.lstrip(".")
    return "%s is not %s" % (key, what) if what != "present" else "%s is missing" % key


def read_records(path):
    """[(line, record)] of a JSON Lines file.  A line that is not a JSON
    object (a record cut off by a failed write, bytes that are no UTF-8,
    JSON nested beyond reason) or a record with a key of a wrong type is
    skipped with a warning naming it; a file without one readable record is
    a Problem."""
    data = read_bytes(path, "results file")
    records, broken, wrong = [], [], []
    for no, raw in enumerate(data.split(b"\n"), 1):
        if not raw.strip():
            continue
        try:
            rec = json.loads(raw.decode("utf-8"))
        except (ValueError, RecursionError, UnicodeDecodeError, MemoryError):
            rec = None
        if not isinstance(rec, dict):
            broken.append(no)
            continue
        problem = record_problem(rec)
        if problem is None:
            records.append((no, rec))
        else:
            wrong.append((no, problem))
    if not records:
        # One line for the whole failure, naming the lines.
        lines = ", ".join(str(no) for no in broken[:5]) + (", ..." if len(broken) > 5 else "")
        said = []
        if broken:
            said.append("not a record: line%s %s" % ("s" if len(broken) > 1 else "", lines))
        if wrong:
            said.append("line %d: %s%s" % (wrong[0][0], wrong[0][1],
                                           ", and %d more" % (len(wrong) - 1) if len(wrong) > 1
                                           else ""))
        raise Problem("%s holds no readable record%s" % (
            path, " (%s)" % "; ".join(said) if said else ""))
    skipped = [(no, "not a record (a broken line)") for no in broken] + wrong
    for no, problem in sorted(skipped):
        warn("%s:%d: %s, skipped" % (path, no, problem))
    return records


def pick_record(records, path, wanted):
    k = len(records) if wanted is None else wanted
    if k < 0:
        k += len(records) + 1
    if not 1 <= k <= len(records):
        raise Problem("%s holds %d record%s; there is no record %d"
                      % (path, len(records), "" if len(records) == 1 else "s", wanted))
    return k


def check_record(rec, where):
    """The lists a picture of the record needs, with entries of the wrong
    kind left out (with a warning)."""
    for key in ("conditions", "residuals"):
        if not isinstance(rec.get(key), list):
            raise Problem("%s: the record has no %r list" % (where, key))
    conditions = rec["conditions"]
    for c in conditions:
        if not isinstance(c, dict) or as_float(c.get("t0")) is None:
            raise Problem("%s: a condition of the record has no finite t0" % where)
    good, bad = [], 0
    for r in rec["residuals"]:
        if (isinstance(r, dict) and whole(r.get("condition"), 1, len(conditions))
                and whole(r.get("x"), 1, 10 ** 6)):
            good.append(r)
        else:
            bad += 1
    if bad:
        warn("%s: %d entr%s of the residuals without a condition and a variable, left out"
             % (where, bad, "y" if bad == 1 else "ies"))
    rec["residuals"] = good


def read_record(path, wanted):
    """Record `wanted` (1-based; negative counts from the end) of a JSON Lines file."""
    records = read_records(path)
    k = pick_record(records, path, wanted)
    no, rec = records[k - 1]
    check_record(rec, "%s:%d" % (path, no))
    rec["_number"] = k
    rec["_line"] = no
    return rec
