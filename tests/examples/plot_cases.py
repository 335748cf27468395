#!/usr/bin/env python3
"""vornak-plot on small hand-written graphic-data files.

    plot_cases.py TOOL WORKDIR

Each case writes a file, runs the tool and checks its exit status, its
message, and for drawn cases the PNG (size and the colours of the series it
must show).  Cases that draw need gnuplot; without it they are reported and
the whole run ends with 77 (a skip) once the other cases have passed.
"""
import os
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
WHITE = (255, 255, 255)

# name, file text, extra options, exit status, text expected in the message,
# number of series colours that must appear in the PNG.
CASES = [
    ("observed_first_blocks", TWO_PASSES, ["--observed", "2"], 0, "blocks: o1,o2,c1,c2", 4),
    ("data_file_tells_blocks", TWO_PASSES, ["--data", "data.txt"], 0, "blocks: o1,o2,c1,c2", 4),
    ("layout_names_every_block", TWO_PASSES, ["--layout", "o2,o1,c2,c1"], 0, "blocks: o2,o1,c2,c1", 4),
    ("default_guess_by_start_time", TWO_PASSES, [], 0, "blocks: o1,o2,c1,c2", 4),
    ("course_only", "0 1 \n1 2 \n2 3 \n\n", ["--observed", "0", "--calc-x", "5"], 0, "blocks: c1", 1),
    ("missing_file", None, [], 1, "No such file", 0),
    ("not_numbers", "0 1 \nx y \n\n", [], 1, "not a line of numbers", 0),
    ("ragged_block", "0 1 2 \n1 2 \n\n", [], 1, "2 values where the block's lines have 3", 0),
    ("layout_too_short", TWO_PASSES, ["--layout", "o1,c1"], 1, "names 2 blocks; the file has 4", 0),
    ("layout_bad_entry", TWO_PASSES, ["--layout", "o1,o2,x1,c2"], 1, "'x1' is not oK or cK", 0),
    ("too_many_observed", TWO_PASSES, ["--observed", "5"], 1, "the file has 4 blocks", 0),
    ("column_list_mismatch", TWO_PASSES, ["--observed", "2", "--obs-x", "1,2,3"], 1,
     "has 2 value columns; --obs-x names 3", 0),
    ("only_empty_lines", "\n\n", [], 1, "holds no data lines", 0),
    ("nothing_finite", "0 nan \n1 inf \n\n", [], 1, "nothing to draw", 0),
    ("bad_size", TWO_PASSES, ["--size", "big"], 2, "--size must be WIDTHxHEIGHT", 0),
]


def main():
    tool, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "data.txt"), "w") as f:
        f.write(DATA)
    have_gnuplot = shutil.which("gnuplot") is not None
    failed, skipped = [], []
    for name, text, options, status, message, series in CASES:
        if status == 0 and not have_gnuplot:
            skipped.append(name)
            continue
        path = os.path.join(work, name + ".dat")
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        png = os.path.join(work, name + ".png")
        run = subprocess.run([sys.executable, tool, "--size", "400x300", "-o", png] + options
                             + [os.path.basename(path)], cwd=work, capture_output=True, text=True)
        problems = []
        if run.returncode != status:
            problems.append("exit status %d, want %d" % (run.returncode, status))
        if message not in run.stdout + run.stderr:
            problems.append("no %r in %r" % (message, run.stdout + run.stderr))
        if status == 0 and not problems:
            width, height, colours = pngcheck.read_png(png)
            if (width, height) != (400, 300):
                problems.append("PNG is %dx%d" % (width, height))
            want = [WHITE] + [pngcheck.rgb(c) for c in pngcheck.SERIES[:series]]
            problems += ["colour %s missing" % (c,) for c in want if c not in colours]
        elif status != 0 and os.path.exists(png):
            problems.append("a PNG was written")
        print("%-30s %s" % (name, "; ".join(problems) or "ok"))
        if problems:
            failed.append(name)
    if failed:
        print("FAILED:", ", ".join(failed))
        return 1
    if skipped:
        print("gnuplot is not installed; not drawn:", ", ".join(skipped))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
