"""Logs that look after themselves: a size limit on each file (--max-size),
the oldest files deleted (--keep), a link to the file being written
(--link), and a command run on each file once it is closed (--on-close).
Real files in a scratch folder; libfaketime for days."""

import json
import os
import re
import time
import unittest

import harness
from harness import SLOW, E2ECase, file_bytes, split_records

from test_rotate import set_clock, stepped_clock


def numbered_names(base, count):
    """base, then base with 1, 2, ... before its last extension."""
    stem, dot, ext = base.rpartition(".")
    if not dot:
        stem, ext = base, ""
    return [base] + ["%s.%d%s" % (stem, n, "." + ext if dot else "") for n in range(1, count)]


def record_list(data, args):
    """The records of data, each whole with its CR LF, and what follows."""
    if "/J" in args:
        *whole, rest = data.split(b"\r\n")
        return [r + b"\r\n" for r in whole], rest
    out, at = [], 0
    while True:
        end = data.find(b"\r\n", at)
        if end < 0:
            return out, data[at:]
        out.append(data[at:end + 2])
        at = end + 2


def line_of(record, args):
    if "/J" in args:
        return json.loads(record)["line"].encode()
    (_, line), = split_records(record)[0] if "/F" not in args else [(None, record)]
    return line


class SizeLimit(E2ECase):
    """--max-size: each file synced and closed before a record would take
    it past the limit, the next one numbered; records never split."""

    # An ISO stamp in UTC has one length: "2026-12-18T04:16:46Z", so a
    # record of "line 001" is 35 bytes.
    STAMP = ["/I", "/U"]
    REC = 35

    def series(self, base, args):
        """The files of the series in the folder, in number order, and
        the records of each; the folder must hold nothing else."""
        names = sorted(os.listdir(self.dir))
        files = [n for n in numbered_names(base, len(names) + 1) if n in names]
        self.assertEqual(sorted(files), names, "files that are no number of " + base)
        out = []
        for f in files:
            recs, rest = record_list(file_bytes(self.path(f)), args)
            self.assertEqual(rest, b"", "a record split at the end of " + f)
            self.assertTrue(recs, f + " is empty")
            out.append((f, recs))
        return out

    def assertWithin(self, series, limit):
        """No file past the limit but one that holds a single record, and
        each file changed only when the next record would not fit."""
        for (f, recs), after in zip(series, series[1:] + [None]):
            size = sum(map(len, recs))
            if len(recs) > 1:
                self.assertLessEqual(size, limit, f)
            if after is not None:
                self.assertGreater(size + len(after[1][0]), limit, "%s had room for more" % f)

    def test_met_exactly_by_one_byte_and_by_a_long_record(self):
        lines = [b"line %03d" % i for i in range(1, 11)]
        long = b"x" * 200
        cases = [
            # limit, lines, records of each file
            (3 * self.REC, lines, [3, 3, 3, 1]),
            (3 * self.REC - 1, lines, [2, 2, 2, 2, 2]),
            (3 * self.REC + 1, lines, [3, 3, 3, 1]),
            # A record longer than the limit alone in a file of its own.
            (3 * self.REC, lines[:2] + [long] + lines[2:4], [2, 1, 2]),
            (3 * self.REC, [long, long] + lines[:1], [1, 1, 1]),
        ]
        for limit, sent, counts in cases:
            with self.subTest(limit=limit, counts=counts):
                for f in os.listdir(self.dir):
                    os.remove(self.path(f))
                r = self.run_prog(self.STAMP + ["--max-size=%d" % limit, "log.csv"], b"\n".join(sent) + b"\n")
                self.assertExit(r, 0)
                self.assertEqual((r.stdout, r.stderr), (b"", b""))
                got = self.series("log.csv", self.STAMP)
                self.assertEqual([len(recs) for _, recs in got], counts)
                self.assertWithin(got, limit)
                self.assertEqual([line_of(rec, []) for _, recs in got for rec in recs], sent)

    def test_every_layout_keeps_its_records_whole(self):
        # Records of many lengths: /Q doubles quotes, JSON escapes, fields
        # and continuations; the sizes suffix (K) and a folder too.
        lines = [b'%d "q" %s\t\\' % (i, b"y" * (i * 37 % 300)) for i in range(400)]
        for args in ([], ["/Q"], ["/J"], ["/L", "/D"], ["/F"], ["/X2"], ["/E"]):
            with self.subTest(args=args):
                for f in os.listdir(self.dir):
                    os.remove(self.path(f))
                r = self.run_prog(args + ["--max-size=8K", "log.csv"], b"\n".join(lines) + b"\n")
                self.assertExit(r, 0)
                got = self.series("log.csv", args)
                self.assertGreater(len(got), 1)
                self.assertWithin(got, 8192)
                count = sum(len(recs) for _, recs in got)
                self.assertEqual(count, len(lines))
                if "/X2" not in args and "/F" not in args and "/L" not in args:
                    self.assertEqual([line_of(rec, args) for _, recs in got for rec in recs],
                                     [l.replace(b'"', b'""') if "/Q" in args else l for l in lines])

    def test_a_record_longer_than_the_output_block(self):
        # A record of 300 KiB is longer than the block the records are
        # gathered in: it is held whole all the same, so that it is known
        # to fit before any of it is written.
        big = b"b" * (300 << 10)
        sent = [b"line %03d" % i for i in range(100)] + [big, big, b"last"]
        r = self.run_prog(self.STAMP + ["--max-size=400K", "log.csv"], b"\n".join(sent) + b"\n")
        self.assertExit(r, 0)
        got = self.series("log.csv", self.STAMP)
        self.assertEqual([len(recs) for _, recs in got], [101, 2])
        self.assertWithin(got, 400 << 10)
        self.assertEqual([line_of(rec, []) for _, recs in got for rec in recs], sent)

    def test_names_and_numbers_across_a_restart(self):
        limit = ["--max-size=%d" % (3 * self.REC)]
        def run(first, last, *names):
            lines = b"".join(b"line %03d\n" % i for i in range(first, last + 1))
            self.assertExit(self.run_prog(self.STAMP + limit + list(names), lines), 0)
        # Foreign files of like names are no numbers of the series.
        for foreign in ("log.01.csv", "log.1.csv.bak", "log.x.csv", "log.csv.1"):
            with open(self.path(foreign), "wb") as f:
                f.write(b"foreign\r\n" * 20)
        run(1, 5, "log.csv")
        sizes = lambda: {f: os.path.getsize(self.path(f)) for f in os.listdir(self.dir)}
        self.assertEqual(sizes()["log.1.csv"], 2 * self.REC)
        # The restart goes on at the highest number, not full: one more
        # record there, then the next number.
        run(6, 8, "log.csv")
        self.assertEqual((sizes()["log.1.csv"], sizes()["log.2.csv"]), (3 * self.REC, 2 * self.REC))
        # A full highest number: the next one.
        run(9, 9, "log.csv")
        run(10, 10, "log.csv")
        self.assertEqual(sizes()["log.2.csv"], 3 * self.REC)
        self.assertEqual(sizes()["log.3.csv"], self.REC)
        # The foreign files as they were, and the records in order.
        for foreign in ("log.01.csv", "log.1.csv.bak", "log.x.csv", "log.csv.1"):
            self.assertEqual(file_bytes(self.path(foreign)), b"foreign\r\n" * 20)
            os.remove(self.path(foreign))
        got = self.series("log.csv", self.STAMP)
        self.assertEqual([line_of(rec, []) for _, recs in got for rec in recs],
                         [b"line %03d" % i for i in range(1, 11)])
        # No extension: the number at the end of the name, and with a
        # gap where the oldest went, the highest goes on.
        for f in os.listdir(self.dir):
            os.remove(self.path(f))
        with open(self.path("log.7"), "wb") as f:
            f.write(b"x" * self.REC + b"\r\n")
        run(1, 4, "log")
        self.assertEqual(sorted(os.listdir(self.dir)), ["log.7", "log.8"])
        self.assertEqual(os.path.getsize(self.path("log.7")), 2 * self.REC + 2)
        self.assertEqual(os.path.getsize(self.path("log.8")), 3 * self.REC)

    @harness.needs("faketime")
    def test_with_rotate_each_day_numbered_on_its_own(self):
        # /N: a day's file and its numbers, the next day's, and a clock
        # set back into the first day, which goes on at its highest
        # number.
        clock = self.path("clock")
        set_clock(clock, "2026-12-17 23:00:00")
        run = self.live(self.STAMP + ["/N", "--max-size=%d" % (2 * self.REC), "d-%Y-%m-%d.csv"],
                        **stepped_clock(clock))
        steps = [("2026-12-17 23:00:00", 3, "d-2026-12-17.1.csv"),
                 ("2026-12-18 01:00:00", 1, "d-2026-12-18.csv"),
                 ("2026-12-17 23:30:00", 2, "d-2026-12-17.2.csv")]
        sent = 0
        for when, count, last in steps:
            set_clock(clock, when)
            if harness.UNDER_WINE:
                time.sleep(1.1)
            for _ in range(count):
                sent += 1
                run.send(b"line %03d\n" % sent)
                harness.wait_for_file(self.path(last) if _ == count - 1 else clock, lambda d: True)
                time.sleep(0.05)
            harness.wait_for_file(self.path(last), lambda d, s=sent: b"line %03d" % s in d)
        self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
        os.remove(clock)
        files = sorted(os.listdir(self.dir))
        self.assertEqual(files, ["d-2026-12-17.1.csv", "d-2026-12-17.2.csv", "d-2026-12-17.csv",
                                 "d-2026-12-18.csv"])
        lines = lambda f: [line_of(r, []) for r in record_list(file_bytes(self.path(f)), [])[0]]
        self.assertEqual(lines("d-2026-12-17.csv"), [b"line 001", b"line 002"])
        self.assertEqual(lines("d-2026-12-17.1.csv"), [b"line 003", b"line 005"])
        self.assertEqual(lines("d-2026-12-17.2.csv"), [b"line 006"])
        self.assertEqual(lines("d-2026-12-18.csv"), [b"line 004"])

    def test_only_a_regular_file(self):
        # As under /N: a series of files, never a device.
        r = self.run_prog(["--max-size=1K", harness.null_device(self.dir)], b"x\n")
        self.assertReport(r, 5)



