"""Logs that run for days: /N, the output file name as a pattern of the
stamp's time (each record in the file its stamp names, across midnight and
an hour, a clock set back, folders made, a bad pattern refused), and a run
that appends to a file whose last record was torn by a kill, a power cut or
a full disk.

The clocks are libfaketime's: one that runs from a chosen instant, so that
a run crosses midnight in a few seconds, or one frozen and stepped through
a file the library reads at every call."""

import csv
import datetime
import fcntl
import io
import json
import os
import signal
import subprocess
import sys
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


def set_clock(clock, when):
    """Steps the clock of stepped_clock(clock) to when (UTC)."""
    with open(clock + ".new", "w") as f:
        f.write("%d\n" % utc_epoch(when))
    os.replace(clock + ".new", clock)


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
         # Both are appended to; the torn record of the second keeps a
         # line of its own.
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
                    if f in before:
                        # What the file held stays; a torn record's open
                        # field is closed, and its line ended.
                        kept = before[f] + (b'"\r\n' if before[f] is TORN else b"")
                        self.assertEqual(data[:len(kept)], kept)
                        data = data[len(kept):]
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
        set_clock(clock, "2026-12-18 00:00:05")
        run = self.live(["/N", "d-%Y-%m-%d.csv"], **stepped_clock(clock))
        steps = [("2026-12-18 00:00:05", b"today"), ("2026-12-17 23:59:50", b"yesterday"),
                 ("2026-12-18 00:00:07", b"today again")]
        for when, line in steps:
            set_clock(clock, when)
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
    def test_a_restart_keeps_the_morning(self):
        # The file the start time names is appended to, /A or not: a
        # service restarted at noon keeps the day's earlier records, and a
        # record the stop tore gets its line end first.
        when = "2026-12-17 12:05:06"
        morning = harness.full_record(b"2026-12-17 08:00:00", b"morning")
        for args in (["/N"], ["/N", "/A"]):
            for held, ending in ((morning, b""), (morning + TORN, b'"\r\n')):
                with self.subTest(args=args, torn=bool(ending)):
                    with open(self.path("d-17.csv"), "wb") as f:
                        f.write(held)
                    r = self.run_prog(args + ["d-%d.csv"], b"noon\n",
                                      prefix=harness.faketime_prefix(when))
                    self.assertExit(r, 0)
                    self.assertEqual(file_bytes(self.path("d-17.csv")),
                                     held + ending + harness.full_record(when.encode(), b"noon"))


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


# Holds a read lease on the file argv[1] names, and says when a writer's
# open breaks it: that open waits for the lease to go, up to the system's
# lease-break-time (45 s by default).
LEASE_HOLDER = """
import fcntl, os, signal, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
signal.signal(signal.SIGIO, lambda *_: print("breaking", flush=True))
try:
    fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
except OSError as e:
    print("no lease:", e, flush=True)
    sys.exit()
print("held", flush=True)
while True:
    signal.pause()
"""


class NotAFile(E2ECase):
    """/N writes to regular files only: a name that leads to a folder, a
    FIFO or a device is refused with the usual report, at start-up or at a
    change of file, the earlier records whole; and an open that waits is cut
    short by a stop request."""

    DAY1, DAY2 = "d-2026-12-17.csv", "d-2026-12-18.csv"

    def test_refused_at_start_up(self):
        cases = [("a folder", "logs", os.mkdir), ("the null device", harness.null_device(self.dir), None)]
        if not harness.UNDER_WINE:
            cases.append(("a FIFO with no reader", "fifo", os.mkfifo))
        for name, target, make in cases:
            with self.subTest(name):
                if make:
                    make(self.path(target))
                for args in (["/N"], ["/N", "/A"]):
                    r = self.run_prog(args + [target], b"x\n", timeout=10 * SLOW)
                    self.assertReport(r, 5)
                    self.assertEqual(r.stdout, b"")

    def start_day_one(self):
        """A run writing d-%Y-%m-%d.csv on its first day, two records in;
        the clock then set to the next day. Answers the run."""
        clock = self.path("clock")
        set_clock(clock, "2026-12-17 23:59:58")
        run = self.live(["/N", "d-%Y-%m-%d.csv"], **stepped_clock(clock))
        run.send(b"one\ntwo\n")
        harness.wait_for_file(self.path(self.DAY1), lambda d: d.endswith(b'"two"\r\n'))
        set_clock(clock, "2026-12-18 00:00:01")
        return run

    @harness.posix_only
    @harness.needs("faketime")
    def test_change_to_a_fifo_refused(self):
        # Opened as a file is, the FIFO would hold the run until a reader
        # came; refused, it ends the run with the report, and if the run
        # still waits, a SIGTERM ends it.
        os.mkfifo(self.path(self.DAY2))
        run = self.start_day_one()
        run.send(b"three\n")
        if not run.wait_for(lambda r: not r.running(), 3 * SLOW):
            run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.finish(5 * SLOW), 1, "the run stayed in the open of the FIFO")
        self.assertRegex(run.stderr, harness.error_report_pattern(5))
        self.assertEqual(records(file_bytes(self.path(self.DAY1))), [b"one", b"two"])

    @harness.posix_only
    @harness.needs("faketime")
    def test_stop_cuts_short_an_open_that_waits(self):
        # The next day's file is leased to another process: the open waits
        # for the lease to go, and a SIGTERM ends that wait and the run,
        # every earlier record whole in the earlier file.
        day2 = self.path(self.DAY2)
        with open(day2, "wb"):
            pass
        holder = subprocess.Popen([sys.executable, "-c", LEASE_HOLDER, day2],
                                  stdout=subprocess.PIPE)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        said = holder.stdout.readline()
        if said != b"held\n":
            self.skipTest("no lease to be had here: %r" % said)
        run = self.start_day_one()
        run.send(b"three\n")
        self.assertEqual(holder.stdout.readline(), b"breaking\n")
        run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.finish(5 * SLOW), -signal.SIGTERM, run.stderr)
        self.assertEqual(run.stderr, b"")
        self.assertEqual(records(file_bytes(self.path(self.DAY1))), [b"one", b"two"])
        self.assertEqual(file_bytes(day2), b"")


