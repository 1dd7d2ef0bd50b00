"""/K and /B: what a program draws on a terminal, as records: a CR that no
LF follows ends a line (each state of a progress bar a record), and the
terminal's control sequences are taken out of every line, on standard
input and on a command's streams."""

import json
import os
import shutil
import sys
import time

import harness
from harness import E2ECase, parse_records, records

ESC = b"\x1b"

# (switches, the bytes of the input, the lines of the records). Each
# expectation is worked out by hand from the rules.
CASES = [
    # --- /K: progress bars, with and without a last LF
    (["/K"], b"\r 10%\r 20%\r 30%\n", [b" 10%", b" 20%", b" 30%"]),
    (["/K"], b"\r 10%\r 20%\r 30%", [b" 10%", b" 20%", b" 30%"]),
    (["/K"], b"\r 10%\r 20%\r", [b" 10%", b" 20%"]),
    (["/K"], b"get  0%\rget 50%\rget 100%\r\ndone\n", [b"get  0%", b"get 50%", b"get 100%", b"done"]),
    # CR LF, CR CR LF and CR CR: one line end; an empty LF line is a record
    (["/K"], b"a\r\nb\r\n\r\nc\r\n", [b"a", b"b", b"", b"c"]),
    (["/K"], b"a\r\r\nb\r\rc\r\r", [b"a", b"b", b"c"]),
    (["/K"], b"\n\r\n\r\r\n", [b"", b"", b""]),
    (["/K"], b"\r", []),
    (["/K"], b"end\r", [b"end"]),
    # standard input still ends at a Ctrl-Z
    (["/K"], b"a\rb\x1ac\rd\n", [b"a", b"b"]),
    # --- /B: colour around and inside tokens, many parameters
    (["/B"], ESC + b"[01;31mred" + ESC + b"[0m and " + ESC + b"[1mbo" + ESC + b"[22mld\n",
     [b"red and bold"]),
    (["/B"], ESC + b"[38;2;255;128;0;48;5;21;1;3;4mX" + ESC + b"[m\n", [b"X"]),
    (["/B"], ESC + b"[2K" + ESC + b"[1G" + ESC + b"[?25l 40%\n", [b" 40%"]),
    # OSC titles ended both ways, a hyperlink's text kept
    (["/B"], ESC + b"]0;make: building\x07text\n" + ESC + b"]2;t" + ESC + b"\\more\n",
     [b"text", b"more"]),
    (["/B"], ESC + b"]8;;https://example.org/\x1b\\the link" + ESC + b"]8;;" + ESC + b"\\\n",
     [b"the link"]),
    # DCS and APC strings, two-byte sequences
    (["/B"], ESC + b"Pq#0;2;0;0;0" + ESC + b"\\a" + ESC + b"_G;AAAA" + ESC + b"\\b\n", [b"ab"]),
    (["/B"], ESC + b"(B" + ESC + b"=" + ESC + b"7x" + ESC + b"8\n", [b"x"]),
    # cut by the line's end, ESC at the end of the input, invalid ones
    (["/B"], b"a" + ESC + b"[31\nb" + ESC + b"]0;no end\nc" + ESC, [b"a", b"b", b"c"]),
    (["/B"], ESC + b"[3\x01m" + ESC + b"\x02x\n", [b"\x01m\x02x"]),
    # backspace, tabs and C1 bytes are text
    (["/B"], b"a\bb\tc\x9b31m\n", [b"a\bb\tc\x9b31m"]),
    # a line joined across its CRs is cleaned whole
    (["/B"], ESC + b"[3\r1mx\r\n", [b"x"]),
    # --- both
    (["/K", "/B"], b"\r" + ESC + b"[2K 10%\r" + ESC + b"[2K" + ESC + b"[32m 20%" + ESC + b"[0m\r\n",
     [b" 10%", b" 20%"]),
    (["--split-cr", "--strip-ansi"], ESC + b"[31m" + b"a\rb" + ESC + b"[0m\n", [b"a", b"b"]),
    # --- every other switch sees the cleaned line
    (["/B", "/X2"], ESC + b"[1mone" + ESC + b"[0m " + ESC + b"[32mtwo" + ESC + b"[0m three\n",
     [b"two"]),
    (["/B", "/T3"], ESC + b"[31mabcdef\n", [b"def"]),
    (["/B", "/R"], b"64 bytes from h: icmp_seq=1 ttl=64 time=" + ESC + b"[1m0.045" + ESC + b"[0m ms\n",
     [b"0.045"]),
    (["/B", "/P"], b"Reply from h: bytes=32 " + ESC + b"[33mtime=14ms" + ESC + b"[0m TTL=57\r\n",
     [b"14"]),
    (["/K", "/B", "/R"], b"\rtime=" + ESC + b"[1m1.5" + ESC + b"[0m ms\rtime=2.5 ms\n", [b"1.5", b"2.5"]),
    (["/K", "/B", "/Q"], b'"a"' + ESC + b"[0m\r\"b\"\n", [b'""a""', b'""b""']),
    # --- without /K and /B nothing changes
    ([], b"\r 10%\r 20%\n" + ESC + b"[31mred" + ESC + b"[0m\n",
     [b" 10% 20%", ESC + b"[31mred" + ESC + b"[0m"]),
]


