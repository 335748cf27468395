#!/usr/bin/env python3
"""vornak-report's pages of real fits, checked in a real browser.

    report_test.py --binding BIN --source DIR --work DIR [--chromium PATH]

The binding example is fitted with --results (as bundled, with four times
its computing intervals for a warning, from three other starts, and with
--profile, also stopped after two loops so that the profiles find a better
optimum), and
vornak-report writes a page of one record, of the coarse fit, of a record
from before the curves and warnings were kept, and of all records.  Each
page is loaded from a file: URL by headless Chromium with JavaScript
disabled (a control page whose script would change the text shows that it
is):
  * the HTML holds no reference out of the file (src, href, url(), ...),
    and Chromium's network log holds no request from the page; a control
    page with an external image and style sheet planted must fail both;
  * the DOM (--dump-dom) holds every parameter's value, rounded to the
    second digit of its s.d. (recomputed here in decimal), with every digit
    in its title, the plots as SVG, the run's end, ss and AIC, the warnings
    and the notes of an old record; each end of a profile interval that
    did not cross shows the word its side ended with (zero, refit_failed,
    open);
  * in the screenshot each plot's area (found by a frame of a colour of its
    own put around it in a copy of the page) holds drawn pixels, and each
    fit panel the colours of x1, x3 and x5;
  * the bands: the data with six times the deviations from the fit's
    curves fitted with --profile, so that each band is some pixels wide;
    in its screenshot every fit panel shows the linearised band's shade on
    both sides of the curves and the band from the profiles' shade beside
    them (runs of three pixels of the shade, alone or under the other band,
    from a pixel of the curve's colour); a page that draws no band shows
    neither shade; every panel of the bands less the curves (one per fit
    panel where the record has bands, none elsewhere) shows the shade of
    each band the record holds, the bundled example's narrow linearised
    band too; every fit panel's key and the page's list of bands name
    the bands the record holds by their labels, and no others; a record
    without bands, one whose bands could not be made and one whose
    profiles made none say so.
Then the tool's failures: a file without a readable record, a full disk,
a record that is not there, a wrong option.
"""
import argparse
import decimal
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import pngcheck  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import runkit  # noqa: E402

COLOURS = {1: "#1f77b4", 3: "#2ca02c", 5: "#9467bd"}   # x1, x3, x5 in vornak-plot
DOMAINS = ["0 5.25 0.0625", "0 8.5 0.125", "0 3.125 0.03125"]
WIDTH = 1100
PLANTED = "http://192.0.2.1/planted"


Failure = runkit.Failure
check = runkit.check


# ------------------------------------------------------------ browser

class Browser:
    def __init__(self, chromium, work):
        self.chromium, self.work, self.runs = chromium, work, 0

    def run(self, url, extra, timeout=120):
        """Chromium on url in a fresh profile with JavaScript disabled;
        (stdout, net log events)."""
        self.runs += 1
        profile = os.path.join(self.work, "profile%d" % self.runs)
        os.makedirs(os.path.join(profile, "Default"))
        # JavaScript off by the profile's content setting: the switch that
        # Blink offers for it keeps headless Chromium from taking pictures.
        with open(os.path.join(profile, "Default", "Preferences"), "w") as fh:
            json.dump({"profile": {"default_content_setting_values": {"javascript": 2}}}, fh)
        netlog = os.path.join(self.work, "net%d.json" % self.runs)
        cmd = [self.chromium, "--headless=new", "--disable-gpu",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--no-first-run", "--no-default-browser-check",
               "--hide-scrollbars", "--user-data-dir=" + profile, "--log-net-log=" + netlog]
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
        env = dict(os.environ, HOME=self.work, XDG_CONFIG_HOME=os.path.join(self.work, "xdg"),
                   XDG_CACHE_HOME=os.path.join(self.work, "xdg"))
        proc = subprocess.run(cmd + extra + [url], capture_output=True, timeout=timeout, env=env)
        check(proc.returncode == 0, "chromium ended with %d: %s" % (
            proc.returncode, proc.stderr.decode("utf-8", "replace")[-2000:]))
        return proc.stdout.decode("utf-8", "replace"), page_requests(netlog)

    def dom(self, path):
        return self.run("file://" + path, ["--dump-dom"])

    def screenshot(self, path, png, height):
        _, requests = self.run("file://" + path, ["--window-size=%d,%d" % (WIDTH, height),
                                                  "--screenshot=" + png])
        check(os.path.exists(png), "chromium took no screenshot of %s" % path)
        return requests


