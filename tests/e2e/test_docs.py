"""The examples of the README, HACKING.md, the man page and the Windows
readme (the .zip's README.txt), run.

Each row of EXAMPLES is one example: where it stands, the example as
written, how it runs here, and the line part of every record it must write
(each stamp must name an instant inside the run, in the layout its
switches ask for). An example whose input comes from the network or a
build gets canned input typed from the real tool's output; `ping 127.0.0.1`
also runs for real where ping works. The transcripts, the stamp tables and
the SQLite recipe are read from the docs themselves, so that the text a
reader sees is what is checked. Every command in a doc's code blocks that
runs the program must have its row here, and every row's command must still
stand in the docs it names. Build, install and CI commands are run by CI
and the install test, and `man ./chronoscriber.1` by the manpage test.
"""

import collections
import csv
import datetime
import json
import os
import re
import shlex
import subprocess
import time
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
TOP = os.path.dirname(os.path.dirname(HERE))
README = os.path.join(TOP, "README.md")
HACKING = os.path.join(TOP, "HACKING.md")
MANPAGE = os.path.join(TOP, "chronoscriber.1")
WINDOWS_README = os.path.join(TOP, "packaging", "README-windows.txt")
# The names a row's `where` gives the docs it stands in.
DOCS = {"README": README, "HACKING": HACKING, "man page": MANPAGE,
        "Windows readme": WINDOWS_README}

# Examples marked pending=... are only checked to stand in the docs; None
# runs them like the rest.
LONG_OPTIONS = None

# `ping -c 3 example.org` on Linux (iputils), as it prints a reply from a
# host it has a name for.
PING_EXAMPLE_ORG = (
    b"PING example.org (93.184.215.14) 56(84) bytes of data.\n"
    b"64 bytes from 93.184.215.14 (93.184.215.14): icmp_seq=1 ttl=56 time=11.2 ms\n"
    b"64 bytes from 93.184.215.14 (93.184.215.14): icmp_seq=2 ttl=56 time=11.4 ms\n"
    b"64 bytes from 93.184.215.14 (93.184.215.14): icmp_seq=3 ttl=56 time=11.3 ms\n"
    b"\n"
    b"--- example.org ping statistics ---\n"
    b"3 packets transmitted, 3 received, 0% packet loss, time 2003ms\n"
    b"rtt min/avg/max/mdev = 11.2/11.3/11.4/0.082 ms\n")

# `ping 127.0.0.1` on Linux, stopped after two replies.
PING_LOOPBACK = (
    b"PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
    b"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.030 ms\n"
    b"64 bytes from 127.0.0.1: icmp_seq=2 ttl=64 time=0.045 ms\n")

# `ping -c 2 127.0.0.1`, as the README's /R transcript shows it.
PING_LOOPBACK_TWO = (
    b"PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
    b"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n"
    b"64 bytes from 127.0.0.1: icmp_seq=2 ttl=64 time=0.061 ms\n"
    b"\n"
    b"--- 127.0.0.1 ping statistics ---\n"
    b"2 packets transmitted, 2 received, 0% packet loss, time 1001ms\n"
    b"rtt min/avg/max/mdev = 0.045/0.053/0.061/0.008 ms\n")

# `ping -n 3 example.org` on Windows.
PING_WINDOWS = (
    b"\r\n"
    b"Pinging example.org [93.184.215.14] with 32 bytes of data:\r\n"
    b"Reply from 93.184.215.14: bytes=32 time=11ms TTL=56\r\n"
    b"Reply from 93.184.215.14: bytes=32 time=11ms TTL=56\r\n"
    b"Reply from 93.184.215.14: bytes=32 time=12ms TTL=56\r\n"
    b"\r\n"
    b"Ping statistics for 93.184.215.14:\r\n"
    b"    Packets: Sent = 3, Received = 3, Lost = 0 (0% loss),\r\n"
    b"Approximate round trip times in milli-seconds:\r\n"
    b"    Minimum = 11ms, Maximum = 12ms, Average = 11ms\r\n")

# What /R keeps of PING_EXAMPLE_ORG.
EXAMPLE_ORG_RTT = [
    b"PING example.org (93.184.215.14) 56(84) bytes of data.",
    b"11.2", b"11.4", b"11.3", b"",
    b"--- example.org ping statistics ---",
    b"3 packets transmitted, 3 received, 0% packet loss, time 2003ms",
    b"rtt min/avg/max/mdev = 11.2/11.3/11.4/0.082 ms"]

# `ping -O host` on Linux, a reply missing: the line -O prints for it.
PING_OUTSTANDING = (
    b"PING host (192.0.2.1) 56(84) bytes of data.\n"
    b"64 bytes from 192.0.2.1: icmp_seq=1 ttl=56 time=11.2 ms\n"
    b"no answer yet for icmp_seq=2\n"
    b"64 bytes from 192.0.2.1: icmp_seq=3 ttl=56 time=11.3 ms\n")

# What /R keeps of PING_WINDOWS.
WINDOWS_RTT = [
    b"", b"Pinging example.org [93.184.215.14] with 32 bytes of data:",
    b"11", b"11", b"12", b"", b"Ping statistics for 93.184.215.14:",
    b"    Packets: Sent = 3, Received = 3, Lost = 0 (0% loss),",
    b"Approximate round trip times in milli-seconds:",
    b"    Minimum = 11ms, Maximum = 12ms, Average = 11ms"]

LOOPBACK_REPLIES = PING_LOOPBACK.split(b"\n", 1)[1]
LOCALHOST_REPLY = (b"64 bytes from localhost (127.0.0.1): icmp_seq=1 ttl=64 "
                   b"time=0.045 ms\n")
