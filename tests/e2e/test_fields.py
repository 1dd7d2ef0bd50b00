"""/L and /D: the seconds since the run started and since the line before,
as fields between the stamp and the line, from a monotonic clock."""

import json
import os
import re
import threading
import time
import unittest

import harness
from harness import E2ECase, file_bytes

FROZEN = "2024-03-05 09:07:03"
STAMP = b"2024-03-05 09:07:03"

# A full record with fields: the stamp, each field, the line.
FIELD_RECORD = re.compile(rb'"(' + harness.STAMP + rb')",((?:"\d+\.\d+",)+)"([^\r\n]*)"\r\n')


def field_records(data):
    """(stamp, [field texts], line) for every record of data, which must
    hold full records with fields only."""
    got = []
    pos = 0
    while pos < len(data):
        m = FIELD_RECORD.match(data, pos)
        if not m:
            raise AssertionError("no record with fields at byte %d: %r"
                                 % (pos, data[pos:pos + 120]))
        fields = re.findall(rb'"(\d+\.\d+)"', m.group(2))
        got.append((m.group(1), fields, m.group(3)))
        pos = m.end()
    return got


def record(*texts):
    return b",".join(b'"' + t + b'"' for t in texts) + b"\r\n"


@harness.needs("faketime")
class FrozenClock(E2ECase):
    """With the clocks frozen (libfaketime stops the monotonic one too), a
    run's every field is 0, and its records are known to the byte."""

    CASES = [
        (["/L", "/D"], b"compile a.c\nlink\n",
         record(STAMP, b"0.000", b"0.000", b"compile a.c")
         + record(STAMP, b"0.000", b"0.000", b"link")),
        (["/L"], b"a\n", record(STAMP, b"0.000", b"a")),
        (["--delta"], b"a\n", record(STAMP, b"0.000", b"a")),
        # Elapsed before delta, whichever switch comes first.
        (["/d", "-l"], b"a\n", record(STAMP, b"0.000", b"0.000", b"a")),
        (["--delta", "--elapsed"], b"a\n", record(STAMP, b"0.000", b"0.000", b"a")),
        # /S gives the fields its digit count too.
        (["/L", "/D", "/S6", "/I", "/U"], b"a\n",
         record(b"2024-03-05T09:07:03.000000Z", b"0.000000", b"0.000000", b"a")),
        (["/S1", "/L"], b"a\n", record(STAMP + b".0", b"0.0", b"a")),
        # /F: the continuation record as it is; with /Q one empty field
        # for the stamp and one for each field.
        (["/F", "/L", "/D"], b"a\nb\n",
         record(STAMP, b"0.000", b"0.000", b"a") + b'      b"\r\n'),
        (["/F", "/Q", "/L", "/D"], b"a\nb \"c\"\n",
         record(STAMP, b"0.000", b"0.000", b"a") + b'"","","","b ""c"""\r\n'),
        (["/F", "/Q", "/D"], b"a\nb\n",
         record(STAMP, b"0.000", b"a") + b'"","","b"\r\n'),
        (["/Q", "/L"], b'say "hi", go\n', record(STAMP, b"0.000", b'say ""hi"", go')),
        (["/L", "/D"], b'say "hi", go\n', record(STAMP, b"0.000", b"0.000", b'say "hi", go')),
        (["/P", "/L"], b"Reply from host: bytes=32 time=14ms TTL=57\r\n",
         record(STAMP, b"0.000", b"14")),
    ]

    def test_records(self):
        for args, data, want in self.CASES:
            with self.subTest(args=args):
                r = self.run_prog(args, data, prefix=harness.faketime_prefix(FROZEN))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, want)
                self.assertEqual(r.stderr, b"")

    def test_echo_is_the_stamp_alone(self):
        r = self.run_prog(["/E", "/L", "/D"], b"a\nb\n",
                          prefix=harness.faketime_prefix(FROZEN))
        self.assertExit(r, 0)
        self.assertEqual(r.stderr, STAMP + b"\r\n" + STAMP + b"\r\n")
        self.assertEqual(len(field_records(r.stdout)), 2)

    def test_appended_to_the_output_file(self):
        with open(self.path("build.csv"), "wb") as f:
            f.write(b'"old","kept"\r\n')
        r = self.run_prog(["--append", "/L", "/D", "build.csv"], b"a\n",
                          prefix=harness.faketime_prefix(FROZEN))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(file_bytes(self.path("build.csv")),
                         b'"old","kept"\r\n' + record(STAMP, b"0.000", b"0.000", b"a"))


