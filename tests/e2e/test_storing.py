"""Exit 0 means stored, and a stop request hides only what it explains.

A regular output file, and standard output that is one, is synced before
the run says it is done (strace shows the order; a loop device on a full
tmpfs makes the sync fail). A stop request that comes with a line pending
ends the run by the signal when the record's write fails for the stop's
own reasons (the reader died of the same Ctrl-C, the terminal hung up),
and with the report otherwise (a full disk, the size limit)."""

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
import time

import harness
from harness import HANDED, SLOW, E2ECase, file_bytes, record_start, records


def limit_file_size(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def unread(fd):
    """Bytes waiting in the pipe that fd reads."""
    return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)


@harness.posix_only
class StopWithAFailingWrite(E2ECase):
    """The line "pending" has come without its LF when the request comes:
    its record is written at the stop, and that write fails."""

    def stop_with_a_line_pending(self, sig, args=(), before_stop=None, **streams):
        """The run's exit code once sig came with a line pending."""
        r, w = os.pipe()
        watch = os.dup(r)       # shows when the run has read the line
        try:
            run = self.live(list(args), stdin=r, **streams)
        finally:
            os.close(r)
        self.addCleanup(os.close, w)
        self.addCleanup(os.close, watch)
        self.stderr = lambda: run.stderr
        os.write(w, b"pending")
        deadline = time.monotonic() + 10 * SLOW
        while unread(watch) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(unread(watch), 0, "the run did not read the line")
        time.sleep(0.1 * SLOW)
        if before_stop:
            before_stop(run)
        run.proc.send_signal(sig)
        return run.finish(10 * SLOW)

    def test_full_disk_and_size_limit_are_reported(self):
        with open("/dev/full", "wb") as full:
            code = self.stop_with_a_line_pending(signal.SIGTERM, stdout=full)
        self.assertEqual(code, 1)
        self.assertRegex(self.stderr(), harness.error_report_pattern(101))
        # The file, ten bytes short of its limit, takes ten bytes of the
        # record and refuses the rest. (A limit that leaves room for a
        # launcher's own files.)
        limit = 100000
        held = b"x" * (limit - 11) + b"\n"
        with open(self.path("out.csv"), "wb") as f:
            f.write(held)
        code = self.stop_with_a_line_pending(signal.SIGTERM, ["/A", "out.csv"],
                                             preexec_fn=limit_file_size(limit))
        self.assertEqual(code, 1)
        self.assertRegex(self.stderr(), harness.error_report_pattern(27))
        written = file_bytes(self.path("out.csv"))
        self.assertEqual((len(written), written[:len(held)]), (limit, held))
        self.assertTrue(record_start(written[len(held):], b"pending"), written[-20:])

    def test_reader_gone_ends_by_the_signal(self):
        # A pipe whose reader went, as the same Ctrl-C kills it: no report.
        code = self.stop_with_a_line_pending(
            signal.SIGTERM, stdout=HANDED, before_stop=lambda run: os.close(run.take_end(1)))
        self.assertEqual((code, self.stderr()), (-signal.SIGTERM, b""))

    def test_hung_up_terminal_ends_by_the_signal(self):
        # A closed terminal window: its other side goes, then the hangup
        # comes. No report.
        master, slave = os.openpty()
        try:
            code = self.stop_with_a_line_pending(
                signal.SIGHUP, stdout=slave, before_stop=lambda run: os.close(master))
        finally:
            os.close(slave)
        self.assertEqual((code, self.stderr()), (-signal.SIGHUP, b""))


def strace_events(log):
    """(call, path) of each write, sync and close strace saw, in order,
    from a log written with -y (which names each descriptor's file)."""
    calls = re.compile(r"^\d+\s+(\w+)\(\d+<([^>]*)>")
    events = []
    with open(log) as f:
        for line in f:
            m = calls.match(line)
            if m:
                events.append((m.group(1), m.group(2)))
    return events


SYNCS = ("fsync", "fdatasync")
WRITES = ("write", "writev", "pwrite64", "pwritev", "pwritev2")


def strace_prefix(log):
    return harness.strace_prefix(log, "-f", "-qq", "-y", "-e", "trace=" + ",".join(WRITES + SYNCS + ("close",)))


