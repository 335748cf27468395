"""The generator of a model's C++ module from its model file (doc/models.md).

module_source(model) writes the translation unit that defines the model
value `const vornak::Model& vornak::models::NAME()` and instantiates the
Gill integrator over its right-hand side (engine/rkg_kernels.h), the same
module that a model written by hand is.  page_part(model, text) writes the
model's part of its manual page (man/generate.cmake).

What reaches the compiler: the model's name, which the parser accepted
([a-z][a-z0-9_]*, C++ keywords refused here), numbers printed here as
hexadecimal double literals, and every text of the file (names and
descriptions) only inside string literals made by c_string().  Values are
addressed by kind and index, x[i], p[i], c[i], dx[i], never by their names.

The arithmetic is that of the models written by hand: every operation in
long double, in the order written and fully parenthesised; a species,
parameter or constant read as its stored double; each derivative and
derived value rounded to double where it is stored; a d(X)/dt read back
from the stored dx[X]; the argument of every function rounded to double and
its result read as long double, sqrt and log through the guarded functions
(models/guarded.h), exp and pow the C library's.  Calls are taken into
locals of their own first, in the order of evaluation, so that a trap
reports the call that the written order reaches first.

python3 -m vornak_tools.modelgen FILE [--name NAME] --source OUT.cpp [--page OUT.cmake
[--page-extra PART.cmake]] writes the module and the page part (the
build's custom command runs it).
"""
import argparse
import os
import sys

from . import modelfile
from .modelfile import (Binary, Call, Constant, Derivative, Neg, Num, Parameter, Species, Time,
                        conservation_laws, expand_powers, law_text, walk)

# Whether the model value gets the fields of what the record tells of the
# model beyond its name (info_fields): the condition constants, the hash of
# the model text and the conservation laws (models/model.h).
INFO_FIELDS = True

# The version of the generated code: part of the key of a cache of built
# programs, with the generator's own bytes.
GENERATOR_VERSION = 1

