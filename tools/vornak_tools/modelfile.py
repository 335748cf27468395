"""The model file: a reaction mechanism, or plain rate equations, as text
(doc/models.md is its manual).  read_model() reads and checks one file and
gives a Model, the representation that `vornak-model check` prints and a
generator of the model's C++ walks.

The representation
------------------
Model
    name         the model's name, [a-z][a-z0-9_]*; the program is vornak_NAME
    species      tuple of Decl, kind "species",   index 1..m: x[index]
    constants    tuple of Decl, kind "constant",  index 1..ncp: c[index]
    parameters   tuple of Decl, kind "parameter", index 1..n: p[index]
    reactions    tuple of Reaction, in file order
    rhs          tuple of Assign, target "dx": the right-hand side in the
                 order of evaluation (see below), one per species
    derived      tuple of Assign, target "x": the derived initial values, in
                 file order (run only when an initial value is 99999)
    notes        tuple of str: the lines of the notes section, as written
    reads_time   whether an expression of rhs reads t
    text_hash    sha256 (hex) of the file's bytes
    warnings     tuple of Diagnostic

Decl: kind, name, index, description (str or None; the text as decoded,
escapes undone), default (float or None: the double nearest the decimal
written), real (parameters: may be negative), line.

Evaluation order of rhs: first every species that no `equations` line
gives, in species order: the sum of its reactions' terms, or the number 0
when it has none (origin "reactions" or "zero"); then the `equations` lines
in file order (origin "equation").  Each Assign's value is rounded to double
where it is stored in dx[index]; a later Derivative node reads that stored
double.

Expressions are trees of frozen dataclasses, evaluated as written, every
operation in long double:
    Num(value, text)        value: the double nearest to text.  Print it as
                            a double (repr() or float.hex()), never as a
                            long double literal: 0.1L is not the double 0.1.
    Species(index, name)    x[index], a stored double
    Parameter(index, name)  p[index]
    Constant(index, name)   c[index]
    Time()                  t
    Derivative(index, name) dx[index], stored earlier in the same call
    Neg(operand)            -operand
    Binary(op, left, right) op one of + - * /
    Power(base, exponent)   exponent a whole number, 1 <= |exponent| <= 64:
                            the base once, then multiplied by itself from the
                            left, (b*b)*b; a negative exponent is 1/(that).
                            expand_powers() rewrites it into Binary nodes.
    Call(function, args)    sqrt, log (the guarded ones), exp, pow(a, b):
                            each argument rounded to double, the result read
                            as long double.

Names are identifiers that the parser accepted; a generator addresses
the values by kind and index (x[i], p[i], c[i], dx[i]), never by name.
Descriptions and notes are free text: they reach generated code only
through one quoting function.
"""
import difflib
import hashlib
import os
import re
import stat
import unicodedata
from dataclasses import dataclass, field
from fractions import Fraction

# The limits of a model (models/model.h).
MAX_SPECIES = 20
MAX_PARAMETERS = 20
MAX_CONSTANTS = 10
# What keeps a file readable and its code small.
MAX_NAME = 32
MAX_EXPONENT = 64
MAX_COEFFICIENT = 64
MAX_DEPTH = 64
MAX_OPERATIONS = 400      # in one expression
MAX_REACTIONS = 200
MAX_BYTES = 1 << 20

SECTIONS = ("species", "constants", "parameters", "reactions", "equations", "derived", "notes")
FUNCTIONS = {"sqrt": 1, "log": 1, "exp": 1, "pow": 2}
RESERVED = {
    "t": "the time", "d": "the d of d(X)/dt", "dt": "the dt of d(X)/dt",
    "real": "the mark of a parameter that may be negative", "rate": "the word of a rate law",
    "model": "a statement", "sqrt": "a function", "log": "a function", "exp": "a function",
    "pow": "a function",
}
for _s in SECTIONS:
    RESERVED[_s] = "a section"
MODEL_NAME = re.compile(r"[a-z][a-z0-9_]*\Z")


class ModelError(Exception):
    """The file is not a valid model: its diagnostics, errors first in
    place order, are in .diagnostics."""

    def __init__(self, diagnostics):
        super().__init__("%d errors" % sum(d.severity == "error" for d in diagnostics))
        self.diagnostics = diagnostics


@dataclass(frozen=True)
class Diagnostic:
    path: str
    line: int            # 1-based; 0 for a fault of the file as a whole
    col: int             # 1-based, in characters
    severity: str        # "error" or "warning"
    message: str
    source: str = None   # the line as read (None: no line to show)

    def format(self):
        """FILE:LINE:COL: error: MESSAGE, then the line and a caret under
        the column (tabs kept, so that the caret stands under the place)."""
        if self.line == 0:
            return "%s: %s: %s" % (self.path, self.severity, self.message)
        head = "%s:%d:%d: %s: %s" % (self.path, self.line, self.col, self.severity, self.message)
        if self.source is None:
            return head
        text = printable_line(self.source)
        pad = "".join("\t" if ch == "\t" else " " for ch in text[:self.col - 1])
        return "%s\n%s\n%s^" % (head, text, pad)


def printable_line(text):
    return "".join("?" if unicodedata.category(ch) == "Cc" and ch != "\t" else ch for ch in text)


# ----------------------------------------------------------------- expressions

@dataclass(frozen=True)
class Num:
    value: float
    text: str = field(compare=False)   # as written; the value is what counts


@dataclass(frozen=True)
class Species:
    index: int
    name: str


@dataclass(frozen=True)
class Parameter:
    index: int
    name: str


@dataclass(frozen=True)
class Constant:
    index: int
    name: str


@dataclass(frozen=True)
class Time:
    pass


@dataclass(frozen=True)
class Derivative:
    index: int
    name: str


@dataclass(frozen=True)
class Neg:
    operand: object


@dataclass(frozen=True)
class Binary:
    op: str
    left: object
    right: object


@dataclass(frozen=True)
class Power:
    base: object
    exponent: int


@dataclass(frozen=True)
class Call:
    function: str
    args: tuple


@dataclass(frozen=True)
class Decl:
    kind: str
    name: str
    index: int
    description: str = None
    default: float = None
    real: bool = False
    line: int = 0


