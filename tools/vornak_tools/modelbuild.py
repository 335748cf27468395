"""vornak-model build: a model file made into its program, vornak_NAME.

The generator writes the model's module (modelgen), and the compiler links
it and the main of every model's program with the library, with the flags
that the library was compiled with: all of it as vornak-build.json
describes, which lies beside build/vornak-model in a build tree and in
share/vornak once installed.  The compiler runs from an argument vector, no
shell, in a private folder; the file's text reaches it only as the names
the parser accepted, in string literals, and the numbers the generator
printed.

Programs are kept in a cache, ${XDG_CACHE_HOME:-~/.cache}/vornak, under a
key that hashes the model's bytes, the generator, the compiler, its flags,
the library, the headers and the main.  A build takes a lock on its entry,
so that builds of one file at once make one program; it works in a folder
of its own inside the cache (removed afterwards, or by a later build when
it was killed) and renames the program into place.  A cache that cannot be
made or written falls back to a private temporary one.
"""
import fcntl
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

from . import cli, modelfile, modelgen

INFO = "vornak-build.json"
HEADER_FOLDERS = ("core", "console", "engine", "report", "driver", "models")
DELIVERED = ("exchange", "binding")


def find_engine(argv0):
    """The build description of the library to link with, its paths made
    absolute; cli.Problem when there is none."""
    here = os.path.dirname(os.path.abspath(argv0))
    real = os.path.dirname(os.path.realpath(argv0))
    for folder in (here, os.path.join(real, "..", "share", "vornak")):
        path = os.path.join(folder, INFO)
        if os.path.isfile(path):
            try:
                with open(path, encoding="utf-8") as fh:
                    info = json.load(fh)
            except (OSError, ValueError) as e:
                raise cli.Problem("cannot read %s: %s" % (path, e))
            base = os.path.dirname(os.path.abspath(path))
            for key in ("include", "library", "main"):
                info[key] = os.path.normpath(os.path.join(base, info[key]))
            return info
    raise cli.Problem("no library to link the model with: run the vornak-model of a build "
                      "tree (build/vornak-model) or of an installation")


def compiler_of(info):
    cxx = info["compiler"]
    if not (os.path.isfile(cxx) and os.access(cxx, os.X_OK)):
        raise cli.Problem("no C++ compiler (%s): install the package g++" % cxx)
    return cxx


def digest_files(h, paths):
    for path in paths:
        h.update(path.encode("utf-8", "surrogateescape") + b"\0")
        with open(path, "rb") as fh:
            data = fh.read()
        h.update(b"%d\0" % len(data))
        h.update(data)


def cache_key(data, info, cxx):
    """The hash of everything the program is made of."""
    h = hashlib.sha256(b"vornak-model build %d\0" % modelgen.GENERATOR_VERSION)
    h.update(hashlib.sha256(data).digest())
    digest_files(h, [modelgen.__file__, modelfile.__file__])
    real = os.path.realpath(cxx)
    st = os.stat(real)
    h.update(("%s\0%s\0%d\0%d\0" % (real, info.get("compiler_id", ""), st.st_size,
                                     st.st_mtime_ns)).encode("utf-8", "surrogateescape"))
    h.update(json.dumps([info["flags"], info["link"]]).encode())
    headers = sorted(p for folder in HEADER_FOLDERS
                     for p in glob.glob(os.path.join(info["include"], folder, "*.h")))
    digest_files(h, [info["library"], info["main"]] + headers)
    return h.hexdigest()


def open_cache():
    """(folder, private): the cache folder, or a private temporary one when
    that cannot be made or written (one line on standard error)."""
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    folder = os.path.join(base, "vornak")
    try:
        os.makedirs(folder, exist_ok=True)
        probe = tempfile.NamedTemporaryFile(dir=folder, prefix=".probe-")
        probe.close()
        return folder, False
    except OSError as e:
        private = tempfile.mkdtemp(prefix="vornak-cache-")
        cli.warn("cannot use the cache %s (%s); building in a private temporary cache"
                 % (folder, e.strerror or e))
        return private, True


