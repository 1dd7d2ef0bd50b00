"""Logs that run for days: /N, the output file name as a pattern of the
stamp's time (each record in the file its stamp names, across midnight and
an hour, a clock set back, folders made, a bad pattern refused), and a run
that appends to a file whose last record was torn by a kill, a power cut or
a full disk.

The clocks are libfaketime's: one that runs from a chosen instant, so that
a run crosses midnight in a few seconds, or one frozen and stepped through
a file the library reads at every call."""

import datetime
import fcntl
import json
import os
import subprocess
import tempfile
import time
import unittest

import harness
from harness import SLOW, E2ECase, file_bytes, records, split_records


def utc_epoch(text):
    """Seconds since 1970 of a UTC time 'YYYY-MM-DD hh:mm:ss'."""
    return int(datetime.datetime.fromisoformat(text).replace(
        tzinfo=harness.UTC).timestamp())


def running_from(epoch, **env):
    """A clock that starts at epoch when the program starts, and runs."""
    return dict(prefix=harness.faketime_prefix("@%d" % epoch),
                env=harness.base_env(FAKETIME_FMT="%s", **env))


def stepped_clock(path):
    """A clock frozen at the seconds since 1970 that the file at path
    holds, read again at every call, so that the case can step it."""
    lib = harness.libfaketime()
    if not lib:
        raise unittest.SkipTest("a clock file needs the preload library itself")
    env = harness.base_env(FAKETIME_TIMESTAMP_FILE=path, FAKETIME_NO_CACHE="1",
                           FAKETIME_FMT="%s")
    if harness.UNDER_WINE:
        env["FAKETIME_SKIP_CMDS"] = "wineserver,wineserver64"
    return dict(prefix=["env", "LD_PRELOAD=" + lib], env=env)


def stamp_time(stamp):
    """The wall time a stamp shows, plain or ISO 8601 (as JSON records
    have it), in whichever zone it was made."""
    text = stamp.decode("ascii")
    return datetime.datetime.fromisoformat(text if " " in text or "T" in text else text + " 00:00:00")


def name_for(pattern, stamp):
    """The file a record's stamp names: %Y %m %d %H %M %j %% as strftime
    has them."""
    return stamp_time(stamp).strftime(pattern)


def listing(top):
    """Every file under top, by its path relative to top."""
    return sorted(os.path.relpath(os.path.join(d, f), top)
                  for d, _, files in os.walk(top) for f in files)


def numbered(first, last):
    return [b"line %03d" % i for i in range(first, last + 1)]


# A file a kill left in the middle of a record.
TORN = b'"2026-12-17 04:03:03","one"\r\n"2026-12-17 04:03:04","tw'


def records_of(data, args):
    """(stamp, line) of each whole record in data, and what follows them."""
    if "/J" in args:
        *whole, rest = data.split(b"\r\n")
        objects = [json.loads(r) for r in whole]
        return [(o["time"].encode(), o["line"].encode()) for o in objects], rest
    recs, rest = split_records(data)
    if "/D" in args:
        # The delta field stands before the line.
        recs = [(stamp, line.split(b'","', 1)[1]) for stamp, line in recs]
    return recs, rest