@dataclass(frozen=True)
class Reaction:
    label: str                # None when unlabelled
    reactants: tuple          # ((coefficient, species index), ...) as written
    products: tuple
    reversible: bool
    law: str                  # "mass action" or "rate"
    forward: object           # the rate expression of the forward direction
    reverse: object           # that of the reverse direction, or None
    line: int

    def net(self, index):
        """The net coefficient of species `index`: products minus reactants."""
        return (sum(c for c, i in self.products if i == index)
                - sum(c for c, i in self.reactants if i == index))


@dataclass(frozen=True)
class Assign:
    target: str               # "dx" (right-hand side) or "x" (derived)
    index: int
    name: str
    expr: object
    origin: str               # "reactions", "zero", "equation" or "derived"
    line: int                 # the equation's or derived line; 0 for reactions' sums


@dataclass(frozen=True)
class Law:
    coefficients: tuple       # an integer per species, x[1..m]
    origin: str               # "reactions": from the stoichiometry;
                              # "right-hand sides": beyond it, from the equations


@dataclass(frozen=True)
class Model:
    name: str
    species: tuple
    constants: tuple
    parameters: tuple
    reactions: tuple
    rhs: tuple
    derived: tuple
    notes: tuple
    reads_time: bool
    text_hash: str
    warnings: tuple = field(default=())


def children(e):
    if isinstance(e, Neg):
        return (e.operand,)
    if isinstance(e, Binary):
        return (e.left, e.right)
    if isinstance(e, Power):
        return (e.base,)
    if isinstance(e, Call):
        return e.args
    return ()


def walk(e):
    """Every node of the tree, the root first."""
    stack = [e]
    while stack:
        node = stack.pop()
        yield node
        stack.extend(reversed(children(node)))


def expand_powers(e):
    """The same evaluation without Power nodes: b^3 as (b*b)*b and b^-2 as
    1/(b*b).  The base is repeated; it gives the same long double each time."""
    if isinstance(e, Power):
        base = expand_powers(e.base)
        out = base
        for _ in range(abs(e.exponent) - 1):
            out = Binary("*", out, base)
        return Binary("/", Num(1.0, "1"), out) if e.exponent < 0 else out
    if isinstance(e, Neg):
        return Neg(expand_powers(e.operand))
    if isinstance(e, Binary):
        return Binary(e.op, expand_powers(e.left), expand_powers(e.right))
    if isinstance(e, Call):
        return Call(e.function, tuple(expand_powers(a) for a in e.args))
    return e


def number_text(value):
    """The shortest decimal that reads back as the same double."""
    text = repr(value)
    return text[:-2] if text.endswith(".0") else text


def canonical(e, top=True):
    """The expression fully parenthesised, in the order of evaluation."""
    if isinstance(e, Num):
        return number_text(e.value)
    if isinstance(e, (Species, Parameter, Constant)):
        return e.name
    if isinstance(e, Time):
        return "t"
    if isinstance(e, Derivative):
        return "d(%s)/dt" % e.name
    if isinstance(e, Call):
        return "%s(%s)" % (e.function, ", ".join(canonical(a) for a in e.args))
    if isinstance(e, Neg):
        text = "-" + canonical(e.operand, False)
    elif isinstance(e, Power):
        text = "%s^%d" % (canonical(e.base, False), e.exponent)
    else:
        text = "%s %s %s" % (canonical(e.left, False), e.op, canonical(e.right, False))
    return text if top else "(" + text + ")"


# ------------------------------------------------------------------- the lexer

NUMBER = re.compile(r"(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?")
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
OPERATORS = ("<->", "->", "+", "-", "*", "/", "^", "(", ")", ",", ":", "=")


@dataclass
class Token:
    kind: str      # "name", "number", "string", "op", "end"
    text: str
    col: int       # 1-based
    value: object = None


class Line:
    """One line of the file and the diagnostics that point into it."""

    def __init__(self, reader, number, text):
        self.reader = reader
        self.number = number
        self.text = text

    def error(self, col, message):
        self.reader.diagnose(self.number, col, "error", message)

    def warning(self, col, message):
        self.reader.diagnose(self.number, col, "warning", message)


def tokenize(line):
    """The tokens of one line, up to a # outside a description; None when
    a description is not closed.  A lexical error is reported and the rest
    of the line read on, so that its other errors are reported too."""
    text = line.text
    out = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch in " \t":
            i += 1
            continue
        if ch == "#":
            break
        col = i + 1
        if ch == '"':
            j = i + 1
            chars = []
            while True:
                if j >= len(text):
                    line.error(col, "the description is not closed by '\"'")
                    return None
                c = text[j]
                if c == '"':
                    break
                if c == "\\":
                    nxt = text[j + 1] if j + 1 < len(text) else ""
                    if nxt in ('"', "\\"):
                        chars.append(nxt)
                        j += 2
                        continue
                    line.error(j + 1, "unknown escape '\\%s' in a description: the only escapes "
                                      "are \\\" and \\\\" % printable_line(nxt))
                    j += 2 if nxt else 1
                    continue
                if unicodedata.category(c) == "Cc":
                    line.error(j + 1, "control character U+%04X in a description" % ord(c))
                chars.append(c)
                j += 1
            out.append(Token("string", text[i:j + 1], col, "".join(chars)))
            i = j + 1
            continue
        if ch.isdigit() or (ch == "." and i + 1 < len(text) and text[i + 1].isdigit()):
            m = NUMBER.match(text, i)
            end = m.end()
            if end < len(text) and (text[end].isalnum() or text[end] in "._"):
                run = re.compile(r"[\w.]*(?:(?<=[eE])[+-][\w.]*)?").match(text, i)
                bad = text[i:run.end()]
                hint = ""
                if re.fullmatch(r"\d+[A-Za-z_]\w*", bad) and not re.fullmatch(r"\d+[eE]\w*", bad):
                    hint = "; a coefficient is written apart from its species: '%s %s'" % (
                        re.match(r"\d+", bad).group(), bad[len(re.match(r"\d+", bad).group()):])
                line.error(col, "malformed number '%s'%s" % (bad, hint))
                out.append(Token("number", bad, col, 1.0))
                i = run.end()
                continue
            word = text[i:end]
            value = float(word)
            if value == float("inf"):
                line.error(col, "the number %s is beyond the range of a double" % word)
            mantissa = re.split(r"[eE]", word)[0]
            if value == 0.0 and any(c in "123456789" for c in mantissa):
                line.error(col, "the number %s is too small for a double: it would be 0" % word)
            out.append(Token("number", word, col, value))
            i = end
            continue
        m = NAME.match(text, i)
        if m:
            out.append(Token("name", m.group(), col))
            i = m.end()
            continue
        for op in OPERATORS:
            if text.startswith(op, i):
                out.append(Token("op", op, col))
                i += len(op)
                break
        else:
            what = "control character U+%04X" % ord(ch) if unicodedata.category(ch) == "Cc" \
                else "character '%s'" % ch
            line.error(col, "unexpected %s" % what)
            i += 1
    out.append(Token("end", "", len(text.rstrip(" \t")) + 1))
    return out


