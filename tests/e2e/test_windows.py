"""Cases only a Windows build has: the command line as one string, a missing
standard input handle, and Ctrl-C in a console.

A launcher from the host cannot arrange these (wine quotes and escapes every
argument it is given, and gives a closed descriptor to whatever it opens
next), so they go through winrun, a small Windows program that starts the
filter as a Windows shell would. CHRONOSCRIBER_WINRUN names it; without it
these cases are skipped.
"""

import os
import re
import shlex
import subprocess
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("CHRONOSCRIBER", "")
LAUNCHER = shlex.split(os.environ.get("CHRONOSCRIBER_LAUNCHER", ""))
WINRUN = os.environ.get("CHRONOSCRIBER_WINRUN", "")

STAMP = rb'"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"'
# What a console program ended by Ctrl-C exits with; the host sees its low byte.
STATUS_CONTROL_C_EXIT = 0xC000013A


def windows_path(path):
    """The name wine's drive Z: gives a host path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


@unittest.skipUnless(WINRUN, "needs the Windows build and its winrun helper")
class WindowsCase(unittest.TestCase):
    def setUp(self):
        self.fresh_dir()

    def fresh_dir(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def start(self, tail="", cmdline=None, no_stdin=False, ctrl_c=None):
        """Starts the filter with the command line cmdline, or its own
        quoted name followed by tail, in a fresh directory."""
        env = dict(os.environ)
        if cmdline is None:
            cmdline = '"%s" %s' % (windows_path(PROGRAM), tail)
        env["WINRUN_CMDLINE"] = cmdline
        if no_stdin:
            env["WINRUN_NO_STDIN"] = "1"
        if ctrl_c:
            env["WINRUN_CTRL_C"] = windows_path(ctrl_c)
        p = subprocess.Popen(
            LAUNCHER + [WINRUN, windows_path(PROGRAM)],
            cwd=self.dir, env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(p.stderr.close)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.kill)
        return p

    def run_filter(self, tail="", data=b"", **kw):
        p = self.start(tail, **kw)
        out, err = p.communicate(data, timeout=60)
        return p.returncode, out, err

    def file(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()


class CommandLine(WindowsCase):
    def test_splitting_rule(self):
        # (what follows the program's name, the output file made, the
        # record of the line 'abcdef')
        cases = [
            ('a"b c"d', "ab cd", b"abcdef"),
            ('"" "my log.csv" ""', "my log.csv", b"abcdef"),
            ('"/T 2" out.csv', "out.csv", b"cdef"),
            ('/T" 3" out.csv', "out.csv", b"def"),
            ('"/T 2 " out.csv', "out.csv", b"abcdef"),
            ('/T2"" out.csv', "out.csv", b"cdef"),
            ('out.csv\t/t1', "out.csv", b"bcdef"),
            ('out.csv /T1 "/X 1"', "out.csv", b"bcdef"),
            ('out.csv "', "out.csv", b"abcdef"),
        ]
        for tail, name, line in cases:
            with self.subTest(tail=tail):
                self.fresh_dir()
                code, out, err = self.run_filter(tail, b"abcdef\r\n")
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertEqual(os.listdir(self.dir), [name])
                self.assertRegex(self.file(name), rb"\A" + STAMP + rb',"' + line + rb'"\r\n\Z')

    def test_no_escapes(self):
        # The backslash is an ordinary byte: the quote after it opens a
        # stretch, so the file is ab\"c d", i.e. 'ab\c d' inside folder ab.
        os.mkdir(os.path.join(self.dir, "ab"))
        code, out, err = self.run_filter('ab\\"c d"', b"x\n")
        self.assertEqual(code, 0, err)
        self.assertEqual(os.listdir(os.path.join(self.dir, "ab")), ["c d"])

    def test_program_name_is_the_first_argument(self):
        name = windows_path(PROGRAM)
        cases = [
            # Quoted, or ended by a blank: what follows are the arguments.
            ('"%s" out.csv /T1' % name, "out.csv", b"bc"),
            ('%s out.csv /T1' % name, "out.csv", b"bc"),
            ('"" "%s" out.csv /T1' % name, "out.csv", b"bc"),
            # Glued to its closing quote, a switch is part of the name.
            ('"%s"/T1 out.csv' % name, "out.csv", b"abc"),
        ]
        for cmdline, fname, line in cases:
            with self.subTest(cmdline=cmdline):
                self.fresh_dir()
                code, out, err = self.run_filter(cmdline=cmdline, data=b"abc\n")
                self.assertEqual((code, err), (0, b""))
                self.assertRegex(self.file(fname), rb"\A" + STAMP + rb',"' + line + rb'"\r\n\Z')


class MissingStandardInput(WindowsCase):
    def test_no_input_handle_is_error_104(self):
        code, out, err = self.run_filter("out.csv", no_stdin=True)
        self.assertEqual(code, 1)
        self.assertEqual(out, b"")
        self.assertRegex(
            err, rb"\AException EInOutError in module chronoscriber\.exe at [0-9A-F]{8}\.\r\n"
                 rb"I/O error 104\.\r\n\r\n\Z")
        self.assertEqual(self.file("out.csv"), b"")


class CtrlC(WindowsCase):
    def so_far(self, name):
        """What the running filter has written to name yet."""
        try:
            return self.file(name)
        except FileNotFoundError:
            return b""

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + 30
        while not predicate():
            if time.monotonic() > deadline:
                self.fail("timed out waiting for " + what)
            time.sleep(0.02)

    def test_stops_a_waiting_read_with_every_record_out(self):
        trigger = os.path.join(self.dir, "go")
        p = self.start("out.csv /E", ctrl_c=trigger)
        p.stdin.write(b"one\r\ntwo\r\n")
        p.stdin.flush()
        self.wait_for(lambda: self.so_far("out.csv").count(b"\r\n") == 2, "two records")
        open(trigger, "w").close()
        # The input stays open: only the request can end the run.
        try:
            code = p.wait(timeout=20)
        finally:
            p.stdin.close()
            p.kill()
        self.assertEqual(code, STATUS_CONTROL_C_EXIT & 0xFF)
        self.assertEqual(p.stdout.read(), b"")
        self.assertRegex(p.stderr.read(), rb"\A(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n){2}\Z")
        self.assertRegex(self.file("out.csv"), rb"\A" + STAMP + rb',"one"\r\n' + STAMP + rb',"two"\r\n\Z')

    def test_stops_a_busy_run_without_half_a_record(self):
        trigger = os.path.join(self.dir, "go")
        p = self.start("out.csv", ctrl_c=trigger)
        stop = threading.Event()

        def feed():
            n = 0
            try:
                while not stop.is_set():
                    chunk = b"".join(b"line %d\n" % i for i in range(n, n + 1000))
                    p.stdin.write(chunk)
                    n += 1000
            except (BrokenPipeError, ValueError, OSError):
                pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        try:
            self.wait_for(lambda: len(self.so_far("out.csv")) > 1 << 20, "a megabyte of records")
            open(trigger, "w").close()
            code = p.wait(timeout=20)
        finally:
            stop.set()
            p.kill()
            feeder.join()
        self.assertEqual(code, STATUS_CONTROL_C_EXIT & 0xFF)
        records = self.file("out.csv")
        self.assertTrue(records.endswith(b"\r\n"))
        lines = records.split(b"\r\n")[:-1]
        for i, rec in enumerate(lines[:-1]):
            if not re.fullmatch(STAMP + rb',"line %d"' % i, rec):
                self.fail("record %d is %r" % (i, rec))
        # The stop ends the input where the reading got to: the last record
        # holds what was read of its line.
        last = re.fullmatch(STAMP + rb',"(.*)"', lines[-1])
        self.assertIsNotNone(last, lines[-1])
        self.assertTrue((b"line %d" % (len(lines) - 1)).startswith(last.group(1)), lines[-1])


if __name__ == "__main__":
    unittest.main()
