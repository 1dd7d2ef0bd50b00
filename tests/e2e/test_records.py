"""Records on standard output: layout, stamps, line input, /F and /E."""

import datetime
import random

import harness
from harness import E2ECase, full_record


def stderr_stamps(err):
    """The echoed stamps: every piece must end with CR LF."""
    assert err.endswith(b"\r\n") or err == b"", err[-40:]
    return err.split(b"\r\n")[:-1]


class Stamps(E2ECase):

    def test_real_clock_follows_local_zone(self):
        # Three and a half hours west of UTC, written as a POSIX TZ rule so
        # no zone database is needed.
        tz = datetime.timezone(-datetime.timedelta(hours=3, minutes=30))
        r = self.run_prog([], b"x\n", env=harness.base_env(TZ="XYZ+3:30"))
        self.assertExit(r, 0)
        self.assertRecords(r.stdout, [b"x"],
                           harness.window_stamps(r.before, r.after, tz))

    # Clock reading (local time) -> stamp, each worked out by hand from the
    # stamp rules: date always, time unless it is 00:00:00, seconds never
    # rounded up by the milliseconds, year zero-padded to four digits.
    FROZEN = [
        ("2024-03-05 09:07:03", b"2024-03-05 09:07:03"),
        ("2024-03-05 09:07:03.250", b"2024-03-05 09:07:03"),
        ("2024-03-05 00:00:00", b"2024-03-05"),
        ("2024-03-05 00:00:00.450", b"2024-03-05"),
        ("2024-03-05 00:00:00.999", b"2024-03-05"),
        ("2024-03-05 00:00:01", b"2024-03-05 00:00:01"),
        ("2024-03-05 00:01:00", b"2024-03-05 00:01:00"),
        ("2024-03-05 01:00:00", b"2024-03-05 01:00:00"),
        ("2024-03-05 23:59:59.999", b"2024-03-05 23:59:59"),
        ("2024-12-31 23:59:59.999", b"2024-12-31 23:59:59"),
        ("2024-02-29 13:14:15", b"2024-02-29 13:14:15"),
        ("1970-01-01 00:00:00", b"1970-01-01"),
        ("0999-12-31 23:59:59", b"0999-12-31 23:59:59"),
    ]

    @harness.needs("faketime")
    def test_frozen_clock(self):
        for when, stamp in self.FROZEN:
            if int(when[:4]) < harness.EARLIEST_YEAR:
                continue
            with self.subTest(clock=when):
                r = self.run_prog(["/E"], b"a\nb,\"c\"\n",
                                  prefix=harness.faketime_prefix(when))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(stamp, b"a")
                                 + full_record(stamp, b'b,"c"'))
                self.assertEqual(r.stderr, stamp + b"\r\n" + stamp + b"\r\n")


class LineBytes(E2ECase):
    """Bytes inside a line are written as they are: nothing is escaped,
    doubled or converted."""

    LINES = [
        b'say "hi", then go',
        b'"',
        b'""',
        b'","',
        b",,,",
        b"\t lead and trail \t",
        bytes(b for b in range(1, 32) if b not in (10, 13, 26)) + b"\x7f",
        b"a\x00b\x00",
        b"\x00",
        bytes(range(128, 256)),
        "p\u00e4iv\u00e4\u00e4 \u20ac".encode("utf-8"),
        b"\\n \\r %s %d {} $HOME",
    ]

    def test_lines_written_unchanged(self):
        data = b"".join(line + b"\n" for line in self.LINES)
        r = self.run_prog([], data)
        self.assertExit(r, 0)
        self.assertRecords(r.stdout, self.LINES,
                           harness.window_stamps(r.before, r.after))