# ---------------------------------------------------- the expressions' parser

# Unresolved nodes: names as written, resolved in their statement's context.
@dataclass(frozen=True)
class _Ref:
    name: str
    col: int


@dataclass(frozen=True)
class _DRef:
    name: str
    col: int


@dataclass(frozen=True)
class _Call:
    function: str
    args: tuple
    col: int


class Stop(Exception):
    """A statement's syntax error, already reported: the rest of its line is
    not read."""


class Cursor:
    def __init__(self, line, tokens):
        self.line = line
        self.tokens = tokens
        self.i = 0
        self.operations = 0

    def count(self, tok):
        self.operations += 1
        if self.operations > MAX_OPERATIONS:
            self.fail(tok, "the statement has more than %d operations" % MAX_OPERATIONS)

    def peek(self, ahead=0):
        return self.tokens[min(self.i + ahead, len(self.tokens) - 1)]

    def take(self):
        tok = self.peek()
        if tok.kind != "end":
            self.i += 1
        return tok

    def at(self, text, kind="op"):
        tok = self.peek()
        return tok.kind == kind and tok.text == text

    def fail(self, tok, message):
        self.line.error(tok.col, message)
        raise Stop()

    def expect(self, text, what):
        if not self.at(text):
            tok = self.peek()
            self.fail(tok, "expected %s, found %s" % (what, describe(tok)))
        return self.take()


def describe(tok):
    if tok.kind == "end":
        return "the end of the line"
    return "'%s'" % tok.text


def parse_expression(cur, depth=0):
    left = parse_term(cur, depth)
    while cur.at("+") or cur.at("-"):
        cur.count(cur.peek())
        op = cur.take().text
        left = Binary(op, left, parse_term(cur, depth))
    return left


def parse_term(cur, depth):
    left = parse_unary(cur, depth)
    while cur.at("*") or cur.at("/"):
        cur.count(cur.peek())
        op = cur.take().text
        left = Binary(op, left, parse_unary(cur, depth))
    return left


def parse_unary(cur, depth):
    if depth > MAX_DEPTH:
        cur.fail(cur.peek(), "the expression is nested more than %d deep" % MAX_DEPTH)
    if cur.at("-"):
        cur.count(cur.take())
        return Neg(parse_unary(cur, depth + 1))
    return parse_power(cur, depth)


def parse_power(cur, depth):
    base = parse_primary(cur, depth)
    if not cur.at("^"):
        return base
    hat = cur.take()
    sign = 1
    first = cur.peek()
    if cur.at("-") or cur.at("+"):
        sign = -1 if cur.take().text == "-" else 1
    tok = cur.peek()
    if tok.kind != "number" or not tok.text.isdigit():
        cur.fail(first, "the exponent of '^' must be a whole number, as in x^2 or x^-2 "
                        "(pow(a, b) takes any b)")
    cur.take()
    exponent = sign * int(tok.text)
    if exponent == 0:
        cur.fail(first, "the exponent 0 makes the power 1: write 1")
    if abs(exponent) > MAX_EXPONENT:
        cur.fail(first, "the exponent %d is beyond %d in size (pow(a, b) takes any b)"
                 % (exponent, MAX_EXPONENT))
    if cur.at("^"):
        cur.fail(cur.peek(), "the exponent of '^' must be a whole number, as in x^2 or x^-2: "
                             "x^a^b is not one")
    del hat
    return Power(base, exponent)


def parse_primary(cur, depth):
    tok = cur.peek()
    if tok.kind == "number":
        cur.take()
        return Num(tok.value, tok.text)
    if tok.kind == "op" and tok.text == "(":
        cur.take()
        inner = parse_expression(cur, depth + 1)
        cur.expect(")", "')'")
        return inner
    if tok.kind == "name":
        cur.take()
        if tok.text == "d" and cur.at("("):
            cur.take()
            what = cur.peek()
            if what.kind != "name":
                cur.fail(what, "expected a species in d(X)/dt, found %s" % describe(what))
            cur.take()
            cur.expect(")", "')' of d(X)/dt")
            cur.expect("/", "'/dt' of d(X)/dt")
            if not cur.at("dt", "name"):
                cur.fail(cur.peek(), "expected 'dt' of d(X)/dt, found %s" % describe(cur.peek()))
            cur.take()
            return _DRef(what.text, what.col)
        if cur.at("("):
            cur.take()
            args = []
            if not cur.at(")"):
                args.append(parse_expression(cur, depth + 1))
                while cur.at(","):
                    cur.take()
                    args.append(parse_expression(cur, depth + 1))
            cur.expect(")", "')' or ','")
            return _Call(tok.text, tuple(args), tok.col)
        return _Ref(tok.text, tok.col)
    cur.fail(tok, "expected a number, a name or '(', found %s" % describe(tok))


# --------------------------------------------------------------- the reader

KIND_OF = {"species": "species", "constants": "constant", "parameters": "parameter"}


class Context:
    """What the expressions of one statement may read."""

    def __init__(self, what, time=True, derivative=None):
        self.what = what                # "a rate", "an equation", "a derived value"
        self.time = time
        self.derivative = derivative    # None: no d(X)/dt; else f(index, col) -> ok


