#!/usr/bin/env python3
"""Faults of the results file and stop signals, made for real.

    faults_test.py --exchange BIN --binding BIN --source DIR --work DIR CASE

Each CASE runs the built programs in scratch folders under --work:

  kind          a FIFO without a reader, /dev/full and a terminal are refused
                with status 2 and no dialog, with no reader and no answer
                given; /dev/null is taken
  clash_start   the answer script on standard input (by name, symbolic and
                hard link) and a file that holds observed data are refused
                with status 2, and stay as they were
  clash_dialog  the results file typed as the data file, the report file and
                the graphic-data file, and the answer script typed as an
                output file, are refused and asked again; the files stay
  broken_line   a record cut off by SIGKILL in the middle of its write: the
                next run adds the line break with a warning naming the line,
                and its record is whole
  concurrent    8 runs wait for the lock that the test holds, say so, and
                once it is let go append to one file one at a time: each
                record, held open in the middle of its write, holds the lock
                while no other run is in a record
  lock_timeout  a lock held by another process past the wait (3 s: the wait
                is named; 0: at the first try): the record is skipped with a
                message, End exits 1, the file is unchanged
  lock_stop     SIGTERM while a record waits for a lock that another process
                holds, with and without --profile (whose record waits inside
                the profiles' hold on the signals): the program ends at once
                by the signal, the stop message names the wait and no
                record, the file is unchanged
  signal_record SIGTERM, SIGINT and SIGHUP in the middle of a record: the
                record is completed, the program dies by the signal, and one
                line on standard error says what the file holds
  signal_graphic the same signals in the middle of a long graphic-data pass:
                the file ends at a complete line, and the line count named on
                standard error is the file's
  signal_terminal SIGTERM with standard error on a pseudo-terminal: the
                progress line is erased before the stop message
  signal_loop   Ctrl-C (SIGINT to the process group) in a shell's for loop
                of runs: the loop stops
  memory        a problem whose record is some 10 MB under an address-space
                limit at which the fit without --results just works: with
                --results it still ends at End with the whole record, and
                its peak memory stays that of the fit
  memory_undamped the same problem stopped after one loop, under the
                smallest limit at which the fit runs: the record is whole,
                but the extra sensitivity pass at the final parameters finds
                no memory, so covariance_note says so and every covariance,
                correlation, sd_undamped and ci95 is null, while sd is the
                report's; the dialog, its status and standard error are
                those of the same run without --results; with room to spare
                the same record has its covariance
  memory_profiles the same problem with --profile, under the smallest limit
                at which the fit runs and its record is written: the
                profiles' chains find no memory for their tables, so every
                side ends "no_memory" and every verdict is "not determined";
                the table, one line saying so and the record, the dialog as
                without --profile, and End exits 1
"""
import argparse
import fcntl
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import runkit  # noqa: E402

LOCK_WAIT = "Waiting for the lock on the results file %s: another run is writing to it.\n"
INCOMPLETE = "Not every output was written in full: %s (see the messages above).\n"


Failure = runkit.Failure
check = runkit.check


class Runner:
    def __init__(self, args):
        self.bins = {"exchange": os.path.abspath(args.exchange),
                     "binding": os.path.abspath(args.binding)}
        self.source = args.source
        self.work = args.work

    def scratch(self, name, folder="binding"):
        run = os.path.join(self.work, name)
        shutil.rmtree(run, ignore_errors=True)
        shutil.copytree(os.path.join(self.source, "examples", folder), run)
        return run

    def script(self, folder, name):
        with open(os.path.join(self.source, "examples", folder, name + ".ans"), "rb") as fh:
            return fh.read()

    def run(self, model, stdin, cwd, args=(), env=None, preexec=None, timeout=120):
        full_env = dict(os.environ, VORNAK_THREADS="1")
        full_env.update(env or {})
        try:
            return subprocess.run([self.bins[model]] + list(args), input=stdin, cwd=cwd,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=timeout, env=full_env, preexec_fn=preexec)
        except subprocess.TimeoutExpired:
            # Only a hang comes this far: it fails the case.
            raise Failure("vornak_%s %s did not end" % (model, " ".join(args)))

    def start(self, model, stdin_path, cwd, args=(), env=None):
        full_env = dict(os.environ, VORNAK_THREADS="1")
        full_env.update(env or {})
        with open(stdin_path, "rb") as fin:
            return subprocess.Popen([self.bins[model]] + list(args), stdin=fin, cwd=cwd,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env)


def whole(line):
    """Whether a line is one JSON object."""
    try:
        return isinstance(json.loads(line), dict)
    except ValueError:
        return False


def records(path):
    """Every line of a results file, each a whole JSON object."""
    with open(path, "rb") as fh:
        data = fh.read()
    check(data.endswith(b"\n"), "%s does not end in a line break" % path)
    out = []
    for n, line in enumerate(data.split(b"\n")[:-1], 1):
        try:
            out.append(json.loads(line))
        except ValueError:
            raise Failure("line %d of %s is not a JSON object: %r..." % (n, path, line[:60]))
    return out


