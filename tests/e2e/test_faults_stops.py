"""Stop requests (interrupt, terminate and hangup): every line read has its
record, also while a write waits for a stalled reader or when the reader
dies of the same Ctrl-C; a request the parent ignores stays ignored.

Under a launcher such as valgrind the program runs many times slower, so
every wait here is SLOW times longer then."""

import fcntl
import os
import re
import signal
import subprocess
import sys
import termios
import time

import harness
from harness import (HANDED, SLOW, STAMP, E2ECase, file_bytes, file_size, limit_file_size, lines_of,
                     numbered, record_start, records, split_records, stamp_lines, wait_until)


@harness.posix_only
class StopRequests(E2ECase):
    """Interrupt, terminate and hangup: every line read has its whole record,
    the file is closed, and the process ends by that same signal (which a
    shell shows as 128 + the signal's number)."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def test_idle_run_ends_by_the_signal_with_every_record(self):
        for sig in self.SIGNALS:
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                run = self.live([sig.name + ".csv", "/E"])
                run.send(numbered(1, 3))
                wait_until(self, "three records", lambda: file_bytes(out).count(b"\n") == 3)
                run.wait_for(lambda r: r.stderr.count(b"\n") == 3, 10 * SLOW)
                run.proc.send_signal(sig)
                # The end of the input right behind the request: it must not
                # turn the run into an ordinary one.
                self.assertEqual(run.finish(10 * SLOW), -sig)
                self.assertEqual(records(file_bytes(out)), lines_of(numbered(1, 3)))
                self.assertEqual(run.stdout, b"")
                self.assertEqual(stamp_lines(run.stderr), 3)

    def test_stream_that_never_pauses_stops_on_request(self):
        # `yes` writes short lines far faster than the filter stamps them,
        # into a large pipe: the input is always ready, and the request must
        # still be seen at the next read.
        for sig in self.SIGNALS:
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                gen = subprocess.Popen(["yes", "ab"], stdout=subprocess.PIPE)
                self.addCleanup(gen.wait)
                self.addCleanup(gen.kill)
                fcntl.fcntl(gen.stdout, fcntl.F_SETPIPE_SZ, 1 << 20)
                # Should the request go unseen, the files stop growing at the
                # size limit (the run then ends by SIGXFSZ).
                with open(self.path(sig.name + ".err"), "wb") as errfile:
                    proc = self.live([sig.name + ".csv", "/E"], stdin=gen.stdout,
                                     stdout=subprocess.DEVNULL, stderr=errfile,
                                     preexec_fn=limit_file_size(64 << 20)).proc
                gen.stdout.close()
                wait_until(self, "some records", lambda: file_size(out) > 1 << 20)
                proc.send_signal(sig)
                try:
                    proc.wait(timeout=10 * SLOW)
                except subprocess.TimeoutExpired:
                    pass
                self.assertEqual(proc.returncode, -sig, "the request did not stop the run")
                # The bytes read of a line the stop cut form its record, as
                # at the end of the input.
                count = yes_records(file_bytes(out))
                err = file_bytes(self.path(sig.name + ".err"))
                self.assertEqual(echoed_stamps(err), count)

    def test_ignored_request_stays_ignored(self):
        # nohup, and a script's background jobs, hand the run ignored
        # signals: a hangup or Ctrl-C meant for others must not end the log.
        ignored = (signal.SIGINT, signal.SIGHUP)
        for sig in ignored:
            with self.subTest(signal=sig.name):
                out = self.path(sig.name + ".csv")
                run = self.live([sig.name + ".csv"], ignored=ignored)
                run.send(b"before\n")
                wait_until(self, "the first record", lambda: file_bytes(out).endswith(b"\n"))
                # Sent, the signal is either dropped or pending, and a
                # pending one is seen at the next wait for input.
                run.proc.send_signal(sig)
                run.send(b"after\n")
                self.assertEqual(run.finish(10 * SLOW), 0)
                self.assertEqual(records(file_bytes(out)), [b"before", b"after"])


# A run on `yes ab` writes tens of megabytes in the moment before the stop:
# its output is checked piece by piece between CR LFs, each distinct piece
# matched once (a second's records are all alike), not record by record.
_AB_RECORD = re.compile(rb'"' + STAMP + rb'","ab"')
_CUT_RECORD = re.compile(rb'"' + STAMP + rb'","(?:a|ab)?"')
_STAMP = re.compile(STAMP)


def pieces_between_crlfs(data):
    """The pieces of data that CR LFs end; data must end with one."""
    pieces = data.split(b"\r\n")
    if len(pieces) < 2 or pieces[-1]:
        raise AssertionError("no records, or bytes after the last: %r" % data[-80:])
    return pieces[:-1]


def yes_records(data):
    """How many whole records data holds, each of the line "ab" but the
    last, which may be of "", "a" or "ab"; data must hold nothing else."""
    pieces = pieces_between_crlfs(data)
    for piece in set(pieces[:-1]):
        if not _AB_RECORD.fullmatch(piece):
            raise AssertionError("not a record of ab: %r" % piece[:200])
    if not _CUT_RECORD.fullmatch(pieces[-1]):
        raise AssertionError("not a record of a cut line: %r" % pieces[-1][:200])
    return len(pieces)


def echoed_stamps(data):
    """How many echoed stamps data holds; it must hold nothing else."""
    if not data:
        return 0
    pieces = pieces_between_crlfs(data)
    for piece in set(pieces):
        if not _STAMP.fullmatch(piece):
            raise AssertionError("not a stamp line: %r" % piece[:200])
    return len(pieces)


def stalled_writer(test, data, non_blocking=False):
    """Starts the program with its standard output a pipe nobody reads and
    the data as input; answers the run and the read end once the pipe is
    full, so that the program's writes wait."""
    run = test.live([], stdout=HANDED, non_blocking=(1,) if non_blocking else ())
    out_r = run.take_end(1)
    test.addCleanup(os.close, out_r)
    run.feed(data)
    wait_until(test, "a full pipe", lambda: pipe_full(out_r))
    return run, out_r


