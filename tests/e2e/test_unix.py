"""What a Unix user expects of the command line: --help, --version and --."""

import os
import re
import shlex
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("CHRONOSCRIBER", "chronoscriber")
LAUNCHER = shlex.split(os.environ.get("CHRONOSCRIBER_LAUNCHER", ""))
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# LC_ALL=C pins the time separator to ':'.
ENV = dict(os.environ, LC_ALL="C")

USAGE = (
    b"Usage: Chronoscriber  [OutFileName] [/switches]\r\n"
    b"Inserts timestamps at start of lines piped into this program\r\n"
    b"/P Ping Mode - parses ping command\r\n"
    b"/Xn Parses out only token n from input line\r\n"
    b"/Tn Trims off first n characters of input line or token\r\n"
    b"/F Only timestamp first line, then indent the rest\r\n"
    b"/E Also write timestamp to STDERR (usually screen unless redirected)\r\n"
)

PING_REPLY = b"Reply from 10.0.0.1: bytes=32 time=14ms TTL=57\n"


def run(args, data=b"", cwd=None, stdout=subprocess.PIPE):
    return subprocess.run(LAUNCHER + [PROGRAM] + args, input=data, stdout=stdout,
                          stderr=subprocess.PIPE, cwd=cwd, env=ENV, timeout=30)


def run_without_reading(args, cwd):
    """Runs with an input pipe that is never closed: a program that read
    it would still be waiting when the timeout ends the test."""
    p = subprocess.Popen(LAUNCHER + [PROGRAM] + args, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, env=ENV)
    try:
        p.wait(timeout=30)
        return p.returncode, p.stdout.read(), p.stderr.read()
    finally:
        p.kill()
        p.wait()
        for f in (p.stdin, p.stdout, p.stderr):
            f.close()


def records(lines):
    """A pattern for one full record per line, in order."""
    stamp = rb'"\d{4}-\d\d-\d\d(?: \d\d:\d\d:\d\d)?"'
    return re.compile(b"".join(stamp + b',"' + re.escape(l) + b'"\r\n' for l in lines) + b"\\Z")


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        m = re.search(r"project\(\s*chronoscriber\s+VERSION\s+([0-9.]+)", f.read())
    return m.group(1)


class HelpAndVersion(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def test_help_and_version_write_their_text_and_nothing_else(self):
        version = b"chronoscriber " + project_version().encode() + b"\n"
        cases = [
            (["--help"], USAGE),
            (["out.csv", "--help", "/E"], USAGE),
            (["--help", "--version"], USAGE),
            (["/H", "--", "out.csv"], USAGE),
            (["--version"], version),
            (["out.csv", "/X3", "--version"], version),
        ]
        for args, text in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as cwd:
                code, out, err = run_without_reading(args, cwd)
                self.assertEqual((code, out, err), (0, text, b""))
                self.assertEqual(os.listdir(cwd), [], "no file is created")

    def test_help_matches_slash_h(self):
        self.assertEqual(run(["--help"]).stdout, run(["/H"]).stdout)

    def test_version_to_a_full_disk_is_reported(self):
        with open("/dev/full", "wb") as full:
            r = run(["--version"], stdout=full)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, rb"\AException EInOutError in module \S+ at [0-9A-F]{8}\.\r\n"
                                   rb"Disk full\.\r\n\r\n\Z")

    def test_other_long_arguments_are_ignored(self):
        for arg in ["--helpme", "--HELP", "--he", "--help=1", "--versions", "--verbose"]:
            with self.subTest(arg=arg):
                r = run([arg, "out.csv"], b"one\n", cwd=self.dir)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                with open(os.path.join(self.dir, "out.csv"), "rb") as f:
                    self.assertRegex(f.read(), records([b"one"]))


class EndOfSwitches(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def test_absolute_output_path_after_double_dash(self):
        path = os.path.join(self.dir, "ping.csv")
        r = run(["/P", "--", path], PING_REPLY)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertRegex(self.read("ping.csv"), records([b"14"]))

    def test_absolute_path_without_double_dash_is_a_switch(self):
        path = os.path.join(self.dir, "ping.csv")
        r = run(["/P", path], PING_REPLY)
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, records([b"14"]))
        self.assertFalse(os.path.exists(path))

    def test_arguments_after_double_dash_are_file_names(self):
        # Each names the output file, and does what it would do before the
        # "--" no longer: no usage text, no version, no stamps, no transform.
        for name in ["--help", "--version", "-H", "-E", "-X2", "--"]:
            with self.subTest(name=name):
                r = run(["--", name], b"a b\n", cwd=self.dir)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                self.assertRegex(self.read(name), records([b"a b"]))

    def test_switches_before_double_dash_still_count(self):
        r = run(["/E", "/X2", "--", "out.csv", "/F"], b"a b\nc d\n", cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertRegex(r.stderr, rb"\A(\d{4}-\d\d-\d\d(?: \d\d:\d\d:\d\d)?\r\n){2}\Z")
        self.assertRegex(self.read("out.csv"), records([b"b", b"d"]))
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.csv"])

    def test_double_dash_alone_leaves_records_on_standard_output(self):
        r = run(["--"], b"one\n", cwd=self.dir)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertRegex(r.stdout, records([b"one"]))
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