class SyncBeforeClose(E2ECase):
    """strace shows every file's last write, its sync and its close, in that
    order; pipes and devices are not synced."""

    def traced(self, args, input, **kw):
        log = self.path("strace.log")
        r = self.run_prog(args, input, prefix=strace_prefix(log), timeout=60 * SLOW, **kw)
        self.assertExit(r, 0)
        return strace_events(log)

    def assertSyncedThenClosed(self, events, path):
        path = os.path.realpath(path)
        calls = [c for c, p in events if p == path]
        self.assertTrue(any(c in SYNCS for c in calls), "no sync of %s: %r" % (path, calls))
        last_sync = max(i for i, c in enumerate(calls) if c in SYNCS)
        last_write = max(i for i, c in enumerate(calls) if c in WRITES)
        self.assertLess(last_write, last_sync, "written after its sync: %r" % calls)
        self.assertIn("close", calls[last_sync:], "not closed after its sync: %r" % calls)

    @harness.needs("strace")
    def test_output_file_and_redirected_output(self):
        events = self.traced(["out.csv"], b"a\nb\n")
        self.assertSyncedThenClosed(events, self.path("out.csv"))
        # The shell's file stays open after the run: synced after its last
        # write, no close needed.
        with open(self.path("log.csv"), "wb") as out:
            events = self.traced([], b"a\nb\n", stdout=out)
        calls = [c for c, p in events if p == os.path.realpath(self.path("log.csv"))]
        self.assertIn(calls[-1], SYNCS, calls)
        self.assertEqual(records(file_bytes(self.path("log.csv"))), [b"a", b"b"])

    @harness.needs("strace")
    def test_pipes_and_devices_are_not_synced(self):
        with open(os.devnull, "wb") as null:
            for name, kw in (("pipe", {}), ("null device", {"stdout": null})):
                with self.subTest(name):
                    events = self.traced([], b"a\n", **kw)
                    self.assertEqual([e for e in events if e[0] in SYNCS], [])

    @harness.needs("faketime", "strace")
    def test_each_day_synced_and_closed_before_the_next(self):
        # The clock runs from 23:59:58: lines until the next day's file
        # comes.
        start = 1798070398      # 2026-12-23 23:59:58 UTC
        log = self.path("strace.log")
        run = self.live(["/N", "d-%Y-%m-%d.csv"], env=harness.base_env(FAKETIME_FMT="%s"),
                        prefix=strace_prefix(log) + harness.faketime_prefix("@%d" % start))
        day1, day2 = self.path("d-2026-12-23.csv"), self.path("d-2026-12-24.csv")
        deadline = time.monotonic() + 20 * SLOW
        while not file_bytes(day2) and time.monotonic() < deadline:
            run.send(b"a line\n")
            time.sleep(0.2)
        self.assertEqual(run.finish(30 * SLOW), 0, run.stderr)
        self.assertTrue(file_bytes(day1) and file_bytes(day2))
        events = strace_events(log)
        for day in (day1, day2):
            self.assertSyncedThenClosed(events, day)
        # The earlier day synced and closed before the next is written.
        paths = [p for _, p in events]
        last_of_day1 = len(paths) - 1 - paths[::-1].index(os.path.realpath(day1))
        self.assertEqual(events[last_of_day1][0], "close")
        self.assertLess(last_of_day1, paths.index(os.path.realpath(day2)))


def loop_disk(case):
    """A folder on a file system whose every block the system takes for
    free, on a loop device backed by a sparse image on a tmpfs that is
    nearly full: writes land in the cache, and fail when written back."""
    for tool in ("losetup", "mkfs.ext2"):
        if not shutil.which(tool):
            case.skipTest("needs " + tool)
    top = tempfile.mkdtemp(dir=case.dir)
    back, mnt = os.path.join(top, "back"), os.path.join(top, "fs")
    os.mkdir(back)
    os.mkdir(mnt)

    def sh(*cmd):
        return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.strip()
    try:
        sh("mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", back)
    except (OSError, subprocess.CalledProcessError):
        case.skipTest("cannot mount a tmpfs here (needs root)")
    case.addCleanup(sh, "umount", back)
    image = os.path.join(back, "image")
    with open(image, "wb") as f:
        f.truncate(64 << 20)
    sh("mkfs.ext2", "-q", "-F", image)
    dev = sh("losetup", "-f", "--show", image)
    case.addCleanup(sh, "losetup", "-d", dev)
    sh("mount", dev, mnt)
    case.addCleanup(sh, "umount", mnt)
    return mnt


class SyncFailure(E2ECase):
    """The write-back fails after every write succeeded: the sync says so,
    and the run reports it as a failed close, exit 1."""

    LINES = b"".join(b"line %06d of the records the disk cannot keep\n" % i
                     for i in range(100000))

    @harness.needs("root")
    def test_failed_write_back_is_reported(self):
        for name in ("output file", "redirected output"):
            with self.subTest(name):
                mnt = loop_disk(self)
                if name == "output file":
                    r = self.run_prog(["out.csv"], self.LINES, cwd=mnt, timeout=60 * SLOW)
                else:
                    with open(os.path.join(mnt, "out.csv"), "wb") as out:
                        r = self.run_prog([], self.LINES, cwd=mnt, stdout=out, timeout=60 * SLOW)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(
                    any(re.match(harness.error_report_pattern(code, message=msg), r.stderr)
                        for code, msg in ((101, None), (5, "I/O error 5."))), r.stderr)
