"""/Q quotes the line for CSV readers; /A appends to the output file."""

import csv
import io
import os
import shutil
import sqlite3
import subprocess

import harness
from harness import E2ECase, HOLD, full_record, continuation_record, records

CLOCK = "2026-12-16 13:50:53"
STAMP = b"2026-12-16 13:50:53"

# Lines that break a record unless their quotes are doubled.
AWKWARD = [
    b'say "hi"',
    b'"',
    b'""',
    b'a "quoted", comma',
    b'ends in "',
    b'"starts',
    b'no quote at all',
    b'',
    b'tab\tand , and "',
]


def doubled(line):
    return line.replace(b'"', b'""')


class Quoting(E2ECase):

    def frozen_run(self, args, lines):
        r = self.run_prog(args, b"".join(l + b"\n" for l in lines),
                          prefix=harness.faketime_prefix(CLOCK))
        self.assertExit(r, 0)
        return r

    @harness.needs("faketime")
    def test_every_quote_doubled(self):
        r = self.frozen_run(["/Q"], AWKWARD)
        self.assertEqual(r.stdout, b"".join(full_record(STAMP, doubled(l)) for l in AWKWARD))

    @harness.needs("faketime")
    def test_without_q_the_line_is_written_as_it_is(self):
        r = self.frozen_run([], AWKWARD)
        self.assertEqual(r.stdout, b"".join(full_record(STAMP, l) for l in AWKWARD))

    @harness.needs("faketime")
    def test_first_only_gives_an_empty_first_field(self):
        r = self.frozen_run(["/Q", "/F"], [b'first "one"', b'x', b'"y"', b''])
        self.assertEqual(r.stdout,
                         full_record(STAMP, b'first ""one""') + b'"","x"\r\n'
                         + b'"","""y"""\r\n' + b'"",""\r\n')
        # Without /Q the indent stays.
        r = self.frozen_run(["/F"], [b'first', b'"y"'])
        self.assertEqual(r.stdout, full_record(STAMP, b"first") + continuation_record(b'"y"'))

    @harness.needs("faketime")
    def test_quotes_doubled_in_what_the_transforms_keep(self):
        r = self.frozen_run(["/Q", "/X2"], [b'a "b" c', b'x y"'])
        self.assertEqual(r.stdout, full_record(STAMP, b'""b""') + full_record(STAMP, b'y""'))
        # Ping Mode cuts 999 bytes out of a long line; the quotes on either
        # side of the cut are doubled all the same.
        line = b'"a" time=5ms ' + b"x" * 996 + b'"z"'
        r = self.frozen_run(["/Q", "/P"], [line])
        self.assertEqual(r.stdout, full_record(STAMP, b'5""z""'))

    @harness.needs("faketime")
    def test_python_csv_reads_it_back(self):
        r = self.frozen_run(["/Q"], AWKWARD)
        rows = list(csv.reader(io.StringIO(r.stdout.decode(), newline=""), strict=True))
        self.assertEqual(rows, [[STAMP.decode(), l.decode()] for l in AWKWARD])
        r = self.frozen_run(["/Q", "/F"], AWKWARD)
        rows = list(csv.reader(io.StringIO(r.stdout.decode(), newline=""), strict=True))
        self.assertEqual(rows, [[STAMP.decode(), AWKWARD[0].decode()]]
                         + [["", l.decode()] for l in AWKWARD[1:]])

    @harness.needs("faketime")
    def test_python_csv_refuses_it_without_q(self):
        # What /Q is for: the strict reader stops at the first lone quote.
        r = self.frozen_run([], [b'say "hi"'])
        with self.assertRaises(csv.Error):
            list(csv.reader(io.StringIO(r.stdout.decode(), newline=""), strict=True))

    @harness.needs("faketime", "sqlite3")
    def test_sqlite_import_reads_every_row(self):
        sqlite = shutil.which("sqlite3")
        data = b"".join(l + b"\n" for l in AWKWARD)
        r = self.run_prog(["/Q", "/I", "/S3", "log.csv"], data,
                          prefix=harness.faketime_prefix(CLOCK + ".250"))
        self.assertExit(r, 0)
        db = self.path("log.db")
        p = subprocess.run([sqlite, db, "CREATE TABLE log(stamp TEXT, line TEXT);",
                            ".import --csv log.csv log"],
                           cwd=self.dir, capture_output=True, timeout=30)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        with sqlite3.connect(db) as con:
            rows = con.execute("SELECT stamp, line, julianday(stamp) IS NOT NULL"
                               " FROM log ORDER BY rowid").fetchall()
        con.close()
        self.assertEqual(rows, [("2026-12-16T13:50:53.250+00:00", l.decode(), 1)
                                for l in AWKWARD])


