#!/usr/bin/env python3
"""Output that cannot be written, with real faults, against the built programs.

    output_test.py --exchange BIN --binding BIN

The sessions of dialog_test.py run whole once, as the reference; then each
row of the tables below runs one of them again with a fault:

  * a report or graphic-data file that cannot be written: /dev/full as its
    name, a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) reached in the
    middle of a graphic-data pass, and a file replaced by a directory between
    two passes into it.  Standard error must say "Cannot write NAME: REASON.
    The file is incomplete.\\n" once for each pass that lost output, the
    dialog must go on exactly as in the reference session (standard output
    the same), End must exit with status 1 after one line that names the
    file, the other files must be the same, and the file itself must hold
    the beginning of what the reference wrote into it;
  * standard output that cannot be written: /dev/full, a file-size limit in
    the middle of the session, a closed descriptor: one line "Cannot write
    standard output: REASON\\n" on standard error and status 1, what reached
    standard output being the beginning of the reference output; a pipe
    whose reader has gone: the program is killed by SIGPIPE and says nothing,
    also when it was started with SIGPIPE ignored.

Prints one line per failed check and "N passed, N failed" at the end; the
exit status is 1 when anything failed.
"""

import argparse
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dialog_test as dt  # noqa: E402

ENOSPC = "No space left on device"
EFBIG = "File too large"
EISDIR = "Is a directory"
EBADF = "Bad file descriptor"


def cannot_write(name, reason):
    return "Cannot write %s: %s. The file is incomplete.\n" % (name, reason)


def incomplete(*names):
    """The line at End after a file that was not written in full."""
    return "Not every output was written in full: %s (see the messages above).\n" % ", ".join(names)


def cannot_write_stdout(reason):
    return "Cannot write standard output: %s\n" % reason


class Run:
    def __init__(self, status, out, err, files, dirs):
        self.status, self.out, self.err, self.files, self.dirs = status, out, err, files, dirs


def limits(fsize=None, ignore_pipe=False, close_stdout=False):
    """preexec_fn of the child: a file-size limit with SIGXFSZ ignored (the
    write then fails with EFBIG instead of killing the process), SIGPIPE
    ignored, or standard output closed."""
    def apply():
        if fsize is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        if ignore_pipe:
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        if close_stdout:
            os.close(1)
    return apply


def run(program, answers, files, stdout="pipe", preexec=None, at_prompt=None, args=()):
    """Runs program on the answers in a scratch folder.

    stdout: "pipe", "full" (/dev/full), "file" (a regular file, read back
    afterwards), "gone" (a pipe whose read end is closed before the start).
    at_prompt: (index, prompt, action): action(folder) runs when the program
    waits at prompt for answers[index]."""
    tmp = tempfile.mkdtemp(prefix="vornak_out_")
    try:
        for name, text in files.items():
            with open(os.path.join(tmp, name), "w", newline="") as fh:
                fh.write(text)
        out_path = os.path.join(tmp, "..stdout")
        if stdout == "pipe":
            target = subprocess.PIPE
        elif stdout == "full":
            target = open("/dev/full", "wb")
        elif stdout == "file":
            target = open(out_path, "wb")
        else:
            r, w = os.pipe()
            os.close(r)
            target = w
        p = subprocess.Popen([program] + list(args), stdin=subprocess.PIPE, stdout=target,
                             stderr=subprocess.PIPE, cwd=tmp, preexec_fn=preexec)
        if stdout not in ("pipe",):
            if stdout == "gone":
                os.close(target)
            else:
                target.close()
        if at_prompt is None:
            out, err = p.communicate("".join(a + "\n" for a in answers).encode(), timeout=120)
        else:
            out, err = converse(p, answers, tmp, *at_prompt)
        if stdout == "file":
            with open(out_path, "rb") as fh:
                out = fh.read()
            os.unlink(out_path)
        written, dirs = {}, []
        for name in sorted(os.listdir(tmp)):
            path = os.path.join(tmp, name)
            if name in files:
                continue
            if os.path.isdir(path):
                dirs.append(name)
            elif os.path.isfile(path):
                with open(path, "rb") as fh:
                    written[name] = fh.read().decode()
        return Run(p.returncode, (out or b"").decode(), err.decode(), written, dirs)
    finally:
        shutil.rmtree(tmp)


