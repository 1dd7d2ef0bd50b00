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
        self.received = 0          # bytes read so far from either stream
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
                self.received += len(chunk)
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

    def pestered_run(self, signaller, env=None, handler_ready=False):
        data = numbered(1, self.LINES, 6)
        run = Run("/E", env=env, read_size=4096, read_pause=0.0002)
        done = threading.Event()

        def pester():
            # The shim's handler is in place once main() has run, which
            # any output shows; a signal before that would end the run.
            while handler_ready and not run.received and not done.is_set():
                time.sleep(0.001)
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
        self.pestered_run(lambda pid: os.kill(pid, signal.SIGUSR1), env, handler_ready=True)
        interrupted, shortened, waits = map(int, file_bytes(counts).split())
        if LAUNCHER:
            # valgrind and the like deliver signals at moments of their
            # own choosing: nothing lost is all that can be asked.
            return
        # The run must really have met what this test is about.
        self.assertGreater(interrupted, 0, "no write failed with EINTR")
        self.assertGreater(shortened, 0, "no write came back short")
        self.assertGreater(waits, 0, "no wait for input was interrupted")


@needs_posix
class StandardHandleTest(TempDirTest):
    """Standard handles closed at start: the output file never takes the
    place of one, and writing to a closed one is an error with its report."""

    LINES = numbered(1, 3)

    def run_closed(self, fds, *args):
        def close():
            for fd in fds:
                os.close(fd)
        return subprocess.run(command(*args), cwd=self.dir, preexec_fn=close,
                              input=None if 0 in fds else self.LINES,
                              stdout=None if 1 in fds else subprocess.PIPE,
                              stderr=None if 2 in fds else subprocess.PIPE,
                              timeout=30 * SLOW)

    def test_records_reach_the_file(self):
        # The file would land on the first free descriptor, a closed
        # standard one; stamps or records written there would mix.
        for fds, args in (((1,), ("out.csv", "/E")), ((2,), ("out.csv",)), ((1, 2), ("out.csv",))):
            with self.subTest(closed=fds):
                proc = self.run_closed(fds, *args)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(records(file_bytes(self.path("out.csv"))),
                                 [b"line 1", b"line 2", b"line 3"])
                if 2 not in fds:
                    self.assertRegex(proc.stderr, rb"\A(" + STAMP + rb"\r\n){%d}\Z" % (
                        3 if "/E" in args else 0))

    def test_stamps_to_closed_stderr_fail_and_never_reach_the_file(self):
        proc = self.run_closed((2,), "out.csv", "/E")
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"")
        # Whatever records got out before the failure are whole; no stamp
        # line is among them.
        records(file_bytes(self.path("out.csv")))

    def test_closed_handle_reports(self):
        for fds, args, message in (((1,), (), "I/O error 105."),
                                   ((0,), (), "I/O error 104."),
                                   ((0,), ("out.csv",), "I/O error 104.")):
            with self.subTest(closed=fds, args=args):
                proc = self.run_closed(fds, *args)
                self.assertEqual(proc.returncode, 1)
                self.assertRegex(proc.stderr, report(message))
                if args:
                    self.assertEqual(file_bytes(self.path("out.csv")), b"")


def record_prefix(data, line):
    """True when data is where a record of line may have been cut off."""
    stamp = b"dddd-dd-dd dd:dd:dd"
    template = b'"' + stamp + b'","' + line + b'"\r\n'
    return len(data) <= len(template) and all(
        have == want or (1 <= i <= len(stamp) and want == ord("d") and chr(have).isdigit())
        for i, (have, want) in enumerate(zip(data, template)))


