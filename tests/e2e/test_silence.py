"""Records of silence (/W): when nothing has come for n seconds a record says
so, stamped at that moment, and again at every further n seconds; on standard
input and on a command's streams, in every layout, and never while lines
flow. Real pipes and the real clock: the silences are a second or two."""

import json
import os
import re
import signal
import time

import harness
from harness import SLOW, E2ECase, parse_records, records, stamp_instant


def silence(n):
    return b"(no input for %d s)" % n


def records_done(n):
    return lambda live: live.stdout.count(b"\r\n") >= n


class QuietInput(E2ECase):

    def test_a_record_at_every_second_of_a_silence_then_the_line(self):
        live = self.live(["/W1", "/I", "/S3"])
        live.send(b"before\n")
        self.assertTrue(live.wait_for(records_done(1)))
        time.sleep(2.5)
        # Both are there while the input is still quiet: none held back.
        self.assertEqual(records(live.stdout), [b"before", silence(1), silence(2)])
        live.send(b"after\n")
        self.assertEqual(live.finish(), 0)
        got = parse_records(live.stdout)
        self.assertEqual([line for _, line in got], [b"before", silence(1), silence(2), b"after"])
        at = [stamp_instant(stamp) for stamp, _ in got]
        # Each silence record a second after the last byte or the record
        # before it: a late one, or one counted from its own write, drifts.
        self.assertGreaterEqual(at[1] - at[0], 1.0)
        self.assertLess(at[1] - at[0], 1.0 + 0.25 * SLOW)
        self.assertGreaterEqual(at[2] - at[1], 0.99)
        self.assertLess(at[2] - at[1], 1.0 + 0.1 * SLOW)
        self.assertGreaterEqual(at[3] - at[2], 0.4)
        self.assertEqual(live.stderr, b"")

    def test_none_while_lines_flow(self):
        # A line every 0.4 s for 3 s: no silence of a second ever.
        live = self.live(["/W1"])
        for i in range(8):
            live.send(b"line %d\n" % i)
            time.sleep(0.4)
        self.assertEqual(live.finish(), 0)
        self.assertEqual(records(live.stdout), [b"line %d" % i for i in range(8)])

    def test_none_without_the_switch(self):
        live = self.live(["/I"])
        live.send(b"before\n")
        time.sleep(1.5)
        live.send(b"after\n")
        self.assertEqual(live.finish(), 0)
        self.assertEqual(records(live.stdout), [b"before", b"after"])

    def test_from_the_start_and_inside_a_line(self):
        # The silence is counted from the start, and from the last byte of
        # a line not yet ended, whose record then comes whole.
        live = self.live(["/W1", "/X2"])
        self.assertTrue(live.wait_for(records_done(1)))
        live.send(b"half")
        time.sleep(1.3)
        live.send(b" line\n")
        self.assertEqual(live.finish(), 0)
        # No transform touches the silence's line.
        self.assertEqual(records(live.stdout), [silence(1), silence(1), b"line"])

    def test_value_rule(self):
        # /W0 is the default of 10 seconds: no record in a second and a half.
        live = self.live(["/W0"])
        live.send(b"x\n")
        self.assertTrue(live.wait_for(records_done(1)))
        time.sleep(1.5)
        live.send(b"x\n")
        self.assertEqual(live.finish(), 0)
        self.assertEqual(records(live.stdout), [b"x", b"x"])
        live = self.live(["--idle", "1"])
        self.assertTrue(live.wait_for(records_done(1)))
        self.assertEqual(live.finish(), 0)
        self.assertEqual(records(live.stdout), [silence(1)])


