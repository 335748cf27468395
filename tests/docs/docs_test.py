#!/usr/bin/env python3
"""The README and doc/*.md name only what exists.

    docs_test.py --source DIR --exchange BIN --binding BIN --work DIR
                 [--cmake CMAKE --ctest CTEST --build BUILD] CASE

  files    every path in backticks that starts in a folder or file of the
           source tree is there, and a source file named alone is somewhere
           in it; every link to another document and its
           #anchor leads to a file and a heading
  layout   the Layout table of doc/engine.md names, for each folder, only
           files that are in it, and every source file that is
  options  every --option is one that a command of the project takes (its
           --help, or the script that reads it) or one of the outside
           commands the documents run (CMake, GNU parallel, Chromium);
           vornak-plot --profiles is shown with its results file
  names    every VORNAK_ or OMP_ variable and -D setting is read somewhere
           in the sources, and every test named is one that ctest knows
  fresh    the README opens with the two fresh-machine commands: their
           packages step runs as a dry run, their --target is a target
  readme   the README's table of the programs has their counts, its first
           run prints what it shows, and its first fit of one's own data
           runs as written to its plot and page
  keys     every key the results-record tables of doc/results.md and
           doc/profiles.md name is a key of a real record (a binding fit
           with --fix and --profile) or of the record's schema, and every
           key of that record is named
"""
import argparse
import json
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

# Every problem is listed, not only the first.
CHECKS = runkit.Checker()
check = CHECKS.check

# The options of the commands from outside the project that the documents
# run, as their manuals name them.
OUTSIDE_OPTIONS = {
    "cmake": {"--build", "--target", "--install", "--prefix"},
    "ctest": {"--test-dir", "--output-on-failure"},
    "parallel": {"--sshlogin", "--basefile", "--trc", "--return", "--cleanup"},
    "chromium": {"--headless"},
}

# The project's scripts that take options, each asked for its --help.
SCRIPTS = ["tools/vornak-plot", "tools/vornak-report", "tools/vornak-model",
           "examples/make_data.py", "examples/multistart/make_starts.py", "bench/compare_fits.py", "bench/page_bench.py",
           "bench/coverage.py"]
# Commands without a --help whose options are read from their source.
READ_FROM_SOURCE = ["tools/install-deps", "bench/bench_main.cpp", "bench/make_problem.py",
                    "tools/vornak_tools/modelgen.py"]

# What is named but not of the source tree: the build's folders, files the
# dialog writes, and the system's.
SOURCE_EXTENSIONS = (".py", ".cpp", ".h", ".md", ".ans", ".dat", ".j2", ".1", ".in", ".cmake",
                     ".sh", ".txt", ".setup", ".png", ".dict")


def documents(source):
    names = ["README.md"] + ["doc/" + n for n in sorted(os.listdir(os.path.join(source, "doc")))
                             if n.endswith(".md")]
    out = {}
    for name in names:
        with open(os.path.join(source, name), encoding="utf-8") as fh:
            out[name] = fh.read()
    return out


def code_spans(text):
    """The text of every `code span` (fenced blocks and indented lines
    left out: they are commands, looked at by the options check)."""
    prose = re.sub(r"```.*?```", "", text, flags=re.S)
    prose = "\n".join(line for line in prose.split("\n") if not line.startswith("    "))
    return re.findall(r"`([^`\n]+)`", prose)


def slug(heading):
    """GitHub's anchor of a heading."""
    s = heading.strip().lower()
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def headings(text):
    return {slug(m) for m in re.findall(r"^#+ (.*)$", text, re.M)}


def tree_names(source):
    """The base name of every file of the source tree."""
    names = set()
    for root, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if not d.startswith((".git", "build"))]
        names.update(files)
    return names


