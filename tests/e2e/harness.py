"""Shared machinery for the end-to-end cases.

The cases run the real program through real pipes, files and signals. They
read the program's path from CHRONOSCRIBER and an optional launcher prefix
from CHRONOSCRIBER_LAUNCHER (split like a shell would; empty means none), so
the same cases can run a Windows build under wine.

Everything that is expected to differ between the POSIX build and a Windows
build lives in this module (error numbers, features only one side has), so
the test modules themselves hold one copy of every case.
"""

import datetime
import os
import re
import select
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

# --------------------------------------------------------------------------
# The program under test

PROGRAM = os.environ.get("CHRONOSCRIBER", "")
if not PROGRAM:
    raise RuntimeError(
        "set CHRONOSCRIBER to the program to test "
        "(and CHRONOSCRIBER_LAUNCHER to an optional launcher prefix)")
PROGRAM = os.path.abspath(PROGRAM)
if not os.path.isfile(PROGRAM):
    raise RuntimeError("CHRONOSCRIBER names no file: %s" % PROGRAM)

LAUNCHER = shlex.split(os.environ.get("CHRONOSCRIBER_LAUNCHER", ""))
UNDER_WINE = any("wine" in os.path.basename(part) for part in LAUNCHER)

# The error report names the program file without its directory.
MODULE_NAME = os.path.basename(PROGRAM)

# Under wine every start also starts (or wakes) the emulator.
DEFAULT_TIMEOUT = 30.0 if UNDER_WINE else 10.0

# --------------------------------------------------------------------------
# Platform table: what each build is expected to report.
#
# POSIX: errno mapped to the report codes (ENOENT 2, EISDIR/EACCES 5,
# ENOSPC 101, EPIPE as "I/O error 32"), the run time's 104 for a standard
# input that is not open, and the flock refusal reported as code 5.
# Windows: the Win32 error numbers (ERROR_PATH_NOT_FOUND 3 for a missing
# directory, ERROR_ACCESS_DENIED 5 for a directory, ERROR_SHARING_VIOLATION
# 32 for a file another run holds), a full disk as the run time's 101, and
# 104 when there is no valid standard input handle. A pipe whose reader
# went away is ERROR_NO_DATA (232) on Windows itself; wine reports it as
# ERROR_PIPE_NOT_CONNECTED (233), and the Windows column is the one used
# under wine.
#
# What wine cannot show is in _NOT_UNDER_WINE: those cases are skipped with
# the reason, and test_windows covers them the Windows way where it can.

_ERROR_CODES = {
    #  case            POSIX  Windows
    "directory":       (5,    5),
    "missing_dir":     (2,    3),
    "disk_full":       (101,  101),
    "stdin_closed":    (104,  104),
    "reader_gone":     (32,   233),
    "file_locked":     (5,    32),
    "stdin_unreadable": (5,   None),   # a directory as standard input
}

# The report's wording for a code; every other code reads "I/O error <code>".
_MESSAGES = {
    2: "File not found",
    3: "Invalid filename",
    4: "Too many open files",
    5: "File access denied",
    100: "Read beyond end of file",
    101: "Disk full",
    106: "Invalid numeric input",
}


_NOT_UNDER_WINE = {
    "stdin_closed": "wine gives a closed descriptor 0 to the next file it "
                    "opens, so the program gets a handle; test_windows starts "
                    "it with no input handle at all",
}


def error_code(case):
    """The code the program under test reports for a named failure case."""
    if UNDER_WINE and case in _NOT_UNDER_WINE:
        raise unittest.SkipTest(_NOT_UNDER_WINE[case])
    posix, windows = _ERROR_CODES[case]
    code = windows if UNDER_WINE else posix
    if code is None:
        raise unittest.SkipTest("no %s case on this platform" % case)
    return code


def error_message(code):
    return _MESSAGES.get(code, "I/O error %d" % code)