LINES = b"".join(b"line %03d\n" % i for i in range(1, 21))
# Three records of "line nnn" with an ISO stamp in UTC to a file.
LIMIT = ["/I", "/U", "--max-size=105"]


def tree(top):
    """Every file and link under top, by its path relative to top."""
    return sorted(os.path.relpath(os.path.join(d, f), top)
                  for d, dirs, files in os.walk(top) for f in files + [x for x in dirs if os.path.islink(os.path.join(d, x))])


class Keep(E2ECase):
    """--keep: after each change of file, this run's files beyond the N
    newest deleted, by the time their names stand for, then their numbers;
    nothing else ever touched."""

    FOREIGN = ["log.01.csv", "log.csv.bak", "log.1.csv.tmp", "other.txt", "xlog.1.csv", "log.0.csv",
               "log.csv.1", "sub/log.2.csv"]

    def make(self, name, data=b"old\r\n", mtime=None):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if mtime is not None:
            os.utime(path, (mtime, mtime))

    def test_by_number_and_foreign_files_untouched(self):
        for f in self.FOREIGN:
            self.make(f, b"foreign " + f.encode())
        # A folder and a link of the series' names are no files of it.
        os.mkdir(self.path("log.30.csv"))
        # (wine shows the host's links as the files they lead to.)
        if not harness.UNDER_WINE:
            os.symlink("other.txt", self.path("log.31.csv"))
        r = self.run_prog(LIMIT + ["--keep=3", "log.csv"], LINES)
        self.assertExit(r, 0)
        self.assertEqual((r.stdout, r.stderr), (b"", b""))
        for f in self.FOREIGN:
            self.assertEqual(file_bytes(self.path(f)), b"foreign " + f.encode(), f)
        self.assertTrue(os.path.isdir(self.path("log.30.csv")))
        if not harness.UNDER_WINE:
            self.assertEqual(os.readlink(self.path("log.31.csv")), "other.txt")
        ours = sorted(set(tree(self.dir)) - set(self.FOREIGN) - {"log.31.csv"})
        self.assertEqual(ours, ["log.4.csv", "log.5.csv", "log.6.csv"])
        self.assertEqual(file_bytes(self.path("log.6.csv")).count(b"\r\n"), 2)

    @harness.needs("faketime")
    def test_by_the_days_names_not_the_files_times(self):
        # /N: the oldest days go first whatever their files' own times say;
        # a day gzipped counts as that day, both its files with it.
        day = 24 * 3600
        now = time.time()
        self.make("d-2026-12-10.csv", mtime=now + day)            # touched "later"
        self.make("d-2026-12-11.csv", mtime=now - 30 * day)
        self.make("d-2026-12-11.csv.gz", mtime=now - 30 * day)
        self.make("d-2026-12-16.2.csv.gz", mtime=now - 60 * day)
        self.make("d-2026-13-01.csv")                              # no day
        self.make("d-2026-12-1.csv")
        clock = self.path("clock")
        set_clock(clock, "2026-12-17 23:59:00")
        run = self.live(["/N", "--keep=3", "d-%Y-%m-%d.csv"], **stepped_clock(clock))
        run.send(b"one\n")
        harness.wait_for_file(self.path("d-2026-12-17.csv"), lambda d: b"one" in d)
        # Nothing is deleted at start-up: only after a change of file.
        self.assertIn("d-2026-12-10.csv", os.listdir(self.dir))
        set_clock(clock, "2026-12-18 00:00:30")
        if harness.UNDER_WINE:
            time.sleep(1.1)
        run.send(b"two\n")
        harness.wait_for_file(self.path("d-2026-12-18.csv"), lambda d: b"two" in d)
        self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
        self.assertEqual(run.stderr, b"")
        os.remove(clock)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["d-2026-12-1.csv", "d-2026-12-16.2.csv.gz", "d-2026-12-17.csv",
                          "d-2026-12-18.csv", "d-2026-13-01.csv"])

    def test_in_folders_of_the_pattern(self):
        # Days in folders of months: the walk goes through them, and
        # leaves the folders.
        for f in ("2026/11/30.csv", "2026/12/01.csv", "2026/12/02.1.csv", "2025/12/31.csv", "2026/xx/01.csv"):
            self.make(f)
        stamp = harness.faketime_prefix("2026-12-18 10:00:00")
        if not harness.libfaketime():
            self.skipTest("needs faketime")
        r = self.run_prog(LIMIT + ["/N", "--keep=2", "%Y/%m/%d.csv"], LINES[:9 * 4], prefix=stamp)
        self.assertExit(r, 0)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(tree(self.dir), ["2026/12/18.1.csv", "2026/12/18.csv", "2026/xx/01.csv"])

    def test_a_file_that_cannot_be_deleted_said_once(self):
        # The old day's folder takes no deletion: the run goes on, and says
        # so once, however many changes of file follow.
        if harness.UNDER_WINE:
            self.skipTest("a folder's permissions are the host's")
        if not harness.libfaketime():
            self.skipTest("needs faketime")
        self.make("01/x.csv")
        os.chmod(self.path("01"), 0o555)
        self.addCleanup(os.chmod, self.path("01"), 0o755)
        os.chmod(self.dir, 0o777)
        prefix = harness.faketime_prefix("2026-12-18 10:00:00")
        if os.geteuid() == 0:
            # root deletes anything: the run is another user's, which could
            # not write a launcher's logs (valgrind's) where root keeps them.
            if harness.LAUNCHER:
                self.skipTest("runs as another user, which a launcher's logs do not allow")
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + prefix
        r = self.run_prog(LIMIT + ["/N", "--keep=1", "%d/x.csv"], LINES, prefix=prefix)
        self.assertExit(r, 0)
        self.assertEqual(r.stderr.decode(), "chronoscriber: cannot delete '01/x.csv': Permission denied\n")
        self.assertEqual(tree(self.dir), ["01/x.csv", "18/x.6.csv"])
        got = b"".join(file_bytes(self.path(f)) for f in ["18/x.6.csv"])
        self.assertTrue(got.endswith(b'","line 020"\r\n'))