def page_requests(netlog):
    """URLs of the requests that the page itself started (the browser's own
    have no origin), other than file: and data:."""
    if not os.path.exists(netlog):
        raise Failure("chromium wrote no network log")
    with open(netlog) as fh:
        text = fh.read()
    try:
        log = json.loads(text)
    except ValueError:   # a log cut short at exit: close it
        log = json.loads(text.rstrip().rstrip(",") + "]}")
    kinds = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    out = []
    for e in log.get("events", []):
        params = e.get("params") or {}
        if kinds.get(e.get("type")) != "URL_REQUEST_START_JOB" or "url" not in params:
            continue
        if params.get("initiator") == "not an origin":
            continue
        if not re.match(r"(file|data):", params["url"]):
            out.append(params["url"])
    return out


URL_ATTRIBUTES = {"src", "href", "xlink:href", "action", "formaction", "poster", "data",
                  "background", "srcset", "ping", "manifest", "codebase", "cite", "longdesc",
                  "usemap", "icon", "imagesrcset"}


class References(html.parser.HTMLParser):
    """The references out of the file in an HTML text: attributes that name
    a URL (other than #... and data:), url() and @import in styles, and the
    elements that load something by their nature."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found, self.in_style = [], False

    def styles(self, text):
        for m in re.finditer(r"url\(\s*['\"]?([^'\")]*)", text, re.I):
            if not (m.group(1).startswith("#") or m.group(1).startswith("data:")):
                self.found.append(m.group(1))
        self.found += re.findall(r"@import[^;]*", text, re.I)

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "link", "iframe", "object", "embed", "base", "frame", "applet"):
            self.found.append("<%s>" % tag)
        self.in_style = tag == "style"
        for name, value in attrs:
            value = (value or "").strip()
            if name in URL_ATTRIBUTES and not (value.startswith("#") or
                                                value.startswith("data:")):
                self.found.append(value)
            if name == "style":
                self.styles(value)
            if name == "http-equiv" and value.lower() == "refresh":
                self.found.append("<meta refresh>")

    def handle_endtag(self, tag):
        self.in_style = False

    def handle_data(self, data):
        if self.in_style:
            self.styles(data)


def external_references(text):
    parser = References()
    parser.feed(text)
    parser.close()
    return parser.found


# ------------------------------------------------------------ expectations

def rounded(value, sd):
    """The value rounded to the place of sd's second significant digit, in
    decimal arithmetic on the numbers as printed; six digits without sd."""
    if sd is None or sd <= 0:
        return "%.6g" % value
    place = decimal.Decimal(repr(sd)).adjusted() - 1
    q = decimal.Decimal(repr(value)).quantize(decimal.Decimal(1).scaleb(place),
                                              rounding=decimal.ROUND_HALF_EVEN)
    return "%.*f" % (max(0, -place), q)


def check_band_legend(page, html, rec):
    """The key of every fit plot names each band the record holds by its
    label, and the page lists it; a record without one names none."""
    bands = rec.get("bands") if isinstance(rec.get("bands"), dict) else {}
    profiles = rec.get("profiles") if isinstance(rec.get("profiles"), dict) else {}
    labels = {LABELS["linearised"]: bands.get("made") is True and bands.get("confidence"),
              LABELS["prediction"]: bands.get("made") is True and bands.get("prediction"),
              LABELS["profiles"]: profiles.get("band") and rec.get("curves")}
    fits = re.findall(r'<figure class="plot fit".*?</figure>', html, re.S)
    check(fits, "%s: no fit plot" % page)
    about = len(re.findall(r'<figure class="plot bands"', html))
    check(about == (len(fits) if any(labels.values()) else 0),
          "%s: %d plots of the bands less the curves beside %d fit plots" % (page, about, len(fits)))
    for label, held in labels.items():
        for svg in fits:
            check((">%s<" % label in svg) == bool(held), "%s: a fit plot's key %s %r"
                  % (page, "lacks" if held else "names", label))
        check(('</span>%s</dt>' % label in html) == bool(held), "%s: the list of bands %s %r"
              % (page, "lacks" if held else "names", label))
    return [name for name, label in LABELS.items() if name in SHADES and labels[label]]


def noisier(path, rec, factor):
    """The observed-data file with every value's deviation from the fit's
    calculated value made `factor` times as large."""
    with open(path) as fh:
        items = fh.read().split()
    calc = {(r["condition"], r["x"], r["t"]): r["calculated"] for r in rec["residuals"]}
    nx, nc, ncp = int(items[0]), int(items[1]), int(items[2])
    obx = [int(v) for v in items[3:3 + nx]]
    pos = 4 + nx
    for k in range(1, nc + 1):
        pos += ncp
        count = int(items[pos])
        pos += 1
        for _ in range(count):
            t = float(items[pos])
            for j, x in enumerate(obx, 1):
                c = calc[(k, x, t)]
                items[pos + j] = "%.6g" % (c + factor * (float(items[pos + j]) - c))
            pos += 1 + nx
    return " ".join(items) + "\n"


def figures(html):
    return re.findall(r'<figure class="plot ([a-z]+)[^"]*" id="(fig-[a-z0-9]+)">', html)


def check_page(browser, page, rec_list, expect):
    """The checks of one page; `expect` holds texts its DOM must show."""
    with open(page, encoding="utf-8") as fh:
        html = fh.read()
    refs = external_references(html)
    check(not refs, "%s refers out of the file: %s" % (page, refs[:5]))
    dom, requests = browser.dom(page)
    check(not requests, "%s made requests: %s" % (page, requests))
    check("</html>" in dom and "<svg" in dom, "%s: no DOM with SVG dumped" % page)
    figs = figures(html)
    check(dom.count("<svg") == len(figs) and figs,
          "%s: %d SVG in the DOM, %d plot figures" % (page, dom.count("<svg"), len(figs)))
    for svg in re.findall(r"<svg.*?</svg>", dom, re.S):
        check("<path" in svg, "%s: an SVG without a drawn path" % page)
    for rec in rec_list:
        for p in rec["parameters"]:
            want = rounded(p["value"], p["sd"])
            cell = re.search(r'<td class="num value" title="%s">([^<]*)</td>'
                             % re.escape(repr(p["value"])), dom)
            check(cell, "%s: no cell of %s with title %r" % (page, p["name"], repr(p["value"])))
            check(cell.group(1) == want, "%s: %s shown as %r, want %r (s.d. %r)"
                  % (page, p["name"], cell.group(1), want, p["sd"]))
        for text in (rec["end"], "%.6g" % rec["ss"], "%.6g" % rec["aic"]):
            check(text in dom, "%s: no %r in the DOM" % (page, text))
    for text in expect:
        check(text in dom, "%s: no %r in the DOM" % (page, text))
    return html, figs


# The opacity of each band's shade, as doc/page.md gives it: the band
# from the profiles lighter than the linearised one.
SHADES = {"linearised": 0.35, "profiles": 0.15}
LABELS = {"linearised": "95 % confidence, linearised",
          "profiles": "95 % confidence, from profiles (inner)", "prediction": "95 % prediction"}


def blend(rgb, alpha, under=(255, 255, 255)):
    """The colour at the opacity over another, by default white."""
    return tuple(alpha * c + (1 - alpha) * u for c, u in zip(rgb, under))


def near(px, want, tol=3):
    return all(abs(a - b) <= tol for a, b in zip(px, want))


def shaded_columns(rows, box, shades):
    """{shade: (columns above, columns below)}: the columns of the box where
    three pixels of the band's shade (alone, or under the other band) in a
    row begin within 4 pixels above or below a pixel of a curve in its
    variable's colour, counted over x1, x3 and x5."""
    x0, y0, x1, y1 = box
    other = {"linearised": "profiles", "profiles": "linearised"}
    counts = {name: [0, 0] for name in shades}
    for hexc in COLOURS.values():
        curve = pngcheck.rgb(hexc)
        wanted = {name: [blend(curve, a), blend(curve, a, blend(curve, SHADES[other[name]]))]
                  for name, a in shades.items()}
        for x in range(x0, x1):
            on = [y for y in range(y0, y1) if rows[y][x] == curve]
            for name, colours in wanted.items():
                def shaded(ys):
                    # Three pixels of the shade in a row: the edge of a line
                    # or a marker, smoothed, is a single one.
                    return all(y0 <= y < y1 and any(near(rows[y][x], c) for c in colours)
                               for y in ys)
                counts[name][0] += any(shaded(range(c - d - 3, c - d)) for c in on
                                       for d in range(0, 4))
                counts[name][1] += any(shaded(range(c + d + 1, c + d + 4)) for c in on
                                       for d in range(0, 4))
    return counts


