"""Cases only a Windows build has: the command line as one string, a missing
standard input handle, Ctrl-C in a console, and the system locale.

Except for the locale, a launcher from the host cannot arrange these (wine quotes and escapes every
argument it is given, and gives a closed descriptor to whatever it opens
next), so they go through winrun, a small Windows program that starts the
filter as a Windows shell would. CHRONOSCRIBER_WINRUN names it; without it
these cases are skipped.
"""

import os
import threading
import time

import harness
from harness import E2ECase, LOCALES, full_record, records, stamp_lines, windows_path


@harness.needs("winrun")
class WindowsCase(E2ECase):
    def fresh_dir(self):
        self.setUp()

    def winrun(self, tail="", cmdline=None, **kw):
        """Starts the filter with the command line cmdline, or its own
        quoted name followed by tail."""
        if cmdline is None:
            cmdline = '"%s" %s' % (windows_path(harness.PROGRAM), tail)
        cmd, env = harness.winrun_command(cmdline, **kw)
        return self.start(cmd, env=env)

    def run_filter(self, tail="", data=b"", **kw):
        p = self.winrun(tail, **kw)
        p.send(data)
        code = p.finish(60)
        return code, p.stdout, p.stderr

    def file(self, name):
        with open(self.path(name), "rb") as f:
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
                self.assertEqual(records(self.file(name)), [line])

    def test_no_escapes(self):
        # The backslash is an ordinary byte: the quote after it opens a
        # stretch, so the file is ab\"c d", i.e. 'ab\c d' inside folder ab.
        os.mkdir(os.path.join(self.dir, "ab"))
        code, out, err = self.run_filter('ab\\"c d"', b"x\n")
        self.assertEqual(code, 0, err)
        self.assertEqual(os.listdir(os.path.join(self.dir, "ab")), ["c d"])

    def test_program_name_is_the_first_argument(self):
        name = windows_path(harness.PROGRAM)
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
                self.assertEqual(records(self.file(fname)), [line])


class MissingStandardInput(WindowsCase):
    def test_no_input_handle_is_error_104(self):
        code, out, err = self.run_filter("out.csv", no_stdin=True)
        self.assertEqual(code, 1)
        self.assertEqual(out, b"")
        self.assertRegex(err, harness.error_report_pattern(104))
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
        p = self.winrun("out.csv /E", ctrl_c=trigger)
        p.send(b"one\r\ntwo\r\n")
        self.wait_for(lambda: self.so_far("out.csv").count(b"\r\n") == 2, "two records")
        open(trigger, "w").close()
        # The input stays open: only the request can end the run.
        code = p.wait(20)
        self.assertEqual(code, harness.STATUS_CONTROL_C_EXIT & 0xFF)
        p.finish()
        self.assertEqual(p.stdout, b"")
        self.assertEqual(stamp_lines(p.stderr), 2)
        self.assertEqual(records(self.file("out.csv")), [b"one", b"two"])

    def test_stops_a_busy_run_without_half_a_record(self):
        trigger = os.path.join(self.dir, "go")
        p = self.winrun("out.csv", ctrl_c=trigger)
        stop = threading.Event()

        def feed():
            n = 0
            try:
                while not stop.is_set():
                    p.send(b"".join(b"line %d\n" % i for i in range(n, n + 1000)))
                    n += 1000
            except OSError:
                pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        try:
            self.wait_for(lambda: len(self.so_far("out.csv")) > 1 << 20, "a megabyte of records")
            open(trigger, "w").close()
            code = p.wait(20)
        finally:
            stop.set()
            p.proc.kill()
            feeder.join()
        self.assertEqual(code, harness.STATUS_CONTROL_C_EXIT & 0xFF)
        lines = records(self.file("out.csv"))
        for i, line in enumerate(lines[:-1]):
            if line != b"line %d" % i:
                self.fail("record %d is of %r" % (i, line))
        # The stop ends the input where the reading got to: the last record
        # holds what was read of its line.
        self.assertTrue((b"line %d" % (len(lines) - 1)).startswith(lines[-1]), lines[-1])


@harness.windows_only
class SystemLocale(E2ECase):
    """The separator comes from the system's default locale, which wine
    takes from LC_CTYPE; the user's locale (LC_MESSAGES) has no say."""

    @harness.needs("faketime", "localedef")
    def test_system_locale_decides(self):
        reason = LOCALES.build({"fi_FI.UTF-8": ("fi_FI", "UTF-8", None)})["fi_FI.UTF-8"]
        if reason:
            self.skipTest(reason)
        cases = [
            ({"LC_ALL": "fi_FI.UTF-8"}, b"."),
            ({"LC_ALL": None, "LC_CTYPE": "fi_FI.UTF-8", "LC_MESSAGES": "C", "LC_TIME": "C"}, b"."),
            ({"LC_ALL": None, "LC_CTYPE": "C", "LC_MESSAGES": "fi_FI.UTF-8", "LC_TIME": "fi_FI.UTF-8"}, b":"),
        ]
        for env, sep in cases:
            with self.subTest(env=env):
                r = self.run_prog([], b"a\n", env=LOCALES.env(**env),
                                  prefix=harness.faketime_prefix("2024-03-05 09:07:03"))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(b"2024-03-05 09" + sep + b"07" + sep + b"03", b"a"))


if __name__ == "__main__":
    unittest.main()
