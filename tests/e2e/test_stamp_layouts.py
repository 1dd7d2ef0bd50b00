"""Stamp layouts: /I (ISO 8601 with the offset), /U (UTC) and /Sn (the
second's fraction), alone and together, at the instants where a wrong
offset, a date-alone stamp or a rounded fraction would show."""

import time

import harness
from harness import E2ECase, LOCALES, full_record

# The autumn change in Berlin, 2026-10-25 01:00 UTC: the wall clock reads
# 02:30 twice, an hour apart.
BERLIN_SUMMER = 1792888200     # 00:30 UTC, 02:30+02:00
BERLIN_WINTER = 1792891800     # 01:30 UTC, 02:30+01:00


def frozen(case, epoch, **env):
    """Runs at a clock frozen at seconds since 1970 (fraction allowed), so
    that an instant in a repeated hour is named without doubt. Answers the
    prefix and environment for run_prog."""
    return dict(prefix=harness.faketime_prefix(str(epoch)),
                env=harness.base_env(FAKETIME_FMT="%s", **env))


def frozen_local(case, when, **env):
    """As frozen, at a local wall-clock time 'YYYY-MM-DD hh:mm:ss[.f]'."""
    return dict(prefix=harness.faketime_prefix(when), env=harness.base_env(**env))


class DaylightSavingChange(E2ECase):

    @harness.needs("faketime")
    def test_offset_tells_the_repeated_hour_apart(self):
        cases = [
            (BERLIN_SUMMER, ["/I"], b"2026-10-25T02:30:00+02:00"),
            (BERLIN_WINTER, ["/I"], b"2026-10-25T02:30:00+01:00"),
            (BERLIN_WINTER - 1801, ["/I"], b"2026-10-25T02:59:59+02:00"),
            (BERLIN_WINTER - 1800, ["/I"], b"2026-10-25T02:00:00+01:00"),
            (BERLIN_SUMMER, ["/I", "/U"], b"2026-10-25T00:30:00Z"),
            (BERLIN_WINTER, ["-u", "-i"], b"2026-10-25T01:30:00Z"),
            (BERLIN_WINTER, ["/U"], b"2026-10-25 01:30:00"),
            # Without /I both read the same, as they always have.
            (BERLIN_SUMMER, [], b"2026-10-25 02:30:00"),
            (BERLIN_WINTER, [], b"2026-10-25 02:30:00"),
            # Spring: 02:00 does not exist; 01:59:59+01:00 is followed by
            # 03:00:00+02:00.
            (1774745999, ["/I"], b"2026-03-29T01:59:59+01:00"),
            (1774746000, ["/I"], b"2026-03-29T03:00:00+02:00"),
        ]
        for epoch, args, stamp in cases:
            with self.subTest(epoch=epoch, args=args):
                r = self.run_prog(args + ["/E"], b"x\n",
                                  **frozen(self, epoch, TZ="Europe/Berlin"))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(stamp, b"x"))
                self.assertEqual(r.stderr, stamp + b"\r\n")

    @harness.needs("faketime")
    def test_one_run_across_the_change(self):
        # The clock runs from 02:59:58+02:00; each line a second apart
        # would take too long, so the run starts there and reads twice.
        start = BERLIN_WINTER - 1802
        env = harness.base_env(FAKETIME_FMT="%s", TZ="Europe/Berlin")
        live = self.live(["/I"], env=env,
                         prefix=harness.faketime_prefix("@%d" % start))
        live.send(b"before\n")
        self.assertTrue(live.wait_for(lambda p: p.stdout.count(b"\n") == 1))
        time.sleep(2.2)
        live.send(b"after\n")
        self.assertEqual(live.finish(), 0)
        stamps = harness.record_stamps(live.stdout)
        self.assertEqual(len(stamps), 2, live.stdout)
        self.assertRegex(stamps[0], rb"\A2026-10-25T02:59:5[89]\+02:00\Z")
        self.assertRegex(stamps[1], rb"\A2026-10-25T02:00:0[0-9]\+01:00\Z")