def error_report_pattern(code, module=MODULE_NAME):
    """The whole of standard error after a failure with this code."""
    msg = error_message(code)
    if not msg.endswith("."):
        msg += "."
    return re.compile(
        rb"\A" + re.escape(("Exception EInOutError in module %s at " % module).encode())
        + rb"[0-9A-F]{8}\.\r\n"
        + re.escape(msg.encode()) + rb"\r\n\r\n\Z")


# Features that exist on one side only.
posix_only = unittest.skipIf(
    UNDER_WINE, "POSIX behaviour; a Windows build has no equivalent")
windows_only = unittest.skipUnless(
    UNDER_WINE, "Windows behaviour; the POSIX build has no equivalent")


def null_device(cwd):
    """The name of the null device as an output file argument: relative on
    POSIX, since a name starting with '/' would be a switch."""
    return "NUL" if UNDER_WINE else os.path.relpath("/dev/null", cwd)


# --------------------------------------------------------------------------
# Starting the Windows build as Windows itself would
#
# A launcher from the host hands wine a list of arguments, which wine turns
# into a command line by its own quoting and escaping, and it cannot start
# a program without a standard input handle or send Ctrl-C. winrun, a small
# Windows program built beside the .exe (CHRONOSCRIBER_WINRUN), does these;
# the cases that need it are skipped without it.

WINRUN = os.environ.get("CHRONOSCRIBER_WINRUN", "")
needs_winrun = unittest.skipUnless(
    WINRUN and UNDER_WINE, "needs the Windows build and its winrun helper")

# What a console program ended by Ctrl-C exits with; the host sees its low
# byte.
STATUS_CONTROL_C_EXIT = 0xC000013A


