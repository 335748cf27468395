"""Reading the files the tools are given: regular files only, or standard
input as '-', and no line longer than the limit."""
import os
import stat
import sys

from .cli import Problem, Usage, printable


# The longest line a reader takes, in bytes; VORNAK_MAX_LINE sets another.
MAX_LINE = 1 << 30
CHUNK = 1 << 20


def max_line():
    text = os.environ.get("VORNAK_MAX_LINE")
    if text is None:
        return MAX_LINE
    try:
        value = int(text)
        if value < 1:
            raise ValueError
    except ValueError:
        raise Usage("VORNAK_MAX_LINE must be a number of bytes, not %r" % printable(text))
    return value


def base_name(path):
    """The name of a file without its extension, beside which the tools
    write what they make of it: "stdin" for standard input."""
    return "stdin" if path == "-" else os.path.splitext(path)[0]


def open_input(path, what):
    """A binary stream of the file `path`, or of standard input for '-'.
    Anything but a regular file is refused before it is read: a device
    never ends, and a FIFO without a writer never starts."""
    if path == "-":
        return os.fdopen(os.dup(sys.stdin.fileno()), "rb")
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError as e:
        raise Problem("%s: %s" % (path, e.strerror or e))
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        if stat.S_ISDIR(mode):
            raise Problem("%s is a folder, not a %s" % (path, what))
        raise Problem("%s is not a regular file (a device, a FIFO or a socket), not a %s; "
                      "name a file, or - for standard input" % (path, what))
    os.set_blocking(fd, True)
    return os.fdopen(fd, "rb")


def read_bytes(path, what="file"):
    """The whole content of a file (see open_input); a line longer than
    max_line() bytes is a Problem naming it, found before it is all held."""
    limit = max_line()
    chunks, lines, run = [], 0, 0   # run: bytes of the line not yet ended
    try:
        with open_input(path, what) as f:
            while True:
                chunk = f.read(CHUNK)
                if not chunk:
                    break
                pieces = chunk.split(b"\n")
                lengths = [run + len(pieces[0])] + [len(p) for p in pieces[1:]]
                for n, length in enumerate(lengths):
                    if length > limit:
                        raise Problem(long_line(path, lines + n + 1, limit))
                lines += len(pieces) - 1
                run = lengths[-1]
                chunks.append(chunk)
    except IsADirectoryError:
        raise Problem("%s is a folder, not a %s" % (path, what))
    except OSError as e:
        raise Problem("%s: %s" % ("standard input" if path == "-" else path, e.strerror or e))
    except MemoryError:
        raise Problem("%s is too large to read" % path)
    return b"".join(chunks)


def long_line(path, no, limit):
    return ("%s:%d: a line longer than %d bytes, not read (VORNAK_MAX_LINE=BYTES "
            "takes longer ones)" % (path, no, limit))
