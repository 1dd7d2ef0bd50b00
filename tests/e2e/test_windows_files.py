"""The output as a Windows user names and handles it: names the ANSI code
page has no characters for, paths too long for the plain form, names no
file can have, a file that is standard input too, a log rotated or renamed
while it is written, the null device, and a pipe in no-wait mode.

Names outside ASCII reach the program only through winrun (CHRONOSCRIBER_WINRUN),
which hands it the command line in UTF-16; wine reads the host's
environment in UTF-8 when the locale says so, hence LC_ALL=C.UTF-8 there.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import E2ECase, file_bytes, records, windows_path

def winrun(case, cmdline=None, env=None, data=b"", timeout=60):
    """Runs the filter through winrun with exactly cmdline as its command
    line, data on its standard input; answers (exit code, stdout, stderr)."""
    cmd, env = harness.winrun_command(cmdline, env=env)
    p = case.start(cmd, env=env)
    p.send(data)
    code = p.finish(timeout)
    return code, p.stdout, p.stderr


@harness.needs("winrun")
class WindowsNames(E2ECase):
    def run_cmdline(self, tail, data=b"a\nb\n"):
        """Runs the filter with its own quoted name and tail as its
        command line; answers (exit code, stdout, stderr)."""
        cmdline = '"%s" %s' % (windows_path(harness.PROGRAM), tail)
        return winrun(self, cmdline, harness.base_env(LC_ALL="C.UTF-8"), data)

    def fresh_dir(self):
        self.setUp()

    def test_names_outside_the_ansi_code_page(self):
        # Japanese and Greek have no place in code page 1252; the emoji is
        # a surrogate pair in UTF-16; a blank inside quotes is kept.
        for name in ["日本.csv", "Ελληνικά.csv", "log 😀.csv", "ü€.csv"]:
            with self.subTest(name=name):
                self.fresh_dir()
                code, out, err = self.run_cmdline('"%s"' % name)
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertEqual(os.listdir(self.dir), [name])
                self.assertEqual(records(file_bytes(self.path(name))), [b"a", b"b"])

    def test_paths_longer_than_259_characters(self):
        # Three folders of 100 characters and a file of 100: past the
        # plain form's limit however short the working folder's path is.
        parts = [c * 100 for c in "pqr"]
        os.makedirs(os.path.join(self.dir, *parts))
        target = os.path.join(self.dir, *parts, "s" * 96 + ".csv")
        base = windows_path(self.dir)
        names = [
            "\\".join(parts + ["s" * 96 + ".csv"]),              # relative
            "/".join(parts + ["s" * 96 + ".csv"]),               # with slashes
            ".\\" + parts[0] + "\\..\\" + "\\".join(parts + ["s" * 96 + ".csv"]),  # . and ..
            base + "\\" + "\\".join(parts + ["s" * 96 + ".csv"]),  # absolute
        ]
        for name in names:
            with self.subTest(name=name[:40]):
                if os.path.exists(target):
                    os.remove(target)
                code, out, err = self.run_cmdline('"%s"' % name)
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertEqual(records(file_bytes(target)), [b"a", b"b"])

    def test_rotate_makes_the_folders_by_every_kind_of_name(self):
        # /N makes the folders its names need: Windows separators, a path
        # past the plain form's limit (each folder of it too), an absolute
        # one. The file is the one the record's stamp names.
        deep = "\\".join(c * 100 for c in "pqr")
        for tail in ["logs\\%Y\\%m\\day-%d.csv", "logs/%Y/%j.csv", deep + "\\%Y.csv", "abs\\%Y-%m.csv"]:
            with self.subTest(tail=tail[:40]):
                self.fresh_dir()
                pattern = windows_path(self.path(tail)) if tail.startswith("abs") else tail
                code, out, err = self.run_cmdline('/N "%s"' % pattern)
                self.assertEqual((code, out, err), (0, b"", b""))
                [(folder, files)] = [(d, f) for d, _, f in os.walk(self.dir) if f]
                [(stamp, line), (_, line2)] = harness.parse_records(
                    file_bytes(os.path.join(folder, files[0])))
                when = harness.datetime.datetime.fromisoformat(stamp.decode())
                self.assertEqual(os.path.relpath(os.path.join(folder, files[0]), self.dir),
                                 when.strftime(tail).replace("\\", "/"))
                self.assertEqual((line, line2), (b"a", b"b"))

    def test_rotate_refuses_a_named_pipe(self):
        # The pipe takes the records of a plain run; /N takes regular files
        # only, and refuses it with the report.
        name = "chronoscriber-%d" % os.getpid()
        program = windows_path(harness.PROGRAM)
        env = harness.base_env(WINRUN_PIPE=name)
        for switches, want in (("", 0), ("/N", 1)):
            with self.subTest(switches=switches):
                cmdline = '"%s" %s \\\\.\\pipe\\%s' % (program, switches, name)
                code, out, err = winrun(self, cmdline, env)
                self.assertEqual((code, out), (want, b""), err)
                if want:
                    self.assertRegex(err, harness.error_report_pattern(5))

    def test_names_no_file_can_have(self):
        # Windows answers 123 for these; the report words them as it does
        # a missing folder.
        for name in ["a<b.csv", "a>b.csv", "a|b.csv", "a*b.csv", "a?b.csv"]:
            with self.subTest(name=name):
                code, out, err = self.run_cmdline('"%s"' % name)
                self.assertEqual((code, out), (1, b""))
                self.assertRegex(err, harness.error_report_pattern(3))
                self.assertEqual(os.listdir(self.dir), [])


@harness.needs("winrun")
class NoWaitPipe(E2ECase):
    def test_a_full_pipe_is_waited_for(self):
        # A pipe in no-wait mode answers a write while it is full with
        # success and no byte taken: no full disk, and nothing lost.
        lines = [b"line %d" % i for i in range(20000)]
        env = harness.base_env(WINRUN_NOWAIT_STDOUT="1")
        code, out, err = winrun(self, env=env, data=b"\n".join(lines) + b"\n", timeout=120)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(records(out), lines)


@harness.windows_only
class StandardInputIsTheOutputFile(E2ECase):
    def test_refused_before_truncating(self):
        data = b"one\r\ntwo\r\n"
        with open(self.path("f.csv"), "wb") as f:
            f.write(data)
        os.link(self.path("f.csv"), self.path("link.csv"))
        # The same file by its name, by another case, and by a second link.
        self.assertOwnInputRefused(["f.csv", "F.CSV", "link.csv",
                                    windows_path(self.path("f.csv"))])

    def test_another_file_is_written(self):
        with open(self.path("in.txt"), "wb") as f:
            f.write(b"one\ntwo\n")
        with open(self.path("in.txt"), "rb") as stdin:
            r = self.run_prog(["out.csv"], stdin=stdin)
        self.assertExit(r, 0)
        self.assertEqual(records(file_bytes(self.path("out.csv"))), [b"one", b"two"])


@harness.windows_only
class RotatedWhileWritten(E2ECase):
    def wait_for_records(self, name, n):
        data = harness.wait_for_file(self.path(name), lambda d: d.count(b"\r\n") >= n)
        self.assertIsNotNone(data, name + " never appeared")
        self.assertEqual(data.count(b"\r\n"), n, data)

    def test_truncated_file_gets_the_next_record_at_its_new_end(self):
        # What logrotate's copytruncate does: the file cut to nothing while
        # the run holds it open.
        p = self.live(["log.csv"])
        p.send(b"one\ntwo\n")
        self.wait_for_records("log.csv", 2)
        os.truncate(self.path("log.csv"), 0)
        p.send(b"three\n")
        self.assertEqual(p.finish(), 0)
        self.assertEqual(records(file_bytes(self.path("log.csv"))), [b"three"])

    def test_renamed_by_a_windows_program_while_written(self):
        # A rename from the host would pass whatever the sharing; cmd's ren
        # goes through the sharing rules the run opened the file with.
        p = self.live(["log.csv"])
        p.send(b"one\n")
        self.wait_for_records("log.csv", 1)
        ren = subprocess.run(harness.LAUNCHER + ["cmd", "/c", "ren", "log.csv", "old.csv"],
                             cwd=self.dir, env=harness.base_env(), capture_output=True, timeout=60)
        self.assertEqual(ren.returncode, 0, ren.stdout + ren.stderr)
        p.send(b"two\n")
        self.assertEqual(p.finish(), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["old.csv"])
        self.assertEqual(records(file_bytes(self.path("old.csv"))), [b"one", b"two"])

    def test_second_writer_still_refused(self):
        p = self.live(["log.csv"])
        p.send(b"one\n")
        self.wait_for_records("log.csv", 1)
        r = self.run_prog(["log.csv"], b"x\n")
        self.assertReport(r, harness.error_code("file_locked"))
        self.assertEqual(p.finish(), 0)
        self.assertEqual(records(file_bytes(self.path("log.csv"))), [b"one"])


@harness.windows_only
@unittest.skipUnless(shutil.which("strace"), "needs strace to count the writes")
class NullDevice(E2ECase):
    """The null device takes whole blocks, as a file does. The writes are
    counted on the host: wine writes to /dev/null for NUL."""

    LINES = 20000

    def null_writes(self, args, stdout):
        log = os.path.join(self.dir, "strace.log")
        data = b"".join(b"line %d\n" % i for i in range(self.LINES))
        r = self.run_prog(args, data, stdout=stdout,
                          prefix=["strace", "-f", "-y", "-e", "trace=write,pwrite64,writev", "-o", log])
        self.assertExit(r, 0)
        with open(log, "rb") as f:
            return sum(1 for line in f if b"</dev/null>" in line)

    def test_nul_as_output_file(self):
        writes = self.null_writes(["NUL"], None)
        self.assertGreater(writes, 0)
        self.assertLess(writes, self.LINES // 100)

    def test_null_device_as_standard_output(self):
        with open(os.devnull, "wb") as null:
            writes = self.null_writes([], null)
        self.assertGreater(writes, 0)
        self.assertLess(writes, self.LINES // 100)


if __name__ == "__main__":
    unittest.main()
