"""Faults the filter must survive without losing a record: stop requests,
interrupted and short writes, closed standard handles, big input, a locked,
removed or full output file."""

import fcntl
import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("CHRONOSCRIBER", "chronoscriber")
LAUNCHER = shlex.split(os.environ.get("CHRONOSCRIBER_LAUNCHER", ""))
# Under valgrind and the like the program runs many times slower.
SLOW = 10 if LAUNCHER else 1

STAMP = rb"\d{4}-\d\d-\d\d(?: \d\d:\d\d:\d\d)?"
RECORD = re.compile(rb'"(' + STAMP + rb')","(.*?)"\r\n', re.S)


def command(*args):
    return LAUNCHER + [PROGRAM] + list(args)


def report(message):
    return re.compile(
        rb"Exception EInOutError in module \S+ at [0-9A-F]{8}\.\r\n"
        + re.escape(message.encode())
        + rb"\r\n\r\n\Z")


def numbered(first, last, width=0):
    return b"".join(b"line %0*d\n" % (width, i) for i in range(first, last + 1))


def records(data):
    """The lines of data, which must be nothing but whole records."""
    lines = []
    pos = 0
    while pos < len(data):
        m = RECORD.match(data, pos)
        if not m:
            raise AssertionError("not a whole record at byte %d: %r" % (pos, data[pos:pos + 80]))
        lines.append(m.group(2))
        pos = m.end()
    return lines


def wait_until(test, what, predicate, timeout):
    deadline = time.monotonic() + timeout * SLOW
    while not predicate():
        if time.monotonic() > deadline:
            test.fail("timed out waiting for " + what)
        time.sleep(0.01)


def file_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def file_size(path):
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


def limit_file_size(limit):
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def is_posix_binary():
    try:
        with open(shutil.which(PROGRAM) or PROGRAM, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


needs_posix = unittest.skipUnless(is_posix_binary(), "POSIX signals and handles")


class Run:
    """The program running with a pipe on its standard input."""

    def __init__(self, *args, cwd=None, stdout=subprocess.PIPE, preexec_fn=None, env=None,
                 read_size=65536, read_pause=0):
        self.proc = subprocess.Popen(command(*args), cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=stdout, stderr=subprocess.PIPE,
                                     preexec_fn=preexec_fn, env=env)
        self.out = b""
        self.err = b""
        self._readers = []
        if stdout == subprocess.PIPE:
            self._collect(self.proc.stdout, "out", read_size, read_pause)
        self._collect(self.proc.stderr, "err", read_size, read_pause)

    def _collect(self, pipe, name, size, pause):
        # A pause after each read makes a reader that drains slowly.
        def loop():
            chunks = []
            while True:
                chunk = os.read(pipe.fileno(), size)
                if not chunk:
                    break
                chunks.append(chunk)
                setattr(self, name, getattr(self, name) + chunk) if not pause else None
                if pause:
                    time.sleep(pause)
            setattr(self, name, b"".join(chunks))
        t = threading.Thread(target=loop, daemon=True)
        t.start()
        self._readers.append(t)

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def finish(self, timeout=30):
        if not self.proc.stdin.closed:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
        try:
            code = self.proc.wait(timeout * SLOW)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the program did not end")
        for t in self._readers:
            t.join()
        return code


class TempDirTest(unittest.TestCase):
    """Runs in a fresh directory: a file name can never start with '/',
    which would make it a switch."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="chronoscriber-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)


@needs_posix
class StopRequestTest(TempDirTest):
    """Interrupt, terminate and hangup: every line read has its whole record,
    the file is closed, and the process ends by that same signal."""

    def test_idle_run_ends_by_the_signal_with_every_record(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                run = Run(sig.name + ".csv", "/E", cwd=self.dir)
                run.send(numbered(1, 3))
                wait_until(self, "three records", lambda: file_bytes(out).count(b"\n") == 3, 10)
                run.proc.send_signal(sig)
                self.assertEqual(run.finish(), -sig)
                self.assertEqual(records(file_bytes(out)), numbered(1, 3).split(b"\n")[:-1])
                self.assertEqual(run.out, b"")
                self.assertEqual(len(re.findall(STAMP + rb"\r\n", run.err)), 3)

    def test_stream_that_never_pauses_stops_on_request(self):
        # `yes` writes short lines far faster than the filter can stamp them,
        # into a large pipe: the input is always ready, and the request must
        # still be seen at the next read.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                gen = subprocess.Popen(["yes", "ab"], stdout=subprocess.PIPE)
                fcntl.fcntl(gen.stdout, fcntl.F_SETPIPE_SZ, 1 << 20)
                self.addCleanup(gen.wait)
                self.addCleanup(gen.kill)
                # Should the request go unseen, the files stop growing at the
                # size limit (the run then ends by SIGXFSZ).
                with open(self.path(sig.name + ".err"), "wb") as errfile:
                    proc = subprocess.Popen(command(sig.name + ".csv", "/E"), cwd=self.dir,
                                            stdin=gen.stdout, stderr=errfile,
                                            preexec_fn=limit_file_size(64 << 20))
                self.addCleanup(proc.wait)
                self.addCleanup(proc.kill)
                gen.stdout.close()
                wait_until(self, "some records", lambda: file_size(out) > 1 << 20, 20)
                proc.send_signal(sig)
                try:
                    proc.wait(timeout=10 * SLOW)
                except subprocess.TimeoutExpired:
                    pass
                err = file_bytes(self.path(sig.name + ".err"))
                self.assertEqual(proc.returncode, -sig, "the request did not stop the run")
                lines = records(file_bytes(out))
                self.assertEqual(len(re.findall(STAMP + rb"\r\n", err)), len(lines))
                self.assertEqual(len(err), len(lines) * 21)
                # The bytes read of a line the stop cut form its record, as
                # at the end of the input.
                self.assertIn(lines[-1], (b"", b"a", b"ab"))
                self.assertEqual(set(lines[:-1]), {b"ab"})

    def test_ignored_request_stays_ignored(self):
        # nohup and a script's background jobs hand the run ignored signals;
        # a hangup or Ctrl-C meant for others must not end the log.
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                run = Run(sig.name + ".csv", cwd=self.dir, preexec_fn=lambda: signal.signal(sig, signal.SIG_IGN))
                run.send(b"before\n")
                wait_until(self, "the first record", lambda: file_bytes(out).endswith(b"\n"), 10)
                run.proc.send_signal(sig)
                time.sleep(0.2)
                run.send(b"after\n")
                self.assertEqual(run.finish(), 0)
                self.assertEqual(records(file_bytes(out)), [b"before", b"after"])

    def test_reader_gone_is_a_failed_write_not_a_signal(self):
        # Standard output to a pipe whose reader has closed it.
        r, w = os.pipe()
        os.close(r)
        try:
            proc = subprocess.run(command(), input=b"one\n", stdout=w, stderr=subprocess.PIPE,
                                  timeout=30 * SLOW)
        finally:
            os.close(w)
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(proc.stderr, report("I/O error 32."))


# Installs a handler for SIGUSR1 (no SA_RESTART, so a blocked write or wait
# it interrupts fails with EINTR) and counts, at exit, the writes that failed
# with EINTR, the writes that came back short and the waits interrupted.
SHIM = r"""
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static volatile long interrupted, shortened, waits;

static void nothing(int sig) { (void)sig; }

__attribute__((constructor)) static void install(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = nothing;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, 0);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    ssize_t w = syscall(SYS_write, fd, buf, n);
    if (w < 0 && errno == EINTR)
        interrupted++;
    else if (w >= 0 && (size_t)w < n)
        shortened++;
    return w;
}