WINDOWS_REPLY = b"Reply from host: bytes=32 time=14ms TTL=57\r\n"

# `dir /s` in a folder of one file.
DIR_OUTPUT = (b" Volume in drive C has no label.\r\n"
              b" Directory of C:\\logs\r\n"
              b"\r\n"
              b"12/16/2026  09:07 AM             1,234 ping.csv\r\n"
              b"               1 File(s)          1,234 bytes\r\n")

MAKE_OUTPUT = b"cc -O2 -c a.c\ncc -O2 -c b.c\ncc -o prog a.o b.o\n"

# `curl -# -O` on a terminal 80 wide: the bar rewritten after a CR, an LF
# at its end.
CURL_PROGRESS = (b"\r#####" + b" " * 63 + b"  7.3%"
                 b"\r" + b"#" * 36 + b" " * 32 + b" 52.4%"
                 b"\r" + b"#" * 72 + b" 100.0%\n")

# args may hold {abs}, an absolute path for the output file; out is where
# the records are read: "stdout", {abs}, or the file name given (a /N
# pattern: the file today names, in UTC here); held is what that file holds
# before the run (/A keeps it).
Example = collections.namedtuple(
    "Example", "where example args input out lines stderr_stamps held pending")

# The shape of a stamp for the layout switches (d for a digit).
SHAPES = {
    (): b"dddd-dd-dd dd:dd:dd",
    ("/I",): b"dddd-dd-ddTdd:dd:dd+dd:dd",
    ("/I", "/U", "/S3"): b"dddd-dd-ddTdd:dd:dd.dddZ",
}

OLD_RECORD = b'"2026-12-15T09:00:00+00:00","kept from before"\r\n'

# The long options the examples use for a layout switch.
LETTERS = {"--iso": "/I", "--utc": "/U", "--fraction=3": "/S3"}


def example(where, text, args, input, lines, out="stdout", stamps=0,
            held=None, pending=None):
    return Example(where, text, args, input, out, lines, stamps, held, pending)


def shape(stamp):
    return re.sub(rb"\d", b"d", stamp)


def layout(args):
    """The stamp shape a run with these arguments writes, midnight aside."""
    letters = [LETTERS.get(a, a) for a in args]
    return SHAPES[tuple(a for a in ("/I", "/U", "/S3") if a in letters)]


