"""The time separator comes from the locale's time format."""

import json

import harness
from harness import E2ECase, LOCALES, full_record

CLOCK = "2024-03-05 09:07:03"

# Locales built for these cases: name -> (source, charmap, t_fmt). With a
# t_fmt the C locale's source is used with its time format replaced.
SPECS = {
    "fi_FI.UTF-8": ("fi_FI", "UTF-8", None),                  # %H.%M.%S
    "sep-none": ("C", "ANSI_X3.4-1968", b"%H%M%S"),
    "sep-long": ("C", "ANSI_X3.4-1968", b"%H h %M min %S s"),
    "sep-prefixed": ("C", "ANSI_X3.4-1968", b"kl. %H.%M.%S"),
    "sep-12h": ("C", "ANSI_X3.4-1968", b"%I-%M-%S %p"),
    "sep-latin1": ("C", "ISO-8859-1", b"%H<U00B7>%M<U00B7>%S"),
    "sep-multibyte": ("C", "UTF-8", b"%H<U9EDE>%M<U5206>%S<U79D2>"),
}

# Locale -> the separator the stamp must use: one byte as it is, nothing
# for an empty one, ':' for a longer one.
CASES = [
    ("fi_FI.UTF-8", b"."),
    ("sep-none", b""),
    ("sep-long", b":"),
    ("sep-prefixed", b"."),
    ("sep-12h", b"-"),
    ("sep-latin1", b"\xb7"),
    ("sep-multibyte", b":"),      # three bytes in UTF-8
]


@harness.posix_only
@harness.needs("faketime", "localedef")
class BuiltLocales(E2ECase):

    @classmethod
    def setUpClass(cls):
        cls.status = LOCALES.build(SPECS)

    def locale_env(self, name, **extra):
        reason = self.status[name]
        if reason:
            self.skipTest("cannot build locale %s: %s" % (name, reason))
        return LOCALES.env(**extra)

    def test_separator_from_locale(self):
        for name, sep in CASES:
            with self.subTest(locale=name):
                env = self.locale_env(name, LC_ALL=name)
                r = self.run_prog(["/E"], b"a\n", env=env,
                                  prefix=harness.faketime_prefix(CLOCK))
                self.assertExit(r, 0)
                stamp = b"2024-03-05 09" + sep + b"07" + sep + b"03"
                self.assertEqual(r.stdout, full_record(stamp, b"a"))
                self.assertEqual(r.stderr, stamp + b"\r\n")

    def test_time_category_alone_decides(self):
        env = self.locale_env("fi_FI.UTF-8", LC_ALL=None, LANG="C",
                              LC_TIME="fi_FI.UTF-8")
        r = self.run_prog([], b"a\n", env=env,
                          prefix=harness.faketime_prefix(CLOCK))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, full_record(b"2024-03-05 09.07.03", b"a"))

    def test_the_first_of_lc_all_lc_time_lang_set_decides(self):
        # An empty variable counts as unset; the C locale, in any of its
        # names, wins wherever it is the one that decides.
        fi = "fi_FI.UTF-8"
        cases = [
            (dict(LC_ALL="", LC_TIME=fi, LANG="C"), b"09.07.03"),
            (dict(LC_ALL="C", LC_TIME=fi, LANG=fi), b"09:07:03"),
            (dict(LC_ALL=None, LC_TIME="C.UTF-8", LANG=fi), b"09:07:03"),
            (dict(LC_ALL=None, LC_TIME="", LANG=fi), b"09.07.03"),
            (dict(LC_ALL=None, LC_TIME=None, LANG="POSIX"), b"09:07:03"),
        ]
        for extra, time in cases:
            with self.subTest(**{k: str(v) for k, v in extra.items()}):
                r = self.run_prog([], b"a\n", env=self.locale_env(fi, **extra),
                                  prefix=harness.faketime_prefix(CLOCK))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout, full_record(b"2024-03-05 " + time, b"a"))

    def test_json_time_is_iso_8601_in_every_locale(self):
        # The separator and the midnight rule are the CSV stamp's: a JSON
        # record's time is read by parsers, which know none of them.
        for name, _ in CASES:
            for clock, time in ((CLOCK, "2024-03-05T09:07:03+00:00"),
                                ("2024-03-05 00:00:00.5", "2024-03-05T00:00:00+00:00")):
                with self.subTest(locale=name, clock=clock):
                    env = self.locale_env(name, LC_ALL=name)
                    r = self.run_prog(["/J"], b"a\n", env=env, prefix=harness.faketime_prefix(clock))
                    self.assertExit(r, 0)
                    self.assertEqual(json.loads(r.stdout), {"time": time, "line": "a"})

    def test_midnight_has_no_time_part_in_any_locale(self):
        env = self.locale_env("fi_FI.UTF-8", LC_ALL="fi_FI.UTF-8")
        r = self.run_prog([], b"a\n", env=env,
                          prefix=harness.faketime_prefix("2024-03-05 00:00:00.5"))
        self.assertExit(r, 0)
        self.assertEqual(r.stdout, full_record(b"2024-03-05", b"a"))


@harness.needs("faketime")
class FallbackLocales(E2ECase):

    def test_c_and_unknown_locales_use_colon(self):
        for lc in ("C", "POSIX", "xx_NOWHERE.UTF-8"):
            with self.subTest(locale=lc):
                r = self.run_prog([], b"a\n",
                                  env=harness.base_env(LC_ALL=lc),
                                  prefix=harness.faketime_prefix(CLOCK))
                self.assertExit(r, 0)
                self.assertEqual(r.stdout,
                                 full_record(b"2024-03-05 09:07:03", b"a"))
