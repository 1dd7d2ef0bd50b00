"""The full help of --help, /? and -?, and /H's seven lines, which win."""

import os

import harness
from harness import E2ECase, HOLD, USAGE

# The system's own line end for text a person reads.
LINE_END = b"\r\n" if harness.UNDER_WINE else b"\n"

# Every switch, each on a line of its own that starts with it.
SWITCHES = [b"/E", b"/F", b"/Xn", b"/Tn", b"/P", b"/R", b"/I", b"/U", b"/Sn", b"/Q",
            b"/A", b"/L", b"/D", b"/J", b"/C", b"/O", b"/Wn", b"/M", b"/H", b"--output=FILE", b"--help, /?, -?",
            b"--version", b"--"]


class FullHelp(E2ECase):

    def help_text(self, args):
        # Standard input stays open: a read would never return.
        r = self.run_prog(args, stdin=HOLD)
        self.assertExit(r, 0)
        self.assertEqual(r.stderr, b"")
        return r.stdout

    def test_every_spelling_prints_the_same_help(self):
        text = self.help_text(["--help"])
        for args in (["/?"], ["-?"], ["/?x"], ["out.csv", "/?", "/E"],
                     ["/X2", "--help", "/P"], ["--help", "--version"], ["--version", "-?"]):
            with self.subTest(args=args):
                self.assertEqual(self.help_text(args), text)
        self.assertEqual(os.listdir(self.dir), [], "no file is created")

    def test_lines_and_their_ends(self):
        text = self.help_text(["--help"])
        self.assertTrue(text.endswith(LINE_END), text[-20:])
        lines = text.split(LINE_END)[:-1]
        for line in lines:
            self.assertNotIn(b"\r", line)
            self.assertNotIn(b"\n", line)
            self.assertLessEqual(len(line), 80, line)
        for switch in SWITCHES:
            with self.subTest(switch=switch):
                starting = [l for l in lines if l.startswith(b"  " + switch + b" ")]
                self.assertEqual(len(starting), 1, starting)
        self.assertTrue(lines[0].startswith(b"Usage: chronoscriber "), lines[0])
        self.assertTrue(any(b"Exit status" in l for l in lines))
        self.assertTrue(any(b"OutFileName" in l and b"Records go" in l for l in lines))

    def test_slash_h_wins(self):
        for args in (["/H", "--help"], ["--help", "/H"], ["-?", "-h"], ["/?", "/help"],
                     ["/h", "/?", "--version"]):
            with self.subTest(args=args):
                self.assertEqual(self.help_text(args), USAGE)