EXAMPLES = [
    example("README, first command",
            "(echo one; sleep 1; echo two; sleep 1; echo three) | "
            "build/chronoscriber",
            [], b"one\ntwo\nthree\n", [b"one", b"two", b"three"]),
    example("README, introduction",
            "(echo one; sleep 1; echo two) | chronoscriber",
            [], b"one\ntwo\n", [b"one", b"two"]),
    example("README, usage", "chronoscriber /P -- /var/log/ping.csv",
            ["/P", "--", "{abs}"], WINDOWS_REPLY, [b"14"], out="{abs}"),
    example("README, a ping log; man page, examples",
            "ping -O host | chronoscriber /R /I /Q /W2 /M /A ping.csv",
            ["/R", "/I", "/Q", "/W2", "/M", "/A", "ping.csv"], PING_OUTSTANDING,
            [b"PING host (192.0.2.1) 56(84) bytes of data.", b"11.2",
             b"no answer yet for icmp_seq=2", b"11.3"],
            out="ping.csv", held=OLD_RECORD),
    example("README, a ping log",
            "ping example.org | chronoscriber /R /I /Q ping.csv",
            ["/R", "/I", "/Q", "ping.csv"], PING_EXAMPLE_ORG, EXAMPLE_ORG_RTT,
            out="ping.csv"),
    example("README, a ping log; man page, examples",
            "ping example.org | chronoscriber /R /I /Q /A ping.csv",
            ["/R", "/I", "/Q", "/A", "ping.csv"], PING_EXAMPLE_ORG,
            EXAMPLE_ORG_RTT, out="ping.csv", held=OLD_RECORD),
    example("README, a ping log in long options",
            "ping example.org | chronoscriber --rtt --iso --quote --append ping.csv",
            ["--rtt", "--iso", "--quote", "--append", "ping.csv"],
            PING_EXAMPLE_ORG, EXAMPLE_ORG_RTT, out="ping.csv",
            held=OLD_RECORD, pending=LONG_OPTIONS),
    example("README, a cron job",
            "*/10 * * * * ping -c 3 example.org 2>&1 | /usr/local/bin/"
            "chronoscriber /R /I /Q /A -- /var/log/ping.csv",
            ["/R", "/I", "/Q", "/A", "--", "{abs}"], PING_EXAMPLE_ORG,
            EXAMPLE_ORG_RTT, out="{abs}", held=OLD_RECORD),
    example("README, a build log",
            "make 2>&1 | chronoscriber /I /U /S3 /E -- /var/log/build.csv",
            ["/I", "/U", "/S3", "/E", "--", "{abs}"], MAKE_OUTPUT,
            [b"cc -O2 -c a.c", b"cc -O2 -c b.c", b"cc -o prog a.o b.o"],
            out="{abs}", stamps=3),
    example("man page, examples",
            "make 2>&1 | chronoscriber /I /U /S3 build.csv",
            ["/I", "/U", "/S3", "build.csv"], MAKE_OUTPUT,
            [b"cc -O2 -c a.c", b"cc -O2 -c b.c", b"cc -o prog a.o b.o"],
            out="build.csv"),
    example("README, a ping log; man page, examples",
            "ping -n 3 example.org | chronoscriber /P ping.csv",
            ["/P", "ping.csv"], PING_WINDOWS,
            [b"", b"Pinging example.org [93.184.215.14] with 32 bytes of data:",
             b"11", b"11", b"12", b"", b"Ping statistics for 93.184.215.14:",
             b"    Packets: Sent = 3, Received = 3, Lost = 0 (0% loss),",
             b" in milli-seconds:",
             b"    Minimum = 11ms, Maximum = 12ms, Average = 11ms"],
            out="ping.csv"),
    example("man page, examples",
            "make 2>&1 | chronoscriber /E -- /var/log/build.csv",
            ["/E", "--", "{abs}"], MAKE_OUTPUT,
            [b"cc -O2 -c a.c", b"cc -O2 -c b.c", b"cc -o prog a.o b.o"],
            out="{abs}", stamps=3),
    example("README, a ping log; man page, examples (canned; also run "
            "for real)",
            "ping 127.0.0.1 | chronoscriber /X7 /T5",
            ["/X7", "/T5"], PING_LOOPBACK, [b"", b"0.030", b"0.045"]),
    example("README, ping mode; man page, /P",
            "Reply from host: bytes=32 time=14ms TTL=57 gives 14",
            ["/P"], WINDOWS_REPLY, [b"14"]),
    example("README, ping mode; man page, caveats",
            "a Linux reply: /P keeps 0.045 ms",
            ["/P"], LOOPBACK_REPLIES, [b"0.030 ms", b"0.045 ms"]),
    example("README, ping mode; man page, caveats",
            "ping localhost: /X7 /T5 keeps the 4 of ttl=64",
            ["/X7", "/T5"], LOCALHOST_REPLY, [b"4"]),
    example("README, platforms", "ping -t example.com | chronoscriber /P ping.csv",
            ["/P", "ping.csv"], "windows_ping_session", None, out="ping.csv"),
    example("README, logging for days; man page, examples",
            "ping -O host | chronoscriber /N /R /I /Q /A ping-%Y-%m-%d.csv",
            ["/N", "/R", "/I", "/Q", "/A", "ping-%Y-%m-%d.csv"], PING_OUTSTANDING,
            [b"PING host (192.0.2.1) 56(84) bytes of data.", b"11.2",
             b"no answer yet for icmp_seq=2", b"11.3"],
            out="ping-%Y-%m-%d.csv", held=OLD_RECORD),
    example("README, logs that look after themselves",
            "ping -O host | chronoscriber /R /I /Q /N --max-size=50M --keep=30 --link=ping.csv "
            "--on-close=gzip logs/ping-%Y-%m-%d.csv",
            ["/R", "/I", "/Q", "/N", "--max-size=50M", "--keep=30", "--link=ping.csv", "--on-close=gzip",
             "logs/ping-%Y-%m-%d.csv"], PING_OUTSTANDING,
            [b"PING host (192.0.2.1) 56(84) bytes of data.", b"11.2",
             b"no answer yet for icmp_seq=2", b"11.3"],
            out="logs/ping-%Y-%m-%d.csv"),
    example("README, usage", "$10, x10 and 0x10 are 16",
            ["/T$10"], b"0123456789abcdefXYZ\n", [b"XYZ"]),
    example("README, usage", "$10, x10 and 0x10 are 16",
            ["/Tx10"], b"0123456789abcdefXYZ\n", [b"XYZ"]),
    example("README, usage", "$10, x10 and 0x10 are 16",
            ["/T0x10"], b"0123456789abcdefXYZ\n", [b"XYZ"]),
    example("man page, /X", "runs of spaces and tabs; control bytes at a "
            "token's start skipped",
            ["/X2"], b"a \t \x01b\x02c  d\n", [b"b\x02c"]),
    example("man page, transforms", "/T cuts the token that /X kept",
            ["/X2", "/T1"], b"ab cd\n", [b"d"]),
    example("README, usage; man page, /R",
            "time=0.063 ms gives 0.063, Zeit=14ms 14, time<1ms <1",
            ["/R"], b"x time=0.063 ms\nAntwort: Zeit=14ms TTL=57\n"
            b"Reply from h: bytes=32 time<1ms TTL=128\n",
            [b"0.063", b"14", b"<1"]),
    # The Windows readme's paths are names like any other here.
    example("Windows readme, examples",
            "ping -t example.com | chronoscriber.exe /P ping.csv",
            ["/P", "ping.csv"], "windows_ping_session", None, out="ping.csv"),
    example("Windows readme, examples",
            "ping -t example.com | chronoscriber.exe /R /I /Q /A C:\\logs\\ping.csv",
            ["/R", "/I", "/Q", "/A", "ping.csv"], PING_WINDOWS, WINDOWS_RTT,
            out="ping.csv", held=OLD_RECORD),
    example("Windows readme, examples",
            "ping -t example.com | chronoscriber.exe /N /R /I /Q /A ping-%Y-%m-%d.csv",
            ["/N", "/R", "/I", "/Q", "/A", "ping-%Y-%m-%d.csv"], PING_WINDOWS,
            WINDOWS_RTT, out="ping-%Y-%m-%d.csv", held=OLD_RECORD),
    example("README, programs that draw on the terminal; man page, examples",
            "curl -# -O https://example.org/big.iso 2>&1 | chronoscriber /K",
            ["/K"], CURL_PROGRESS, [b"#####" + b" " * 63 + b"  7.3%",
                                    b"#" * 36 + b" " * 32 + b" 52.4%", b"#" * 72 + b" 100.0%"]),
    example("Windows readme, examples", "dir /s | chronoscriber.exe",
            [], DIR_OUTPUT, DIR_OUTPUT.split(b"\r\n")[:-1]),
    example("HACKING, the test suite: one line as it goes through",
            "printf 'Reply from host: bytes=32 time=14ms TTL=57\\r\\n' | "
            "build/chronoscriber /P /E",
            ["/P", "/E"], WINDOWS_REPLY, [b"14"], stamps=1),
]

