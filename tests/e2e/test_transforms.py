"""Line transforms /Xn, /Tn and /P, run through the program."""

import os
import select
import shutil
import subprocess
import time

import harness
from harness import E2ECase

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

LINE = b"  alpha   beta gamma"
NUMBERS = b"1 2 3 4 5 6 7 8 9 10 11"
REPLY = b"Reply from host: bytes=32 time=14ms TTL=57"

# (arguments, input lines, lines after the transforms). Every expected line
# is worked out by hand from the rules: X picks the n-th token (runs of
# blanks and tabs separate, leading bytes up to 32 dropped; n < 1 empties
# every line), T cuts n bytes off the front, P keeps a line with
# "timed out", else drops up to and including "time" and one byte more,
# then 999 bytes from the first "ms "; always in the order X, T, P.
CASES = [
    # --- /X: token pick
    (["/X2"], [LINE], [b"beta"]),
    (["/X1"], [LINE], [b"alpha"]),
    (["/X3"], [LINE], [b"gamma"]),
    (["/X4"], [LINE], [b""]),
    (["/X2"], [b"a\tb c", b" \t x \t y", b"one"], [b"b", b"y", b""]),
    (["/X1"], [b"\x01\x02word rest"], [b"word"]),
    (["/X1"], [b"\xc8abc def"], [b"\xc8abc"]),
    (["/X1"], [b"a\x00b c"], [b"a\x00b"]),
    (["/X2"], [b"a\x00 b"], [b"b"]),
    (["/X2"], [b"", b"   ", b"\t\t"], [b"", b"", b""]),
    (["/X1"], [b'"q",r s'], [b'"q",r']),
    # a line with fewer tokens is empty, not its last token
    (["/X3"], [b"a b c", b"a b", b"x y z w"], [b"c", b"", b"z"]),
    # n below 1, missing or not a number: every line empty
    (["/X0"], [b"a b", b"c"], [b"", b""]),
    (["/X"], [b"a b", b"c"], [b"", b""]),
    (["/Xq"], [b"a b", b"c"], [b"", b""]),
    (["/X-1"], [b"a b", b"c"], [b"", b""]),
    (["/X$FFFFFFFF"], [b"a b"], [b""]),
    (["/X2147483648"], [b"a b"], [b""]),
    # ways of writing the number
    (["/x2"], [b"a b c"], [b"b"]),
    (["-X$2"], [b"a b c"], [b"b"]),
    (["/X0x2"], [b"a b c"], [b"b"]),
    (["/Xx2"], [b"a b c"], [b"b"]),
    (["/X+2"], [b"a b c"], [b"b"]),
    (["/X 2"], [b"a b c"], [b"b"]),
    (["/X 2 "], [b"a b c"], [b""]),
    (["/X2a"], [b"a b c"], [b""]),
    (["/X0010"], [NUMBERS], [b"10"]),
    (["/X$A"], [NUMBERS], [b"10"]),
    (["/X-$FFFFFFFE"], [b"a b c"], [b"b"]),
    # the first /X decides
    (["/X2", "/X3"], [b"a b c"], [b"b"]),
    (["/Xa", "/X2"], [b"a b c"], [b""]),
    # --- /T: cut leading bytes
    (["/T3"], [b"abcdef", b"ab", b"abc", b""], [b"def", b"", b"", b""]),
    (["/T0"], [b"ab"], [b"ab"]),
    (["/T-2"], [b"ab"], [b"ab"]),
    (["/T"], [b"ab"], [b"ab"]),
    (["/T2147483647"], [b"abc"], [b""]),
    (["/T1"], [b" x "], [b"x "]),
    (["/T2"], [b"\x00\x01rest"], [b"rest"]),
    # --- /P: ping mode
    (["/P"], [REPLY], [b"14"]),
    (["/P"], [b"Reply from host: bytes=32 time<1ms TTL=128"], [b"1"]),
    (["/P"], [b"Request timed out."], [b"Request timed out."]),
    (["/P"], [b"Pinging host with 32 bytes of data:"],
     [b"Pinging host with 32 bytes of data:"]),
    (["/P"], [b"Approximate round trip times in milli-seconds:"],
     [b" in milli-seconds:"]),
    (["/P"], [b"up to time", b"time"], [b"", b""]),
    (["/P"], [b"time=5ms"], [b"5ms"]),
    (["/P"], [b"time=12ms\tTTL=5"], [b"12ms\tTTL=5"]),
    (["/P"], [b"Reply time=3ms then timed out"],
     [b"Reply time=3ms then timed out"]),
    (["/P"], [b"timed out", b"timed  out"], [b"timed out", b"  out"]),
    (["/P"], [b"TIME=5ms x", b"Time=5ms x"], [b"TIME=5ms x", b"Time=5ms x"]),
    (["/P"], [b"time=1ms time=2ms x"], [b"1"]),
    (["/P"], [b"ms x time=3ms"], [b"3ms"]),
    (["/P"], [b"timeout 5ms x"], [b"ut 5"]),
    (["/P"], [b""], [b""]),
    # 999 bytes from "ms " on, not the whole rest: after "time=" the text
    # is '5', 'ms ', then the A's and the tail.
    (["/P"], [b"time=5ms " + b"A" * 996], [b"5"]),
    (["/P"], [b"time=5ms " + b"A" * 997], [b"5A"]),
    (["/P"], [b"time=5ms " + b"A" * 999 + b"TAIL"], [b"5AAATAIL"]),
    # Line after line cut so, each keeps only its own two sides of the cut,
    # which the record must not read past (valgrind sees that on the second).
    (["/P"], [b"time=5ms " + b"A" * 999 + b"TAIL", b"time=7ms " + b"B" * 997 + b"T" * 40,
              b"time=9ms x"], [b"5AAATAIL", b"7B" + b"T" * 40, b"9"]),
    (["/P", "/R"], [b"time=5ms " + b"A" * 996 + b"KEEP =7ms", b"time=5ms " + b"A" * 997],
     [b"7", b"5A"]),
    # --- together, always X then T then P
    (["/X2", "/T1"], [b"a bcd e"], [b"cd"]),
    (["/T1", "/X2"], [b"a bcd e"], [b"cd"]),
    (["/X1", "/P"], [b"time=7ms x"], [b"7ms"]),
    (["/T5", "/P"], [b"abcdetime=3ms x"], [b"3"]),
    (["/P", "/T5"], [b"abcdetime=3ms x"], [b"3"]),
    (["/X5", "/P"], [b"Reply from 1.2.3.4: bytes=32 time=14ms TTL=57"],
     [b"14ms"]),
    (["/X5", "/T2", "/P"], [b"Reply from 1.2.3.4: bytes=32 time=14ms TTL=57"],
     [b"me=14ms"]),
    (["/P", "/X3"], [b"a b time=9ms z"], [b"9ms"]),
]


