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
import fcntl
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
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

# Under a launcher every start also starts (or wakes) the emulator or
# valgrind, which takes seconds of its own on a busy machine.
DEFAULT_TIMEOUT = 30.0 if LAUNCHER else 10.0

# Under a launcher (valgrind, wine) the program runs many times slower: the
# waits of the cases that drive it hard are this many times longer then.
SLOW = 10 if LAUNCHER else 1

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


def error_report_pattern(code, module=MODULE_NAME, message=None):
    """The whole of standard error after a failure with this code (or with
    this message, where the wording is not the code's own)."""
    msg = message or error_message(code)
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
# Tools the cases may need
#
# A case that needs a tool the machine may lack says so with @needs(tool).
# Without the tool it is skipped, the reason naming the tool; run_module.py
# reads the mark to give such cases a CTest entry of their own.


def libfaketime():
    """The preload library itself. Using it directly, not through the
    faketime wrapper, avoids the wrapper's named semaphore, which collides
    with one left behind by an earlier run that was killed."""
    for d in ("/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/faketime",
              "/usr/local/lib/faketime"):
        path = os.path.join(d, "libfaketime.so.1")
        if os.path.exists(path):
            clear_faketime_leftovers()
            return path
    return None


FAKETIME_SHARED = re.compile(r"^(?:faketime_shm_|sem\.faketime_sem_)(\d+)$")


def clear_faketime_leftovers(shm="/dev/shm"):
    """The library, too, makes a shared counter named by the process id, and
    only a process that exits normally removes its own: one killed by a
    signal leaves it behind. A later process given that id cannot make its
    counter and then answers the real time where an increment ("i0.5") was
    asked for. The counters of processes no longer running are removed."""
    try:
        names = os.listdir(shm)
    except OSError:
        return
    for name in names:
        m = FAKETIME_SHARED.match(name)
        if m and not process_exists(int(m.group(1))):
            try:
                os.unlink(os.path.join(shm, name))
            except OSError:
                pass


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:
        pass
    return True


WINRUN = os.environ.get("CHRONOSCRIBER_WINRUN", "")