# Lines of the docs' code blocks that run the program but are no example:
# the synopsis, which the help tests cover.
NOT_EXAMPLES = {
    "chronoscriber [switches] [--] [outfile]",
    "chronoscriber [switches] [outfile] /C program [argument ...]",
    "chronoscriber /H | --help | /? | --version",
}

# An argument starting with -- that is no long option: refused at once.
# Where, the example as written, its arguments, and the line it writes.
REFUSALS = [
    ("README, usage; man page, diagnostics", "chronoscriber --apend log.csv",
     ["--apend", "log.csv"], b"chronoscriber: unknown option --apend (see --help)"),
    ("README, usage; man page, diagnostics", None,
     ["--token"], b"chronoscriber: option --token needs a number"),
    ("README, usage; man page, diagnostics", None,
     ["--token", "--append", "log.csv"], b"chronoscriber: option --token needs a number"),
    ("README, usage; man page, diagnostics", None,
     ["--output"], b"chronoscriber: option --output needs a file name"),
]


def windows_session():
    """The Windows ping transcript and the line part of each record worked
    out for it by hand."""
    with open(os.path.join(FIXTURES, "windows_ping_session.txt"), "rb") as f:
        text = f.read()
    with open(os.path.join(FIXTURES, "windows_ping_session.expected"),
              "rb") as f:
        records = f.read().split(b"\r\n")[:-1]
    return text, [r[r.index(b'","') + 3:-1] for r in records]


class DocExamples(harness.E2ECase):

    def absolute(self, name):
        path = self.path(name)
        return harness.windows_path(path) if harness.UNDER_WINE else path

    def check(self, ex):
        if ex.pending:
            self.skipTest(ex.pending)
        args = [self.absolute("out.csv") if a == "{abs}" else a
                for a in ex.args]
        data, lines = ex.input, ex.lines
        if data == "windows_ping_session":
            data, lines = windows_session()
        name = "out.csv" if ex.out == "{abs}" else ex.out
        if "%" in name:
            name = datetime.datetime.now(harness.UTC).strftime(name)
        if ex.held:
            with open(self.path(name), "wb") as f:
                f.write(ex.held)
        # A link an example makes: an earlier example's file of its name
        # would be refused.
        links = [a[len("--link="):] for a in args if a.startswith("--link=")]
        for link in links:
            if os.path.isfile(self.path(link)) and not os.path.islink(self.path(link)):
                os.remove(self.path(link))
        r = self.run_prog(args, data)
        self.assertExit(r, 0)
        for link in links:
            self.assertEqual(harness.file_bytes(self.path(link)), harness.file_bytes(self.path(name)))
        if ex.out == "stdout":
            out = r.stdout
        else:
            self.assertEqual(r.stdout, b"")
            out = harness.file_bytes(self.path(name))
        if ex.held:
            self.assertTrue(out.startswith(ex.held), out[:100])
            out = out[len(ex.held):]
        got = harness.parse_records(out)
        self.assertEqual([line for _, line in got], lines)
        stamps = [stamp for stamp, _ in got]
        err = r.stderr
        if "/M" in args:
            # The summary ends standard error: the lines read, and those
            # the example's replies make.
            at = err.index(b"chronoscriber: ")
            err, summary = err[:at], err[at:]
            self.assertRegex(summary, rb"\Achronoscriber: %d lines? in " % len(lines))
        self.assertEqual(harness.stamp_lines(err), ex.stderr_stamps)
        if ex.stderr_stamps:
            self.assertEqual(err.split(b"\r\n")[:-1], stamps)
        self.assertInRun(stamps, r, layout(args))

    def assertInRun(self, stamps, r, want):
        """Each stamp names an instant of the run, in the shape wanted (a
        plain one may be the date alone, in the first second of a day)."""
        for stamp in stamps:
            self.assertIn(shape(stamp), (want, b"dddd-dd-dd"), stamp)
            t = harness.stamp_instant(stamp)
            self.assertTrue(int(r.before) <= t <= r.after, stamp)

    def test_examples(self):
        for ex in EXAMPLES:
            with self.subTest(where=ex.where, example=ex.example,
                              args=ex.args):
                self.check(ex)

    def test_help_and_version(self):
        # README and man page, usage: /H and /help the usage text, --help,
        # /? and -? the full help, and --version.
        for args, head in ((["/H"], b"Usage: Chronoscriber  "), (["/help"], b"Usage: Chronoscriber  "),
                           (["--help"], b"Usage: chronoscriber "), (["/?"], b"Usage: chronoscriber "),
                           (["-?"], b"Usage: chronoscriber ")):
            r = self.run_prog(args, stdin=harness.HOLD)
            self.assertExit(r, 0)
            self.assertTrue(r.stdout.startswith(head), args)
        r = self.run_prog(["--version"], stdin=harness.HOLD)
        self.assertExit(r, 0)
        self.assertRegex(r.stdout, rb"\Achronoscriber [0-9]+\.[0-9]+\.[0-9]+\n\Z")

    def test_second_writer(self):
        # README, where records go, and the error report of README, errors:
        # a second run naming the file fails and leaves it alone, "File
        # access denied." on Linux and "I/O error 32." in the Windows build.
        code = harness.error_code("file_locked")
        first = self.live(["out.csv"])
        first.send(b"kept\n")
        self.assertTrue(harness.wait_for_file(
            self.path("out.csv"), lambda d: d.endswith(b"\r\n")))
        second = self.run_prog(["out.csv"], b"lost\n")
        self.assertReport(second, code)
        self.assertEqual(first.finish(), 0)
        self.assertEqual(harness.records(harness.file_bytes(self.path("out.csv"))),
                         [b"kept"])
        self.assertIn(harness.error_message(code).encode() + b".",
                      second.stderr)

    def test_round_trip_switch(self):
        # README and man page, caveats: /R keeps the number of any ping
        # reply, with or without a host name.
        r = self.run_prog(["/R"], LOCALHOST_REPLY + LOOPBACK_REPLIES)
        self.assertExit(r, 0)
        self.assertRecords(r.stdout, [b"0.045", b"0.030", b"0.045"],
                           harness.window_stamps(r.before, r.after))

    @harness.needs("ping")
    def test_ping_loopback_for_real(self):
        # README and man page, examples: ping 127.0.0.1 | chronoscriber /X7 /T5,
        # and the README's ping -c 2 127.0.0.1 | chronoscriber /R /I /Q.
        out = harness.loopback_ping(2)
        times = re.findall(rb"time=(\S+)", out)
        self.assertEqual(len(times), 2, out)
        for args in (["/X7", "/T5"], ["/R", "/I", "/Q"]):
            with self.subTest(args=args):
                r = self.run_prog(args, out)
                self.assertExit(r, 0)
                got = harness.parse_records(r.stdout)
                self.assertEqual(len(got), out.count(b"\n"))
                kept = [line for _, line in got]
                for t in times:
                    self.assertIn(t, kept)
                self.assertInRun([stamp for stamp, _ in got], r, layout(args))


