"""The output file in trouble: removed, truncated, shared as a device or
FIFO, read as standard input, appended to by several runs at once, on a
disk that fills up mid-run.

Under a launcher such as valgrind the program runs many times slower, so
every wait here is SLOW times longer then."""

import os
import subprocess
import tempfile
import time

import harness
from harness import (SLOW, E2ECase, counting_shim, file_bytes, lines_of, numbered, record_start,
                     records, shim_counts, wait_until)


@harness.posix_only
class OutputFileTroubles(E2ECase):

    def writing(self):
        """A run writing to out.csv, which holds its first record: the run
        and the file's path."""
        out = self.path("out.csv")
        run = self.live(["out.csv"])
        run.send(b"one\n")
        wait_until(self, "the first record", lambda: file_bytes(out).endswith(b"\n"))
        return run, out

    def test_file_removed_mid_run_keeps_every_record(self):
        # The name goes, the open file stays: the run goes on writing to it,
        # and a second link shows that nothing was lost.
        run, out = self.writing()
        os.link(out, self.path("kept.csv"))
        os.unlink(out)
        run.send(b"two\n")
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(run.stderr, b"")
        self.assertFalse(os.path.exists(out))
        self.assertEqual(records(file_bytes(self.path("kept.csv"))), [b"one", b"two"])

    def mount_small_disk(self):
        mnt = tempfile.mkdtemp(dir=self.dir)
        try:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                           check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            self.skipTest("cannot mount a small tmpfs here (needs root)")
        self.addCleanup(subprocess.run, ["umount", mnt], check=True)
        return mnt

    @harness.needs("root")
    def test_disk_fills_mid_run(self):
        # Lines all at once (the records leave in big blocks) and lines in
        # bursts (each burst's records leave before the next wait).
        lines = numbered(1, 5000, 6)
        for burst in (len(lines), 1200):
            with self.subTest(burst=burst):
                mnt = self.mount_small_disk()
                run = self.live(["out.csv"], cwd=mnt)
                try:
                    for i in range(0, len(lines), burst):
                        run.send(lines[i:i + burst])
                        time.sleep(0.02 * SLOW)
                except BrokenPipeError:
                    pass
                self.assertEqual(run.finish(30 * SLOW), 1)
                self.assertRegex(run.stderr, harness.error_report_pattern(
                    harness.error_code("disk_full")))
                data = file_bytes(os.path.join(mnt, "out.csv"))
                # Every byte that fitted was written: the disk is full, and
                # holds whole records in order and the start of the next.
                self.assertEqual(os.statvfs(mnt).f_bavail, 0)
                whole = data[:data.rfind(b"\n") + 1]
                got = records(whole)
                self.assertGreater(len(got), 1000)
                self.assertEqual(got, lines_of(lines)[:len(got)])
                self.assertTrue(record_start(data[len(whole):], b"line %06d" % (len(got) + 1)))

    def test_truncated_under_the_run(self):
        # `: > log`, or logrotate's copytruncate: the next record lands at
        # the new end of the file, with no hole of NUL bytes before it.
        run, out = self.writing()
        with open(out, "r+b") as f:
            f.truncate(0)
        run.send(b"two\n")
        wait_until(self, "the second record", lambda: file_bytes(out).endswith(b"\n"))
        self.assertEqual(run.finish(10 * SLOW), 0)
        self.assertEqual(records(file_bytes(out)), [b"two"])

    def test_device_or_fifo_shared_by_two_runs(self):
        # Only a regular file is locked: two runs may write to the null
        # device or to one FIFO, as two shell redirections may.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        cat = subprocess.Popen(["cat", "fifo"], cwd=self.dir, stdout=subprocess.PIPE)
        self.addCleanup(cat.wait)
        for name in (harness.null_device(self.dir), "fifo"):
            with self.subTest(name=name):
                first = self.live([name, "/E"])
                first.send(b"first\n")
                self.assertTrue(first.wait_for(lambda r: r.stderr.endswith(b"\n"), 10 * SLOW))
                second = self.run_prog([name], b"second\n", timeout=10 * SLOW)
                self.assertExit(second, 0)
                self.assertEqual(second.stderr, b"")
                self.assertEqual(first.finish(10 * SLOW), 0)
        self.assertEqual(records(cat.communicate(timeout=10 * SLOW)[0]), [b"first", b"second"])

    def test_input_is_the_output_file(self):
        # The run would empty its own input, or read its own records for
        # ever: it is refused, and the file left as it was, whatever name
        # leads to it.
        old = b"old contents\r\n" * 50
        with open(self.path("f.csv"), "wb") as f:
            f.write(old)
        os.link(self.path("f.csv"), self.path("link.csv"))
        os.symlink("f.csv", self.path("sym.csv"))
        self.assertOwnInputRefused(["f.csv", "link.csv", "sym.csv"])


@harness.posix_only
class WritersOnOneFile(E2ECase):
    """Runs appending to one file (`>>`): every write holds whole records,
    so none is torn by another run's writes."""

    def test_appending_runs_keep_records_whole(self):
        # Another run's write lands inside a torn record only now and then:
        # the shim sees every write that ends inside a record.
        count = 30000
        tags = (b"A", b"B", b"C")
        out = self.path("all.csv")
        shim = counting_shim(self)
        for tag in tags:
            # Lines of 20 bytes: the records of one read of input fill
            # more than a block, and the block fills up inside a line.
            with open(self.path(tag.decode()), "wb") as f:
                f.write(b"".join(b"%s%07d............\n" % (tag, i) for i in range(count)))
        # Each run waits at a gate, a line on a pipe, so that all write at
        # once.
        gate_r, gate_w = os.pipe()
        prefix = ["sh", "-c", 'read go <&%d && exec "$@"' % gate_r, "sh"]
        runs = []
        for tag in tags:
            counts = self.path(tag.decode() + ".counts")
            env = harness.base_env(LD_PRELOAD=shim, FAULT_COUNTS=counts)
            with open(self.path(tag.decode()), "rb") as src, open(out, "ab") as dst:
                runs.append(self.live([], stdin=src, stdout=dst, prefix=prefix, env=env,
                                      pass_fds=(gate_r,)))
        os.close(gate_r)
        os.write(gate_w, b"\n" * len(tags))
        os.close(gate_w)
        for run in runs:
            self.assertEqual(run.finish(60 * SLOW), 0, run.stderr)
        lines = records(file_bytes(out))
        for tag in tags:
            mine = [l for l in lines if l.startswith(tag)]
            self.assertEqual(mine, [b"%s%07d............" % (tag, i) for i in range(count)])
            counted = shim_counts(self.path(tag.decode() + ".counts"))
            self.assertEqual(counted["torn"], 0, "writes ending inside a record")
            # Each read comes after at most one write, of what was pending:
            # more writes mean that blocks filled up between reads.
            self.assertGreater(counted["writes"], counted["reads"], counted)
