"""Long options: each the same as its letter, where it stands, and an
unknown or incomplete one refused before the run touches anything."""

import os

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
        (["out.csv", "--token"], b"option --token needs a value"),
        (["/A", "out.csv", "--cut"], b"option --cut needs a value"),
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
