"""The usage text, and switches that are not ours."""

import os

import harness
from harness import E2ECase, HOLD, USAGE

class UsageText(E2ECase):

    # Every spelling of the help switch, alone and among other arguments.
    CASES = [
        ["/H"],
        ["/h"],
        ["-H"],
        ["-h"],
        ["/help"],
        ["/E", "/F", "/H"],
        ["/X2", "-h", "/P"],
    ]

    def test_usage_text_and_exit_code(self):
        for args in self.CASES:
            with self.subTest(args=args):
                # Standard input stays open: a read would never return.
                r = self.run_prog(args, stdin=HOLD)
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, USAGE)
                self.assertEqual(r.stderr, b"")

    def test_file_name_with_usage_creates_no_file(self):
        for args in (["out.csv", "/H"], ["/h", "out.csv"],
                     ["/E", "-H", "out.csv", "other.csv"]):
            with self.subTest(args=args):
                r = self.run_prog(args, stdin=HOLD)
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, USAGE)
                self.assertEqual(os.listdir(self.dir), [])

    def test_usage_leaves_existing_file_alone(self):
        with open(self.path("out.csv"), "wb") as f:
            f.write(b"keep me\r\n")
        r = self.run_prog(["out.csv", "/H"], stdin=HOLD)
        self.assertExit(r, 0)
        with open(self.path("out.csv"), "rb") as f:
            self.assertEqual(f.read(), b"keep me\r\n")


class UnknownSwitches(E2ECase):

    def test_ignored_and_not_taken_as_file_names(self):
        # None of these names a switch the program knows, none is a plain
        # parameter, and none of them is a help switch.
        for args in (["/!"], ["/Y"], ["-z9"], ["/"], ["-"], ["/!", "-/", "/Z"],
                     ["-out.csv"], ["/out.csv"]):
            with self.subTest(args=args):
                r = self.run_prog(args, b"one\ntwo\n")
                self.assertExit(r, 0)
                self.assertRecords(r.stdout, [b"one", b"two"],
                                   harness.window_stamps(r.before, r.after))
                self.assertEqual(r.stderr, b"")
                self.assertEqual(os.listdir(self.dir), [])
