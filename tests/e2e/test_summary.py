"""The summary (/M) on standard error at every end of the run: the end of the
input, the command's end, a stop request, an error; its figures checked
against the records and against a transcript; never in the records; the
memory of the round-trip times flat however many replies."""

import os
import re
import signal
import subprocess
import threading
import time
import unittest

import harness
from harness import E2ECase, parse_records, records

HEAD = rb"chronoscriber: "
LINE_END = b"\r\n" if harness.UNDER_WINE else b"\n"
FIRST = re.compile(HEAD + rb"(\d+) lines? in (\d+):(\d\d):(\d\d), longest silence (\d+) s from "
                   rb"([0-9-]{10}(?:[ T][0-9:]{8}(?:Z|[+-][0-9:]{5,8})?)?)(, (?:exit|signal) (?:\d+|--))?")
PING = re.compile(HEAD + rb"(\d+) ping repl(?:y|ies), round-trip min (\S+) median (\S+) p95 (\S+) "
                  rb"max (\S+) ms; (\S+) lost \((\S+) %\)")


def summary_lines(stderr):
    lines = stderr.split(LINE_END)
    assert lines[-1] == b"", stderr
    return lines[:-1]


# `ping -O host` on Linux: replies 1, 2, 4 (3 said missing), 5 missing without
# a word, 6, a duplicate of 6, then the statistics.
TRANSCRIPT = (
    b"PING host (192.0.2.1) 56(84) bytes of data.\n"
    b"64 bytes from 192.0.2.1: icmp_seq=1 ttl=57 time=11.2 ms\n"
    b"64 bytes from 192.0.2.1: icmp_seq=2 ttl=57 time=0.045 ms\n"
    b"no answer yet for icmp_seq=3\n"
    b"64 bytes from 192.0.2.1: icmp_seq=4 ttl=57 time=142 ms\n"
    b"64 bytes from 192.0.2.1: icmp_seq=6 ttl=57 time=9.87 ms\n"
    b"64 bytes from 192.0.2.1: icmp_seq=6 ttl=57 time=9.90 ms (DUP!)\n"
    b"\n"
    b"--- host ping statistics ---\n"
    b"6 packets transmitted, 4 received, 33.3333% packet loss, time 5006ms\n")

# Windows: two replies and two time-outs.
WINDOWS = (
    b"\r\nPinging example.org [93.184.215.14] with 32 bytes of data:\r\n"
    b"Reply from 93.184.215.14: bytes=32 time=14ms TTL=57\r\n"
    b"Request timed out.\r\n"
    b"Reply from 93.184.215.14: bytes=32 time=27ms TTL=57\r\n"
    b"Request timed out.\r\n")