def shade_runs(rows, box, names):
    """{shade: columns of the box that hold three pixels of the band's shade
    in a row (alone or under the other band) in the colour of x1, x3 or
    x5}."""
    x0, y0, x1, y1 = box
    other = {"linearised": "profiles", "profiles": "linearised"}
    counts = dict.fromkeys(names, 0)
    for name in names:
        colours = [c for hexc in COLOURS.values() for curve in [pngcheck.rgb(hexc)]
                   for c in (blend(curve, SHADES[name]),
                             blend(curve, SHADES[name], blend(curve, SHADES[other[name]])))]
        for x in range(x0, x1):
            run = 0
            for y in range(y0, y1):
                run = run + 1 if any(near(rows[y][x], c) for c in colours) else 0
                if run == 3:
                    counts[name] += 1
                    break
    return counts


def check_screenshot(browser, page, html, figs, height, shades=None, held=()):
    """Each plot's area holds drawn pixels; a fit panel the colours of x1,
    x3 and x5, and with `shades` each band's shade beside the curves, above
    and below them; a panel of the bands less the curves the shade of each
    band `held`."""
    frames = {fid: (250, 2 + n, 3) for n, (_, fid) in enumerate(figs)}
    style = "".join("#%s { outline: 3px solid rgb(%d,%d,%d) !important; outline-offset: 2px; }"
                    % (fid, *c) for fid, c in frames.items())
    framed = page[:-5] + "_framed.html"
    with open(framed, "w", encoding="utf-8") as fh:
        fh.write(html.replace("</style>", style + "\n</style>", 1))
    png = page[:-5] + ".png"
    requests = browser.screenshot(framed, png, height)
    check(not requests, "%s made requests: %s" % (framed, requests))
    width, h, rows = pngcheck.pixels(png)
    boxes = {}
    for y, row in enumerate(rows):
        for x, px in enumerate(row):
            if px[0] == 250 and px[2] == 3:
                b = boxes.setdefault(px[1], [x, y, x, y])
                b[0], b[1], b[2], b[3] = min(b[0], x), min(b[1], y), max(b[2], x), max(b[3], y)
    for kind, fid in figs:
        colour = frames[fid]
        box = boxes.get(colour[1])
        check(box is not None, "%s: the plot %s is not in the screenshot (%dx%d)"
              % (page, fid, width, h))
        x0, y0, x1, y1 = box[0] + 6, box[1] + 6, box[2] - 6, box[3] - 6
        check(x1 - x0 > 150 and y1 - y0 > 80, "%s: the plot %s is %dx%d pixels"
              % (page, fid, x1 - x0, y1 - y0))
        seen, drawn = set(), 0
        for y in range(y0, y1):
            for px in rows[y][x0:x1]:
                if px != (255, 255, 255):
                    drawn += 1
                    seen.add(px)
        check(drawn > 2000, "%s: the plot %s holds %d drawn pixels" % (page, fid, drawn))
        if kind == "bands":
            for name, columns in shade_runs(rows, (x0, y0, x1, y1), held).items():
                check(columns >= 15, "%s: the plot %s of the bands shows the %s band's shade "
                      "in %d columns, want 15" % (page, fid, name, columns))
        if kind == "fit":
            for x, hexc in COLOURS.items():
                check(pngcheck.rgb(hexc) in seen, "%s: the fit plot %s has no colour of x%d"
                      % (page, fid, x))
            if shades is not None:
                for name, (above, below) in shaded_columns(rows, (x0, y0, x1, y1),
                                                           SHADES).items():
                    # The linearised band lies on both sides of its curve;
                    # the envelope of the profiles' curves may lie on one.
                    if name not in shades:
                        good = above + below < 15
                    elif name == "linearised":
                        good = above >= 15 and below >= 15
                    else:
                        good = above + below >= 15
                    check(good, "%s: the fit plot %s shades the %s band beside %d columns of a "
                          "curve above it and %d below; want %s" % (
                              page, fid, name, above, below,
                              "15 on each side" if name == "linearised" and name in shades
                              else "15 in all" if name in shades else "none"))