class Reader:
    def __init__(self, path, data):
        self.path = path
        self.data = data
        self.diagnostics = []
        self.lines = []
        self.names = {}                 # name -> Decl
        self.decls = {"species": [], "constants": [], "parameters": []}
        self.used = set()               # (kind, index) of what an expression reads
        self.reactions = []
        self.reaction_species = {}      # index -> first line
        self.equations = []             # (Line, target Decl, col, expr)
        self.derived = []
        self.notes = []
        self.reads_time = False
        self.model_name = None
        self.model_line = None
        self.attempted = set()          # the sections that have a statement

    def diagnose(self, line, col, severity, message):
        if any(d.line == line and d.col == col for d in self.diagnostics):
            return    # the first error at a place is the one that counts
        source = self.lines[line - 1].text if 0 < line <= len(self.lines) else None
        self.diagnostics.append(Diagnostic(self.path, line, col, severity, message, source))

    def errors(self):
        return [d for d in self.diagnostics if d.severity == "error"]

    # -- reading the file as lines of text
    def split_lines(self):
        raw = self.data.split(b"\n")
        if raw and raw[-1] == b"":
            raw.pop()
        for number, chunk in enumerate(raw, 1):
            if chunk.endswith(b"\r"):
                chunk = chunk[:-1]
            try:
                text = chunk.decode("utf-8")
                ok = True
            except UnicodeDecodeError as e:
                text = chunk[:e.start].decode("utf-8") + chunk[e.start:].decode(
                    "utf-8", errors="replace")
                ok = False
                bad_col = len(chunk[:e.start].decode("utf-8")) + 1
            line = Line(self, number, text)
            self.lines.append(line)
            if not ok:
                line.error(bad_col, "the line is not UTF-8 text")
                line.text = None

    # -- the statements
    def read(self):
        self.split_lines()
        section = None
        order = -1
        for line in self.lines:
            if line.text is None:
                if section is not None:
                    self.attempted.add(section)
                continue
            if section == "notes":
                bad = next((i for i, ch in enumerate(line.text)
                            if unicodedata.category(ch) == "Cc" and ch != "\t"), None)
                if bad is not None:
                    line.error(bad + 1, "control character U+%04X in the notes"
                               % ord(line.text[bad]))
                self.notes.append(line.text.rstrip())
                continue
            tokens = tokenize(line)
            if tokens is None or tokens[0].kind == "end":
                if tokens is None and section is not None:
                    self.attempted.add(section)
                continue
            first = tokens[0]
            if first.kind == "name" and first.text in SECTIONS and tokens[1].kind == "end":
                new = SECTIONS.index(first.text)
                if self.model_name is None and self.model_line is None:
                    line.error(first.col, "the file starts with 'model NAME', before its sections")
                    self.model_line = 0
                if new == order:
                    line.error(first.col, "a second '%s' section" % first.text)
                elif new < order:
                    line.error(first.col, "the section '%s' is out of place: the sections come "
                                          "in the order %s" % (first.text, ", ".join(SECTIONS)))
                else:
                    order = new
                section = first.text
                continue
            if first.kind == "name" and first.text == "model":
                self.model_statement(line, tokens, section)
                continue
            if self.model_name is None and self.model_line is None:
                line.error(first.col, "the file starts with 'model NAME'")
                self.model_line = 0
            if section is None:
                line.error(first.col, "a statement outside a section: a section (%s) comes "
                                      "first" % ", ".join(SECTIONS[:-1]))
                continue
            self.attempted.add(section)
            try:
                getattr(self, "statement_" + section)(line, Cursor(line, tokens))
            except Stop:
                pass
        if self.notes:
            while self.notes and not self.notes[-1].strip():
                self.notes.pop()
            while self.notes and not self.notes[0].strip():
                self.notes.pop(0)

    def model_statement(self, line, tokens, section):
        if self.model_line is not None or section is not None:
            line.error(tokens[0].col, "'model' is the file's first statement, and comes once")
            return
        self.model_line = line.number
        name = tokens[1]
        if name.kind != "name" or tokens[2].kind != "end":
            line.error(name.col, "expected 'model NAME', NAME as [a-z][a-z0-9_]*")
            return
        if not MODEL_NAME.match(name.text) or len(name.text) > MAX_NAME:
            line.error(name.col, "the model's name '%s' is not [a-z][a-z0-9_]* of at most %d "
                                 "characters: it names the program vornak_NAME"
                       % (name.text, MAX_NAME))
            return
        self.model_name = name.text

    # -- declarations
    def declare(self, line, section, tok):
        kind = KIND_OF[section]
        name = tok.text
        if name in RESERVED:
            line.error(tok.col, "'%s' is reserved (%s): a %s needs another name"
                       % (name, RESERVED[name], kind))
            return None
        if len(name) > MAX_NAME:
            line.error(tok.col, "the name '%s' is longer than %d characters" % (name, MAX_NAME))
            return None
        if name in self.names:
            old = self.names[name]
            line.error(tok.col, "'%s' is declared twice: it is the %s declared on line %d"
                       % (name, old.kind, old.line))
            return None
        limit = {"species": MAX_SPECIES, "constants": MAX_CONSTANTS,
                 "parameters": MAX_PARAMETERS}[section]
        if len(self.decls[section]) >= limit:
            line.error(tok.col, "more than %d %s: a model has at most %d"
                       % (limit, section, limit))
            return None
        return kind

    def declaration(self, line, cur, section):
        tok = cur.take()
        if tok.kind != "name":
            cur.fail(tok, "expected the name of a %s, found %s" % (KIND_OF[section], describe(tok)))
        # The name is declared even when the rest of its line is wrong, so
        # that its uses do not add errors of their own.
        kind = self.declare(line, section, tok)
        index = len(self.decls[section]) + 1
        if kind is not None:
            self.names[tok.text] = Decl(KIND_OF[section], tok.text, index, line=line.number)
        real = False
        default = None
        description = None
        if section == "parameters" and cur.at("real", "name"):
            cur.take()
            real = True
        if cur.at("="):
            eq = cur.take()
            if section == "constants":
                cur.fail(eq, "a constant takes no default: its values come from the data file, "
                             "one per condition")
            sign = 1.0
            start = cur.peek()
            if cur.at("-") or cur.at("+"):
                sign = -1.0 if cur.take().text == "-" else 1.0
            num = cur.peek()
            if num.kind != "number":
                cur.fail(num, "expected a number after '=', found %s" % describe(num))
            cur.take()
            default = sign * num.value
            if section == "parameters" and not real and default < 0:
                cur.fail(start, "the default of '%s' is negative, which a parameter not "
                                "marked 'real' cannot be" % tok.text)
        if cur.peek().kind == "string":
            description = cur.take().value
        end = cur.peek()
        if end.kind != "end":
            form = {"species": 'NAME [= VALUE] ["description"]',
                    "constants": 'NAME ["description"]',
                    "parameters": 'NAME [real] [= VALUE] ["description"]'}[section]
            cur.fail(end, "unexpected %s: a %s is declared as %s"
                     % (describe(end), KIND_OF[section], form))
        if kind is None:
            return
        decl = Decl(kind, tok.text, index, description, default, real, line.number)
        self.decls[section].append(decl)
        self.names[tok.text] = decl

    def statement_species(self, line, cur):
        self.declaration(line, cur, "species")

    def statement_constants(self, line, cur):
        self.declaration(line, cur, "constants")

    def statement_parameters(self, line, cur):
        self.declaration(line, cur, "parameters")

    # -- names in expressions
    def suggest(self, name, candidates):
        close = difflib.get_close_matches(name, sorted(candidates), n=1, cutoff=0.6)
        return "; did you mean '%s'?" % close[0] if close else ""

    def species_ref(self, line, name, col, what="species"):
        decl = self.names.get(name)
        if decl is not None and decl.kind == "species":
            return decl
        if decl is not None:
            line.error(col, "'%s' is a %s, not a species" % (name, decl.kind))
        else:
            line.error(col, "unknown %s '%s'%s" % (what, name, self.suggest(
                name, [d.name for d in self.decls["species"]])))
        return None

    def resolve(self, line, e, ctx):
        """The expression with its names looked up, or None after an error
        (every error of the expression is reported)."""
        if isinstance(e, Num):
            return e
        if isinstance(e, _Ref):
            if e.name == "t" and ctx.time:
                self.reads_time = True
                return Time()
            decl = self.names.get(e.name)
            if decl is not None:
                self.used.add((decl.kind, decl.index))
                cls = {"species": Species, "parameter": Parameter, "constant": Constant}[decl.kind]
                return cls(decl.index, decl.name)
            if e.name == "t":
                line.error(e.col, "%s cannot read the time t" % ctx.what)
            elif e.name in FUNCTIONS:
                line.error(e.col, "'%s' is a function: write %s(...)" % (e.name, e.name))
            elif e.name in ("d", "dt"):
                line.error(e.col, "'%s' stands only in d(X)/dt" % e.name)
            else:
                names = list(self.names) + (["t"] if ctx.time else [])
                line.error(e.col, "unknown name '%s'%s" % (e.name, self.suggest(e.name, names)))
            return None
        if isinstance(e, _DRef):
            if ctx.derivative is None:
                line.error(e.col - 2, "%s cannot read a derivative d(X)/dt" % ctx.what)
                return None
            decl = self.species_ref(line, e.name, e.col)
            if decl is None or not ctx.derivative(decl, e.col):
                return None
            return Derivative(decl.index, decl.name)
        if isinstance(e, _Call):
            args = [self.resolve(line, a, ctx) for a in e.args]
            if e.function not in FUNCTIONS:
                decl = self.names.get(e.function)
                if decl is not None:
                    line.error(e.col, "'%s' is a %s, not a function" % (e.function, decl.kind))
                else:
                    line.error(e.col, "unknown function '%s'%s; the functions are %s"
                               % (e.function, self.suggest(e.function, FUNCTIONS),
                                  ", ".join(FUNCTIONS)))
                return None
            if len(args) != FUNCTIONS[e.function]:
                line.error(e.col, "%s takes %d argument%s, not %d"
                           % (e.function, FUNCTIONS[e.function],
                              "" if FUNCTIONS[e.function] == 1 else "s", len(args)))
                return None
            return None if None in args else Call(e.function, tuple(args))
        parts = [self.resolve(line, c, ctx) for c in children(e)]
        if None in parts:
            return None
        if isinstance(e, Neg):
            return Neg(parts[0])
        if isinstance(e, Power):
            return Power(parts[0], e.exponent)
        return Binary(e.op, parts[0], parts[1])

    # -- reactions
    def side(self, line, cur):
        """One side of a reaction: ((coefficient, species index), ...)."""
        if cur.peek().kind == "number" and cur.peek().text == "0" and \
                cur.peek(1).kind == "op" and cur.peek(1).text in ("->", "<->", ":"):
            cur.take()
            return ()
        terms = []
        seen = {}
        while True:
            tok = cur.peek()
            coefficient = 1
            if tok.kind == "number":
                if not tok.text.isdigit() or int(tok.text) == 0:
                    cur.fail(tok, "a stoichiometric coefficient is a whole number from 1, "
                                  "not %s" % tok.text)
                coefficient = int(tok.text)
                if coefficient > MAX_COEFFICIENT:
                    cur.fail(tok, "the coefficient %d is beyond %d" % (coefficient,
                                                                       MAX_COEFFICIENT))
                cur.take()
                tok = cur.peek()
            if tok.kind != "name":
                cur.fail(tok, "expected a species, found %s" % describe(tok))
            cur.take()
            decl = self.species_ref(line, tok.text, tok.col)
            if decl is not None:
                if decl.index in seen:
                    line.error(tok.col, "'%s' stands twice on one side: write its coefficient, "
                                        "as in '2 %s'" % (tok.text, tok.text))
                seen[decl.index] = True
                terms.append((coefficient, decl.index))
            else:
                terms.append((coefficient, None))
            if not cur.at("+"):
                return tuple(terms)
            cur.take()

    def statement_reactions(self, line, cur):
        first = cur.peek()
        if len(self.reactions) >= MAX_REACTIONS:
            cur.fail(first, "more than %d reactions" % MAX_REACTIONS)
        if first.kind == "name" and first.text == "d" and cur.peek(1).text == "(":
            cur.fail(first, "an equation d(X)/dt = ... belongs in the 'equations' section")
        label = None
        if first.kind == "name" and cur.peek(1).kind == "op" and cur.peek(1).text == ":":
            label = first.text
            cur.take()
            cur.take()
            for r in self.reactions:
                if r.label == label:
                    line.error(first.col, "a second reaction labelled '%s' (line %d)"
                               % (label, r.line))
        reactants = self.side(line, cur)
        if not (cur.at("->") or cur.at("<->")):
            cur.fail(cur.peek(), "expected '->' or '<->', found %s" % describe(cur.peek()))
        arrow = cur.take()
        reversible = arrow.text == "<->"
        products = self.side(line, cur)
        if not reactants and not products:
            line.error(arrow.col, "a reaction has a species on one side at least")
        if not cur.at(":"):
            cur.fail(cur.peek(), "the reaction has no rate: write ': k' (mass action), "
                                 "': kf, kr' (<->) or ': rate = EXPRESSION' after it")
        colon = cur.take()
        ctx = Context("a rate")
        if cur.at("rate", "name") and cur.peek(1).kind == "op" and cur.peek(1).text == "=":
            word = cur.take()
            cur.take()
            if reversible:
                cur.fail(word, "a rate law gives the net rate of a reaction written with '->'")
            law = "rate"
            raw = [parse_expression(cur)]
        else:
            law = "mass action"
            if cur.peek().kind == "end":
                cur.fail(cur.peek(), "the rate constant is missing after ':'")
            raw = [parse_expression(cur)]
            if reversible:
                if not cur.at(","):
                    cur.fail(cur.peek(), "the reverse rate constant is missing: a reaction "
                                         "with '<->' takes ': kf, kr'")
                cur.take()
                raw.append(parse_expression(cur))
            elif cur.at(","):
                cur.fail(cur.peek(), "a reaction with '->' takes one rate constant")
        if cur.peek().kind != "end":
            cur.fail(cur.peek(), "unexpected %s after the rate" % describe(cur.peek()))
        del colon
        rates = [self.resolve(line, r, ctx) for r in raw]
        if None in rates or any(i is None for _, i in reactants + products):
            return
        if law == "mass action":
            forward = mass_action(rates[0], reactants)
            reverse = mass_action(rates[1], products) if reversible else None
        else:
            forward, reverse = rates[0], None
        reaction = Reaction(label, reactants, products, reversible, law, forward, reverse,
                            line.number)
        self.reactions.append(reaction)
        for _, index in reactants + products:
            self.reaction_species.setdefault(index, line.number)

    # -- equations and derived values
    def statement_equations(self, line, cur):
        start = cur.peek()
        if not (start.kind == "name" and start.text == "d" and cur.peek(1).text == "("):
            if any(t.kind == "op" and t.text in ("->", "<->") for t in cur.tokens):
                cur.fail(start, "a reaction belongs in the 'reactions' section")
            cur.fail(start, "expected an equation d(X)/dt = EXPRESSION")
        cur.take()
        cur.take()
        name = cur.take()
        if name.kind != "name":
            cur.fail(name, "expected a species in d(X)/dt, found %s" % describe(name))
        cur.expect(")", "')' of d(X)/dt")
        cur.expect("/", "'/dt' of d(X)/dt")
        if not cur.at("dt", "name"):
            cur.fail(cur.peek(), "expected 'dt' of d(X)/dt, found %s" % describe(cur.peek()))
        cur.take()
        cur.expect("=", "'='")
        raw = parse_expression(cur)
        if cur.peek().kind != "end":
            cur.fail(cur.peek(), "unexpected %s after the expression" % describe(cur.peek()))
        decl = self.species_ref(line, name.text, name.col)
        refused = decl is None
        if not refused and decl.index in self.reaction_species:
            line.error(name.col, "'%s' changes by the reactions (line %d) and cannot have an "
                                 "equation too" % (decl.name, self.reaction_species[decl.index]))
            refused = True
        for other in self.equations:
            if not refused and other[1].index == decl.index:
                line.error(name.col, "a second equation for '%s' (line %d)"
                           % (decl.name, other[0].number))
                refused = True
        if refused:
            # The names of the expression are looked up all the same.
            self.resolve(line, raw, Context("an equation", derivative=lambda d, c: True))
            return
        self.equations.append((line, decl, name.col, raw))

    def statement_derived(self, line, cur):
        start = cur.peek()
        if start.kind == "name" and start.text == "d" and cur.peek(1).text == "(":
            cur.fail(start, "a derived line sets an initial value: X = EXPRESSION")
        if start.kind != "name":
            cur.fail(start, "expected a derived initial value X = EXPRESSION")
        cur.take()
        cur.expect("=", "'='")
        raw = parse_expression(cur)
        if cur.peek().kind != "end":
            cur.fail(cur.peek(), "unexpected %s after the expression" % describe(cur.peek()))
        decl = self.species_ref(line, start.text, start.col)
        if decl is None:
            expr = self.resolve(line, raw, Context("a derived value", time=False))
            return
        for other in self.derived:
            if other.index == decl.index:
                line.error(start.col, "a second derived value for '%s' (line %d)"
                           % (decl.name, other.line))
                return
        expr = self.resolve(line, raw, Context("a derived value", time=False))
        if expr is not None:
            self.derived.append(Assign("x", decl.index, decl.name, expr, "derived", line.number))

    # -- the model as a whole
    def finish(self):
        if not self.lines or (self.model_line is None and not self.errors()):
            if not self.data:
                self.diagnostics.append(Diagnostic(self.path, 0, 0, "error",
                                                   "the file is empty: a model file starts "
                                                   "with 'model NAME'"))
            else:
                self.diagnose(1, 1, "error", "the file holds no statement: a model file starts "
                                             "with 'model NAME'")
            raise ModelError(self.diagnostics)
        where = self.model_line or 1
        if self.model_name is not None:
            # (A section whose lines all had errors has had its errors.)
            missing = [s for s in ("species", "parameters") if s not in self.attempted]
            if missing:
                self.diagnose(where, 1, "error", "the model declares no %s: a fit needs one "
                                                 "of each at least" % " and no ".join(missing))
        given = {decl.index: line.number for line, decl, _, _ in self.equations}
        species = self.decls["species"]
        rhs = []
        for decl in species:
            if decl.index in given:
                continue
            terms = []
            for r in self.reactions:
                nu = r.net(decl.index)
                if nu:
                    terms.append((nu, r.forward))
                    if r.reverse is not None:
                        terms.append((-nu, r.reverse))
            if terms:
                rhs.append(Assign("dx", decl.index, decl.name, reaction_sum(terms), "reactions", 0))
            else:
                rhs.append(Assign("dx", decl.index, decl.name, Num(0.0, "0"), "zero", 0))
        done = {a.index for a in rhs}
        for line, decl, col, raw in self.equations:
            def derivative(d, c, line=line, decl=decl):
                if d.index in done:
                    return True
                if d.index == decl.index:
                    line.error(c, "d(%s)/dt is read by its own equation, which computes it"
                               % d.name)
                else:
                    line.error(c, "d(%s)/dt is read before it is computed: its equation is "
                                  "on line %d, later" % (d.name, given[d.index]))
                return False
            expr = self.resolve(line, raw, Context("an equation", derivative=derivative))
            done.add(decl.index)
            if expr is not None:
                rhs.append(Assign("dx", decl.index, decl.name, expr, "equation", line.number))
        self.diagnostics.sort(key=lambda d: (d.line, d.col))
        if self.errors():
            raise ModelError(self.diagnostics)
        self.warn(rhs)
        self.diagnostics.sort(key=lambda d: (d.line, d.col))
        return Model(self.model_name, tuple(species), tuple(self.decls["constants"]),
                     tuple(self.decls["parameters"]), tuple(self.reactions), tuple(rhs),
                     tuple(self.derived), tuple(self.notes), self.reads_time,
                     hashlib.sha256(self.data).hexdigest(), tuple(self.diagnostics))

    def warn(self, rhs):
        for decl in self.decls["parameters"] + self.decls["constants"]:
            if (decl.kind, decl.index) not in self.used:
                self.diagnose(decl.line, 1, "warning", "the %s '%s' is never used"
                              % (decl.kind, decl.name))
        by_index = {a.index: a for a in rhs}
        for decl in self.decls["species"]:
            a = by_index[decl.index]
            if a.origin == "zero" and decl.index in self.reaction_species:
                self.diagnose(decl.line, 1, "warning", "the species '%s' never changes: its "
                                                       "net coefficient is 0 in every reaction"
                              % decl.name)
            elif a.origin == "zero":
                self.diagnose(decl.line, 1, "warning", "the species '%s' is in no reaction and "
                                                       "no equation: it never changes"
                              % decl.name)
            elif a.origin == "equation" and isinstance(a.expr, Num) and a.expr.value == 0:
                self.diagnose(a.line, 1, "warning", "the species '%s' never changes: its "
                                                    "equation is 0" % decl.name)


