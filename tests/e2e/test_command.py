"""/C: a command run under the program, its standard output and error one
terminal (so that it writes each line as it makes it, in the order it wrote
them), or two with /O; the lines recorded as they arrive, its exit code the
program's."""

import csv
import fcntl
import json
import os
import signal
import struct
import subprocess
import sys
import termios
import time

import harness
from harness import E2ECase, HANDED, HOLD, SLOW, file_bytes, parse_records, records, stamp_lines

# The system's own line end for text a person reads.
LINE_END = b"\r\n" if harness.UNDER_WINE else b"\n"

# Three lines a second apart, printed as Python prints when nothing tells
# it otherwise: in a block when its output is a pipe, a line at a time when
# it is a terminal.
TICKS = ("import time\n"
         "for i in range(3):\n"
         "    print('tick', i)\n"
         "    time.sleep(1)\n")

# Both streams in turn, each write given time to arrive before the next;
# a half line of each, one finished later, one left at the end.
INTERLEAVED = ("import sys, time\n"
               "def put(f, s):\n"
               "    f.write(s); f.flush(); time.sleep(0.1)\n"
               "put(sys.stdout, 'o1\\n'); put(sys.stderr, 'e1\\n')\n"
               "put(sys.stdout, 'o2 start'); put(sys.stderr, 'e2\\n')\n"
               "put(sys.stdout, ' end\\n'); put(sys.stderr, 'e3 half')\n"
               "put(sys.stdout, 'o3\\n')\n")

# Counts a signal: after the first it waits a second for any other, says
# how many came and exits with 4.
CATCHER = ("import os, signal, sys, time\n"
           "sig = getattr(signal, sys.argv[1])\n"
           "got = []\n"
           "signal.signal(sig, lambda *a: got.append(1))\n"
           "print('ready', os.getpid(), flush=True)\n"
           "deadline = time.monotonic() + 30\n"
           "while not got and time.monotonic() < deadline:\n"
           "    time.sleep(0.02)\n"
           "time.sleep(1)\n"
           "print(sys.argv[1], len(got), flush=True)\n"
           "sys.exit(4)\n")


def python(script, *args):
    return [sys.executable, "-c", script] + list(args)


def py_env():
    """The environment of a producer left to buffer as it likes."""
    return harness.base_env(PYTHONUNBUFFERED=None)


def stamp_gaps(out):
    """Seconds between the stamps of consecutive records."""
    times = [harness.stamp_instant(stamp) for stamp, _ in parse_records(out)]
    return [b - a for a, b in zip(times, times[1:])]


def rows(data):
    """The fields of every CSV record in data, each ended by CR LF."""
    if not data.endswith(b"\r\n"):
        raise AssertionError("not whole records: %r" % data[-80:])
    return list(csv.reader(data.decode("utf-8").split("\r\n")[:-1], strict=True))


def wait_until(test, what, predicate, timeout=10 * SLOW):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            test.fail("timed out waiting for " + what)
        time.sleep(0.01)


@harness.posix_only
class Buffering(E2ECase):

    def test_each_line_stamped_when_made(self):
        r = self.run_prog(["/S3", "/C"] + python(TICKS), env=py_env())
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"tick 0", b"tick 1", b"tick 2"])
        for gap in stamp_gaps(r.stdout):
            self.assertGreater(gap, 0.8, r.stdout)
            self.assertLess(gap, 1.6 * SLOW, r.stdout)

    def test_through_a_pipe_the_same_producer_gives_one_stamp(self):
        # What the run with /C is for: fed through a pipe, Python holds the
        # lines back until it ends.
        producer = subprocess.Popen(python(TICKS), stdout=subprocess.PIPE, env=py_env())
        self.addCleanup(producer.wait)
        r = self.run_prog(["/S3"], stdin=producer.stdout)
        producer.stdout.close()
        self.assertEqual(records(r.stdout), [b"tick 0", b"tick 1", b"tick 2"])
        self.assertLess(max(stamp_gaps(r.stdout)), 0.1)


