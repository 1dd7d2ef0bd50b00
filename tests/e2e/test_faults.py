"""Faults the filter must come through without losing a record: stop
requests, interrupted and short writes, closed standard handles, long
lines, an output file removed or a disk filling up mid-run.

Under a launcher such as valgrind the program runs many times slower, so
every wait here is SLOW times longer then."""

import fcntl
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from harness import CLOSED, SLOW, E2ECase, file_bytes, records, stamp_lines


def numbered(first, last, width=0):
    return b"".join(b"line %0*d\n" % (width, i) for i in range(first, last + 1))


def lines_of(data):
    return data.split(b"\n")[:-1]


def record_prefix(data, line):
    """True when data is a record of line cut off somewhere."""
    stamp = b"dddd-dd-dd dd:dd:dd"
    template = b'"' + stamp + b'","' + line + b'"\r\n'
    return len(data) <= len(template) and all(
        have == want or (1 <= i <= len(stamp) and want == ord("d") and chr(have).isdigit())
        for i, (have, want) in enumerate(zip(data, template)))


def wait_until(test, what, predicate, timeout=10):
    deadline = time.monotonic() + timeout * SLOW
    while not predicate():
        if time.monotonic() > deadline:
            test.fail("timed out waiting for " + what)
        time.sleep(0.01)


def file_size(path):
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


def descriptors_on(pid, fds, path):
    """Which of the descriptors fds of the process are open on the file.
    (Under a launcher such as valgrind, the launcher may hold the others.)"""
    if not os.path.isdir("/proc/%d/fd" % pid):
        raise unittest.SkipTest("no /proc to look at a process's descriptors")
    target = os.stat(path)
    on = []
    for fd in fds:
        try:
            st = os.stat("/proc/%d/fd/%d" % (pid, fd))
        except FileNotFoundError:
            continue
        if (st.st_dev, st.st_ino) == (target.st_dev, target.st_ino):
            on.append(fd)
    return on


