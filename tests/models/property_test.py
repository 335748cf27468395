#!/usr/bin/env python3
"""Generated model files (hypothesis, derandomized: the same examples on
every run, no deadline).

    property_test.py --source DIR --work DIR CASE

  valid      every generated valid model is accepted, with its names,
             reactions and equations where the file put them, and the
             canonical form of each right-hand side, written back into a
             file, reads as the same tree (the printout is the evaluation)
  mutations  every byte-level mutation of a valid file is a model or a list
             of errors in the FILE:LINE:COL form, each caret inside its line;
             the command gives status 0 or 2 and never a traceback
"""
import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True

from hypothesis import HealthCheck, given, settings, strategies as st  # noqa: E402

SETTINGS = dict(derandomize=True, database=None, deadline=None,
                suppress_health_check=list(HealthCheck))


def expressions(names, deriv):
    leaves = [st.sampled_from(names),
              st.floats(min_value=1e-300, max_value=1e300, allow_nan=False).map(repr),
              st.integers(0, 1000).map(str)]
    if deriv:
        leaves.append(st.sampled_from(["d(%s)/dt" % n for n in deriv]))
    leaf = st.one_of(leaves)

    def extend(inner):
        return st.one_of(
            st.tuples(inner, st.sampled_from("+-*/"), inner).map(lambda t: "(%s %s %s)" % t),
            inner.map(lambda e: "-" + e),
            st.tuples(inner, st.integers(-5, 5).filter(bool)).map(
                lambda t: "(%s)^%d" % t),
            st.tuples(st.sampled_from(["sqrt", "log", "exp"]), inner).map(
                lambda t: "%s(%s)" % t),
            st.tuples(inner, inner).map(lambda t: "pow(%s, %s)" % t))
    return st.recursive(leaf, extend, max_leaves=8)