@harness.posix_only
class Streams(E2ECase):

    def test_both_streams_are_one_terminal(self):
        # The bytes in the order they were written, as a terminal shows
        # them: a half line of one stream goes on with the other's.
        r = self.run_prog(["/C"] + python(INTERLEAVED), env=py_env())
        self.assertExit(r, 0)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(records(r.stdout), [b"o1", b"e1", b"o2 starte2", b" end", b"e3 halfo3"])
        both = python("import os; print(os.isatty(1), os.isatty(2), os.ttyname(1) == os.ttyname(2))")
        self.assertEqual(records(self.run_prog(["/C"] + both).stdout), [b"True True True"])

    def test_a_line_without_its_end_is_the_last_record(self):
        for stream in ("", ">&2"):
            with self.subTest(stream=stream or "stdout"):
                r = self.run_prog(["/C", "sh", "-c", "echo first; printf 'last words' %s" % stream])
                self.assertExit(r, 0)
                self.assertEqual(records(r.stdout), [b"first", b"last words"])

    def test_a_ctrl_z_is_an_ordinary_byte(self):
        # Only standard input ends at a Ctrl-Z: in the command's output it
        # is a byte like any other, and the stream goes on after it (on
        # standard error no SIGPIPE either).
        for stream in ("", ">&2"):
            script = "printf 'a\\032b\\nc\\n' %s; sleep %s; printf 'd\\n' %s; exit 3" % (
                stream, 0.1 * SLOW, stream)
            with self.subTest(stream=stream or "stdout"):
                r = self.run_prog(["/C", "sh", "-c", script])
                self.assertExit(r, 3)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(records(r.stdout), [b"a\x1ab", b"c", b"d"])
                r = self.run_prog(["/J", "/C", "sh", "-c", script])
                self.assertExit(r, 3)
                self.assertEqual([rec["line"] for rec in map(json.loads, r.stdout.split(b"\r\n")[:-1])],
                                 ["a\x1ab", "c", "d"])
                self.assertIn(b'"line":"a\\u001ab"', r.stdout)

    def test_the_command_reads_the_program_input(self):
        r = self.run_prog(["/C", "cat"], b"one\ntwo\r\n")
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"one", b"two"])

    def test_every_switch_applies(self):
        r = self.run_prog(["/F", "/E", "/X2", "out.csv", "/C", "sh", "-c",
                           "echo a b; sleep 0.1; echo c d >&2"])
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(stamp_lines(r.stderr), 2)
        got = parse_records(file_bytes(self.path("out.csv")))
        self.assertEqual([line for _, line in got], [b"b", b"d"])
        self.assertIsNone(got[1][0], "the second is a continuation record")

    def test_a_program_that_keeps_a_stream_open_keeps_the_run_going(self):
        for stream in ("", ">&2"):
            with self.subTest(stream=stream or "stdout"):
                start = time.monotonic()
                r = self.run_prog(["/C", "sh", "-c",
                                   "(sleep 1; echo late %s) & echo early; exit 3" % stream])
                self.assertGreater(time.monotonic() - start, 0.9)
                self.assertExit(r, 3)
                self.assertEqual(records(r.stdout), [b"early", b"late"])

    def test_terminal_size(self):
        size = python("import os; print(*os.get_terminal_size(1))")
        r = self.run_prog(["/C"] + size, stdin=subprocess.DEVNULL)
        self.assertEqual(records(r.stdout), [b"80 24"])
        # That of the program's own terminal where it has one.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 132, 0, 0))
        try:
            r = self.run_prog(["/C"] + size, stdin=slave)
        finally:
            os.close(slave)
        self.assertEqual(records(r.stdout), [b"132 50"])


# Lines in turn on each stream, each flushed before the next: out 0, err 0,
# out 1, err 1, and so on.
ALTERNATING = ("import sys\n"
               "for i in range(int(sys.argv[1])):\n"
               "    print('o%d' % i, flush=True)\n"
               "    sys.stderr.write('e%d\\n' % i); sys.stderr.flush()\n")


def late_lines(lines):
    """How many of the ALTERNATING lines come after one written later. With
    each stream in its own order, at most one of each pair out i, err i is
    late: all of one stream before the other gives 999 or 1,000."""
    high, late = -1, 0
    for line in lines:
        written = 2 * int(line[1:]) + (line[:1] == b"e")
        late += written < high
        high = max(high, written)
    return late


