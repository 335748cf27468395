#!/usr/bin/env python3
"""Installs the build into a temporary prefix and runs the installed examples.

    install_test.py --cmake CMAKE --build BUILD --work DIR --models exchange binding

Checks the installed layout (programs and vornak-plot in bin, executable;
manual pages in share/man/man1, compressed with gzip -9n, a model's page
naming its program and the counts of its --version; examples in
share/vornak/examples; README in share/doc/vornak, the documents in
share/doc/vornak/doc), then copies each model's installed examples to a
scratch folder and runs the installed program on its Marquardt answer script: exit
status 0, nothing on standard error, the report heading on the console and
the report and graphic-data files written.  Then the installed vornak-plot
draws the binding fit and the PNG is checked (gnuplot must be installed),
and the installed vornak-report writes the page of the fit from its
template in share/vornak.
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import pngcheck  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# Answer script, heading it must print, files it must write.
RUNS = {
    "exchange": ("exchange_mq.ans", "\n* exchange.dat * by Marquardt method\n",
                 ["exchange_mq_report.txt", "exchange_mq_plot.dat"]),
    "binding": ("binding_mq.ans", "\n* binding.dat * by Marquardt method\n",
                ["binding_mq_report.txt", "binding_mq_plot.dat"]),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--models", nargs="+", required=True)
    args = ap.parse_args()
    problems = []

    shutil.rmtree(args.work, ignore_errors=True)
    prefix = os.path.join(args.work, "prefix")
    inst = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                          capture_output=True, text=True)
    if inst.returncode != 0:
        print("cmake --install failed:\n" + inst.stdout + inst.stderr)
        return 1

    def need(rel, executable=False):
        path = os.path.join(prefix, rel)
        if not os.path.isfile(path):
            problems.append("not installed: " + rel)
        elif executable and not os.access(path, os.X_OK):
            problems.append("not executable: " + rel)
        return path

    def man_page(name, source):
        """The page is installed compressed with gzip -9n: the page inside,
        no file name and no time stamp in the header, the best compression
        flagged.  Returns the page's text."""
        path = need("share/man/man1/%s.1.gz" % name)
        if not os.path.isfile(path):
            return ""
        with open(path, "rb") as fh:
            data = fh.read()
        with open(source, "rb") as fh:
            page = fh.read()
        if data[:3] != b"\x1f\x8b\x08" or data[3] & 0x08 or data[4:8] != b"\0\0\0\0" \
                or data[8] != 2:
            problems.append("%s.1.gz is not compressed with gzip -9n (header %s)"
                            % (name, data[:10].hex()))
        elif gzip.decompress(data) != page:
            problems.append("%s.1.gz does not hold %s" % (name, source))
        return page.decode()

    def model_page(model, program):
        """A model's page, made at build time from the pages' one source,
        is the page of this program and model: its name, and the counts
        that the installed program's --version gives."""
        name = "vornak_" + model
        page = man_page(name, os.path.join(args.build, "man", name + ".1"))
        version = subprocess.run([program, "--version"], capture_output=True, text=True)
        counts = re.search(r"m = (\d+) equations, n = (\d+) parameters", version.stdout)
        if not page or not counts:
            problems.append("%s: no page or no counts in --version %r" % (name, version.stdout))
            return
        m, n = counts.groups()
        others = ["vornak_" + other for other in args.models if other != model]
        body = page.split("\n.SH SEE ALSO\n")[0]
        for text, wanted in [(".TH %s 1 " % name.upper(), True),
                             ("\n%s \\- fit the rate constants" % name, True),
                             ("State variables x[1]..x[%s], parameters p[1]..p[%s];" % (m, n),
                              True),
                             ("\n%s and %s.\n" % (m, n), True),
                             ("For each condition, x[1]..x[%s].\n" % m, True),
                             ("@", False)] + [(other, False) for other in others]:
            if (text in body) != wanted:
                problems.append("%s.1 %s %r" % (name, "lacks" if wanted else "holds", text))
        for other in others:
            if ".BR %s (1)," % other not in page:
                problems.append("%s.1 does not refer to %s(1)" % (name, other))

    need("bin/vornak-plot", executable=True)
    need("bin/vornak-report", executable=True)
    model_tool = need("bin/vornak-model", executable=True)
    if os.path.exists(model_tool):
        # The installed command finds its package in share/vornak.
        checked = subprocess.run([model_tool, "check", os.path.join(SOURCE, "models",
                                                                    "binding.vkm")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if checked.returncode != 0 or not checked.stdout.startswith(b"model binding\n"):
            problems.append("installed vornak-model check: status %d, %s"
                            % (checked.returncode, checked.stderr.decode(errors="replace")))
    need("share/vornak/vornak-report.html.j2")
    need("share/vornak/results-record.schema.json")
    for name in sorted(os.listdir(os.path.join(SOURCE, "tools", "vornak_tools"))):
        if name.endswith(".py"):
            need("share/vornak/vornak_tools/" + name)
    man_page("vornak-report", os.path.join(SOURCE, "man", "vornak-report.1"))
    man_page("vornak-plot", os.path.join(SOURCE, "man", "vornak-plot.1"))
    need("share/doc/vornak/README.md")
    for name in sorted(os.listdir(os.path.join(SOURCE, "doc"))):
        need("share/doc/vornak/doc/" + name)
    need("share/vornak/examples/make_data.py")
    for model in args.models:
        program = need("bin/vornak_" + model, executable=True)
        if os.path.isfile(program):
            model_page(model, program)
        if model not in RUNS:
            continue
        script, heading, files = RUNS[model]
        source = os.path.join(prefix, "share/vornak/examples", model)
        need(os.path.join("share/vornak/examples", model, script))
        if problems:
            break
        work = os.path.join(args.work, model)
        shutil.copytree(source, work)
        with open(os.path.join(work, script)) as answers:
            run = subprocess.run([program], stdin=answers, cwd=work, capture_output=True,
                                 text=True, timeout=600)
        if run.returncode != 0:
            problems.append("%s: exit status %d" % (script, run.returncode))
        if run.stderr:
            problems.append("%s: standard error %r" % (script, run.stderr))
        if heading not in run.stdout:
            problems.append("%s: no %r on the console" % (script, heading))
        for name in files:
            path = os.path.join(work, name)
            if not os.path.isfile(path) or os.path.getsize(path) == 0:
                problems.append("%s: %s not written" % (script, name))
        report = os.path.join(work, files[0])
        if os.path.isfile(report) and not open(report).read().startswith(heading):
            problems.append("%s: %s does not start with the heading" % (script, files[0]))

    plotted = False
    if not shutil.which("gnuplot"):
        problems.append("gnuplot is not installed (tools/install-deps installs it)")
    if not problems and "binding" in args.models:
        work = os.path.join(args.work, "binding")
        draw = subprocess.run([os.path.join(prefix, "bin/vornak-plot"), "--data", "binding.dat",
                               "--size", "500x400", "binding_mq_plot.dat"],
                              cwd=work, capture_output=True, text=True)
        if draw.returncode != 0:
            problems.append("installed vornak-plot: " + draw.stderr)
        else:
            width, height, colours = pngcheck.read_png(os.path.join(work, "binding_mq_plot.png"))
            if (width, height) != (500, 400) or len(colours) < 5:
                problems.append("PNG %dx%d with %d colours" % (width, height, len(colours)))
            plotted = True
        # The installed vornak-report finds its template in share/vornak.
        program = os.path.join(prefix, "bin/vornak_binding")
        with open(os.path.join(work, "binding_mq.ans")) as answers:
            fit = subprocess.run([program, "--results", "fits.jsonl"], stdin=answers, cwd=work,
                                 capture_output=True, text=True, timeout=600)
        page = subprocess.run([os.path.join(prefix, "bin/vornak-report"), "fits.jsonl", "-o",
                               "fit.html"], cwd=work, capture_output=True, text=True)
        if fit.returncode != 0 or page.returncode != 0:
            problems.append("installed vornak-report: %s%s" % (fit.stderr, page.stderr))
        elif open(os.path.join(work, "fit.html")).read().count("<svg") != 9:
            # Per condition the fit, its bands less the curves, the residuals.
            problems.append("the installed vornak-report's page has not 9 plots")
        # The installed example script finds the tools' package two
        # folders up, in share/vornak.
        pick = subprocess.run([sys.executable, os.path.join(
            prefix, "share/vornak/examples/multistart/pick_best.py"), "fits.jsonl"], cwd=work,
            capture_output=True, text=True, env=dict(os.environ, PATH="/usr/bin:/bin"))
        if pick.returncode != 0 or "\nbest: fits.jsonl" not in pick.stdout:
            problems.append("installed pick_best.py: %d %s" % (pick.returncode, pick.stderr))

    for p in problems:
        print("FAIL", p)
    if not problems:
        print("installed and ran the examples" + (", plotted" if plotted else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
