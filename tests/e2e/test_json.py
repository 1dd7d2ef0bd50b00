"""/J: every record one JSON object on one line, the line as JSON text:
escaped where JSON wants it, valid UTF-8 as it stands, each maximal invalid
subsequence as \\ufffd, as Python's bytes.decode("utf-8", "replace") puts
its U+FFFD. Read back by json.loads, and by jq where it is installed."""

import codecs
import datetime
import json
import random
import re
import subprocess
import unittest
import zoneinfo

import harness
from harness import E2ECase, file_bytes

FROZEN = "2024-03-05 09:07:03"
# Its time as every JSON record has it (TZ=UTC): ISO 8601 with the offset.
TIME = b"2024-03-05T09:07:03+00:00"

_replaced = []


def _mark(err):
    _replaced.append((err.start, err.end))
    return ("\ufffd", err.end)


codecs.register_error("chronoscriber-mark", _mark)


def json_text(line):
    """The line as the record must carry it, inside its quotes: Python's
    own escaping of each valid stretch (json.dumps with ensure_ascii off),
    and \\ufffd for each subsequence Python's decoder replaces."""
    del _replaced[:]
    line.decode("utf-8", "chronoscriber-mark")
    out, pos = b"", 0
    for start, end in list(_replaced) + [(len(line), len(line))]:
        out += json.dumps(line[pos:start].decode("utf-8"), ensure_ascii=False)[1:-1].encode("utf-8")
        if end > start:
            out += b"\\ufffd"
        pos = end
    return out


def objects(data):
    """Every record of data read by json.loads, each a line ended by CR LF
    and nothing else."""
    lines = data.split(b"\r\n")
    if lines[-1] != b"":
        raise AssertionError("the last record does not end in CR LF: %r" % data[-80:])
    return [json.loads(line) for line in lines[:-1]]