# A model's name names a C++ function, vornak::models::NAME.
CXX_KEYWORDS = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq""".split())


class GeneratorError(Exception):
    """A valid model file that has no C++ module: one line."""


# ------------------------------------------------------------------ quoting

def c_string(text):
    """A C++ string literal whose bytes are the UTF-8 of text: printable
    ASCII as itself (backslash, double quote and question mark escaped),
    every other byte as a three-digit octal escape, so that no escape runs
    on into the next character."""
    out = ['"']
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '\\"?':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7f:
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def double_literal(value):
    """The double exactly, as a C++ double literal (never long double)."""
    value = float(value)
    if value != value:
        return "__builtin_nan(\"\")"
    if value in (float("inf"), float("-inf")):
        return ("-" if value < 0 else "") + "__builtin_huge_val()"
    return value.hex()


def groff(text):
    """Free text as groff input: backslashes escaped, minus signs and
    asterisks as their glyphs, a line that would start a request guarded.
    An at sign is written as its glyph too: the page's template is filled
    by CMake, which takes @NAME@ for a hole left open."""
    lines = []
    for line in text.split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-").replace("*", "\\(pc")
        line = line.replace("@", "\\(at")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


def cmake_bracket(text):
    """text as a CMake bracket argument, [==[...]==] with enough = signs
    that the text cannot close it."""
    level = 0
    while "]%s]" % ("=" * level) in text or text.endswith("]" + "=" * level):
        level += 1
    eq = "=" * level
    return "[%s[%s]%s]" % (eq, text, eq)


# ------------------------------------------------------------- expressions

class Body:
    """The statements of one function: calls taken into locals first."""

    def __init__(self, in_rhs):
        self.in_rhs = in_rhs
        self.lines = []
        self.calls = 0
        self.x = set()
        self.p = set()
        self.c = set()
        self.t = False

    def expr(self, e):
        if isinstance(e, Num):
            return "static_cast<long double>(%s)" % double_literal(e.value)
        if isinstance(e, Species):
            if self.in_rhs:
                self.x.add(e.index)
                return "x%d" % e.index
            # A derived value may read one derived before it: the stored x.
            return "static_cast<long double>(io.x[%d])" % e.index
        if isinstance(e, Parameter):
            self.p.add(e.index)
            return "p%d" % e.index
        if isinstance(e, Constant):
            self.c.add(e.index)
            return "c%d" % e.index
        if isinstance(e, Time):
            self.t = True
            return "t"
        if isinstance(e, Derivative):
            return "static_cast<long double>(io.dx[%d])" % e.index
        if isinstance(e, Neg):
            return "(-%s)" % self.expr(e.operand)
        if isinstance(e, Binary):
            return "(%s %s %s)" % (self.expr(e.left), e.op, self.expr(e.right))
        if isinstance(e, Call):
            args = ", ".join("static_cast<double>(%s)" % self.expr(a) for a in e.args)
            function = {"sqrt": "guarded_sqrt", "log": "guarded_log", "exp": "std::exp",
                        "pow": "std::pow"}[e.function]
            self.calls += 1
            local = "f%d" % self.calls
            self.lines.append("const long double %s = %s(%s);" % (local, function, args))
            return local
        raise GeneratorError("no code for the expression node %s" % type(e).__name__)

    def store(self, slot, index, e):
        value = self.expr(expand_powers(e))
        self.lines.append("io.%s[%d] = static_cast<double>(%s);" % (slot, index, value))

    def head(self):
        """The stored doubles that the body reads, copied into long double
        locals."""
        out = []
        for letter, used in (("x", self.x), ("p", self.p), ("c", self.c)):
            out += ["const long double %s%d = io.%s[%d];" % (letter, i, letter, i)
                    for i in sorted(used)]
        if self.t:
            out.append("const long double t = io.t;")
        return out


def function_text(signature, body):
    lines = body.head() + body.lines
    if not lines:
        return "  static void %s(ModelIo&) {}\n" % signature
    return "  static void %s(ModelIo& io) {\n%s  }\n" % (
        signature, "".join("    %s\n" % line for line in lines))


def rhs_body(model):
    body = Body(in_rhs=True)
    for a in model.rhs:
        body.store("dx", a.index, a.expr)
    return body


def derive_body(model):
    body = Body(in_rhs=False)
    for a in model.derived:
        body.store("x", a.index, a.expr)
    return body


# ------------------------------------------------------------------ module

def quantity_lines(field, decls):
    return ["  model.%s[%d] = {%s, %s};" % (field, d.index, c_string(d.name),
                                            c_string(d.description or ""))
            for d in decls]


def info_fields(model):
    """The lines of the model value that tell the record of the model
    beyond its name: the condition constants, the hash of the model text
    and the conservation laws (models/model.h: ncp, constants, text_hash,
    laws, law_count), and the definitions they need before the function
    that makes the model (the table of laws)."""
    laws = conservation_laws(model)
    before = []
    lines = ["  model.ncp = %d;" % len(model.constants)]
    lines += quantity_lines("constants", model.constants)
    lines.append("  model.text_hash = %s;" % c_string(model.text_hash))
    if laws:
        before.append("const ConservationLaw kLaws[] = {")
        for law in laws:
            weights = ", ".join(["0"] + ["%d" % w for w in law.coefficients])
            before.append("    {{%s}, %s}," % (weights, c_string(law_text(model,
                                                                      law.coefficients))))
        before.append("};")
        lines.append("  model.laws = kLaws;")
        lines.append("  model.law_count = %d;" % len(laws))
    return before, lines


def check_name(model):
    if model.name in CXX_KEYWORDS:
        raise GeneratorError("the model's name '%s' is a C++ keyword and cannot name the "
                             "model's function; choose another" % model.name)


def module_source(model, info=None):
    """The C++ translation unit of the model."""
    check_name(model)
    if info is None:
        info = INFO_FIELDS
    rhs = rhs_body(model)
    derive = derive_body(model)
    includes = ['#include "engine/rkg_kernels.h"', '#include "models/model.h"']
    calls = {n.function for a in model.rhs + model.derived for n in walk(a.expr)
             if isinstance(n, Call)}
    if calls & {"sqrt", "log"}:
        includes.insert(1, '#include "models/guarded.h"')
    if calls & {"exp", "pow"}:
        includes.insert(0, "#include <cmath>")
    before, extra = info_fields(model) if info else ([], [])
    out = ["// The model %s, written by vornak-model's generator from its model file" % model.name,
           "// (sha256 %s).  Do not edit: edit the model file." % model.text_hash,
           ""] + includes + ["", "namespace vornak {", "namespace {", "",
                             "struct Equations {",
                             "  // Each call of step s sees its stage's time (engine/rkg_kernels.h)."
                             if model.reads_time else
                             "  // The model does not read t.",
                             "  static constexpr bool kStageTime = %s;"
                             % ("true" if model.reads_time else "false"),
                             ""]
    out.append(function_text("rhs", rhs))
    out.append(function_text("derive", derive))
    out += ["};", ""] + before + ([""] if before else [])
    out += ["Model make_model() {",
            "  Model model;",
            "  model.name = %s;" % c_string(model.name),
            "  model.program = %s;" % c_string("vornak_" + model.name),
            "  model.m = %d;" % len(model.species),
            "  model.n = %d;" % len(model.parameters)]
    out += quantity_lines("species", model.species)
    out += quantity_lines("parameters", model.parameters)
    out += ["  model.nonnegative_p[%d] = true;" % d.index for d in model.parameters if not d.real]
    out += extra
    out += ["  model.rhs = &Equations::rhs;",
            "  model.derive = &Equations::derive;",
            "  model.kernels = &model_kernels<Equations>();",
            "  return model;",
            "}",
            "",
            "}  // namespace",
            "",
            "namespace models {",
            "const Model& %s() {" % model.name,
            "  static const Model model = make_model();",
            "  return model;",
            "}",
            "}  // namespace models",
            "",
            "}  // namespace vornak",
            ""]
    return "\n".join(out)


# -------------------------------------------------------------------- page

def source_line(lines, number):
    """A statement of the file as written, without its comment."""
    if number < 1 or number > len(lines):
        return ""
    return lines[number - 1].split("#", 1)[0].strip()


def page_part(model, text, extra=None):
    """The model's part of its manual page (a CMake script that
    man/generate.cmake includes): the counts, the reactions and the
    right-hand sides in the file's notation, the notes, the species and
    parameters with their descriptions and the derived initial values;
    defaults for the rest of the page, which the script `extra` (a model's
    own page part) may set instead."""
    lines = text.split("\n")
    model_lines = [source_line(lines, r.line) for r in model.reactions]
    for a in model.rhs:
        if a.origin == "equation":
            model_lines.append(source_line(lines, a.line))
        elif a.origin == "zero":
            model_lines.append("d(%s)/dt = 0" % a.name)
        else:
            model_lines.append("d(%s)/dt = %s" % (a.name, modelfile.canonical(a.expr)))
    width = max(len(d.name) for d in model.species + model.parameters + model.constants)

    def table(title, decls, slot):
        rows = [groff("%s[%d]  %s%s" % (slot, d.index, d.name.ljust(width),
                                        ("  " + d.description) if d.description else ""))
                for d in decls]
        return [".PP", title, ".RS", ".nf"] + rows + [".fi", ".RE"]

    notes = "\n".join(model.notes).strip("\n")
    # A blank line of the notes parts paragraphs.
    about = [".PP" if line == "" else line for line in groff(notes).split("\n")] if notes else []
    about += table("Species:", model.species, "x")
    about += table("Parameters (marked real: may be negative):"
                   if any(d.real for d in model.parameters) else "Parameters:",
                   [d if not d.real else
                    modelfile.Decl(d.kind, d.name, d.index,
                                   "real" + ("; " + d.description if d.description else ""))
                    for d in model.parameters], "p")
    if model.constants:
        about += table("Condition parameters:", model.constants, "c")
    laws = conservation_laws(model)
    if laws:
        about += [".PP", "Conserved (a zero derivative):", ".RS", ".nf"]
        about += [groff(law_text(model, law.coefficients)) for law in laws]
        about += [".fi", ".RE"]
    about.append(".PP")
    if model.derived:
        derived = [".PP", "Derived initial values, computed in this order at the start of "
                   "every integration when an initial value is", ".BR 99999 :", ".RS", ".nf"]
        derived += [groff(source_line(lines, a.line)) for a in model.derived]
        derived += [".fi", ".RE"]
        initial_x = ("The note about 99999 that precedes the question means, for this model: "
                     "type 99999 as an initial value, and %s derived (see\n.BR MODEL )."
                     % ", ".join("x[%d]" % a.index for a in model.derived)
                     + (" is" if len(model.derived) == 1 else " are"))
    else:
        derived = ["No initial value is derived; an initial value of 99999 is taken as it is."]
        initial_x = ("The note about 99999 that precedes the question does not apply to this\n"
                     "model: it derives nothing, and a 99999 is taken as the initial value itself.")
    negative = [d for d in model.parameters if not d.real]
    if negative:
        nonneg = ("%s cannot be negative." % ", ".join("p[%d]" % d.index for d in negative))
    else:
        nonneg = "every parameter may take either sign."
    if model.constants:
        conditions = ("The model reads %d condition parameter%s c[1]..c[%d], given per "
                      "condition." % (len(model.constants),
                                      "" if len(model.constants) == 1 else "s",
                                      len(model.constants)))
    else:
        conditions = ("The model reads no condition parameters: conditions differ by their "
                      "initial\nvalues and time ranges.")
    values = [
        ("M", str(len(model.species))),
        ("N", str(len(model.parameters))),
        ("EQUATIONS", groff("\n".join(model_lines))),
        ("ABOUT", "\n".join(about)),
        ("CONDITIONS", conditions),
        ("DERIVED", "\n".join(derived)),
        ("SUMMARY", groff("fit the parameters of the model %s to observed time courses"
                          % model.name)),
        ("ESTIMATES", "estimates the %d parameters of the model %s from time"
         % (len(model.parameters), groff(model.name))),
        ("INITIAL_X", initial_x),
        ("SELECTION", ",".join(str(i) for i in range(1, min(3, len(model.species)) + 1))),
        ("EXAMPLES", "none are installed for this model."),
        ("TRAP", "A final sum of squares of 0 ends the report this way."),
        ("NONNEGATIVE", nonneg),
    ]
    out = ["# The part of the manual page of vornak_%s, written by vornak-model's generator"
           % model.name, "# from its model file (man/generate.cmake fills it in)."]
    out += ["set(%s %s)" % (key, cmake_bracket(value)) for key, value in values]
    if extra:
        out.append("include(%s)" % cmake_bracket(os.path.abspath(extra)))
    return "\n".join(out) + "\n"


# ----------------------------------------------------------------- command

def write_atomic(path, text):
    tmp = "%s.tmp%d" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as fh:
        fh.write(text)
    os.replace(tmp, path)


def main(argv):
    p = argparse.ArgumentParser(prog="modelgen", description="Writes a model's C++ module "
                                "(and its page part) from its model file.")
    p.add_argument("file")
    p.add_argument("--name", help="the model's name that the file must give")
    p.add_argument("--source", required=True, help="the C++ module to write")
    p.add_argument("--page", help="the page part (CMake script) to write")
    p.add_argument("--page-extra", help="the model's own page part, included after")
    p.add_argument("--info", action="store_true", default=None,
                   help="fill the model value's constants, text hash and conservation laws "
                        "(models/model.h with Model::law_count)")
    args = p.parse_args(argv)
    try:
        data = modelfile.read_bytes(args.file)
        model = modelfile.parse_model(data, args.file)
        if args.name is not None and model.name != args.name:
            raise GeneratorError("the file's model is '%s', not '%s'" % (model.name, args.name))
        source = module_source(model, info=args.info)
        write_atomic(args.source, source)
        if args.page:
            write_atomic(args.page, page_part(model, data.decode("utf-8"), args.page_extra))
    except modelfile.ModelError as e:
        for d in e.diagnostics:
            sys.stderr.write(d.format() + "\n")
        return 2
    except GeneratorError as e:
        sys.stderr.write("%s: error: %s\n" % (args.file, e))
        return 2
    except OSError as e:
        sys.stderr.write("%s: %s\n" % (args.file, e.strerror or e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
