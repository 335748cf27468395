#!/usr/bin/env python3
"""vornak-model check against model files with known answers.

    modelfile_test.py --source DIR --work DIR CASE

  errors     a table of invalid files: each gives exactly its error lines,
             with the line and the caret, and exit status 2
  paths      an empty file, a folder, a missing file, a file that is not
             UTF-8: one line each, exit status 2; an unreadable file 1
  valid      the format's examples (binding2 as reactions, 2 M -> Q, a rate
             law, derived values) are accepted, evaluated in the order and
             with the operations that the format defines; the warnings
  delivered  models/exchange.vkm and models/binding.vkm print the right-hand
             sides and derived values of the delivered C++ modules, as
             written there with C's precedence (typed here by hand), and
             their values equal an independent evaluation of those formulas
  laws       the conservation laws: w . N = 0 for the stoichiometric matrix
             N typed here, as many as the rank leaves; the laws of the
             delivered models checked by sympy on the formulas typed here
"""
import argparse
import os
import random
import subprocess
import sys
from fractions import Fraction

sys.dont_write_bytecode = True

FAILURES = []


def check(ok, message):
    if not ok:
        FAILURES.append(message)


def run_check(tool, path, work):
    proc = subprocess.run([sys.executable, tool, "check", path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=work, timeout=60)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def write(work, name, text):
    path = os.path.join(work, name)
    with open(path, "wb") as fh:
        fh.write(text if isinstance(text, bytes) else text.encode())
    return path


HEAD = "model m\nspecies\n  A\n  B\nparameters\n  k\n"

# (name, the file, the expected standard error, every line of it).
ERRORS = [
    ("unknown species with a suggestion",
     "model m\nspecies\n  A\n  C\nparameters\n  k\nreactions\n  A -> Cc : k\n",
     "f.vkm:8:8: error: unknown species 'Cc'; did you mean 'C'?\n"
     "  A -> Cc : k\n"
     "       ^\n"),
    ("unknown name without a close one, and a duplicate, at once",
     "model m\nspecies\n  A\n  A\nparameters\n  k\nequations\n  d(A)/dt = zzz*k\n",
     "f.vkm:4:3: error: 'A' is declared twice: it is the species declared on line 3\n"
     "  A\n"
     "  ^\n"
     "f.vkm:8:13: error: unknown name 'zzz'\n"
     "  d(A)/dt = zzz*k\n"
     "            ^\n"),
    ("reserved names",
     "model m\nspecies\n  t\n  exp\nparameters\n  rate\n",
     "f.vkm:3:3: error: 't' is reserved (the time): a species needs another name\n"
     "  t\n"
     "  ^\n"
     "f.vkm:4:3: error: 'exp' is reserved (a function): a species needs another name\n"
     "  exp\n"
     "  ^\n"
     "f.vkm:6:3: error: 'rate' is reserved (the word of a rate law): a parameter needs "
     "another name\n"
     "  rate\n"
     "  ^\n"),
    ("a derivative read before it is computed, and by its own equation",
     HEAD + "equations\n  d(A)/dt = d(B)/dt\n  d(B)/dt = k*d(B)/dt\n",
     "f.vkm:8:15: error: d(B)/dt is read before it is computed: its equation is on line 9, "
     "later\n"
     "  d(A)/dt = d(B)/dt\n"
     "              ^\n"
     "f.vkm:9:17: error: d(B)/dt is read by its own equation, which computes it\n"
     "  d(B)/dt = k*d(B)/dt\n"
     "                ^\n"),
    ("a species with reactions and an equation; a second equation",
     HEAD + "reactions\n  A -> 0 : k\nequations\n  d(A)/dt = k\n  d(B)/dt = k\n"
            "  d(B)/dt = k\n",
     "f.vkm:10:5: error: 'A' changes by the reactions (line 8) and cannot have an equation "
     "too\n"
     "  d(A)/dt = k\n"
     "    ^\n"
     "f.vkm:12:5: error: a second equation for 'B' (line 11)\n"
     "  d(B)/dt = k\n"
     "    ^\n"),
    ("rate constants missing",
     HEAD + "reactions\n  A -> B\n  A <-> B : k\n  A -> B :\n",
     "f.vkm:8:9: error: the reaction has no rate: write ': k' (mass action), ': kf, kr' (<->) "
     "or ': rate = EXPRESSION' after it\n"
     "  A -> B\n"
     "        ^\n"
     "f.vkm:9:14: error: the reverse rate constant is missing: a reaction with '<->' takes "
     "': kf, kr'\n"
     "  A <-> B : k\n"
     "             ^\n"
     "f.vkm:10:11: error: the rate constant is missing after ':'\n"
     "  A -> B :\n"
     "          ^\n"),
    ("malformed numbers",
     HEAD + "equations\n  d(A)/dt = 1.2.3*k\n  d(B)/dt = 1e*k + 1e999 + 1e-999\n",
     "f.vkm:8:13: error: malformed number '1.2.3'\n"
     "  d(A)/dt = 1.2.3*k\n"
     "            ^\n"
     "f.vkm:9:13: error: malformed number '1e'\n"
     "  d(B)/dt = 1e*k + 1e999 + 1e-999\n"
     "            ^\n"
     "f.vkm:9:20: error: the number 1e999 is beyond the range of a double\n"
     "  d(B)/dt = 1e*k + 1e999 + 1e-999\n"
     "                   ^\n"
     "f.vkm:9:28: error: the number 1e-999 is too small for a double: it would be 0\n"
     "  d(B)/dt = 1e*k + 1e999 + 1e-999\n"
     "                           ^\n"),
    ("a coefficient written onto its species",
     HEAD + "reactions\n  2A -> B : k\n",
     "f.vkm:8:3: error: malformed number '2A'; a coefficient is written apart from its "
     "species: '2 A'\n"
     "  2A -> B : k\n"
     "  ^\n"),
    ("exponents that are not whole numbers",
     HEAD + "equations\n  d(A)/dt = A^2.5*k\n  d(B)/dt = A^k + B^0 + A^2^3\n",
     "f.vkm:8:15: error: the exponent of '^' must be a whole number, as in x^2 or x^-2 "
     "(pow(a, b) takes any b)\n"
     "  d(A)/dt = A^2.5*k\n"
     "              ^\n"
     "f.vkm:9:15: error: the exponent of '^' must be a whole number, as in x^2 or x^-2 "
     "(pow(a, b) takes any b)\n"
     "  d(B)/dt = A^k + B^0 + A^2^3\n"
     "              ^\n"),
    ("sections and statements out of place",
     "species\n  A\nmodel m\nparameters\n  k\nspecies\n  B\nreactions\n  d(A)/dt = k\n"
     "equations\n  A -> B : k\n",
     "f.vkm:1:1: error: the file starts with 'model NAME', before its sections\n"
     "species\n"
     "^\n"
     "f.vkm:3:1: error: 'model' is the file's first statement, and comes once\n"
     "model m\n"
     "^\n"
     "f.vkm:6:1: error: the section 'species' is out of place: the sections come in the "
     "order species, constants, parameters, reactions, equations, derived, notes\n"
     "species\n"
     "^\n"
     "f.vkm:9:3: error: an equation d(X)/dt = ... belongs in the 'equations' section\n"
     "  d(A)/dt = k\n"
     "  ^\n"
     "f.vkm:11:3: error: a reaction belongs in the 'reactions' section\n"
     "  A -> B : k\n"
     "  ^\n"),
    ("a statement before any section",
     "model m\n  A\nspecies\n  A\nparameters\n  k\n",
     "f.vkm:2:3: error: a statement outside a section: a section (species, constants, "
     "parameters, reactions, equations, derived) comes first\n"
     "  A\n"
     "  ^\n"),
    ("limits",
     "model m\nspecies\n" + "".join("  s%d\n" % i for i in range(21)) + "constants\n"
     + "".join("  c%d\n" % i for i in range(11)) + "parameters\n"
     + "".join("  p%d\n" % i for i in range(21)),
     "f.vkm:23:3: error: more than 20 species: a model has at most 20\n"
     "  s20\n"
     "  ^\n"
     "f.vkm:35:3: error: more than 10 constants: a model has at most 10\n"
     "  c10\n"
     "  ^\n"
     "f.vkm:57:3: error: more than 20 parameters: a model has at most 20\n"
     "  p20\n"
     "  ^\n"),
    ("a line that is not UTF-8, the caret under the first bad byte",
     b"model m\nspecies\n  A \"caf\xc3\xa9 \xff\"\nparameters\n  k\n",
     "f.vkm:3:11: error: the line is not UTF-8 text\n"
     "  A \"caf\xe9 \ufffd\"\n"
     "          ^\n"),
    ("descriptions: escapes, control characters, a tab kept under the caret",
     "model m\nspecies\n\tA \"a \\n b\"\n  B \"tab\there\"\n  C \"open\nparameters\n  k\n",
     "f.vkm:3:7: error: unknown escape '\\n' in a description: the only escapes are \\\" and "
     "\\\\\n"
     "\tA \"a \\n b\"\n"
     "\t     ^\n"
     "f.vkm:4:9: error: control character U+0009 in a description\n"
     "  B \"tab\there\"\n"
     "        ^\n"
     "f.vkm:5:5: error: the description is not closed by '\"'\n"
     "  C \"open\n"
     "    ^\n"),
    ("functions: unknown, a name called, the count of arguments",
     HEAD + "equations\n  d(A)/dt = sin(A) + k(A) + pow(A) + sqrt\n",
     "f.vkm:8:13: error: unknown function 'sin'; the functions are sqrt, log, exp, pow\n"
     "  d(A)/dt = sin(A) + k(A) + pow(A) + sqrt\n"
     "            ^\n"
     "f.vkm:8:22: error: 'k' is a parameter, not a function\n"
     "  d(A)/dt = sin(A) + k(A) + pow(A) + sqrt\n"
     "                     ^\n"
     "f.vkm:8:29: error: pow takes 2 arguments, not 1\n"
     "  d(A)/dt = sin(A) + k(A) + pow(A) + sqrt\n"
     "                            ^\n"
     "f.vkm:8:38: error: 'sqrt' is a function: write sqrt(...)\n"
     "  d(A)/dt = sin(A) + k(A) + pow(A) + sqrt\n"
     "                                     ^\n"),
    ("what rates and derived values cannot read; a parameter used as a species",
     HEAD + "reactions\n  A -> B : rate = d(A)/dt\n  k -> B : k\nderived\n  A = t*k\n",
     "f.vkm:8:19: error: a rate cannot read a derivative d(X)/dt\n"
     "  A -> B : rate = d(A)/dt\n"
     "                  ^\n"
     "f.vkm:9:3: error: 'k' is a parameter, not a species\n"
     "  k -> B : k\n"
     "  ^\n"
     "f.vkm:11:7: error: a derived value cannot read the time t\n"
     "  A = t*k\n"
     "      ^\n"),
    ("a negative default of a parameter not marked real; a constant's default",
     "model m\nspecies\n  A = -1\nconstants\n  c = 1\nparameters\n  k = -2\n  s real = -2\n",
     "f.vkm:5:5: error: a constant takes no default: its values come from the data file, one "
     "per condition\n"
     "  c = 1\n"
     "    ^\n"
     "f.vkm:7:7: error: the default of 'k' is negative, which a parameter not marked 'real' "
     "cannot be\n"
     "  k = -2\n"
     "      ^\n"),
    ("the model's name",
     "model Binding\n",
     "f.vkm:1:7: error: the model's name 'Binding' is not [a-z][a-z0-9_]* of at most 32 "
     "characters: it names the program vornak_NAME\n"
     "model Binding\n"
     "      ^\n"),
    ("a model without species or parameters",
     "model m\n# nothing else\n",
     "f.vkm:1:1: error: the model declares no species and no parameters: a fit needs one "
     "of each at least\n"
     "model m\n"
     "^\n"),
    ("syntax: a missing parenthesis, an unexpected token, a repeated species",
     HEAD + "reactions\n  A + A -> B : k\nequations\n  d(B)/dt = (k*A\n  d(A)/dt = k A\n",
     "f.vkm:8:7: error: 'A' stands twice on one side: write its coefficient, as in '2 A'\n"
     "  A + A -> B : k\n"
     "      ^\n"
     "f.vkm:10:17: error: expected ')', found the end of the line\n"
     "  d(B)/dt = (k*A\n"
     "                ^\n"
     "f.vkm:11:15: error: unexpected 'A' after the expression\n"
     "  d(A)/dt = k A\n"
     "              ^\n"),
    ("sizes: nesting, operations",
     HEAD + "equations\n  d(A)/dt = " + "(" * 70 + "k" + ")" * 70 + "\n  d(B)/dt = "
     + "+".join(["k"] * 402) + "\n",
     "f.vkm:8:78: error: the expression is nested more than 64 deep\n"
     "  d(A)/dt = " + "(" * 70 + "k" + ")" * 70 + "\n"
     + " " * 77 + "^\n"
     "f.vkm:9:814: error: the statement has more than 400 operations\n"
     "  d(B)/dt = " + "+".join(["k"] * 402) + "\n"
     + " " * 813 + "^\n"),
    ("a file of comments only",
     "# a model is to come\n\n",
     "f.vkm:1:1: error: the file holds no statement: a model file starts with 'model NAME'\n"
     "# a model is to come\n"
     "^\n"),
]


def case_errors(a):
    for name, text, expected in ERRORS:
        path = write(a.work, "f.vkm", text)
        status, out, err = run_check(a.tool, "f.vkm", a.work)
        check(status == 2, "%s: status %d" % (name, status))
        check(out == "", "%s: standard output %r" % (name, out))
        check(err == expected, "%s: standard error\n%s\nexpected\n%s" % (name, err, expected))
        del path


def case_paths(a):
    write(a.work, "empty.vkm", b"")
    os.makedirs(os.path.join(a.work, "folder.vkm"), exist_ok=True)
    cases = [("empty.vkm", 2, "empty.vkm: error: the file is empty: a model file starts with "
                              "'model NAME'\n"),
             ("folder.vkm", 2, "folder.vkm: error: a folder: a model is a regular file\n"),
             ("/dev/null", 2, "/dev/null: error: not a regular file: a model is a regular "
                              "file\n"),
             ("missing.vkm", 2, "missing.vkm: error: no such file\n")]
    for path, want, expected in cases:
        status, out, err = run_check(a.tool, path, a.work)
        check((status, out, err) == (want, "", expected),
              "%s: status %d, stdout %r, stderr %r" % (path, status, out, err))
    # A file that cannot be read is a failure of its own (status 1), when
    # the permissions hold (not for root).
    locked = write(a.work, "locked.vkm", HEAD)
    os.chmod(locked, 0)
    try:
        open(locked).close()
        readable = True
    except OSError:
        readable = False
    if not readable:
        status, out, err = run_check(a.tool, "locked.vkm", a.work)
        check(status == 1 and err == "vornak-model: locked.vkm: Permission denied\n",
              "unreadable file: %d %r" % (status, err))
    # Usage errors: one line and status 2.
    for argv in (["check"], ["build", "x"], [], ["check", "a", "b"]):
        proc = subprocess.run([sys.executable, a.tool] + argv, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        err = proc.stderr.decode()
        check(proc.returncode == 2 and err.count("\n") == 1 and "Traceback" not in err,
              "%r: status %d, %r" % (argv, proc.returncode, err))
    proc = subprocess.run([sys.executable, a.tool, "--help"], stdout=subprocess.PIPE,
                          timeout=60)
    check(proc.returncode == 0 and b"check" in proc.stdout, "--help: %d" % proc.returncode)


def load_modelfile(a):
    sys.path.insert(0, os.path.join(a.source, "tools"))
    from vornak_tools import modelfile
    return modelfile


def exact(e, point, dx):
    """The value of a representation's expression in rationals, by its
    documented meaning (an evaluator of this test's own)."""
    kind = type(e).__name__
    if kind == "Num":
        return Fraction(e.value)
    if kind in ("Species", "Parameter", "Constant"):
        return point[e.name]
    if kind == "Derivative":
        return dx[e.name]
    if kind == "Neg":
        return -exact(e.operand, point, dx)
    if kind == "Power":
        b = exact(e.base, point, dx)
        v = Fraction(1)
        for _ in range(abs(e.exponent)):
            v *= b
        return 1 / v if e.exponent < 0 else v
    if kind == "Binary":
        x, y = exact(e.left, point, dx), exact(e.right, point, dx)
        return {"+": x + y, "-": x - y, "*": x * y, "/": x / y}[e.op]
    raise AssertionError("no exact value for %s" % kind)


VALID = """\
model mixed   # the format's examples in one model
species
  A = 1.5  "free ligand, \\"A\\" \\\\ escaped"
  B
  C
  D
  R
  M
  Q
  S
  P
  Z        "in nothing"
constants
  c1 "a condition's temperature"
parameters
  k1 = 2.0
  k2
  k3
  k4
  s1 real = -0.5
  s2 real
  kd
  Vmax
  Km
  K
  unused
reactions
  step1: A + D <-> B : k1, k2
  step2: B + D <-> C : k3, k4
  2 M -> Q : kd
  S -> P : rate = Vmax*S/(Km + S)
equations
  d(R)/dt = s1*d(B)/dt + s2*d(C)/dt - -x^2*0 + c1^-2 + t
derived
  M = ((sqrt(1 + 8*K*Q) - 1)/4)/K
"""


def case_valid(a):
    modelfile = load_modelfile(a)
    # x is no name of the model: the line above is wrong on purpose, and
    # fixed here, so that the error is seen first.
    path = write(a.work, "mixed.vkm", VALID)
    status, out, err = run_check(a.tool, "mixed.vkm", a.work)
    check(status == 2 and "unknown name 'x'" in err, "undeclared x: %d %r" % (status, err))
    text = VALID.replace("-x^2", "-A^2")
    path = write(a.work, "mixed.vkm", text)
    status, out, err = run_check(a.tool, "mixed.vkm", a.work)
    check(status == 0, "mixed.vkm: status %d: %s" % (status, err))
    check(err == "mixed.vkm:12:1: warning: the species 'Z' is in no reaction and no equation: "
                 "it never changes\n  Z        \"in nothing\"\n^\n"
                 "mixed.vkm:26:1: warning: the parameter 'unused' is never used\n"
                 "  unused\n^\n", "warnings:\n%s" % err)
    model = modelfile.read_model(path)
    names = [s.name for s in model.species]
    check(names == ["A", "B", "C", "D", "R", "M", "Q", "S", "P", "Z"], names)
    check(model.species[0].default == 1.5 and model.species[0].description ==
          'free ligand, "A" \\ escaped', model.species[0])
    check(model.parameters[4].real and model.parameters[4].default == -0.5, model.parameters[4])
    check(model.reads_time, "the model reads t")
    rhs = {s.name: modelfile.canonical(s.expr) for s in model.rhs}
    order = [s.name for s in model.rhs]
    # The reactions' species in species order, then the equations.
    check(order == ["A", "B", "C", "D", "M", "Q", "S", "P", "Z", "R"], order)
    expected = {
        "A": "(-((k1 * A) * D)) + (k2 * B)",
        "B": "((((k1 * A) * D) - (k2 * B)) - ((k3 * B) * D)) + (k4 * C)",
        "C": "((k3 * B) * D) - (k4 * C)",
        "D": "(((-((k1 * A) * D)) + (k2 * B)) - ((k3 * B) * D)) + (k4 * C)",
        "M": "-(2 * (kd * (M^2)))",
        "Q": "kd * (M^2)",
        "S": "-((Vmax * S) / (Km + S))",
        "P": "(Vmax * S) / (Km + S)",
        "Z": "0",
        "R": "((((s1 * d(B)/dt) + (s2 * d(C)/dt)) - ((-(A^2)) * 0)) + (c1^-2)) + t",
    }
    for name, form in expected.items():
        check(rhs[name] == form, "d(%s)/dt = %s, expected %s" % (name, rhs[name], form))
    check(modelfile.canonical(model.derived[0].expr) ==
          "((sqrt(1 + ((8 * K) * Q)) - 1) / 4) / K", model.derived[0])
    # x^-2 is 1/(x*x), x^3 is (x*x)*x, once expanded.
    check(modelfile.canonical(modelfile.expand_powers(modelfile.Power(
        modelfile.Species(1, "x"), -2))) == "1 / (x * x)", "x^-2")
    check(modelfile.canonical(modelfile.expand_powers(modelfile.Power(
        modelfile.Species(1, "x"), 3))) == "(x * x) * x", "x^3")
    # Precedence, each form against its meaning.
    for written, form in [("-A^2", "-(A^2)"), ("A - B - C", "(A - B) - C"),
                          ("A / B * C", "(A / B) * C"), ("-A*B", "(-A) * B"),
                          ("A*-B", "A * (-B)"), ("2^-2", "2^-2"), ("(A + B)^3", "(A + B)^3"),
                          ("pow(A, B) + exp(-A) + log(B)", "(pow(A, B) + exp(-A)) + log(B)"),
                          ("0.1 + 1e-3 + .5 + 5.", "((0.1 + 0.001) + 0.5) + 5")]:
        m = modelfile.parse_model(("model p\nspecies\n  A\n  B\n  C\nparameters\n  k\n"
                                   "equations\n  d(A)/dt = k*(%s)\n" % written).encode())
        got = modelfile.canonical(m.rhs[-1].expr)
        check(got == "k * (%s)" % form, "%s: %s, expected k * (%s)" % (written, got, form))
    # Numbers are the nearest doubles of the decimals written.
    m = modelfile.parse_model(b"model p\nspecies\n  A\nparameters\n  k\nequations\n"
                              b"  d(A)/dt = k*0.1000000000000000055511151231257827\n")
    check(m.rhs[0].expr.right.value == 0.1, "nearest double")
    # The reactions' derivatives against an independent reading of the
    # scheme, exactly, at a point.
    point = {n: Fraction(random.Random(7).randint(1, 10 ** 6), 977 + i)
             for i, n in enumerate(names + [p.name for p in model.parameters] + ["c1"])}
    dx = {}
    ra = (point["k1"] * point["A"]) * point["D"] - point["k2"] * point["B"]
    rb = (point["k3"] * point["B"]) * point["D"] - point["k4"] * point["C"]
    rm = point["kd"] * point["M"] ** 2
    rs = point["Vmax"] * point["S"] / (point["Km"] + point["S"])
    want = {"A": -ra, "B": ra - rb, "C": rb, "D": -ra - rb, "M": -2 * rm, "Q": rm,
            "S": -rs, "P": rs, "Z": 0}
    for s in model.rhs:
        if s.name == "R":
            continue
        dx[s.name] = exact(s.expr, point, dx)
        check(dx[s.name] == want[s.name], "d(%s)/dt at a point" % s.name)
    # The printout names the parts.
    for piece in ("model mixed", "10 species, 1 constants, 11 parameters, 4 reactions, "
                  "1 equations, 1 derived values", "x[1]  A  = 1.5  \"free ligand, \\\"A\\\" "
                  "\\\\ escaped\"", "p[5]  s1  real  = -0.5",
                  "step1: A + D <-> B  forward (k1 * A) * D, reverse k2 * B  (line 28)",
                  "2 M -> Q  rate kd * (M^2)  (line 30)",
                  "d(R)/dt = ((((s1 * d(B)/dt) + (s2 * d(C)/dt)) - ((-(A^2)) * 0)) + (c1^-2))"
                  " + t   [dx[5]; line 33]",
                  "M = ((sqrt(1 + ((8 * K) * Q)) - 1) / 4) / K   [x[6]; line 35]"):
        check(piece in out, "the printout lacks %r:\n%s" % (piece, out))


# The delivered C++ modules' lines, parenthesised by C's precedence and
# association by hand (multiplication and division left to right, unary
# minus tightest), in the format's canonical form.
EXCHANGE_RHS = [
    "p1 * (x3 - (4 * x1))",
    "(2 * p1) * (x3 - (2 * x2))",
    "((4 * p1) * (((x1 + x2) + x4) - x3)) / (1 + ((4 * p2) * x3))",
    "(p1 * (x3 - (4 * x4))) / (1 + ((4 * p3) * x4))",
    "(1 + ((4 * p2) * x3)) * d(x3)/dt",
    "(1 + ((4 * p3) * x4)) * d(x4)/dt",
]
EXCHANGE_DERIVED = [
    ("x3", "((sqrt(1 + ((8 * p2) * x5)) - 1) / 4) / p2"),
    ("x4", "((sqrt(1 + ((8 * p3) * x6)) - 1) / 4) / p3"),
]
BINDING_RHS = [
    "(((-p1) * x4) * x1) + (p2 * x2)",
    "((((p1 * x4) * x1) - (p2 * x2)) - ((p3 * x4) * x2)) + (p4 * x3)",
    "(-d(x1)/dt) - d(x2)/dt",
    "((-2) * d(x3)/dt) - d(x2)/dt",
    "(p5 * d(x2)/dt) + (p6 * d(x3)/dt)",
]


def exchange_values(x, p):
    x1, x2, x3, x4, x5, x6 = x
    p1, p2, p3 = p
    d3 = 4 * p1 * (x1 + x2 + x4 - x3) / (1 + 4 * p2 * x3)
    d4 = p1 * (x3 - 4 * x4) / (1 + 4 * p3 * x4)
    return [p1 * (x3 - 4 * x1), 2 * p1 * (x3 - 2 * x2), d3, d4, (1 + 4 * p2 * x3) * d3,
            (1 + 4 * p3 * x4) * d4]


def binding_values(x, p):
    x1, x2, x3, x4, x5 = x
    p1, p2, p3, p4, p5, p6 = p
    d1 = -p1 * x4 * x1 + p2 * x2
    d2 = p1 * x4 * x1 - p2 * x2 - p3 * x4 * x2 + p4 * x3
    d3 = -d1 - d2
    d4 = -2 * d3 - d2
    return [d1, d2, d3, d4, p5 * d2 + p6 * d3]


def case_delivered(a):
    modelfile = load_modelfile(a)
    for name, rhs, derived, values, m, n, real in (
            ("exchange", EXCHANGE_RHS, EXCHANGE_DERIVED, exchange_values, 6, 3, []),
            ("binding", BINDING_RHS, [], binding_values, 5, 6, [5, 6])):
        path = os.path.join(a.source, "models", name + ".vkm")
        status, out, err = run_check(a.tool, path, a.work)
        check(status == 0 and err == "", "%s.vkm: status %d, %r" % (name, status, err))
        model = modelfile.read_model(path)
        check(model.name == name, model.name)
        check([s.name for s in model.species] == ["x%d" % i for i in range(1, m + 1)],
              "%s species" % name)
        check([p.name for p in model.parameters] == ["p%d" % i for i in range(1, n + 1)],
              "%s parameters" % name)
        check([p.index for p in model.parameters if p.real] == real, "%s real" % name)
        check(not model.reads_time and not model.constants, "%s reads only x and p" % name)
        check([s.index for s in model.rhs] == list(range(1, m + 1)), "%s order" % name)
        check(all(s.origin == "equation" for s in model.rhs), "%s as equations" % name)
        for s, form in zip(model.rhs, rhs):
            got = modelfile.canonical(s.expr)
            check(got == form, "%s d(%s)/dt = %s, expected %s" % (name, s.name, got, form))
            check("  d(%s)/dt = %s   [dx[%d]; line" % (s.name, form, s.index) in out,
                  "%s: check prints d(%s)/dt" % (name, s.name))
        check([(s.name, modelfile.canonical(s.expr)) for s in model.derived] == derived,
              "%s derived: %r" % (name, model.derived))
        if derived:
            calls = [e for s in model.derived for e in modelfile.walk(s.expr)
                     if isinstance(e, modelfile.Call)]
            check([c.function for c in calls] == ["sqrt", "sqrt"], "the guarded sqrt")
        # The values, exactly, against the formulas typed above.
        rng = random.Random(name)
        for _ in range(5):
            x = [Fraction(rng.randint(1, 10 ** 9), rng.randint(1, 10 ** 4)) for _ in range(m)]
            p = [Fraction(rng.randint(1, 10 ** 9), rng.randint(1, 10 ** 4)) for _ in range(n)]
            point = dict(zip(["x%d" % i for i in range(1, m + 1)], x))
            point.update(zip(["p%d" % i for i in range(1, n + 1)], p))
            dx = {}
            for s in model.rhs:
                dx[s.name] = exact(s.expr, point, dx)
            check([dx["x%d" % i] for i in range(1, m + 1)] == values(x, p),
                  "%s: the right-hand side at a point" % name)


def case_laws(a):
    modelfile = load_modelfile(a)
    import numpy
    import sympy
    # Stoichiometric laws of schemes typed here with their matrices.
    schemes = [
        ("model s\nspecies\n  A\n  B\n  C\n  D\n  R\nparameters\n  k1\n  k2\n  k3\n  k4\n"
         "  s1 real\n  s2 real\nreactions\n  A + D <-> B : k1, k2\n  B + D <-> C : k3, k4\n"
         "equations\n  d(R)/dt = s1*d(B)/dt + s2*d(C)/dt\n",
         [[-1, 0], [1, -1], [0, 1], [-1, -1], [0, 0]], ["A + B + C", "B + 2 C + D"]),
        ("model mm\nspecies\n  E\n  S\n  ES\n  P\nparameters\n  k1\n  k2\n  k3\nreactions\n"
         "  E + S <-> ES : k1, k2\n  ES -> E + P : k3\n",
         [[-1, 1], [-1, 0], [1, -1], [0, 1]], ["E + ES", "S + ES + P"]),
        ("model dimer\nspecies\n  M\n  Q\nparameters\n  kd\nreactions\n  2 M -> Q : kd\n",
         [[-2], [1]], ["M + 2 Q"]),
        ("model open\nspecies\n  A\n  B\nparameters\n  k\nreactions\n  0 -> A : k\n"
         "  A -> B : k\n  B -> 0 : k\n", [[1, -1, 0], [0, 1, -1]], []),
    ]
    for text, matrix, want in schemes:
        model = modelfile.parse_model(text.encode())
        n = numpy.array(matrix)
        check(modelfile.stoichiometry(model) == matrix, "stoichiometry of %s" % model.name)
        laws = modelfile.conservation_laws(model)
        inside = [i for i, row in enumerate(matrix) if any(row)]
        free = len(inside) - numpy.linalg.matrix_rank(n[inside]) if inside else 0
        check(len(laws) == free, "%s: %d laws, rank leaves %d" % (model.name, len(laws), free))
        for law in laws:
            check(law.origin == "reactions", "%s: %s" % (model.name, law))
            check(not (numpy.array(law.coefficients) @ n).any(),
                  "%s: law %s times N is not 0" % (model.name, law.coefficients))
        got = [modelfile.law_text(model, l.coefficients) for l in laws]
        check(got == want, "%s: laws %r, expected %r" % (model.name, got, want))
    # The delivered models' laws, on the formulas typed in this test, by
    # sympy: the exchange model's x1 + x2 + x5 + x6 (as its notes say), the
    # binding model's x1 + x2 + x3 and x2 + 2 x3 + x4.
    for name, values, m, n, want in (
            ("exchange", exchange_values, 6, 3, ["x1 + x2 + x5 + x6"]),
            ("binding", binding_values, 5, 6, ["x1 + x2 + x3", "x2 + 2 x3 + x4"])):
        model = modelfile.read_model(os.path.join(a.source, "models", name + ".vkm"))
        laws = modelfile.conservation_laws(model)
        got = [modelfile.law_text(model, l.coefficients) for l in laws]
        check(got == want, "%s: laws %r, expected %r" % (name, got, want))
        f = values(sympy.symbols("x1:%d" % (m + 1)), sympy.symbols("p1:%d" % (n + 1)))
        for law in laws:
            total = sum(c * fi for c, fi in zip(law.coefficients, f))
            check(sympy.simplify(total) == 0, "%s: %s is not conserved" % (name, law))
        if name == "exchange":
            check("x1 + x2 + x5 + x6 is conserved." in model.notes, "exchange notes")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("case", choices=["errors", "paths", "valid", "delivered", "laws"])
    a = p.parse_args()
    a.source = os.path.abspath(a.source)
    a.work = os.path.abspath(os.path.join(a.work, a.case))
    os.makedirs(a.work, exist_ok=True)
    a.tool = os.path.join(a.source, "tools", "vornak-model")
    globals()["case_" + a.case](a)
    for f in FAILURES:
        print("FAIL:", f)
    print("%s: %s" % (a.case, "ok" if not FAILURES else "%d failures" % len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