class Transforms(E2ECase):

    def test_table(self):
        for args, lines, want in CASES:
            with self.subTest(args=args, lines=[l[:40] for l in lines]):
                data = b"".join(line + b"\r\n" for line in lines)
                r = self.run_prog(args, data)
                self.assertExit(r, 0)
                self.assertEqual(r.stderr, b"")
                self.assertRecords(r.stdout, want,
                                   harness.window_stamps(r.before, r.after))

    def test_with_first_only_and_echo(self):
        r = self.run_prog(["/F", "/E", "/X2"], b"a b\nc d\ne\n")
        self.assertExit(r, 0)
        stamps = self.assertRecords(r.stdout, [b"b", b"d", b""],
                                    harness.window_stamps(r.before, r.after),
                                    first_only=True)
        echoed = r.stderr.split(b"\r\n")
        self.assertEqual(len(echoed), 4)
        self.assertEqual(echoed[0], stamps[0])
        self.assertEqual(echoed[3], b"")

    def test_huge_token_number_costs_no_more_than_a_small_one(self):
        # Cutting 2147483647 tokens off every line would never finish.
        data = b"a b c\n" * 2000
        r = self.run_prog(["/X2147483647"], data, timeout=10)
        self.assertExit(r, 0)
        self.assertRecords(r.stdout, [b""] * 2000,
                           harness.window_stamps(r.before, r.after))


class PingSessions(E2ECase):

    @harness.needs("faketime")
    def test_windows_session_fixture(self):
        # A Windows ping transcript typed from its reply formats; the
        # expected file holds every record as worked out by hand for a
        # clock frozen at 2024-03-05 09:07:03.
        with open(os.path.join(FIXTURES, "windows_ping_session.txt"), "rb") as f:
            session = f.read()
        with open(os.path.join(FIXTURES, "windows_ping_session.expected"),
                  "rb") as f:
            expected = f.read()
        r = self.run_prog(["/P", "log.csv"], session,
                          prefix=harness.faketime_prefix("2024-03-05 09:07:03"))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr, b"")
        with open(self.path("log.csv"), "rb") as f:
            self.assertEqual(f.read(), expected)

    @harness.needs("ping")
    def test_real_ping(self):
        ping = shutil.which("ping")
        cmd = [ping, "-c", "3", "-i", "0.2", "-W", "2", "127.0.0.1"]
        probe = subprocess.run(cmd[:1] + ["-c", "1", "-W", "2", "127.0.0.1"],
                               capture_output=True, timeout=10)
        if probe.returncode != 0:
            self.skipTest("ping does not work here: %r" % probe.stderr[:200])
        # Pass ping's output on to the program as it comes, keeping a copy.
        ping_proc = subprocess.Popen(cmd, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: ping_proc.poll() is None and ping_proc.kill())
        live = self.live(["/P"])
        copy = b""
        before = time.time()
        deadline = before + 10
        fd = ping_proc.stdout.fileno()
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], deadline - time.time())
            chunk = os.read(fd, 4096) if ready else b""
            if not chunk:
                break
            copy += chunk
            live.send(chunk)
        ping_proc.stdout.close()
        ping_proc.wait(5)
        self.assertEqual(live.finish(), 0)
        after = time.time()
        self.assertEqual(live.stderr, b"")

        lines = copy.split(b"\n")
        if lines[-1] == b"":
            lines.pop()
        # What /P leaves of each kind of line ping writes, worked out by
        # hand: a reply keeps its round-trip time and unit, the summary its
        # total time; a line without "time" stays as it is.
        got = harness.records(live.stdout)
        self.assertEqual(len(got), len(lines), copy)
        replies = 0
        for line, record in zip(lines, got):
            with self.subTest(line=line):
                if b"seq=" in line:
                    replies += 1
                    self.assertRegex(record, rb"\A[0-9]+(\.[0-9]+)? ms\Z")
                elif b"time" in line:
                    self.assertRegex(record, rb"\A[0-9]+ms\Z")
                else:
                    self.assertEqual(record, line)
        self.assertEqual(replies, 3, copy)
        window = harness.window_stamps(before, after)
        for stamp in harness.record_stamps(live.stdout):
            self.assertIn(stamp, window)