def mass_action(constant, side):
    """The rate constant times the reactants, in the order written, each to
    its coefficient: k*A*B is (k*A)*B, k*M^2 is k*(M*M)."""
    rate = constant
    for coefficient, index in side:
        factor = Species(index, None)
        if coefficient > 1:
            factor = Power(factor, coefficient)
        rate = Binary("*", rate, factor)
    return rate


def reaction_sum(terms):
    """A species' derivative from its reactions' terms (net coefficient,
    rate), in file order: the first term starts the sum; a coefficient of 1
    adds or subtracts the rate, another multiplies it first."""
    total = None
    for nu, rate in terms:
        term = rate if abs(nu) == 1 else Binary("*", Num(float(abs(nu)), str(abs(nu))), rate)
        if total is None:
            total = term if nu > 0 else Neg(term)
        else:
            total = Binary("+" if nu > 0 else "-", total, term)
    return total


def _named(e, names):
    """Species nodes made in the reactions carry their names."""
    if isinstance(e, Species) and e.name is None:
        return Species(e.index, names[e.index])
    if isinstance(e, Neg):
        return Neg(_named(e.operand, names))
    if isinstance(e, Binary):
        return Binary(e.op, _named(e.left, names), _named(e.right, names))
    if isinstance(e, Power):
        return Power(_named(e.base, names), e.exponent)
    if isinstance(e, Call):
        return Call(e.function, tuple(_named(a, names) for a in e.args))
    return e