def pipe_full(fd):
    """True when the pipe has no room for another page: a write of a block
    waits. (A pipe fills by pages, and may stop short of its size.)"""
    held = int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
    return held + os.sysconf("SC_PAGESIZE") > fcntl.fcntl(fd, fcntl.F_GETPIPE_SZ)


def read_to_end(fd):
    chunks = []
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


@harness.posix_only
class StopWhileWriteBlocks(E2ECase):
    """A stalled reader must not hold off a stop request: the run ends by
    the signal within a second, and what was written stays written."""

    def test_stop_ends_a_stalled_write(self):
        # Records for many times the pipe and the block.
        data = numbered(1, 30000, 7)
        # Stalled all at once: each takes its half second of grace.
        runs = [(sig, non_blocking) + stalled_writer(self, data, non_blocking)
                for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
                for non_blocking in (False, True)]
        for sig, _, run, _ in runs:
            self.assertTrue(run.running(), "the program ended early")
            run.proc.send_signal(sig)
        # Half a second of grace for the output; twice the second allowed,
        # for a loaded machine.
        deadline = time.monotonic() + 2 * SLOW
        for sig, non_blocking, run, out_r in runs:
            with self.subTest(signal=sig.name, non_blocking=non_blocking):
                self.assertEqual(run.finish(max(0.1, deadline - time.monotonic())), -sig)
                self.assertEqual(run.stderr, b"")
                written, rest = split_records(read_to_end(out_r))
                lines = [line for _, line in written]
                self.assertGreater(len(lines), 1000)
                self.assertEqual(lines, lines_of(data)[:len(lines)])
                # A write the stop cut short leaves the start of a record.
                self.assertTrue(record_start(rest, b"line %07d" % (len(lines) + 1)), rest)


@harness.posix_only
class StopWithTheReader(E2ECase):
    """Ctrl-C (or a hangup) to a whole pipeline: the reader dies of it too,
    and the program's next write fails. That failure is the stop's doing:
    the run ends by the signal, without a report."""

    # Says so once it has read, its Ctrl-C back at the default: the
    # pipeline runs.
    READER = ("import os, signal, time\n"
              "signal.signal(signal.SIGINT, signal.SIG_DFL)\n"
              "os.read(0, 4096)\n"
              "os.write(1, b'reading')\n"
              "while os.read(0, 4096):\n"
              "    time.sleep(0.001)\n")

    def handed_on(self, run, cmd, group):
        """Starts cmd in the group, reading what run writes."""
        end = run.take_end(1)
        try:
            return self.start(cmd, stdin=end, process_group=group)
        finally:
            os.close(end)

    def test_pipeline_stopped_as_a_whole(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                gen = self.start(["yes", "line"], stdin=subprocess.DEVNULL, stdout=HANDED,
                                 process_group=0)
                group = gen.proc.pid
                gen_out = gen.take_end(1)
                try:
                    prog = self.live([], stdin=gen_out, stdout=HANDED, process_group=group)
                finally:
                    os.close(gen_out)
                reader = self.handed_on(prog, [sys.executable, "-c", self.READER], group)
                self.assertTrue(reader.wait_for(lambda r: r.stdout, 10 * SLOW), "no reading")
                self.assertTrue(prog.running(), "the program ended early")
                os.killpg(group, sig)
                code = prog.finish(5 * SLOW)
                self.assertEqual(reader.wait(5 * SLOW), -sig)
                self.assertEqual((code, prog.stderr), (-sig, b""))