# ------------------------------------------------------------ the run

def fit(binary, folder, answers, results):
    proc = subprocess.run([binary, "--results", results], input=answers, cwd=folder,
                          capture_output=True, timeout=120)
    check(proc.returncode == 0, "the fit ended with %d: %s" % (proc.returncode, proc.stderr))
    return proc.stderr.decode()


def records(path):
    with open(path) as fh:
        return [json.loads(line) for line in fh if line.strip()]


def tool(args, folder, options):
    return subprocess.run([sys.executable, args.tool] + options, cwd=folder, capture_output=True,
                          text=True, timeout=300)


def make_page(args, folder, options):
    proc = tool(args, folder, options)
    check(proc.returncode == 0, "vornak-report %s: %d %s" % (options, proc.returncode,
                                                            proc.stderr))
    check("Traceback" not in proc.stderr, proc.stderr)
    return proc


def load_report_tool(source):
    """The page's module of the tools' package in the source tree."""
    sys.path.insert(0, os.path.join(source, "tools"))
    from vornak_tools import report
    return report


# value, s.d., shown
ROUNDING = [(1.99962, 0.01339, "2.000"), (0.49921, 0.0060049, "0.4992"),
            (123456.7, 369.0, "123460"), (2.5, 0.25, "2.50"), (0.5, None, "0.5"),
            (1.23456789, 0.0, "1.23457"), (7.0, float("nan"), "7"),
            (-3.14159, 0.021, "-3.142"), (1.5e-12, 3.3e-14, "1.500e-12"),
            (4.2e9, 1.1e7, "4.200e+09"), (0.012345, 0.5, "0.01"), (9.99, 0.1, "9.99")]