# Stand-ins found on PATH for the programs the /C examples run: each prints
# what the real one would, after checking it got the example's arguments.
STAND_INS = {
    "make": ('[ "$*" = -j8 ] || [ $# = 0 ] || exit 9\n'
             'echo "cc -O2 -c a.c"; sleep 0.1; echo "a.c:3: warning: unused x" >&2; sleep 0.1\n'
             'echo "cc -o prog a.o"\n'),
    "ping": ('[ "$*" = "-c 100 example.org" ] || exit 9\n'
             'echo "PING example.org (93.184.215.14) 56(84) bytes of data."\n'
             'echo "64 bytes from 93.184.215.14: icmp_seq=1 ttl=56 time=11.2 ms"\n'),
    "git": ('[ "$*" = "--no-pager log" ] || exit 9\n'
            'echo "commit 0123abc"; echo "Author: A <a@example.org>"\n'),
    # Colours and a progress bar on standard error, as cargo writes them
    # to a terminal.
    "cargo": ('[ "$*" = build ] || exit 9\n'
              'printf "\\033[1m\\033[32m   Compiling\\033[0m demo v0.1.0\\n" >&2\n'
              'printf "\\033[1m\\033[36m    Building\\033[0m [=>  ] 1/2: demo\\r" >&2; sleep 0.1\n'
              'printf "\\033[K\\033[1m\\033[32m    Finished\\033[0m dev\\n" >&2\n'),
}


@harness.posix_only
class CommandExamples(harness.E2ECase):
    """The examples that run a command (/C), as written, with stand-ins for
    the programs they run."""

    # Where, the example, the file it writes (an absolute one is made in
    # the case's folder), the line part of its records.
    EXAMPLES = [
        ("README, running a command; man page, examples", "chronoscriber /I /S3 build.csv /C make -j8",
         "build.csv", [b"cc -O2 -c a.c", b"a.c:3: warning: unused x", b"cc -o prog a.o"]),
        ("README, running a command", "chronoscriber /R /I /Q ping.csv /C ping -c 100 example.org",
         "ping.csv", [b"PING example.org (93.184.215.14) 56(84) bytes of data.", b"11.2"]),
        ("README, running a command", "chronoscriber log.csv /C git --no-pager log", "log.csv",
         [b"commit 0123abc", b"Author: A <a@example.org>"]),
        ("README, running a command", "chronoscriber /L /D /O build.csv /C make -j8", "build.csv",
         [b"out", b"cc -O2 -c a.c", b"err", b"a.c:3: warning: unused x", b"out", b"cc -o prog a.o",
          b"end", b"exit 0"]),
        ("README, running a command; man page, examples",
         "chronoscriber --output=/var/log/build.csv /C make", "/var/log/build.csv",
         [b"cc -O2 -c a.c", b"a.c:3: warning: unused x", b"cc -o prog a.o"]),
        ("README, programs that draw on the terminal; man page, examples",
         "chronoscriber /K /B /I /S3 build.csv /C cargo build", "build.csv",
         [b"   Compiling demo v0.1.0", b"    Building [=>  ] 1/2: demo", b"    Finished dev"]),
    ]

    def test_examples(self):
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        for name, script in STAND_INS.items():
            with open(os.path.join(bin_dir, name), "w") as f:
                f.write("#!/bin/sh\n" + script)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        env = harness.base_env(PATH=bin_dir + os.pathsep + os.environ["PATH"])
        for where, text, out, lines in self.EXAMPLES:
            with self.subTest(where=where, example=text):
                here = self.path(os.path.basename(out))
                args = text.split()[1:]
                if os.path.isabs(out):
                    args = [a.replace(out, here) for a in args]
                r = self.run_prog(args, env=env)
                self.assertExit(r, 0)
                self.assertEqual((r.stdout, r.stderr), (b"", b""))
                data = harness.file_bytes(here)
                self.assertTrue(data.endswith(b"\r\n"), data[-80:])
                got = list(csv.reader(data.decode().split("\r\n")[:-1], strict=True))
                # The fields of /L and /D are numbers; the rest are listed.
                shown = [f.encode() for row in got for f in row[1:] if not re.fullmatch(r"\d+\.\d{3}", f)]
                self.assertEqual(shown, lines)
                for row in got:
                    stamp = row[0].encode()
                    self.assertTrue(r.before - 1 < harness.stamp_instant(stamp) <= r.after, stamp)