def remove_leftovers(folder):
    """The work folders of builds that were killed: their lock is free."""
    for work in glob.glob(os.path.join(folder, ".build-*")):
        try:
            fd = os.open(os.path.join(work, ".alive"), os.O_RDONLY)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        shutil.rmtree(work, ignore_errors=True)
        os.close(fd)


def compile_program(model, info, cxx, folder, entry):
    """Writes the module and the main into a work folder of the cache,
    compiles and links them, and renames the program to entry."""
    work = tempfile.mkdtemp(prefix=".build-", dir=folder)
    alive = os.open(os.path.join(work, ".alive"), os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(alive, fcntl.LOCK_EX)
        module = os.path.join(work, "model.cpp")
        with open(module, "w", encoding="utf-8") as fh:
            fh.write(modelgen.module_source(model))
        with open(info["main"], encoding="utf-8") as fh:
            main_text = fh.read().replace("@VORNAK_MODEL_NAME@", model.name)
        with open(os.path.join(work, "main.cpp"), "w", encoding="utf-8") as fh:
            fh.write(main_text)
        program = os.path.join(work, "program")
        cmd = [cxx] + info["flags"] + ["-I", info["include"], "model.cpp", "main.cpp",
                                       info["library"]] + info["link"] + ["-o", program]
        try:
            proc = subprocess.run(cmd, cwd=work, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except OSError as e:
            raise cli.Problem("cannot run the compiler %s: %s" % (cxx, e.strerror or e))
        if proc.returncode != 0:
            first = next((line for line in proc.stdout.decode("utf-8", "replace").splitlines()
                          if "error" in line), "status %d" % proc.returncode)
            raise cli.Problem("the compiler failed on the model's module: %s"
                              % cli.printable(first))
        os.chmod(program, 0o755)
        os.replace(program, entry)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        os.close(alive)


def deliver(entry, dest):
    """A copy of the cached program at dest, renamed into place."""
    folder = os.path.dirname(os.path.abspath(dest)) or "."
    fd, tmp = tempfile.mkstemp(prefix=".%s." % os.path.basename(dest), dir=folder)
    try:
        with os.fdopen(fd, "wb") as out, open(entry, "rb") as src:
            shutil.copyfileobj(src, out)
        os.chmod(tmp, 0o755)
        os.replace(tmp, dest)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def build(path, output, argv0):
    """vornak-model build FILE [-o PROGRAM]; returns the exit status."""
    try:
        data = modelfile.read_bytes(path)
        model = modelfile.parse_model(data, path)
    except modelfile.ModelError as e:
        for d in e.diagnostics:
            sys.stderr.write(d.format() + "\n")
        return 2
    except OSError as e:
        raise cli.Problem("%s: %s" % (path, e.strerror or e))
    for d in model.warnings:
        sys.stderr.write(d.format() + "\n")
    try:
        modelgen.check_name(model)
    except modelgen.GeneratorError as e:
        raise cli.Usage("%s: %s" % (path, e))
    program = "vornak_" + model.name
    if model.name in DELIVERED and (output is None or os.path.basename(output) == program):
        raise cli.Usage("the model %s is named like the delivered program %s: give another "
                        "file with -o" % (model.name, program))
    dest = output if output is not None else program
    if os.path.isdir(dest):
        raise cli.Problem("%s is a folder: -o names the program's file" % dest)
    info = find_engine(argv0)
    cxx = compiler_of(info)
    folder, private = open_cache()
    try:
        entry = os.path.join(folder, "%s-%s" % (program, cache_key(data, info, cxx)[:48]))
        lock = os.open(entry + ".lock", os.O_RDWR | os.O_CREAT, 0o644)
        try:
            fcntl.flock(lock, fcntl.LOCK_EX)
            cached = os.path.isfile(entry)
            if not cached:
                remove_leftovers(folder)
                compile_program(model, info, cxx, folder, entry)
        finally:
            os.close(lock)
        deliver(entry, dest)
    finally:
        if private:
            shutil.rmtree(folder, ignore_errors=True)
    sys.stdout.write("%s: %s (%s)\n" % (program, cli.printable(dest),
                                         "from the cache" if cached else "built"))
    return 0