class HistoricOffsets(E2ECase):

    @harness.needs("faketime")
    def test_offsets_with_seconds(self):
        cases = [
            # Amsterdam kept its mean time, +00:19:32, until 1937.
            ("Europe/Amsterdam", "1930-01-15 12:19:32", ["/I"],
             b"1930-01-15T12:19:32+00:19:32"),
            ("Europe/Amsterdam", "1930-01-15 12:19:32", ["/I", "/U"],
             b"1930-01-15T12:00:00Z"),
            ("Europe/Amsterdam", "1930-06-15 13:19:32.5", ["/I", "/S1"],
             b"1930-06-15T13:19:32.5+01:19:32"),
            # Monrovia was 44 minutes 30 seconds behind UTC until 1972.
            ("Africa/Monrovia", "1970-06-01 11:15:30", ["/I"],
             b"1970-06-01T11:15:30-00:44:30"),
        ]
        if harness.UNDER_WINE:
            self.skipTest("Windows zones have no offsets with seconds")
        for tz, when, args, stamp in cases:
            with self.subTest(tz=tz, when=when, args=args):
                r = self.run_prog(args, b"x\n", **frozen_local(self, when, TZ=tz))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(stamp, b"x"))


class WholeTimeAndFraction(E2ECase):

    @harness.needs("faketime")
    def test_first_second_after_midnight(self):
        cases = [
            ([], b"2026-12-17"),                   # as ever: the date alone
            (["/I"], b"2026-12-17T00:00:00+01:00"),
            (["/S"], b"2026-12-17 00:00:00.450"),
            (["/S2", "/I"], b"2026-12-17T00:00:00.45+01:00"),
            (["/U"], b"2026-12-16 23:00:00"),
            (["/U", "/I", "/S1"], b"2026-12-16T23:00:00.4Z"),
        ]
        for args, stamp in cases:
            with self.subTest(args=args):
                r = self.run_prog(args + ["/E"], b"x\n",
                                  **frozen_local(self, "2026-12-17 00:00:00.450",
                                                 TZ="Europe/Berlin"))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(stamp, b"x"))
                self.assertEqual(r.stderr, stamp + b"\r\n")

    @harness.needs("faketime")
    def test_utc_midnight_without_iso_is_the_date_alone(self):
        # 2026-12-24 00:00:00 UTC, 01:00 in Berlin.
        cases = [
            ([], b"2026-12-24 01:00:00"),
            (["/U"], b"2026-12-24"),
            (["/U", "/I"], b"2026-12-24T00:00:00Z"),
            (["/I"], b"2026-12-24T01:00:00+01:00"),
        ]
        for args, stamp in cases:
            with self.subTest(args=args):
                r = self.run_prog(args, b"x\n",
                                  **frozen(self, "1798070400.5", TZ="Europe/Berlin"))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(stamp, b"x"))

    @harness.needs("faketime")
    def test_fraction_is_cut_never_rounded(self):
        # A clock at .9999996: rounding would show the next second.
        cases = [
            (["/S6"], b"2026-10-25 01:30:00.999999"),
            (["/S9"], b"2026-10-25 01:30:00.999999600"),
            (["/S"], b"2026-10-25 01:30:00.999"),
            (["/S1"], b"2026-10-25 01:30:00.9"),
            (["/S10"], b"2026-10-25 01:30:00.999999600"),
            (["/S0"], b"2026-10-25 01:30:00.999"),
            (["/S-4"], b"2026-10-25 01:30:00.999"),
            (["/Sx"], b"2026-10-25 01:30:00.999"),
            (["-s7", "/S2"], b"2026-10-25 01:30:00.9999996"),
            (["/S6", "/I"], b"2026-10-25T01:30:00.999999+00:00"),
            (["/S6", "/I", "/U"], b"2026-10-25T01:30:00.999999Z"),
        ]
        for args, stamp in cases:
            with self.subTest(args=args):
                r = self.run_prog(args + ["/E"], b"x\ny\n",
                                  **frozen(self, "%d.9999996" % BERLIN_WINTER))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(stamp, b"x") + full_record(stamp, b"y"))
                self.assertEqual(r.stderr, (stamp + b"\r\n") * 2)

    def test_fraction_read_for_every_line(self):
        # The real clock: lines a tenth of a second apart get stamps a tenth
        # apart, each within the time the line was in flight.
        live = self.live(["/S6", "/E"])
        spans = []
        for line in (b"one\n", b"two\n", b"three\n"):
            before = time.time()
            live.send(line)
            self.assertTrue(live.wait_for(
                lambda p, n=len(spans) + 1: p.stdout.count(b"\n") == n))
            spans.append((before, time.time()))
            time.sleep(0.1)
        self.assertEqual(live.finish(), 0)
        stamps = harness.record_stamps(live.stdout)
        self.assertEqual(len(stamps), 3)
        self.assertEqual(live.stderr, b"".join(s + b"\r\n" for s in stamps))
        for stamp, (before, after) in zip(stamps, spans):
            self.assertRegex(stamp, rb"\A\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\Z")
            t = harness.stamp_instant(stamp)
            self.assertGreaterEqual(t, before - 0.000001)
            self.assertLessEqual(t, after)
        self.assertEqual(len(set(stamps)), 3)

    def test_iso_on_the_real_clock(self):
        # Three and a half hours west of UTC, as a POSIX rule: no zone
        # database is needed.
        r = self.run_prog(["/I"], b"a\nb\n", env=harness.base_env(TZ="XYZ+3:30"))
        self.assertExit(r, 0)
        stamps = harness.record_stamps(r.stdout)
        self.assertEqual(len(stamps), 2)
        for stamp in stamps:
            self.assertRegex(stamp, rb"\A\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d-03:30\Z")
            t = harness.stamp_instant(stamp)
            self.assertGreaterEqual(t, int(r.before))
            self.assertLessEqual(t, r.after)