class Link(E2ECase):
    """--link: a link to the file being written, made at start-up and moved
    in one step at each change of file."""

    def test_made_at_start_and_moved(self):
        run = self.live(LIMIT + ["--link=cur.csv", "log.csv"])
        run.send(b"line 001\n")
        harness.wait_for_file(self.path("log.csv"), lambda d: b"line 001" in d)
        if not harness.UNDER_WINE:
            # Relative: both are in one folder.
            self.assertEqual(os.readlink(self.path("cur.csv")), "log.csv")
        run.send(LINES[9 * 1:9 * 7])
        self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
        self.assertEqual(run.stderr, b"")
        self.assertEqual(file_bytes(self.path("cur.csv")), file_bytes(self.path("log.2.csv")))
        # The very file: a symbolic link, or under wine a hard link.
        self.assertTrue(os.path.samefile(self.path("cur.csv"), self.path("log.2.csv")))
        if not harness.UNDER_WINE:
            self.assertEqual(os.readlink(self.path("cur.csv")), "log.2.csv")

    def test_in_another_folder_a_full_path(self):
        if harness.UNDER_WINE:
            self.skipTest("the host's links")
        os.mkdir(self.path("logs"))
        r = self.run_prog(LIMIT + ["--link=cur.csv", "logs/log.csv"], LINES[:9 * 4])
        self.assertExit(r, 0)
        self.assertEqual(os.readlink(self.path("cur.csv")), self.path("logs/log.1.csv"))
        # An earlier run's link is moved.
        r = self.run_prog(LIMIT + ["--link=cur.csv", "logs/log.csv"], LINES[:9 * 3])
        self.assertExit(r, 0)
        self.assertEqual(os.readlink(self.path("cur.csv")), self.path("logs/log.2.csv"))

    def test_never_missing_while_a_reader_follows(self):
        if harness.UNDER_WINE:
            self.skipTest("tail -F and the host's links")
        # A reader looks at the name all the time while the run changes
        # file at every third record; tail -F follows it and sees every
        # record once.
        link = self.path("cur.csv")
        run = self.live(LIMIT + ["--link=cur.csv", "log.csv"])
        run.send(b"line 000\n")
        harness.wait_for_file(link, lambda d: b"line 000" in d)
        tail = self.start(["tail", "-F", "-n", "+1", "---disable-inotify", "-s", "0.05", "cur.csv"],
                          stdin=harness.CLOSED)
        missing = []
        stop = []
        def look():
            while not stop:
                try:
                    os.readlink(link)
                except OSError as e:
                    missing.append(e)
        import threading
        t = threading.Thread(target=look)
        t.start()
        sent = [b"line 000"]
        for i in range(1, 20):
            sent.append(b"line %03d" % i)
            run.send(sent[-1] + b"\n")
            time.sleep(0.4 if i % 3 == 0 else 0.01)
        stop.append(1)
        t.join()
        self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
        self.assertEqual(missing, [])
        harness.wait_until(self, "tail saw the last record", lambda: b"line 019" in bytes(tail.stdout), 10)
        seen = re.findall(rb'","(line \d+)"', bytes(tail.stdout))
        self.assertEqual(seen, sent)

    def test_a_name_that_is_no_link_refused(self):
        # A plain file, and a folder: exit 2, one line, nothing made, the
        # file as it was, no input read.
        self.make_file = open(self.path("ping.csv"), "wb")
        self.make_file.write(b"precious\r\n")
        self.make_file.close()
        os.mkdir(self.path("folder"))
        end = "\r\n" if harness.UNDER_WINE else "\n"
        for name in ("ping.csv", "folder"):
            with self.subTest(name=name):
                r = self.run_prog(["--link=" + name, "log.csv"], stdin=harness.HOLD, timeout=10 * SLOW)
                self.assertExit(r, 2)
                self.assertEqual(r.stderr.decode(), "chronoscriber: --link=%s is there and is no link: "
                                 "the run deletes no file it did not make%s" % (name, end))
                self.assertFalse(os.path.exists(self.path("log.csv")))
        self.assertEqual(file_bytes(self.path("ping.csv")), b"precious\r\n")