int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *t, const sigset_t *mask)
{
    int r = syscall(SYS_ppoll, fds, n, t, mask, 8);
    if (r < 0 && errno == EINTR)
        waits++;
    return r;
}

__attribute__((destructor)) static void tell(void)
{
    const char *path = getenv("FAULT_COUNTS");
    FILE *f = path ? fopen(path, "w") : 0;
    if (f) {
        fprintf(f, "%ld %ld %ld\n", interrupted, shortened, waits);
        fclose(f);
    }
}
"""


def build_shim(test, directory):
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not cc:
        test.skipTest("no C compiler for the signal shim")
    src = os.path.join(directory, "shim.c")
    lib = os.path.join(directory, "shim.so")
    with open(src, "w") as f:
        f.write(SHIM)
    subprocess.run([cc, "-shared", "-fPIC", "-O2", "-o", lib, src], check=True)
    return lib


@needs_posix
class InterruptedWriteTest(TempDirTest):
    """Writes cut short or interrupted by signals are finished, not lost:
    standard output and error go to pipes drained slowly, so the program
    spends its time blocked in writes, where a stream of signals lands."""

    LINES = 100000

    def pestered_run(self, signaller, env=None):
        data = numbered(1, self.LINES, 6)
        run = Run("/E", env=env, read_size=4096, read_pause=0.0002)
        done = threading.Event()

        def pester():
            while not done.is_set():
                try:
                    signaller(run.proc.pid)
                except ProcessLookupError:
                    return
                time.sleep(0.0005)

        def feed():
            try:
                # With pauses, so that waits for input are interrupted too.
                for i in range(0, len(data), 1 << 19):
                    run.send(data[i:i + (1 << 19)])
                    time.sleep(0.05)
                run.close_input()
            except BrokenPipeError:
                pass

        pesterer = threading.Thread(target=pester, daemon=True)
        feeder = threading.Thread(target=feed, daemon=True)
        pesterer.start()
        feeder.start()
        try:
            feeder.join(300 * SLOW)
            code = run.finish(300)
        finally:
            done.set()
            pesterer.join()
        self.assertEqual(code, 0, run.err[-300:])
        self.assertEqual(records(run.out), data.split(b"\n")[:-1])
        self.assertEqual(len(re.findall(STAMP + rb"\r\n", run.err)), self.LINES)
        self.assertEqual(len(run.err), self.LINES * 21)

    def test_stop_and_continue(self):
        # A stopped writer comes back from a half-done pipe write with a
        # short count.
        def stop_continue(pid):
            os.kill(pid, signal.SIGSTOP)
            os.kill(pid, signal.SIGCONT)
        self.pestered_run(stop_continue)

    def test_signal_with_a_handler(self):
        # A handler installed without SA_RESTART: a write interrupted before
        # any byte fails with EINTR, one interrupted later comes back short.
        env = dict(os.environ)
        env["LD_PRELOAD"] = build_shim(self, self.dir)
        counts = self.path("counts")
        env["FAULT_COUNTS"] = counts
        self.pestered_run(lambda pid: os.kill(pid, signal.SIGUSR1), env)
        interrupted, shortened, waits = map(int, file_bytes(counts).split())
        # The run must really have met what this test is about.
        self.assertGreater(interrupted, 0, "no write failed with EINTR")
        self.assertGreater(shortened, 0, "no write came back short")
        self.assertGreater(waits, 0, "no wait for input was interrupted")
