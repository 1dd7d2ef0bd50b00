"""Failures: the report on standard error, byte for byte, and exit code 1."""

import os
import shutil
import subprocess

import harness
from harness import E2ECase, HOLD, CLOSED


def dev(name, cwd):
    # A name starting with '/' is a switch, so devices are named relatively.
    return os.path.relpath(name, cwd)


class OpenFailures(E2ECase):
    """The output file cannot be created: reported before any input is
    read, so standard input is left open and never reaches its end."""

    def test_reports(self):
        os.mkdir(self.path("adir"))
        cases = [
            ("directory", ["adir"]),
            ("directory", ["/E", "adir", "/F"]),
            ("missing_dir", [os.path.join("no-such-dir", "out.csv")]),
        ]
        for case, args in cases:
            with self.subTest(case=case, args=args):
                r = self.run_prog(args, stdin=HOLD)
                self.assertReport(r, harness.error_code(case))
                self.assertEqual(r.stdout, b"")
        self.assertEqual(sorted(os.listdir(self.dir)), ["adir"])
        self.assertEqual(os.listdir(self.path("adir")), [])

    def test_report_names_the_program_file(self):
        # The module name is the program file's own name, whatever it is.
        base, ext = os.path.splitext(harness.MODULE_NAME)
        copy = self.path("renamed-stamper" + ext)
        shutil.copy2(harness.PROGRAM, copy)
        os.mkdir(self.path("adir"))
        r = self.run_prog(["adir"], stdin=HOLD, program=copy)
        self.assertReport(r, harness.error_code("directory"),
                          module="renamed-stamper" + ext)


class WriteFailures(E2ECase):

    def test_disk_full_output_file(self):
        for data in (b"a\n", b"a", b"a\nb\nc\n" * 1000):
            with self.subTest(input=data[:10], size=len(data)):
                r = self.run_prog([dev("/dev/full", self.dir)], data)
                self.assertReport(r, harness.error_code("disk_full"))
                self.assertEqual(r.stdout, b"")

    def test_disk_full_standard_output(self):
        with open("/dev/full", "wb") as full:
            r = self.run_prog([], b"a\nb\n", stdout=full)
        self.assertReport(r, harness.error_code("disk_full"))

    def test_reader_gone_before_the_last_record(self):
        # The last line has no LF, so its record is made only when the input
        # ends; by then nobody reads standard output. The write that fails
        # is the last one, and it is checked like every other.
        out_r, out_w = os.pipe()
        try:
            prog = self.live([], stdout=out_w)
        finally:
            os.close(out_w)
        prog.send(b"last")
        os.close(out_r)
        rc = prog.finish()
        self.assertEqual(rc, 1, "exit code (a negative one is a signal); "
                         "stderr %r" % prog.stderr[:300])
        self.assertRegex(prog.stderr, harness.error_report_pattern(
            harness.error_code("reader_gone")))

    def test_reader_goes_away(self):
        # Standard output is a pipe whose reader takes one line and exits,
        # while plenty of input is still to come.
        data = b"".join(b"line %06d with some padding\n" % i
                        for i in range(200000))
        with open(self.path("in.txt"), "wb") as f:
            f.write(data)
        out_r, out_w = os.pipe()
        with open(self.path("in.txt"), "rb") as src:
            try:
                prog = self.live([], stdin=src, stdout=out_w)
            finally:
                os.close(out_w)
        try:
            head = subprocess.Popen(["head", "-n", "1"], stdin=out_r,
                                    stdout=subprocess.PIPE)
        finally:
            os.close(out_r)
        try:
            first, _ = head.communicate(timeout=harness.DEFAULT_TIMEOUT)
        finally:
            if head.poll() is None:
                head.kill()
                head.wait()
        rc = prog.finish()
        err = prog.stderr
        self.assertRegex(first, rb'\A"[^"]+","line 000000 with some padding"\r\n\Z')
        self.assertEqual(rc, 1, "exit code (a negative one is a signal); "
                         "stderr %r" % err[:300])
        self.assertRegex(err, harness.error_report_pattern(
            harness.error_code("reader_gone")))


class ReadFailures(E2ECase):

    def test_standard_input_not_open(self):
        for args in ([], ["/E"], ["/F"]):
            with self.subTest(args=args):
                r = self.run_prog(args, stdin=CLOSED)
                self.assertReport(r, harness.error_code("stdin_closed"))
                self.assertEqual(r.stdout, b"")

    def test_input_that_cannot_be_read(self):
        # A directory as standard input: the read fails with EISDIR, which
        # is reported with its mapped code.
        os.mkdir(self.path("adir"))
        fd = os.open(self.path("adir"), os.O_RDONLY)
        try:
            r = self.run_prog([], stdin=fd)
        finally:
            os.close(fd)
        self.assertReport(r, harness.error_code("stdin_unreadable"))
        self.assertEqual(r.stdout, b"")