def run(args):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    args.tool = os.path.abspath(os.path.join(args.source, "tools", "vornak-report"))
    chromium = args.chromium or shutil.which("chromium")
    check(chromium and os.path.exists(chromium),
          "chromium is not installed (tools/install-deps installs it)")
    browser = Browser(chromium, work)

    # The rounding rule, against the table.
    report = load_report_tool(args.source)
    for value, sd, want in ROUNDING:
        got = report.rounded(value, sd)
        check(got == want, "rounded(%r, %r) = %r, want %r" % (value, sd, got, want))

    # Thinning keeps at most the limit, the time order, and in every bin
    # its smallest and largest value: the envelope.
    for n, most in ((10, 4000), (4001, 4000), (100000, 4000), (9999, 7)):
        points = [(0.001 * j, ((j * 7919) % 1009) - 0.3 * j) for j in range(n)]
        got = report.thinned(points, most)
        bins = max(1, most // 2)
        parts = [points[b * n // bins:(b + 1) * n // bins] for b in range(bins)]
        check(len(got) <= max(most, n if n <= most else 0) and got == sorted(got)
              and (n <= most or all(min(p, key=lambda q: q[1]) in got
                                    and max(p, key=lambda q: q[1]) in got for p in parts))
              and (n > most or got == points),
              "thinned(%d points, %d): %d points, not the envelope" % (n, most, len(got)))
    # A band's points (t, lower, upper), and a bar's (t, value, lower,
    # upper): every bin keeps its lowest lower end and its highest upper end.
    n, most = 100000, 4000
    for width in (3, 4):
        points = [(0.001 * j,) + (0.0,) * (width - 3) + (-((j * 7919) % 1009) * 1e-3,
                                                        ((j * 104729) % 997) * 1e-3)
                  for j in range(n)]
        got = report.thinned(points, most)
        parts = [points[b * n // (most // 2):(b + 1) * n // (most // 2)] for b in range(most // 2)]
        check(len(got) <= most and got == sorted(got)
              and all(min(p, key=lambda q: q[-2]) in got and max(p, key=lambda q: q[-1]) in got
                      for p in parts),
              "thinned(%d points of %d values): not the band's envelope" % (n, width))

    # JavaScript is off: a script that would change the text does not.
    control = os.path.join(work, "script.html")
    with open(control, "w") as fh:
        fh.write("<!DOCTYPE html><p id=a>static</p><script>document.getElementById('a')"
                 ".textContent = 'ran';</script>")
    dom, _ = browser.dom(control)
    check('id="a">static<' in dom, "a script ran in the browser: %r" % dom[-300:])

    folder = os.path.join(work, "fit")
    shutil.copytree(os.path.join(args.source, "examples", "binding"), folder)
    with open(os.path.join(folder, "binding_mq.ans"), "rb") as fh:
        answers = fh.read()
    fit(args.binding, folder, answers, "fits.jsonl")
    coarse = answers
    for d in DOMAINS:
        t0, tf, dt = d.split()
        coarse = coarse.replace(d.encode(), ("%s %s %r" % (t0, tf, float(dt) * 4)).encode())
    err = fit(args.binding, folder, coarse, "coarse.jsonl")
    check("Warning: the computing interval is not fine enough" in err, "no warning: %r" % err)
    subprocess.run([sys.executable, os.path.join(args.source, "examples", "multistart",
                                                 "make_starts.py"), "3", "--out", "starts"],
                   cwd=folder, check=True, capture_output=True)
    shutil.copy(os.path.join(folder, "fits.jsonl"), os.path.join(folder, "all.jsonl"))
    for k in (1, 2, 3):
        with open(os.path.join(folder, "starts", "start_%03d.ans" % k), "rb") as fh:
            fit(args.binding, folder, fh.read(), "all.jsonl")
    subprocess.run([args.binding, "--profile", "--results", "profiled.jsonl"], input=answers,
                   cwd=folder, capture_output=True, timeout=300, check=True)
    subprocess.run([args.binding, "--profile", "--results", "provisional.jsonl"],
                   input=answers.replace(b"\n100\n", b"\n2\n", 1), cwd=folder,
                   capture_output=True, timeout=300, check=True)
    subprocess.run([args.binding, "--fix", "3", "--results", "fixed.jsonl"], input=answers,
                   cwd=folder, capture_output=True, timeout=300, check=True)
    fixed, = records(os.path.join(folder, "fixed.jsonl"))
    check([p.get("fixed") for p in fixed["parameters"]] == [False, False, True, False, False,
                                                           False], "--fix 3: %r" % fixed)
    profiled, = records(os.path.join(folder, "profiled.jsonl"))
    provisional, = records(os.path.join(folder, "provisional.jsonl"))
    check(provisional["profiles"]["provisional"] and provisional["warnings"],
          "the stopped fit's profiles are not provisional, or it has no warnings")
    main, = records(os.path.join(folder, "fits.jsonl"))
    coarse_rec, = records(os.path.join(folder, "coarse.jsonl"))
    everything = records(os.path.join(folder, "all.jsonl"))
    old = dict(main)
    del old["curves"], old["warnings"], old["bands"]
    with open(os.path.join(folder, "old.jsonl"), "w") as fh:
        fh.write(json.dumps(old) + "\n")

    # Profiles in the form --profile writes them, of p[1], p[2] and p[3],
    # their sides ending with different words.
    prof = json.loads(json.dumps(main))
    params = []
    for q, verdict, down, up in ((0, "identifiable", "crossed", "crossed"),
                                 (1, "not determined", "zero", "refit_failed"),
                                 (2, "practically non-identifiable", "crossed", "open")):
        par = main["parameters"][q]
        v, sd = par["value"], par["sd"]
        params.append({"name": par["name"], "value": v, "sd": sd, "wald": par["ci95"],
                       "verdict": verdict, "reason": None,
                       "ci95": [v - 2.1 * sd if down == "crossed" else None,
                                v + 2.2 * sd if up == "crossed" else None],
                       "down": down, "up": up,
                       "points": [{"side": side, "v": v + f * sd, "ss": main["ss"] + 0.0005 * f * f,
                                   "p": [], "end": "converged", "iterations": 4}
                                  for side, f in (("down", -3), ("down", -1), ("fit", 0),
                                                  ("up", 1), ("up", 3))]})
    params.append({"name": "p[6]", "value": main["parameters"][5]["value"], "sd": None,
                   "wald": None, "verdict": "not profiled", "reason": "it is outside the rank",
                   "ci95": None, "down": None, "up": None, "points": []})
    prof["profiles"] = {"ss_min": main["ss"], "delta": 0.0016, "quantile": 3.9, "dof": 174,
                        "provisional": False, "better_fit": None, "parameters": params}
    with open(os.path.join(folder, "prof.jsonl"), "w") as fh:
        fh.write(json.dumps(prof) + "\n")
    p1 = main["parameters"][0]
    # Two parameters correlated beyond 0.95, one of them negatively.
    strong = json.loads(json.dumps(main))
    strong["correlation"][0][1] = strong["correlation"][1][0] = 0.97
    strong["correlation"][2][3] = strong["correlation"][3][2] = -0.951
    with open(os.path.join(folder, "strong.jsonl"), "w") as fh:
        fh.write(json.dumps(strong) + "\n")
    # Texts of a record that would be markup if they went in unescaped.
    hostile = json.loads(json.dumps(main))
    hostile["data_file"] = '<script src="%s.js"></script>' % PLANTED
    hostile["parameters"][0]["name"] = '"><img src="%s.png">' % PLANTED
    hostile["warnings"] = ["<style>@import url(%s.css)</style>" % PLANTED]
    with open(os.path.join(folder, "hostile.jsonl"), "w") as fh:
        fh.write(json.dumps(hostile) + "\n")

    # A large record: ten conditions of 5,000 data points and three
    # observed columns, each condition the first one's data repeated.
    large = json.loads(json.dumps(main))
    first = [r for r in main["residuals"] if r["condition"] == 1]
    times = sorted({r["t"] for r in first})
    large["conditions"] = [main["conditions"][0]] * 10
    large["curves"] = [dict(main["curves"][0], condition=k) for k in range(1, 11)]
    large["residuals"] = [dict(r, condition=k, t=r["t"] + 1e-4 * j, observed=r["observed"] + j * 1e-6)
                          for k in range(1, 11) for j in range(5000 // len(times)) for r in first]
    large["bands"]["confidence"]["curves"] = [
        dict(main["bands"]["confidence"]["curves"][0], condition=k) for k in range(1, 11)]
    large["bands"]["prediction"]["points"] = [
        {"condition": r["condition"], "t": r["t"], "x": r["x"], "calculated": r["calculated"],
         "sd_new": 0.01, "lower": r["calculated"] - 0.02, "upper": r["calculated"] + 0.02}
        for r in large["residuals"]]
    with open(os.path.join(folder, "large.jsonl"), "w") as fh:
        fh.write(json.dumps(large) + "\n")

    # The bands: a fit with --profile of the data with six times the
    # deviations from the fit's curves, so that each band is some pixels
    # wide; a record without bands, one that could make none, and one whose
    # profiles could make none.
    with open(os.path.join(folder, "noisy.dat"), "w") as fh:
        fh.write(noisier(os.path.join(folder, "binding.dat"), main, 6))
    subprocess.run([args.binding, "--profile", "--results", "bands.jsonl"],
                   input=answers.replace(b"\nbinding.dat\n", b"\nnoisy.dat\n", 1), cwd=folder,
                   capture_output=True, timeout=300, check=True)
    banded, = records(os.path.join(folder, "bands.jsonl"))
    check(banded["data_file"] == "noisy.dat" and banded["bands"]["made"]
          and banded["profiles"]["band"], "the noisy fit made no bands: %r" % banded.get("bands"))
    unmade = json.loads(json.dumps(profiled))
    unmade["bands"] = dict(unmade["bands"], made=False, confidence=None, prediction=None,
                           reason="the rank, 5, is below the 6 free parameters")
    unmade["profiles"]["band"] = None
    with open(os.path.join(folder, "unmade.jsonl"), "w") as fh:
        fh.write(json.dumps(unmade) + "\n")
    meanings = ["Where the model's curve lies with 95 % confidence at each time by itself",
                "holds the true curve less often than 95 %",
                "Where a new measurement at that data point would fall"]

    species = ["x1 free A", "x3 complex AB2", "x5 signal"]
    pages = [
        ("fit.html", ["fits.jsonl", "-o", "fit.html"], [main],
         species + ["Condition 3", "fine enough", "None."] + [
             main["bands"]["confidence"]["label"], main["bands"]["prediction"]["label"]]
         + meanings[::2], 5800),
        ("bands.html", ["bands.jsonl", "-o", "bands.html"], [banded],
         species + meanings + [">%s<" % text for text in LABELS.values()]
         + ["%d profile points of p[1], p[2], p[3], p[4], p[5], p[6], and the fit's own "
            "curve" % banded["profiles"]["band"]["points"]], 7400, ("linearised", "profiles")),
        ("unmade.html", ["unmade.jsonl", "-o", "unmade.html"], [unmade],
         ["No confidence band and no prediction intervals: the rank, 5, is below the 6 free "
          "parameters.", "No band from the profiles: none could be made."], 6000, ()),
        ("coarse.html", ["coarse.jsonl", "-o", "coarse.html"], [coarse_rec],
         coarse_rec["warnings"] + ["not fine enough"], 0),
        ("old.html", ["old.jsonl", "-o", "old.html"], [old],
         ["written before the results file kept the model's curves",
          "written before the results file kept the fit's warnings",
          "No confidence band and no prediction intervals: the record holds no bands (it was "
          "written before the results file kept them)."], 0),
        ("prof.html", ["prof.jsonl", "-o", "prof.html"], [prof],
         ["profile 95 % interval", "identifiable", "practically non-identifiable",
          "crossed / open", "zero / refit_failed", "threshold Δ = 0.0016",
          ">%s</span>" % rounded(p1["value"] - 2.1 * p1["sd"], p1["sd"])], 0),
        ("profiled.html", ["profiled.jsonl", "-o", "profiled.html"], [profiled],
         ["profile 95 % interval"] + [
             ">%s</span>" % rounded(e, p["sd"]) for p in profiled["profiles"]["parameters"]
             for e in p["ci95"]] + [p["verdict"] for p in profiled["profiles"]["parameters"]],
         0),
        ("provisional.html", ["provisional.jsonl", "-o", "provisional.html"], [provisional],
         ["The verdicts are provisional", "loop_maximum"] + provisional["warnings"]
         + ["%s (provisional)" % p["verdict"] for p in provisional["profiles"]["parameters"]],
         0),
        ("fixed.html", ["fixed.jsonl", "-o", "fixed.html"], [fixed],
         [">held fixed<", ">%d (tn = %d, n = 5 free, 1 held)<" % (fixed["tn"] - 5, fixed["tn"]),
          ">5 of 5 free<"], 0),
        ("strong.html", ["strong.jsonl", "-o", "strong.html"], [strong],
         ['title="0.97">0.970 !<', 'title="-0.951">-0.951 !<'], 0),
        ("hostile.html", ["hostile.jsonl", "-o", "hostile.html"], [hostile],
         ["&lt;script src=", "&lt;style&gt;@import"], 0),
        ("all.html", ["all.jsonl", "--all", "-o", "all.html"],
         [min(everything, key=lambda r: r["ss"])],
         ["Summary of the records", "of 4</strong> reached the best ss within 1e-6 relative"],
         6600),
    ]
    check(coarse_rec["warnings"], "the coarse record holds no warnings")
    for name, options, recs, expect, height, *shades in pages:
        # The bands' shades are looked for where the bands are wide: a page
        # that draws none must show none.
        shades = shades[0] if shades else None
        make_page(args, folder, options)
        page = os.path.join(folder, name)
        html, figs = check_page(browser, page, recs, expect)
        if height:
            check_screenshot(browser, page, html, figs, height, shades,
                             check_band_legend(page, html, recs[0]))
        else:
            check_band_legend(page, html, recs[0])
    with open(os.path.join(folder, "prof.html")) as fh:
        text = fh.read()
    check(len(figures(text)) == 12, "the profile page has not 9 + 3 plots")
    # An end that did not cross is named by the word of its side's end.
    for p in params[:3]:
        v, sd = p["value"], p["sd"]
        ends = ['<span title="%s">%s</span>' % ((repr(e), rounded(e, sd)) if e is not None
                                                 else ("null", word))
                for e, word in zip(p["ci95"], (p["down"], p["up"]))]
        cell = '<td class="num">[%s, %s]</td>' % tuple(ends)
        check(cell in text, "%s: no profile cell %r in the page" % (p["name"], cell))
    with open(os.path.join(folder, "provisional.html")) as fh:
        text = fh.read()
    verdicts = len(provisional["profiles"]["parameters"])
    check(text.count(" (provisional)</td>") + text.count(" (provisional) <") >= verdicts,
          "not every verdict of the provisional profiles says so")
    # The large record: each panel draws its own series, thinned to at most
    # 4,000 points, and the page says so; it stays under 5 MB.
    make_page(args, folder, ["large.jsonl", "-o", "large.html"])
    size = os.path.getsize(os.path.join(folder, "large.html"))
    with open(os.path.join(folder, "large.html")) as fh:
        text = fh.read()
    check(size < 5e6 and "thinned to at most 4000 points a panel" in text
          and "conditions 1, 2, 3, 4, 5, 6, 7, 8, 9, 10" in text,
          "the page of the large record: %d bytes, or no note of the thinning" % size)
    for svg in re.findall(r"<svg.*?</svg>", text, re.S):
        check(svg.count("<use ") <= 4000 + 20, "a panel of %d markers" % svg.count("<use "))
    with open(os.path.join(folder, "strong.html")) as fh:
        marked = fh.read().count(" !</td>")
    check(marked == 4, "%d entries marked |r| > 0.95, want the 4 off the diagonal" % marked)
    with open(os.path.join(folder, "fixed.html")) as fh:
        check(fh.read().count(">held fixed<") == 1, "not one parameter shown held")
    with open(os.path.join(folder, "profiled.html")) as fh:
        check(len(figures(fh.read())) == 15,
              "the page of a fit with --profile has not 9 + 6 plots")
    with open(os.path.join(folder, "all.html")) as fh:
        check(len(re.findall(r'<tr(?: class="best")?><td class="num">\d+</td>', fh.read())) == 4,
              "the summary does not list the 4 records")

    # The control: a page with an external image and style sheet planted
    # must fail both the reading of its HTML and the network log.
    with open(os.path.join(folder, "fit.html")) as fh:
        html = fh.read()
    planted = re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>', "", html)
    planted = planted.replace("<body>", '<body><img src="%s.png" alt="">'
                              '<div style="background: url(%s.css)">x</div>' % (PLANTED, PLANTED))
    control = os.path.join(folder, "planted.html")
    with open(control, "w") as fh:
        fh.write(planted)
    refs = external_references(planted)
    check(any(PLANTED in r for r in refs), "the planted references were not found: %s" % refs)
    _, requests = browser.dom(control)
    check(any(PLANTED in r for r in requests),
          "the planted image was not seen in the network log: %s" % requests)

    # Failures: one line each, the right status, no page.
    with open(os.path.join(folder, "broken.jsonl"), "wb") as fh:
        fh.write(b'{"program": "vornak_bin\n\xff\xfe\n')
    good = open(os.path.join(folder, "fits.jsonl"), "rb").read()
    with open(os.path.join(folder, "glued.jsonl"), "wb") as fh:
        fh.write(good[:500] + b"\n" + good)
    cases = [(["broken.jsonl", "-o", "x.html"], 1,
              "vornak-report: broken.jsonl holds no readable record (not a record: lines 1, 2)"),
             (["fits.jsonl", "-o", "/dev/full"], 1,
              "vornak-report: cannot write /dev/full: No space left on device"),
             (["fits.jsonl", "-o", "no/such/x.html"], 1,
              "vornak-report: cannot write no/such/x.html: No such file or directory"),
             (["fits.jsonl", "--record", "2", "-o", "x.html"], 1,
              "vornak-report: fits.jsonl holds 1 record; there is no record 2"),
             (["fits.jsonl", "--bogus"], 2, "vornak-report: unrecognized arguments: --bogus"),
             (["glued.jsonl", "-o", "glued.html"], 0,
              "vornak-report: glued.jsonl:1: not a record (a broken line), skipped")]
    for options, status, line in cases:
        proc = tool(args, folder, options)
        said = proc.stderr.splitlines()
        check(status == 0 or len(said) == 1, "vornak-report %s: not one line: %r"
              % (options, proc.stderr))
        check(proc.returncode == status and said and said[-1 if status else 0].startswith(line)
              and all(s.startswith("vornak-report: ") for s in said),
              "vornak-report %s: status %d, %r; want %d, %r"
              % (options, proc.returncode, proc.stderr, status, line))
    check(not os.path.exists(os.path.join(folder, "x.html")), "a failed run wrote a page")
    check(os.path.exists(os.path.join(folder, "glued.html")), "no page of the glued file")
    proc = tool(args, folder, ["--version"])
    check(proc.returncode == 0 and proc.stdout == "vornak-report %s\n" % args.version,
          "--version printed %r" % proc.stdout)
    return browser.runs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--version", default="2.5")
    ap.add_argument("--chromium")
    args = ap.parse_args()
    try:
        runs = run(args)
    except Failure as e:
        print("FAIL report: %s" % e)
        return 1
    print("PASS report: pages checked in %d browser runs" % runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