def case_files(a):
    docs = documents(a.source)
    top = set(os.listdir(a.source)) - {".git"} - {n for n in os.listdir(a.source)
                                                   if n.startswith("build")}
    in_tree = tree_names(a.source)
    for name, text in docs.items():
        here = os.path.dirname(name)
        for span in code_spans(text) + re.findall(r"^    (.*)$", text, re.M):
            for token in re.findall(r"[\w.\-/<>]+", span):
                token = token.rstrip(".")
                first = token.split("/")[0]
                if first not in top or "<" in token or (first == token and first.endswith(
                        (".py", ".md")) and first not in top):
                    continue
                if "/" not in token and not token.endswith(SOURCE_EXTENSIONS):
                    continue
                check(os.path.exists(os.path.join(a.source, token)),
                      "%s names %s, which is not in the source tree" % (name, token))
        # A source file named without its folder is somewhere in the tree
        # (data and answer files may be ones the reader writes).
        for span in code_spans(text):
            if re.fullmatch(r"[\w.-]+\.(py|cpp|h|j2|cmake|sh|in|1)", span):
                check(span in in_tree, "%s names %s, which is nowhere in the source tree"
                      % (name, span))
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(a.source, here, path)) if path else \
                os.path.join(a.source, name)
            rel = os.path.relpath(full, a.source)
            check(os.path.exists(full), "%s links to %s, which is not there" % (name, target))
            if anchor and rel in docs:
                check(anchor in headings(docs[rel]), "%s links to %s: %s has no heading %r"
                      % (name, target, rel, anchor))


def case_layout(a):
    text = documents(a.source)["doc/engine.md"]
    table = text.split("\n## Layout\n")[1].split("\n## ")[0]
    rows = [line for line in table.split("\n") if line.startswith("| `")]
    check(rows, "doc/engine.md has no Layout table")
    named_folders = set()
    for row in rows:
        cells = [c.strip() for c in row.strip("|").split("|")]
        folder = cells[0].strip("`").rstrip("/")
        named_folders.add(folder)
        path = os.path.join(a.source, folder)
        check(os.path.isdir(path), "the Layout table names a folder %s/ that is not there"
              % folder)
        if not os.path.isdir(path):
            continue
        # Types and constants (`Problem`, `kMaxEquations`) are no files.
        named = {t for t in re.findall(r"`([^`]+)`", cells[1])
                 if not re.fullmatch(r"k?[A-Z]\w*", t)}
        stems = {}
        for entry in os.listdir(path):
            if os.path.isdir(os.path.join(path, entry)):
                stems[entry + "/"] = {entry + "/"}
            elif entry.endswith((".h", ".cpp", ".vkm")):
                stem = entry.rsplit(".", 1)[0]
                stems.setdefault(stem, set()).update({stem, entry})
        for token in sorted(named):
            check(any(token in forms for forms in stems.values()),
                  "the Layout table names %s in %s/, which holds no such file" % (token, folder))
        for stem, forms in sorted(stems.items()):
            check(forms & named, "the Layout table does not name %s of %s/" % (stem, folder))
    for folder in ["models", "core", "console", "engine", "report", "driver"]:
        check(folder in named_folders, "the Layout table has no row for %s/" % folder)