def converse(p, answers, folder, index, prompt, action):
    """Feeds the answers before answers[index], reads standard output until
    the program waits at prompt for that answer, runs action, and feeds the
    rest."""
    p.stdin.write("".join(a + "\n" for a in answers[:index]).encode())
    p.stdin.flush()
    out = b""
    # Every prompt is flushed before the program reads its answer.
    while not out.endswith(prompt.encode()) and p.poll() is None:
        out += os.read(p.stdout.fileno(), 65536)
    action(folder)
    rest, err = p.communicate("".join(a + "\n" for a in answers[index:]).encode(), timeout=120)
    return out + rest, err


def at(rows, prompt, action):
    """The at_prompt option of run: action at the first row asking prompt."""
    return next(i for i, r in enumerate(rows) if r[0] == prompt), prompt, action


def replace_by_folder(name):
    def action(folder):
        path = os.path.join(folder, name)
        os.unlink(path)
        os.mkdir(path)
    return action


def answers_of(rows, replace=None):
    replace = replace or {}
    return [replace.get(a, a) for _, a, _ in rows]


# A Simulation of 120,000 steps of the binding model written every step: one
# graphic-data pass of some 6 MB, far beyond any stdio buffer.
LONG_SESSION = (
    [(dt.METHOD, "0", dt.INT), (dt.OBSERVED_Q, "n", dt.WORD), (dt.SUBJECT, "long", dt.WORD),
     (dt.NUM_EQ, "5", dt.INT), (dt.NUM_P, "6", dt.INT), (dt.NUM_COND, "1", dt.INT),
     (dt.NUM_CP, "0", dt.INT), (dt.T0, "0", dt.REAL), (dt.TF, "12", dt.REAL),
     (dt.DT, "0.0001", dt.REAL)]
    + dt.xs(5, dt.BI_X0) + dt.ps(" p[%d] = ", dt.BI_P_SIM)
    + [(dt.WHICH_X, "1,2,3,4,5", dt.WORD), (dt.COND_NO, "1", dt.INT),
       (dt.interval_prompt(0.0001), "0", dt.REAL), (dt.FILE_NAME, "long.txt", dt.WORD),
       (dt.END_OR_OTHER, "1", dt.INT), (dt.MENU, "5", dt.INT)])

SIZE_LIMIT = 50000  # bytes: not a multiple of the buffer, so the last write is short


class Checker(dt.Checker):
    pass


def check_file_faults(ck, progs):
    """Rows: (name, program, session rows, data files, answer replacements,
    run options, the file at fault, its reference name, expected stderr)."""
    gn = (progs["binding"], dt.GN_SESSION, {"bi1.txt": dt.BI_DATA})
    sim = (progs["exchange"], dt.SIM_SESSION, {})
    long = (progs["binding"], LONG_SESSION, {})
    rows = [
        ("report file /dev/full", gn, {"rep.txt": "/dev/full"}, {}, None, "rep.txt",
         cannot_write("/dev/full", ENOSPC) + incomplete("/dev/full")),
        # The first pass writes /dev/full, the second another file.
        ("graphic-data file /dev/full", gn, {"gr.txt": "/dev/full"}, {}, None, "gr.txt",
         cannot_write("/dev/full", ENOSPC) + incomplete("/dev/full")),
        # Both passes of the simulation go to s1.txt: each one reports, and
        # End names the file once.
        ("graphic-data file /dev/full for two passes", sim, {"s1.txt": "/dev/full"}, {}, None,
         "s1.txt", cannot_write("/dev/full", ENOSPC) * 2 + incomplete("/dev/full")),
        ("file-size limit in a graphic-data pass", long, {}, {"preexec": limits(SIZE_LIMIT)},
         "long.txt", "long.txt", cannot_write("long.txt", EFBIG) + incomplete("long.txt")),
        # The second pass finds a folder where its file was.
        ("graphic-data file replaced by a folder between passes", sim, {},
         {"at_prompt": at(dt.SIM_SESSION, dt.on_file("s1.txt"), replace_by_folder("s1.txt"))},
         None, "s1.txt",
         cannot_write("s1.txt", EISDIR) + incomplete("s1.txt")),
    ]
    references = {}
    for what, (program, session, data), replace, options, kept, ref_name, err in rows:
        key = id(session)
        if key not in references:
            references[key] = run(program, answers_of(session), data)
            ref = references[key]
            # Standard error holds only the set-up's warnings (the data
            # times of the gn session are off the computing steps of 0.05).
            ck.check(ref.status == 0 and all(ln.startswith(("Warning: ", "  "))
                                             for ln in ref.err.splitlines()),
                     "reference session ends at End",
                     "status %d, stderr %r" % (ref.status, ref.err))
        ref = references[key]
        r = run(program, answers_of(session, replace), data, **options)
        expected_out = ref.out
        for old, new in replace.items():
            expected_out = expected_out.replace(dt.on_file(old), dt.on_file(new))
        ck.check(r.status == 1, what + ": End exits with status 1",
                 "status %d, stderr %r" % (r.status, r.err))
        # The notes on the report's s.d. come as each fit ends, so they may
        # stand after the fault's line: the same notes, and the rest as
        # without the fault.
        notes = lambda text: [m.group(0) for m in dt.runkit.SD_NOTES.finditer(text)]
        ck.check(dt.runkit.SD_NOTES.sub("", r.err) == dt.runkit.SD_NOTES.sub("", ref.err) + err
                 and notes(r.err) == notes(ref.err), what + ": the message on standard error",
                 "expected %r, got %r" % (ref.err + err, r.err))
        ck.check(r.out == expected_out, what + ": standard output as without the fault",
                 dt.first_difference(expected_out, r.out))
        others = {n: t for n, t in ref.files.items() if n != ref_name}
        ck.check({n: t for n, t in r.files.items() if n != kept} == others,
                 what + ": the other files are the same")
        if kept is not None:
            text = r.files.get(kept)
            whole = ref.files.get(ref_name, "")
            ck.check(text is not None and len(text) == SIZE_LIMIT and whole.startswith(text)
                     and len(whole) > len(text),
                     what + ": the file holds the beginning of the pass, up to the limit",
                     "%r bytes of %d" % (None if text is None else len(text), len(whole)))
        if "at_prompt" in options:
            ck.check(r.dirs == [ref_name], what + ": the folder stays", repr(r.dirs))


