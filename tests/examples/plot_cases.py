#!/usr/bin/env python3
"""vornak-plot on small hand-written graphic-data and results files.

    plot_cases.py TOOL WORKDIR [VERSION]

Five tables:
  * STATUS_CASES run the tool and check its exit status and message, and for
    drawn cases the PNG (size and the colours of the variables it shows);
  * SCRIPT_CASES read the gnuplot script of --dry-run: the legend names each
    variable once by its species and each condition once, every variable has
    one colour, every condition one marker and one dash style, and the
    observed points lie at the times they must (t0 added);
  * NAME_CASES give file names and titles that would run a shell command if
    gnuplot read them as commands: names with control characters are
    refused, other odd names are drawn, and no command ever runs;
  * HOSTILE_CASES give files and outputs made to break the tool: numbers
    beyond the double range, JSON nested beyond reason, bytes that are no
    UTF-8, an output into a missing folder or onto a full disk; each ends
    with its picture or with one line and exit status 1, never a traceback;
  * RESULTS_DRAWS draw records of a results file as PNG and SVG, and run
    their scripts through gnuplot to see every point inside its panel's axes.
Cases that draw need gnuplot; without it they are reported and the run fails
once the other cases have run (tools/install-deps installs it).
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngcheck  # noqa: E402

# Two passes: observed block of two conditions (x1 and x3 observed), then a
# course of condition 1; a second pass without observed block, condition 2.
TWO_PASSES = ("0.5 0.8 0.1 \n1 0.6 0.3 \n\n0.5 0.9 0.05 \n1 0.7 0.2 \n\n"
              "0 1 0 \n0.25 0.9 0.05 \n0.5 0.8 0.1 \n0.75 0.7 0.2 \n1 0.6 0.3 \n\n"
              "0 1 0 \n0.5 0.9 0.05 \n1 0.7 0.2 \n\n")
DATA = "2 2 0\n1 3\n4\n2\n0.5 0.8 0.1\n1 0.6 0.3\n2\n0.5 0.9 0.05\n1 0.7 0.2\n"
# The same file with comments where the programs take them: a header of
# column names, notes after numbers, a comment between two numbers of a line.
COMMENTED = ("# titration 3, two conditions\n# t  x1  x3\n2 2 0   # columns, conditions, "
             "condition parameters\n1 3#x1 and x3\n4\n2 # condition 1\n0.5 0.8 0.1\n"
             "  # a note\n1 0.6 0.3\n2\n0.5 0.9 0.05 # last condition\n1 0.7 0.2")
# Notes after the declared points, which the programs leave unread.
NOTES = DATA + "done by hand\n"
# User weights: a divisor after every value.
DIVISORS = ("2 2 0\n1 3\n4\n2\n0.5 0.8 0.01 0.1 0.01\n1 0.6 0.01 0.3 0.01\n2\n"
            "0.5 0.9 0.01 0.05 0.01\n1 0.7 0.01 0.2 0.01\n")
HEADER = "time x1 x3\n" + DATA
# A pass that selected x1, x4 and x5 after the observed block of x1 and x3.
OTHER_SELECTION = ("0.5 0.8 0.1 \n1 0.6 0.3 \n\n0.5 0.9 0.05 \n1 0.7 0.2 \n\n"
                   "0 1 2 0 \n0.5 0.8 1.8 0.2 \n1 0.6 1.6 0.4 \n\n")
# Observations from t = 0 on, as a course starts.
ZERO_DATA = "2 2 0\n1 3\n4\n2\n0 1 0\n1 0.6 0.3\n2\n0 1 0\n1 0.7 0.2\n"
AT_ZERO = ("0 1 0 \n1 0.6 0.3 \n\n0 1 0 \n1 0.7 0.2 \n\n"
           "0 1 0 \n0.5 0.8 0.1 \n1 0.6 0.3 \n\n0 1 0 \n0.5 0.9 0.05 \n1 0.7 0.2 \n\n")
# A course of condition 2 that starts at its t0 = 5 (the graphic file holds
# calculated times with t0, observed times without).
SHIFTED = ("0.5 0.8 0.1 \n1 0.6 0.3 \n\n0.5 0.9 0.05 \n1 0.7 0.2 \n\n"
           "0 1 0 \n0.5 0.8 0.1 \n1 0.6 0.3 \n\n5 1 0 \n5.5 0.9 0.05 \n6 0.7 0.2 \n\n")
WHITE = (255, 255, 255)


def results_record(method, ss, aic, t0s):
    """A record in the form the programs write: observed x1 and x5 at
    t = 0.5, 1, 1.5 of every condition, t counted from the condition's t0."""
    conditions, residuals = [], []
    for k, t0 in enumerate(t0s, 1):
        conditions.append({"t0": t0, "tf": t0 + 2.0, "dt": 0.25, "steps": 8,
                           "initial_x": [1.0, 0.0, 0.0, 2.0, 0.0], "c": []})
        for x in (1, 5):
            for j, t in enumerate((0.5, 1.0, 1.5), 1):
                calc = 1.0 / (k * j) if x == 1 else 0.5 * j
                obs = calc + 0.01 * (-1) ** j
                residuals.append({"condition": k, "t": t, "t_model": t0 + t, "x": x,
                                  "observed": obs, "calculated": calc, "weight": 1.0,
                                  "residual": obs - calc})
    # Values that are not finite (null) are left out of the picture.
    residuals[2]["calculated"] = residuals[2]["residual"] = None
    return {"program": "vornak_binding", "version": "2.5", "model": "binding",
            "data_file": "binding.dat", "weight_type": 1, "method": method,
            "settings": {"conv_ss": 0.001, "conv_p": 0.01, "damping": None, "max_loop": 100},
            "initial_p": [1.0] * 6, "end": "converged", "iterations": 4, "ss": ss,
            "tn": 12, "n": 6, "rank": 6, "aic": aic, "parameters": [], "correlation": [],
            "conditions": conditions, "residuals": residuals,
            "integration_check": {"max_change": 1e-7, "relative": 0.001, "fine_enough": True}}


