"""vornak-model: the tool of model files (doc/models.md).

  vornak-model check FILE   checks the model file and prints the model: its
                            counts, species, constants, parameters,
                            reactions, the right-hand sides in the order of
                            evaluation, the derived initial values and the
                            conservation laws.
  vornak-model build FILE [-o PROGRAM]
                            writes the model's C++ module and links it with
                            the library into the program vornak_NAME (or
                            PROGRAM), through a cache of built programs.

Errors and warnings go to standard error, each as FILE:LINE:COL: error: ...
with the line and a caret under the place; every error of the file is
reported at once.  Exit status: 0 for a valid model (warnings or not), 2 for
a file that is not a valid model or wrong options, 1 for a file that cannot
be read or an output that cannot be written.
"""
import sys

from . import VERSION, cli, modelbuild, modelfile

PROG = "vornak-model"


def parser():
    p = cli.Parser(prog=PROG, description="Checks a model file (doc/models.md) and prints the "
                   "model as it will be evaluated.",
                   epilog="Exit status: 0 valid model, 2 invalid model or usage, 1 other "
                          "failures.")
    p.add_argument("--version", action="version", version="%s %s" % (PROG, VERSION))
    verbs = p.add_subparsers(dest="verb", metavar="VERB", parser_class=cli.Parser)
    check = verbs.add_parser("check", help="check FILE and print the model",
                             description="Checks the model file and prints its counts, "
                                         "species, constants, parameters, reactions, the "
                                         "right-hand sides in the order of evaluation, the "
                                         "derived initial values and the conservation laws.")
    check.add_argument("file", metavar="FILE", help="the model file")
    build = verbs.add_parser("build", help="build the program of the model in FILE",
                             description="Writes the model's C++ module and links it with the "
                                         "library into the program vornak_NAME in the current "
                                         "folder, or PROGRAM; a second build of the same file "
                                         "is taken from the cache "
                                         "(${XDG_CACHE_HOME:-~/.cache}/vornak).")
    build.add_argument("file", metavar="FILE", help="the model file")
    build.add_argument("-o", "--output", metavar="PROGRAM",
                       help="the program to write (default: vornak_NAME)")
    return p


def quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def declaration_lines(decls, slot):
    rows = []
    for d in decls:
        row = "  %s[%d]  %s" % (slot, d.index, d.name)
        if d.real:
            row += "  real"
        if d.default is not None:
            row += "  = %s" % modelfile.number_text(d.default)
        if d.description is not None:
            row += "  " + quoted(d.description)
        rows.append(row)
    return rows


def side_text(model, side):
    if not side:
        return "0"
    return " + ".join(("%d " % c if c > 1 else "") + model.species[i - 1].name for c, i in side)


def listing(model):
    """The model as `check` prints it."""
    out = ["model %s" % model.name,
           "  %d species, %d constants, %d parameters, %d reactions, %d equations, "
           "%d derived values" % (len(model.species), len(model.constants), len(model.parameters),
                                  len(model.reactions),
                                  sum(a.origin == "equation" for a in model.rhs),
                                  len(model.derived)),
           "  sha256 %s" % model.text_hash]
    for title, decls, slot in (("species", model.species, "x"),
                               ("constants", model.constants, "c"),
                               ("parameters", model.parameters, "p")):
        if decls:
            out += ["", title] + declaration_lines(decls, slot)
    if model.reactions:
        out += ["", "reactions (rates as evaluated)"]
        for r in model.reactions:
            head = "  %s%s %s %s" % ("%s: " % r.label if r.label else "",
                                     side_text(model, r.reactants), "<->" if r.reversible else "->",
                                     side_text(model, r.products))
            if r.reversible:
                out.append("%s  forward %s, reverse %s  (line %d)"
                           % (head, modelfile.canonical(r.forward),
                              modelfile.canonical(r.reverse), r.line))
            else:
                out.append("%s  rate %s  (line %d)" % (head, modelfile.canonical(r.forward), r.line))
    out += ["", "right-hand sides, in the order of evaluation"
                " (every operation in long double, each result stored as a double)"]
    for a in model.rhs:
        where = {"reactions": "reactions", "zero": "no reaction, no equation",
                 "equation": "line %d" % a.line}[a.origin]
        out.append("  d(%s)/dt = %s   [dx[%d]; %s]" % (a.name, modelfile.canonical(a.expr),
                                                       a.index, where))
    if model.derived:
        out += ["", "derived initial values, in this order (when an initial value is 99999)"]
        for a in model.derived:
            out.append("  %s = %s   [x[%d]; line %d]" % (a.name, modelfile.canonical(a.expr),
                                                       a.index, a.line))
    out += ["", "conservation laws (constant over any trajectory)"]
    laws = modelfile.conservation_laws(model)
    for law in laws:
        out.append("  %s   [%s]" % (modelfile.law_text(model, law.coefficients),
                                    "stoichiometry" if law.origin == "reactions"
                                    else "right-hand sides"))
    if not laws:
        out.append("  none")
    if model.notes:
        out += ["", "notes"] + ["  " + cli.printable(n) for n in model.notes]
    return "\n".join(out) + "\n"


def run(argv):
    # The deepest tree that the limits allow (a sum of 200 reactions' terms,
    # 400 operations each) is walked recursively.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))
    args = parser().parse_args(argv)
    if args.verb is None:
        raise cli.Usage("a verb is needed: check FILE, build FILE")
    if args.verb == "build":
        return modelbuild.build(args.file, args.output, sys.argv[0])
    try:
        model = modelfile.read_model(args.file)
    except modelfile.ModelError as e:
        for d in e.diagnostics:
            sys.stderr.write(d.format() + "\n")
        return 2
    except OSError as e:
        raise cli.Problem("%s: %s" % (args.file, e.strerror or e))
    for d in model.warnings:
        sys.stderr.write(d.format() + "\n")
    sys.stdout.write(listing(model))
    return 0


def main(argv):
    return cli.guarded(run, argv, PROG)
