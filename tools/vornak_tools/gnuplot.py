"""gnuplot: the one way a text gets into its scripts, running it, and
putting what it drew where it is asked for."""
import os
import shutil
import subprocess
import tempfile

from .cli import Problem, printable


def gp_string(text):
    """A gnuplot string expression that stands for `text` and nothing else:
    the one way any text gets into a gnuplot script.  The text is made
    printable first, so no control character (a line break would end the
    command) reaches the script.  In single quotes gnuplot expands nothing
    (no backquotes, no macros, no escapes); a quote goes in as the
    double-quoted "'" between them, since a doubled quote at the start of a
    string reads as an empty string."""
    parts = printable(text).split("'")
    pieces = []
    for i, part in enumerate(parts):
        if i:
            pieces.append('"\'"')
        if part:
            pieces.append("'" + part + "'")
    return " . ".join(pieces) if pieces else "''"


def deliver(made, path):
    """Puts the picture gnuplot wrote into `made` at `path`: a regular file
    by a new file beside it renamed over it, so a failed write leaves the
    old one; anything else (a device, a pipe) written in place.  Every
    failure is a Problem naming the file."""
    try:
        with open(made, "rb") as f:
            data = f.read()
        if os.path.exists(path) and not os.path.isfile(path):
            with open(path, "wb") as f:
                f.write(data)
            return
        folder = os.path.dirname(path) or "."
        fd, temp = tempfile.mkstemp(dir=folder, prefix=".%s." % os.path.basename(path),
                                    suffix=".tmp")
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
            os.chmod(temp, 0o666 & ~current_umask())
            os.replace(temp, path)
        except BaseException:
            try:
                os.unlink(temp)
            except OSError:
                pass
            raise
    except OSError as e:
        raise Problem("cannot write %s: %s" % (path, e.strerror or e))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def run_gnuplot(script, made):
    """Runs gnuplot on the script, written beside `made` (in a folder of the
    tool's own): gnuplot reads a script file several times as fast as the
    same script on its standard input.  A Problem when it is missing or
    fails."""
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        raise Problem("gnuplot is not installed (Debian: apt-get install -y gnuplot-nox)")
    path = made + ".gp"
    try:
        with open(path, "wb") as f:
            f.write(script.encode("utf-8", "surrogateescape"))
    except OSError as e:
        raise Problem("cannot write the gnuplot script: %s" % (e.strerror or e))
    try:
        run = subprocess.run([gnuplot, path], stdin=subprocess.DEVNULL, capture_output=True)
    except OSError as e:
        raise Problem("cannot run gnuplot: %s" % (e.strerror or e))
    if run.returncode != 0 or not os.path.exists(made) or os.path.getsize(made) == 0:
        # gnuplot names the script file by its path in the folder of the
        # tool's own, which means nothing to the user.
        said = [line.strip().replace('"%s" ' % path, "the script, ")
                for line in run.stderr.decode("utf-8", "replace").splitlines() if line.strip()]
        raise Problem("gnuplot failed%s" % (": " + printable(said[-1]) if said else ""))


def terminal_head(terminal, width, height, path):
    return ("set terminal %s size %d,%d font 'sans,10'\n" % (terminal, width, height)
            + "set termoption noenhanced\n"
            + "set output %s\n" % gp_string(path) + "set encoding utf8\n")


def draw(outputs, body, width, height):
    """Draws the body into every (terminal, path) and delivers the files;
    returns the paths written."""
    written = []
    folder = tempfile.mkdtemp(prefix="vornak-plot.")
    try:
        for n, (terminal, path) in enumerate(outputs):
            made = os.path.join(folder, "picture%d" % n)
            run_gnuplot(terminal_head(terminal, width, height, made) + body + "unset output\n",
                        made)
            deliver(made, path)
            written.append(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return written