RESULTS = [results_record("damping gauss-newton", 0.25, -10.5, [0.0, 0.0]),
           results_record("marquardt", 0.0123, -42.75, [0.0, 2.0])]
# The calculated courses of the second record in graphic-data form: the
# observed block, then one course per condition from its t0.
RESULTS_GRAPHIC = ("0.5 1.01 0.49 \n1 0.49 1.01 \n1.5 0.34333 1.49 \n\n"
                   "0.5 0.51 0.49 \n1 0.24 1.01 \n1.5 0.17667 1.49 \n\n"
                   "0 1 0 \n0.5 1 0.5 \n1 0.5 1 \n1.5 0.333 1.5 \n\n"
                   "2 0.5 0 \n2.5 0.5 0.5 \n3 0.25 1 \n3.5 0.1667 1.5 \n\n")

def with_profiles(rec):
    """The record with profiles of p[1] (crossed on both sides) and p[2]
    (open above), in the form the programs write them with --profile."""
    rec = json.loads(json.dumps(rec))
    ss = rec["ss"]
    walk = lambda vs, f: [{"side": "fit" if v == vs[len(vs) // 2] else "down", "v": v,
                           "ss": ss + f(v), "p": [], "end": "converged", "iterations": 3}
                          for v in vs]
    rec["profiles"] = {
        "ss_min": ss, "delta": 0.004, "quantile": 5.99, "dof": 6, "provisional": False,
        "better_fit": None, "parameters": [
            {"name": "p[1]", "value": 2.0, "sd": 0.1, "wald": [1.8, 2.2],
             "verdict": "identifiable", "reason": None, "ci95": [1.79, 2.23], "down": "crossed",
             "up": "crossed", "points": walk([1.7, 1.85, 2.0, 2.15, 2.3],
                                             lambda v: 0.1 * (v - 2.0) ** 2)},
            {"name": "p[2]", "value": 0.5, "sd": 0.05, "wald": [0.4, 0.6],
             "verdict": "practically non-identifiable", "reason": None, "ci95": [0.41, None],
             "down": "crossed", "up": "open",
             "points": walk([0.3, 0.4, 0.5, 0.7, 0.9], lambda v: 0.01 * max(0.5 - v, 0) * 10)},
            {"name": "p[3]", "value": 0.2, "sd": None, "wald": None, "verdict": "not profiled",
             "reason": "it is outside the rank", "ci95": None, "down": None, "up": None,
             "points": []}]}
    return rec


def tick_labels(lo, hi, step, form):
    """The labels gnuplot writes at the multiples of step in [lo, hi] (its
    format is C's printf, which Python's % follows)."""
    first, last = math.ceil(lo / step - 1e-9), math.floor(hi / step + 1e-9)
    return [form % (k * step) for k in range(first, last + 1)]


def with_curves(rec):
    """The record with its curves: the model along the steps of every
    condition, every state variable, as the programs write them."""
    rec = json.loads(json.dumps(rec))
    curves = []
    for k, c in enumerate(rec["conditions"], 1):
        ts = [c["t0"] + 0.25 * j for j in range(0, 9)]
        xs = [[1.0 / (k * (1 + 2 * (t - c["t0"]))) for t in ts], [0.0] * 9, [0.0] * 9,
              [2.0] * 9, [0.5 * 2 * (t - c["t0"]) for t in ts]]
        curves.append({"condition": k, "stride": 1, "t": ts, "x": xs})
    rec["curves"] = curves
    return rec


FILES = {"other.dat": OTHER_SELECTION, "zero.dat": AT_ZERO, "data.txt": DATA, "commented.txt": COMMENTED, "notes.txt": NOTES,
         "divisors.txt": DIVISORS, "header.txt": HEADER, "zero.txt": ZERO_DATA,
         "curves.jsonl": json.dumps(with_curves(RESULTS[1])) + "\n",
         "prof.jsonl": json.dumps(with_profiles(RESULTS[1])) + "\n",
         "broken.jsonl": "{\"program\": \"vornak_binding\", \"ss\"\n[1, 2]\n", "two.dat": TWO_PASSES, "shifted.dat": SHIFTED,
         "fits.jsonl": "".join(json.dumps(r) + "\n" for r in RESULTS),
         "fit_plot.dat": RESULTS_GRAPHIC,
         "bad.jsonl": json.dumps(RESULTS[0]) + "\n{\"program\": \n",
         "nolist.jsonl": json.dumps({"program": "vornak_binding"}) + "\n",
         "empty.jsonl": "\n"}

# name, file text (or a file of FILES), extra options, exit status, text
# expected in the message, state variables whose colours the PNG must show.
STATUS_CASES = [
    ("observed_first_blocks", TWO_PASSES, ["--observed", "2", "--obs-x", "1,2"], 0,
     "blocks: o1,o2,c1,c2", [1, 2]),
    ("data_file_tells_blocks", TWO_PASSES, ["--data", "data.txt"], 0, "blocks: o1,o2,c1,c2",
     [1, 3]),
    ("commented_data_file", TWO_PASSES, ["--data", "commented.txt", "--calc-x", "1,3"], 0,
     "blocks: o1,o2,c1,c2", [1, 3]),
    ("data_file_with_notes_after_points", TWO_PASSES, ["--data", "notes.txt"], 0,
     "notes.txt: 3 items after the last data point, not read", [1, 3]),
    ("data_file_of_user_weights", TWO_PASSES, ["--data", "divisors.txt"], 0,
     "blocks: o1,o2,c1,c2", [1, 3]),
    ("layout_names_every_block", TWO_PASSES, ["--layout", "o2,o1,c2,c1", "--obs-x", "1,2"], 0,
     "blocks: o2,o1,c2,c1", [1, 2]),
    # Without a way to tell the blocks apart none is named: observed data
    # may start at t = 0 like a course.
    ("blocks_unnamed_without_options", TWO_PASSES, [], 0,
     "the 4 blocks are drawn unnamed (block 1, block 2 ...): name them with --data", []),
    ("count_match_is_said", TWO_PASSES, ["--data", "data.txt"], 0,
     "the calculated columns are taken to be the observed x1,x3, since their count matches; "
     "give --calc-x LIST", [1, 3]),
    ("other_selection_unnamed", OTHER_SELECTION, ["--data", "data.txt"], 0,
     "the calculated columns are drawn as column 1, 2 ...: name them with --calc-x LIST", [1, 3]),
    ("other_selection_named", OTHER_SELECTION, ["--data", "data.txt", "--calc-x", "1,4,5"], 0,
     "blocks: o1,o2,c1", [1, 3, 4, 5]),
    ("data_at_time_zero", AT_ZERO, ["--data", "zero.txt", "--calc-x", "1,3"], 0,
     "blocks: o1,o2,c1,c2", [1, 3]),
    ("course_only", "0 1 \n1 2 \n2 3 \n\n", ["--observed", "0", "--calc-x", "5"], 0,
     "blocks: c1", [5]),
    ("species_and_t0", SHIFTED, ["--model", "binding", "--data", "data.txt", "--t0", "2:5"], 0,
     "blocks: o1,o2,c1,c2", [1, 3]),
    ("missing_file", None, [], 1, "No such file", []),
    ("not_numbers", "0 1 \nx y \n\n", [], 1, "not a line of numbers", []),
    ("ragged_block", "0 1 2 \n1 2 \n\n", [], 1, "2 values where the block's lines have 3", []),
    ("layout_too_short", TWO_PASSES, ["--layout", "o1,c1"], 1, "names 2 blocks; the file has 4",
     []),
    ("layout_bad_entry", TWO_PASSES, ["--layout", "o1,o2,x1,c2"], 1, "'x1' is not oK or cK", []),
    ("too_many_observed", TWO_PASSES, ["--observed", "5"], 1, "the file has 4 blocks", []),
    ("column_list_mismatch", TWO_PASSES, ["--observed", "2", "--obs-x", "1,2,3"], 1,
     "has 2 value columns; --obs-x names 3", []),
    ("not_a_data_file", TWO_PASSES, ["--data", "two.dat"], 1,
     "two.dat is not an observed-data file", []),
    ("header_line_not_commented", TWO_PASSES, ["--data", "header.txt"], 1,
     "header.txt is not an observed-data file: line 1 holds a non-number: 'time'", []),
    ("only_empty_lines", "\n\n", [], 1, "holds no data lines", []),
    ("nothing_finite", "0 nan \n1 inf \n\n", [], 1, "nothing to draw", []),
    ("bad_size", TWO_PASSES, ["--size", "big"], 2, "--size must be WIDTHxHEIGHT", []),
    ("bad_t0", TWO_PASSES, ["--t0", "2=5"], 2, "--t0 takes K:VALUE", []),
    ("t0_condition_zero", TWO_PASSES, ["--t0", "0:1"], 2, "--t0 takes K:VALUE", []),
    ("unknown_model", TWO_PASSES, ["--model", "enzyme"], 2, "invalid choice: 'enzyme'", []),
    ("record_without_results", TWO_PASSES, ["--record", "1"], 2, "--record needs --results", []),
    ("no_file_at_all", "", ["--observed", "0"], 2, "name a graphic-data file", []),
    ("results_record_missing", "", ["--results", "fits.jsonl", "--record", "3"], 1,
     "fits.jsonl holds 2 records; there is no record 3", []),
    ("results_record_zero", "", ["--results", "fits.jsonl", "--record", "0"], 2,
     "--record counts from 1", []),
    # A record cut off by a failed write: skipped by name, the others drawn.
    ("results_broken_line_skipped", "", ["--results", "bad.jsonl"], 0,
     "bad.jsonl:2: not a record (a broken line), skipped", [1, 5]),
    ("results_broken_line_not_counted", "", ["--results", "bad.jsonl", "--record", "2"], 1,
     "bad.jsonl holds 1 record; there is no record 2", []),
    ("results_without_lists", "", ["--results", "nolist.jsonl"], 1,
     "nolist.jsonl:1: the record has no 'conditions' list", []),
    ("results_empty", "", ["--results", "empty.jsonl"], 1, "empty.jsonl holds no readable record",
     []),
    ("results_only_broken", "", ["--results", "broken.jsonl"], 1,
     "broken.jsonl holds no readable record", []),
    ("results_missing", "", ["--results", "none.jsonl"], 1, "none.jsonl: No such file", []),
    ("results_t0_given", "", ["--results", "fits.jsonl", "--t0", "1:3"], 2,
     "--t0 is taken from the results file", []),
    ("results_graphic_twice", TWO_PASSES, ["--results", "fits.jsonl", "--data", "two.dat"], 2,
     "name the graphic-data file once", []),
    ("results_with_curves", "", ["--results", "curves.jsonl"], 0, "wrote", [1, 5]),
    ("profiles_drawn", "", ["--profiles", "prof.jsonl"], 0, "wrote", [1]),
    ("profiles_missing", "", ["--profiles", "fits.jsonl"], 1,
     "fits.jsonl:2: the record holds no profiles (fit with --profile)", []),
    ("profiles_and_results", "", ["--profiles", "prof.jsonl", "--results", "fits.jsonl"], 2,
     "--profiles draws a results file of its own", []),
]

# name, file of FILES drawn (or None), options; the legend's entries in
# order; points of series (kind, x, condition) that must be in the script
# exactly; the words the title must hold.
CURVES_2 = with_curves(RESULTS[1])["curves"][1]
SCRIPT_CASES = [
    ("commented_data_species", "two.dat", ["--model", "binding", "--data", "commented.txt",
                                           "--calc-x", "1,3"],
     ["x1 free A", "x3 complex AB2", "condition 1", "condition 2"],
     {("observed", 1, 2): [(0.5, 0.9), (1, 0.7)],
      ("calculated", 3, 2): [(0, 0), (0.5, 0.05), (1, 0.2)]}, []),
    ("unnamed_blocks_name_no_species", "two.dat", ["--model", "binding"],
     ["column 1", "column 2", "block 1", "block 2", "block 3", "block 4"],
     {("unnamed", "column 1", 1): [(0.5, 0.8), (1, 0.6)],
      ("unnamed", "column 2", 3): [(0, 0), (0.25, 0.05), (0.5, 0.1), (0.75, 0.2), (1, 0.3)]},
     []),
    ("other_selection_columns", "other.dat", ["--model", "binding", "--data", "data.txt"],
     ["x1 free A", "x3 complex AB2", "column 1", "column 2", "column 3", "condition 1",
      "condition 2"],
     {("calculated", "column 2", 1): [(0, 2), (0.5, 1.8), (1, 1.6)],
      ("observed", 3, 2): [(0.5, 0.05), (1, 0.2)]}, []),
    ("other_selection_by_calc_x", "other.dat", ["--model", "binding", "--data", "data.txt",
                                                "--calc-x", "1,4,5"],
     ["x1 free A", "x3 complex AB2", "x4 free B", "x5 signal", "condition 1", "condition 2"],
     {("calculated", 4, 1): [(0, 2), (0.5, 1.8), (1, 1.6)],
      ("calculated", 1, 1): [(0, 1), (0.5, 0.8), (1, 0.6)]}, []),
    ("observed_at_time_zero", "zero.dat", ["--data", "zero.txt", "--calc-x", "1,3"],
     ["x1", "x3", "condition 1", "condition 2"],
     {("observed", 1, 1): [(0, 1), (1, 0.6)], ("observed", 3, 2): [(0, 0), (1, 0.2)],
      ("calculated", 3, 2): [(0, 0), (0.5, 0.05), (1, 0.2)]}, []),
    ("results_curves_drawn", None, ["--results", "curves.jsonl"],
     ["x1 free A", "x5 signal", "condition 1", "condition 2"],
     {("calculated", 1, 2): list(zip(CURVES_2["t"], CURVES_2["x"][0])),
      ("calculated", 5, 2): list(zip(CURVES_2["t"], CURVES_2["x"][4])),
      ("observed", 5, 2): [(2.5, 0.49), (3, 1.01), (3.5, 1.49)]}, ["marquardt"]),
    ("binding_species", "two.dat", ["--model", "binding", "--data", "data.txt"],
     ["x1 free A", "x3 complex AB2", "condition 1", "condition 2"],
     {("observed", 1, 2): [(0.5, 0.9), (1, 0.7)],
      ("calculated", 3, 2): [(0, 0), (0.5, 0.05), (1, 0.2)]}, ["two.dat"]),
    ("exchange_species", "two.dat", ["--model", "exchange", "--observed", "2", "--obs-x", "3,6"],
     ["x3 species 3 (monomer)", "x6 species 4 (total)", "condition 1", "condition 2"], {}, []),
    ("plain_names_without_model", "two.dat", ["--observed", "2", "--obs-x", "1,2", "--title",
                                              "it's mine"],
     ["x1", "x2", "condition 1", "condition 2"], {}, ["it's mine"]),
    ("course_only_one_condition", None, ["--observed", "0", "--calc-x", "2,4", "--model",
                                         "binding"],
     ["x2 complex AB", "x4 free B", "condition 1"], {}, []),
    ("t0_moves_observed_points", "shifted.dat", ["--data", "data.txt", "--t0", "2:5"],
     ["x1", "x3", "condition 1", "condition 2"],
     {("observed", 1, 2): [(5.5, 0.9), (6, 0.7)], ("observed", 3, 1): [(0.5, 0.1), (1, 0.3)],
      ("calculated", 1, 2): [(5, 1), (5.5, 0.9), (6, 0.7)]}, []),
    ("t0_list_form", "shifted.dat", ["--data", "data.txt", "--t0", "1:0.25,2:5"],
     ["x1", "x3", "condition 1", "condition 2"],
     {("observed", 1, 2): [(5.5, 0.9), (6, 0.7)], ("observed", 3, 1): [(0.75, 0.1), (1.25, 0.3)]},
     []),
    ("results_last_record", None, ["--results", "fits.jsonl"],
     ["x1 free A", "x5 signal", "condition 1", "condition 2"],
     {("observed", 5, 2): [(2.5, 0.49), (3, 1.01), (3.5, 1.49)],
      ("observed", 1, 1): [(0.5, 0.99), (1, 0.51), (1.5, 1 / 3 - 0.01)],
      ("calculated", 1, 1): [(0.5, 1), (1, 0.5)],
      ("weighted residual", 1, 1): [(0.5, -0.01), (1, 0.01)],
      ("calculated", 1, 2): [(2.5, 0.5), (3, 0.25), (3.5, 1 / 6)],
      ("weighted residual", 1, 2): [(2.5, -0.01), (3, 0.01), (3.5, -0.01)]},
     ["marquardt", "ss = 0.0123", "AIC = -42.75", "binding.dat"]),
    ("results_first_record", None, ["--results", "fits.jsonl", "--record", "1"],
     ["x1 free A", "x5 signal", "condition 1", "condition 2"],
     {("observed", 5, 2): [(0.5, 0.49), (1, 1.01), (1.5, 1.49)]},
     ["damping gauss-newton", "ss = 0.25", "AIC = -10.5"]),
    ("results_record_from_end", None, ["--results", "fits.jsonl", "--record", "-2"],
     ["x1 free A", "x5 signal", "condition 1", "condition 2"], {}, ["damping gauss-newton"]),
    ("results_curves_from_graphic_file", "fit_plot.dat", ["--results", "fits.jsonl"],
     ["x1 free A", "x5 signal", "condition 1", "condition 2"],
     {("calculated", 1, 2): [(2, 0.5), (2.5, 0.5), (3, 0.25), (3.5, 0.1667)],
      ("calculated", 5, 1): [(0, 0), (0.5, 0.5), (1, 1), (1.5, 1.5)],
      ("observed", 1, 2): [(2.5, 0.49), (3, 0.26), (3.5, 1 / 6 - 0.01)]}, ["marquardt"]),
    ("results_graphic_file_by_option", None, ["--results", "fits.jsonl", "--data",
                                              "fit_plot.dat", "--conditions", "2,1"],
     ["x1 free A", "x5 signal", "condition 1", "condition 2"],
     {("calculated", 1, 1): [(2, 0.5), (2.5, 0.5), (3, 0.25), (3.5, 0.1667)]}, []),
]

def hostile(**changes):
    rec = json.loads(json.dumps(RESULTS[1]))
    for r in rec["residuals"]:
        for key, value in changes.items():
            r[key] = value
    return json.dumps(rec).encode()


GOOD = json.dumps(RESULTS[1]).encode() + b"\n"


def with_keys(**keys):
    """The record's line with these keys added."""
    return json.dumps(dict(RESULTS[1], **keys)).encode() + b"\n"
# name, files (name: bytes), options, where standard output goes, exit
# status, text on standard error ("" for none), for a failure its last line.
HOSTILE_CASES = [
    ("value_beyond_double_range", {"f.jsonl": hostile(observed=10 ** 400).replace(
        b'"t": 0.5', b'"t": 1' + b"0" * 400) + b"\n"},
     ["--results", "f.jsonl"], None, 0, ""),
    ("all_residuals_denormal", {"f.jsonl": hostile(residual=5e-324) + b"\n"},
     ["--results", "f.jsonl"], None, 0, ""),
    ("nesting_beyond_reason", {"f.jsonl": b"[" * 200000 + b"\n" + GOOD},
     ["--results", "f.jsonl"], None, 0, "f.jsonl:1: not a record (a broken line), skipped"),
    ("nesting_alone", {"f.jsonl": b'{"a": ' * 200000 + b"\n"},
     ["--results", "f.jsonl"], None, 1, "f.jsonl holds no readable record (not a record: line 1)"),
    ("results_not_utf8", {"f.jsonl": b'{"program": "\xff\xfe"}\n\xff\n'},
     ["--results", "f.jsonl"], None, 1,
     "f.jsonl holds no readable record (not a record: lines 1, 2)"),
    ("results_file_is_a_folder", {}, ["--results", "."], None, 1,
     ". is a folder, not a results file"),
    ("conditions_without_t0", {"f.jsonl": GOOD.replace(b'"t0": 2.0', b'"t0": "two"')},
     ["--results", "f.jsonl"], None, 1,
     "f.jsonl holds no readable record (line 1: conditions[2].t0 is not a number)"),
    ("band_label_not_a_text",
     {"f.jsonl": with_keys(bands={"made": True, "confidence": {"label": 95, "curves": []}})},
     ["--results", "f.jsonl"], None, 1,
     "f.jsonl holds no readable record (line 1: bands.confidence.label is not a text)"),
    ("bands_made_not_true_or_false", {"f.jsonl": with_keys(bands={"made": "yes"}) + GOOD},
     ["--results", "f.jsonl"], None, 0, "f.jsonl:1: bands.made is not true or false, skipped"),
    ("prediction_point_without_number",
     {"f.jsonl": with_keys(bands={"made": True, "prediction": {"points": [{"lower": "0.1"}]}})},
     ["--results", "f.jsonl"], None, 1, "f.jsonl holds no readable record (line 1: "
     "bands.prediction.points[1].lower is not a number or null)"),
    ("profile_band_lower_not_a_list",
     {"f.jsonl": with_keys(profiles={"band": {"curves": [{"lower": "x", "upper": []}]}})},
     ["--results", "f.jsonl"], None, 1, "f.jsonl holds no readable record (line 1: "
     "profiles.band.curves[1].lower is not a list)"),
    ("graphic_not_utf8", {"g.dat": b"0 1 \n\xff\xfe 2 \n\n"}, ["g.dat"], None, 1,
     "g.dat:2: not a line of numbers"),
    ("graphic_values_beyond_range", {"g.dat": b"0 1e999 \n1 -1e999 \n\n"},
     ["--observed", "0", "--calc-x", "1", "g.dat"], None, 1, "nothing to draw"),
    ("output_into_missing_folder", {"g.dat": b"0 1 \n1 2 \n\n"},
     ["--observed", "0", "--calc-x", "1", "-o", "no/such/x.png", "g.dat"], None, 1,
     "cannot write no/such/x.png: No such file or directory"),
    ("output_to_full_disk", {"g.dat": b"0 1 \n1 2 \n\n"},
     ["--observed", "0", "--calc-x", "1", "-o", "/dev/full", "g.dat"], None, 1,
     "cannot write /dev/full: No space left on device"),
    ("svg_to_full_disk", {"g.dat": b"0 1 \n1 2 \n\n"},
     ["--observed", "0", "--calc-x", "1", "--svg", "-o", "full.png", "g.dat"], "svglink", 1,
     "cannot write full.svg: No space left on device"),
    ("name_not_utf8", {b"\xff.dat": b"0 1 \n1 2 \n\n"},
     ["--observed", "0", "--calc-x", "1", os.fsdecode(b"\xff.dat")], None, 0, ""),
    ("standard_output_full", {"g.dat": b"0 1 \n1 2 \n\n"},
     ["--observed", "0", "--calc-x", "1", "g.dat"], "/dev/full", 1,
     "cannot write standard output: No space left on device"),
    ("version", {}, ["--version"], None, 0, ""),
]

MARKER = "marker"
EVIL = 'x\nsystem "touch %s"\n' % MARKER
# name, where the odd text goes: "file" (the drawn file's name), "data",
# "results", "output" or "title"; the text; exit status.
NAME_CASES = [
    ("graphic_file_newline", "file", EVIL + ".dat", 2),
    ("data_file_newline", "data", EVIL + ".txt", 2),
    ("results_file_newline", "results", EVIL + ".jsonl", 2),
    ("output_newline", "output", EVIL + ".png", 2),
    ("title_newline", "title", EVIL, 2),
    ("file_carriage_return", "file", 'x\rsystem "touch %s"\r.dat' % MARKER, 2),
    ("file_quotes_and_backquotes", "file", "it's `touch %s` $(touch %s) @m;.dat"
     % (MARKER, MARKER), 0),
    ("output_quotes_and_backquotes", "output", "o'`touch %s`\".png" % MARKER, 0),
    ("title_quotes", "title", "'; system \"touch %s\"; '" % MARKER, 0),
]

# name, options, size, state variables whose colours must show, SVG too.
RESULTS_DRAWS = [
    ("result_default_record", ["--results", "fits.jsonl", "--svg"], (1014, 475), [1, 5]),
    ("result_with_courses", ["--results", "fits.jsonl", "--record", "2", "--size", "800x500",
                             "fit_plot.dat"], (800, 500), [1, 5]),
]


def run_tool(tool, work, options):
    return subprocess.run([sys.executable, tool] + options, cwd=work, capture_output=True,
                          text=True)


def gp_text(expression):
    """The text of a string expression as the tool writes them: pieces in
    single quotes and "'" joined by dots."""
    return "".join(a if b == "" else "'" for a, b in
                   re.findall(r"'([^']*)'|\"(')\"", expression))


def parse_script(text):
    """Series {n: (kind, x, cond, points)}, plotted styles {n: (colour, pt,
    dt)}, legend entries [(title, colour, pt, dt)] and titles of a script."""
    series, styles, legend, titles = {}, {}, [], []
    lines = text.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"# (observed|calculated|weighted residual|unnamed) "
                     r"(x\d+|(?:observed )?column \d+), (?:condition|block) (\d+)$", line)
        if m:
            n = int(re.match(r"\$s(\d+) << EOD$", lines[i + 1]).group(1))
            rows = []
            for row in lines[i + 2:]:
                if row == "EOD":
                    break
                rows.append(tuple(float(v) for v in row.split()))
            x = int(m.group(2)[1:]) if m.group(2).startswith("x") else m.group(2)
            series[n] = (m.group(1), x, int(m.group(3)), rows)
        m = re.match(r"set (?:multiplot )?title (.*)$", line)
        if m:
            titles.append(gp_text(m.group(1)))
        for m in re.finditer(r"\$s(\d+) using 1:2 with (\w+)([^,\\]*)", line):
            style = m.group(3)
            styles[int(m.group(1))] = (re.search(r"lc rgb '(#\w+)'", style).group(1),
                                       re.search(r" pt (\d+)", style) and
                                       re.search(r" pt (\d+)", style).group(1),
                                       re.search(r" dt (\S+)", style) and
                                       re.search(r" dt (\S+)", style).group(1))
        m = re.search(r"keyentry with \w+ (.*?) title ((?:'[^']*'|\"'\"|[ .])*)", line)
        if m:
            style = m.group(1)
            pt = re.search(r" pt (\d+)", " " + style)
            dt = re.search(r" dt (\S+)", " " + style)
            legend.append((gp_text(m.group(2)), re.search(r"lc rgb '(#\w+)'", style).group(1),
                           pt and pt.group(1), dt and dt.group(1)))
    return series, styles, legend, titles