@harness.windows_only
class WindowsCommandExamples(harness.E2ECase):
    """The Windows readme's /C example, run by cmd.exe with the batch file
    it names."""

    EXAMPLES = [
        ("Windows readme, examples", "chronoscriber.exe /O C:\\logs\\build.csv /C cmd /c build.bat",
         "C:\\logs\\build.csv"),
    ]
    BATCH = b"@echo cc -O2 -c a.c\r\n@echo a.c:3: warning: unused x>&2\r\n@exit /b 3\r\n"

    def test_examples(self):
        with open(self.path("build.bat"), "wb") as f:
            f.write(self.BATCH)
        here = harness.windows_path(self.path("build.csv"))
        for where, text, out in self.EXAMPLES:
            with self.subTest(where=where, example=text):
                r = self.run_prog([a.replace(out, here) for a in text.split()[1:]])
                self.assertExit(r, 3)
                self.assertEqual((r.stdout, r.stderr), (b"", b""))
                data = harness.file_bytes(self.path("build.csv"))
                got = [row[1:] for row in csv.reader(data.decode().split("\r\n")[:-1], strict=True)]
                # Two pipes ready at once tell nothing of which came first.
                self.assertEqual(sorted(got[:2]), [["err", "a.c:3: warning: unused x"], ["out", "cc -O2 -c a.c"]])
                self.assertEqual(got[2:], [["end", "exit 3"]])


def doc_text(path):
    with open(path, "rb") as f:
        return f.read()


def transcript(path, command):
    """The records a doc shows after `$ command`, up to the end of its
    block."""
    lines = doc_text(path).split(b"\n")
    start = lines.index(b"$ " + command.encode()) + 1
    shown = []
    for line in lines[start:]:
        if not line.startswith(b'"'):
            return shown
        shown.append(line.strip())
    return shown


def named_docs(where):
    """The docs a row's where names."""
    return [path for name, path in DOCS.items() if name in where]


def code_lines(path):
    """Every line of the doc's code blocks: fenced or indented ones in
    Markdown, literal displays in the man page."""
    text = doc_text(path).decode()
    lines = []
    if path == MANPAGE:
        for block in re.findall(r"(?ms)^\.Bd -literal[^\n]*\n(.*?)^\.Ed$", text):
            lines += block.splitlines()
        return lines
    fenced = False
    prev = ""
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif fenced or (line.startswith("    ") and
                        (prev == "" or prev.startswith("    "))):
            lines.append(line)
        prev = line if not fenced else "    "
    return lines


# The program as a command of its own: at the start of a line or after a
# pipe, a list or a subshell, by any path, but not as the value of a
# variable (CHRONOSCRIBER=build/chronoscriber).
RUNS_PROGRAM = re.compile(r"(?:^|[|;&(])\s*(?:[^\s=]*/)?chronoscriber(?:\.exe)?(?:\s|$)")


def commands_run(path):
    """The commands of a doc's code blocks that run the program, as
    written, less a prompt and a trailing comment."""
    found = []
    for line in code_lines(path):
        line = re.sub(r"^\s*\$ ", "", line)
        line = re.sub(r"\s+# .*$", "", line).strip()
        if RUNS_PROGRAM.search(line):
            found.append(line)
    return found


def covers(text, line):
    """Whether an example's text is that line: the whole of it, or the
    last command of a list (the README's first command builds first)."""
    return line == text or line.endswith("&& " + text)


class DocsAndRows(unittest.TestCase):
    """The rows of this file and the docs stay one list of examples."""

    def rows(self):
        rows = [(ex.where, ex.example) for ex in EXAMPLES]
        rows += [(where, text) for where, text, *_ in CommandExamples.EXAMPLES]
        rows += [(where, text) for where, text, *_ in WindowsCommandExamples.EXAMPLES]
        rows += [(doc, command) for doc, command, *_ in DocTranscripts.TRANSCRIPTS]
        rows += TimingExamples.ROWS
        return rows

    def test_every_run_of_the_program_has_a_row(self):
        texts = [text for _, text in self.rows()]
        texts += [command for _, command, *_ in REFUSALS if command]
        for name, path in DOCS.items():
            for line in commands_run(path):
                with self.subTest(doc=name, line=line):
                    if line not in NOT_EXAMPLES:
                        self.assertTrue(any(covers(t, line) for t in texts),
                                        "no row runs this example")
        self.assertIn("ping -c 2 127.0.0.1 | chronoscriber /R /I /Q",
                      commands_run(README), "the README's code blocks were not read")
        self.assertIn("make 2>&1 | chronoscriber /I /U /S3 build.csv",
                      commands_run(MANPAGE), "the man page's displays were not read")
        self.assertIn("dir /s | chronoscriber.exe", commands_run(WINDOWS_README),
                      "the Windows readme's examples were not read")

    def test_every_row_stands_in_its_docs(self):
        for where, text in self.rows():
            docs = [where] if where in DOCS.values() else named_docs(where)
            with self.subTest(where=where, example=text):
                self.assertTrue(docs, "the row names no doc")
                if not RUNS_PROGRAM.search(text):
                    continue    # a rule the doc states, not a command
                self.assertTrue(all(text.encode() in doc_text(d) for d in docs),
                                "the example is missing from a doc it names")
        # A refusal's message stands in every doc named, its command (the
        # README's transcript) in one of them.
        for where, command, _, message in REFUSALS:
            docs = named_docs(where)
            with self.subTest(where=where, message=message):
                for doc in docs:
                    self.assertIn(message, doc_text(doc), doc)
                if command:
                    self.assertTrue(any(command.encode() in doc_text(d) for d in docs))