def wait_until(ready, procs, what, looks=6000):
    """Until ready() holds, looking every 10 ms while the process (or each of
    a list) runs.  The number of looks (a minute or more) only turns a hang
    into a failure: nothing here is decided by how long anything takes."""
    procs = procs if isinstance(procs, list) else [procs]
    for _ in range(looks):
        if ready():
            return
        if any(p.poll() is not None for p in procs):
            check(ready(), "the program ended before %s" % what)
            return
        time.sleep(0.01)
    raise Failure("%s did not come" % what)


def wait_for_size(path, proc):
    """Until the file has content (the first part of a record or pass)."""
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, proc,
               "anything was written to %s" % path)


def read_until(pipe, text, what):
    """What the pipe gives until it ends in text."""
    got = b""
    while not got.endswith(text):
        chunk = os.read(pipe.fileno(), 4096)
        check(chunk, "%s ended without %r: %r" % (what, text, got))
        got += chunk
    return got


def ended(proc, what, timeout=120):
    """proc's status once it has ended; the timeout only turns a hang into
    a failure."""
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise Failure("%s did not end" % what)


class HeldLock:
    """The whole-file lock on path, held by this process as another run
    would hold it, until released.  Meanwhile this process must not open and
    close the file: closing any descriptor of it drops the lock."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR)
        fcntl.lockf(self.fd, fcntl.LOCK_EX)

    def release(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()


FLOCK = "hhqqi4x"  # struct flock: type, whence, start, length, pid


def lock_holder(path):
    """The process that holds a lock on path (F_GETLK), or None."""
    fd = os.open(path, os.O_RDWR)
    try:
        asked = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        kind, _whence, _start, _length, pid = struct.unpack(
            FLOCK, fcntl.fcntl(fd, fcntl.F_GETLK, asked))
    finally:
        os.close(fd)
    return None if kind == fcntl.F_UNLCK else pid


# ------------------------------------------------------------ cases

def case_kind(r):
    run = r.scratch("kind")
    stdin = r.script("binding", "binding_mq")
    fifo = os.path.join(run, "fifo")
    os.mkfifo(fifo)
    master, slave = os.openpty()
    tty = os.ttyname(slave)
    out_path, err_path = os.path.join(run, "out.txt"), os.path.join(run, "err.txt")
    try:
        for path, kind in [("fifo", "a FIFO"), ("/dev/full", "a terminal or another device"),
                           (tty, "a terminal or another device")]:
            # Refused before the program waits for anything: no reader ever
            # opens the FIFO, and standard input is a pipe kept open with no
            # answer in it, so a run that waited for either would not end.
            with open(out_path, "wb") as fout, open(err_path, "wb") as ferr:
                proc = subprocess.Popen([r.bins["binding"], "--results", path],
                                        stdin=subprocess.PIPE, stdout=fout, stderr=ferr, cwd=run,
                                        env=dict(os.environ, VORNAK_THREADS="1"))
            try:
                status = ended(proc, "%s: the run" % path)
            finally:
                proc.stdin.close()
            with open(out_path, "rb") as fout, open(err_path, "rb") as ferr:
                out, err = fout.read(), ferr.read()
            check(status == 2, "%s: status %d" % (path, status))
            check(out == b"", "%s: the dialog started" % path)
            want = ("vornak_binding: the results file %s is %s: it must be a regular file or "
                    "/dev/null.\n" % (path, kind))
            check(err.decode() == want, "%s: stderr %r" % (path, err))
    finally:
        os.close(master)
        os.close(slave)
    plain = r.run("binding", stdin, r.scratch("kind-plain"))
    proc = r.run("binding", stdin, r.scratch("kind-null"), ["--results", "/dev/null"])
    check(proc.returncode == 0 and proc.stdout == plain.stdout and proc.stderr == plain.stderr,
          "/dev/null: status %d, stderr %r" % (proc.returncode, proc.stderr))


def case_clash_start(r):
    run = r.scratch("clash_start")
    script = os.path.join(run, "binding_mq.ans")
    with open(script, "rb") as fh:
        before = fh.read()
    os.symlink("binding_mq.ans", os.path.join(run, "soft.ans"))
    os.link(script, os.path.join(run, "hard.ans"))
    for name in ["binding_mq.ans", "soft.ans", "hard.ans", os.path.abspath(script)]:
        with open(script, "rb") as fin:
            proc = subprocess.run([r.bins["binding"], "--results", name], stdin=fin, cwd=run,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        check(proc.returncode == 2 and proc.stdout == b"", "%s: status %d" % (name, proc.returncode))
        want = "vornak_binding: the results file %s is the answer script on standard input.\n" % name
        check(proc.stderr.decode() == want, "%s: stderr %r" % (name, proc.stderr))
    with open(script, "rb") as fh:
        check(fh.read() == before, "the answer script changed")
    # The observed-data file, and anything else that is not a results file.
    for name in ["binding.dat", "binding_sd.dat"]:
        with open(os.path.join(run, name), "rb") as fh:
            data = fh.read()
        proc = r.run("binding", before, run, ["--results", name])
        check(proc.returncode == 2 and proc.stdout == b"", "%s: status %d" % (name, proc.returncode))
        want = ("vornak_binding: the results file %s holds something else: its first line is "
                "not a JSON object.\n" % name)
        check(proc.stderr.decode() == want, "%s: stderr %r" % (name, proc.stderr))
        with open(os.path.join(run, name), "rb") as fh:
            check(fh.read() == data, "%s changed" % name)


def replace_answer(stdin, old, new):
    lines = stdin.decode().split("\n")
    i = lines.index(old)
    return "\n".join(lines[:i] + new + lines[i + 1:]).encode()


def case_clash_dialog(r):
    stdin = r.script("binding", "binding_mq")
    plain_run = r.scratch("clash_dialog-plain")
    plain = r.run("binding", stdin, plain_run)
    run = r.scratch("clash_dialog")
    # An earlier record, so that the file is a results file.
    earlier = b'{"earlier": true}\n'
    with open(os.path.join(run, "r.jsonl"), "wb") as fh:
        fh.write(earlier)
    os.symlink("r.jsonl", os.path.join(run, "link.jsonl"))
    answers = replace_answer(stdin, "binding.dat", ["r.jsonl", "binding.dat"])
    answers = replace_answer(answers, "binding_mq_report.txt",
                             ["link.jsonl", "binding_mq_report.txt"])
    answers = replace_answer(answers, "binding_mq_plot.dat",
                             ["r.jsonl", "script.ans", "binding_mq_plot.dat"])
    with open(os.path.join(run, "script.ans"), "wb") as fh:
        fh.write(answers)
    with open(os.path.join(run, "script.ans"), "rb") as fin:
        proc = subprocess.run([r.bins["binding"], "--results", "r.jsonl"], stdin=fin, cwd=run,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    check(proc.returncode == 0, "status %d, stderr %r" % (proc.returncode, proc.stderr))
    want_err = ("r.jsonl is the results file r.jsonl: it is not read as observed data; choose "
                "another name.\n"
                "link.jsonl is the results file r.jsonl: it is not written over; choose another "
                "name.\n"
                "r.jsonl is the results file r.jsonl: it is not written over; choose another "
                "name.\n"
                "script.ans is the answer script on standard input: it is not written over; "
                "choose another name.\n")
    check(proc.stderr.decode() == want_err, "stderr %r" % proc.stderr)
    # Standard output: each refused name asks again, nothing else differs.
    out = plain.stdout.decode()
    out = out.replace("Data File Name  :   ", "Data File Name  :   " * 2, 1)
    head, tail = out.split("File name  :  ", 1)
    out = head + "File name  :  " * 2 + tail
    head, rest = out.split("File name  :  " * 2, 1)
    head2, tail2 = rest.split("File name  :  ", 1)
    out = head + "File name  :  " * 2 + head2 + "File name  :  " * 3 + tail2
    check(proc.stdout.decode() == out, "standard output differs from the plain run's")
    with open(os.path.join(run, "script.ans"), "rb") as fh:
        check(fh.read() == answers, "the answer script changed")
    recs = records(os.path.join(run, "r.jsonl"))
    check(recs[0] == {"earlier": True} and len(recs) == 2 and recs[1]["data_file"] == "binding.dat",
          "records %r" % [list(x)[:3] for x in recs])
    for name in ["binding_mq_report.txt", "binding_mq_plot.dat"]:
        with open(os.path.join(plain_run, name), "rb") as a, open(os.path.join(run, name), "rb") as b:
            check(a.read() == b.read(), "%s differs" % name)


def case_broken_line(r):
    run = r.scratch("broken_line")
    stdin_path = os.path.join(run, "binding_mq.ans")
    results = os.path.join(run, "r.jsonl")
    # A record cut off for real: SIGKILL while the write is held open.
    paused = os.path.join(run, "paused")
    proc = r.start("binding", stdin_path, run, ["--results", "r.jsonl"],
                   env={"VORNAK_TEST_RECORD_PAUSE": paused})
    wait_until(lambda: os.path.exists(paused), proc, "the pause in the record")
    proc.kill()
    proc.communicate(timeout=60)
    with open(results, "rb") as fh:
        cut = fh.read()
    check(cut and not cut.endswith(b"\n") and b"\n" not in cut, "the cut record %r" % cut[-40:])
    with open(stdin_path, "rb") as fh:
        stdin = fh.read()
    for run_no in (1, 2):
        proc = r.run("binding", stdin, run, ["--results", "r.jsonl"])
        check(proc.returncode == 0, "run %d: status %d" % (run_no, proc.returncode))
        warning = ("Warning: line 1 of the results file r.jsonl is cut off (it has no line break "
                   "at its end); a line break is added before the next record.\n")
        want = warning if run_no == 1 else ""
        check(proc.stderr.decode() == want, "run %d: stderr %r" % (run_no, proc.stderr))
    with open(results, "rb") as fh:
        lines = fh.read().split(b"\n")
    check(lines[0] == cut and lines[-1] == b"" and len(lines) == 4, "%d lines" % len(lines))
    for line in lines[1:3]:
        rec = json.loads(line)
        check(rec["end"] == "converged", "end %r" % rec["end"])


def case_concurrent(r):
    """While this test holds the lock, 8 runs come to their records and
    wait; once it lets go, they write one at a time.  Each record pauses in
    its middle, and there its run holds the lock, no other run is in a
    record, and the file holds the whole records before it."""
    run = r.scratch("concurrent")
    stdin_path = os.path.join(run, "binding_mq.ans")
    results = os.path.join(run, "r.jsonl")
    open(results, "wb").close()
    procs, pauses = [], []
    waiting = (LOCK_WAIT % results).encode()
    with HeldLock(results) as held:
        for i in range(8):
            folder = os.path.join(run, "job%d" % i)
            shutil.copytree(os.path.join(r.source, "examples", "binding"), folder)
            pauses.append(os.path.join(folder, "paused"))
            with open(stdin_path, "rb") as fin, \
                    open(os.path.join(folder, "out.txt"), "wb") as fout:
                procs.append(subprocess.Popen(
                    [r.bins["binding"], "--results", results], stdin=fin, stdout=fout,
                    stderr=subprocess.PIPE, cwd=folder,
                    env=dict(os.environ, VORNAK_THREADS="1",
                             VORNAK_TEST_RECORD_PAUSE=pauses[-1])))
        try:
            errs = [read_until(p.stderr, waiting, "job %d" % i) for i, p in enumerate(procs)]
            check(not any(os.path.exists(x) for x in pauses), "a record began under the lock")
            held.release()
            left = set(range(8))
            for n in range(8):
                now = []

                def one_paused():
                    now[:] = [i for i in left if os.path.exists(pauses[i])]
                    return len(now) > 0
                wait_until(one_paused, [procs[i] for i in left], "record %d" % (n + 1))
                check(len(now) == 1, "jobs %r are in their records at once" % now)
                i = now[0]
                check(lock_holder(results) == procs[i].pid,
                      "job %d is in its record without the lock (held by %r)"
                      % (i, lock_holder(results)))
                with open(results, "rb") as fh:
                    lines = fh.read().split(b"\n")
                check(len(lines) == n + 1 and lines[-1].startswith(b"{"),
                      "record %d: the file holds %d lines before it" % (n + 1, len(lines) - 1))
                check(all(whole(line) for line in lines[:-1]),
                      "record %d: the records before it are not whole" % (n + 1))
                os.remove(pauses[i])
                check(ended(procs[i], "job %d" % i) == 0, "job %d: status %d"
                      % (i, procs[i].returncode))
                left.remove(i)
            for i, p in enumerate(procs):
                errs[i] += p.stderr.read()
                p.stderr.close()
        finally:
            for p in procs:
                if p.poll() is None:
                    p.kill()
                    p.wait()
    for i, err in enumerate(errs):
        check(err == waiting, "job %d: stderr %r" % (i, err))
    recs = records(results)
    check(len(recs) == 8, "%d records" % len(recs))
    check(all(rec == recs[0] for rec in recs), "the records differ")


def case_lock_timeout(r):
    """A lock that this test holds and lets go only after the run: with a
    wait of 3 s the record waits, says so (which it does after a second of
    waiting), and is given up while the lock is still held; with a wait of
    0 it is given up at its first try, without a word of waiting.  A run
    that never gave up would not end."""
    run = r.scratch("lock_timeout")
    results = os.path.join(run, "r.jsonl")
    earlier = b'{"earlier": true}\n'
    with open(results, "wb") as fh:
        fh.write(earlier)
    stdin = r.script("exchange", "exchange_mq")
    run = r.scratch("lock_timeout_run", folder="exchange")
    for wait, waited in (("3", LOCK_WAIT % results), ("0", "")):
        with HeldLock(results):
            proc = r.run("exchange", stdin, run, ["--results", results],
                         env={"VORNAK_RESULTS_LOCK_WAIT": wait})
        check(proc.returncode == 1, "wait %s: status %d" % (wait, proc.returncode))
        want = (waited + "The results file %s stayed locked for %s s: this record is missing "
                "from it.\n" % (results, wait) + INCOMPLETE % results)
        # exchange_mq fits once: one record given up.
        check(proc.stderr.decode() == want, "wait %s: stderr %r" % (wait, proc.stderr))
        with open(results, "rb") as fh:
            check(fh.read() == earlier, "wait %s: the file changed" % wait)


def stopped(sig, running, files):
    return "vornak_binding: stopped by %s (running: %s); %s.\n" % (sig, running, files)


def case_lock_stop(r):
    for args in ([], ["--profile"]):
        run = r.scratch("lock_stop%s" % "".join(args).replace("-", "_"))
        results = os.path.join(run, "r.jsonl")
        earlier = b'{"earlier": true}\n'
        with open(results, "wb") as fh:
            fh.write(earlier)
        # The lock is held until the run has ended.
        with HeldLock(results):
            with open(os.path.join(run, "binding_mq.ans"), "rb") as fin:
                proc = subprocess.Popen([r.bins["binding"], "--results", "r.jsonl"] + args,
                                        stdin=fin, cwd=run, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE,
                                        env=dict(os.environ, VORNAK_THREADS="1"))
            err = b""
            while not err.endswith((LOCK_WAIT % "r.jsonl").encode()):
                chunk = proc.stderr.read1(4096)
                check(chunk, "%r: the run ended without waiting for the lock: %r" % (args, err))
                err += chunk
            proc.send_signal(signal.SIGTERM)
            err += proc.communicate(timeout=60)[1]
        check(proc.returncode == -signal.SIGTERM, "%r: status %d" % (args, proc.returncode))
        want = LOCK_WAIT % "r.jsonl" + stopped(
            "SIGTERM", "waiting for the lock on the results file",
            "r.jsonl holds 0 complete records of this run")
        check(err.decode().endswith(want), "%r: stderr %r" % (args, err))
        if args:
            check(err.decode().startswith("Profile likelihood, 95 %"), "no profiles: %r" % err)
        else:
            check(err.decode() == want, "stderr %r" % err)
        with open(results, "rb") as fh:
            check(fh.read() == earlier, "%r: the file changed" % args)


def case_signal_record(r):
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        run = r.scratch("signal_record_%s" % sig.name)
        stdin_path = os.path.join(run, "binding_mq.ans")
        results = os.path.join(run, "r.jsonl")
        paused = os.path.join(run, "paused")
        proc = r.start("binding", stdin_path, run, ["--results", "r.jsonl"],
                       env={"VORNAK_TEST_RECORD_PAUSE": paused})
        wait_until(lambda: os.path.exists(paused), proc, "the pause in the record")
        with open(results, "rb") as fh:
            check(not fh.read().endswith(b"\n"), "%s: the record was whole before the signal" % sig.name)
        proc.send_signal(sig)
        _out, err = proc.communicate(timeout=60)
        check(proc.returncode == -sig, "%s: status %d" % (sig.name, proc.returncode))
        want = stopped(sig.name, "a results record, written whole first",
                       "r.jsonl holds 1 complete record of this run")
        check(err.decode() == want, "%s: stderr %r" % (sig.name, err))
        recs = records(results)
        check(len(recs) == 1 and recs[0]["end"] == "converged", "%s: records" % sig.name)
        # No report file: the run ended before the report.
        check(not os.path.exists(os.path.join(run, "binding_mq_report.txt")),
              "%s: the run went on after the record" % sig.name)


LONG_SIM = b"\n".join([b"0", b"n", b"long", b"5", b"6", b"1", b"0", b"0 100000 0.0001",
                       b"1.0 0.0 0.0 2.0 0.0", b"2 0.5 1 0.2 1 2.5", b"1,2,3,4,5", b"1", b"0",
                       b"g.dat", b"1", b"5", b""])


def case_signal_graphic(r):
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        run = r.scratch("signal_graphic_%s" % sig.name)
        stdin_path = os.path.join(run, "long.ans")
        with open(stdin_path, "wb") as fh:
            fh.write(LONG_SIM)
        graphic = os.path.join(run, "g.dat")
        proc = r.start("binding", stdin_path, run, ["--results", "r.jsonl"])
        # The signal comes while the file ends inside a line (the writes
        # are of whole buffers): the stop must complete it.
        def cut_in_a_line():
            if not os.path.exists(graphic):
                return False
            with open(graphic, "rb") as fh:
                data = fh.read()
            return len(data) > 0 and not data.endswith(b"\n")
        wait_until(cut_in_a_line, proc, "a write that ends inside a line")
        proc.send_signal(sig)
        _out, err = proc.communicate(timeout=60)
        check(proc.returncode == -sig, "%s: status %d" % (sig.name, proc.returncode))
        with open(graphic, "rb") as fh:
            data = fh.read()
        check(data.endswith(b"\n"), "%s: the file ends in %r" % (sig.name, data[-20:]))
        lines = data.split(b"\n")[:-1]
        check(all(len(line.split()) == 6 for line in lines), "%s: a line is not whole" % sig.name)
        n = len(lines)
        want = stopped(sig.name, "graphic data",
                       "r.jsonl holds 0 complete records of this run; g.dat holds %d complete "
                       "line%s" % (n, "" if n == 1 else "s"))
        check(err.decode() == want, "%s: stderr %r, %d lines" % (sig.name, err, n))
        check(os.path.getsize(os.path.join(run, "r.jsonl")) == 0, "a record was written")


def case_signal_terminal(r):
    """SIGTERM during a graphic-data pass with standard error on a terminal:
    the progress line is drawn, then erased before the stop message, and
    nothing is drawn after it."""
    import re
    run = r.scratch("signal_terminal")
    stdin_path = os.path.join(run, "long.ans")
    with open(stdin_path, "wb") as fh:
        fh.write(LONG_SIM)
    with open(stdin_path, "rb") as fin:
        term = runkit.StderrOnTerminal([r.bins["binding"]], stdin=fin, stdout=subprocess.DEVNULL,
                                       cwd=run, env=dict(os.environ, VORNAK_THREADS="1"))
    proc = term.proc
    wait_until(lambda: b"graphic data: " in term.seen(), proc, "a progress line")
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=60)
    err = term.finish()
    check(proc.returncode == -signal.SIGTERM, "status %d" % proc.returncode)
    at = err.rfind(b"vornak_binding: stopped")
    head, message = err[:at], err[at:]
    drawn = re.findall(rb"\rgraphic data: [^\r]*", head)
    check(message.startswith(b"vornak_binding: stopped by SIGTERM (running: graphic data); g.dat "
                             b"holds ") and message.endswith(b" complete lines.\r\n"),
          "the last thing on the terminal is %r" % err[-160:])
    check(b"graphic data: " not in message, "a progress line after the message")
    blank = re.search(rb"\r( +)\r$", head)
    check(blank is not None and drawn and len(blank.group(1)) >= max(len(d) - 1 for d in drawn),
          "the progress line is not erased before the message: %r" % err[-200:])


def case_signal_loop(r):
    """Ctrl-C in a shell loop of runs: the loop stops, as the shell sees the
    program killed by SIGINT."""
    run = r.scratch("signal_loop")
    with open(os.path.join(run, "long.ans"), "wb") as fh:
        fh.write(LONG_SIM)
    loop = ('for i in 1 2 3; do "%s" < long.ans > /dev/null 2>> err.txt; echo "after $i"; '
            'done' % r.bins["binding"])
    shell = subprocess.Popen(["bash", "-c", loop], cwd=run, stdout=subprocess.PIPE,
                             start_new_session=True, env=dict(os.environ, VORNAK_THREADS="1"))
    wait_for_size(os.path.join(run, "g.dat"), shell)
    os.killpg(shell.pid, signal.SIGINT)  # the terminal's Ctrl-C: the whole group
    out, _ = shell.communicate(timeout=60)
    check(out == b"", "the loop went on: %r" % out)
    check(shell.returncode == -signal.SIGINT, "the shell ended with %d" % shell.returncode)
    with open(os.path.join(run, "err.txt"), "rb") as fh:
        err = fh.read()
    check(err.startswith(b"vornak_binding: stopped by SIGINT (running: graphic data)") and
          err.count(b"\n") == 1, "stderr %r" % err)


def memory_problem(points):
    """A binding problem of one condition with `points` points at t = j/256."""
    lines = ["3 1 0", "1 3 5", str(points), str(points)]
    for j in range(1, points + 1):
        t = j / 256.0
        x1 = 1.0 / (1.0 + 0.3 * t)
        lines.append("%r %.6g %.6g %.6g" % (t, x1, 0.2 * (1 - x1), 0.5 + 0.1 * x1))
    return "\n".join(lines) + "\n"


def memory_answers(points):
    return "\n".join(["2", "5", "6", "1", "m.dat", "0 %r %r" % ((points + 1) / 256.0, 1 / 256.0),
                      "1.0 0.0 0.0 2.0 0.0", "1", "1", "1 1 1 1 1 1", "2", "5", ""]).encode()


def run_limited(r, stdin, cwd, args, limit):
    """Runs under RLIMIT_AS = limit bytes (none for 0); returns (status, stdout, stderr)."""
    def apply():
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    env = dict(os.environ, VORNAK_THREADS="1")
    p = subprocess.Popen([r.bins["binding"]] + list(args), stdin=subprocess.PIPE, cwd=cwd,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                         preexec_fn=apply)
    out, err = p.communicate(stdin, timeout=300)
    return p.returncode, out, err


def case_memory(r):
    points = 20000
    run = os.path.join(r.work, "memory")
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    with open(os.path.join(run, "m.dat"), "w") as fh:
        fh.write(memory_problem(points))
    stdin = memory_answers(points)

    def works(limit, args=()):
        status, out, err = run_limited(r, stdin, run, args, limit)
        return status == 0 and b"Failed in Memory" not in out, out, err
    ok, plain_out, _ = works(0)
    check(ok, "the fit does not run without a limit")
    with open(r.bins["binding"], "rb") as fh:
        if b"__asan_init" in fh.read():
            print("memory: the limits are skipped under AddressSanitizer (it needs the address "
                  "space)")
            return
    # The smallest limit (in steps of 4 MB) at which the fit runs without --results.
    low, high = 16 << 20, 1 << 30
    check(works(high)[0], "the fit does not run in 1 GB")
    while high - low > 4 << 20:
        mid = (low + high) // 2
        if works(mid)[0]:
            high = mid
        else:
            low = mid
    results = os.path.join(run, "r.jsonl")
    ok, out, err = works(high + (4 << 20), ["--results", results])
    check(ok, "with --results under %d MB: %r" % ((high >> 20) + 4, err[-300:]))
    check(out == plain_out, "the dialog differs with --results")
    recs = records(results)
    check(len(recs) == 1 and len(recs[0]["residuals"]) == 3 * points,
          "%d records" % len(recs))
    check(os.path.getsize(results) > 5 << 20, "the record is only %d bytes"
          % os.path.getsize(results))

    # Peak memory with and without the record, measured by the kernel.
    def peak(args):
        p = subprocess.Popen([r.bins["binding"]] + list(args), stdin=subprocess.PIPE, cwd=run,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=dict(os.environ, VORNAK_THREADS="1"))
        p.stdin.write(stdin)
        p.stdin.close()
        _pid, status, usage = os.wait4(p.pid, 0)
        check(status == 0, "status %d" % status)
        return usage.ru_maxrss  # kB
    without, with_results = peak([]), peak(["--results", results])
    check(with_results <= without + 8 * 1024, "peak %d kB with --results, %d kB without"
          % (with_results, without))


def smallest_limit(works, low, high, step):
    """The smallest limit (to within step) in (low, high] at which works(limit)."""
    check(works(high), "the fit does not run under %d MB" % (high >> 20))
    while high - low > step:
        mid = (low + high) // 2
        if works(mid):
            high = mid
        else:
            low = mid
    return high


def limited_problem(r, name, points=20000):
    """A folder with the memory problem, and its answers; None under
    AddressSanitizer, which needs the address space that the limits take."""
    run = os.path.join(r.work, name)
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    with open(os.path.join(run, "m.dat"), "w") as fh:
        fh.write(memory_problem(points))
    with open(r.bins["binding"], "rb") as fh:
        if b"__asan_init" in fh.read():
            print("%s: the limits are skipped under AddressSanitizer (it needs the address "
                  "space)" % name)
            return None
    return run, memory_answers(points)


def case_memory_undamped(r):
    made = limited_problem(r, "memory_undamped")
    if made is None:
        return
    run, stdin = made

    def plain(limit):
        return run_limited(r, stdin, run, (), limit)

    def fits(limit):
        status, out, _err = plain(limit)
        return status == 0 and b"Failed in Memory" not in out
    # The extra pass copies the problem's tables (some 6 MB here): a quarter
    # of a megabyte above the fit's own need leaves it none.
    limit = smallest_limit(fits, 16 << 20, 1 << 30, 256 << 10) + (256 << 10)
    results = os.path.join(run, "r.jsonl")
    want = plain(limit)
    got = run_limited(r, stdin, run, ["--results", results], limit)
    check(got[0] == want[0] == 0, "status %d with --results, %d without" % (got[0], want[0]))
    check(got[1] == want[1], "the dialog differs with --results")
    check(got[2] == want[2], "standard error differs with --results: %r" % got[2][-300:])
    recs = records(results)
    check(len(recs) == 1, "%d records" % len(recs))
    rec = recs[0]
    check(rec["end"] == "loop_maximum", "end %r" % rec["end"])
    check(rec["covariance_note"] == "no memory for the sensitivity pass at the final parameters",
          "covariance_note %r" % rec["covariance_note"])
    n = rec["n"]
    check(rec["covariance"] == [[None] * n] * n and rec["correlation"] == [[None] * n] * n,
          "covariance %r, correlation %r" % (rec["covariance"], rec["correlation"]))
    # The report's s.d. does not need the extra pass: it is kept.
    text = got[1].decode()
    for par in rec["parameters"]:
        check(par["sd_undamped"] is None and par["ci95"] is None,
              "%s: sd_undamped %r, ci95 %r" % (par["name"], par["sd_undamped"], par["ci95"]))
        line = "Final %s = %-g  s.d. = %-g\n" % (par["name"], par["value"], par["sd"])
        check(line in text, "the report has no line %r" % line)
    check(isinstance(rec["damping_lambda"], float), "damping_lambda %r" % rec["damping_lambda"])

    # With 16 MB more the pass is made: the note is gone, the statistics are there.
    os.remove(results)
    got = run_limited(r, stdin, run, ["--results", results], limit + (16 << 20))
    check(got[0] == 0 and got[1] == want[1], "status %d with room to spare" % got[0])
    rec = records(results)[0]
    check(rec["covariance_note"] is None, "covariance_note %r with room to spare"
          % rec["covariance_note"])
    check(all(isinstance(par["sd_undamped"], float) and par["ci95"] is not None
              for par in rec["parameters"]), "statistics missing with room to spare")


def case_memory_bands(r):
    """Memory for the fit and its record but not for the bands' integrations
    (some 8 MB here, the largest need of the record): at the smallest limit
    that writes a record, its bands are not made, with the reason; with 16
    MB more they are made.  The fit converges (p[4], which the data do not
    determine, held), so that no undamped pass needs memory first."""
    made = limited_problem(r, "memory_bands")
    if made is None:
        return
    run, stdin = made
    stdin = stdin.replace(b"\n1\n1 1 1 1 1 1\n", b"\n100\n1 1 1 1 1 1\n")
    results = os.path.join(run, "r.jsonl")

    def recorded(limit):
        if os.path.exists(results):
            os.remove(results)
        status, out, _err = run_limited(r, stdin, run, ["--fix", "4", "--results", results],
                                        limit)
        return status == 0 and b"Failed in Memory" not in out and os.path.exists(results)
    limit = smallest_limit(recorded, 16 << 20, 1 << 30, 64 << 10)
    for room, made_ in ((0, False), (16 << 20, True)):
        check(recorded(limit + room), "no record under %d bytes" % (limit + room))
        rec, = records(results)
        bands = rec["bands"]
        check(bands["made"] is made_, "%d bytes above the least: bands made %r, reason %r"
              % (room, bands["made"], bands["reason"]))
        if not made_:
            check(bands["reason"] == "no memory for the integrations at perturbed parameters"
                  and bands["confidence"] is None and bands["prediction"] is None,
                  "bands %r" % {k: v for k, v in bands.items() if k != "prediction"})
            check(rec["curves"] is not None and rec["integration_check"]["made"],
                  "the rest of the record is missing as well")


def case_memory_profiles(r):
    made = limited_problem(r, "memory_profiles")
    if made is None:
        return
    run, stdin = made
    results = os.path.join(run, "r.jsonl")

    def recorded(limit):
        if os.path.exists(results):
            os.remove(results)
        status, out, _err = run_limited(r, stdin, run, ["--results", results], limit)
        return status == 0 and b"Failed in Memory" not in out
    # A chain's tables are those of the fit (some 6 MB here): a quarter of a
    # megabyte above what the fit and its record need leaves them none.
    limit = smallest_limit(recorded, 16 << 20, 1 << 30, 256 << 10) + (256 << 10)
    plain = run_limited(r, stdin, run, ["--results", results], limit)
    os.remove(results)
    status, out, err = run_limited(r, stdin, run, ["--profile", "--results", results], limit)
    text = err.decode()
    check(status == 1, "status %d, stderr %r" % (status, text[-400:]))
    check(out == plain[1], "the dialog differs with --profile")
    line = "Out of memory in the profiles: 12 of 12 sides ended no_memory; their profiles are " \
           "incomplete.\n"
    check(text.count(line) == 1, "no line %r in %r" % (line, text[-600:]))
    head = text.index("Profile likelihood, 95 %")
    check(text[:head] == plain[2].decode(), "standard error before the profiles differs")
    table = text[head:text.index(line)].split("\n")[1:-1]
    check(len(table) == 6 and all(row.endswith("profile [no_memory, no_memory]  not determined")
                                  for row in table), "the table %r" % table)
    check(text.endswith(line), "more after the line: %r" % text[-300:])
    rec = records(results)[-1]
    for pp in rec["profiles"]["parameters"]:
        check((pp["down"], pp["up"], pp["verdict"]) == ("no_memory", "no_memory",
                                                        "not determined"),
              "%s: %r %r %r" % (pp["name"], pp["down"], pp["up"], pp["verdict"]))
        check([pt["side"] for pt in pp["points"]] == ["fit"], "%s: points %r" % (pp["name"],
                                                                              pp["points"]))
    check(line.rstrip("\n") in rec["warnings"], "the record's warnings %r" % rec["warnings"])


CASES = {
    "kind": case_kind,
    "clash_start": case_clash_start,
    "clash_dialog": case_clash_dialog,
    "broken_line": case_broken_line,
    "concurrent": case_concurrent,
    "lock_timeout": case_lock_timeout,
    "lock_stop": case_lock_stop,
    "signal_record": case_signal_record,
    "signal_graphic": case_signal_graphic,
    "signal_terminal": case_signal_terminal,
    "signal_loop": case_signal_loop,
    "memory": case_memory,
    "memory_undamped": case_memory_undamped,
    "memory_bands": case_memory_bands,
    "memory_profiles": case_memory_profiles,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exchange", required=True)
    ap.add_argument("--binding", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    args.work = os.path.join(os.path.abspath(args.work), args.case)
    os.makedirs(args.work, exist_ok=True)
    return runkit.run_case(args.case, CASES[args.case], Runner(args))


if __name__ == "__main__":
    sys.exit(main())
