#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A recording into a FIFO whose reader stops for a while: the program at full load (full_load,
1 ms sample interval, 1000 reports a second) records into a FIFO; the reader here takes
everything, except that after --stall-after seconds it stops reading for --stall seconds. The
sample clock must keep its rate meanwhile and every report must reach the file, in order.

    record_fifo.py FULL_LOAD [--seconds=20] [--stall-after=5] [--stall=5] [--check=1]

Prints one record for bench_table-style reading:
    record_fifo stall_s=... clock_ratio=... rows=... first=... last=... reports_in_span=...
                out_of_order=... gaps_marked=... pushed_total=... text_end_ok=...
clock_ratio is the sample ticks over the ticks a 1 ms clock owes in the measured span.
--check=1 exits with 1 unless every report from the first on is in the file, in order, with no
gap marked and the file ending with a whole line (not a figure: a report lost is a fault).
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time


def option(name, default):
    for arg in sys.argv[2:]:
        if arg.startswith("--" + name + "="):
            return float(arg.split("=", 1)[1])
    return default


def main():
    full_load = sys.argv[1]
    seconds = option("seconds", 20)
    stall_after = option("stall-after", 5)
    stall = option("stall", 5)
    check = option("check", 0) != 0
    folder = tempfile.mkdtemp(prefix="pelidron-fifo-")
    fifo = os.path.join(folder, "record.fifo")
    os.mkfifo(fifo)
    # Opened before the writer, which refuses a FIFO nobody reads.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    os.set_blocking(reader, True)
    chunks = []
    finished = threading.Event()  # the program has ended

    def read_all():
        began = time.monotonic()
        stalled = False
        while True:
            if not stalled and time.monotonic() - began >= stall_after:
                stalled = True
                time.sleep(stall)
            data = os.read(reader, 65536)
            if not data:
                # No writer: not yet there, or gone for good once the program has ended.
                if finished.is_set():
                    break
                time.sleep(0.01)
                continue
            chunks.append(data)

    thread = threading.Thread(target=read_all)
    thread.start()
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    run = subprocess.run([full_load, "--seconds=%g" % seconds, "--warmup=1", "--record=" + fifo],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    finished.set()
    thread.join()
    os.close(reader)
    os.remove(fifo)
    os.rmdir(folder)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        print("record_fifo failed=1 status=%d" % run.returncode)
        return 1
    fields = {}
    for line in run.stdout.splitlines():
        if line.startswith("load_record "):
            fields = dict(word.split("=", 1) for word in line.split()[1:])
    text = b"".join(chunks).decode()
    rows = out_of_order = gaps = 0
    first = last = None
    for line in text.splitlines():
        if line.startswith("#"):
            gaps += "missing here" in line
            continue
        if line.startswith("time_s,"):
            continue
        parts = line.split(",")
        # full_load's reports carry their sequence number in bytes 1 to 3 (channels A to C).
        seq = int(parts[1]) | int(parts[2]) << 8 | int(parts[3]) << 16
        if last is not None and seq != last + 1:
            out_of_order += 1
        if first is None:
            first = seq
        last = seq
        rows += 1
    span_seconds = float(fields.get("seconds", "nan"))
    ticks = float(fields.get("ticks", "nan"))
    # The measured span's reports are fields["reports"]; all of them, and those before and after
    # it, must be in the file.
    print("record_fifo stall_s=%g clock_ratio=%.4f rows=%d first=%s last=%s reports_in_span=%s "
          "out_of_order=%d gaps_marked=%d pushed_total=%s text_end_ok=%d" % (
              stall, ticks / (span_seconds * 1000), rows, first, last, fields.get("reports"),
              out_of_order, gaps, fields.get("pushed_total"),
              int(text.endswith("\n"))))
    complete = (rows > 0 and first == 1 and out_of_order == 0 and gaps == 0 and
                text.endswith("\n") and last >= int(fields.get("pushed_total", "0")) - 2)
    return 1 if check and not complete else 0


if __name__ == "__main__":
    sys.exit(main())