class Appending(E2ECase):

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    @harness.needs("faketime")
    def test_two_runs_into_one_file(self):
        for when, line in (("2026-12-16 13:50:53", b"first run"),
                           ("2026-12-16 13:50:54", b"second run")):
            r = self.run_prog(["/A", "ping.csv"], line + b"\n",
                              prefix=harness.faketime_prefix(when))
            self.assertExit(r, 0)
            self.assertEqual(r.stdout, b"")
        self.assertEqual(self.read("ping.csv"),
                         full_record(b"2026-12-16 13:50:53", b"first run")
                         + full_record(b"2026-12-16 13:50:54", b"second run"))

    def test_appends_to_what_the_file_holds(self):
        with open(self.path("log.csv"), "wb") as f:
            f.write(b"kept as it was, no line end")
        for args in (["-a", "log.csv"], ["log.csv", "/Append"]):
            r = self.run_prog(args, b"x\n")
            self.assertExit(r, 0)
        data = self.read("log.csv")
        # What was there stays as it was, on a line of its own: the first
        # run's record starts a line, and the second's follows the first.
        self.assertTrue(data.startswith(b"kept as it was, no line end\r\n\""), data)
        self.assertEqual(records(data[len(b"kept as it was, no line end\r\n"):]), [b"x", b"x"])
        # Without /A the file is truncated, as ever.
        r = self.run_prog(["log.csv"], b"y\n")
        self.assertExit(r, 0)
        self.assertRecords(self.read("log.csv"), [b"y"],
                           harness.window_stamps(r.before, r.after))

    def test_missing_file_is_created(self):
        r = self.run_prog(["/A", "new.csv"], b"x\n")
        self.assertExit(r, 0)
        self.assertRecords(self.read("new.csv"), [b"x"],
                           harness.window_stamps(r.before, r.after))

    def test_empty_run_leaves_the_file_alone(self):
        with open(self.path("log.csv"), "wb") as f:
            f.write(full_record(STAMP, b"old"))
        r = self.run_prog(["/A", "log.csv"], b"")
        self.assertExit(r, 0)
        self.assertEqual(self.read("log.csv"), full_record(STAMP, b"old"))

    def test_no_effect_without_a_file(self):
        r = self.run_prog(["/A"], b"x\n")
        self.assertExit(r, 0)
        self.assertRecords(r.stdout, [b"x"], harness.window_stamps(r.before, r.after))
        self.assertEqual(os.listdir(self.dir), [])

    def test_second_writer_is_refused_and_truncates_nothing(self):
        with open(self.path("log.csv"), "wb") as f:
            f.write(full_record(STAMP, b"old"))
        first = self.live(["/A", "log.csv"])
        first.send(b"from the first\n")
        held = harness.wait_for_file(self.path("log.csv"), lambda d: d.count(b"\r\n") == 2)
        self.assertEqual(held.count(b"\r\n"), 2, held)
        second = self.run_prog(["/A", "log.csv"], b"from the second\n")
        self.assertReport(second, harness.error_code("file_locked"))
        first.send(b"first again\n")
        self.assertEqual(first.finish(), 0)
        data = self.read("log.csv")
        self.assertTrue(data.startswith(full_record(STAMP, b"old")), data)
        self.assertIn(b'","from the first"\r\n', data)
        self.assertIn(b'","first again"\r\n', data)
        self.assertNotIn(b"from the second", data)

    def test_usage_with_append_creates_nothing(self):
        r = self.run_prog(["/A", "/H", "log.csv"], stdin=HOLD)
        self.assertExit(r, 0)
        self.assertEqual(os.listdir(self.dir), [])
