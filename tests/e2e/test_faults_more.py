"""Faults a hostile parent, user or system brings: handles left
non-blocking, stops while a write is blocked or while the reader dies of
the same Ctrl-C, an output file truncated, shared or read as input, two
runs appending to one file, a file size or address space limit, and the
memory a long line leaves behind.

Under a launcher such as valgrind the program runs many times slower, so
every wait here is SLOW times longer then."""

import fcntl
import os
import re
import resource
import signal
import subprocess
import sys
import termios
import threading
import time
import tty

import harness
from harness import E2ECase

SLOW = 10 if harness.LAUNCHER else 1

STAMP = rb"\d{4}-\d\d-\d\d(?: \d\d:\d\d:\d\d)?"
RECORD = re.compile(rb'"(' + STAMP + rb')","(.*?)"\r\n', re.S)
STAMP_LINE = re.compile(STAMP + rb"\r\n")


def numbered(first, last, tag=b"line"):
    return b"".join(b"%s %07d\n" % (tag, i) for i in range(first, last + 1))


def lines_of(data):
    return data.split(b"\n")[:-1]


def parse_records(data):
    """The lines of the whole records at the front of data, and the bytes
    after the last of them."""
    lines = []
    pos = 0
    while True:
        m = RECORD.match(data, pos)
        if not m:
            return lines, data[pos:]
        lines.append(m.group(2))
        pos = m.end()


def records(data):
    """The lines in data, which must hold nothing but whole records."""
    lines, rest = parse_records(data)
    if rest:
        raise AssertionError("no whole record after %d records: %r" % (len(lines), rest[:80]))
    return lines


def record_prefix(data, line):
    """True when data is the start of a record of line (or nothing)."""
    stamp = b"dddd-dd-dd dd:dd:dd"
    template = b'"' + stamp + b'","' + line + b'"\r\n'
    return len(data) < len(template) and all(
        have == want or (want == ord("d") and 1 <= i <= len(stamp) and chr(have).isdigit())
        for i, (have, want) in enumerate(zip(data, template)))


def file_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def wait_until(test, what, predicate, timeout=10):
    deadline = time.monotonic() + timeout * SLOW
    while not predicate():
        if time.monotonic() > deadline:
            test.fail("timed out waiting for " + what)
        time.sleep(0.01)


def sanitized():
    """True for a build with AddressSanitizer, whose shadow memory and
    quarantine make address-space limits and resident sizes meaningless."""
    with open(harness.PROGRAM, "rb") as f:
        return b"__asan_init" in f.read()


def set_non_blocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def default_stop_signals():
    # The suite itself may run with SIGINT ignored (a background job); the
    # program must start with the dispositions a shell would give it.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


def feed(pipe_w, data):
    """Writes data into a pipe from a thread of its own, then closes it;
    a program that has gone just ends the feeding."""
    def loop():
        try:
            view = memoryview(data)
            while view:
                n = os.write(pipe_w, view[:1 << 16])
                view = view[n:]
        except (BrokenPipeError, OSError):
            pass
        finally:
            os.close(pipe_w)
    t = threading.Thread(target=loop, daemon=True)
    t.start()
    return t


def drain(fd, pause=0.0, size=4096):
    """Collects everything from fd in a thread; answers the thread and a
    list that holds the bytes once the thread is done."""
    got = []

    def loop():
        chunks = []
        while True:
            try:
                chunk = os.read(fd, size)
            except OSError:       # a terminal whose slave side closed: EIO
                break
            if not chunk:
                break
            chunks.append(chunk)
            if pause:
                time.sleep(pause)
        got.append(b"".join(chunks))
    t = threading.Thread(target=loop, daemon=True)
    t.start()
    return t, got


def start(test, args, *, stdin, stdout, stderr, prefix=(), **kw):
    proc = subprocess.Popen(harness.command(args, prefix=prefix), cwd=test.dir, env=kw.pop("env", harness.base_env()),
                            stdin=stdin, stdout=stdout, stderr=stderr,
                            preexec_fn=kw.pop("preexec_fn", default_stop_signals), **kw)
    test.addCleanup(proc.wait)
    test.addCleanup(lambda: proc.poll() is None and proc.kill())
    return proc


