"""Limits: the file size limit, the address space, long lines and the
memory they leave behind.

Under a launcher such as valgrind the program runs many times slower, so
every wait here is SLOW times longer then."""

import os
import re
import resource

import harness
from harness import (SLOW, E2ECase, file_bytes, limit_file_size, lines_of, numbered, records,
                     split_records, wait_until)


def file_tail(path, n):
    """The last n bytes of a file (fewer when it is shorter)."""
    with open(path, "rb") as f:
        f.seek(max(0, os.fstat(f.fileno()).st_size - n))
        return f.read()


def sanitized():
    """True for a build with AddressSanitizer, whose shadow memory and
    quarantine make address-space limits and resident sizes meaningless."""
    with open(harness.PROGRAM, "rb") as f:
        return b"__asan_init" in f.read()


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


@harness.posix_only
class Limits(E2ECase):

    def test_file_size_limit_is_a_write_error(self):
        # ulimit -f: the write beyond the limit fails (EFBIG) and the run
        # ends with its report, where SIGXFSZ would have killed it.
        limit = 100000
        data = numbered(1, 10000, 7)
        r = self.run_prog(["out.csv"], data, preexec_fn=limit_file_size(limit),
                          timeout=30 * SLOW)
        self.assertEqual((r.returncode, r.stdout), (1, b""), r.stderr)
        self.assertRegex(r.stderr, harness.error_report_pattern(27))
        written = file_bytes(self.path("out.csv"))
        self.assertEqual(len(written), limit)
        whole, rest = split_records(written)
        lines = [line for _, line in whole]
        self.assertEqual(lines, lines_of(data)[:len(lines)])
        self.assertLess(len(rest), 40)

    def test_out_of_memory_is_reported(self):
        # A line larger than the address space allows: the report, exit 1,
        # and every record before it written.
        if harness.LAUNCHER or sanitized():
            self.skipTest("a launcher or a sanitizer needs more address space than the limit")
        limit = 96 << 20

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        probe = self.run_prog([], b"probe\n", preexec_fn=limited)
        if probe.returncode != 0:
            self.skipTest("the program does not start within %d MiB here" % (limit >> 20))
        r = self.run_prog([], b"one\ntwo\n" + b"x" * (2 * limit) + b"\nthree\n",
                          preexec_fn=limited, timeout=60)
        self.assertEqual(records(r.stdout), [b"one", b"two"])
        self.assertExit(r, 1)
        self.assertRegex(r.stderr, re.compile(
            rb"\AException EOutOfMemory in module " + re.escape(harness.MODULE_NAME.encode())
            + rb" at [0-9A-F]{8}\.\r\nOut of memory\.\r\n\r\n\Z"))


class LongLines(E2ECase):
    """Long lines arrive whole, whatever pieces the pipe cuts them into."""

    def test_long_line_arrives_whole(self):
        line = bytes(range(32, 127)) * ((16 << 20) // 95)
        run = self.live(["out.csv", "/E"])
        for i in range(0, len(line), 999_999):
            run.send(line[i:i + 999_999])
        run.send(b"\r\nshort\n")
        self.assertEqual(run.finish(60 * SLOW), 0)
        self.assertEqual(records(file_bytes(self.path("out.csv"))), [line, b"short"])

    def test_token_pick_on_a_line_of_many_tokens(self):
        # A million tokens on one line, and /X up to the largest n:
        # no cut may cost the length of the line.
        count = 1_000_000
        line = b" ".join(b"t%d" % i for i in range(1, count + 1)) + b"\n"
        for n, want in ((1, b"t1"), (count, b"t%d" % count), (count + 1, b""),
                        (2147483647, b"")):
            with self.subTest(n=n):
                r = self.run_prog(["/X%d" % n], line, timeout=60 * SLOW)
                self.assertExit(r, 0)
                self.assertEqual(records(r.stdout), [want])


@harness.posix_only
class MemoryAfterALongLine(E2ECase):

    def test_long_line_gives_its_memory_back(self):
        # After a line of 64 MiB the run goes back to its few MiB.
        if harness.LAUNCHER or sanitized():
            self.skipTest("a launcher or a sanitizer keeps freed memory resident")
        if not os.path.exists("/proc/self/status"):
            self.skipTest("no /proc")
        out = self.path("out.csv")
        run = self.live(["out.csv"])
        line = b"y" * (64 << 20)
        for i in range(0, len(line), 1 << 20):
            run.send(line[i:i + (1 << 20)])
        run.send(b"\nshort\n")
        wait_until(self, "two records", lambda: file_tail(out, 9) == b'"short"\r\n', 30)
        kib = resident_kib(run.proc.pid)
        self.assertLess(kib, 24 << 10, "%d KiB resident after the long line" % kib)
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(records(file_bytes(out)), [line, b"short"])

    def test_ping_mode_gives_its_copy_back(self):
        # /P copies what it keeps of a line it cuts in the middle: after
        # 64 MiB kept so, the copy goes too.
        if harness.LAUNCHER or sanitized():
            self.skipTest("a launcher or a sanitizer keeps freed memory resident")
        if not os.path.exists("/proc/self/status"):
            self.skipTest("no /proc")
        out = self.path("out.csv")
        run = self.live(["/P", "out.csv"])
        line = b"time=" + b"y" * (64 << 20) + b"ms " + b"z" * 2000
        for i in range(0, len(line), 1 << 20):
            run.send(line[i:i + (1 << 20)])
        run.send(b"\ntime=3ms x\n")
        wait_until(self, "two records", lambda: file_tail(out, 5) == b'"3"\r\n', 30)
        kib = resident_kib(run.proc.pid)
        self.assertLess(kib, 24 << 10, "%d KiB resident after the long line" % kib)
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(records(file_bytes(out)), [b"y" * (64 << 20) + b"z" * 1004, b"3"])
