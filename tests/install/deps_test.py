#!/usr/bin/env python3
"""tools/install-deps takes clang's runtime package from the clang installed.

    deps_test.py --source DIR --work DIR

install-deps runs with clang, dpkg-query, apt-get and sudo replaced by
small scripts on the path: clang prints a chosen -dumpversion, dpkg-query
says every package but clang's runtime is installed, and apt-get writes down
what it was asked to install.  Each case of the table must install exactly
the runtime of that clang's major version, or, for a version that names
none, end with one line on standard error and exit status 1.
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

# (clang -dumpversion, runtime already installed, what apt-get installs or
# None for a failure)
CASES = [
    ("14.0.6", False, "libclang-rt-14-dev"),
    ("17.0.1", False, "libclang-rt-17-dev"),
    ("18", False, "libclang-rt-18-dev"),
    ("19.1.7", True, ""),
    ("clang", False, None),
]


def script(path, text):
    with open(path, "w") as fh:
        fh.write("#!/bin/sh\n" + text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def run_case(source, work, version, have_runtime):
    shutil.rmtree(work, ignore_errors=True)
    fake = os.path.join(work, "bin")
    os.makedirs(fake)
    log = os.path.join(work, "apt.log")
    script(os.path.join(fake, "clang"), "echo '%s'\n" % version)
    runtime_status = "install ok installed" if have_runtime else ""
    script(os.path.join(fake, "dpkg-query"),
           'for p; do :; done\ncase $p in libclang-rt-*) printf "%s";; '
           '*) printf "install ok installed";; esac\n' % runtime_status)
    script(os.path.join(fake, "apt-get"),
           'case $1 in install) shift; echo "$*" >> "%s";; esac\n' % log)
    script(os.path.join(fake, "sudo"), 'exec "$@"\n')
    env = dict(os.environ, PATH=fake + ":/usr/bin:/bin")
    run = subprocess.run([os.path.join(source, "tools", "install-deps")], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    installed = ""
    if os.path.exists(log):
        with open(log) as fh:
            installed = fh.read().replace("-y -qq ", "").strip()
    return run.returncode, run.stderr.decode(), installed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    ck = runkit.Checker()
    for version, have, want in CASES:
        status, err, installed = run_case(args.source, args.work, version, have)
        if want is None:
            ck.check(status == 1 and err.count("\n") == 1 and version in err and installed == "",
                     "clang %s: one line and status 1" % version,
                     "status %d, %r, installed %r" % (status, err, installed))
        else:
            ck.check(status == 0 and installed == want, "clang %s installs %r" % (version, want),
                     "status %d, %r, installed %r" % (status, err, installed))
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main())