def wait_exit(test, proc, timeout, what="the program to end"):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        test.fail("timed out waiting for " + what)


@harness.posix_only
class NonBlockingOutput(E2ECase):
    """A parent that leaves the output handles non-blocking (Node.js, some
    CI runners): a full handle is waited for, never an error."""

    def test_pipes_left_non_blocking(self):
        data = numbered(1, 200000)
        in_r, in_w = os.pipe()
        out_r, out_w = os.pipe()
        err_r, err_w = os.pipe()
        set_non_blocking(out_w)
        set_non_blocking(err_w)
        proc = start(self, ["/E"], stdin=in_r, stdout=out_w, stderr=err_w)
        for fd in (in_r, out_w, err_w):
            os.close(fd)
        feed(in_w, data)
        # Readers slower than the program, so that both pipes fill up.
        out_t, out = drain(out_r, pause=0.0005)
        err_t, err = drain(err_r, pause=0.0005)
        code = wait_exit(self, proc, 120 * SLOW)
        out_t.join()
        err_t.join()
        os.close(out_r)
        os.close(err_r)
        self.assertEqual(code, 0, err[0][-200:])
        self.assertEqual(records(out[0]), lines_of(data))
        self.assertEqual(len(STAMP_LINE.findall(err[0])), 200000)
        self.assertEqual(STAMP_LINE.sub(b"", err[0]), b"")

    def test_terminal_left_non_blocking(self):
        # Records and stamps share one terminal, each written at its line
        # end: they alternate, whole, and nothing is cut or lost.
        count = 20000
        data = numbered(1, count)
        master, slave = os.openpty()
        tty.setraw(slave)          # bytes as written: no CR added to LF
        set_non_blocking(slave)
        in_r, in_w = os.pipe()
        proc = start(self, ["/E"], stdin=in_r, stdout=slave, stderr=slave)
        os.close(in_r)
        os.close(slave)
        feed(in_w, data)
        seen_t, seen = drain(master, pause=0.0005, size=1024)
        code = wait_exit(self, proc, 120 * SLOW)
        seen_t.join()
        os.close(master)
        self.assertEqual(code, 0, seen[0][-200:])
        pieces = re.findall(rb"(" + STAMP + rb")\r\n" + RECORD.pattern, seen[0], re.S)
        self.assertEqual([p[2] for p in pieces], lines_of(data))
        self.assertTrue(all(p[0] == p[1] for p in pieces), "a stamp line differs from its record")