class StandardInput(E2ECase):

    def test_cases(self):
        for args, data, lines in CASES:
            with self.subTest(args=args, input=data):
                r = self.run_prog(args, data)
                self.assertExit(r, 0)
                self.assertEqual(records(r.stdout), lines)

    def test_every_layout_and_file_switch(self):
        data = b"\r" + ESC + b"[32m 50%" + ESC + b"[0m\r" + ESC + b"[32m100%" + ESC + b"[0m\r\n"
        r = self.run_prog(["/K", "/B", "/J", "/L", "/D"], data)
        self.assertExit(r, 0)
        got = [json.loads(line) for line in r.stdout.split(b"\r\n")[:-1]]
        self.assertEqual([g["line"] for g in got], [" 50%", "100%"])
        self.assertEqual(sorted(got[0]), ["delta", "elapsed", "line", "time"])
        r = self.run_prog(["/K", "/B", "/F", "/E"], data)
        self.assertEqual(harness.parse_records(r.stdout)[1], (None, b"100%"))
        self.assertEqual(harness.stamp_lines(r.stderr), 2)
        # /A adds to the file, /N writes the file its stamp names.
        with open(self.path("log.csv"), "wb") as f:
            f.write(b'"2026-12-15 09:00:00","kept"\r\n')
        r = self.run_prog(["/K", "/B", "/A", "log.csv"], data)
        self.assertExit(r, 0)
        self.assertEqual(records(harness.file_bytes(self.path("log.csv"))), [b"kept", b" 50%", b"100%"])
        r = self.run_prog(["/K", "/B", "/N", "/U", "log-%Y.csv"], data)
        self.assertExit(r, 0)
        name = time.strftime("log-%Y.csv", time.gmtime(r.after))
        self.assertEqual(records(harness.file_bytes(self.path(name))), [b" 50%", b"100%"])

    def test_a_cr_ends_the_line_at_once(self):
        # Each state of the bar is recorded before anything more is sent:
        # no wait for the byte after the CR. The LF that follows in a later
        # write ends nothing.
        p = self.live(["/K", "/B", "/S3"])
        for state, want in [(b"\r 10%", []), (b"\r" + ESC + b"[1m 20%", [b" 10%"]),
                            (b"\r", [b" 10%", b" 20%"]), (b"\n", None), (b"done\n", None)]:
            p.send(state)
            if want:
                self.assertTrue(p.wait_for(lambda p: len(harness.split_records(p.stdout)[0]) == len(want)),
                                p.stdout)
                self.assertEqual([line for _, line in harness.split_records(p.stdout)[0]], want)
            else:
                time.sleep(0.05)
        self.assertEqual(p.finish(), 0)
        self.assertEqual(records(p.stdout), [b" 10%", b" 20%", b"done"])

    def test_split_across_writes_at_every_offset(self):
        # The sequences whole, whichever way the bytes come in two writes.
        data = (b"\r" + ESC + b"]0;t\x07" + ESC + b"[01;31mred" + ESC + b"[0m 50%\r\n"
                + ESC + b"(Bok\n")
        for cut in range(1, len(data)):
            with self.subTest(cut=cut):
                p = self.live(["/K", "/B"])
                p.send(data[:cut])
                time.sleep(0.02)
                p.send(data[cut:])
                self.assertEqual(p.finish(), 0)
                self.assertEqual(records(p.stdout), [b"red 50%", b"ok"])