@needs_posix
class OutputFileTest(TempDirTest):

    def test_lock_holds_against_a_second_run(self):
        first = Run("out.csv", cwd=self.dir)
        first.send(b"one\ntwo\n")
        out = self.path("out.csv")
        wait_until(self, "two records", lambda: file_bytes(out).count(b"\n") == 2, 10)
        before = file_bytes(out)
        second = subprocess.run(command("out.csv"), cwd=self.dir, input=b"spoiler\n",
                                capture_output=True, timeout=30 * SLOW)
        self.assertEqual(second.returncode, 1)
        self.assertRegex(second.stderr, report("File access denied."))
        self.assertEqual(file_bytes(out), before)
        first.send(b"three\n")
        self.assertEqual(first.finish(), 0)
        self.assertEqual(records(file_bytes(out)), [b"one", b"two", b"three"])

    def test_file_removed_mid_run_keeps_every_record(self):
        # The name goes, the open file stays: the run goes on writing to it,
        # and a second link shows that nothing was lost.
        out = self.path("out.csv")
        run = Run("out.csv", cwd=self.dir)
        run.send(b"one\n")
        wait_until(self, "the first record", lambda: file_bytes(out).endswith(b"\n"), 10)
        os.link(out, self.path("kept.csv"))
        os.unlink(out)
        run.send(b"two\n")
        self.assertEqual(run.finish(), 0)
        self.assertEqual(run.err, b"")
        self.assertFalse(os.path.exists(out))
        self.assertEqual(records(file_bytes(self.path("kept.csv"))), [b"one", b"two"])

    def mount_small_disk(self):
        mnt = tempfile.mkdtemp(dir=self.dir)
        try:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                           check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            self.skipTest("cannot mount a small tmpfs here")
        self.addCleanup(subprocess.run, ["umount", mnt], check=True)
        return mnt

    def test_disk_fills_mid_run(self):
        # Lines all at once (the records leave in big blocks) and lines in
        # small bursts (each burst's records leave before the next wait).
        lines = numbered(1, 5000, 6)
        for burst in (len(lines), 1200):
            with self.subTest(burst=burst):
                mnt = self.mount_small_disk()
                run = Run("out.csv", cwd=mnt)
                try:
                    for i in range(0, len(lines), burst):
                        run.send(lines[i:i + burst])
                        time.sleep(0.02)
                except BrokenPipeError:
                    pass
                self.assertEqual(run.finish(), 1)
                self.assertRegex(run.err, report("Disk full."))
                data = file_bytes(os.path.join(mnt, "out.csv"))
                # Every byte that fitted was written: the disk is full, and
                # holds whole records in order and the start of the next.
                self.assertEqual(os.statvfs(mnt).f_bavail, 0)
                whole = data[:data.rfind(b"\n") + 1]
                got = records(whole)
                self.assertGreater(len(got), 1000)
                self.assertEqual(got, lines.split(b"\n")[:len(got)])
                self.assertTrue(record_prefix(data[len(whole):], b"line %06d" % (len(got) + 1)))

    def test_full_device(self):
        # As the output file (named from /: a leading '/' makes a switch),
        # and as standard output.
        with open("/dev/full", "wb") as full:
            for args, stdout in ((("dev/full",), subprocess.PIPE), ((), full)):
                with self.subTest(args=args):
                    proc = subprocess.run(command(*args), cwd="/", input=b"one\n",
                                          stdout=stdout, stderr=subprocess.PIPE,
                                          timeout=30 * SLOW)
                    self.assertEqual(proc.returncode, 1)
                    self.assertRegex(proc.stderr, report("Disk full."))


class BigInputTest(TempDirTest):
    """Long lines arrive whole, whatever pieces the pipe cuts them into."""

    def test_long_line_arrives_whole(self):
        line = bytes(range(32, 127)) * ((16 << 20) // 95)
        run = Run("out.csv", "/E", cwd=self.dir)
        for i in range(0, len(line), 999_999):
            run.send(line[i:i + 999_999])
        run.send(b"\r\nshort\n")
        self.assertEqual(run.finish(60), 0)
        self.assertEqual(records(file_bytes(self.path("out.csv"))), [line, b"short"])

    def test_token_pick_on_a_line_of_many_tokens(self):
        # Half a million tokens on one line: every /X cut must not cost the
        # length of the line.
        count = 500_000
        line = b" ".join(b"t%d" % i for i in range(1, count + 1)) + b"\n"
        for n, want in ((1, b"t1"), (count, b"t%d" % count), (count + 1, b""),
                        (2147483647, b"")):
            with self.subTest(n=n):
                proc = subprocess.run(command("/X%d" % n), input=line, capture_output=True,
                                      timeout=60 * SLOW)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(records(proc.stdout), [want])