def stalled_writer(test, args, non_blocking=False):
    """Starts the program with its standard output a pipe nobody reads and
    input that keeps coming; answers the process and the read end once a
    write has stalled."""
    in_r, in_w = os.pipe()
    out_r, out_w = os.pipe()
    if non_blocking:
        set_non_blocking(out_w)
    proc = start(test, args, stdin=in_r, stdout=out_w, stderr=subprocess.PIPE)
    os.close(in_r)
    os.close(out_w)
    feed(in_w, numbered(1, 400000))
    # The pipe is full once it stops growing.
    last = -1
    while True:
        time.sleep(0.2 * SLOW)
        now = int.from_bytes(fcntl.ioctl(out_r, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
        if now == last and now > 0:
            break
        last = now
    test.addCleanup(os.close, out_r)
    return proc, out_r


@harness.posix_only
class StopWhileWriteBlocks(E2ECase):
    """A stalled reader must not hold off a stop request: the run ends by
    the signal within a second, and what was written stays written."""

    def test_stop_ends_a_stalled_write(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for non_blocking in (False, True):
                with self.subTest(signal=sig.name, non_blocking=non_blocking):
                    proc, out_r = stalled_writer(self, [], non_blocking)
                    self.assertIsNone(proc.poll(), "the program ended early")
                    proc.send_signal(sig)
                    # Half a second of grace for the output; twice the
                    # second allowed, for a loaded machine.
                    code = wait_exit(self, proc, 2 * SLOW, "the stop within a second")
                    self.assertEqual(code, -sig)
                    self.assertEqual(proc.stderr.read(), b"")
                    proc.stderr.close()
                    set_non_blocking(out_r)
                    written = b""
                    while True:
                        try:
                            chunk = os.read(out_r, 1 << 16)
                        except BlockingIOError:
                            break
                        if not chunk:
                            break
                        written += chunk
                    lines, rest = parse_records(written)
                    self.assertGreater(len(lines), 1000)
                    self.assertEqual(lines, lines_of(numbered(1, len(lines))))
                    # A write the stop cut short leaves the start of a record.
                    self.assertTrue(record_prefix(rest, b"line %07d" % (len(lines) + 1)), rest)


@harness.posix_only
class StopWithTheReader(E2ECase):
    """Ctrl-C (or a hangup) to a whole pipeline: the reader dies of it too,
    and the program's next write fails. That failure is the stop's doing:
    the run ends by the signal, without a report."""

    READER = ("import os, signal, time\n"
              "signal.signal(signal.SIGINT, signal.SIG_DFL)\n"
              "while os.read(0, 4096):\n"
              "    time.sleep(0.001)\n")

    def test_pipeline_stopped_as_a_whole(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                gen = subprocess.Popen(["yes", "line"], stdout=subprocess.PIPE, process_group=0,
                                       preexec_fn=default_stop_signals)
                self.addCleanup(gen.wait)
                self.addCleanup(lambda: gen.poll() is None and gen.kill())
                group = gen.pid
                prog = start(self, [], stdin=gen.stdout, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, process_group=group)
                gen.stdout.close()
                reader = subprocess.Popen([sys.executable, "-c", self.READER], stdin=prog.stdout,
                                          stdout=subprocess.DEVNULL, process_group=group,
                                          preexec_fn=default_stop_signals)
                self.addCleanup(reader.wait)
                prog.stdout.close()
                time.sleep(0.5 * SLOW)
                self.assertIsNone(prog.poll(), "the program ended early")
                os.killpg(group, sig)
                code = wait_exit(self, prog, 5 * SLOW)
                err = prog.stderr.read()
                prog.stderr.close()
                self.assertEqual(reader.wait(5 * SLOW), -sig)
                self.assertEqual((code, err), (-sig, b""))


@harness.posix_only
class SharedOutputFile(E2ECase):

    def test_truncated_under_the_run(self):
        # `: > log`, or logrotate's copytruncate: the next record lands at
        # the new end of the file, with no hole of NUL bytes before it.
        out = self.path("out.csv")
        run = self.live(["out.csv"])
        run.send(b"one\n")
        wait_until(self, "the first record", lambda: file_bytes(out).endswith(b"\n"))
        with open(out, "r+b") as f:
            f.truncate(0)
        run.send(b"two\n")
        wait_until(self, "the second record", lambda: file_bytes(out).endswith(b"\n"))
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(records(file_bytes(out)), [b"two"])

    def test_device_or_fifo_shared_by_two_runs(self):
        # Only a regular file is locked: two runs may write to the null
        # device or to one FIFO, as two shell redirections may.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        cat = subprocess.Popen(["cat", "fifo"], cwd=self.dir, stdout=subprocess.PIPE)
        self.addCleanup(cat.wait)
        for name in (harness.null_device(self.dir), "fifo"):
            with self.subTest(name=name):
                first = self.live([name, "/E"])
                first.send(b"first\n")
                self.assertTrue(first.wait_for(lambda r: r.stderr.endswith(b"\n"), 10 * SLOW))
                second = self.run_prog([name], b"second\n", timeout=10 * SLOW)
                self.assertExit(second, 0)
                self.assertEqual(second.stderr, b"")
                self.assertEqual(first.finish(10 * SLOW), 0)
        self.assertEqual(records(cat.communicate(timeout=10 * SLOW)[0]), [b"first", b"second"])

    def test_input_is_the_output_file(self):
        # The run would empty its own input, or read its own records for
        # ever: it is refused, and the file left as it was, whatever name
        # leads to it.
        old = b"old contents\r\n" * 50
        with open(self.path("f.csv"), "wb") as f:
            f.write(old)
        os.link(self.path("f.csv"), self.path("link.csv"))
        os.symlink("f.csv", self.path("sym.csv"))
        for name in ("f.csv", "link.csv", "sym.csv"):
            with self.subTest(name=name):
                with open(self.path("f.csv"), "rb") as stdin:
                    r = self.run_prog([name], stdin=stdin)
                self.assertReport(r, 5)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(file_bytes(self.path("f.csv")), old)


@harness.posix_only
class WritersOnOneFile(E2ECase):
    """Runs appending to one file (`>>`): every write holds whole records,
    so none is torn by another run's writes."""

    def test_appending_runs_keep_records_whole(self):
        count = 1000000 if not harness.LAUNCHER else 20000
        tags = (b"A", b"B", b"C")
        out = self.path("all.csv")
        for tag in tags:
            # Lines of 20 bytes: the records of one read of input fill
            # more than a block, and the block fills up inside a line.
            with open(self.path(tag.decode()), "wb") as f:
                f.write(b"".join(b"%s%07d............\n" % (tag, i) for i in range(count)))
        # Each run waits at a gate, a line on a pipe, so that all write at
        # once.
        gate_r, gate_w = os.pipe()
        prefix = ["sh", "-c", 'read go <&%d && exec "$@"' % gate_r, "sh"]
        procs = []
        for tag in tags:
            with open(self.path(tag.decode()), "rb") as src, open(out, "ab") as dst:
                procs.append(start(self, [], stdin=src, stdout=dst, stderr=subprocess.PIPE,
                                   prefix=prefix, pass_fds=(gate_r,)))
        os.close(gate_r)
        os.write(gate_w, b"\n" * len(tags))
        os.close(gate_w)
        for p in procs:
            self.assertEqual(wait_exit(self, p, 60 * SLOW), 0, p.stderr.read())
            p.stderr.close()
        lines = records(file_bytes(out))
        for tag in tags:
            mine = [l for l in lines if l.startswith(tag)]
            self.assertEqual(mine, [b"%s%07d............" % (tag, i) for i in range(count)])


@harness.posix_only
class Limits(E2ECase):

    def test_file_size_limit_is_a_write_error(self):
        # ulimit -f: the write beyond the limit fails (EFBIG) and the run
        # ends with its report, where SIGXFSZ would have killed it.
        limit = 100000

        def limited():
            default_stop_signals()
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        data = numbered(1, 10000)
        proc = start(self, ["out.csv"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, preexec_fn=limited)
        try:
            out, err = proc.communicate(data, timeout=30 * SLOW)
        except BrokenPipeError:
            out, err = proc.communicate(timeout=30 * SLOW)
        self.assertEqual((proc.returncode, out), (1, b""), err)
        self.assertRegex(err, harness.error_report_pattern(27))
        written = file_bytes(self.path("out.csv"))
        self.assertEqual(len(written), limit)
        lines, rest = parse_records(written)
        self.assertEqual(lines, lines_of(data)[:len(lines)])
        self.assertLess(len(rest), 40)

    def test_out_of_memory_is_reported(self):
        # A line larger than the address space allows: the report, exit 1,
        # and every record before it written.
        if harness.LAUNCHER or sanitized():
            self.skipTest("a launcher or a sanitizer needs more address space than the limit")
        limit = 96 << 20

        def limited():
            default_stop_signals()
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


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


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
        wait_until(self, "two records", lambda: file_bytes(out).endswith(b'"short"\r\n'), 30)
        kib = resident_kib(run.proc.pid)
        self.assertLess(kib, 24 << 10, "%d KiB resident after the long line" % kib)
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(records(file_bytes(out)), [line, b"short"])