def check_stdout_faults(ck, progs):
    program = progs["binding"]
    data = {"bi1.txt": dt.BI_DATA}
    answers = answers_of(dt.GN_SESSION)
    ref = run(program, answers, data)
    # Rows: (name, run options, status, stderr, files that may be written).
    limit = 5000
    rows = [
        ("/dev/full", {"stdout": "full"}, 1, cannot_write_stdout(ENOSPC), None),
        ("a closed descriptor", {"preexec": limits(close_stdout=True)}, 1,
         cannot_write_stdout(EBADF), None),
        ("a file-size limit in the middle of the session",
         {"stdout": "file", "preexec": limits(limit)}, 1, cannot_write_stdout(EFBIG), limit),
        ("/dev/full, for --version", {"stdout": "full", "args": ["--version"]}, 1,
         cannot_write_stdout(ENOSPC), None),
        ("/dev/full, for --help", {"stdout": "full", "args": ["--help"]}, 1,
         cannot_write_stdout(ENOSPC), None),
        ("a pipe whose reader has gone", {"stdout": "gone"}, -signal.SIGPIPE, "", None),
        ("a pipe whose reader has gone, SIGPIPE ignored",
         {"stdout": "gone", "preexec": limits(ignore_pipe=True)}, -signal.SIGPIPE, "", None),
    ]
    for what, options, status, err, size in rows:
        r = run(program, answers, data, **options)
        what = "standard output to " + what
        ck.check(r.status == status, what + ": exit status %d" % status, "got %d" % r.status)
        # What the session warned about before the fault, then the message.
        warned = r.err[:len(r.err) - len(err)]
        ck.check(r.err.endswith(err) and ref.err.startswith(warned), what + ": standard error",
                 "expected %r, got %r" % (err, r.err))
        if size is None:
            ck.check(r.files == {}, what + ": the program ends before it writes a file",
                     repr(sorted(r.files)))
        else:
            # Ended at the first check after the limit: nothing beyond it was
            # printed, and every file it had written holds what the reference
            # wrote into it so far.
            ck.check(len(r.out) == size and ref.out.startswith(r.out),
                     what + ": standard output is the beginning of the session's",
                     "%d bytes" % len(r.out))
            ck.check(all(ref.files.get(n, "").startswith(t) for n, t in r.files.items()),
                     what + ": the files hold what was written into them")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    args = ap.parse_args(argv[1:])
    progs = {"exchange": os.path.abspath(args.exchange), "binding": os.path.abspath(args.binding)}
    ck = Checker()
    check_file_faults(ck, progs)
    check_stdout_faults(ck, progs)
    return ck.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