@harness.posix_only
class Order(E2ECase):
    """One terminal for both streams keeps the order the command wrote them
    in; kept apart with /O, they are two streams read as they come."""

    LINES = 1000

    def test_a_traceback_comes_after_the_line_printed_before_it(self):
        # The pause lets the first line be read alone: the next read then
        # finds the line and the traceback waiting together.
        script = "import time\nprint('first')\ntime.sleep(0.1)\nprint('before')\nraise ValueError('after')\n"
        for attempt in range(20):
            r = self.run_prog(["/C"] + python(script), env=py_env())
            self.assertEqual(r.returncode, 1, r.stderr)
            got = records(r.stdout)
            self.assertEqual(got[:3], [b"first", b"before", b"Traceback (most recent call last):"], attempt)
            self.assertEqual(got[-1], b"ValueError: after")

    def test_alternating_lines_keep_their_order_on_one_terminal(self):
        r = self.run_prog(["/C"] + python(ALTERNATING, str(self.LINES)), env=py_env())
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout),
                         [b"%s%d" % (s, i) for i in range(self.LINES) for s in (b"o", b"e")])

    def test_kept_apart_the_streams_are_taken_as_they_come(self):
        # Each stream is a terminal of its own, and a read brings all that
        # waits on it: between the streams the order is that of the reads.
        # Measured with 1,000 lines to each: about 700 late lines on a quiet
        # machine, 920 to 998 on two busy cores; taken one stream after the
        # other, 999 or 1,000 every time.
        lates = []
        for attempt in range(5):
            r = self.run_prog(["/O", "/C"] + python(ALTERNATING, str(self.LINES)), env=py_env())
            self.assertExit(r, 0)
            got = rows(r.stdout)
            self.assertEqual(got[-1][1:], ["end", "exit 0"])
            lines = [row[2].encode() for row in got[:-1]]
            for stream in ("out", "err"):
                mine = [row[2] for row in got[:-1] if row[1] == stream]
                self.assertEqual(mine, ["%s%d" % (stream[0], i) for i in range(self.LINES)])
            lates.append(late_lines(lines))
        self.assertLess(min(lates), 999, lates)


@harness.posix_only
class StreamField(E2ECase):
    """/O: the stream of every line, and a record of the command's end."""

    def test_each_line_marked_and_the_end_recorded(self):
        for args in (["/O"], ["--stream"]):
            with self.subTest(args=args):
                r = self.run_prog(args + ["/C"] + python(INTERLEAVED), env=py_env())
                self.assertExit(r, 0)
                self.assertEqual([row[1:] for row in rows(r.stdout)],
                                 [["out", "o1"], ["err", "e1"], ["err", "e2"], ["out", "o2 start end"],
                                  ["out", "o3"], ["err", "e3 half"], ["end", "exit 0"]])

    def test_the_end_says_how_the_command_ended(self):
        # The CSV record's line says it in words; in JSON it is a member of
        # its own in place of the line, a number.
        cases = [
            (["sh", "-c", "exit 3"], 3, "exit 3", ("exit", 3)),
            (["true"], 0, "exit 0", ("exit", 0)),
            (python("import os, signal; os.kill(os.getpid(), signal.SIGKILL)"), 128 + 9, "signal 9",
             ("signal", 9)),
        ]
        for cmd, code, end, member in cases:
            with self.subTest(end=end):
                r = self.run_prog(["/O", "/C"] + cmd)
                self.assertExit(r, code)
                self.assertEqual([row[1:] for row in rows(r.stdout)], [["end", end]])
                r = self.run_prog(["/J", "/O", "/L", "/E", "/C"] + cmd)
                self.assertExit(r, code)
                [rec] = [json.loads(line, object_pairs_hook=list)
                         for line in r.stdout.split(b"\r\n")[:-1]]
                self.assertEqual(r.stderr, rec[0][1].encode() + b"\r\n", "its stamp echoed")
                self.assertEqual([key for key, _ in rec], ["time", "elapsed", "stream", member[0]])
                self.assertEqual(rec[2:], [("stream", "end"), member])
                tail = b',"stream":"end","%s":%d}\r\n' % (member[0].encode(), member[1])
                self.assertTrue(r.stdout.endswith(tail), r.stdout)

    def test_the_run_starts_with_the_command(self):
        # The first line a second after the start; the next, on the other
        # stream, half a second after it: elapsed and delta say so.
        script = "sleep 1; echo first; sleep 0.5; echo second >&2"
        r = self.run_prog(["/L", "/D", "/O", "/C", "sh", "-c", script])
        self.assertExit(r, 0)
        got = rows(r.stdout)
        self.assertEqual([row[3:] for row in got], [["out", "first"], ["err", "second"], ["end", "exit 0"]])
        (elapsed1, delta1), (elapsed2, delta2) = [(float(row[1]), float(row[2])) for row in got[:2]]
        self.assertTrue(0.9 < elapsed1 < 1.5 * SLOW and delta1 == elapsed1, got)
        self.assertTrue(0.4 < delta2 < 1.0 * SLOW and abs(elapsed2 - elapsed1 - delta2) < 0.002, got)

    def test_json_has_the_stream_before_the_line(self):
        r = self.run_prog(["/J", "/O", "/C", "sh", "-c", "echo one; sleep 0.1; echo two >&2"])
        self.assertExit(r, 0)
        objects = [json.loads(line, object_pairs_hook=list) for line in r.stdout.split(b"\r\n")[:-1]]
        self.assertEqual([[key for key, _ in rec] for rec in objects],
                         [["time", "stream", "line"]] * 2 + [["time", "stream", "exit"]])
        self.assertEqual([(rec[1][1], rec[2][1]) for rec in objects],
                         [("out", "one"), ("err", "two"), ("end", 0)])

    def test_without_a_command_it_does_nothing(self):
        r = self.run_prog(["/O"], b"line\n")
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"line"])