def windows_path(path):
    """The name wine's drive Z: gives a host path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def winrun(cmdline=None, *, cwd, env=None, no_stdin=False, ctrl_c=None):
    """Starts the program with exactly cmdline as its command line (by
    default its own quoted name); with no_stdin it has no standard input
    handle; with ctrl_c (a host path), Ctrl-C is sent once that file exists.
    Answers the Popen, with pipes for all three streams; standard input
    is unbuffered, so closing it never writes to a program that has gone."""
    env = dict(env or base_env())
    env["WINRUN_CMDLINE"] = (cmdline if cmdline is not None
                             else '"%s"' % windows_path(PROGRAM))
    if no_stdin:
        env["WINRUN_NO_STDIN"] = "1"
    if ctrl_c:
        env["WINRUN_CTRL_C"] = windows_path(ctrl_c)
    return subprocess.Popen(
        LAUNCHER + [WINRUN, windows_path(PROGRAM)], cwd=cwd, env=env,
        bufsize=0, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE)

# --------------------------------------------------------------------------
# Tools the cases may need


def libfaketime():
    """The preload library itself. Using it directly, not through the
    faketime wrapper, avoids the wrapper's named semaphore, which collides
    with one left behind by an earlier run that was killed."""
    for d in ("/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/faketime",
              "/usr/local/lib/faketime"):
        path = os.path.join(d, "libfaketime.so.1")
        if os.path.exists(path):
            return path
    return None


def have_faketime():
    return libfaketime() is not None or shutil.which("faketime") is not None


def require_faketime(case):
    if not have_faketime():
        case.skipTest("faketime (libfaketime) is not installed")


def faketime_prefix(when):
    """Runs the program with its clock frozen at the local time `when`
    ('YYYY-MM-DD hh:mm:ss' with optional '.fff')."""
    lib = libfaketime()
    if lib:
        prefix = ["env", "LD_PRELOAD=" + lib, "FAKETIME=" + when]
    else:
        prefix = ["faketime", "-f", when]
    if UNDER_WINE:
        # A wine server started by a faked run would keep the frozen clock
        # and never see its timeouts expire.
        prefix = ["env", "FAKETIME_SKIP_CMDS=wineserver,wineserver64"] + prefix
    return prefix


# The earliest year the platform's clock can show: Windows counts time
# from 1601.
EARLIEST_YEAR = 1601 if UNDER_WINE else 1


# --------------------------------------------------------------------------
# Environment


def base_env(**overrides):
    """A clean environment: no inherited locale or clock faking, UTC and the
    C locale unless the case asks for something else. A value of None
    removes the variable."""
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE",
                                                "LOCPATH", "TZ", "FAKETIME",
                                                "LD_PRELOAD"))}
    env["TZ"] = "UTC"
    env["LC_ALL"] = "C"
    if UNDER_WINE:
        env.setdefault("WINEDEBUG", "-all")
    for k, v in overrides.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


def command(args=(), program=None, prefix=()):
    return list(prefix) + LAUNCHER + [program or PROGRAM] + list(args)


# --------------------------------------------------------------------------
# Running the program


class Result:
    def __init__(self, returncode, stdout, stderr, before, after):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.before = before      # wall clock just before the start
        self.after = after        # wall clock just after the exit

    def __repr__(self):
        return "Result(rc=%r, stdout=%r, stderr=%r)" % (
            self.returncode, self.stdout[:300], self.stderr[:300])


HOLD = object()   # stdin: a pipe kept open (never at its end) for the run
CLOSED = object()  # stdin: file descriptor 0 not open at all


def run(args=(), input=b"", *, cwd, env=None, stdin=None, stdout=None,
        prefix=(), program=None, timeout=DEFAULT_TIMEOUT, preexec_fn=None):
    """Runs the program once and collects its streams.

    input   bytes fed through a pipe that is then closed (unless stdin given)
    stdin   HOLD, CLOSED, or a file object / descriptor to use instead
    stdout  None for a pipe, or a file object / descriptor
    """
    hold_w = None
    stdin_arg = subprocess.PIPE
    pre = preexec_fn
    if stdin is HOLD:
        r, hold_w = os.pipe()
        stdin_arg = r
    elif stdin is CLOSED:
        stdin_arg = subprocess.DEVNULL

        def pre():
            os.close(0)
            if preexec_fn:
                preexec_fn()
    elif stdin is not None:
        stdin_arg = stdin
    stdout_arg = subprocess.PIPE if stdout is None else stdout

    before = time.time()
    proc = subprocess.Popen(
        command(args, program, prefix), cwd=cwd, env=env or base_env(),
        stdin=stdin_arg, stdout=stdout_arg, stderr=subprocess.PIPE,
        preexec_fn=pre)
    if stdin is HOLD:
        os.close(stdin_arg)
    try:
        try:
            out, err = proc.communicate(
                input if stdin_arg is subprocess.PIPE else None,
                timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            raise AssertionError(
                "program did not finish within %.0f s; args %r; stdout %r; "
                "stderr %r" % (timeout, list(args), (out or b"")[:300],
                               (err or b"")[:300]))
        except BrokenPipeError:
            # The program stopped reading; what it did is in its streams.
            out, err = proc.communicate(timeout=timeout)
    finally:
        if hold_w is not None:
            os.close(hold_w)
    after = time.time()
    return Result(proc.returncode, out if out is not None else b"",
                  err, before, after)


class Live:
    """A running program whose standard input, output and error are pipes
    driven by the case: send a piece of input, wait for output, and only
    then decide what comes next."""

    def __init__(self, args=(), *, cwd, env=None, prefix=()):
        in_r, self.in_w = os.pipe()
        self.out_r, out_w = os.pipe()
        self.err_r, err_w = os.pipe()
        self.proc = subprocess.Popen(
            command(args, prefix=prefix), cwd=cwd, env=env or base_env(),
            stdin=in_r, stdout=out_w, stderr=err_w)
        for fd in (in_r, out_w, err_w):
            os.close(fd)
        self.stdout = b""
        self.stderr = b""
        self._open = {self.out_r: True, self.err_r: True}

    def send(self, data):
        os.write(self.in_w, data)

    def close_input(self):
        if self.in_w is not None:
            os.close(self.in_w)
            self.in_w = None

    def _pump(self, deadline):
        fds = [fd for fd, is_open in self._open.items() if is_open]
        if not fds:
            time.sleep(min(0.01, max(0.0, deadline - time.time())))
            return
        ready, _, _ = select.select(fds, [], [],
                                    max(0.0, deadline - time.time()))
        for fd in ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                self._open[fd] = False
            elif fd == self.out_r:
                self.stdout += chunk
            else:
                self.stderr += chunk

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT / 2):
        """Collects output until predicate(self) holds; False on timeout."""
        deadline = time.time() + timeout
        while not predicate(self):
            if time.time() >= deadline:
                return False
            self._pump(deadline)
        return True

    def linger(self, seconds):
        """Collects whatever output comes within the given time."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            self._pump(deadline)

    def running(self):
        return self.proc.poll() is None

    def finish(self, timeout=DEFAULT_TIMEOUT):
        """Closes the input, collects the rest and answers the exit code."""
        self.close_input()
        deadline = time.time() + timeout
        while any(self._open.values()) and time.time() < deadline:
            self._pump(deadline)
        try:
            return self.proc.wait(max(0.1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("program did not finish within %.0f s"
                                 % timeout)
        finally:
            self.close()

    def close(self):
        self.close_input()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.out_r, self.err_r):
            if fd is not None:
                os.close(fd)
        self.out_r = self.err_r = None
        self._open = {}


def wait_for_file(path, predicate, timeout=DEFAULT_TIMEOUT / 2):
    """Polls a file until predicate(contents) holds; answers the contents."""
    deadline = time.time() + timeout
    while True:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            data = None
        if data is not None and predicate(data):
            return data
        if time.time() >= deadline:
            return data
        time.sleep(0.01)


# --------------------------------------------------------------------------
# Stamps and records, as the rules build them

UTC = datetime.timezone.utc


def stamp_text(dt, sep=b":"):
    """yyyy-mm-dd, then ' hh<sep>nn<sep>ss' unless the time is 00:00:00."""
    text = b"%04d-%02d-%02d" % (dt.year, dt.month, dt.day)
    if (dt.hour, dt.minute, dt.second) != (0, 0, 0):
        text += b" %02d%s%02d%s%02d" % (dt.hour, sep, dt.minute, sep,
                                         dt.second)
    return text


def window_stamps(before, after, tz=UTC, sep=b":"):
    """Every stamp text the program may write for a line read between the
    two wall-clock readings (whole seconds, never rounded up)."""
    first, last = int(before // 1), int(after // 1)
    return {stamp_text(datetime.datetime.fromtimestamp(s, tz), sep)
            for s in range(first, last + 1)}


def full_record(stamp, line):
    return b'"' + stamp + b'","' + line + b'"\r\n'


def continuation_record(line):
    return b"      " + line + b'"\r\n'


def record_stamps(out):
    """The stamp of every full record in the output: the text between the
    double quote that opens a record and the next double quote."""
    stamps = []
    for piece in out.split(b"\n"):
        if piece.startswith(b'"'):
            end = piece.find(b'"', 1)
            stamps.append(piece[1:end] if end > 0 else piece[1:])
    return stamps


def expected_output(lines, stamps, first_only=False):
    """The bytes the program writes for these lines with these stamps (one
    stamp per full record)."""
    parts = []
    stamps = list(stamps)
    for i, line in enumerate(lines):
        if first_only and i > 0:
            parts.append(continuation_record(line))
        else:
            parts.append(full_record(stamps.pop(0) if stamps else b"?", line))
    return b"".join(parts)


class E2ECase(unittest.TestCase):
    """Base for the cases: a fresh working directory per test, file names
    given relative to it (so a launcher maps them like any relative path)."""

    maxDiff = 4000

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="chronoscriber-e2e-")
        self.dir = self._tmp.name
        self.addCleanup(self._tmp.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_prog(self, args=(), input=b"", **kw):
        kw.setdefault("cwd", self.dir)
        return run(args, input, **kw)

    def live(self, args=(), **kw):
        kw.setdefault("cwd", self.dir)
        proc = Live(args, **kw)
        self.addCleanup(proc.close)
        return proc

    def assertExit(self, result, code):
        self.assertEqual(result.returncode, code,
                         "exit code; stderr %r" % result.stderr[:500])

    def assertRecords(self, out, lines, stamps, first_only=False,
                      msg=None):
        """out must be exactly the records for lines; every full record's
        stamp must be one of the allowed stamp texts, and the stamps must
        not go backwards."""
        got = record_stamps(out)
        allowed = set(stamps)
        bad = [s for s in got if s not in allowed]
        self.assertEqual(bad, [], "stamps outside the allowed set %r"
                         % sorted(allowed)[:5])
        self.assertEqual(got, sorted(got), "stamps went backwards")
        want = len(lines) if not first_only else min(1, len(lines))
        self.assertEqual(len(got), want, "number of full records")
        self.assertEqual(out, expected_output(lines, got, first_only), msg)
        return got

    def assertReport(self, result, code, module=MODULE_NAME):
        self.assertExit(result, 1)
        self.assertRegex(result.stderr, error_report_pattern(code, module))


# --------------------------------------------------------------------------
# Locales for the time separator


class LocaleBuilder:
    """Builds locales into a private directory (LOCPATH) once per process.

    Each entry is either a locale glibc ships the source of ('fi_FI' with
    a charmap), or the C locale's source with its LC_TIME t_fmt replaced.
    """

    def __init__(self):
        self._dir = None
        self._built = {}       # name -> None on success, else reason

    def _root(self):
        if self._dir is None:
            self._tmp = tempfile.TemporaryDirectory(
                prefix="chronoscriber-locales-")
            self._dir = self._tmp.name
        return self._dir

    def build(self, specs):
        """specs: {name: (source, charmap, t_fmt or None)}. Compiles the
        ones not built yet, in parallel. Answers {name: reason or None}."""
        todo = {n: s for n, s in specs.items() if n not in self._built}
        if todo and not shutil.which("localedef"):
            for n in todo:
                self._built[n] = "localedef is not installed"
            todo = {}
        srcdir = "/usr/share/i18n/locales"
        procs = {}
        for name, (source, charmap, t_fmt) in todo.items():
            if t_fmt is not None:
                try:
                    with open(os.path.join(srcdir, source), "rb") as f:
                        text = f.read()
                except OSError as e:
                    self._built[name] = "no locale source %s: %s" % (source, e)
                    continue
                text, n = re.subn(rb"(?m)^t_fmt[ \t]+.*$",
                                  b't_fmt "' + t_fmt + b'"', text, count=1)
                if n != 1:
                    self._built[name] = "no t_fmt line in " + source
                    continue
                src = os.path.join(self._root(), name + ".src")
                with open(src, "wb") as f:
                    f.write(text)
            else:
                src = source
            procs[name] = subprocess.Popen(
                ["localedef", "-i", src, "-f", charmap,
                 os.path.join(self._root(), name)],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                env=dict(os.environ, LC_ALL="C"))
        for name, p in procs.items():
            try:
                out, _ = p.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                p.kill()
                out, _ = p.communicate()
            if os.path.isfile(os.path.join(self._root(), name, "LC_TIME")):
                self._built[name] = None
            else:
                self._built[name] = "localedef failed for %s: %s" % (
                    name, out.decode("utf-8", "replace")[-300:])
        return {n: self._built[n] for n in specs}

    def env(self, **overrides):
        return base_env(LOCPATH=self._root(), **overrides)


LOCALES = LocaleBuilder()