def seconds(text):
    return float(text.decode("ascii"))


class LiveClock(E2ECase):

    def test_a_second_between_two_lines(self):
        # (echo a; sleep 1; echo b) | chronoscriber /L /D
        p = self.live(["/L", "/D"])
        p.send(b"a\n")
        p.wait_for(lambda p: p.stdout.endswith(b"\r\n"))
        time.sleep(1)
        p.send(b"b\n")
        self.assertEqual(p.finish(), 0)
        (_, (e1, d1), a), (_, (e2, d2), b) = field_records(p.stdout)
        self.assertEqual((a, b), (b"a", b"b"))
        # The first line's delta is the time since the run started.
        self.assertEqual(e1, d1)
        self.assertLess(seconds(e1), 0.5 * harness.SLOW)
        self.assertGreaterEqual(seconds(d2), 0.9)
        self.assertLess(seconds(d2), 1.0 + 0.5 * harness.SLOW)
        # Each truncated apart: within a digit of each other.
        self.assertAlmostEqual(seconds(e2), seconds(e1) + seconds(d2), delta=0.0011)

    def test_lines_of_one_read_share_its_instant(self):
        p = self.live(["/L", "/D", "/S6"])
        p.send(b"first\n")
        p.wait_for(lambda p: p.stdout.endswith(b"\r\n"))
        time.sleep(0.2)
        p.send(b"a\nb\nc\n")
        self.assertEqual(p.finish(), 0)
        got = field_records(p.stdout)
        self.assertEqual([line for _, _, line in got], [b"first", b"a", b"b", b"c"])
        (s1, (e1, d1), _), (s2, (e2, d2), _), (s3, (e3, d3), _), (s4, (e4, d4), _) = got
        self.assertGreaterEqual(seconds(d2), 0.19)
        self.assertEqual((e3, d3), (e2, b"0.000000"))
        self.assertEqual((e4, d4), (e2, b"0.000000"))
        self.assertEqual({s2, s3, s4}, {s2}, "one read, one /S instant")
        for e in (e1, e2):
            self.assertRegex(e, rb"^\d+\.\d{6}$")

    def test_digits(self):
        for args, digits in ((["/L"], 3), (["/L", "/S1"], 1), (["/L", "/S9"], 9),
                             (["/L", "/S0"], 3), (["/L", "--fraction=5"], 5)):
            with self.subTest(args=args):
                r = self.run_prog(args, b"a\n")
                self.assertExit(r, 0)
                [(_, [e], _)] = field_records(r.stdout)
                self.assertRegex(e, rb"^\d+\.\d{%d}$" % digits)

    @harness.posix_only
    def test_run_starts_once_the_output_file_is_open(self):
        # The open of a FIFO waits for its reader, here half a second after
        # the line is there to read: the run starts after that wait.
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        p = self.live(["/L", "/D", "pipe"])
        p.send(b"a\n")
        time.sleep(0.5)
        got = {}

        def reader():
            with open(fifo, "rb") as f:
                got["data"] = f.read()

        t = threading.Thread(target=reader, daemon=True)
        t.start()
        self.assertEqual(p.finish(), 0)
        t.join(5)
        [(_, (e, d), line)] = field_records(got.get("data", b""))
        self.assertEqual(line, b"a")
        self.assertLess(seconds(e), 0.4)


