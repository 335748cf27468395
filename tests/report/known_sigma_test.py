#!/usr/bin/env python3
"""The page and the plots of fits under weight type 3 say which s.d. their
intervals use, checked in headless Chromium and in vornak-plot's script.

    known_sigma_test.py --binding BIN --source DIR --work DIR [--chromium PATH]

The titration data of tests/results/fit_end_test.py, 150 points a curve
(1,194 degrees of freedom), with every s.d. in the file stated twice the
noise, are fitted once with the s.d. estimated (the default) and once with
--sigma=known.  The expected figures are worked out here from the report's
s.d. and SciPy, not taken from the record's sd_undamped or ci95:

  * under --sigma=known the page shows the s.d. of the known errors, the
    report's s.d. times sqrt(dof/ss), each value rounded to its second
    digit, the Wald interval value -+ z(0.975) s.d. with SciPy's normal
    quantile, and says "σ known"; the bands rest on the normal quantile,
    with no degrees of freedom;
  * with the s.d. estimated the page shows the report's s.d. and the t
    quantile with its 1,194 degrees of freedom, and no "σ known";
  * both give the chi-square with SciPy's tail, here 1 less the lower tail,
    and say that the stated s.d. are likely too large;
  * vornak-plot's title and key say "σ known" under --sigma=known, for the
    fit and for the profiles, and not otherwise.
"""
import argparse
import html
import math
import os
import re
import shutil
import subprocess
import sys

from scipy import stats

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "results"))
import fit_end_test  # noqa: E402
import report_test  # noqa: E402
import runkit  # noqa: E402

check = runkit.check            # ends the test: nothing further to look at
CK = runkit.Checker()           # counts the checks of what the page and plots say
DOF = fit_end_test.FINE_DOF


def cells(dom):
    """The parameter rows of the page: [(value, s.d., interval)] as shown."""
    rows = re.findall(r'<tr class="parameter">(.*?)</tr>', dom, re.S)
    out = []
    for row in rows:
        texts = [re.sub(r"<[^>]*>", "", c).strip()
                 for c in re.findall(r"<td[^>]*>(.*?)</td>", row, re.S)]
        out.append((texts[1], texts[2], html.unescape(texts[3])))
    return out


def run(args):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    chromium = args.chromium or shutil.which("chromium")
    check(chromium and os.path.exists(chromium),
          "chromium is not installed (tools/install-deps installs it)")
    browser = report_test.Browser(chromium, work)
    page_tool = os.path.join(args.source, "tools", "vornak-report")
    plot_tool = os.path.join(args.source, "tools", "vornak-plot")
    with open(os.path.join(work, "titr.txt"), "w") as fh:
        fh.write(fit_end_test.titration(stated=2.0, times=fit_end_test.FINE_TIMES))
    answers = fit_end_test.binding_answers(3, fit_end_test.GOOD).encode()
    z = stats.norm.ppf(0.975)
    t = stats.t.ppf(0.975, DOF)
    # name, options, s.d. known
    for name, options, known in (("estimated", [], False),
                                 ("known", ["--sigma=known", "--profile"], True)):
        results = name + ".jsonl"
        proc = subprocess.run([args.binding, "--results", results] + options, input=answers,
                              cwd=work, capture_output=True, timeout=600)
        check(proc.returncode == 0, "%s: the fit ended %d" % (name, proc.returncode))
        rec, = report_test.records(os.path.join(work, results))
        check(rec["end"] == "converged" and (rec.get("sigma") == "known") == known,
              "%s: %r, sigma %r" % (name, rec["end"], rec.get("sigma")))
        ss = rec["ss"]
        page = os.path.join(work, name + ".html")
        made = subprocess.run([sys.executable, page_tool, results, "-o", page], cwd=work,
                              capture_output=True, text=True, timeout=300)
        check(made.returncode == 0, "%s: vornak-report: %s" % (name, made.stderr))
        dom, requests = browser.dom(page)
        check(not requests and "</html>" in dom, "%s: no page, or requests %r"
              % (name, requests))
        text = html.unescape(re.sub(r"<[^>]*>", "", dom))

        # The parameters: the report's s.d., or those of the known errors.
        shown = cells(dom)
        CK.check(len(shown) == 6, "%s: %d parameter rows" % (name, len(shown)))
        scale = math.sqrt(DOF / ss) if known else 1.0
        q = z if known else t
        for k, (par, (value, sd, wald)) in enumerate(zip(rec["parameters"], shown), 1):
            want_sd = par["sd"] * scale
            lo, hi = par["value"] - q * want_sd, par["value"] + q * want_sd
            want = (report_test.rounded(par["value"], want_sd),
                    report_test.rounded(want_sd, want_sd),
                    "[%s, %s]" % (report_test.rounded(lo, want_sd),
                                  report_test.rounded(hi, want_sd)))
            CK.check((value, sd, wald) == want, "%s: p[%d] shown as %r, want %r"
                  % (name, k, (value, sd, wald), want))
        if known:
            # Twice the s.d. stated: about twice the report's s.d.
            CK.check(1.9 < scale < 2.1, "%s: sqrt(dof/ss) = %g" % (name, scale))

        # The chi-square, its tail and what it says.
        lower = stats.chi2.cdf(ss, DOF)
        CK.check(stats.chi2.sf(ss, DOF) > 0.999 and lower > 1e-300, "ss %g" % ss)
        chi2 = ("%.6g on %d degrees of freedom, p = 1 − %.2g: the stated s.d. of the data are "
                "likely too large" % (ss, DOF, lower))
        CK.check(chi2 in text, "%s: no %r on the page" % (name, chi2))

        # Which s.d. and which quantile.
        said = "σ known" in text
        CK.check(said == known, "%s: the page %s σ known" % (name, "says" if said else "never says"))
        if known:
            basis = "normal quantile %.6g, σ known" % z
            CK.check(basis in text and "t quantile" not in text,
                  "%s: the bands' basis is not %r" % (name, basis))
            factor = "√(ss/(tn − n)) = %.3g" % math.sqrt(ss / DOF)
            CK.check(factor in text, "%s: no %r on the page" % (name, factor))
        else:
            basis = "t quantile %.6g with %d degrees of freedom" % (t, DOF)
            CK.check(basis in text and "normal quantile" not in text,
                  "%s: the bands' basis is not %r" % (name, basis))

        # The plots: their title and key.
        for option in (["--results"], ["--profiles"]) if known else (["--results"],):
            script = subprocess.run([sys.executable, plot_tool] + option
                                    + [results, "--dry-run"], cwd=work, capture_output=True,
                                    text=True, timeout=300)
            CK.check(script.returncode == 0, "%s: vornak-plot %s: %s" % (name, option,
                                                                    script.stderr))
            title = re.search(r"set multiplot .*title ('[^\n]*')", script.stdout)
            CK.check(title and ("σ known" in title.group(1)) == known,
                  "%s, %s: the plot's title %r" % (name, option[0], title and title.group(1)))
            if option == ["--results"]:
                for label in ("95 % confidence, linearised", "95 % prediction"):
                    entry = "title '%s%s'" % (label, " (σ known)" if known else "")
                    CK.check(entry in script.stdout, "%s: no key entry %r" % (name, entry))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--chromium")
    args = ap.parse_args()
    args.binding = os.path.abspath(args.binding)
    args.source = os.path.abspath(args.source)
    status = runkit.run_case("known_sigma", run, args)
    return CK.summary() or status


if __name__ == "__main__":
    sys.exit(main())