def one_each(pairs, what):
    """Problems unless the pairs (key, value) map keys to values one to one."""
    forward, backward, problems = {}, {}, []
    for key, value in pairs:
        if forward.setdefault(key, value) != value:
            problems.append("%s %s drawn both as %s and %s" % (what, key, forward[key], value))
        if backward.setdefault(value, key) != key:
            problems.append("%s %s and %s share %s" % (what, backward[value], key, value))
    return problems


def check_script(text, legend_want, points_want, title_words):
    series, styles, legend, titles = parse_script(text)
    problems = []
    if set(series) != set(styles):
        problems.append("series %s are not all plotted" % sorted(set(series) ^ set(styles)))
        return problems
    # One colour per state variable, one marker and one dash per condition.
    problems += one_each([(series[n][1], styles[n][0]) for n in series], "variable")
    problems += one_each([(series[n][2], styles[n][1]) for n in series
                          if series[n][0] != "calculated"], "condition")
    problems += one_each([(series[n][2], styles[n][2]) for n in series
                          if series[n][0] == "calculated"], "condition")
    if [e[0] for e in legend] != legend_want:
        problems.append("legend %s, want %s" % ([e[0] for e in legend], legend_want))
    for title, colour, pt, dt in legend:
        m = re.match(r"x(\d+)\b", title)
        c = re.match(r"(?:condition|block) (\d+)$", title)
        for n, (kind, x, cond, _) in series.items():
            if x == (int(m.group(1)) if m else title) and styles[n][0] != colour:
                problems.append("legend %r in %s, its series in %s" % (title, colour, styles[n][0]))
            if c and cond == int(c.group(1)):
                if kind != "calculated" and styles[n][1] != pt:
                    problems.append("legend %r with marker %s, its points %s"
                                    % (title, pt, styles[n][1]))
                if kind == "calculated" and styles[n][2] != dt:
                    problems.append("legend %r with dash %s, its lines %s"
                                    % (title, dt, styles[n][2]))
    drawn = {(kind, x, cond): rows for kind, x, cond, rows in series.values()}
    for key, want in points_want.items():
        got = drawn.get(key)
        if got is None or len(got) != len(want) or any(
                abs(a - b) > 1e-12 * max(1.0, abs(b)) for g, w in zip(got, want)
                for a, b in zip(g, w)):
            problems.append("%s x%d condition %d drawn at %s, want %s" % (key + (got, want)))
    for word in title_words:
        if not any(word in t for t in titles):
            problems.append("no %r in the titles %s" % (word, titles))
    return problems


