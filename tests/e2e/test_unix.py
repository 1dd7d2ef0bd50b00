"""What a Unix user expects of the command line: --help, --version and --."""

import os
import re
import unittest

import harness
from harness import E2ECase, HOLD, USAGE, file_bytes, records

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

PING_REPLY = b"Reply from 10.0.0.1: bytes=32 time=14ms TTL=57\n"


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        m = re.search(r"project\(\s*chronoscriber\s+VERSION\s+([0-9.]+)", f.read())
    return m.group(1)


class HelpAndVersion(E2ECase):

    def test_help_and_version_write_their_text_and_nothing_else(self):
        version = b"chronoscriber " + project_version().encode() + b"\n"
        # The full help is held to its rules in test_help; here it must be
        # the one text, whatever stands beside it, and never the usage text.
        full_help = self.run_prog(["--help"], stdin=HOLD).stdout
        self.assertTrue(full_help.startswith(b"Usage: chronoscriber "), full_help[:80])
        self.assertNotEqual(full_help, USAGE)
        cases = [
            (["out.csv", "--help", "/E"], full_help),
            (["--help", "--version"], full_help),
            (["-?", "out.csv"], full_help),
            (["--help", "/H"], USAGE),
            (["/H", "--", "out.csv"], USAGE),
            (["--version"], version),
            (["out.csv", "/X3", "--version"], version),
        ]
        for i, (args, text) in enumerate(cases):
            with self.subTest(args=args):
                cwd = self.path(str(i))
                os.mkdir(cwd)
                # Standard input stays open: a read would never return.
                r = self.run_prog(args, stdin=HOLD, cwd=cwd)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, text, b""))
                self.assertEqual(os.listdir(cwd), [], "no file is created")

    def test_version_to_a_full_disk_is_reported(self):
        with open("/dev/full", "wb") as full:
            r = self.run_prog(["--version"], stdout=full)
        self.assertReport(r, harness.error_code("disk_full"))

    def test_near_names_are_refused(self):
        for arg in ["--helpme", "--HELP", "--he", "--help=1", "--versions", "--verbose"]:
            with self.subTest(arg=arg):
                r = self.run_prog([arg, "out.csv"], b"one\n")
                end = b"\r\n" if harness.UNDER_WINE else b"\n"
                want = b"chronoscriber: unknown option " + arg.encode() + b" (see --help)" + end
                self.assertEqual((r.returncode, r.stdout, r.stderr), (2, b"", want))
                self.assertEqual(os.listdir(self.dir), [])


class EndOfSwitches(E2ECase):

    def test_absolute_output_path_after_double_dash(self):
        path = self.path("ping.csv")
        r = self.run_prog(["/P", "--", path], PING_REPLY)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(records(file_bytes(path)), [b"14"])

    def test_absolute_path_without_double_dash_is_a_switch(self):
        path = self.path("ping.csv")
        r = self.run_prog(["/P", path], PING_REPLY)
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"14"])
        self.assertFalse(os.path.exists(path))

    def test_arguments_after_double_dash_are_file_names(self):
        # Each names the output file, and does what it would do before the
        # "--" no longer: no usage text, no version, no stamps, no transform.
        for name in ["--help", "--version", "-H", "-E", "-X2", "--"]:
            with self.subTest(name=name):
                r = self.run_prog(["--", name], b"a b\n")
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                self.assertEqual(records(file_bytes(self.path(name))), [b"a b"])

    def test_switches_before_double_dash_still_count(self):
        r = self.run_prog(["/E", "/X2", "--", "out.csv", "/F"], b"a b\nc d\n")
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertEqual(harness.stamp_lines(r.stderr), 2)
        self.assertEqual(records(file_bytes(self.path("out.csv"))), [b"b", b"d"])
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.csv"])

    def test_double_dash_alone_leaves_records_on_standard_output(self):
        r = self.run_prog(["--"], b"one\n")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(records(r.stdout), [b"one"])
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