def read_bytes(path):
    """The file's bytes; a ModelError for a path that is no regular file or
    a file too large to be a model.  OSError for one that cannot be read."""
    try:
        info = os.stat(path)
    except FileNotFoundError:
        raise ModelError([Diagnostic(path, 0, 0, "error", "no such file")])
    except NotADirectoryError:
        raise ModelError([Diagnostic(path, 0, 0, "error", "no such file (a part of the path "
                                                          "is not a folder)")])
    if not stat.S_ISREG(info.st_mode):
        what = "a folder" if stat.S_ISDIR(info.st_mode) else "not a regular file"
        raise ModelError([Diagnostic(path, 0, 0, "error", "%s: a model is a regular file"
                                     % what)])
    with open(path, "rb") as fh:
        data = fh.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise ModelError([Diagnostic(path, 0, 0, "error", "larger than %d bytes: no model file"
                                     % MAX_BYTES)])
    return data


def parse_model(data, path="<model>"):
    """The Model of a file's bytes, or ModelError with every diagnostic."""
    reader = Reader(path, data)
    reader.read()
    model = reader.finish()
    names = {d.index: d.name for d in model.species}
    reactions = tuple(Reaction(r.label, r.reactants, r.products, r.reversible, r.law,
                               _named(r.forward, names),
                               None if r.reverse is None else _named(r.reverse, names), r.line)
                      for r in model.reactions)
    rhs = tuple(Assign(a.target, a.index, a.name, _named(a.expr, names), a.origin, a.line)
                for a in model.rhs)
    return Model(model.name, model.species, model.constants, model.parameters, reactions, rhs,
                 model.derived, model.notes, model.reads_time, model.text_hash, model.warnings)