def outside_axes(script):
    """Problems unless every point of every series lies inside the axis
    ranges of the panel that draws it, as gnuplot reports them after the
    plot (GPVAL_X_MIN ... GPVAL_Y_MAX)."""
    series, _, _, _ = parse_script(script)
    lines, plots, command = [], [], []
    for line in script.splitlines():
        if line.startswith("set terminal") or line.startswith("set output"):
            line = "set terminal unknown" if line.startswith("set terminal") else ""
        lines.append(line)
        if line.startswith("plot ") or command:
            command.append(line)
            if not line.endswith("\\"):
                plots.append([int(n) for n in re.findall(r"\$s(\d+) using", "".join(command))])
                command = []
                lines.append('print sprintf("axes %.17g %.17g %.17g %.17g", GPVAL_X_MIN, '
                             'GPVAL_X_MAX, GPVAL_Y_MIN, GPVAL_Y_MAX)')
    run = subprocess.run(["gnuplot"], input="\n".join(lines) + "\n", capture_output=True,
                         text=True)
    axes = [tuple(float(v) for v in line.split()[1:]) for line in run.stderr.splitlines()
            if line.startswith("axes ")]
    if run.returncode != 0 or len(axes) != len(plots):
        return ["gnuplot: %s" % run.stderr]
    problems = []
    for numbers, (x0, x1, y0, y1) in zip(plots, axes):
        for n in numbers:
            kind, x, cond, rows = series[n]
            out = [p for p in rows if not (x0 <= p[0] <= x1 and y0 <= p[1] <= y1)]
            if out:
                problems.append("%s x%d, condition %d: %s outside [%g, %g] x [%g, %g]"
                                % (kind, x, cond, out[:2], x0, x1, y0, y1))
    return problems