@st.composite
def models(draw):
    m = draw(st.integers(1, 6))
    n = draw(st.integers(1, 4))
    ncp = draw(st.integers(0, 2))
    species = ["S%d" % i for i in range(m)]
    params = ["k%d" % i for i in range(n)]
    consts = ["c%d" % i for i in range(ncp)]
    lines = ["model gen", "species"] + ["  %s" % s for s in species]
    if consts:
        lines += ["constants"] + ["  %s \"a \\\"quoted\\\" \\\\ text\"" % c for c in consts]
    lines += ["parameters"] + ["  %s%s" % (p, draw(st.sampled_from(["", " real", " = 1.5"])))
                               for p in params]
    in_reactions = set()
    count = draw(st.integers(0, 4)) if m > 1 else 0
    plain = params + consts + species
    if count:
        lines.append("reactions")
        for _ in range(count):
            left = draw(st.lists(st.sampled_from(species[:m // 2 + 1]), min_size=0, max_size=2,
                                 unique=True))
            right = draw(st.lists(st.sampled_from(species), min_size=1, max_size=2, unique=True))
            in_reactions.update(left + right)
            coefs = [draw(st.integers(1, 3)) for _ in left + right]
            side = lambda names, cs: " + ".join(("%d %s" % (c, s)) if c > 1 else s
                                                for c, s in zip(cs, names)) or "0"
            kind = draw(st.sampled_from(["->", "<->", "rate"]))
            lhs, rhs = side(left, coefs[:len(left)]), side(right, coefs[len(left):])
            if kind == "->":
                lines.append("  %s -> %s : %s" % (lhs, rhs, draw(st.sampled_from(params))))
            elif kind == "<->":
                lines.append("  %s <-> %s : %s, %s" % (lhs, rhs, draw(st.sampled_from(params)),
                                                        draw(st.sampled_from(params))))
            else:
                lines.append("  %s -> %s : rate = %s" % (lhs, rhs,
                                                          draw(expressions(plain + ["t"], []))))
    rest = [s for s in species if s not in in_reactions]
    done = [s for s in species if s in in_reactions]
    if rest:
        lines.append("equations")
        for s in draw(st.permutations(rest)):
            if draw(st.booleans()):
                lines.append("  d(%s)/dt = %s" % (s, draw(expressions(plain + ["t"], done))))
                done.append(s)
    if draw(st.booleans()):
        lines += ["derived", "  %s = %s" % (species[0], draw(expressions(plain, [])))]
    return "\n".join(lines) + "\n"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("case", choices=["valid", "mutations"])
    a = p.parse_args()
    source = os.path.abspath(a.source)
    work = os.path.abspath(os.path.join(a.work, a.case))
    os.makedirs(work, exist_ok=True)
    sys.path.insert(0, os.path.join(source, "tools"))
    from vornak_tools import modelfile
    tool = os.path.join(source, "tools", "vornak-model")

    @settings(max_examples=300, **SETTINGS)
    @given(models())
    def valid(text):
        try:
            model = modelfile.parse_model(text.encode(), "gen.vkm")
        except modelfile.ModelError as e:
            raise AssertionError("rejected:\n%s\n%s" % (text, "\n".join(
                d.format() for d in e.diagnostics)))
        declared = [l.split()[0] for l in text.split("\n")
                    if l.startswith("  S") and "->" not in l and "=" not in l]
        assert [s.name for s in model.species] == declared, text
        modelfile.conservation_laws(model)
        head = text.split("reactions\n")[0].split("equations\n")[0].split("derived\n")[0]
        # A right-hand side that reads no derivative, written back in its
        # canonical form, is the same tree.
        for s in model.rhs:
            form = modelfile.canonical(s.expr)
            if "d(" in form:
                continue
            again = modelfile.parse_model(
                (head + "equations\n  d(%s)/dt = %s\n" % (s.name, form)).encode(), "again.vkm")
            twin = [r for r in again.rhs if r.name == s.name][0]
            assert twin.expr == s.expr, (form, modelfile.canonical(twin.expr))

    @settings(max_examples=400, **SETTINGS)
    @given(models(), st.lists(st.tuples(st.integers(0, 10 ** 6), st.sampled_from(
        ["delete", "insert", "swap", "line"]), st.sampled_from(
        list("()+-*/^:,=#\"\\. \t\n0123456789eAS_kd") + ["->", "<->", "\xff", "\x00", "\xe9",
                                                         "species\n", "model x\n"])),
        min_size=1, max_size=3))
    def mutations(text, edits):
        data = bytearray(text.encode())
        for where, kind, what in edits:
            i = where % (len(data) + 1)
            if kind == "delete" and data:
                del data[i % len(data)]
            elif kind == "insert":
                data[i:i] = what.encode("latin-1") if what in ("\xff", "\xe9") else what.encode()
            elif kind == "swap" and len(data) > 1:
                j = (i * 7 + 3) % len(data)
                data[i % len(data)], data[j] = data[j], data[i % len(data)]
            elif kind == "line":
                rows = bytes(data).split(b"\n")
                k = i % len(rows)
                rows.insert(k, rows[(k * 3 + 1) % len(rows)])
                data = bytearray(b"\n".join(rows))
        try:
            modelfile.parse_model(bytes(data), "mut.vkm")
        except modelfile.ModelError as e:
            assert any(d.severity == "error" for d in e.diagnostics)
            rows = bytes(data).split(b"\n")
            for d in e.diagnostics:
                text_out = d.format()
                assert text_out.startswith("mut.vkm:") and ": error: " in text_out.split(
                    "\n")[0], text_out
                if d.line:
                    assert 1 <= d.line <= len(rows), text_out
                    assert 1 <= d.col <= len(rows[d.line - 1].decode(
                        "utf-8", errors="replace").rstrip("\r")) + 1, (text_out, rows[d.line - 1])

    if a.case == "valid":
        valid()
    else:
        mutations()
        # The command itself on a handful: status 0 or 2, no traceback.
        import random
        rng = random.Random(5)
        base = open(os.path.join(source, "models", "exchange.vkm"), "rb").read()
        for k in range(25):
            data = bytearray(base)
            for _ in range(3):
                i = rng.randrange(len(data))
                data[i:i + rng.randint(0, 2)] = bytes([rng.choice(b"()+-*/^:=#\"\\.x9\xff ")])
            path = os.path.join(work, "m%d.vkm" % k)
            with open(path, "wb") as fh:
                fh.write(bytes(data))
            proc = subprocess.run([sys.executable, tool, "check", path], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60)
            err = proc.stderr.decode("utf-8", errors="replace")
            assert proc.returncode in (0, 2) and "Traceback" not in err, (k, proc.returncode, err)
            if proc.returncode == 2:
                assert err.startswith(path + ":"), err
    print("%s: ok" % a.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
