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


if __name__ == "__main__":
    unittest.main()