class TornRestarts(E2ECase):
    """/A on a file whose end is no line end: the torn bytes stay as they
    are, on a line of their own, a quoted field the tear left open closed,
    and the new records follow whole."""

    WHOLE = harness.full_record(b"2026-12-17 04:03:03", b"one")
    OPENED = b'"2026-12-17 04:03:04","'
    BLOCKS = b"x" * 150000

    # what the file held, and what must come before the new records: CR LF,
    # or `"` CR LF where an odd number of quotes since the torn line's start
    # leaves a field open
    CASES = [
        ("a torn record", TORN, b'"\r\n'),
        ("torn in the stamp", WHOLE + b'"2026-12-1', b'"\r\n'),
        ("torn after a doubled quote", WHOLE + OPENED + b'say ""hi""', b'"\r\n'),
        ("torn after the closing quote", WHOLE + OPENED + b'two"', b"\r\n"),
        ("torn between CR and LF", WHOLE[:-1], b"\r\n"),
        ("a torn line of no record", b"kept as it was", b"\r\n"),
        ("a NUL tail after a power cut", WHOLE + b"\0" * 4096, b"\r\n"),
        # The torn line read back across several blocks, to its start.
        ("a long torn line, open", WHOLE + OPENED + BLOCKS + b'""' + BLOCKS, b'"\r\n'),
        ("a long torn line, closed", WHOLE + OPENED + BLOCKS + b'",' + BLOCKS, b"\r\n"),
        # Past 4 MiB its start is not looked for: the field is taken for
        # open, as a record's line field is.
        ("a torn line past 4 MiB", WHOLE + b"x" * (5 << 20), b'"\r\n'),
        ("whole records", WHOLE, b""),
        ("ended by LF alone", b"a line\n", b""),
        ("empty", b"", b""),
    ]

    def test_new_records_start_a_line_of_their_own(self):
        # Room for the long torn lines as fields.
        self.addCleanup(csv.field_size_limit, csv.field_size_limit(8 << 20))
        for name, held, ending in self.CASES:
            with self.subTest(name):
                with open(self.path("log.csv"), "wb") as f:
                    f.write(held)
                r = self.run_prog(["/A", "/Q", "log.csv"], b"three\nfour\n")
                self.assertExit(r, 0)
                data = file_bytes(self.path("log.csv"))
                start = held + ending
                self.assertEqual(data[:len(start)], start)
                new = data[len(start):]
                self.assertEqual(records(new), [b"three", b"four"])
                # A CSV reader, strict, ends the torn record where its line
                # ends, and reads the new ones whole.
                def rows(data):
                    return list(csv.reader(io.StringIO(data.decode("latin-1"), newline=""),
                                           strict=True))
                self.assertEqual(rows(data), rows(start) + rows(new))

    def test_an_empty_run_ends_the_torn_line(self):
        # Even with no line to add, the torn record is left ended, so that
        # whatever appends next starts a line.
        with open(self.path("log.csv"), "wb") as f:
            f.write(TORN)
        r = self.run_prog(["/A", "log.csv"], b"")
        self.assertExit(r, 0)
        self.assertEqual(file_bytes(self.path("log.csv")), TORN + b'"\r\n')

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
        # Where the disk filled decides whether the torn line left a
        # quoted field open.
        ended = full + (b'"\r\n' if torn.count(b'"') % 2 else b"\r\n")
        self.assertEqual(data[:len(ended)], ended)
        self.assertEqual(records(data[len(ended):]), [b"after", b"the restart"])