def limit_file_size(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


@harness.posix_only
class StopRequests(E2ECase):
    """Interrupt, terminate and hangup: every line read has its whole record,
    the file is closed, and the process ends by that same signal (which a
    shell shows as 128 + the signal's number)."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def test_idle_run_ends_by_the_signal_with_every_record(self):
        for sig in self.SIGNALS:
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                run = self.live([sig.name + ".csv", "/E"])
                run.send(numbered(1, 3))
                wait_until(self, "three records", lambda: file_bytes(out).count(b"\n") == 3)
                run.wait_for(lambda r: r.stderr.count(b"\n") == 3, 10 * SLOW)
                run.proc.send_signal(sig)
                # The end of the input right behind the request: it must not
                # turn the run into an ordinary one.
                self.assertEqual(run.finish(10 * SLOW), -sig)
                self.assertEqual(records(file_bytes(out)), lines_of(numbered(1, 3)))
                self.assertEqual(run.stdout, b"")
                self.assertEqual(stamp_lines(run.stderr), 3)

    def test_stream_that_never_pauses_stops_on_request(self):
        # `yes` writes short lines far faster than the filter stamps them,
        # into a large pipe: the input is always ready, and the request must
        # still be seen at the next read.
        for sig in self.SIGNALS:
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                gen = subprocess.Popen(["yes", "ab"], stdout=subprocess.PIPE)
                self.addCleanup(gen.wait)
                self.addCleanup(gen.kill)
                fcntl.fcntl(gen.stdout, fcntl.F_SETPIPE_SZ, 1 << 20)
                # Should the request go unseen, the files stop growing at the
                # size limit (the run then ends by SIGXFSZ).
                with open(self.path(sig.name + ".err"), "wb") as errfile:
                    proc = self.live([sig.name + ".csv", "/E"], stdin=gen.stdout,
                                     stdout=subprocess.DEVNULL, stderr=errfile,
                                     preexec_fn=limit_file_size(64 << 20)).proc
                gen.stdout.close()
                wait_until(self, "some records", lambda: file_size(out) > 1 << 20)
                proc.send_signal(sig)
                try:
                    proc.wait(timeout=10 * SLOW)
                except subprocess.TimeoutExpired:
                    pass
                self.assertEqual(proc.returncode, -sig, "the request did not stop the run")
                lines = records(file_bytes(out))
                err = file_bytes(self.path(sig.name + ".err"))
                self.assertEqual(stamp_lines(err), len(lines))
                # The bytes read of a line the stop cut form its record, as
                # at the end of the input.
                self.assertIn(lines[-1], (b"", b"a", b"ab"))
                self.assertEqual(set(lines[:-1]), {b"ab"})

    def test_ignored_request_stays_ignored(self):
        # nohup, and a script's background jobs, hand the run ignored
        # signals: a hangup or Ctrl-C meant for others must not end the log.
        ignored = (signal.SIGINT, signal.SIGHUP)
        for sig in ignored:
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                run = self.live([sig.name + ".csv"], ignored=ignored)
                run.send(b"before\n")
                wait_until(self, "the first record", lambda: file_bytes(out).endswith(b"\n"))
                run.proc.send_signal(sig)
                run.linger(0.2 * SLOW)
                run.send(b"after\n")
                self.assertEqual(run.finish(10 * SLOW), 0)
                self.assertEqual(records(file_bytes(out)), [b"before", b"after"])


# Installs a handler for SIGUSR1 (no SA_RESTART, so a blocked write or wait
# it interrupts fails with EINTR) and counts, at exit, the writes that failed
# with EINTR, the writes that came back short and the waits interrupted.
SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    ssize_t w = real(fd, buf, n);
    if (w < 0 && errno == EINTR)
        interrupted++;
    else if (w >= 0 && (size_t)w < n)
        shortened++;
    return w;
}

int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *t, const sigset_t *mask)
{
    static int (*real)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);
    if (!real)
        real = (int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *))
            dlsym(RTLD_NEXT, "ppoll");
    int r = real(fds, n, t, mask);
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
    subprocess.run([cc, "-shared", "-fPIC", "-O2", "-o", lib, src, "-ldl"], check=True)
    return lib


@harness.posix_only
class InterruptedWrites(E2ECase):
    """Writes cut short or interrupted by signals are finished, not lost:
    standard output and error go to pipes drained slowly, so the program
    spends its time blocked in writes, where a stream of signals lands."""

    LINES = 100000

    def pestered_run(self, signaller, env=None, handler_ready=False):
        data = numbered(1, self.LINES, 6)
        run = self.live(["/E"], env=env, read_size=4096, read_pause=0.001)
        done = threading.Event()

        def pester():
            # The shim's handler is in place once main() has run, which any
            # output shows; a signal before that would end the run.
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
                for i in range(0, len(data), 1 << 19):
                    run.send(data[i:i + (1 << 19)])
                # Then idle, the input still open, so that a wait for input
                # is interrupted too: once nearly every record is out, the
                # program has read everything and waits.
                deadline = time.monotonic() + 300 * SLOW
                while run.received < self.LINES * 56 and time.monotonic() < deadline:
                    time.sleep(0.01)
                time.sleep(0.3 * SLOW)
            except BrokenPipeError:
                pass

        pesterer = threading.Thread(target=pester, daemon=True)
        feeder = threading.Thread(target=feed, daemon=True)
        pesterer.start()
        feeder.start()
        try:
            feeder.join(300 * SLOW)
            code = run.finish(300 * SLOW)
        finally:
            done.set()
            pesterer.join()
        self.assertEqual(code, 0, run.stderr[-300:])
        self.assertEqual(records(run.stdout), lines_of(data))
        self.assertEqual(stamp_lines(run.stderr), self.LINES)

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
        counts = self.path("counts")
        env = harness.base_env(LD_PRELOAD=build_shim(self, self.dir), FAULT_COUNTS=counts)
        self.pestered_run(lambda pid: os.kill(pid, signal.SIGUSR1), env, handler_ready=True)
        interrupted, shortened, waits = map(int, file_bytes(counts).split())
        if harness.LAUNCHER:
            # valgrind and the like deliver signals at moments of their own
            # choosing: that nothing was lost is all that can be asked.
            return
        # The run must really have met what this test is about.
        self.assertGreater(interrupted, 0, "no write failed with EINTR")
        self.assertGreater(shortened, 0, "no write came back short")
        self.assertGreater(waits, 0, "no wait for input was interrupted")


@harness.posix_only
class StandardHandles(E2ECase):
    """The output file never takes the place of a closed standard handle;
    writing to a closed one, or to a terminal that has gone, is an error
    with its report."""

    def run_closed(self, fds, *args):
        streams = {name: CLOSED for fd, name in enumerate(("stdin", "stdout", "stderr"))
                   if fd in fds}
        return self.run_prog(list(args), numbered(1, 3), timeout=30 * SLOW, **streams)

    def test_records_reach_the_file(self):
        # The file would land on the lowest free descriptor, a closed
        # standard one. While the run waits for input, its descriptors show
        # where the file is: on none of the closed standard ones.
        for fds, switches in (((1,), ["/E"]), ((2,), []), ((1, 2), [])):
            with self.subTest(closed=fds):
                # A file of its own: a run a failed case left behind holds
                # the lock on its file.
                name = "out%s.csv" % "".join(map(str, fds))
                out = self.path(name)
                run = self.live([name] + switches,
                                **{("stdout", "stderr")[fd - 1]: CLOSED for fd in fds})
                run.send(numbered(1, 3))
                wait_until(self, "three records", lambda: file_bytes(out).count(b"\n") == 3)
                self.assertEqual(descriptors_on(run.proc.pid, fds, out), [])
                self.assertEqual(run.finish(10 * SLOW), 0)
                self.assertEqual(records(file_bytes(out)), lines_of(numbered(1, 3)))
                if 2 not in fds:
                    self.assertEqual(stamp_lines(run.stderr), 3)

    def test_closed_handle_reports(self):
        # No file and no standard output: the first record cannot be
        # written. No standard input: the file is made, and stays empty.
        for fds, args, code in (((1,), (), 105), ((0,), ("out.csv",), 104)):
            with self.subTest(closed=fds, args=args):
                r = self.run_closed(fds, *args)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, harness.error_report_pattern(code))
                if args:
                    self.assertEqual(file_bytes(self.path("out.csv")), b"")

    def test_terminal_gone(self):
        # Standard output on a terminal whose other side has closed: writes
        # fail with EIO, which is "I/O error 5", not code 5's wording.
        master, slave = os.openpty()
        try:
            run = self.live([], stdout=slave)
        finally:
            os.close(slave)
        run.send(b"one\n")
        seen = b""
        deadline = time.monotonic() + 10 * SLOW
        while b"\n" not in seen and time.monotonic() < deadline:
            seen += os.read(master, 4096)
        os.close(master)
        self.assertIn(b'","one"', seen)
        try:
            run.send(b"two\n")
        except BrokenPipeError:
            pass
        self.assertEqual(run.finish(10 * SLOW), 1)
        self.assertRegex(run.stderr, harness.error_report_pattern(5, message="I/O error 5."))


@harness.posix_only
class OutputFileTroubles(E2ECase):

    def test_file_removed_mid_run_keeps_every_record(self):
        # The name goes, the open file stays: the run goes on writing to it,
        # and a second link shows that nothing was lost.
        out = self.path("out.csv")
        run = self.live(["out.csv"])
        run.send(b"one\n")
        wait_until(self, "the first record", lambda: file_bytes(out).endswith(b"\n"))
        os.link(out, self.path("kept.csv"))
        os.unlink(out)
        run.send(b"two\n")
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(run.stderr, b"")
        self.assertFalse(os.path.exists(out))
        self.assertEqual(records(file_bytes(self.path("kept.csv"))), [b"one", b"two"])

    def mount_small_disk(self):
        mnt = tempfile.mkdtemp(dir=self.dir)
        try:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                           check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            self.skipTest("cannot mount a small tmpfs here (needs root)")
        self.addCleanup(subprocess.run, ["umount", mnt], check=True)
        return mnt

    @harness.needs("root")
    def test_disk_fills_mid_run(self):
        # Lines all at once (the records leave in big blocks) and lines in
        # bursts (each burst's records leave before the next wait).
        lines = numbered(1, 5000, 6)
        for burst in (len(lines), 1200):
            with self.subTest(burst=burst):
                mnt = self.mount_small_disk()
                run = self.live(["out.csv"], cwd=mnt)
                try:
                    for i in range(0, len(lines), burst):
                        run.send(lines[i:i + burst])
                        time.sleep(0.02 * SLOW)
                except BrokenPipeError:
                    pass
                self.assertEqual(run.finish(30 * SLOW), 1)
                self.assertRegex(run.stderr, harness.error_report_pattern(
                    harness.error_code("disk_full")))
                data = file_bytes(os.path.join(mnt, "out.csv"))
                # Every byte that fitted was written: the disk is full, and
                # holds whole records in order and the start of the next.
                self.assertEqual(os.statvfs(mnt).f_bavail, 0)
                whole = data[:data.rfind(b"\n") + 1]
                got = records(whole)
                self.assertGreater(len(got), 1000)
                self.assertEqual(got, lines_of(lines)[:len(got)])
                self.assertTrue(record_prefix(data[len(whole):], b"line %06d" % (len(got) + 1)))


class LongLines(E2ECase):
    """Long lines arrive whole, whatever pieces the pipe cuts them into."""

    def test_long_line_arrives_whole(self):
        line = bytes(range(32, 127)) * ((16 << 20) // 95)
        run = self.live(["out.csv", "/E"])
        for i in range(0, len(line), 999_999):
            run.send(line[i:i + 999_999])
        run.send(b"\r\nshort\n")
        self.assertEqual(run.finish(60 * SLOW), 0)
        self.assertEqual(records(file_bytes(self.path("out.csv"))), [line, b"short"])

    def test_token_pick_on_a_line_of_many_tokens(self):
        # A million tokens on one line, and /X up to the largest n:
        # no cut may cost the length of the line.
        count = 1_000_000
        line = b" ".join(b"t%d" % i for i in range(1, count + 1)) + b"\n"
        for n, want in ((1, b"t1"), (count, b"t%d" % count), (count + 1, b""),
                        (2147483647, b"")):
            with self.subTest(n=n):
                r = self.run_prog(["/X%d" % n], line, timeout=60 * SLOW)
                self.assertExit(r, 0)
                self.assertEqual(records(r.stdout), [want])