class LineInput(E2ECase):
    """How the input bytes are cut into lines."""

    # input bytes -> lines, each worked out from the line rules: LF ends a
    # line, every CR is dropped, the bytes after the last LF are one more
    # line, a Ctrl-Z (26) ends the input wherever it stands.
    CASES = [
        (b"", []),
        (b"abc\r\n", [b"abc"]),
        (b"abc\n", [b"abc"]),
        (b"a\rbc\n", [b"abc"]),
        (b"\ra\rb\rc\r\r\n", [b"abc"]),
        (b"abc", [b"abc"]),
        (b"abc\r", [b"abc"]),
        (b"abc\r\r", [b"abc"]),
        (b"\r", [b""]),
        (b"\n", [b""]),
        (b"\r\n\r\n", [b"", b""]),
        (b"\n\n\n", [b"", b"", b""]),
        (b"\n\rdef\n", [b"", b"def"]),
        (b"one\r\ntwo\nthree\r\nfour", [b"one", b"two", b"three", b"four"]),
        (b"last\n\r", [b"last", b""]),
        (b"\x1a", []),
        (b"\x1aabc\n", []),
        (b"abc\n\x1adef\n", [b"abc"]),
        (b"abc\r\n\x1a\r\ndef\r\n", [b"abc"]),
        (b"ab\x1acd\r\nxy\r\n", [b"ab"]),
        (b"ab\x1a", [b"ab"]),
        (b"abc\r\x1adef\n", [b"abc"]),
        (b"\n\x1a", [b""]),
    ]

    def test_line_rules(self):
        for data, lines in self.CASES:
            with self.subTest(input=data):
                r = self.run_prog([], data)
                self.assertExit(r, 0)
                self.assertEqual(r.stderr, b"")
                self.assertRecords(r.stdout, lines,
                                   harness.window_stamps(r.before, r.after))

    def test_long_lines_arrive_whole(self):
        pattern = bytes(range(33, 127))
        for size in (1000, 1_000_000):
            line = (pattern * (size // len(pattern) + 1))[:size]
            with self.subTest(size=size):
                r = self.run_prog([], line + b"\r\nafter\r\n")
                self.assertExit(r, 0)
                self.assertRecords(r.stdout, [line, b"after"],
                                   harness.window_stamps(r.before, r.after))

    def test_many_lines_of_every_length(self):
        # Several hundred kilobytes of lines of varied lengths and endings,
        # so line ends, CRs and CR LF pairs fall on every kind of read
        # boundary.
        rnd = random.Random(1234)
        alphabet = b"abc, \"\t\x00\xff"
        lines, data = [], bytearray()
        for i in range(6000):
            n = rnd.choice((0, 1, 2, 7, 63, 64, 127, 128, 129, rnd.randrange(300)))
            line = bytes(rnd.choice(alphabet) for _ in range(n))
            lines.append(line)
            data += line + rnd.choice((b"\n", b"\r\n"))
        r = self.run_prog([], bytes(data), timeout=30)
        self.assertExit(r, 0)
        self.assertRecords(r.stdout, lines,
                           harness.window_stamps(r.before, r.after))


class FirstOnly(E2ECase):
    """/F: one full record, then continuation records."""

    CASES = [
        (b"a\nb\nc\n", [b"a", b"b", b"c"]),
        (b"only\n", [b"only"]),
        (b"\n\n", [b"", b""]),
        (b'x\n"q",1\n', [b"x", b'"q",1']),
        (b"", []),
    ]

    def test_layout(self):
        for switch in ("/F", "-f"):
            for data, lines in self.CASES:
                with self.subTest(switch=switch, input=data):
                    r = self.run_prog([switch], data)
                    self.assertExit(r, 0)
                    self.assertEqual(r.stderr, b"")
                    self.assertRecords(r.stdout, lines,
                                       harness.window_stamps(r.before, r.after),
                                       first_only=True)

    @harness.needs("faketime")
    def test_continuation_bytes(self):
        r = self.run_prog(["/F"], b"first\r\nsecond\r\n\r\nfourth",
                          prefix=harness.faketime_prefix("2024-03-05 09:07:03"))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout,
                         b'"2024-03-05 09:07:03","first"\r\n'
                         b'      second"\r\n'
                         b'      "\r\n'
                         b'      fourth"\r\n')


class EchoStamp(E2ECase):
    """/E: every line's stamp and CR LF on standard error."""

    def test_stamps_match_records(self):
        for switch in ("/E", "-e"):
            with self.subTest(switch=switch):
                r = self.run_prog([switch], b"a\nb\nc\n")
                self.assertExit(r, 0)
                stamps = self.assertRecords(
                    r.stdout, [b"a", b"b", b"c"],
                    harness.window_stamps(r.before, r.after))
                # A line's record and its echoed stamp come from one clock
                # reading.
                self.assertEqual(stderr_stamps(r.stderr), stamps)

    def test_every_line_with_first_only(self):
        r = self.run_prog(["/F", "/E"], b"a\nb\nc\n")
        self.assertExit(r, 0)
        window = harness.window_stamps(r.before, r.after)
        stamps = self.assertRecords(r.stdout, [b"a", b"b", b"c"], window,
                                    first_only=True)
        echoed = stderr_stamps(r.stderr)
        self.assertEqual(len(echoed), 3)
        self.assertEqual(echoed[0], stamps[0])
        for s in echoed:
            self.assertIn(s, window)

    @harness.needs("faketime")
    def test_frozen_with_first_only(self):
        r = self.run_prog(["/E", "/F"], b"a\nb\n",
                          prefix=harness.faketime_prefix("2024-03-05 00:00:00.300"))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b'"2024-03-05","a"\r\n      b"\r\n')
        self.assertEqual(r.stderr, b"2024-03-05\r\n2024-03-05\r\n")

    def test_no_line_no_stamp(self):
        for data in (b"", b"\x1a"):
            with self.subTest(input=data):
                r = self.run_prog(["/E"], data)
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr, b"")
