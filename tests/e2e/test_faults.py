"""Faults the filter must come through without losing a record, and those
a hostile parent, user or system brings: stop requests (also while a write
is blocked, or while the reader dies of the same Ctrl-C), interrupted and
short writes, handles left non-blocking, closed standard handles, an
output file removed, truncated, shared or read as input, runs appending to
one file, a disk filling up mid-run, file size and address space limits,
long lines and the memory they leave behind.

Under a launcher such as valgrind the program runs many times slower, so
every wait here is SLOW times longer then."""

import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import harness
from harness import (CLOSED, HANDED, SLOW, TERMINAL, E2ECase, file_bytes, record_start,
                     records, split_records, stamp_lines)


def numbered(first, last, width=0):
    return b"".join(b"line %0*d\n" % (width, i) for i in range(first, last + 1))


def lines_of(data):
    return data.split(b"\n")[:-1]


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


def sanitized():
    """True for a build with AddressSanitizer, whose shadow memory and
    quarantine make address-space limits and resident sizes meaningless."""
    with open(harness.PROGRAM, "rb") as f:
        return b"__asan_init" in f.read()


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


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


def stalled_writer(test, args, non_blocking=False):
    """Starts the program with its standard output a pipe nobody reads and
    input that keeps coming; answers the run and the read end once a
    write has stalled."""
    run = test.live(args, stdout=HANDED, non_blocking=(1,) if non_blocking else ())
    out_r = run.take_end(1)
    test.addCleanup(os.close, out_r)
    run.feed(numbered(1, 400000, 7))
    # The pipe is full once it stops growing.
    last = -1
    while True:
        time.sleep(0.2 * SLOW)
        now = int.from_bytes(fcntl.ioctl(out_r, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
        if now == last and now > 0:
            return run, out_r
        last = now


def read_to_end(fd):
    chunks = []
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


@harness.posix_only
class StopWhileWriteBlocks(E2ECase):
    """A stalled reader must not hold off a stop request: the run ends by
    the signal within a second, and what was written stays written."""

    def test_stop_ends_a_stalled_write(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for non_blocking in (False, True):
                with self.subTest(signal=sig.name, non_blocking=non_blocking):
                    run, out_r = stalled_writer(self, [], non_blocking)
                    self.assertTrue(run.running(), "the program ended early")
                    run.proc.send_signal(sig)
                    # Half a second of grace for the output; twice the
                    # second allowed, for a loaded machine.
                    self.assertEqual(run.finish(2 * SLOW), -sig)
                    self.assertEqual(run.stderr, b"")
                    written, rest = split_records(read_to_end(out_r))
                    lines = [line for _, line in written]
                    self.assertGreater(len(lines), 1000)
                    self.assertEqual(lines, lines_of(numbered(1, len(lines), 7)))
                    # A write the stop cut short leaves the start of a record.
                    self.assertTrue(record_start(rest, b"line %07d" % (len(lines) + 1)), rest)


@harness.posix_only
class StopWithTheReader(E2ECase):
    """Ctrl-C (or a hangup) to a whole pipeline: the reader dies of it too,
    and the program's next write fails. That failure is the stop's doing:
    the run ends by the signal, without a report."""

    READER = ("import os, signal, time\n"
              "signal.signal(signal.SIGINT, signal.SIG_DFL)\n"
              "while os.read(0, 4096):\n"
              "    time.sleep(0.001)\n")

    def handed_on(self, run, cmd, group):
        """Starts cmd in the group, reading what run writes."""
        end = run.take_end(1)
        try:
            return self.start(cmd, stdin=end, stdout=subprocess.DEVNULL,
                              process_group=group)
        finally:
            os.close(end)

    def test_pipeline_stopped_as_a_whole(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                gen = self.start(["yes", "line"], stdin=subprocess.DEVNULL, stdout=HANDED,
                                 process_group=0)
                group = gen.proc.pid
                gen_out = gen.take_end(1)
                try:
                    prog = self.live([], stdin=gen_out, stdout=HANDED, process_group=group)
                finally:
                    os.close(gen_out)
                reader = self.handed_on(prog, [sys.executable, "-c", self.READER], group)
                time.sleep(0.5 * SLOW)
                self.assertTrue(prog.running(), "the program ended early")
                os.killpg(group, sig)
                code = prog.finish(5 * SLOW)
                self.assertEqual(reader.wait(5 * SLOW), -sig)
                self.assertEqual((code, prog.stderr), (-sig, b""))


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

ssize_t read(int fd, void *buf, size_t n)
{
    static ssize_t (*real)(int, void *, size_t);
    if (!real)
        real = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    ssize_t r = real(fd, buf, n);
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
class NonBlockingOutput(E2ECase):
    """A parent that leaves the output handles non-blocking (Node.js, some
    CI runners): a full handle is waited for, never an error."""

    def test_pipes_left_non_blocking(self):
        data = numbered(1, 200000, 7)
        # Readers slower than the program, so that both pipes fill up.
        run = self.live(["/E"], non_blocking=(1, 2), read_size=4096, read_pause=0.0005)
        run.feed(data)
        self.assertEqual(run.finish(120 * SLOW), 0, run.stderr[-200:])
        self.assertEqual(records(run.stdout), lines_of(data))
        self.assertEqual(stamp_lines(run.stderr), 200000)

    def test_terminal_left_non_blocking(self):
        # Records and stamps share one terminal, each written at its line
        # end: they alternate, whole, and nothing is cut or lost.
        data = numbered(1, 20000, 7)
        run = self.live(["/E"], stdout=TERMINAL, stderr=TERMINAL, non_blocking=(1, 2),
                        read_size=1024, read_pause=0.0005)
        run.feed(data)
        self.assertEqual(run.finish(120 * SLOW), 0, run.stdout[-200:])
        self.assertEqual([line for _, line in harness.parse_echoed(run.stdout)],
                         lines_of(data))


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

    def writing(self):
        """A run writing to out.csv, which holds its first record: the run
        and the file's path."""
        out = self.path("out.csv")
        run = self.live(["out.csv"])
        run.send(b"one\n")
        wait_until(self, "the first record", lambda: file_bytes(out).endswith(b"\n"))
        return run, out

    def test_file_removed_mid_run_keeps_every_record(self):
        # The name goes, the open file stays: the run goes on writing to it,
        # and a second link shows that nothing was lost.
        run, out = self.writing()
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
                self.assertTrue(record_start(data[len(whole):], b"line %06d" % (len(got) + 1)))

    def test_truncated_under_the_run(self):
        # `: > log`, or logrotate's copytruncate: the next record lands at
        # the new end of the file, with no hole of NUL bytes before it.
        run, out = self.writing()
        with open(out, "r+b") as f:
            f.truncate(0)
        run.send(b"two\n")
        wait_until(self, "the second record", lambda: file_bytes(out).endswith(b"\n"))
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(records(file_bytes(out)), [b"two"])

    def test_device_or_fifo_shared_by_two_runs(self):
        # Only a regular file is locked: two runs may write to the null
        # device or to one FIFO, as two shell redirections may.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        cat = subprocess.Popen(["cat", "fifo"], cwd=self.dir, stdout=subprocess.PIPE)
        self.addCleanup(cat.wait)
        for name in (harness.null_device(self.dir), "fifo"):
            with self.subTest(name=name):
                first = self.live([name, "/E"])
                first.send(b"first\n")
                self.assertTrue(first.wait_for(lambda r: r.stderr.endswith(b"\n"), 10 * SLOW))
                second = self.run_prog([name], b"second\n", timeout=10 * SLOW)
                self.assertExit(second, 0)
                self.assertEqual(second.stderr, b"")
                self.assertEqual(first.finish(10 * SLOW), 0)
        self.assertEqual(records(cat.communicate(timeout=10 * SLOW)[0]), [b"first", b"second"])

    def test_input_is_the_output_file(self):
        # The run would empty its own input, or read its own records for
        # ever: it is refused, and the file left as it was, whatever name
        # leads to it.
        old = b"old contents\r\n" * 50
        with open(self.path("f.csv"), "wb") as f:
            f.write(old)
        os.link(self.path("f.csv"), self.path("link.csv"))
        os.symlink("f.csv", self.path("sym.csv"))
        self.assertOwnInputRefused(["f.csv", "link.csv", "sym.csv"])


@harness.posix_only
class WritersOnOneFile(E2ECase):
    """Runs appending to one file (`>>`): every write holds whole records,
    so none is torn by another run's writes."""

    def test_appending_runs_keep_records_whole(self):
        count = 1000000 if not harness.LAUNCHER else 20000
        tags = (b"A", b"B", b"C")
        out = self.path("all.csv")
        for tag in tags:
            # Lines of 20 bytes: the records of one read of input fill
            # more than a block, and the block fills up inside a line.
            with open(self.path(tag.decode()), "wb") as f:
                f.write(b"".join(b"%s%07d............\n" % (tag, i) for i in range(count)))
        # Each run waits at a gate, a line on a pipe, so that all write at
        # once.
        gate_r, gate_w = os.pipe()
        prefix = ["sh", "-c", 'read go <&%d && exec "$@"' % gate_r, "sh"]
        runs = []
        for tag in tags:
            with open(self.path(tag.decode()), "rb") as src, open(out, "ab") as dst:
                runs.append(self.live([], stdin=src, stdout=dst, prefix=prefix,
                                      pass_fds=(gate_r,)))
        os.close(gate_r)
        os.write(gate_w, b"\n" * len(tags))
        os.close(gate_w)
        for run in runs:
            self.assertEqual(run.finish(60 * SLOW), 0, run.stderr)
        lines = records(file_bytes(out))
        for tag in tags:
            mine = [l for l in lines if l.startswith(tag)]
            self.assertEqual(mine, [b"%s%07d............" % (tag, i) for i in range(count)])


@harness.posix_only
class Limits(E2ECase):

    def test_file_size_limit_is_a_write_error(self):
        # ulimit -f: the write beyond the limit fails (EFBIG) and the run
        # ends with its report, where SIGXFSZ would have killed it.
        limit = 100000
        data = numbered(1, 10000, 7)
        r = self.run_prog(["out.csv"], data, preexec_fn=limit_file_size(limit),
                          timeout=30 * SLOW)
        self.assertEqual((r.returncode, r.stdout), (1, b""), r.stderr)
        self.assertRegex(r.stderr, harness.error_report_pattern(27))
        written = file_bytes(self.path("out.csv"))
        self.assertEqual(len(written), limit)
        whole, rest = split_records(written)
        lines = [line for _, line in whole]
        self.assertEqual(lines, lines_of(data)[:len(lines)])
        self.assertLess(len(rest), 40)

    def test_out_of_memory_is_reported(self):
        # A line larger than the address space allows: the report, exit 1,
        # and every record before it written.
        if harness.LAUNCHER or sanitized():
            self.skipTest("a launcher or a sanitizer needs more address space than the limit")
        limit = 96 << 20

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        probe = self.run_prog([], b"probe\n", preexec_fn=limited)
        if probe.returncode != 0:
            self.skipTest("the program does not start within %d MiB here" % (limit >> 20))
        r = self.run_prog([], b"one\ntwo\n" + b"x" * (2 * limit) + b"\nthree\n",
                          preexec_fn=limited, timeout=60)
        self.assertEqual(records(r.stdout), [b"one", b"two"])
        self.assertExit(r, 1)
        self.assertRegex(r.stderr, re.compile(
            rb"\AException EOutOfMemory in module " + re.escape(harness.MODULE_NAME.encode())
            + rb" at [0-9A-F]{8}\.\r\nOut of memory\.\r\n\r\n\Z"))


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


@harness.posix_only
class MemoryAfterALongLine(E2ECase):

    def test_long_line_gives_its_memory_back(self):
        # After a line of 64 MiB the run goes back to its few MiB.
        if harness.LAUNCHER or sanitized():
            self.skipTest("a launcher or a sanitizer keeps freed memory resident")
        if not os.path.exists("/proc/self/status"):
            self.skipTest("no /proc")
        out = self.path("out.csv")
        run = self.live(["out.csv"])
        line = b"y" * (64 << 20)
        for i in range(0, len(line), 1 << 20):
            run.send(line[i:i + (1 << 20)])
        run.send(b"\nshort\n")
        wait_until(self, "two records", lambda: file_bytes(out).endswith(b'"short"\r\n'), 30)
        kib = resident_kib(run.proc.pid)
        self.assertLess(kib, 24 << 10, "%d KiB resident after the long line" % kib)
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(records(file_bytes(out)), [line, b"short"])