class AcrossTheChange(E2ECase):
    """A run whose clock crosses midnight or an hour."""

    # Seconds from the start of a run to the change: wine takes a few to
    # start.
    LEAD = 8 if harness.UNDER_WINE else 3

    # name, the change (UTC), arguments, zone, the files the run makes in
    # order, and the bytes some of them held before it
    CASES = [
        ("midnight", "2027-01-01 00:00:00", ["/N", "ping-%Y-%m-%d.csv"], "UTC",
         ["ping-2026-12-31.csv", "ping-2027-01-01.csv"],
         # The first file is truncated, as without /N; the one the run
         # moves on to is appended to, its torn record on a line of its own.
         {"ping-2026-12-31.csv": b"an older run's records\r\n",
          "ping-2027-01-01.csv": TORN}),
        ("hour, in folders", "2026-12-17 10:00:00", ["--rotate", "logs/%Y/%j/%H.csv"], "UTC",
         ["logs/2026/351/09.csv", "logs/2026/351/10.csv"], {}),
        # Tokyo is nine hours ahead: its midnight is 15:00 UTC.
        ("local midnight", "2026-12-17 15:00:00", ["/N", "%Y%m%d-%H.csv"], "Asia/Tokyo",
         ["20261217-23.csv", "20261218-00.csv"], {}),
        ("UTC hour", "2026-12-17 15:00:00", ["/N", "/U", "%Y%m%d-%H.csv"], "Asia/Tokyo",
         ["20261217-14.csv", "20261217-15.csv"], {}),
        # Records with fields and JSON ones have writers of their own.
        ("JSON hour", "2026-12-17 10:00:00", ["/J", "/L", "/N", "%H.json"], "UTC",
         ["09.json", "10.json"], {}),
        ("fields hour", "2026-12-17 10:00:00", ["/D", "/N", "%H.csv"], "UTC",
         ["09.csv", "10.csv"], {}),
    ]

    def cases(self):
        # wine takes its zone from the host's settings, not from TZ.
        return [c for c in self.CASES if c[3] == "UTC" or not harness.UNDER_WINE]

    def start_runs(self, cases):
        runs = []
        for name, change, args, tz, files, before in cases:
            folder = tempfile.mkdtemp(dir=self.dir)
            for f, data in before.items():
                with open(os.path.join(folder, f), "wb") as out:
                    out.write(data)
            start = utc_epoch(change) - self.LEAD
            runs.append((self.live(args, cwd=folder, **running_from(start, TZ=tz)), folder))
        return runs

    @harness.needs("faketime")
    def test_each_record_goes_to_the_file_its_stamp_names(self):
        # All at once, a line every tenth of a second, until every run has
        # written to its last file; then a few more.
        cases = self.cases()
        runs = self.start_runs(cases)
        sent = 0
        deadline = time.monotonic() + 20 * SLOW
        done = {}
        while len(done) < len(runs) or time.monotonic() < max(done.values()):
            self.assertLess(time.monotonic(), deadline, "no run crossed into its second file")
            sent += 1
            for (run, folder), case in zip(runs, cases):
                run.send(b"line %03d\n" % sent)
                last = os.path.join(folder, case[4][-1])
                if case[0] not in done and file_bytes(last).endswith(b'\r\n'):
                    done[case[0]] = time.monotonic() + 0.5
            time.sleep(0.1)
        # While the run goes on, the earlier file is closed (no lock held)
        # and the later one still the run's. (wine's locks are its own.)
        run, folder = runs[0]
        first, second = (os.path.join(folder, f) for f in cases[0][4])
        if not harness.UNDER_WINE:
            with open(first, "rb") as f:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            with open(second, "rb") as f:
                self.assertRaises(BlockingIOError, fcntl.flock, f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        for (run, folder), (name, change, args, tz, files, before) in zip(runs, cases):
            with self.subTest(name):
                self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
                self.assertEqual((run.stdout, run.stderr), (b"", b""))
                self.assertEqual(listing(folder), sorted(files))
                got = []
                for f in files:
                    data = file_bytes(os.path.join(folder, f))
                    if f in before and before[f] is TORN:
                        self.assertTrue(data.startswith(TORN + b"\r\n"), data[:100])
                        data = data[len(TORN) + 2:]
                    # Whole records only, each in the file its stamp names.
                    recs, rest = records_of(data, args)
                    self.assertEqual(rest, b"", f)
                    self.assertTrue(recs, "nothing in " + f)
                    for stamp, line in recs:
                        self.assertEqual(name_for(args[-1], stamp), f, (stamp, line))
                    got += [line for _, line in recs]
                # None lost, none twice, in the order sent.
                self.assertEqual(got, numbered(1, sent))

    @harness.needs("faketime")
    def test_clock_set_back_appends_to_the_earlier_day(self):
        # The clock is frozen, and stepped through the file libfaketime
        # reads at every call: to the next day, back into the day before
        # (whose file an earlier run wrote), and forward again. No day's
        # file loses a record.
        clock = self.path("clock")
        day1, day2 = "d-2026-12-17.csv", "d-2026-12-18.csv"
        old = harness.full_record(b"2026-12-17 22:00:00", b"from an earlier run")
        with open(self.path(day1), "wb") as f:
            f.write(old)

        def set_clock(when):
            with open(clock + ".new", "w") as f:
                f.write("%d\n" % utc_epoch(when))
            os.replace(clock + ".new", clock)
        set_clock("2026-12-18 00:00:05")
        run = self.live(["/N", "d-%Y-%m-%d.csv"], **stepped_clock(clock))
        steps = [("2026-12-18 00:00:05", b"today"), ("2026-12-17 23:59:50", b"yesterday"),
                 ("2026-12-18 00:00:07", b"today again")]
        for when, line in steps:
            set_clock(when)
            # The Windows build reads the system clock afresh once its
            # second has run out by the tick count.
            if harness.UNDER_WINE:
                time.sleep(1.1)
            run.send(line + b"\n")
            # The record out before the clock moves on.
            harness.wait_for_file(self.path("d-%s.csv" % when[:10]),
                                  lambda d: b'","' + line + b'"\r\n' in d)
        self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
        self.assertEqual(file_bytes(self.path(day1)),
                         old + harness.full_record(b"2026-12-17 23:59:50", b"yesterday"))
        self.assertEqual(file_bytes(self.path(day2)),
                         harness.full_record(b"2026-12-18 00:00:05", b"today")
                         + harness.full_record(b"2026-12-18 00:00:07", b"today again"))

    @harness.needs("faketime")
    def test_first_file_truncated_unless_appending(self):
        # The file the start time names is the output file of today: made
        # new, or with /A added to.
        when = "2026-12-17 04:05:06"
        for args, kept in ((["/N"], b""), (["/N", "/A"], b"old\r\n")):
            with self.subTest(args=args):
                with open(self.path("h-04.csv"), "wb") as f:
                    f.write(b"old\r\n")
                r = self.run_prog(args + ["h-%H.csv"], b"new\n",
                                  prefix=harness.faketime_prefix(when))
                self.assertExit(r, 0)
                self.assertEqual(file_bytes(self.path("h-04.csv")),
                                 kept + harness.full_record(when.encode(), b"new"))


class Patterns(E2ECase):

    def test_unknown_conversion_is_refused_before_anything(self):
        # A line on standard error, exit code 2, nothing made, no input
        # read (the input stays open: a run that read it would wait).
        cases = [
            (["/N", "ping-%Y-%q.csv"], b"unknown %q"),
            (["--rotate", "logs/%y/x.csv"], b"unknown %y"),
            (["/N", "/A", "x-%S.csv"], b"unknown %S"),
            (["x-%d-%", "/n"], b"a lone % ends"),
        ]
        end = b"\r\n" if harness.UNDER_WINE else b"\n"
        for args, why in cases:
            with self.subTest(args=args):
                r = self.run_prog(args, stdin=harness.HOLD)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                tail = b" the output file name (see --help)" if why.startswith(b"a lone") \
                    else b" in the output file name (see --help)"
                self.assertEqual(r.stderr, b"chronoscriber: " + why + tail + end)
                self.assertEqual(os.listdir(self.dir), [])

    def test_percent_is_a_character_without_n(self):
        r = self.run_prog(["x%q%Y.csv"], b"a\n")
        self.assertExit(r, 0)
        self.assertEqual(os.listdir(self.dir), ["x%q%Y.csv"])
        self.assertEqual(records(file_bytes(self.path("x%q%Y.csv"))), [b"a"])

    def test_n_without_a_file_name_does_nothing(self):
        r = self.run_prog(["/N", "/E"], b"a\nb\n")
        self.assertExit(r, 0)
        self.assertEqual(records(r.stdout), [b"a", b"b"])
        self.assertEqual(harness.stamp_lines(r.stderr), 2)
        self.assertEqual(os.listdir(self.dir), [])

    def test_folders_made_and_their_troubles_reported(self):
        # Folders the pattern names are made, however deep; one that
        # cannot be (a file stands where a folder would) is the open's
        # failure, reported, with nothing written.
        r = self.run_prog(["/N", "a/b/c/%Y.csv"], b"x\n")
        self.assertExit(r, 0)
        [name] = listing(self.dir)
        self.assertRegex(name, r"\Aa/b/c/\d{4}\.csv\Z")
        self.assertEqual(records(file_bytes(self.path(name))), [b"x"])
        with open(self.path("f"), "wb"):
            pass
        r = self.run_prog(["/N", "f/g/%Y.csv"], b"x\n")
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertRegex(r.stderr, rb"\AException EInOutError in module ")
        self.assertEqual(file_bytes(self.path("f")), b"")


class TornRestarts(E2ECase):
    """/A on a file whose end is no line end: the torn bytes stay as they
    are, on a line of their own, and the new records follow whole."""

    WHOLE = harness.full_record(b"2026-12-17 04:03:03", b"one")

    # what the file held, and whether CR LF must come before the new records
    CASES = [
        ("a torn record", TORN, True),
        ("a NUL tail after a power cut", WHOLE + b"\0" * 4096, True),
        ("torn between CR and LF", WHOLE[:-1], True),
        ("whole records", WHOLE, False),
        ("ended by LF alone", b"a line\n", False),
        ("empty", b"", False),
    ]

    def test_new_records_start_a_line_of_their_own(self):
        for name, held, torn in self.CASES:
            with self.subTest(name):
                with open(self.path("log.csv"), "wb") as f:
                    f.write(held)
                r = self.run_prog(["/A", "log.csv"], b"three\nfour\n")
                self.assertExit(r, 0)
                data = file_bytes(self.path("log.csv"))
                start = held + (b"\r\n" if torn else b"")
                self.assertEqual(data[:len(start)], start)
                self.assertEqual(records(data[len(start):]), [b"three", b"four"])

    def test_an_empty_run_ends_the_torn_line(self):
        # Even with no line to add, the torn record is left ended, so that
        # whatever appends next starts a line.
        with open(self.path("log.csv"), "wb") as f:
            f.write(TORN)
        r = self.run_prog(["/A", "log.csv"], b"")
        self.assertExit(r, 0)
        self.assertEqual(file_bytes(self.path("log.csv")), TORN + b"\r\n")

    @harness.posix_only
    @harness.needs("root")
    def test_restart_after_the_disk_filled(self):
        # The program's own end on a full disk leaves the start of a
        # record; with room made, the next /A run starts clean.
        mnt = tempfile.mkdtemp(dir=self.dir)
        try:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                           check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            self.skipTest("cannot mount a small tmpfs here (needs root)")
        self.addCleanup(subprocess.run, ["umount", mnt], check=True)
        first = b"".join(b"line %06d\n" % i for i in range(5000))
        r = self.run_prog(["out.csv"], first, cwd=mnt, timeout=30 * SLOW)
        self.assertReport(r, harness.error_code("disk_full"))
        full = file_bytes(os.path.join(mnt, "out.csv"))
        whole, torn = split_records(full)
        self.assertTrue(torn and not torn.endswith(b"\n"), full[-80:])
        subprocess.run(["mount", "-o", "remount,size=256k", mnt], check=True)
        r = self.run_prog(["/A", "out.csv"], b"after\nthe restart\n", cwd=mnt)
        self.assertExit(r, 0)
        data = file_bytes(os.path.join(mnt, "out.csv"))
        self.assertEqual(data[:len(full) + 2], full + b"\r\n")
        self.assertEqual(records(data[len(full) + 2:]), [b"after", b"the restart"])