class LongOptionRefusals(harness.E2ECase):

    @unittest.skipIf(LONG_OPTIONS, LONG_OPTIONS)
    def test_refusals(self):
        # README, usage: refused before anything else, so the file named
        # after the mistyped option is neither made nor emptied.
        for where, _, args, message in REFUSALS:
            with self.subTest(args=args):
                r = self.run_prog(args, stdin=harness.HOLD)
                self.assertExit(r, 2)
                self.assertEqual(r.stderr.splitlines(), [message])
                self.assertEqual(r.stdout, b"")
                self.assertFalse(os.path.exists(self.path("log.csv")))


class DocTranscripts(harness.E2ECase):
    """The transcripts, run at the clock and in the zone they show."""

    # Where, the command as the doc shows it, the arguments and input it
    # runs with here, and where the records go.
    TRANSCRIPTS = [
        (README, "ping -c 2 127.0.0.1 | chronoscriber /R /I /Q",
         ["/R", "/I", "/Q"], PING_LOOPBACK_TWO, None),
        (MANPAGE, "ping example.org | chronoscriber /R /I /Q /A ping.csv",
         ["/R", "/I", "/Q", "/A", "ping.csv"], PING_EXAMPLE_ORG, "ping.csv"),
        (MANPAGE, "ping 127.0.0.1 | chronoscriber /X7 /T5",
         ["/X7", "/T5"], b"64 bytes from 127.0.0.1: icmp_seq=2 ttl=64 time=0.045 ms\n", None),
    ]

    @harness.needs("faketime")
    def test_transcripts(self):
        for path, command, args, data, out in self.TRANSCRIPTS:
            with self.subTest(doc=os.path.basename(path), command=command):
                shown = harness.parse_records(
                    b"".join(l + b"\r\n" for l in transcript(path, command)))
                self.assertTrue(shown, "no transcript after the command")
                # Each record at the clock its transcript line shows,
                # one line at a time.
                got = []
                lines = data.split(b"\n")[:-1]
                for i, line in enumerate(lines):
                    stamp = shown[min(i, len(shown) - 1)][0]
                    got += self.stamped(args, line + b"\n", stamp, out)
                self.assertEqual(got[:len(shown)], shown)
                self.assertEqual(len(got), len(lines))

    def stamped(self, args, data, stamp, out):
        """The records of one run at the instant a shown stamp names, in
        the zone of its offset (+01:00 for a plain stamp)."""
        text = stamp.decode()
        offset = re.search(r"([+-])(\d\d):(\d\d)$", text)
        sign, hours, minutes = offset.groups() if offset else ("+", "01", "00")
        zone = "DOC%s%s:%s" % ("-" if sign == "+" else "+", hours, minutes)
        r = self.run_prog(args, data, env=harness.base_env(TZ=zone),
                          prefix=harness.faketime_prefix(
                              text[:19].replace("T", " ")))
        self.assertExit(r, 0)
        if out:
            data = harness.file_bytes(self.path(out))
            os.remove(self.path(out))
            return harness.parse_records(data)
        return harness.parse_records(r.stdout)


def stamp_tables():
    """(where, switches, stamp) for every row of the stamp tables of the
    README and the man page."""
    rows = []
    for m in re.finditer(rb"(?m)^\| (\(none\)|`/[^`]+`) \| `(\d{4}-[^`]+)`", doc_text(README)):
        switches = m.group(1).strip(b"`()").replace(b"none", b"")
        rows.append(("README", switches.split(), m.group(2)))
    for m in re.finditer(rb"(?m)^\.It (\(none\)|Cm [^\n]+?) Ta Li (\d{4}-[^\n]+)$", doc_text(MANPAGE)):
        switches = m.group(1).replace(b"Cm ", b"").strip(b"()").replace(b"none", b"")
        rows.append(("man page", switches.split(), m.group(2)))
    return rows


class StampTables(harness.E2ECase):

    @harness.needs("faketime")
    def test_every_row(self):
        # Both tables show 2026-10-25 02:30:00.216 in Berlin, the hour that
        # repeats: the second time round, +01:00.
        rows = stamp_tables()
        self.assertGreaterEqual(len({r[0] for r in rows}), 2, rows)
        for where, switches, stamp in rows:
            with self.subTest(where=where, switches=switches):
                r = self.run_prog([s.decode() for s in switches], b"x\n",
                                  prefix=harness.faketime_prefix("1792891800.2165"),
                                  env=harness.base_env(FAKETIME_FMT="%s",
                                                       TZ="Europe/Berlin"))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, harness.full_record(stamp, b"x"))


def shown_after(path, command, first):
    """The lines a doc shows after `$ command` that start with first, up to
    the first that does not."""
    lines = doc_text(path).split(b"\n")
    start = lines.index(b"$ " + command.encode()) + 1
    shown = []
    for line in lines[start:]:
        if not line.startswith(first):
            return shown
        shown.append(line.strip())
    return shown


# A record with the /L and /D fields.
TIMED = re.compile(rb'"(' + harness.STAMP + rb')","(\d+\.\d{3})","(\d+\.\d{3})","([^"]*)"')