TOOLS = {
    "faketime": lambda: libfaketime() is not None or shutil.which("faketime"),
    "localedef": lambda: shutil.which("localedef"),
    "ping": lambda: shutil.which("ping"),
    "sqlite3": lambda: shutil.which("sqlite3"),
    "jq": lambda: shutil.which("jq"),
    # Mounting a small file system of its own.
    "root": lambda: hasattr(os, "geteuid") and os.geteuid() == 0
    and shutil.which("mount"),
    # Tracing the program's system calls.
    "strace": lambda: shutil.which("strace") and subprocess.run(
        ["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0,
    # The Windows build and its helper (CHRONOSCRIBER_WINRUN).
    "winrun": lambda: WINRUN and UNDER_WINE,
}


def needs(*tools):
    """Marks a case or a class of cases as needing these tools."""
    missing = [t for t in tools if not TOOLS[t]()]

    def mark(case):
        case.e2e_needs = frozenset(tools)
        if missing:
            return unittest.skip("needs " + ", ".join(missing))(case)
        return case
    return mark


def case_needs(case):
    """The tools a loaded case needs, from its method's and class's marks."""
    method = getattr(case, case._testMethodName, None)
    return (getattr(method, "e2e_needs", frozenset())
            | getattr(type(case), "e2e_needs", frozenset()))


def loopback_ping(count):
    """What `ping -c count 127.0.0.1` prints, run for real; the case is
    skipped where ping cannot run (under wine the POSIX ping would)."""
    ping = shutil.which("ping")
    if not ping or UNDER_WINE:
        raise unittest.SkipTest("no ping to run here")
    p = subprocess.run([ping, "-c", str(count), "-i", "0.2", "-W", "2",
                        "127.0.0.1"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=base_env(), timeout=30)
    if p.returncode != 0 or b"time=" not in p.stdout:
        raise unittest.SkipTest("ping does not work here: %r"
                                % p.stderr[:200])
    return p.stdout


def strace_prefix(log, *options):
    """strace writing to log, with options. LeakSanitizer cannot run under
    ptrace: a sanitized build is traced with its leak check off."""
    asan = os.environ.get("ASAN_OPTIONS")
    env = ["-E", "ASAN_OPTIONS=%s:detect_leaks=0" % asan] if asan else []
    return ["strace", "-o", log] + list(options) + env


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
# Environment and command lines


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


# Starting the Windows build as Windows itself would. A launcher from the
# host hands wine a list of arguments, which wine turns into a command line
# by its own quoting and escaping, and it cannot start a program without a
# standard input handle or send Ctrl-C. winrun, a small Windows program
# built beside the .exe, does these.

# What a console program ended by Ctrl-C exits with; the host sees its low
# byte.
STATUS_CONTROL_C_EXIT = 0xC000013A


def windows_path(path):
    """The name wine's drive Z: gives a host path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def winrun_command(cmdline=None, env=None, no_stdin=False, ctrl_c=None):
    """The command and environment that start the program with exactly
    cmdline as its command line (by default its own quoted name); with
    no_stdin it has no standard input handle; with ctrl_c (a host path),
    Ctrl-C is sent once that file exists."""
    env = dict(env or base_env())
    env["WINRUN_CMDLINE"] = (cmdline if cmdline is not None
                             else '"%s"' % windows_path(PROGRAM))
    if no_stdin:
        env["WINRUN_NO_STDIN"] = "1"
    if ctrl_c:
        env["WINRUN_CTRL_C"] = windows_path(ctrl_c)
    return LAUNCHER + [WINRUN, windows_path(PROGRAM)], env


# --------------------------------------------------------------------------
# Running the program
#
# Program is the one driver: every start of the program (and of winrun)
# goes through it, so every child starts with the stop signals at their
# defaults whatever the suite itself was started with.

PIPE = subprocess.PIPE
HOLD = object()    # run()'s stdin: a pipe kept open (never at its end)
CLOSED = object()  # a standard descriptor not open at all in the child
HANDED = object()  # a pipe whose other end the case takes (take_end) to
                   # hand on to another process or to read as it likes
TERMINAL = object()  # a pseudo-terminal in raw mode, read like a pipe; the
                     # outputs given TERMINAL share one

STOP_SIGNALS = tuple(getattr(signal, name) for name in
                     ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name))


def set_non_blocking(fd):
    flags = fcntl.fcntl(fd, fcntl.F_GETFL)
    fcntl.fcntl(fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)


def _terminal():
    """A pseudo-terminal that passes bytes as written (no CR added to LF):
    (master, slave)."""
    import tty
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave


class Program:
    """A running program. Each standard stream is PIPE (the case writes
    standard input with send() or feed(); each output is collected by a
    reader thread of its own), TERMINAL (outputs only), HANDED, CLOSED, or a
    file object or descriptor to use as it is.

    ignored    stop signals the child starts with ignored, as nohup or a
               shell's background job hands them on (all others: default)
    read_size, read_pause   with a pause, a reader that drains slowly
    non_blocking   the streams (0, 1, 2) whose handles the child gets in
               non-blocking mode, as some parents leave them
    process_group, pass_fds   as for subprocess.Popen
    """

    def __init__(self, cmd, *, cwd, env=None, stdin=PIPE, stdout=PIPE,
                 stderr=PIPE, preexec_fn=None, ignored=(), read_size=65536,
                 read_pause=0, non_blocking=(), process_group=None,
                 pass_fds=()):
        streams = (stdin, stdout, stderr)
        closed = [fd for fd, s in enumerate(streams) if s is CLOSED]
        pipes = [os.pipe() if s in (PIPE, HANDED) else None for s in streams]
        term = _terminal() if TERMINAL in streams else None

        def child():
            for sig in STOP_SIGNALS:
                signal.signal(sig, signal.SIG_IGN if sig in ignored
                              else signal.SIG_DFL)
            for fd in closed:
                os.close(fd)
            if preexec_fn:
                preexec_fn()

        ends = []           # what the child gets
        for fd, (s, p) in enumerate(zip(streams, pipes)):
            if p:
                ends.append(p[0] if fd == 0 else p[1])
            elif s is TERMINAL:
                ends.append(term[1])
            else:
                ends.append(subprocess.DEVNULL if s is CLOSED else s)
        for fd in non_blocking:
            set_non_blocking(ends[fd])
        group = {} if process_group is None else {
            "process_group": process_group}
        try:
            self.proc = subprocess.Popen(cmd, cwd=cwd, env=env or base_env(),
                                         stdin=ends[0], stdout=ends[1],
                                         stderr=ends[2], preexec_fn=child,
                                         pass_fds=pass_fds, **group)
        finally:
            for p, end in zip(pipes, ends):
                if p:
                    os.close(end)
            if term:
                os.close(term[1])
        self.in_w = pipes[0][1] if stdin is PIPE else None
        self._handed = {fd: p[1] if fd == 0 else p[0]
                        for fd, (s, p) in enumerate(zip(streams, pipes))
                        if s is HANDED}
        self._out = bytearray()
        self._err = bytearray()
        self._readers = []
        self._fds = []
        self._feeder = None
        sources = [(pipes[1][0] if stdout is PIPE else None, self._out),
                   (pipes[2][0] if stderr is PIPE else None, self._err)]
        if term:
            sources.append((term[0],
                            self._out if stdout is TERMINAL else self._err))
        for fd, buf in sources:
            if fd is not None:
                self._fds.append(fd)
                self._readers.append(self._reader(fd, buf, read_size,
                                                  read_pause))

    def _reader(self, fd, buf, size, pause):
        def loop():
            while True:
                try:
                    chunk = os.read(fd, size)
                except OSError:     # a terminal whose other side closed
                    return
                if not chunk:
                    return
                buf.extend(chunk)
                if pause:
                    time.sleep(pause)
        t = threading.Thread(target=loop, daemon=True)
        t.start()
        return t

    @property
    def received(self):
        """Bytes read so far from either output."""
        return len(self._out) + len(self._err)

    @property
    def stdout(self):
        return bytes(self._out)

    @property
    def stderr(self):
        return bytes(self._err)

    def send(self, data):
        """Writes all of data to standard input (BrokenPipeError once the
        program has closed it or gone)."""
        view = memoryview(data)
        while view:
            if self.in_w is None:
                raise BrokenPipeError("standard input already closed")
            view = view[os.write(self.in_w, view):]

    def feed(self, data):
        """Writes data to standard input from a thread of its own, then
        closes it; a program that has stopped reading ends the feeding."""
        fd, self.in_w = self.in_w, None

        def loop():
            try:
                view = memoryview(data)
                while view:
                    view = view[os.write(fd, view[:1 << 16]):]
            except OSError:
                pass
            finally:
                os.close(fd)
        self._feeder = threading.Thread(target=loop, daemon=True)
        self._feeder.start()

    def take_end(self, fd):
        """The case's end of the HANDED pipe of stream fd, now the case's
        to close."""
        return self._handed.pop(fd)

    def close_input(self):
        if self.in_w is not None:
            fd, self.in_w = self.in_w, None
            os.close(fd)

    def running(self):
        return self.proc.poll() is None

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT / 2):
        """Waits until predicate(self) holds; False on timeout."""
        deadline = time.monotonic() + timeout
        while not predicate(self):
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.005)
        return True

    def linger(self, seconds):
        """Lets the output of the given time come in."""
        time.sleep(seconds)

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the end of the run, input left as it is; answers the
        exit code. A run that does not end is killed. Its output may still
        be on the way: finish() collects it to the end."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.close()
            raise AssertionError(
                "program did not finish within %.0f s; %r; stdout %r; stderr "
                "%r" % (timeout, self.proc.args, self.stdout[:300],
                        self.stderr[:300]))

    def finish(self, timeout=DEFAULT_TIMEOUT):
        """Closes the input; answers the exit code once the run is over and
        its output all in."""
        deadline = time.monotonic() + timeout
        self.close_input()
        code = self.wait(timeout)
        for t in self._readers:
            t.join(max(0.1, deadline - time.monotonic()))
            if t.is_alive():
                raise AssertionError("the output stayed open after the end "
                                     "of %r" % (self.proc.args,))
        return code

    def close(self):
        """Ends what is left: input closed, the process killed if it still
        runs, the readers gone."""
        self.close_input()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in self._handed.values():
            os.close(fd)
        self._handed = {}
        for t in self._readers + [self._feeder] * bool(self._feeder):
            t.join(5)
        for fd in self._fds:
            if not any(t.is_alive() for t in self._readers):
                os.close(fd)
        self._fds = []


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


def run(args=(), input=b"", *, cwd, stdin=None, stdout=PIPE, prefix=(),
        program=None, timeout=DEFAULT_TIMEOUT, **kw):
    """Runs the program once and collects its streams.

    input   bytes fed through a pipe that is then closed (unless stdin given)
    stdin   HOLD, CLOSED, or a file object / descriptor to use instead
    stdout, stderr, and the rest as for Program
    """
    before = time.time()
    p = Program(command(args, program, prefix), cwd=cwd,
                stdin=PIPE if stdin in (None, HOLD) else stdin,
                stdout=PIPE if stdout is None else stdout, **kw)
    try:
        if stdin is None:
            try:
                p.send(input)
            except BrokenPipeError:
                pass    # the program stopped reading; its streams tell why
        elif stdin is HOLD:
            p.wait(timeout)     # the input open for as long as the run lasts
        code = p.finish(timeout)
    finally:
        p.close()
    return Result(code, p.stdout, p.stderr, before, time.time())


def file_bytes(path):
    """A file's contents; nothing for a file that is not there (yet)."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def wait_for_file(path, predicate, timeout=DEFAULT_TIMEOUT / 2):
    """Polls a file until predicate(contents) holds; answers the contents
    (None for a file that never came)."""
    deadline = time.monotonic() + timeout
    while True:
        data = file_bytes(path) if os.path.exists(path) else None
        if data is not None and predicate(data):
            return data
        if time.monotonic() >= deadline:
            return data
        time.sleep(0.01)


# --------------------------------------------------------------------------
# For the cases that drive the program hard: numbered lines, waits that fail
# the case, limits for the child, and a shim that counts what its system
# calls met


def numbered(first, last, width=0):
    """The lines 'line n' for n from first to last, n zero-padded to width."""
    return b"".join(b"line %0*d\n" % (width, i) for i in range(first, last + 1))


def lines_of(data):
    """The lines of data, which ends with an LF, without their LFs."""
    return data.split(b"\n")[:-1]


def wait_until(case, what, predicate, timeout=10):
    """Polls until predicate() holds; the case fails after timeout seconds
    (SLOW times as long under a launcher)."""
    deadline = time.monotonic() + timeout * SLOW
    while not predicate():
        if time.monotonic() > deadline:
            case.fail("timed out waiting for " + what)
        time.sleep(0.01)


def file_size(path):
    """A file's size; 0 for a file that is not there (yet)."""
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


def limit_file_size(limit):
    """A preexec_fn that limits the size of any file the child writes."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def counting_shim(case):
    """The counting shim (counting_shim.c) built into the case's folder, for
    LD_PRELOAD; the case is skipped without a C compiler."""
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not cc:
        case.skipTest("no C compiler for the counting shim")
    lib = case.path("shim.so")
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "counting_shim.c")
    subprocess.run([cc, "-shared", "-fPIC", "-O2", "-o", lib, src, "-ldl"], check=True)
    return lib


def shim_counts(path):
    """What the shim counted in a run, by name."""
    return {name.decode(): int(n) for name, n in
            (line.split() for line in file_bytes(path).splitlines())}


# --------------------------------------------------------------------------
# Stamps and records: the grammar, and building them as the rules do

UTC = datetime.timezone.utc

# A stamp in the C locale: the date, then the time unless it is 00:00:00.
# Every layout: the date alone, or with the time, which may be ISO 8601
# (T, and an offset or Z), with a fraction (/S).
STAMP = (rb"\d{4}-\d\d-\d\d(?:[ T]\d\d:\d\d:\d\d(?:\.\d{1,9})?"
         rb"(?:Z|[+-]\d\d:\d\d(?::\d\d)?)?)?")
# A line never holds CR or LF: the program drops every CR and ends a line
# at LF. The patterns take a line as any bytes but LF, which a long line
# matches many times faster than a class of two, and the CR is looked for
# after the match.
_FULL = rb'"(' + STAMP + rb')","(.*)"\r\n'
_RECORD = re.compile(_FULL + rb'|      (.*)"\r\n')
# /E stamps and records on one stream (a terminal): each stamp right
# before its record.
_ECHOED = re.compile(rb"(" + STAMP + rb")\r\n" + _FULL)


def split_records(data):
    """(stamp, line) for every whole record at the front of data, stamp None
    for a /F continuation record; and the bytes after the last of them."""
    got = []
    pos = 0
    while True:
        m = _RECORD.match(data, pos)
        record = m and ((m.group(1), m.group(2)) if m.group(1) is not None
                        else (None, m.group(3)))
        if not m or b"\r" in record[1]:
            return got, data[pos:]
        got.append(record)
        pos = m.end()


def parse_records(data):
    """(stamp, line) for every record in data, stamp None for a /F
    continuation record; data must hold nothing but whole records."""
    got, rest = split_records(data)
    if rest:
        raise AssertionError("no whole record at byte %d: %r"
                             % (len(data) - len(rest), rest[:80]))
    return got


def parse_echoed(data):
    """(stamp, line) for every record of data, a stream where each record
    follows its /E stamp; each echoed stamp must be its record's."""
    got = []
    pos = 0
    while pos < len(data):
        m = _ECHOED.match(data, pos)
        if not m or b"\r" in m.group(3):
            raise AssertionError("no stamp and its record at byte %d: %r"
                                 % (pos, data[pos:pos + 80]))
        if m.group(1) != m.group(2):
            raise AssertionError("echoed stamp %r, record's %r"
                                 % (m.group(1), m.group(2)))
        got.append((m.group(2), m.group(3)))
        pos = m.end()
    return got


def record_start(data, line):
    """True when data is the start of a full record of line in the plain
    layout, cut short (nothing counts): what a write cut off leaves."""
    for stamp in (b"dddd-dd-dd dd:dd:dd", b"dddd-dd-dd"):
        template = b'"' + stamp + b'","' + line + b'"\r\n'
        if len(data) < len(template) and all(
                have == want or (1 <= i <= len(stamp) and want == ord("d")
                                 and 0x30 <= have <= 0x39)
                for i, (have, want) in enumerate(zip(data, template))):
            return True
    return False


def records(data):
    """The lines of data, which must hold nothing but whole full records."""
    got = parse_records(data)
    if any(stamp is None for stamp, _ in got):
        raise AssertionError("a continuation record: %r" % data[:200])
    return [line for _, line in got]


def record_stamps(out):
    """The stamp of every full record in the output."""
    return [stamp for stamp, _ in parse_records(out) if stamp is not None]


def stamp_lines(data):
    """How many echoed stamps data holds; it must hold nothing else."""
    if not re.fullmatch(rb"(?:" + STAMP + rb"\r\n)*", data):
        raise AssertionError("not only stamp lines: %r" % data[:200])
    return data.count(b"\n")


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


def stamp_instant(stamp, tz=UTC):
    """Seconds since 1970 a stamp names: an ISO 8601 stamp (/I) by its own
    offset, any other (plain or /S, with ':') as a time in tz."""
    text = stamp.decode("ascii")
    if "T" not in text:
        text = text.replace(" ", "T") if " " in text else text + "T00:00:00"
        return datetime.datetime.fromisoformat(text).replace(
            tzinfo=tz).timestamp()
    return datetime.datetime.fromisoformat(text).timestamp()


def full_record(stamp, line):
    return b'"' + stamp + b'","' + line + b'"\r\n'


def continuation_record(line):
    return b"      " + line + b'"\r\n'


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


# The usage text, /H and --help alike.
USAGE = b"".join(line + b"\r\n" for line in [
    b"Usage: Chronoscriber  [OutFileName] [/switches]",
    b"Inserts timestamps at start of lines piped into this program",
    b"/P Ping Mode - parses ping command",
    b"/Xn Parses out only token n from input line",
    b"/Tn Trims off first n characters of input line or token",
    b"/F Only timestamp first line, then indent the rest",
    b"/E Also write timestamp to STDERR (usually screen unless redirected)",
])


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

    def live(self, args=(), *, prefix=(), program=None, **kw):
        """The program running, with pipes for its streams by default."""
        return self.start(command(args, program, prefix), **kw)

    def start(self, cmd, **kw):
        kw.setdefault("cwd", self.dir)
        proc = Program(cmd, **kw)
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

    def assertOwnInputRefused(self, names):
        """Each name leads to f.csv, which is standard input too: every run
        is refused before it touches the file."""
        with open(self.path("f.csv"), "rb") as f:
            held = f.read()
        for name in names:
            with self.subTest(name=name):
                with open(self.path("f.csv"), "rb") as stdin:
                    r = self.run_prog([name], stdin=stdin)
                self.assertReport(r, 5)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(file_bytes(self.path("f.csv")), held)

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