def one_line_each(stderr):
    """Problems unless every line on standard error is one of the tool's
    own, and none is a traceback."""
    return ["standard error line %r is not the tool's" % line
            for line in stderr.splitlines() if not line.startswith("vornak-plot: ")][:1]


def check_png(png, size, variables):
    problems = []
    width, height, colours = pngcheck.read_png(png)
    if (width, height) != size:
        problems.append("PNG is %dx%d" % (width, height))
    want = [WHITE] + [pngcheck.rgb(pngcheck.SERIES[x - 1]) for x in variables]
    problems += ["colour %s missing" % (c,) for c in want if c not in colours]
    return problems


def main():
    tool, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    version = sys.argv[3] if len(sys.argv) > 3 else "2.5"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name, text in FILES.items():
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    have_gnuplot = shutil.which("gnuplot") is not None
    failed, skipped = [], []

    def report(name, problems):
        print("%-34s %s" % (name, "; ".join(problems) or "ok"))
        if problems:
            failed.append(name)

    for name, text, options, status, message, variables in STATUS_CASES:
        if status == 0 and not have_gnuplot:
            skipped.append(name)
            continue
        path = os.path.join(work, name + ".dat")
        if text:
            with open(path, "w") as f:
                f.write(text)
        png = os.path.join(work, name + ".png")
        # No text: a file that does not exist; an empty text: no file named.
        args = ["--size", "400x300", "-o", png] + options + (
            [os.path.basename(path)] if text != "" else [])
        run = run_tool(tool, work, args)
        problems = []
        if run.returncode != status:
            problems.append("exit status %d, want %d" % (run.returncode, status))
        if message not in run.stdout + run.stderr:
            problems.append("no %r in %r" % (message, run.stdout + run.stderr))
        problems += one_line_each(run.stderr)
        if status == 0 and not problems:
            problems += check_png(png, (400, 300), variables)
        elif status != 0 and os.path.exists(png):
            problems.append("a PNG was written")
        report(name, problems)

    for name, drawn, options, legend, points, title_words in SCRIPT_CASES:
        if drawn is None and "--results" not in options:
            drawn = name + ".dat"
            with open(os.path.join(work, drawn), "w") as f:
                f.write("0 1 0 \n1 0.5 0.5 \n\n")
        run = run_tool(tool, work, ["--dry-run"] + options + ([drawn] if drawn else []))
        problems = []
        if run.returncode != 0:
            problems.append("exit status %d: %s" % (run.returncode, run.stderr))
        else:
            problems += check_script(run.stdout, legend, points, title_words)
        report(name, problems)

    for name, where, text, status in NAME_CASES:
        if status == 0 and not have_gnuplot:
            skipped.append(name)
            continue
        folder = os.path.join(work, name)
        os.makedirs(folder)
        drawn, options = "two.dat", ["--data", "data.txt"]
        if where in ("file", "data"):
            with open(os.path.join(folder, text), "w") as f:
                f.write(TWO_PASSES if where == "file" else DATA)
            if where == "file":
                drawn = text
            else:
                options = ["--data", text]
        if where == "results":
            with open(os.path.join(folder, text), "w") as f:
                f.write(FILES["fits.jsonl"])
            drawn, options = None, ["--results", text]
        for other in ("two.dat", "data.txt"):
            shutil.copy(os.path.join(work, other), folder)
        png = text if where == "output" else "out.png"
        options += ["-o", png] + (["--title", text] if where == "title" else [])
        run = run_tool(tool, folder, ["--size", "300x200"] + options + ([drawn] if drawn else []))
        problems = []
        if run.returncode != status:
            problems.append("exit status %d, want %d: %s" % (run.returncode, status, run.stderr))
        if os.path.exists(os.path.join(folder, MARKER)):
            problems.append("a command in the name ran")
        if status == 2 and "control character" not in run.stderr:
            problems.append("no word of the control character in %r" % run.stderr)
        if status == 2 and os.path.exists(os.path.join(folder, png)):
            problems.append("a PNG was written")
        if status == 0 and not problems:
            problems += check_png(os.path.join(folder, png), (300, 200), [1, 3])
        report(name, problems)

    for name, options, size, variables in RESULTS_DRAWS:
        if not have_gnuplot:
            skipped.append(name)
            continue
        folder = os.path.join(work, name)
        os.makedirs(folder)
        for other in ("fits.jsonl", "fit_plot.dat"):
            shutil.copy(os.path.join(work, other), folder)
        run = run_tool(tool, folder, options)
        problems = []
        # Without -o the picture is named after the results file and the record.
        png = os.path.join(folder, "fits_2.png")
        if run.returncode != 0:
            problems.append("exit status %d: %s" % (run.returncode, run.stderr))
        elif "wrote %s" % os.path.basename(png) not in run.stdout:
            problems.append("no 'wrote fits_2.png' in %r" % run.stdout)
        else:
            problems += check_png(png, size, variables)
            problems += outside_axes(run_tool(tool, folder, ["--dry-run"] + options).stdout)
            if "--svg" in options:
                svg = open(png[:-4] + ".svg").read()
                for word in ("<svg", "</svg>", "x1 free A", ">weighted<", ">residual<",
                             "condition 2 (t0 = 2)", "marquardt: ss = 0.0123, AIC = -42.75"):
                    if word not in svg:
                        problems.append("no %r in the SVG" % word)
        report(name, problems)

    for name, files, options, out, status, last in HOSTILE_CASES:
        if status == 0 and not have_gnuplot:
            skipped.append(name)
            continue
        folder = os.path.join(work, "hostile", name)
        os.makedirs(folder)
        for file_name, data in files.items():
            with open(os.path.join(os.fsencode(folder), os.fsencode(file_name)), "wb") as f:
                f.write(data)
        if out == "svglink":
            os.symlink("/dev/full", os.path.join(folder, "full.svg"))
            out = None
        sink = open(out, "w") if out else subprocess.PIPE
        run = subprocess.run([sys.executable, tool] + options, cwd=folder, stdout=sink,
                             stderr=subprocess.PIPE, text=True, errors="surrogateescape")
        problems = []
        if run.returncode != status:
            problems.append("exit status %d, want %d" % (run.returncode, status))
        said = run.stderr.splitlines()
        if last and last not in run.stderr:
            problems.append("no %r in %r" % (last, run.stderr))
        # The failure is the last line, after the warnings about what was read.
        if status != 0 and (not said or last not in said[-1]):
            problems.append("the failure is not the last line of %r" % run.stderr)
        if name in ("nesting_alone", "results_not_utf8") and len(said) != 1:
            problems.append("no readable record, but not one line: %r" % run.stderr)
        problems += one_line_each(run.stderr)
        if name == "version" and run.stdout != "vornak-plot %s\n" % version:
            problems.append("--version printed %r, want version %s" % (run.stdout, version))
        if name == "name_not_utf8" and not os.path.exists(os.path.join(os.fsencode(folder),
                                                                       b"\xff.png")):
            problems.append("no picture named by the bytes of the file's name")
        if out is None and status == 1 and any(f.endswith(b".tmp") for f in os.listdir(
                os.fsencode(folder))):
            problems.append("a temporary file was left behind")
        report(name, problems)

    # The profile panels: PL - ss_min at every walked point, the threshold,
    # the fitted value, the Wald band and the interval's ends.
    run = run_tool(tool, work, ["--dry-run", "--profiles", "prof.jsonl"])
    problems = [] if run.returncode == 0 else ["exit status %d: %s" % (run.returncode, run.stderr)]
    rec = with_profiles(RESULTS[1])
    for index, par in enumerate(p for p in rec["profiles"]["parameters"] if p["points"]):
        block = re.search(r"\$prof%d << EOD\n(.*?)\nEOD" % index, run.stdout, re.S)
        got = [tuple(float(v) for v in row.split()) for row in block.group(1).split("\n")] \
            if block else []
        want = sorted((pt["v"], pt["ss"] - rec["ss"]) for pt in par["points"])
        if len(got) != len(want) or any(abs(a - b) > 1e-15 for g, w in zip(got, want)
                                        for a, b in zip(g, w)):
            problems.append("%s drawn at %s, want %s" % (par["name"], got, want))
        title = "set title '%s: %s'" % (par["name"], par["verdict"])
        if title not in run.stdout:
            problems.append("no %r" % title)
    for text in ("set arrow 1 from 2, graph 0 to 2, graph 1", "set arrow 2 from 1.79, graph 0",
                 "set arrow 3 from 2.23, graph 0", "set object 1 rect from 1.8, graph 0 to 2.2",
                 "set arrow 2 from 0.40999999999999998, graph 0",
                 "0.0040000000000000001 with lines"):
        if text not in run.stdout:
            problems.append("no %r in the profile script" % text)
    if run.stdout.count("set arrow 3 ") != 1:
        problems.append("an interval end drawn for the open side of p[2]")
    # p[3] was not profiled: no panel.  The y axis reaches 4 delta; the
    # point of p[2] above it (0.02 at 0.3) is marked at the top.
    if "p[3]" in run.stdout or run.stdout.count("set multiplot layout 1, 2 ") != 1:
        problems.append("a panel for p[3], which was not profiled")
    if run.stdout.count("set yrange [0:0.016]") != 2:
        problems.append("the y axes do not reach 4 delta = 0.016")
    if "$beyond1 << EOD\n0.29999999999999999 0.016\nEOD" not in run.stdout \
            or "$beyond0" in run.stdout or "set label 1 '1 beyond 0.016'" not in run.stdout:
        problems.append("the point of p[2] beyond 4 delta is not marked, or another is")
    for lo, hi, step, form in re.findall(r"set xrange \[(\S+):(\S+)\]\n(?:.*\n)*?set xtics (\S+)"
                                         r"\nset format x '(%\.\d+g)'", run.stdout):
        labels = tick_labels(float(lo), float(hi), float(step), form)
        if not 2 <= len(labels) <= 5 or len(set(labels)) != len(labels):
            problems.append("x tics %r on [%s, %s]" % (labels, lo, hi))
    report("profile_panels", problems)

    # Tics of narrow and wide ranges: two to five, each label its own.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(tool)), ""))
    from vornak_tools import plot
    problems = []
    for lo, hi in ((0.0965, 0.0995), (1000.0001, 1000.0004), (-3e-12, 5e-12), (1.7, 2.3),
                   (-250.0, -240.5), (2.4999, 2.50013), (1e9, 1e9 + 1), (0.0, 1e-300)):
        step_line, form_line = plot.axis_tics("x", lo, hi)
        step = float(step_line.split()[-1])
        labels = tick_labels(lo, hi, step, form_line.split("'")[1])
        if not 2 <= len(labels) <= 5 or len(set(labels)) != len(labels):
            problems.append("tics on [%r, %r]: %r" % (lo, hi, labels))
    report("axis_tics", problems)

    if failed:
        print("FAILED:", ", ".join(failed))
        return 1
    if skipped:
        print("FAIL gnuplot is not installed (tools/install-deps installs it); not drawn:",
              ", ".join(skipped))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
