#!/usr/bin/env python3
"""The configure step refuses a long double other than the x87 format.

    long_double_check.py --cmake CMAKE --source DIR --work DIR

GCC's -mlong-double-64 makes long double the 64-bit double: configuring the
tree with it must stop with the message that names the format and the
option, and with -DVORNAK_ALLOW_OTHER_LONG_DOUBLE=ON it must go through.
Exits 77 (skipped) where the compiler does not take that flag.
"""
import argparse
import os
import shutil
import subprocess
import sys


def configure(cmake, source, build, *extra):
    shutil.rmtree(build, ignore_errors=True)
    return subprocess.run([cmake, "-S", source, "-B", build, "-DVORNAK_TESTS=OFF",
                           "-DCMAKE_CXX_FLAGS=-mlong-double-64", *extra],
                          capture_output=True, text=True, timeout=240)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    probe = os.path.join(a.work, "probe.cpp")
    with open(probe, "w") as fh:
        fh.write("int main() { return 0; }\n")
    cxx = os.environ.get("CXX", "c++")
    if subprocess.run([cxx, "-mlong-double-64", "-c", probe, "-o", probe + ".o"],
                      capture_output=True).returncode != 0:
        print("the compiler does not take -mlong-double-64: skipped")
        return 77
    failures = []
    refused = configure(a.cmake, a.source, os.path.join(a.work, "refused"))
    text = refused.stdout + refused.stderr
    if refused.returncode == 0:
        failures.append("configure went through with a 64-bit long double")
    for words in ("not the 80-bit x87 extended format", "VORNAK_ALLOW_OTHER_LONG_DOUBLE=ON"):
        if words not in " ".join(text.split()):
            failures.append("the message lacks %r:\n%s" % (words, text[-1500:]))
    allowed = configure(a.cmake, a.source, os.path.join(a.work, "allowed"),
                        "-DVORNAK_ALLOW_OTHER_LONG_DOUBLE=ON")
    if allowed.returncode != 0:
        failures.append("configure with the option failed:\n" + allowed.stderr[-1500:])
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