@harness.posix_only
class ExitCodes(E2ECase):

    def test_the_command_exit_code_is_the_program_exit_code(self):
        cases = [
            (["true"], 0),
            (["sh", "-c", "echo x; exit 3"], 3),
            (python("import os, signal; os.kill(os.getpid(), signal.SIGKILL)"), 128 + 9),
            (python("import os, signal; os.kill(os.getpid(), signal.SIGUSR1)"), 128 + signal.SIGUSR1),
        ]
        for cmd, code in cases:
            with self.subTest(cmd=cmd[-1]):
                r = self.run_prog(["/C"] + cmd)
                self.assertExit(r, code)
                self.assertEqual(r.stderr, b"")

    def test_a_parent_that_ignores_child_ends_still_gets_the_exit_code(self):
        # Ignored SIGCHLD is handed on through exec; left so, the system
        # would reap the command itself and its exit code be lost.
        def ignore_child_ends():
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)
        r = self.run_prog(["/C", "sh", "-c", "sleep 0.2; exit 3"], preexec_fn=ignore_child_ends)
        self.assertExit(r, 3)
        self.assertEqual(r.stderr, b"")

    def test_a_command_that_cannot_start_is_named(self):
        os.mkdir(self.path("adir"))
        with open(self.path("notes.txt"), "w") as f:
            f.write("echo not a program\n")
        os.chmod(self.path("notes.txt"), 0o644)
        cases = [("mkae-no-such-program", "No such file or directory", 127),
                 ("./notes.txt", "Permission denied", 126),
                 ("./adir", "Permission denied", 126)]
        for program, why, code in cases:
            for stream in ([], ["/O"]):
                with self.subTest(program=program, stream=stream):
                    if os.path.exists(self.path("out.csv")):
                        os.remove(self.path("out.csv"))
                    r = self.run_prog(stream + ["out.csv", "/C", program, "arg"], stdin=HOLD)
                    self.assertEqual(r.returncode, code, r.stderr)
                    self.assertEqual(r.stderr, ("chronoscriber: cannot run '%s': %s\n" % (program, why)).encode())
                    self.assertEqual(r.stdout, b"")
                    # The output file was made before the command was
                    # started, and has no end record.
                    self.assertTrue(os.path.exists(self.path("out.csv")))
                    self.assertEqual(file_bytes(self.path("out.csv")), b"")

    def test_when_the_output_fails_the_command_next_write_fails(self):
        # The reader of the records goes away: the report, exit code 1, and
        # the command's terminals closed, so its writes to both fail with
        # an error, whether they are one terminal or two.
        script = ("(yes err >&2 2>/dev/null; echo $? >err.status) & "
                  "yes out 2>/dev/null; echo $? >out.status; wait")
        for stream in ([], ["/O"]):
            with self.subTest(stream=stream):
                for name in ("out.status", "err.status"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                run = self.live(stream + ["/C", "sh", "-c", script], stdout=HANDED)
                out_r = run.take_end(1)
                os.read(out_r, 1 << 16)
                os.close(out_r)
                self.assertEqual(run.finish(10 * SLOW), 1)
                self.assertRegex(run.stderr, harness.error_report_pattern(harness.error_code("reader_gone")))
                for name in ("out.status", "err.status"):
                    self.assertEqual(harness.wait_for_file(self.path(name), lambda d: d.endswith(b"\n")),
                                     b"1\n", name)


@harness.posix_only
class StopRequests(E2ECase):

    def supervised(self, args, **kw):
        """The program in a process group of its own, as a supervisor or
        `timeout` runs it, which signal the program and that group. What is
        left of it and of its children's groups is killed at the end of the
        case."""
        run = self.live(args, process_group=0, **kw)
        self.addCleanup(kill_run, run.proc.pid)
        return run

    def at_the_terminal(self, args):
        """The program in the foreground of a terminal of its own, which is
        its standard input, in its usual mode (Ctrl-C is SIGINT to the
        foreground process group): the program and that terminal's master."""
        master, slave = os.openpty()
        self.addCleanup(os.close, master)

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        try:
            run = self.live(args, stdin=slave, preexec_fn=own_terminal)
        finally:
            os.close(slave)
        self.addCleanup(kill_run, run.proc.pid)
        return run, master

    def command_group(self, pid):
        """The process group of the command (or a process it started), each
        process left in it killed at the end of the case."""
        group = os.getpgid(pid)
        self.addCleanup(kill_group, group)
        return group

    def assertNoneLeft(self, *groups):
        for group in groups:
            wait_until(self, "the end of group %d" % group, lambda: not live_members(group), 5 * SLOW)

    def test_a_stop_request_is_passed_on_once(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                run = self.live(["/C"] + python(CATCHER, sig.name))
                wait_until(self, "ready", lambda: b"ready" in run.stdout)
                run.proc.send_signal(sig)
                self.assertEqual(run.finish(10 * SLOW), 4, run.stderr)
                lines = records(run.stdout)
                self.assertEqual(lines[1:], [sig.name.encode() + b" 1"])

    def test_a_terminal_ctrl_c_reaches_the_command_once(self):
        # The command stays in the program's process group, which the
        # terminal's Ctrl-C reaches as a whole.
        run, master = self.at_the_terminal(["/C"] + python(CATCHER, "SIGINT"))
        wait_until(self, "ready", lambda: b"ready" in run.stdout)
        os.write(master, b"\x03")
        self.assertEqual(run.finish(10 * SLOW), 4)
        self.assertEqual(records(run.stdout)[1:], [b"SIGINT 1"])

    def test_requests_that_come_together_count_once(self):
        # timeout, a shell's kill %1 and supervisors send the request to the
        # program and to its process group, or to the group alone, which the
        # command is not in: it gets the request once, and the run ends as
        # the command does. The same signal within a second is the same
        # request.
        def to_program(run, sig):
            os.kill(run.proc.pid, sig)

        def to_group(run, sig):
            os.killpg(run.proc.pid, sig)
        cases = [
            (signal.SIGTERM, [to_program, to_group], 0),
            (signal.SIGTERM, [to_program, to_group], 0.3),
            (signal.SIGINT, [to_group], 0),
            (signal.SIGHUP, [to_group, to_group], 0.5),
        ]
        for sig, sends, gap in cases:
            with self.subTest(signal=sig.name, sends=[send.__name__ for send in sends], gap=gap):
                run = self.supervised(["/O", "/C"] + python(CATCHER, sig.name))
                wait_until(self, "ready", lambda: b"ready" in run.stdout)
                command = int(rows_so_far(run.stdout)[0][2].split()[1])
                group = self.command_group(command)
                for i, send in enumerate(sends):
                    time.sleep(gap if i else 0)
                    send(run, sig)
                self.assertEqual(run.finish(10 * SLOW), 4, run.stderr)
                self.assertEqual([row[1:] for row in rows(run.stdout)],
                                 [["out", "ready %d" % command], ["out", "%s 1" % sig.name],
                                  ["end", "exit 4"]])
                self.assertNoneLeft(group, run.proc.pid)

    def test_a_program_the_command_left_running_gets_the_request(self):
        # The request goes to the command's process group, as a terminal's
        # Ctrl-C does: the shell ends by it at once, the catcher it started
        # holds both streams until it has counted its one request.
        script = '"$0" -c "$1" SIGTERM & wait'
        run = self.supervised(["/O", "/C", "sh", "-c", script, sys.executable, CATCHER])
        wait_until(self, "ready", lambda: b"ready" in run.stdout)
        catcher = int(rows_so_far(run.stdout)[0][2].split()[1])
        group = self.command_group(catcher)
        run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.finish(10 * SLOW), 128 + signal.SIGTERM, run.stderr)
        self.assertEqual([row[1:] for row in rows(run.stdout)],
                         [["out", "ready %d" % catcher], ["out", "SIGTERM 1"], ["end", "signal 15"]])
        self.assertNoneLeft(group)

    def test_a_stopped_command_is_continued(self):
        # As service managers do: the request, then SIGCONT, without which a
        # stopped command never acts on it; to its own process group, or to
        # the command alone where it shares the program's, at a terminal.
        args = ["/O", "/C", "sh", "-c", "echo $$; kill -STOP $$; echo after"]
        for where in ("supervised", "at the terminal"):
            with self.subTest(where=where):
                run = self.supervised(args) if where == "supervised" else self.at_the_terminal(args)[0]
                wait_until(self, "the command's pid", lambda: rows_so_far(run.stdout))
                command = int(rows_so_far(run.stdout)[0][2])
                group = self.command_group(command)
                self.assertEqual(group, command if where == "supervised" else run.proc.pid)
                wait_until(self, "the command to stop", lambda: process_state(command) == "T")
                run.proc.send_signal(signal.SIGTERM)
                self.assertEqual(run.finish(10 * SLOW), 128 + signal.SIGTERM, run.stderr)
                self.assertEqual([row[1:] for row in rows(run.stdout)],
                                 [["out", str(command)], ["end", "signal 15"]])
                self.assertNoneLeft(group)

    def test_a_command_gone_with_its_streams_held_ends_on_one_request(self):
        # The command has exited; a program it left in the background holds
        # both its streams. One request ends the run with the command's own
        # end: at once when the request ends that program too, else once the
        # streams have stayed open two seconds after it.
        # The second holder leaves a half line, the last record of its stream.
        cases = [
            ("sleep 300 &", [], 0, 1.5),
            ("(trap '' TERM; printf 'no end' >&2; sleep 300) &", [["err", "no end"]], 1.9, 2 + 2 * SLOW),
        ]
        for holder, half, least, most in cases:
            with self.subTest(holder=holder):
                run = self.supervised(["/O", "/C", "sh", "-c", holder + " echo $$; exit 3"])
                wait_until(self, "the command's pid", lambda: rows_so_far(run.stdout))
                command = int(rows_so_far(run.stdout)[0][2])
                group = self.command_group(command)
                wait_until(self, "the command's end", lambda: process_state(command) in ("Z", None))
                start = time.monotonic()
                run.proc.send_signal(signal.SIGTERM)
                code = run.finish(10 * SLOW)
                took = time.monotonic() - start
                self.assertEqual(code, 3, run.stderr)
                self.assertEqual([row[1:] for row in rows(run.stdout)],
                                 [["out", str(command)]] + half + [["end", "exit 3"]])
                self.assertTrue(least <= took < most, took)
                if not least:
                    self.assertNoneLeft(group)

    def test_a_second_request_ends_the_command_and_the_run_at_once(self):
        # A second request: the same signal more than a second after the
        # first, or another one. The command's process group (here the
        # command and a program it left in the background) gets SIGKILL, and
        # the run ends with every record whole and the command's end.
        stubborn = ("import os, signal, time\n"
                    "for sig in (signal.SIGTERM, signal.SIGINT):\n"
                    "    signal.signal(sig, lambda *a: print('not yet', flush=True))\n"
                    "print('ready', os.getpid(), flush=True)\n"
                    "time.sleep(30)\n")
        script = 'sleep 300 & exec "$0" -c "$1"'
        cases = [(signal.SIGTERM, 1.3), (signal.SIGINT, 0)]
        for second, gap in cases:
            with self.subTest(second=second.name, gap=gap):
                name = second.name + ".csv"
                out = self.path(name)
                run = self.supervised([name, "/O", "/C", "sh", "-c", script, sys.executable, stubborn])
                wait_until(self, "ready", lambda: rows_so_far(file_bytes(out)))
                command = int(rows_so_far(file_bytes(out))[0][2].split()[1])
                group = self.command_group(command)
                run.proc.send_signal(signal.SIGTERM)
                wait_until(self, "the command's answer", lambda: len(rows_so_far(file_bytes(out))) == 2)
                time.sleep(gap)
                run.proc.send_signal(second)
                self.assertEqual(run.finish(2 * SLOW), 128 + signal.SIGKILL, run.stderr)
                self.assertEqual([row[1:] for row in rows(file_bytes(out))],
                                 [["out", "ready %d" % command], ["out", "not yet"], ["end", "signal 9"]])
                self.assertNoneLeft(group)

    def test_a_second_request_kills_the_command_while_the_output_is_stalled(self):
        # Nothing reads the records: the first request waits behind the
        # write, the second ends the command and what it started at once,
        # and the run half a second later, by the command's end.
        run = self.supervised(["/C", "sh", "-c", "echo $$; sleep 300 & exec yes"], stdout=HANDED)
        out_r = run.take_end(1)
        self.addCleanup(os.close, out_r)
        # Killed before the reader goes: that would end the run first, and
        # leave the command to itself.
        self.addCleanup(kill_run, run.proc.pid)
        wait_until(self, "the records to stall", lambda: stalled(out_r))
        # Reading less than a page leaves the write waiting.
        command = int(harness.split_records(os.read(out_r, 100))[0][0][1])
        group = self.command_group(command)
        run.proc.send_signal(signal.SIGTERM)
        time.sleep(1.3)
        self.assertTrue(run.running(), "the first request ended the run")
        run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.finish(2 * SLOW), 128 + signal.SIGKILL, run.stderr)
        self.assertEqual(run.stderr, b"")
        self.assertNoneLeft(group)