class Layouts(E2ECase):
    """The silence record in every layout, between 'a' and 'b' 1.3 s apart."""

    def quiet_run(self, args, started=records_done(1)):
        live = self.live(args)
        live.send(b"a\n")
        # Timed from a's record: a launcher's start takes its own time.
        self.assertTrue(live.wait_for(started))
        time.sleep(1.3)
        live.send(b"b\n")
        self.assertEqual(live.finish(), 0)
        return live

    def test_fields_and_json(self):
        num = rb"[0-9]+\.[0-9]{3}"
        iso = rb'"[0-9-]{10}T[0-9:]{8}(?:Z|[+-][0-9:]{5})"'
        cases = [
            (["/W1", "/L", "/D"],
             [rb'"[^"]+","%s","%s","a"' % (num, num),
              rb'"[^"]+","(%s)","(%s)","\(no input for 1 s\)"' % (num, num),
              rb'"[^"]+","%s","(%s)","b"' % (num, num)]),
            (["/W1", "/J"],
             [rb'\{"time":%s,"line":"a"\}' % iso,
              rb'\{"time":%s,"idle":1\}' % iso,
              rb'\{"time":%s,"line":"b"\}' % iso]),
            (["/W1", "/J", "/L", "/D"],
             [rb'\{"time":%s,"elapsed":%s,"delta":%s,"line":"a"\}' % (iso, num, num),
              rb'\{"time":%s,"elapsed":(%s),"delta":(%s),"idle":1\}' % (iso, num, num),
              rb'\{"time":%s,"elapsed":%s,"delta":(%s),"line":"b"\}' % (iso, num, num)]),
            (["/W1", "/F", "/Q"],
             [rb'"[^"]+","a"', rb'"[^"]+","\(no input for 1 s\)"', rb'"","b"']),
            (["/W1", "/F"],
             [rb'"[^"]+","a"', rb'"[^"]+","\(no input for 1 s\)"', rb'      b"']),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                out = self.quiet_run(args).stdout
                lines = out.split(b"\r\n")
                self.assertEqual(lines[-1], b"")
                self.assertEqual(len(lines) - 1, 3, out)
                for pattern, line in zip(want, lines):
                    self.assertRegex(line, b"^" + pattern + b"$")
                if "/D" in args:
                    # The silence's delta is the time since 'a', and it
                    # stays the reference of b's, which is the whole gap.
                    fields = [re.match(p, l).groups() for p, l in zip(want[1:], lines[1:3])]
                    (elapsed, delta), (b_delta,) = fields
                    self.assertGreaterEqual(float(elapsed), float(delta))
                    self.assertTrue(1.0 <= float(delta) < 1.0 + 0.25 * SLOW, delta)
                    self.assertTrue(1.2 <= float(b_delta) < 1.3 + 0.3 * SLOW, b_delta)
                if "/J" in args:
                    for line in lines[:3]:
                        json.loads(line)

    def test_echo_gives_its_stamp(self):
        live = self.quiet_run(["/W1", "/E", "/S3"])
        stamps = [stamp for stamp, _ in parse_records(live.stdout)]
        self.assertEqual(live.stderr, b"".join(s + b"\r\n" for s in stamps))
        self.assertEqual(len(stamps), 3)

    def test_rotation_takes_it_to_the_file_its_stamp_names(self):
        def started(_):
            return any(harness.file_bytes(self.path(n)) for n in os.listdir(self.dir) if n.startswith("log-"))
        live = self.quiet_run(["/W1", "/N", "/I", "log-%Y%m%d%H%M.csv"], started)
        names = sorted(n for n in os.listdir(self.dir) if n.startswith("log-"))
        got = []
        for name in names:
            with open(self.path(name), "rb") as f:
                for stamp, line in parse_records(f.read()):
                    self.assertEqual(name, "log-%s.csv" % re.sub(
                        r"[-T:]", "", stamp.decode()[:16]))
                    got.append(line)
        self.assertEqual(got, [b"a", silence(1), b"b"])
        self.assertEqual(live.stdout, b"")


@harness.posix_only
@harness.needs("faketime")
class LongSilence(E2ECase):
    """Silences of two minutes, on a clock that runs 100 times as fast
    (libfaketime scales the wait's time-out with it): a hundredth of a
    second late on the machine is a second late there."""

    def test_records_two_minutes_apart(self):
        lib = harness.libfaketime()
        if not lib:
            self.skipTest("a running fast clock needs the preload library itself")
        env = harness.base_env(FAKETIME="+0 x100")
        live = self.live(["/W120", "/I", "/L", "/D"], prefix=["env", "LD_PRELOAD=" + lib], env=env)
        live.send(b"before\n")
        self.assertTrue(live.wait_for(records_done(1)))
        # 270 s on the fast clock.
        time.sleep(2.7)
        live.send(b"after\n")
        self.assertEqual(live.finish(), 0)
        got = parse_records(live.stdout)
        self.assertEqual([line.split(b'","')[-1] for _, line in got],
                         [b"before", silence(120), silence(240), b"after"])
        at = [stamp_instant(stamp) for stamp, _ in got]
        self.assertTrue(119 <= at[1] - at[0] <= 120 + 10 * SLOW, at)
        self.assertTrue(115 <= at[2] - at[1] <= 120 + 10 * SLOW, at)
        # The line after has a delta of the whole gap.
        delta = float(got[3][1].split(b'","')[1])
        self.assertTrue(240 <= delta < 330, delta)


@harness.posix_only
class StopDuringSilence(E2ECase):

    def test_the_request_ends_the_wait(self):
        out = self.path("out.csv")
        live = self.live(["/W1", "out.csv"])
        live.send(b"a\n")
        harness.wait_until(self, "a silence record",
                           lambda: harness.file_bytes(out).count(b"\n") == 2)
        live.proc.send_signal(signal.SIGTERM)
        self.assertEqual(live.wait(), -signal.SIGTERM)
        self.assertEqual(records(harness.file_bytes(out)), [b"a", silence(1)])


@harness.posix_only
class QuietCommand(E2ECase):

    def test_silence_on_both_streams(self):
        r = self.run_prog(["/W1", "/O", "/C", "sh", "-c",
                           "echo x; sleep 2.5; echo y >&2; sleep 0.5; echo z"])
        self.assertExit(r, 0)
        lines = r.stdout.split(b"\r\n")[:-1]
        want = [b'"out","x"', b'"idle","(no input for 1 s)"', b'"idle","(no input for 2 s)"',
                b'"err","y"', b'"out","z"', b'"end","exit 0"']
        self.assertEqual([l[l.index(b'","') + 2:] for l in lines], want)

    def test_json_and_a_busy_command(self):
        r = self.run_prog(["/W1", "/J", "/O", "/C", "sh", "-c", "echo x; sleep 1.3; echo y"])
        self.assertExit(r, 0)
        objs = [json.loads(l) for l in r.stdout.split(b"\r\n")[:-1]]
        self.assertEqual([{k: v for k, v in o.items() if k != "time"} for o in objs],
                         [{"stream": "out", "line": "x"}, {"stream": "idle", "idle": 1},
                          {"stream": "out", "line": "y"}, {"stream": "end", "exit": 0}])
        r = self.run_prog(["/W1", "/C", "sh", "-c", "for i in 1 2 3 4 5 6; do echo $i; sleep 0.4; done"])
        self.assertEqual(records(r.stdout), [b"%d" % i for i in range(1, 7)])


@harness.windows_only
@harness.needs("winrun")
class WindowsSilence(E2ECase):
    """The reads of a Windows anonymous pipe, which has no wait with a
    time-out, made in a thread of their own: the records of a silence, the
    line after it, and a Ctrl-C in the middle of a silence."""

    def winrun(self, tail, **kw):
        cmdline = '"%s" %s' % (harness.windows_path(harness.PROGRAM), tail)
        cmd, env = harness.winrun_command(cmdline, **kw)
        return self.start(cmd, env=env)

    def so_far(self):
        return harness.file_bytes(self.path("out.csv"))

    def test_silence_then_the_line_then_ctrl_c(self):
        trigger = os.path.join(self.dir, "go")
        p = self.winrun("/W1 /I /S3 out.csv", ctrl_c=trigger)
        p.send(b"a\r\n")
        harness.wait_until(self, "two silence records", lambda: self.so_far().count(b"\n") >= 3, 30)
        p.send(b"b\r\n")
        harness.wait_until(self, "b", lambda: b'"b"' in self.so_far(), 30)
        open(trigger, "w").close()
        code = p.wait(30)
        self.assertEqual(code, harness.STATUS_CONTROL_C_EXIT & 0xFF)
        got = parse_records(self.so_far())
        lines = [line for _, line in got]
        # Under a slow wine more silence may come before b, and after it.
        self.assertEqual(lines[:3], [b"a", silence(1), silence(2)])
        b = lines.index(b"b")
        self.assertEqual(lines[3:b], [silence(n) for n in range(3, b)])
        self.assertEqual(lines[b + 1:], [silence(n) for n in range(1, len(lines) - b)])
        at = [stamp_instant(stamp) for stamp, _ in got]
        self.assertTrue(0.98 <= at[2] - at[1] < 1.5, at)


@harness.posix_only
@harness.needs("strace")
class SystemCalls(E2ECase):
    """Without /W a read of standard input is the one blocking call it always
    was, with /M too: no wait before it; with /W a poll with a time-out."""

    def calls(self, args):
        log = self.path("strace.log")
        live = self.live(args, prefix=harness.strace_prefix(log, "-f", "-qq"))
        for line in (b"a\n", b"b\n", b"c\n"):
            live.send(line)
            self.assertTrue(live.wait_for(lambda p, n=line: n.strip() in p.stdout))
            time.sleep(0.1)
        self.assertEqual(live.finish(), 0)
        with open(log) as f:
            return [m.group(1) for m in (re.match(r"(?:\d+ +)?(read\(0,|\w*(?:poll|select)\w*)", l)
                                         for l in f) if m]

    def test_a_plain_read_is_one_call(self):
        for args in ([], ["/M"]):
            with self.subTest(args=args):
                self.assertEqual(self.calls(args), ["read(0,"] * 4)
        self.assertEqual(self.calls(["/W5"]), ["poll", "read(0,"] * 4)