def python(script):
    return [sys.executable, "-c", script]


# A progress bar in colour on standard error, then a coloured line on
# standard output; each write flushed and given time to arrive.
PROGRESS = ("import sys, time\n"
            "for n in (0, 50, 100):\n"
            "    sys.stderr.write('\\r\\x1b[2K\\x1b[32mfetch %3d%%\\x1b[0m' % n)\n"
            "    sys.stderr.flush(); time.sleep(0.1)\n"
            "sys.stderr.write('\\r\\n'); sys.stderr.flush(); time.sleep(0.1)\n"
            "print('\\x1b]0;done\\x07\\x1b[1mdone\\x1b[0m', flush=True)\n")


@harness.posix_only
class RunMode(E2ECase):

    def colour_env(self):
        return harness.base_env(TERM="xterm-256color", LS_COLORS=None, GREP_COLORS=None)

    def test_ls_colours_for_a_terminal(self):
        folder = self.path("d")
        os.makedirs(os.path.join(folder, "sub"))
        shutil.copy("/bin/true", os.path.join(folder, "run"))
        open(os.path.join(folder, "plain"), "w").close()
        env = self.colour_env()
        raw = self.run_prog(["/C", "ls", "--color=auto", "-1", "d"], env=env)
        self.assertExit(raw, 0)
        self.assertIn(ESC + b"[", raw.stdout, "ls does not colour here")
        r = self.run_prog(["/B", "/C", "ls", "--color=auto", "-1", "d"], env=env)
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"plain", b"run", b"sub"])

    def test_grep_colours_its_matches(self):
        with open(self.path("g.txt"), "wb") as f:
            f.write(b"one match here\nnone\nmatch\n")
        env = self.colour_env()
        raw = self.run_prog(["/C", "grep", "--color=auto", "match", "g.txt"], env=env)
        self.assertIn(ESC + b"[", raw.stdout, "grep does not colour here")
        for args in (["/B"], ["/B", "/X2"], ["/K", "/B", "/J"]):
            with self.subTest(args=args):
                r = self.run_prog(args + ["/C", "grep", "--color=auto", "match", "g.txt"], env=env)
                self.assertExit(r, 0)
                if "/J" in args:
                    got = [json.loads(l)["line"].encode() for l in r.stdout.split(b"\r\n")[:-1]]
                    self.assertEqual(got, [b"one match here", b"match"])
                else:
                    want = [b"match", b""] if "/X2" in args else [b"one match here", b"match"]
                    self.assertEqual(records(r.stdout), want)

    def test_a_python_progress_bar(self):
        env = harness.base_env(PYTHONUNBUFFERED=None)
        r = self.run_prog(["/K", "/B", "/S3", "/C"] + python(PROGRESS), env=env)
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"fetch   0%", b"fetch  50%", b"fetch 100%", b"done"])
        # Each state stamped when it came, about 0.1 s apart.
        times = [harness.stamp_instant(s) for s, _ in parse_records(r.stdout)]
        self.assertGreater(times[2] - times[0], 0.15)
        # Without the switches: one record of every state, codes and all.
        r = self.run_prog(["/C"] + python(PROGRESS), env=env)
        got = records(r.stdout)
        self.assertEqual(len(got), 2)
        self.assertIn(b"\x1b[32mfetch   0%\x1b[0m\x1b[2K\x1b[32mfetch  50%", got[0])

    def test_both_streams_kept_apart(self):
        env = harness.base_env(PYTHONUNBUFFERED=None)
        r = self.run_prog(["/K", "/B", "/O", "/C"] + python(PROGRESS), env=env)
        self.assertExit(r, 0)
        rows = [tuple(line.split(b'","')) for line in r.stdout.split(b"\r\n")[:-1]]
        got = [(row[1], row[2].rstrip(b'"')) for row in rows]
        self.assertEqual(got, [(b"err", b"fetch   0%"), (b"err", b"fetch  50%"), (b"err", b"fetch 100%"),
                               (b"out", b"done"), (b"end", b"exit 0")])
