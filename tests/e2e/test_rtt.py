"""/R: the round-trip time of any ping's reply lines, whatever the system
and its language; every other line stays whole."""

import re

import harness
from harness import E2ECase, full_record

CLOCK = "2026-12-16 13:50:53"
STAMP = b"2026-12-16 13:50:53"

UNCHANGED = None

# Line -> what /R keeps of it.
TABLE = [
    (b"64 bytes from localhost (127.0.0.1): icmp_seq=1 ttl=64 time=0.063 ms", b"0.063"),
    (b"64 bytes from 10.0.0.1: icmp_seq=3 ttl=64 time=0.311 ms (DUP!)", b"0.311"),
    (b"64 bytes from 127.0.0.1: seq=0 ttl=64 time=0.061 ms", b"0.061"),       # busybox
    (b"Reply from 1.2.3.4: bytes=32 time<1ms TTL=128", b"<1"),
    (b"Antwort von 1.2.3.4: Bytes=32 Zeit=14ms TTL=57", b"14"),
    ("R\u00e9ponse de 8.8.8.8\u00a0: octets=32 temps=6 ms TTL=58".encode("cp850"), b"6"),
    (b"rtt min/avg/max/mdev = 0.045/0.052/0.061/0.006 ms", UNCHANGED),
    (b"3 packets transmitted, 3 received, 0% packet loss, time 2003ms", UNCHANGED),
    (b"    Minimum = 0ms, Maximum = 0ms, Average = 0ms", UNCHANGED),
    (b"Request timed out.", UNCHANGED),
    (b"PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.", UNCHANGED),
    (b"Pinging 1.2.3.4 with 32 bytes of data:", UNCHANGED),
    (b"Reply from 10.0.0.1: Destination host unreachable.", UNCHANGED),
    (b"--- 127.0.0.1 ping statistics ---", UNCHANGED),
    (b"", UNCHANGED),
    # A time given with a comma, and one ending the line.
    (b"Odpowiedz z 1.2.3.4: bajtow=32 czas=1,5ms TTL=57", b"1,5"),
    (b"time=7ms", b"7"),
]


class RoundTripTime(E2ECase):

    def run_table(self, args):
        data = b"".join(line + b"\r\n" for line, _ in TABLE)
        r = self.run_prog(args, data, prefix=harness.faketime_prefix(CLOCK))
        self.assertExit(r, 0)
        return r

    @harness.needs("faketime")
    def test_table(self):
        r = self.run_table(["/R"])
        want = [full_record(STAMP, line if kept is UNCHANGED else kept)
                for line, kept in TABLE]
        self.assertEqual(r.stdout.splitlines(keepends=True), want)

    @harness.needs("faketime")
    def test_after_the_other_transforms(self):
        # /X and /T choose first; /R looks at what they left.
        r = self.run_table(["/X7", "/R"])
        got = r.stdout.splitlines(keepends=True)
        self.assertEqual(got[0], full_record(STAMP, b"ttl=64"))
        self.assertEqual(got[1], full_record(STAMP, b"time=0.311"))
        r = self.run_table(["-r", "/P"])
        got = r.stdout.splitlines(keepends=True)
        # /P keeps "0.063 ms": no '=' is left for /R to find. A line /P
        # passes over is /R's as it was.
        self.assertEqual(got[0], full_record(STAMP, b"0.063 ms"))
        self.assertEqual(got[3], full_record(STAMP, b"1"))
        self.assertEqual(got[4], full_record(STAMP, b"14"))

    @harness.needs("ping")
    def test_real_ping(self):
        out = harness.loopback_ping(3)
        r = self.run_prog(["/R", "/I", "/Q", "ping.csv"], out)
        self.assertExit(r, 0)
        got = harness.parse_records(harness.file_bytes(self.path("ping.csv")))
        lines = out.split(b"\n")[:-1]
        self.assertEqual(len(got), len(lines))
        replies = 0
        for line, (stamp, kept) in zip(lines, got):
            self.assertRegex(stamp, rb"\A\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\Z")
            if re.search(rb"time=[0-9.]+ ms", line):
                replies += 1
                self.assertRegex(kept, rb"\A\d+(\.\d+)?\Z", line)
                self.assertIn(b"time=" + kept + b" ms", line)
            else:
                self.assertEqual(kept, line.replace(b'"', b'""'))
        self.assertEqual(replies, 3, out)