class TimingExamples(harness.E2ECase):
    """README, how long each step took, and man page, examples: the build
    log with /L /D and the jq reading of /J records, the make output fed
    with the pauses the transcript shows."""

    BUILD_LOG = "make 2>&1 | chronoscriber /L /D"
    JQ = "make 2>&1 | chronoscriber /J /D | jq -c 'select(.delta > 1)'"
    ROWS = [("README, how long each step took", BUILD_LOG),
            ("man page, examples", BUILD_LOG + " build.csv"),
            ("README, how long each step took; man page, examples", JQ)]

    def transcript(self):
        shown = [TIMED.fullmatch(l) for l in shown_after(README, self.BUILD_LOG, b'"')]
        self.assertTrue(shown and all(shown), "no /L /D transcript in the README")
        return [(m.group(1), float(m.group(2)), float(m.group(3)), m.group(4)) for m in shown]

    def fed(self, args, lines, pauses):
        p = self.live(args)
        for line, pause in zip(lines, pauses):
            time.sleep(pause)
            p.send(line + b"\n")
            p.wait_for(lambda p: p.stdout.endswith(b"\r\n"))
        self.assertEqual(p.finish(), 0)
        return p.stdout

    def test_build_log(self):
        shown = self.transcript()
        # As the fields add up: each elapsed the one before and the delta.
        self.assertEqual(shown[0][1], shown[0][2])
        for (_, e0, _, _), (_, e1, d1, _) in zip(shown, shown[1:]):
            self.assertAlmostEqual(e1, e0 + d1, delta=0.0011)
        lines = [line for _, _, _, line in shown]
        out = self.fed(["/L", "/D"], lines, [0] + [d for _, _, d, _ in shown[1:]])
        got = [TIMED.fullmatch(r) for r in out.split(b"\r\n")[:-1]]
        self.assertTrue(all(got), out)
        self.assertEqual([m.group(4) for m in got], lines)
        for m, (_, _, d, _) in list(zip(got, shown))[1:]:
            self.assertGreaterEqual(float(m.group(3)), d - 0.05)
            self.assertLess(float(m.group(3)), d + 0.3 * harness.SLOW)
        # The man page's form of it, into a file.
        self.assertIn(b"$ " + self.BUILD_LOG.encode() + b" build.csv\n", doc_text(MANPAGE))
        r = self.run_prog(["/L", "/D", "build.csv"], MAKE_OUTPUT)
        self.assertExit(r, 0)
        records = harness.file_bytes(self.path("build.csv")).split(b"\r\n")[:-1]
        self.assertEqual([TIMED.fullmatch(r).group(4) for r in records], MAKE_OUTPUT.split(b"\n")[:-1])

    @harness.needs("jq")
    def test_jq(self):
        [shown] = shown_after(README, self.JQ, b"{")
        self.assertIn(b"$ " + self.JQ.encode() + b"\n", doc_text(MANPAGE))
        shown = json.loads(shown)
        # A line more than a second after the one before, and one less.
        lines = [line for _, _, _, line in self.transcript()]
        out = self.fed(["/J", "/D"], lines, [0, 1.2, 0.3])
        p = subprocess.run(shlex.split(self.JQ.split("| ", 2)[2]), input=out, capture_output=True,
                           timeout=30)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        [got] = p.stdout.splitlines()
        got = json.loads(got)
        self.assertEqual(list(got), list(shown))
        self.assertEqual(got["line"], shown["line"])
        self.assertGreater(got["delta"], 1)
        # The time as the records have it, and the README shows it: ISO
        # 8601 with its offset, as every reader parses it.
        for when in (got["time"], shown["time"]):
            self.assertTrue(re.fullmatch(harness.STAMP, when.encode()), when)
            self.assertIsNotNone(datetime.datetime.fromisoformat(when).utcoffset(), when)


class ReadingTheOutput(harness.E2ECase):
    """README, reading the output: Python's csv module and SQLite on a log
    of ping replies made with /R /I /Q."""

    def ping_log(self):
        r = self.run_prog(["/R", "/I", "/Q", "ping.csv"],
                          PING_EXAMPLE_ORG + WINDOWS_REPLY.replace(b"=14ms", b"<1ms"))
        self.assertExit(r, 0)
        return r

    def test_python_csv(self):
        r = self.ping_log()
        with open(self.path("ping.csv"), newline="") as f:
            rows = list(csv.reader(f, strict=True))
        self.assertEqual([line for _, line in rows],
                         [l.decode() for l in EXAMPLE_ORG_RTT] + ["<1"])
        for stamp, _ in rows:
            t = harness.stamp_instant(stamp.encode())
            self.assertTrue(int(r.before) <= t <= r.after, stamp)

    @harness.needs("sqlite3")
    def test_sqlite_recipes(self):
        readme = doc_text(README).decode()
        made = re.search(r"SQLite: `(sqlite3 [^`]+)`, then\s+`(SELECT [^`]+)`", readme)
        self.assertTrue(made, "no SQLite recipe in the README")
        man = re.search(r"(?m)^\$ (sqlite3 log\.db .*)$", doc_text(MANPAGE).decode())
        self.assertTrue(man, "no SQLite example in the man page")
        for create, select in ((made.group(1), made.group(2)),
                               (man.group(1), made.group(2))):
            with self.subTest(create=create):
                r = self.ping_log()
                for cmd in (shlex.split(create), ["sqlite3", "log.db", select]):
                    p = subprocess.run(cmd, cwd=self.dir, capture_output=True, timeout=30)
                    self.assertEqual((p.returncode, p.stderr), (0, b""), cmd)
                rows = [row.split(b"|") for row in p.stdout.splitlines()]
                self.assertEqual([rtt for _, rtt in rows], [b"11.2", b"11.4", b"11.3", b"1.0"])
                for when, _ in rows:
                    t = harness.stamp_instant(when)
                    self.assertTrue(int(r.before) <= t <= r.after, when)
                os.remove(self.path("log.db"))


if __name__ == "__main__":
    unittest.main()