def help_options(command, env=None):
    proc = subprocess.run(command + ["--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60, env=env)
    check(proc.returncode == 0, "%s --help: status %d" % (" ".join(command), proc.returncode))
    return set(re.findall(r"(?<![\w-])--[a-zA-Z][\w-]*", proc.stdout.decode()))


def case_options(a):
    own = {}
    for model in ("exchange", "binding"):
        own["vornak_" + model] = help_options([getattr(a, model)])
    for script in SCRIPTS:
        own[os.path.basename(script)] = help_options([sys.executable,
                                                      os.path.join(a.source, script)])
    for path in READ_FROM_SOURCE:
        with open(os.path.join(a.source, path)) as fh:
            own[os.path.basename(path)] = set(re.findall(r"(?<![\w-])--[a-zA-Z][\w-]*",
                                                         fh.read()))
    known = set().union(*own.values(), *OUTSIDE_OPTIONS.values())
    commands = dict(own, **OUTSIDE_OPTIONS)
    commands["vornak_bench_exchange"] = commands["vornak_bench_binding"] = own["bench_main.cpp"]
    for name, text in documents(a.source).items():
        # In a command line an option belongs to the command before it.
        blocks = re.findall(r"^    (.*)$", text, re.M) + re.findall(r"```\w*\n(.*?)```", text,
                                                                      re.S)
        for block in blocks:
            for segment in re.split(r"&&|\||;|'", block):
                words = segment.split()
                command = next((os.path.basename(w) for w in words
                                if os.path.basename(w) in commands), None)
                for option in re.findall(r"(?<![\w-])--[a-zA-Z][\w-]*", segment):
                    if command:
                        check(option in commands[command], "%s: %s has no option %s (in %r)"
                              % (name, command, option, segment.strip()))
        for option in re.findall(r"(?<![\w-])--[a-zA-Z][\w-]*", text):
            check(option in known, "%s names %s, which no command takes" % (name, option))
        # An option that takes a file is shown with one.
        for shown in re.findall(r"vornak-plot --profiles(?:[ =](\S+))?", text):
            check(shown and not shown.startswith(("-", "`")),
                  "%s shows vornak-plot --profiles without its file" % name)


def case_names(a):
    tests = subprocess.run([a.ctest, "--test-dir", a.build, "-N"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120).stdout.decode()
    tests = set(re.findall(r"Test +#\d+: (\S+)", tests))
    check(len(tests) > 100, "ctest -N lists %d tests" % len(tests))
    groups = {t.split(".")[0] for t in tests}
    for name, text in documents(a.source).items():
        for span in code_spans(text):
            m = re.fullmatch(r"([a-z_]+)\.([a-z_0-9]+)", span)
            if m and m.group(1) in groups and m.group(2) not in (
                    "jsonl", "json", "png", "svg", "html", "dat", "ans", "txt", "log", "py",
                    "h", "cpp", "md", "in", "cmake", "sh", "j2", "1"):
                check(span in tests, "%s names the test %s, which ctest does not know"
                      % (name, span))
    sources = []
    for root, dirs, files in os.walk(a.source):
        rel = os.path.relpath(root, a.source)
        dirs[:] = [d for d in dirs if not d.startswith((".git", "build"))
                   and not (rel == "." and d == "doc")]
        for f in files:
            if f == "README.md" and rel == ".":
                continue
            if f.endswith((".cpp", ".h", ".py", ".txt", ".cmake", ".sh", ".in")) or \
                    "." not in f:
                try:
                    with open(os.path.join(root, f), encoding="utf-8") as fh:
                        sources.append(fh.read())
                except (UnicodeDecodeError, OSError):
                    pass
    corpus = "\n".join(sources)
    for name, text in documents(a.source).items():
        for var in sorted(set(re.findall(r"\b(?:VORNAK|OMP)_[A-Z0-9_]*[A-Z0-9]\b", text))):
            check(var in corpus, "%s names %s, which nothing reads" % (name, var))
        for var in sorted(set(re.findall(r"(?<![\w-])-D([A-Z][A-Z0-9_]+)=", text))):
            check(var in corpus, "%s sets -D%s, which no CMake file reads" % (name, var))


def record_keys(value, into):
    if isinstance(value, dict):
        for k, v in value.items():
            into.add(k)
            record_keys(v, into)
    elif isinstance(value, list):
        for v in value:
            record_keys(v, into)
    return into


def schema_keys(schema, into):
    """Every key that a JSON Schema names under "properties"."""
    if isinstance(schema, dict):
        if isinstance(schema.get("properties"), dict):
            into.update(schema["properties"])
        for v in schema.values():
            schema_keys(v, into)
    elif isinstance(schema, list):
        for v in schema:
            schema_keys(v, into)
    return into


def key_tables(text):
    """The backticked words of the tables whose first column is `key`,
    split into the keys of the first column and the words of the rest."""
    firsts, rest = set(), set()
    for table in re.findall(r"^\| key \|.*?\n((?:\|.*\n?)+)", text, re.M):
        for row in table.split("\n")[1:]:
            cells = row.strip().strip("|").split("|")
            if len(cells) < 2:
                continue
            firsts.update(re.findall(r"`([a-z_0-9]+)`", cells[0]))
            rest.update(re.findall(r"`([a-z_0-9]+)`", "|".join(cells[1:])))
    return firsts, rest


def case_keys(a):
    import shutil
    work = os.path.join(a.work, "keys")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(os.path.join(a.source, "examples", "binding"), work)
    with open(os.path.join(work, "binding_mq.ans"), "rb") as fh:
        answers = fh.read()
    proc = subprocess.run([a.binding, "--fix", "6", "--profile=2", "--results", "r.jsonl"],
                          input=answers, cwd=work, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=300,
                          env=dict(os.environ, VORNAK_THREADS="2"))
    check(proc.returncode == 0, "the fit: status %d %r" % (proc.returncode, proc.stderr[-300:]))
    with open(os.path.join(work, "r.jsonl")) as fh:
        record = json.loads(fh.readline())
    check(record["profiles"] is not None and record["profiles"]["better_fit"] is None,
          "the record has no profiles")
    keys = record_keys(record, set())
    # better_fit is null here; the schema has its keys, and every other key
    # a record of any kind may hold.
    with open(os.path.join(a.source, "tools", "results-record.schema.json")) as fh:
        schema = schema_keys(json.load(fh), set())
    check(keys <= schema, "the schema lacks the record's keys %s" % sorted(keys - schema))
    held, keys = keys, keys | schema
    docs = documents(a.source)
    text = docs["doc/results.md"] + docs["doc/profiles.md"]
    firsts, _ = key_tables(text)
    check(len(firsts) > 20, "doc/results.md and doc/profiles.md have no key tables")
    for key in sorted(firsts):
        check(key in keys, "the key tables name %s, which a record does not hold" % key)
    named = set(re.findall(r"`([a-z_0-9]+)`", text))
    for key in sorted(held):
        check(key in named, "the record's key %s is named in neither doc/results.md nor "
              "doc/profiles.md" % key)


def readme_section(source, title):
    text = documents(source)["README.md"]
    return text.split("\n## %s\n" % title)[1].split("\n## ")[0]


def case_readme(a):
    """The README's first run, its answers typed as its table gives them,
    prints what the README shows; its first fit of one's own data runs as
    written, with the build folder of the programs where it names build/,
    to the report it quotes, the plot and the page."""
    import shutil
    # The table of the programs gives each model's counts as --version does.
    what = readme_section(a.source, "What the programs do")
    for model in ("exchange", "binding"):
        version = subprocess.run([getattr(a, model), "--version"], stdout=subprocess.PIPE,
                                 timeout=60).stdout.decode()
        counts = re.search(r"m = (\d+) equations, n = (\d+) parameters", version)
        row = re.search(r"^\| `vornak_%s` \|.*\| (\d+) \| (\d+) \|$" % model, what, re.M)
        check(counts and row and row.groups() == counts.groups(), "the README's counts of "
              "vornak_%s are %r, --version says %r" % (model, row and row.groups(), version))
    first = readme_section(a.source, "A first run, by hand")
    answers = []
    for row in first.split("| prompt | answer | meaning |")[1].split("\n\n")[0].split("\n")[2:]:
        cell = row.strip("|").split("|")[1]
        answers += [w for w in re.findall(r"`([^`]+)`", cell)]
    work = os.path.join(a.work, "readme")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(os.path.join(a.source, "examples", "binding"), os.path.join(work, "first"))
    proc = subprocess.run([a.binding], input="\n".join(answers).encode() + b"\n",
                          cwd=os.path.join(work, "first"), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    out = proc.stdout.decode()
    check(proc.returncode == 0 and proc.stderr == b"", "the first run: status %d, %r"
          % (proc.returncode, proc.stderr))
    shown = re.findall(r"^    ([^.\n][^\n]*)$", first.split("The fit prints")[1], re.M)
    check(len(shown) > 8, "the README shows no output of the first run")
    for line in shown:
        check(line.strip() in out, "the first run does not print %r" % line.strip())
    for value in re.findall(r"`([^`]*= [^`]*)`", first.split("The fit prints")[1]):
        check(value in out, "the first run does not print %r" % value)

    own = readme_section(a.source, "A first fit of your own data")
    m = re.search(r"\n(    src=\$PWD .*?vornak-report [^\n]*)\n", own, re.S)
    check(m is not None, "the README's own-data block from src=$PWD to vornak-report")
    if m is None:
        return
    block = "\n".join(line[4:] for line in m.group(1).split("\n"))
    check("/tmp/mine" in block and "$src/build:" in block, "the block names no /tmp/mine "
          "or $src/build:")
    script = "set -e\n" + block.replace("/tmp/mine", os.path.join(work, "mine")).replace(
        "$src/build:", os.path.dirname(a.exchange) + ":") + "\n"
    # Only the system's folders besides: the block's PATH line must find
    # the programs and the tools.
    env = dict(os.environ, PATH="/usr/bin:/bin")
    proc = subprocess.run(["bash", "-c", script], cwd=a.source, env=env, timeout=300,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.decode()
    check(proc.returncode == 0, "the own-data block ended with %d: %r" % (proc.returncode,
                                                                        proc.stderr[-500:]))
    quoted = re.search(r"`(Final s\.s\. = [^`]+)`", own)
    check(quoted is not None and quoted.group(1) in out, "the report is not %r"
          % (quoted and quoted.group(1)))
    for name in ["fits.jsonl", "fits_1.png", "fit.html"]:
        path = os.path.join(work, "mine", name)
        check(os.path.isfile(path) and os.path.getsize(path) > 0, "no %s written" % name)


def case_fresh(a):
    """The README opens with the two commands for a fresh machine; the
    package step of each runs (as a dry run), and each target it builds is
    one of the build's."""
    text = documents(a.source)["README.md"]
    sections = re.findall(r"^## (.*)$", text, re.M)
    check(sections[:1] == ["On a fresh machine"], "the README's first section is %r"
          % sections[:1])
    fresh = readme_section(a.source, "On a fresh machine")
    commands = re.findall(r"^    (\S.*)$", fresh, re.M)
    check(len(commands) == 2, "the README has %d fresh-machine commands" % len(commands))
    targets = subprocess.run([a.cmake, "--build", a.build, "--target", "help"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    known = set(re.findall(r"[\w.-]+", targets.stdout.decode()))
    for command in commands:
        steps = [step.split() for step in command.split("&&")]
        check(steps[0][0] == "tools/install-deps", "%r does not start with install-deps"
              % command)
        dry = subprocess.run([os.path.join(a.source, steps[0][0])] + steps[0][1:] +
                             ["--dry-run"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=120)
        check(dry.returncode == 0, "%s --dry-run: status %d %r" % (" ".join(steps[0]),
                                                                   dry.returncode, dry.stderr))
        for step in steps:
            for k, word in enumerate(step[:-1]):
                if word == "--target":
                    check(step[k + 1] in known, "%r builds %s, which is no target"
                          % (command, step[k + 1]))


CASES = {"fresh": case_fresh, "readme": case_readme, "files": case_files, "layout": case_layout,
         "options": case_options,
         "names": case_names, "keys": case_keys}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--ctest", default="ctest")
    ap.add_argument("--build", help="the build folder")
    ap.add_argument("case", choices=sorted(CASES))
    a = ap.parse_args()
    a.exchange, a.binding = os.path.abspath(a.exchange), os.path.abspath(a.binding)
    os.makedirs(a.work, exist_ok=True)
    CASES[a.case](a)
    return CHECKS.summary()


if __name__ == "__main__":
    sys.exit(main())