def random_lines(seed, count):
    """Lines of bytes chosen to hit every rule: control bytes, quotes and
    backslashes, valid characters of every length, and broken ones."""
    rnd = random.Random(seed)
    pieces = [b"a", b"plain text ", b'"', b"\\", b"\t", b"\x00", b"\x1b", b"\x7f", b"\x0c",
              b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xef\xbf\xbd", b"\xed\x9f\xbf",
              b"\xf4\x8f\xbf\xbf", b"\x80", b"\xbf", b"\xc0", b"\xc1", b"\xf5", b"\xff", b"\xe2\x82",
              b"\xf0\x9f\x98", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe0\x80\x80", b"\xf0\x8f\xbf\xbf"]
    lines = []
    for _ in range(count):
        if rnd.random() < 0.3:
            # Any bytes at all but the line end and CR, which never reach a
            # record.
            line = bytes(rnd.choice([b for b in range(256) if b not in (10, 13, 26)])
                         for _ in range(rnd.randrange(40)))
        else:
            line = b"".join(rnd.choice(pieces) for _ in range(rnd.randrange(30)))
        lines.append(line)
    return lines


@harness.needs("faketime")
class FrozenClock(E2ECase):

    CASES = [
        (["/J"], b'a "b"\n', b'{"time":"%s","line":"a \\"b\\""}\r\n' % TIME),
        (["/J", "/I", "/U"], b"x\tY\x1b\n", b'{"time":"2024-03-05T09:07:03Z","line":"x\\tY\\u001b"}\r\n'),
        (["/J"], b"caf\xc3\xa9 \xff\n", b'{"time":"%s","line":"caf\xc3\xa9 \\ufffd"}\r\n' % TIME),
        (["--json", "--elapsed", "--delta", "--fraction"], b"a\n",
         b'{"time":"2024-03-05T09:07:03.000+00:00","elapsed":0.000,"delta":0.000,"line":"a"}\r\n'),
        # Members in their order, whatever the order of the switches.
        (["/D", "/J", "/L"], b"a\n",
         b'{"time":"%s","elapsed":0.000,"delta":0.000,"line":"a"}\r\n' % TIME),
        (["/J", "/D"], b"a\n", b'{"time":"%s","delta":0.000,"line":"a"}\r\n' % TIME),
        # /F and /Q change nothing: every object is whole, quotes escaped.
        (["/J", "/F", "/Q"], b'a\nb "c"\n',
         b'{"time":"%s","line":"a"}\r\n' % TIME
         + b'{"time":"%s","line":"b \\"c\\""}\r\n' % TIME),
        (["/J", "/X2", "/T1"], b"ab cd\n", b'{"time":"%s","line":"d"}\r\n' % TIME),
        (["/J", "/R"], b"x time=0.063 ms\n", b'{"time":"%s","line":"0.063"}\r\n' % TIME),
        (["/J"], b"\n", b'{"time":"%s","line":""}\r\n' % TIME),
    ]

    def test_records(self):
        for args, data, want in self.CASES:
            with self.subTest(args=args, data=data):
                r = self.run_prog(args, data, prefix=harness.faketime_prefix(FROZEN))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, want)
                self.assertEqual(r.stderr, b"")

    def test_echo_and_output_file(self):
        with open(self.path("log.json"), "wb") as f:
            f.write(b'{"old":1}\r\n')
        r = self.run_prog(["/J", "/E", "/A", "log.json"], b"a\n",
                          prefix=harness.faketime_prefix(FROZEN))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b"")
        # The stamp as the record has it.
        self.assertEqual(r.stderr, TIME + b"\r\n")
        self.assertEqual(file_bytes(self.path("log.json")),
                         b'{"old":1}\r\n{"time":"%s","line":"a"}\r\n' % TIME)

    def test_time_is_iso_8601_with_its_offset(self):
        # Whatever the switches, the clock and the zone: the form every
        # reader parses (Python's fromisoformat here), the offset always.
        # /I changes nothing, /U gives Z, /S the fraction's digits; at
        # midnight the time is there too.
        helsinki = "Europe/Helsinki"
        cases = [
            (helsinki, "2024-03-05 09:07:03.25", ["/J"], "2024-03-05T09:07:03+02:00"),
            (helsinki, "2024-03-05 09:07:03.25", ["/J", "/I"], "2024-03-05T09:07:03+02:00"),
            (helsinki, "2024-03-05 09:07:03.25", ["/J", "/U"], "2024-03-05T07:07:03Z"),
            (helsinki, "2024-03-05 09:07:03.25", ["/J", "/S3"], "2024-03-05T09:07:03.250+02:00"),
            (helsinki, "2024-07-05 09:07:03.25", ["/J", "/S1", "/U"], "2024-07-05T06:07:03.2Z"),
            (helsinki, "2024-03-05 00:00:00.5", ["/J"], "2024-03-05T00:00:00+02:00"),
            (helsinki, "2024-03-05 00:00:00.5", ["/J", "/L"], "2024-03-05T00:00:00+02:00"),
            ("UTC", "2024-03-05 00:00:00.5", ["/J", "/U"], "2024-03-05T00:00:00Z"),
            ("America/St_Johns", "2024-03-05 09:07:03", ["/J"], "2024-03-05T09:07:03-03:30"),
        ]
        for tz, clock, args, want in cases:
            with self.subTest(tz=tz, clock=clock, args=args):
                r = self.run_prog(args, b"a\n", env=harness.base_env(TZ=tz),
                                  prefix=harness.faketime_prefix(clock))
                self.assertExit(r, 0)
                [rec] = objects(r.stdout)
                self.assertEqual(rec["time"], want)
                when = datetime.datetime.fromisoformat(rec["time"])
                local = datetime.datetime.fromisoformat(clock).replace(tzinfo=zoneinfo.ZoneInfo(tz))
                self.assertLess(abs((when - local).total_seconds()), 1)
                if "/U" not in args:
                    self.assertEqual(when.utcoffset(), local.utcoffset())


