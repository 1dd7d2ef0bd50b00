"""Long options: each the same as its letter, where it stands, and an
unknown or incomplete one refused before the run touches anything."""

import os
import sys

import harness
from harness import E2ECase, HOLD, file_bytes

# The system's own line end for text a person reads.
LINE_END = b"\r\n" if harness.UNDER_WINE else b"\n"


class LongOptions(E2ECase):

    def lines_of(self, args, data):
        r = self.run_prog(args, data)
        self.assertExit(r, 0)
        self.assertEqual(r.stderr, b"")
        return harness.records(r.stdout)

    def test_value_is_never_a_file_name(self):
        for args in (["--token", "2"], ["--token=2"], ["-x2"]):
            with self.subTest(args=args):
                self.assertEqual(self.lines_of(args, b"a b c\n"), [b"b"])
                self.assertEqual(os.listdir(self.dir), [])
        self.assertEqual(self.lines_of(["--cut", "2", "out.csv"], b"abcd\n"), [])
        self.assertEqual(harness.records(file_bytes(self.path("out.csv")))[0], b"cd")
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.csv"])

    def test_first_of_letter_and_long_option_wins(self):
        cases = [
            (["--token=2", "/X3"], b"a b c d\n", b"b"),
            (["/X3", "--token", "2"], b"a b c d\n", b"c"),
            (["--cut=1", "-T3"], b"abcd\n", b"bcd"),
            (["/t3", "--cut=1"], b"abcd\n", b"d"),
        ]
        for args, line, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.lines_of(args, line), [want])

    def test_append_and_stamp_layout(self):
        with open(self.path("log.csv"), "wb") as f:
            f.write(b'"old","kept"\r\n')
        r = self.run_prog(["--append", "--iso", "--utc", "--fraction=2", "log.csv"], b"new\n")
        self.assertExit(r, 0)
        data = file_bytes(self.path("log.csv"))
        self.assertTrue(data.startswith(b'"old","kept"\r\n'), data)
        self.assertRegex(data[14:], rb'^"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\dZ","new"\r\n$')

    def test_after_double_dash_a_long_name_is_a_file(self):
        r = self.run_prog(["--", "--append"], b"x\n")
        self.assertExit(r, 0)
        self.assertEqual(os.listdir(self.dir), ["--append"])
        self.assertEqual(harness.records(file_bytes(self.path("--append")))[0], b"x")


class Refusals(E2ECase):

    CASES = [
        (["--apend", "out.csv"], b"unknown option --apend (see --help)"),
        (["out.csv", "--UTC"], b"unknown option --UTC (see --help)"),
        (["out.csv", "--append=1"], b"unknown option --append=1 (see --help)"),
        (["/H", "out.csv", "--foo"], b"unknown option --foo (see --help)"),
        (["out.csv", "--token"], b"option --token needs a number"),
        (["/A", "out.csv", "--cut"], b"option --cut needs a number"),
        # A switch or a file name after --token is no value of it: the log
        # it names is neither emptied nor made, nor is a file 2.
        (["--token", "--append", "out.csv"], b"option --token needs a number"),
        (["--token", "--cut", "2"], b"option --token needs a number"),
        (["--cut", "out.csv"], b"option --cut needs a number"),
        (["--token", "2x", "out.csv"], b"option --token needs a number"),
        (["/A", "out.csv", "--output"], b"option --output needs a file name"),
        (["--output=", "out.csv"], b"option --output needs a file name"),
        # The command switch is never a value: the command is not run.
        (["--output", "/C", "touch", "ran"], b"option --output needs a file name"),
        (["--output", "--", "out.csv"], b"option --output needs a file name"),
    ]

    def test_refused_before_anything_is_touched(self):
        for args, why in self.CASES:
            with self.subTest(args=args):
                with open(self.path("out.csv"), "wb") as f:
                    f.write(b"earlier log\r\n")
                # Standard input stays open: a run that read it would hang.
                r = self.run_prog(args, stdin=HOLD)
                self.assertExit(r, 2)
                self.assertEqual(r.stderr, b"chronoscriber: " + why + LINE_END)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(file_bytes(self.path("out.csv")), b"earlier log\r\n")
                self.assertEqual(os.listdir(self.dir), ["out.csv"])

    def test_missing_file_not_created(self):
        r = self.run_prog(["--fraction", "--quotes", "new.csv"], stdin=HOLD)
        self.assertExit(r, 2)
        self.assertEqual(os.listdir(self.dir), [])


# A command that writes one line, on either system.
SAYS_RAN = ["cmd", "/c", "echo ran"] if harness.UNDER_WINE else [sys.executable, "-c", "print('ran')"]


class OutputFile(E2ECase):

    def absolute(self, name):
        path = self.path(name)
        return harness.windows_path(path) if harness.UNDER_WINE else path

    def test_an_absolute_path_with_a_command(self):
        for args in (["--output=" + self.absolute("b.csv")],
                     ["--output", self.absolute("b.csv")]):
            with self.subTest(args=args):
                r = self.run_prog(args + ["/C"] + SAYS_RAN, stdin=HOLD)
                self.assertExit(r, 0)
                self.assertEqual((r.stdout, r.stderr), (b"", b""))
                self.assertEqual(harness.records(file_bytes(self.path("b.csv"))), [b"ran"])
                self.assertEqual(os.listdir(self.dir), ["b.csv"])
                os.remove(self.path("b.csv"))

    def test_it_wins_over_a_plain_argument(self):
        with open(self.path("a.csv"), "wb") as f:
            f.write(b"earlier log\r\n")
        r = self.run_prog(["plain.csv", "--output", self.absolute("a.csv"), "/A",
                           "--output=other.csv"], b"x\n")
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b"")
        data = file_bytes(self.path("a.csv"))
        self.assertTrue(data.startswith(b"earlier log\r\n"), data)
        self.assertEqual(harness.records(data[13:]), [b"x"])
        self.assertEqual(os.listdir(self.dir), ["a.csv"])

    def test_after_double_dash_it_is_a_file_name(self):
        r = self.run_prog(["--", "--output=b.csv"], b"x\n")
        self.assertExit(r, 0)
        self.assertEqual(os.listdir(self.dir), ["--output=b.csv"])
