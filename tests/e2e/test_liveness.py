"""A line's record is there for the reader as soon as the line is in,
while the input is still open."""

import os
import select
import time
import tty

import harness
from harness import E2ECase


def records_done(n):
    return lambda live: live.stdout.count(b"\r\n") >= n


class Downstream(E2ECase):

    def test_record_readable_while_input_open(self):
        live = self.live([])
        windows = []
        for i, line in enumerate((b"first", b"second")):
            before = time.time()
            live.send(line + b"\n")
            self.assertTrue(live.wait_for(records_done(i + 1)),
                            "no record for %r while the input is open; "
                            "stdout so far %r" % (line, live.stdout))
            windows.append(harness.window_stamps(before, time.time()))
            self.assertTrue(live.running())
        self.assertEqual(live.finish(), 0)
        # Each stamp lies within the time its line was being handled.
        stamps = harness.record_stamps(live.stdout)
        self.assertEqual(len(stamps), 2)
        for stamp, window in zip(stamps, windows):
            self.assertIn(stamp, window)
        self.assertEqual(live.stdout,
                         harness.expected_output([b"first", b"second"], stamps))
        self.assertEqual(live.stderr, b"")

    def assertStampsAtSecondStarts(self, lines, offset):
        # Sends each line offset seconds into a fresh second and checks that
        # its stamp lies between the send and the record's arrival.
        live = self.live([])
        windows = []
        for n, line in enumerate(lines, 1):
            time.sleep(1 + offset - time.time() % 1)
            before = time.time()
            live.send(line + b"\n")
            self.assertTrue(live.wait_for(records_done(n)))
            windows.append(harness.window_stamps(before, time.time()))
        self.assertEqual(live.finish(), 0)
        stamps = harness.record_stamps(live.stdout)
        self.assertEqual(len(stamps), len(lines))
        for stamp, window in zip(stamps, windows):
            self.assertIn(stamp, window)

    def test_stamp_taken_when_each_line_arrives(self):
        # Each line is sent a millisecond into a fresh second and must carry
        # that second: a stamp taken at start-up, one kept from the line
        # before, or a clock that lags by a tick would give an earlier one.
        self.assertStampsAtSecondStarts([b"x", b"x", b"x"], 0.001)

    def test_echoed_stamp_readable_while_input_open(self):
        live = self.live(["/E", "/F"])
        for n, line in enumerate((b"a", b"b"), 1):
            live.send(line + b"\n")
            self.assertTrue(live.wait_for(
                lambda p: p.stdout.count(b"\r\n") >= n
                and p.stderr.count(b"\r\n") >= n),
                "stdout %r stderr %r" % (live.stdout, live.stderr))
        self.assertEqual(live.finish(), 0)
        stamps = harness.record_stamps(live.stdout)
        self.assertEqual(live.stdout, harness.expected_output(
            [b"a", b"b"], stamps, first_only=True))
        self.assertEqual(live.stderr.split(b"\r\n")[0], stamps[0])

    def test_partial_line_waits_for_its_end(self):
        live = self.live([])
        # No line end yet: nothing to write.
        live.send(b"abc")
        live.linger(0.3)
        self.assertEqual(live.stdout, b"")
        live.send(b"def\n")
        self.assertTrue(live.wait_for(records_done(1)))
        # A CR as the last byte so far: the reader must see what follows.
        live.send(b"gh\r")
        live.linger(0.3)
        self.assertEqual(live.stdout.count(b"\r\n"), 1)
        live.send(b"\n")
        self.assertTrue(live.wait_for(records_done(2)))
        live.send(b"x\r")
        live.linger(0.2)
        live.send(b"y\n")
        self.assertTrue(live.wait_for(records_done(3)))
        self.assertEqual(live.finish(), 0)
        self.assertEqual(live.stdout, harness.expected_output(
            [b"abcdef", b"gh", b"xy"], harness.record_stamps(live.stdout)))

    def test_ctrl_z_ends_the_run_without_end_of_input(self):
        # Nothing after a Ctrl-Z is read, so the run ends although the input
        # pipe stays open.
        for data, lines in ((b"ab\x1a", [b"ab"]), (b"one\n\x1a", [b"one"]),
                            (b"\x1a", [])):
            with self.subTest(input=data):
                live = self.live([])
                live.send(data)
                deadline = time.time() + 5
                while live.running() and time.time() < deadline:
                    live.linger(0.02)
                self.assertFalse(live.running(),
                                 "still waiting for input after Ctrl-Z")
                self.assertEqual(live.finish(), 0)
                self.assertEqual(live.stdout, harness.expected_output(
                    lines, harness.record_stamps(live.stdout)))


class IntoOutputFile(E2ECase):

    def test_record_in_file_before_input_ends(self):
        path = self.path("out.csv")
        live = self.live(["out.csv"])
        for n, line in enumerate((b"one", b"two"), 1):
            live.send(line + b"\r\n")
            data = harness.wait_for_file(
                path, lambda d: d.count(b"\r\n") >= n)
            self.assertTrue(data is not None and data.count(b"\r\n") >= n,
                            "record %d not in the file while the input is "
                            "open: %r" % (n, data))
            self.assertTrue(live.running())
        self.assertEqual(live.finish(), 0)
        self.assertEqual(live.stdout, b"")
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(data, harness.expected_output(
            [b"one", b"two"], harness.record_stamps(data)))


@harness.posix_only
class OnATerminal(E2ECase):

    def test_stamp_and_record_of_each_line_leave_together(self):
        # On a terminal every line end is written at once. Standard output
        # and standard error share one terminal here, and the three lines
        # come in one burst: kept in blocks until the next read, the three
        # stamps would come first and the three records after them.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        tty.setraw(slave)     # what the program writes, unchanged
        try:
            live = self.live(["/E"], stdout=slave, stderr=slave)
        finally:
            os.close(slave)
        live.send(b"one\ntwo\nthree\n")
        seen = b""
        deadline = time.monotonic() + harness.DEFAULT_TIMEOUT
        while seen.count(b"\n") < 6 and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                seen += os.read(master, 4096)
        self.assertEqual(live.finish(), 0)
        pieces = [p + b"\r\n" for p in seen.split(b"\r\n")[:-1]]
        self.assertEqual([p.startswith(b'"') for p in pieces],
                         [False, True] * 3, seen)
        self.assertEqual(harness.records(b"".join(pieces[1::2])),
                         [b"one", b"two", b"three"])
        self.assertEqual(harness.stamp_lines(b"".join(pieces[0::2])), 3)
