"""The examples of the README and of the man page, run.

Each row of EXAMPLES is one example: where it stands, the example as
written, how it runs here, and the line part of every record it must write
(the stamps are checked against the clock around the run). An example whose
input comes from the network or a build gets canned input typed from the
real tool's output; `ping 127.0.0.1` also runs for real where ping works.
Build, install and CI commands are run by CI and the install test, and
`man ./chronoscriber.1` by the manpage test.
"""

import collections
import os
import re
import shutil
import subprocess
import unittest

import harness

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "fixtures")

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

LOOPBACK_REPLIES = PING_LOOPBACK.split(b"\n", 1)[1]
LOCALHOST_REPLY = (b"64 bytes from localhost (127.0.0.1): icmp_seq=1 ttl=64 "
                   b"time=0.045 ms\n")
WINDOWS_REPLY = b"Reply from host: bytes=32 time=14ms TTL=57\r\n"

MAKE_OUTPUT = b"cc -O2 -c a.c\ncc -O2 -c b.c\ncc -o prog a.o b.o\n"

# args may hold {abs}, an absolute path for the output file; out is where
# the records are read: "stdout", {abs}, or the file name given.
Example = collections.namedtuple(
    "Example", "where example args input out lines stderr_stamps")


def example(where, text, args, input, lines, out="stdout", stamps=0):
    return Example(where, text, args, input, out, lines, stamps)


EXAMPLES = [
    example("README, first command",
            "(echo one; sleep 1; echo two; sleep 1; echo three) | "
            "build/chronoscriber /E",
            ["/E"], b"one\ntwo\nthree\n", [b"one", b"two", b"three"],
            stamps=3),
    example("README, introduction",
            "(echo one; sleep 1; echo two) | chronoscriber",
            [], b"one\ntwo\n", [b"one", b"two"]),
    example("README, usage", "chronoscriber /P -- /var/log/ping.csv",
            ["/P", "--", "{abs}"], WINDOWS_REPLY, [b"14"], out="{abs}"),
    example("README and man page, examples",
            "ping -c 3 example.org | chronoscriber /P ping.csv",
            ["/P", "ping.csv"], PING_EXAMPLE_ORG,
            [b"PING example.org (93.184.215.14) 56(84) bytes of data.",
             b"11.2 ms", b"11.4 ms", b"11.3 ms", b"",
             b"--- example.org ping statistics ---", b"2003ms",
             b"rtt min/avg/max/mdev = 11.2/11.3/11.4/0.082 ms"],
            out="ping.csv"),
    example("README and man page, examples",
            "make 2>&1 | chronoscriber /E -- /var/log/build.csv",
            ["/E", "--", "{abs}"], MAKE_OUTPUT,
            [b"cc -O2 -c a.c", b"cc -O2 -c b.c", b"cc -o prog a.o b.o"],
            out="{abs}", stamps=3),
    example("README and man page, examples (canned; also run for real)",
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
    example("README, Windows", "ping -t example.com | chronoscriber /P ping.csv",
            ["/P", "ping.csv"], "windows_ping_session", None, out="ping.csv"),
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


def knows_switch(case, letter):
    """Whether the full help lists a switch: unknown switches are ignored,
    so a run cannot tell."""
    r = case.run_prog(["--help"])
    return re.search(rb"(?m)^\s*/" + letter + rb"\b", r.stdout) is not None


class DocExamples(harness.E2ECase):

    def absolute(self, name):
        path = self.path(name)
        return harness.windows_path(path) if harness.UNDER_WINE else path

    def check(self, ex):
        args = [self.absolute("out.csv") if a == "{abs}" else a
                for a in ex.args]
        data, lines = ex.input, ex.lines
        if data == "windows_ping_session":
            data, lines = windows_session()
        r = self.run_prog(args, data)
        self.assertExit(r, 0)
        if ex.out == "stdout":
            out = r.stdout
        else:
            self.assertEqual(r.stdout, b"")
            name = "out.csv" if ex.out == "{abs}" else ex.out
            with open(self.path(name), "rb") as f:
                out = f.read()
        window = harness.window_stamps(r.before, r.after)
        self.assertRecords(out, lines, window)
        echoed = r.stderr.split(b"\r\n")
        self.assertEqual(echoed[-1], b"")
        self.assertEqual(len(echoed) - 1, ex.stderr_stamps)
        for s in echoed[:-1]:
            self.assertIn(s, window)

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
        with open(self.path("out.csv"), "rb") as f:
            out = f.read()
        self.assertEqual(re.sub(rb'^"[^"]*"', b'"s"', out), b'"s","kept"\r\n')
        self.assertIn(harness.error_message(code).encode() + b".",
                      second.stderr)

    def test_round_trip_switch(self):
        # README and man page, caveats: /R keeps the number of any ping
        # reply, with or without a host name.
        if not knows_switch(self, b"R"):
            self.skipTest("this build has no /R")
        r = self.run_prog(["/R"], LOCALHOST_REPLY + LOOPBACK_REPLIES)
        self.assertExit(r, 0)
        self.assertRecords(r.stdout, [b"0.045", b"0.030", b"0.045"],
                           harness.window_stamps(r.before, r.after))

    @harness.posix_only
    @harness.needs("ping")
    def test_ping_loopback_for_real(self):
        # README and man page, examples: ping 127.0.0.1 | chronoscriber /X7 /T5
        ping = shutil.which("ping")
        p = subprocess.run([ping, "-c", "2", "-i", "0.2", "127.0.0.1"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=harness.base_env(), timeout=30)
        if p.returncode != 0 or b"time=" not in p.stdout:
            self.skipTest("ping does not work here: %r" % p.stderr[:200])
        r = self.run_prog(["/X7", "/T5"], p.stdout)
        self.assertExit(r, 0)
        replies = [ln for ln in p.stdout.split(b"\n") if b"time=" in ln]
        times = [re.search(rb"time=(\S+)", ln).group(1) for ln in replies]
        kept = [rec.split(b'","', 1)[1][:-2]
                for rec in r.stdout.split(b"\n") if rec]
        for t in times:
            self.assertIn(t, kept)


if __name__ == "__main__":
    unittest.main()