class Figures(E2ECase):

    def test_a_transcript_with_lost_replies(self):
        r = self.run_prog(["/R", "/M", "out.csv"], TRANSCRIPT)
        self.assertExit(r, 0)
        first, ping = summary_lines(r.stderr)
        self.assertRegex(first, b"^" + HEAD + rb"10 lines in 0:00:0\d, longest silence \d s from ")
        # 4 replies, the duplicate none, as ping counts: 0.045 9.87 11.2
        # 142; the median the second, the 95th percentile the fourth. Lost:
        # 3 (its line) and 5 (the gap), of 6.
        self.assertEqual(ping, HEAD + b"4 ping replies, round-trip min 0.045 median 9.87 p95 142 "
                                      b"max 142 ms; 2 lost (33.3 %)")
        # The records are the transcript's, and nothing of the summary.
        with open(self.path("out.csv"), "rb") as f:
            kept = records(f.read())
        self.assertEqual(len(kept), 10)
        self.assertNotIn(b"chronoscriber", b"".join(kept))

    def test_windows_replies_and_time_outs(self):
        for args in (["/P", "/M"], ["/R", "/M"]):
            with self.subTest(args=args):
                r = self.run_prog(args, WINDOWS)
                self.assertExit(r, 0)
                self.assertEqual(summary_lines(r.stderr)[1],
                                 HEAD + b"2 ping replies, round-trip min 14.0 median 14.0 p95 27.0 "
                                        b"max 27.0 ms; 2 lost (50.0 %)")
                self.assertNotIn(b"chronoscriber", r.stdout)

    def test_no_ping_line_without_a_reply(self):
        for args, data in ((["/M"], TRANSCRIPT), (["/R", "/M"], b"a\nb\n")):
            with self.subTest(args=args):
                r = self.run_prog(args, data)
                self.assertEqual(len(summary_lines(r.stderr)), 1, r.stderr)

    def test_the_lines_are_those_recorded(self):
        # Every way a line reaches its record counts it once: the lines of
        # a read together, a line alone, a CR's line (/K), a cleaned one (/B).
        data = b"one\r two\r\n\x1b[1mthree\x1b[0m\n" + b"x" * 70000 + b"\nlast"
        for args in (["/M"], ["/M", "/K"], ["/M", "/B"], ["/M", "/K", "/B"], ["/M", "/R", "/K", "/B"],
                     ["/M", "/P", "/K"]):
            with self.subTest(args=args):
                r = self.run_prog(args, data)
                self.assertExit(r, 0)
                [first] = summary_lines(r.stderr)
                self.assertEqual(int(FIRST.match(first).group(1)), len(parse_records(r.stdout)), first)

    def test_nothing_without_the_switch(self):
        r = self.run_prog(["/R"], TRANSCRIPT)
        self.assertEqual(r.stderr, b"")

    def test_the_longest_silence_and_its_start(self):
        for args, layout in ((["/M", "/S3"], rb"[0-9-]{10} [0-9:]{8}"),
                             (["/M", "/I", "/S3"], rb"[0-9-]{10}T[0-9:]{8}[+-Z]"),
                             (["/M", "/I", "/U", "/S3"], rb"[0-9-]{10}T[0-9:]{8}Z$")):
            with self.subTest(args=args):
                live = self.live(args)
                live.send(b"a\n")
                self.assertTrue(live.wait_for(lambda p: p.stdout.count(b"\n") == 1))
                time.sleep(1.3)
                live.send(b"b\nc\n")
                time.sleep(0.2)
                self.assertEqual(live.finish(), 0)
                [line] = summary_lines(live.stderr)
                m = FIRST.match(line)
                self.assertTrue(m, line)
                self.assertEqual(m.group(1), b"3")
                self.assertEqual(m.group(5), b"1")
                # It began when a came: a's stamp, to the second.
                stamp = parse_records(live.stdout)[0][0]
                self.assertEqual(m.group(6), re.sub(rb"\.\d+", b"", stamp))
                self.assertRegex(m.group(6), layout)

    @harness.needs("ping")
    def test_after_a_real_ping(self):
        harness.loopback_ping(1)  # skips where ping cannot run
        r = self.run_prog(["/R", "/M", "/C", "ping", "-c", "3", "-i", "0.2", "127.0.0.1"])
        self.assertExit(r, 0)
        first, ping = summary_lines(r.stderr)
        m = FIRST.match(first)
        self.assertTrue(m, first)
        self.assertEqual(m.group(7), b", exit 0")
        times = sorted(float(t) for t in records(r.stdout) if re.fullmatch(rb"[0-9.]+", t))
        self.assertEqual(len(times), 3)
        p = PING.match(ping)
        self.assertTrue(p, ping)
        self.assertEqual(p.group(1), b"3")
        # The figures are the records' times, cut to their digits.
        shown = [float(x) for x in p.group(2, 3, 4, 5)]
        for got, want in zip(shown, [times[0], times[1], times[2], times[2]]):
            self.assertTrue(want * 0.99 - 0.001 <= got <= want, (shown, times))
        self.assertEqual(p.group(6, 7), (b"0", b"0.0"))


class Ends(E2ECase):

    @harness.posix_only
    def test_a_command_and_its_exit(self):
        r = self.run_prog(["/M", "/C", "sh", "-c", "echo a; echo b; exit 3"])
        self.assertExit(r, 3)
        [line] = summary_lines(r.stderr)
        self.assertEqual(FIRST.match(line).group(1, 7), (b"2", b", exit 3"))
        self.assertEqual(records(r.stdout), [b"a", b"b"])

    @harness.posix_only
    def test_a_stop_request(self):
        live = self.live(["/M", "/E"])
        live.send(b"one\ntwo\n")
        self.assertTrue(live.wait_for(lambda p: p.stdout.count(b"\n") == 2))
        live.proc.send_signal(signal.SIGTERM)
        self.assertEqual(live.wait(), -signal.SIGTERM)
        live.finish()
        # The two echoed stamps, then the summary.
        lines = summary_lines(live.stderr)
        self.assertEqual(len(lines), 3, live.stderr)
        self.assertEqual(FIRST.match(lines[2]).group(1), b"2")

    @harness.posix_only
    def test_an_error(self):
        r = self.run_prog(["/M", "--output=/dev/full"], b"one\ntwo\n")
        self.assertExit(r, 1)
        report, summary = r.stderr.split(b"\r\n\r\n")
        self.assertRegex(report + b"\r\n\r\n", harness.error_report_pattern(101))
        self.assertEqual(FIRST.match(summary).group(1), b"2")


@harness.posix_only
@unittest.skipIf(harness.LAUNCHER, "a launcher's own memory and pace hide the program's")
class Memory(E2ECase):
    """The round-trip times take the same memory for a hundred thousand
    replies and for ten million."""

    BLOCK = b"".join(b"64 bytes from 127.0.0.1: icmp_seq=%d ttl=64 time=%d.%03d ms\n"
                     % (i, i % 97, i % 1000) for i in range(1, 16385))

    def peak_rss(self, blocks):
        p = subprocess.Popen(harness.command(["/R", "/M"]), stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=harness.base_env())

        def feed():
            try:
                for _ in range(blocks):
                    p.stdin.write(self.BLOCK)
            finally:
                p.stdin.close()
        t = threading.Thread(target=feed)
        t.start()
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        t.join()
        self.assertEqual(p.returncode, 0)
        self.assertEqual(PING.match(summary_lines(err)[1]).group(1), b"%d" % (blocks * 16384))
        return usage.ru_maxrss

    def test_flat_over_ten_million_replies(self):
        few = self.peak_rss(6)
        many = self.peak_rss(611)
        self.assertLess(many - few, 512, (few, many))   # KiB
