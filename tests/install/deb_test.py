#!/usr/bin/env python3
"""Builds the Debian package and checks it against `cmake --install`.

    deb_test.py --cmake CMAKE --cpack CPACK --build BUILD --work DIR

Runs `cpack -G DEB` on the build's configuration, then `cmake --install`
into DIR/prefix, and checks that the package (dpkg-deb -c, dpkg-deb -x)
installs under /usr exactly the files of the install manifest, with the same
contents and the programs executable, and that it declares its dependencies:
the C and C++ run-time libraries found by dpkg-shlibdeps, python3 for
vornak-plot, and gnuplot recommended.
"""
import argparse
import filecmp
import glob
import os
import shutil
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--cpack", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    problems = []

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    pack = subprocess.run([args.cpack, "-G", "DEB", "--config",
                           os.path.join(args.build, "CPackConfig.cmake"), "-B", args.work],
                          capture_output=True, text=True)
    debs = glob.glob(os.path.join(args.work, "*.deb"))
    if pack.returncode != 0 or len(debs) != 1:
        print("cpack -G DEB failed:\n" + pack.stdout + pack.stderr)
        return 1
    deb = debs[0]

    prefix = os.path.join(args.work, "prefix")
    inst = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                          capture_output=True, text=True)
    if inst.returncode != 0:
        print("cmake --install failed:\n" + inst.stdout + inst.stderr)
        return 1
    with open(os.path.join(args.build, "install_manifest.txt")) as fh:
        manifest = sorted(os.path.relpath(line.strip(), prefix) for line in fh if line.strip())

    # Regular files and links of the package, relative to /usr.
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    packaged, outside = [], []
    for line in listing:
        kind, path = line[0], line.split()[5]
        if kind == "d":
            continue
        path = path[2:] if path.startswith("./") else path
        if path.startswith("usr/"):
            packaged.append(path[4:])
        else:
            outside.append(path)
    packaged.sort()
    if outside:
        problems.append("files outside /usr: %s" % outside)
    for name in sorted(set(manifest) - set(packaged)):
        problems.append("installed but not packaged: " + name)
    for name in sorted(set(packaged) - set(manifest)):
        problems.append("packaged but not installed: " + name)

    tree = os.path.join(args.work, "tree")
    subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
    for name in sorted(set(manifest) & set(packaged)):
        a, b = os.path.join(prefix, name), os.path.join(tree, "usr", name)
        if not filecmp.cmp(a, b, shallow=False):
            problems.append("packaged file differs: " + name)
        if os.access(a, os.X_OK) != os.access(b, os.X_OK):
            problems.append("packaged file has another mode: " + name)
    for name in ("bin/vornak_exchange", "bin/vornak_binding", "bin/vornak-plot"):
        if not os.access(os.path.join(tree, "usr", name), os.X_OK):
            problems.append("not an executable in the package: " + name)

    def field(name):
        return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    depends = [d.strip().split(" ")[0] for d in field("Depends").split(",")]
    for need in ("libc6", "libstdc++6", "python3", "g++"):
        if need not in depends:
            problems.append("Depends lacks %s: %r" % (need, field("Depends")))
    if "gnuplot" not in field("Recommends") + field("Depends"):
        problems.append("gnuplot neither depended on nor recommended")
    if field("Package") != "vornak" or not field("Version"):
        problems.append("package name and version: %r %r" % (field("Package"), field("Version")))

    for p in problems:
        print("FAIL", p)
    if not problems:
        print("%s: %d files, as installed; Depends: %s" % (os.path.basename(deb), len(packaged),
                                                           field("Depends")))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