class OnClose(E2ECase):
    """--on-close: a command run on each file once it is synced and
    closed, never waited for."""

    def wait_files(self, names, timeout=10):
        harness.wait_until(self, "the files %r" % names,
                           lambda: all(os.path.exists(self.path(n)) for n in names), timeout * SLOW)

    def test_gzip_each_closed_file(self):
        if harness.UNDER_WINE:
            self.skipTest("gzip is the host's")
        r = self.run_prog(LIMIT + ["--on-close=gzip", "log.csv"], LINES[:9 * 8])
        self.assertExit(r, 0)
        self.assertEqual(r.stderr, b"")
        self.wait_files(["log.csv.gz", "log.1.csv.gz"])
        harness.wait_until(self, "gzip done", lambda: not os.path.exists(self.path("log.1.csv")), 10 * SLOW)
        import gzip
        got = gzip.open(self.path("log.csv.gz")).read() + gzip.open(self.path("log.1.csv.gz")).read()
        # The file open at the end is not handed on.
        got += file_bytes(self.path("log.2.csv"))
        self.assertEqual(re.findall(rb'","(line \d+)"', got), [b"line %03d" % i for i in range(1, 9)])
        self.assertEqual(sorted(os.listdir(self.dir)), ["log.1.csv.gz", "log.2.csv", "log.csv.gz"])

    def test_the_name_is_one_argument(self):
        if harness.UNDER_WINE:
            self.skipTest("sh is the host's")
        # A name with spaces, quotes and $(...): the command sees it as one
        # argument, and nothing else runs.
        with open(self.path("args"), "w") as f:
            f.write('#!/bin/sh\nfor a; do printf "[%s]\\n" "$a"; done >> seen\n')
        os.chmod(self.path("args"), 0o755)
        name = "a \"b\" 'c' $(touch pwned) `touch pwned2` ;x.csv"
        r = self.run_prog(LIMIT + ["--on-close=./args", name], LINES[:9 * 4])
        self.assertExit(r, 0)
        self.assertEqual(r.stderr, b"")
        harness.wait_for_file(self.path("seen"), lambda d: d.endswith(b"\n"))
        self.assertEqual(file_bytes(self.path("seen")).decode(), "[%s]\n" % name)
        self.assertFalse(os.path.exists(self.path("pwned")))
        self.assertFalse(os.path.exists(self.path("pwned2")))

    def test_a_failing_command_and_a_missing_one(self):
        if harness.UNDER_WINE:
            self.skipTest("sh is the host's")
        for command, want in (("false", "exit 1"), ("no-such-program-here", "exit 127"),
                              ("kill -9 $$; :", "signal 9")):
            with self.subTest(command=command):
                for f in os.listdir(self.dir):
                    os.remove(self.path(f))
                run = self.live(LIMIT + ["--on-close=" + command, "log.csv"])
                run.send(LINES[:9 * 4])
                line = "chronoscriber: --on-close=%s failed on 'log.csv': %s" % (command, want)
                harness.wait_until(self, "the report", lambda: line.encode() in bytes(run._err), 10)
                # The run goes on.
                run.send(b"line 099\n")
                self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
                harness.wait_until(self, "every report",
                                   lambda: bytes(run._err).count(b"chronoscriber:") == 1, 10)
                time.sleep(0.2)
                lines = [l for l in run.stderr.decode().splitlines() if l.startswith("chronoscriber:")]
                self.assertEqual(lines, [line])
                self.assertTrue(file_bytes(self.path("log.1.csv")).endswith(b'","line 099"\r\n'))

    def test_cmd_c_takes_the_name_quoted(self):
        if not harness.UNDER_WINE:
            self.skipTest("cmd /c is the Windows build's")
        # type shows the file closed on standard error: the name came
        # whole, its & ^ ( ) no command's. (wine's cmd expands a %NAME% in
        # a variable's value again, where Windows' does not: not tried.)
        name = "a (b) ^& c !x!.csv"
        run = self.live(LIMIT + ["--on-close=type", name])
        run.send(LINES[:9 * 4])
        harness.wait_until(self, "type's output", lambda: b'"line 003"' in bytes(run._err), 20 * SLOW)
        self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
        self.assertEqual(re.findall(rb'","(line \d+)"', run.stderr), [b"line 001", b"line 002", b"line 003"])
        self.assertNotIn(b"chronoscriber:", run.stderr)

    def test_a_failing_command_under_cmd(self):
        if not harness.UNDER_WINE:
            self.skipTest("cmd /c is the Windows build's")
        # Said where the run looks next: at the next change of file, or
        # at its end.
        run = self.live(LIMIT + ["--on-close=exit 3 &", "log.csv"])
        run.send(LINES[:9 * 4])
        time.sleep(3)
        run.send(LINES[9 * 4:9 * 7])
        self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
        self.assertIn(b"chronoscriber: --on-close=exit 3 & failed on 'log.csv': exit 3\r\n", run.stderr)

    def test_never_waited_for_and_no_zombie(self):
        if harness.UNDER_WINE:
            self.skipTest("the host's processes")
        # The first file's command takes three seconds, the others' none:
        # none is the run's child, ended or not, and the run does not wait.
        with open(self.path("slow"), "w") as f:
            f.write('#!/bin/sh\ntouch "$1.seen"\ncase "$1" in log.csv) sleep 3;; esac\n')
        os.chmod(self.path("slow"), 0o755)
        run = self.live(LIMIT + ["--on-close=./slow", "log.csv"])
        started = time.monotonic()
        run.send(LINES[:9 * 7])
        self.wait_files(["log.csv.seen", "log.1.csv.seen"])
        def children():
            out = []
            for pid in os.listdir("/proc"):
                try:
                    with open("/proc/%s/stat" % pid) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except (OSError, IndexError):
                    continue
                if pid.isdigit() and int(fields[1]) == run.proc.pid:
                    out.append(fields[0])
            return out
        time.sleep(0.3)
        # None of the run's children is left, ended or not.
        self.assertEqual(children(), [])
        # The run ends at once; the command, its standard error the run's,
        # holds that pipe open for its three seconds.
        run.close_input()
        self.assertEqual(run.proc.wait(2.5 - (time.monotonic() - started)), 0)
        self.assertEqual(run.finish(10 * SLOW), 0, run.stderr)
        self.assertFalse(os.path.exists(self.path("log.2.csv.seen")))


if __name__ == "__main__":
    unittest.main()
