"""What a parent hands over: output handles left non-blocking, closed
standard handles, a terminal that goes away.

Under a launcher such as valgrind the program runs many times slower, so
every wait here is SLOW times longer then."""

import fcntl
import json
import os
import struct
import termios
import time
import tty
import unittest

import harness
from harness import (CLOSED, SLOW, TERMINAL, E2ECase, file_bytes, lines_of, numbered, records,
                     stamp_lines, wait_until)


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


@harness.posix_only
class NonBlockingOutput(E2ECase):
    """A parent that leaves the output handles non-blocking (Node.js, some
    CI runners): a full handle is waited for, never an error."""

    def test_pipes_left_non_blocking(self):
        # A few blocks each way, each more than its pipe takes.
        data = numbered(1, 20000, 7)
        # Readers slower than the program, so that both pipes fill up.
        run = self.live(["/E"], non_blocking=(1, 2), read_size=4096, read_pause=0.0005)
        run.feed(data)
        self.assertEqual(run.finish(120 * SLOW), 0, run.stderr[-200:])
        self.assertEqual(records(run.stdout), lines_of(data))
        self.assertEqual(stamp_lines(run.stderr), 20000)

    def test_terminal_left_non_blocking(self):
        # Records and stamps share one terminal, each written at its line
        # end: they alternate, whole, and nothing is cut or lost.
        # Ten times what fills the terminal's buffer.
        data = numbered(1, 5000, 7)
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

    def test_terminal_input_hung_up_is_its_end(self):
        # Standard input on a terminal whose other side closes (a serial
        # line, an ssh session): the read answers EIO, which ends the input
        # as its end does, the unfinished line its last record.
        for args in ([], ["/J"]):
            with self.subTest(args=args):
                master, slave = os.openpty()
                tty.setraw(slave)     # "abc" is read without its line end
                try:
                    run = self.live(args, stdin=slave)
                    os.write(master, b"one\nabc")
                    # Read by the program: nothing waits in the terminal.
                    wait_until(self, "the bytes read", lambda: struct.unpack(
                        "i", fcntl.ioctl(slave, termios.FIONREAD, b"\0" * 4))[0] == 0)
                    wait_until(self, "the first record", lambda: run.stdout.count(b"\n") == 1)
                finally:
                    os.close(master)
                    os.close(slave)
                self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
                self.assertEqual(run.stderr, b"")
                if args:
                    self.assertEqual([json.loads(rec)["line"] for rec in run.stdout.split(b"\r\n")[:-1]],
                                     ["one", "abc"])
                else:
                    self.assertEqual(records(run.stdout), [b"one", b"abc"])
