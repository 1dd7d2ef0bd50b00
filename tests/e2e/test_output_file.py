"""The output file named by the first plain parameter."""

import os
import select
import stat
import threading
import time

import harness
from harness import CLOSED, E2ECase


def read(path):
    with open(path, "rb") as f:
        return f.read()


class OutputFile(E2ECase):

    def test_records_go_to_the_file(self):
        # The first plain parameter names the file wherever it stands;
        # further plain parameters are ignored, and so are empty arguments.
        cases = [
            (["out.csv"], "out.csv"),
            (["/E", "out.csv", "/F"], "out.csv"),
            (["out.csv", "second.csv"], "out.csv"),
            (["", "out.csv"], "out.csv"),
            (["my log.csv"], "my log.csv"),
        ]
        for args, name in cases:
            with self.subTest(args=args):
                for leftover in os.listdir(self.dir):
                    os.unlink(self.path(leftover))
                r = self.run_prog(args, b"one\r\ntwo\r\n")
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(os.listdir(self.dir), [name])
                window = harness.window_stamps(r.before, r.after)
                stamps = self.assertRecords(read(self.path(name)),
                                            [b"one", b"two"], window,
                                            first_only="/F" in args)
                if "/E" in args:
                    self.assertEqual(len(r.stderr.split(b"\r\n")), 3)
                    self.assertEqual(r.stderr.split(b"\r\n")[0], stamps[0])
                else:
                    self.assertEqual(r.stderr, b"")

    def test_existing_file_truncated(self):
        with open(self.path("out.csv"), "wb") as f:
            f.write(b"old contents, much longer than the new ones\r\n" * 100)
        r = self.run_prog(["out.csv"], b"new\n")
        self.assertExit(r, 0)
        self.assertRecords(read(self.path("out.csv")), [b"new"],
                           harness.window_stamps(r.before, r.after))

    def test_empty_input_leaves_empty_file(self):
        for existing in (None, b"old\r\n"):
            for data in (b"", b"\x1a"):
                with self.subTest(existing=existing, input=data):
                    path = self.path("out.csv")
                    if os.path.exists(path):
                        os.unlink(path)
                    if existing is not None:
                        with open(path, "wb") as f:
                            f.write(existing)
                    r = self.run_prog(["out.csv"], data)
                    self.assertExit(r, 0)
                    self.assertEqual(r.stdout, b"")
                    self.assertEqual(r.stderr, b"")
                    self.assertEqual(read(path), b"")

    def test_file_created_before_input_arrives(self):
        proc = self.live(["out.csv"])
        self.assertIsNotNone(
            harness.wait_for_file(self.path("out.csv"), lambda d: True),
            "output file not created while waiting for input")
        self.assertEqual(read(self.path("out.csv")), b"")
        self.assertEqual(proc.finish(), 0)

    @harness.posix_only
    def test_created_with_umask_applied(self):
        for mask, mode in ((0o022, 0o644), (0o077, 0o600), (0o000, 0o666)):
            with self.subTest(umask=oct(mask)):
                name = "out%o.csv" % mask
                r = self.run_prog([name], b"x\n",
                                  preexec_fn=lambda m=mask: os.umask(m))
                self.assertExit(r, 0)
                got = stat.S_IMODE(os.stat(self.path(name)).st_mode)
                self.assertEqual(oct(got), oct(mode))

    def test_second_writer_refused(self):
        path = self.path("out.csv")
        first = self.live(["out.csv"])
        first.send(b"first\n")
        data = harness.wait_for_file(path, lambda d: d.endswith(b"\r\n"))
        self.assertTrue(data and data.endswith(b'"first"\r\n'),
                        "first run's record not in the file: %r" % data)
        # The first run still has its input open and the file locked.
        r = self.run_prog(["out.csv"], b"second\n")
        self.assertReport(r, harness.error_code("file_locked"))
        self.assertEqual(r.stdout, b"")
        self.assertEqual(read(path), data, "second run changed the file")
        self.assertTrue(first.running())
        first.send(b"more\n")
        self.assertEqual(first.finish(), 0)
        self.assertEqual(first.stdout, b"")
        stamps = harness.record_stamps(read(path))
        self.assertEqual(read(path), harness.expected_output(
            [b"first", b"more"], stamps))

    def test_file_free_again_after_run(self):
        r1 = self.run_prog(["out.csv"], b"one\n")
        self.assertExit(r1, 0)
        r2 = self.run_prog(["out.csv"], b"two\n")
        self.assertExit(r2, 0)
        self.assertRecords(read(self.path("out.csv")), [b"two"],
                           harness.window_stamps(r2.before, r2.after))

    @harness.posix_only
    def test_fifo_as_output_file(self):
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        got = {}

        def reader():
            with open(fifo, "rb") as f:
                got["data"] = f.read()

        t = threading.Thread(target=reader, daemon=True)
        t.start()
        try:
            r = self.run_prog(["pipe"], b"a\nb\n")
        finally:
            # The program has ended: its end of the FIFO is closed.
            t.join(2)
            if t.is_alive():
                # Let the reader's open return so the thread can end.
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                t.join(1)
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b"")
        self.assertRecords(got.get("data", b""), [b"a", b"b"],
                           harness.window_stamps(r.before, r.after))

    def test_null_device_as_output_file(self):
        r = self.run_prog([harness.null_device(self.dir)], b"a\nb\n")
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr, b"")

    @harness.posix_only
    def test_file_never_takes_a_closed_standard_handle(self):
        # Standard error is closed, so the lowest free descriptor is 2. The
        # output file must not land there and take in the echoed stamps:
        # writing them fails (exit 1), and the file holds records only.
        r = self.run_prog(["/E", "out.csv"], b"a\n", stderr=CLOSED)
        self.assertExit(r, 1)
        self.assertEqual(r.stdout, b"")
        data = read(self.path("out.csv"))
        if data:
            self.assertRecords(data, [b"a"],
                               harness.window_stamps(r.before, r.after))

    @harness.posix_only
    def test_last_write_to_file_checked(self):
        # The output file is a FIFO whose reader leaves before the input
        # ends: the last record can only be written when the file is
        # closed, and that failure is reported like any other.
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            live = self.live(["pipe"])
            live.send(b"first\n")
            got = b""
            deadline = time.time() + 5
            while not got.endswith(b"\r\n") and time.time() < deadline:
                select.select([reader], [], [], 0.1)
                try:
                    got += os.read(reader, 4096)
                except BlockingIOError:
                    pass
            self.assertTrue(got.endswith(b'"first"\r\n'), got)
            live.send(b"last")
        finally:
            os.close(reader)
        rc = live.finish()
        self.assertEqual(rc, 1, "stderr %r" % live.stderr)
        self.assertRegex(live.stderr, harness.error_report_pattern(
            harness.error_code("reader_gone")))


class StandardOutputKinds(E2ECase):

    def test_regular_file_as_standard_output(self):
        with open(self.path("stdout.txt"), "wb") as f:
            r = self.run_prog([], b"a\nb\n", stdout=f)
        self.assertExit(r, 0)
        self.assertRecords(read(self.path("stdout.txt")), [b"a", b"b"],
                           harness.window_stamps(r.before, r.after))