@harness.needs("faketime")
class FakedMonotonicClock(E2ECase):
    """libfaketime moves the monotonic clock with the wall clock unless told
    not to (FAKETIME_DONT_FAKE_MONOTONIC=1)."""

    def test_truncated_never_rounded_up(self):
        # Each clock reading moves the clocks by a hair under a second, so
        # every time that is not 0 is a hair under a whole number of seconds:
        # its digits are all 9s, where rounding would give a whole number.
        for args, nines in ((["/L", "/D"], b"999"), (["/L", "/D", "/S6"], b"999999")):
            with self.subTest(args=args):
                p = self.live(args, prefix=harness.faketime_prefix(
                    "@2024-03-05 09:07:03 i0.9999999"))
                p.send(b"a\nb\n")
                p.wait_for(lambda p: p.stdout.count(b"\r\n") == 2)
                p.send(b"c\n")
                self.assertEqual(p.finish(), 0)
                got = field_records(p.stdout)
                self.assertEqual([line for _, _, line in got], [b"a", b"b", b"c"])
                for stamp, _, _ in got:
                    self.assertTrue(stamp.startswith(b"2024-03-05 09:07:"),
                                    "the clock is not faked: %r" % got)
                (_, (e1, d1), _), (_, (e2, d2), _), (_, (e3, d3), _) = got
                self.assertEqual((e2, d2), (e1, b"0." + b"0" * len(nines)))
                for text in (e1, d1, e3, d3):
                    self.assertEqual(text.split(b".")[1], nines, got)
                self.assertGreater(seconds(e3), seconds(e1))

    def step_clocks(self, env, steps, args=("/L", "/D", "/I", "/S3")):
        """Runs /L /D /I /S3 (or args) with the faked clock read from a
        file, writing one line per entry of steps after setting the clock
        to it; answers the output. /S stamps each
        read from the precise clock, which sees a step at once (the Windows
        build's cheap one only once its second has run out)."""
        lib = harness.libfaketime()
        if not lib:
            raise unittest.SkipTest("needs the libfaketime library, not only the wrapper")
        prefix = ["env", "LD_PRELOAD=" + lib]
        if harness.UNDER_WINE:
            prefix = ["env", "FAKETIME_SKIP_CMDS=wineserver,wineserver64"] + prefix
        clock = self.path("clock")
        with open(clock, "w") as f:
            f.write("@" + steps[0])
        p = self.live(list(args), prefix=prefix,
                      env=harness.base_env(FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1", **env))
        for i, when in enumerate(steps):
            with open(clock + ".new", "w") as f:
                f.write("@" + when)
            os.replace(clock + ".new", clock)
            p.send(b"line %d\n" % i)
            self.assertTrue(p.wait_for(lambda p: p.stdout.count(b"\r\n") == i + 1), p.stdout)
        self.assertEqual(p.finish(), 0)
        return p.stdout

    def assertStampNear(self, stamp, when):
        """The stamp shows the clock as it was set, give or take a second
        (libfaketime starts a clock set afresh a hair early)."""
        want = harness.stamp_instant(when.replace(" ", "T").encode() + b"+00:00")
        self.assertLess(abs(harness.stamp_instant(stamp) - want), 1.5, stamp)

    def test_no_wrap_after_a_day(self):
        # 26 hours on both clocks: 93600 seconds, not 02:00:00 or 7200.
        got = field_records(self.step_clocks({}, ["2024-03-05 09:07:03", "2024-03-06 11:07:03"]))
        (_, (e1, _), _), (stamp, (e2, d2), _) = got
        self.assertStampNear(stamp, "2024-03-06 11:07:03")
        self.assertLess(seconds(e1), 5)
        self.assertGreaterEqual(seconds(e2), 93599)
        self.assertLess(seconds(e2), 93605)
        self.assertGreaterEqual(seconds(d2), 93599 - 5)

    def test_a_monotonic_clock_that_goes_back_gives_0(self):
        # Only a faked clock goes back; the fields it gives are still
        # numbers, 0 where they would be below it, in both forms.
        steps = ["2024-03-05 09:07:03", "2024-03-06 09:07:03", "2024-03-05 08:07:03"]
        got = field_records(self.step_clocks({}, steps))
        _, (_, (_, d2), _), (_, (e3, d3), _) = got
        self.assertGreaterEqual(seconds(d2), 86399)
        self.assertEqual((e3, d3), (b"0.000", b"0.000"))
        out = self.step_clocks({}, steps, args=("/J", "/L", "/D"))
        recs = [json.loads(line) for line in out.split(b"\r\n")[:-1]]
        self.assertGreaterEqual(recs[1]["delta"], 86399)
        self.assertEqual((recs[2]["elapsed"], recs[2]["delta"]), (0, 0))
        self.assertIn(b'"elapsed":0.000,"delta":0.000,"line":"line 2"}', out)

    def test_wall_clock_steps_leave_the_fields(self):
        # The wall clock put forward a day and back an hour (NTP, a DST end,
        # a user), the monotonic clock left alone.
        steps = ["2024-03-05 09:07:03", "2024-03-06 09:07:03", "2024-03-06 08:07:03"]
        got = field_records(self.step_clocks({"FAKETIME_DONT_FAKE_MONOTONIC": "1"}, steps))
        for (stamp, _, _), when in zip(got, steps):
            self.assertStampNear(stamp, when)
        elapsed = [seconds(e) for _, (e, _), _ in got]
        self.assertEqual(elapsed, sorted(elapsed))
        self.assertLess(elapsed[-1], 5 * harness.SLOW)
        for _, (_, d), _ in got:
            self.assertLess(seconds(d), 5 * harness.SLOW)


if __name__ == "__main__":
    unittest.main()