def stalled(fd):
    """True when the pipe holds bytes and has taken no more for a while: its
    writer waits. (A pipe of records written in pieces of any size fills up
    with pages partly filled, well short of its size.)"""
    held = lambda: int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
    before = held()
    time.sleep(0.3)
    return before > 0 and held() == before


def rows_so_far(data):
    """The fields of the whole CSV records in data so far."""
    return rows(data[:data.rfind(b"\r\n") + 2]) if b"\r\n" in data else []


def stat_of(pid):
    """(state, parent, process group) of a process, the state a letter (R,
    S, T, Z...); None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    state, parent, group = stat[stat.rindex(")") + 2:].split()[:3]
    return state, int(parent), int(group)


def process_state(pid):
    stat = stat_of(pid)
    return stat and stat[0]


def processes():
    """(pid, state, parent, process group) of every process there is."""
    for name in os.listdir("/proc"):
        stat = name.isdigit() and stat_of(int(name))
        if stat:
            yield (int(name),) + stat


def live_members(group):
    """The processes of a process group that still run (a zombie does not)."""
    return [pid for pid, state, _, g in processes() if g == group and state != "Z"]


def kill_group(group):
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass


def kill_run(program):
    """Kills the process group of every child of the program, then the
    program's own, whatever the case got to."""
    for _, _, parent, group in list(processes()):
        if parent == program:
            kill_group(group)
    kill_group(program)