class LineText(E2ECase):

    def lines_of(self, args, lines):
        r = self.run_prog(args, b"".join(l + b"\n" for l in lines), timeout=60)
        self.assertExit(r, 0)
        self.assertEqual(r.stderr, b"")
        got = r.stdout.split(b"\r\n")
        self.assertEqual(got[-1], b"")
        return r, got[:-1]

    def assertLine(self, record, line):
        m = re.fullmatch(rb'\{"time":"[^"]*","line":"(.*)"\}', record)
        self.assertTrue(m, record)
        self.assertEqual(m.group(1), json_text(line), line)
        self.assertEqual(json.loads(record)["line"], line.decode("utf-8", "replace"))

    def test_control_bytes(self):
        line = bytes(range(1, 32)).replace(b"\n", b"").replace(b"\r", b"").replace(b"\x1a", b"")
        _, [rec] = self.lines_of(["/J"], [b"\x00" + line + b"\x7f"])
        self.assertTrue(rec.endswith(
            b'"line":"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\u000b\\f'
            b'\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019'
            b'\\u001b\\u001c\\u001d\\u001e\\u001f\x7f"}'), rec)

    def test_valid_characters_as_they_stand(self):
        lines = [b"caf\xc3\xa9", b"\xe2\x82\xac 5", b"\xf0\x9f\x98\x80", b"\xef\xbf\xbd is a character",
                 "Zeit=14ms \u00fc\u00df \u4e2d\u6587".encode("utf-8")]
        _, got = self.lines_of(["/J"], lines)
        for rec, line in zip(got, lines):
            self.assertTrue(rec.endswith(b'"line":"' + line + b'"}'), rec)

    def test_invalid_utf8(self):
        cases = [
            (b"\xff", b"\\ufffd"),
            (b"a\x80b", b"a\\ufffdb"),
            (b"\xc0\xaf", b"\\ufffd\\ufffd"),                    # overlong '/'
            (b"\xed\xa0\x80", b"\\ufffd\\ufffd\\ufffd"),         # a surrogate
            (b"\xf4\x90\x80\x80", b"\\ufffd" * 4),               # over U+10FFFF
            (b"\xe2\x82 x", b"\\ufffd x"),                      # truncated: one
            (b"\xf0\x9f\x98", b"\\ufffd"),
            (b"\xf5\xf8\xfe", b"\\ufffd" * 3),
        ]
        _, got = self.lines_of(["/J"], [line for line, _ in cases])
        for rec, (line, text) in zip(got, cases):
            self.assertTrue(rec.endswith(b'"line":"' + text + b'"}'), (line, rec))
            self.assertLine(rec, line)

    def test_random_bytes_as_python_reads_them(self):
        lines = random_lines(19, 3000)
        # Lines longer than a piece of the escape too, and one across many.
        lines += [b"".join(random_lines(seed, 400)) for seed in (1, 2, 3)]
        _, got = self.lines_of(["/J"], lines)
        self.assertEqual(len(got), len(lines))
        for rec, line in zip(got, lines):
            self.assertLine(rec, line)

    def test_ping_cut_through_a_character(self):
        # /P cuts 999 bytes from "ms ": the line's head ends in the lead
        # byte of a character whose other bytes follow the cut. The record
        # reads the kept text whole, as one character.
        data = b"Reply time=14\xe2ms " + b"x" * 996 + b"\x82\xac end"
        _, [rec] = self.lines_of(["/J", "/P"], [data])
        self.assertLine(rec, b"14\xe2\x82\xac end")

    @harness.needs("jq")
    def test_time_read_by_jq(self):
        # jq's own parser takes the UTC form without a fraction alone.
        r, [rec] = self.lines_of(["/J", "/U"], [b"a"])
        p = subprocess.run(["jq", ".time | fromdateiso8601"], input=rec, capture_output=True,
                           timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertTrue(int(r.before) <= int(p.stdout) <= r.after, (rec, p.stdout))

    @harness.needs("jq")
    def test_read_by_jq(self):
        lines = random_lines(7, 500) + [b"", b"x" * 10000]
        r, got = self.lines_of(["/J", "/L", "/D", "/S6", "/I", "/U"], lines)
        p = subprocess.run(["jq", "-c", "."], input=r.stdout, capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        back = p.stdout.split(b"\n")[:-1]
        self.assertEqual(len(back), len(lines))
        for mine, theirs in zip(got, back):
            self.assertEqual(json.loads(mine), json.loads(theirs))
            self.assertEqual(list(json.loads(theirs)), ["time", "elapsed", "delta", "line"])
        # A line that is valid UTF-8 comes back byte for byte.
        p = subprocess.run(["jq", "-j", '.line + "\\n"'], input=r.stdout, capture_output=True,
                           timeout=60)
        self.assertEqual(p.returncode, 0)
        for line, text in zip(lines, p.stdout.split(b"\n")):
            try:
                line.decode("utf-8")
            except UnicodeDecodeError:
                continue
            self.assertEqual(text, line)


if __name__ == "__main__":
    unittest.main()