def read_model(path):
    return parse_model(read_bytes(path), path)


# ---------------------------------------------------------- conservation laws

def stoichiometry(model):
    """The stoichiometric matrix: a row per species, a column per reaction
    (a reversible one is one column, its forward direction), net
    coefficients."""
    return [[r.net(s.index) for r in model.reactions] for s in model.species]


def null_space(rows, width):
    """An integer basis of {w : row . w = 0 for every row}, exact."""
    matrix = [[Fraction(v) for v in row] for row in rows]
    pivots = []
    r = 0
    for c in range(width):
        p = next((i for i in range(r, len(matrix)) if matrix[i][c] != 0), None)
        if p is None:
            continue
        matrix[r], matrix[p] = matrix[p], matrix[r]
        lead = matrix[r][c]
        matrix[r] = [v / lead for v in matrix[r]]
        for i in range(len(matrix)):
            if i != r and matrix[i][c] != 0:
                f = matrix[i][c]
                matrix[i] = [a - f * b for a, b in zip(matrix[i], matrix[r])]
        pivots.append(c)
        r += 1
    basis = []
    for free in (c for c in range(width) if c not in pivots):
        w = [Fraction(0)] * width
        w[free] = Fraction(1)
        for i, c in enumerate(pivots):
            w[c] = -matrix[i][free]
        basis.append(integral(w))
    return basis