class CommandLine(E2ECase):

    @harness.posix_only
    def test_everything_after_it_is_the_command(self):
        # The switches before it apply; none after it, not even a second /C.
        args = ["/C", "printf", "%s|", "/E", "--help", "--", "out.csv", "", "/C"]
        r = self.run_prog(["/T1"] + args)
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"E|--help|--|out.csv||/C|"])
        self.assertEqual(os.listdir(self.dir), [])

    def test_refused_before_anything_is_touched(self):
        cases = [
            (["out.csv", "/C"], b"option /C needs a command"),
            (["out.csv", "-c"], b"option -c needs a command"),
            (["--command"], b"option --command needs a command"),
            (["/Cmake"], b"unknown option /Cmake (see --help)"),
            (["out.csv", "-cx", "/C", "x"], b"unknown option -cx (see --help)"),
            (["--command=ls"], b"unknown option --command=ls (see --help)"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                r = self.run_prog(args, stdin=HOLD)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (2, b"", b"chronoscriber: " + why + LINE_END))
                self.assertEqual(os.listdir(self.dir), [])

    def test_after_double_dash_it_is_a_file_name(self):
        r = self.run_prog(["--", "-c", "x"], b"line\n")
        self.assertExit(r, 0)
        self.assertEqual(records(file_bytes(self.path("-c"))), [b"line"])


@harness.windows_only
class WindowsPipes(E2ECase):
    """The Windows build: the streams are one pipe, or two with /O; the
    command line is its own after /C."""

    def test_both_streams_and_the_exit_code(self):
        cases = [
            # One pipe: the lines in the order they were written.
            ("echo out& echo err>&2& echo out two& echo err two>&2& exit 7", 7,
             [b"out", b"err", b"out two", b"err two"]),
            ("exit 0", 0, []),
            # A line without its end is the last record.
            ("<nul set /p =half", 0, [b"half"]),
        ]
        for script, code, lines in cases:
            with self.subTest(script=script):
                r = self.run_prog(["/C", "cmd", "/c", script])
                self.assertExit(r, code)
                self.assertEqual(records(r.stdout), lines)

    def test_a_ctrl_z_is_an_ordinary_byte(self):
        with open(self.path("z.txt"), "wb") as f:
            f.write(b"a\x1ab\r\nc\r\n")
        for redirect in ("", ">&2"):
            with self.subTest(stream=redirect or "stdout"):
                r = self.run_prog(["/C", "cmd", "/c", "type z.txt%s& exit 3" % redirect])
                self.assertExit(r, 3)
                self.assertEqual(records(r.stdout), [b"a\x1ab", b"c"])

    def test_streams_marked_and_the_end_recorded(self):
        r = self.run_prog(["/O", "/C", "cmd", "/c", "echo out& echo err>&2& exit 7"])
        self.assertExit(r, 7)
        got = [row[1:] for row in rows(r.stdout)]
        # Two pipes ready at once tell nothing of which came first.
        self.assertEqual(sorted(got[:2]), [["err", "err"], ["out", "out"]])
        self.assertEqual(got[2:], [["end", "exit 7"]])
        r = self.run_prog(["/J", "/O", "/C", "cmd", "/c", "exit 7"])
        self.assertExit(r, 7)
        self.assertRegex(r.stdout, rb'^\{"time":"[^"]*","stream":"end","exit":7\}\r\n$')

    def test_the_command_reads_the_program_input(self):
        r = self.run_prog(["/C", "find", "line"], b"line 1\r\nother\r\nline 2\r\n")
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"line 1", b"line 2"])

    def test_a_command_that_cannot_start_is_named(self):
        with open(self.path("text.exe"), "wb") as f:
            f.write(b"not a program\r\n")
        # The system's words: wine's, or Windows' own; the program as the
        # command line writes it, without its quotes.
        cases = [
            (["mkae-no-such-program", "x"], "mkae-no-such-program", 127,
             ("File not found", "The system cannot find the file specified")),
            (["no such dir\\mkae.exe", "x"], "no such dir\\mkae.exe", 127,
             ("Path not found", "File not found", "The system cannot find the path specified")),
            (["text.exe"], "text.exe", 126,
             ("Bad EXE format for text.exe", "text.exe is not a valid Win32 application")),
        ]
        for command, program, code, words in cases:
            for stream in ([], ["/O"]):
                with self.subTest(program=program, stream=stream):
                    r = self.run_prog(stream + ["out.csv", "/C"] + command, stdin=HOLD)
                    self.assertEqual(r.returncode, code, r.stderr)
                    lines = [("chronoscriber: cannot run '%s': %s\r\n" % (program, why)).encode()
                             for why in words]
                    self.assertIn(r.stderr, lines)
                    self.assertEqual(file_bytes(self.path("out.csv")), b"")

    @harness.needs("winrun")
    def test_the_command_line_is_handed_on_as_written(self):
        winargs = harness.windows_path(os.environ["CHRONOSCRIBER_WINARGS"])
        for tail in ('"%s" a"b c"  "d e" \\"x\\" \u00fc' % winargs,
                     '%s /C "" --help' % winargs):
            with self.subTest(tail=tail):
                cmdline = '"%s" /E /C \t %s' % (harness.windows_path(harness.PROGRAM), tail)
                # Wine reads the environment in UTF-8 only when the locale
                # says so.
                cmd, env = harness.winrun_command(cmdline, harness.base_env(LC_ALL="C.UTF-8"))
                run = self.start(cmd, env=env)
                self.assertEqual(run.finish(60), 0, run.stderr)
                self.assertEqual(records(run.stdout), [tail.encode()])
                self.assertEqual(stamp_lines(run.stderr), 1)

