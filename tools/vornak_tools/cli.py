"""The shape every tool of vornak_tools shares: its name in every message,
the two failures (Problem: exit status 1, Usage: exit status 2), texts made
printable, and guarded(), which turns every failure into one line on
standard error."""
import argparse
import signal
import sys

# The tool's name in its messages; its entry point sets it.
prog = "vornak-tools"


class Problem(Exception):
    """A file that cannot be read, written or drawn: exit status 1."""


class Usage(Exception):
    """A wrong option or name: exit status 2."""


def warn(text):
    sys.stderr.write("%s: %s\n" % (prog, text))


def has_control(text):
    return any(ord(ch) < 32 or ord(ch) == 127 for ch in text)


def check_name(text, what, remedy):
    """Refuses a text bound for the gnuplot script that holds a control
    character: a line break there would end the command and let the rest of
    the name run as gnuplot commands."""
    if text is not None and has_control(text):
        raise Usage("%s %r holds a control character, which gnuplot could read as the end "
                    "of a command; %s" % (what, text, remedy))


def printable(text):
    """A text read from a file, with every control character and every
    character that is no text (a lone surrogate) shown as '?'."""
    return "".join("?" if ord(ch) < 32 or ord(ch) == 127 or 0xD800 <= ord(ch) <= 0xDFFF
                   else ch for ch in str(text))


class Parser(argparse.ArgumentParser):
    """Usage errors in one line, with exit status 2."""

    def error(self, message):
        raise Usage(message)


def guarded(body, argv, name):
    """Runs body(argv) as the tool `name`, so that every failure ends in one
    line on standard error and exit status 1 or 2, never in a traceback."""
    global prog
    prog = name
    # Ctrl-C and a reader that went away end the tool as they end any
    # command: by the signal.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    # File names that are not UTF-8 pass through as the bytes they are.
    sys.stdout.reconfigure(errors="surrogateescape")
    sys.stderr.reconfigure(errors="backslashreplace")
    try:
        status = body(argv)
    except SystemExit as e:   # --help, --version
        status = e.code if isinstance(e.code, int) else 0
    except Usage as e:
        sys.stderr.write("%s: %s (see %s --help)\n" % (prog, e, prog))
        return 2
    except Problem as e:
        sys.stderr.write("%s: %s\n" % (prog, e))
        return 1
    except OSError as e:
        what = "cannot write standard output" if e.filename is None else e.filename
        sys.stderr.write("%s: %s: %s\n" % (prog, what, e.strerror or e))
        return 1
    except RecursionError:
        sys.stderr.write("%s: the input is nested too deeply to read\n" % prog)
        return 1
    except MemoryError:
        sys.stderr.write("%s: out of memory\n" % prog)
        return 1
    except (ArithmeticError, ValueError, UnicodeError) as e:
        sys.stderr.write("%s: cannot draw this input: %s\n" % (prog, printable(e)))
        return 1
    try:
        sys.stdout.flush()
    except OSError as e:
        sys.stderr.write("%s: cannot write standard output: %s\n" % (prog, e.strerror or e))
        return 1
    return status


def finish(code):
    """Ends the process with the status; standard output is flushed, and
    one that fails at its close must not print a traceback of its own."""
    try:
        sys.stdout.close()
    except OSError:
        pass
    sys.exit(code)