@harness.posix_only
class IsoIgnoresTheLocale(E2ECase):

    SPECS = {"sep-dot": ("C", "ANSI_X3.4-1968", b"%H.%M.%S")}

    @harness.needs("faketime", "localedef")
    def test_colons_whatever_the_locale(self):
        reason = LOCALES.build(self.SPECS)["sep-dot"]
        if reason:
            self.skipTest(reason)
        cases = [
            ([], b"2024-03-05 09.07.03"),
            (["/U"], b"2024-03-05 09.07.03"),
            (["/S3"], b"2024-03-05 09.07.03.250"),
            (["/I"], b"2024-03-05T09:07:03+00:00"),
            (["/I", "/S3"], b"2024-03-05T09:07:03.250+00:00"),
        ]
        for args, stamp in cases:
            with self.subTest(args=args):
                r = self.run_prog(args, b"x\n", env=LOCALES.env(LC_ALL="sep-dot"),
                                  prefix=harness.faketime_prefix("2024-03-05 09:07:03.250"))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(stamp, b"x"))


class LayoutsWithTheOtherSwitches(E2ECase):

    @harness.needs("faketime")
    def test_first_only_and_transforms_keep_their_layout(self):
        r = self.run_prog(["/I", "/S3", "/F", "/X2"], b"a b\nc d\ne f\n",
                          **frozen(self, "%d.5" % BERLIN_SUMMER, TZ="Europe/Berlin"))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, full_record(b"2026-10-25T02:30:00.500+02:00", b"b")
                         + b'      d"\r\n      f"\r\n')

    @harness.needs("faketime")
    def test_records_to_a_file(self):
        r = self.run_prog(["out.csv", "/I", "/U"], b"x\n", **frozen(self, BERLIN_WINTER))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, b"")
        with open(self.path("out.csv"), "rb") as f:
            self.assertEqual(f.read(), full_record(b"2026-10-25T01:30:00Z", b"x"))
