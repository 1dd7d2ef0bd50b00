"""Writes and waits interrupted by signals that are no stop request (a
stop and continue, a handler installed without SA_RESTART): what they cut
short is finished, and nothing is lost.

Under a launcher such as valgrind the program runs many times slower, so
every wait here is SLOW times longer then."""

import os
import signal
import threading
import time

import harness
from harness import (SLOW, E2ECase, counting_shim, lines_of, numbered, records, shim_counts,
                     stamp_lines)


@harness.posix_only
class InterruptedWrites(E2ECase):
    """Writes cut short or interrupted by signals are finished, not lost:
    standard output and error go to pipes drained slowly, so the program
    spends its time blocked in writes, where a stream of signals lands."""

    # Some 1.2 MB of records and stamps, drained slowly: over a hundred
    # blocked writes for the signals to land in.
    LINES = 20000

    def pestered_run(self, signaller, env=None, handler_ready=False):
        data = numbered(1, self.LINES, 6)
        run = self.live(["/E"], env=env, read_size=4096, read_pause=0.001)
        done = threading.Event()

        def pester():
            # The shim's handler is in place once main() has run, which any
            # output shows; a signal before that would end the run.
            while handler_ready and not run.received and not done.is_set():
                time.sleep(0.001)
            while not done.is_set():
                try:
                    signaller(run.proc.pid)
                except ProcessLookupError:
                    return
                time.sleep(0.0005)

        def feed():
            try:
                for i in range(0, len(data), 1 << 19):
                    run.send(data[i:i + (1 << 19)])
                # Then idle, the input still open, so that a wait for input
                # is interrupted too: once nearly every record is out, the
                # program has read everything and waits.
                deadline = time.monotonic() + 300 * SLOW
                while run.received < self.LINES * 56 and time.monotonic() < deadline:
                    time.sleep(0.01)
                time.sleep(0.3 * SLOW)
            except BrokenPipeError:
                pass

        pesterer = threading.Thread(target=pester, daemon=True)
        feeder = threading.Thread(target=feed, daemon=True)
        pesterer.start()
        feeder.start()
        try:
            feeder.join(300 * SLOW)
            code = run.finish(300 * SLOW)
        finally:
            done.set()
            pesterer.join()
        self.assertEqual(code, 0, run.stderr[-300:])
        self.assertEqual(records(run.stdout), lines_of(data))
        self.assertEqual(stamp_lines(run.stderr), self.LINES)

    def test_stop_and_continue(self):
        # A stopped writer comes back from a half-done pipe write with a
        # short count.
        def stop_continue(pid):
            os.kill(pid, signal.SIGSTOP)
            os.kill(pid, signal.SIGCONT)
        self.pestered_run(stop_continue)

    def test_signal_with_a_handler(self):
        # A handler installed without SA_RESTART: a write interrupted before
        # any byte fails with EINTR, one interrupted later comes back short.
        counts = self.path("counts")
        env = harness.base_env(LD_PRELOAD=counting_shim(self), FAULT_COUNTS=counts)
        self.pestered_run(lambda pid: os.kill(pid, signal.SIGUSR1), env, handler_ready=True)
        counted = shim_counts(counts)
        if harness.LAUNCHER:
            # valgrind and the like deliver signals at moments of their own
            # choosing: that nothing was lost is all that can be asked.
            return
        # The run must really have met what this test is about.
        self.assertGreater(counted["interrupted"], 0, "no write failed with EINTR")
        self.assertGreater(counted["shortened"], 0, "no write came back short")
        self.assertGreater(counted["waits"], 0, "no wait for input was interrupted")