def integral(w):
    from math import gcd, lcm
    scale = 1
    for v in w:
        scale = lcm(scale, Fraction(v).denominator)
    ints = [int(v * scale) for v in w]
    g = 0
    for v in ints:
        g = gcd(g, v)
    ints = [v // g for v in ints] if g else ints
    first = next((v for v in ints if v), 0)
    return [-v for v in ints] if first < 0 else ints


def tidy(basis):
    """The same lattice, each vector (up to its sign) with as few negative
    entries and as small a sum of sizes as adding a small multiple of
    another one gives."""
    def cost(w):
        return min((sum(v < 0 for v in u), sum(abs(v) for v in u)) for u in (w, [-v for v in w]))
    basis = [list(w) for w in basis]
    changed = True
    rounds = 0
    while changed and rounds < 100:
        changed = False
        rounds += 1
        for i in range(len(basis)):
            for j in range(len(basis)):
                if i == j:
                    continue
                for k in (1, -1, 2, -2, 3, -3, 4, -4):
                    trial = [a + k * b for a, b in zip(basis[i], basis[j])]
                    if cost(trial) < cost(basis[i]):
                        basis[i] = trial
                        changed = True
    return sorted((integral(w) for w in basis), key=lambda w: [-abs(v) for v in w])


def _changing(model):
    return [s.index for s, a in zip(model.species, sorted(model.rhs, key=lambda a: a.index))
            if a.origin != "zero"]


def stoichiometric_laws(model):
    """The conservation laws of the reactions: an integer basis of the left
    null space of the stoichiometric matrix over the species that the
    reactions change (those given by equations, and those that never
    change, are outside)."""
    by_index = {a.index: a for a in model.rhs}
    inside = [s.index for s in model.species if by_index[s.index].origin == "reactions"]
    if not inside:
        return []
    matrix = stoichiometry(model)
    columns = [[matrix[i - 1][j] for i in inside] for j in range(len(model.reactions))]
    laws = []
    for w in tidy(null_space(columns, len(inside))):
        full = [0] * len(model.species)
        for i, v in zip(inside, w):
            full[i - 1] = v
        laws.append(full)
    return laws


def _evaluate(e, point, dx, memo):
    """The exact value of e at a point of rationals (functions as opaque
    functions of their argument); None where it is undefined."""
    if isinstance(e, Num):
        return Fraction(e.value)
    if isinstance(e, (Species, Parameter, Constant)):
        return point[(type(e).__name__, e.index)]
    if isinstance(e, Time):
        return point[("Time", 0)]
    if isinstance(e, Derivative):
        return dx[e.index]
    values = [_evaluate(c, point, dx, memo) for c in children(e)]
    if None in values:
        return None
    if isinstance(e, Neg):
        return -values[0]
    if isinstance(e, Power):
        if values[0] == 0 and e.exponent < 0:
            return None
        return values[0] ** e.exponent
    if isinstance(e, Binary):
        a, b = values
        if e.op == "+":
            return a + b
        if e.op == "-":
            return a - b
        if e.op == "*":
            return a * b
        return None if b == 0 else a / b
    key = (e.function, tuple(values))
    if key not in memo:
        memo[key] = point["random"]()
    return memo[key]


def rhs_laws(model):
    """Conservation laws of the right-hand sides as written, equations
    included: integer vectors w with w . dx = 0 at every point.  The
    right-hand sides are evaluated exactly, in rationals, at more points
    than there are species (reproducible pseudo-random ones; sqrt, log, exp
    and pow taken as unknown functions of their arguments), and the laws are
    the null space of those values.  A w found so holds identically unless
    the points happen to be roots of a nonzero rational function."""
    import random
    rng = random.Random(20240537)

    def rand():
        return Fraction(rng.randint(1, 1 << 40), rng.randint(1, 1 << 20))
    inside = _changing(model)
    if not inside:
        return []
    rows = []
    attempts = 0
    while len(rows) < len(inside) + 6 and attempts < 10 * (len(inside) + 6):
        attempts += 1
        point = {"random": rand, ("Time", 0): rand()}
        for kind, decls in (("Species", model.species), ("Parameter", model.parameters),
                            ("Constant", model.constants)):
            for d in decls:
                point[(kind, d.index)] = rand()
        dx = {}
        memo = {}
        ok = True
        for a in model.rhs:
            v = _evaluate(a.expr, point, dx, memo)
            if v is None:
                ok = False
                break
            dx[a.index] = v
        if ok:
            rows.append([dx[i] for i in inside])
    if len(rows) < len(inside) + 6:
        return []
    laws = []
    for w in tidy(null_space(rows, len(inside))):
        full = [0] * len(model.species)
        for i, v in zip(inside, w):
            full[i - 1] = v
        laws.append(full)
    return laws


def rank(vectors):
    return len(vectors) - len(null_space([list(col) for col in zip(*vectors)], len(vectors))) \
        if vectors else 0


def conservation_laws(model):
    """The stoichiometric laws, then those of the right-hand sides that
    they do not span."""
    laws = [Law(tuple(w), "reactions") for w in stoichiometric_laws(model)]
    basis = [list(l.coefficients) for l in laws]
    for w in rhs_laws(model):
        if rank(basis + [w]) > len(basis):
            basis.append(w)
            laws.append(Law(tuple(w), "right-hand sides"))
    return laws


def law_text(model, coefficients):
    parts = []
    for decl, v in zip(model.species, coefficients):
        if v == 0:
            continue
        size = "" if abs(v) == 1 else "%d " % abs(v)
        if not parts:
            parts.append(("-" if v < 0 else "") + size + decl.name)
        else:
            parts.append(("- " if v < 0 else "+ ") + size + decl.name)
    return " ".join(parts)
