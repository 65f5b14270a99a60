#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Soak: the program at full load for a long time, watched from outside.

    soak.py FULL_LOAD [--minutes N] [--every S] [--warmup S] [--csv FILE]

Runs FULL_LOAD (bench/full_load: the real window at a 1 ms interval, 1000 reports a second
through the real HID library) with --plain for N minutes (default 60) and samples the process
every S seconds (default 60) from /proc: resident memory (VmRSS, and its anonymous part),
CPU per wall second since the last sample (whole process; the GUI thread alone), open
descriptors and threads. Sampling from outside keeps the process exactly as full_load runs it.

Prints one record per sample and a summary, in the benchmarks' format (bench_support.h):
    soak_sample minute=1.00 rss_kib=... anon_kib=... cpu_pct=... cpu_gui_pct=... fds=... threads=...
    soak minutes=... rss_first_kib=... rss_last_kib=... rss_growth_kib=... ...
followed by full_load's own record for the whole run. With --csv the samples also go to FILE
(bench/soak.gp draws it). The process CPU includes full_load's feeder thread, which stands for
the board; full_load's closing record gives its share (cpu_feeder_pct) over the whole run.
"""
import argparse
import os
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(stat_path):
    """utime + stime from a /proc stat file, in clock ticks; None when the task is gone."""
    try:
        with open(stat_path) as f:
            text = f.read()
    except OSError:
        return None
    # The command name (field 2) may hold spaces and parentheses: split after its last ')'.
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def sample(pid):
    process = cpu_ticks(f"/proc/{pid}/stat")
    gui = cpu_ticks(f"/proc/{pid}/task/{pid}/stat")  # the main thread is the GUI thread
    if process is None or gui is None:
        return None
    try:
        return {
            "t": time.monotonic(),
            "cpu": process,
            "gui": gui,
            "rss_kib": status_kib(pid, "VmRSS"),
            "anon_kib": status_kib(pid, "RssAnon"),
            "fds": len(os.listdir(f"/proc/{pid}/fd")),
            "threads": len(os.listdir(f"/proc/{pid}/task")),
        }
    except OSError:
        return None


def main():
    parser = argparse.ArgumentParser(description="full_load for a long time, sampled from /proc")
    parser.add_argument("full_load", help="path of the full_load benchmark program")
    parser.add_argument("--minutes", type=float, default=60, help="length of the run (default 60)")
    parser.add_argument("--every", type=float, default=60, help="seconds between samples (default 60)")
    # full_load opens the board (well under a second) before its warm-up starts; the first
    # sample is taken after the warm-up, so that it shows the program running, not starting.
    parser.add_argument("--warmup", type=float, default=10,
                        help="seconds before the first sample (default 10)")
    parser.add_argument("--csv", help="also write the samples to this file")
    args = parser.parse_args()
    if args.minutes <= 0 or args.every <= 0 or args.warmup < 0:
        parser.error("--minutes and --every must be greater than 0, --warmup at least 0")
    if not os.access(args.full_load, os.X_OK):
        parser.error(f"{args.full_load} is not an executable program (build bench/full_load first)")
    csv = None
    if args.csv:
        try:
            csv = open(args.csv, "w")
        except OSError as e:
            parser.error(f"cannot write {args.csv}: {e.strerror}")

    span = args.minutes * 60
    count = max(1, round(span / args.every))
    # full_load's own span is a little longer than the sampled one, so the last sample still
    # finds it running.
    child = subprocess.Popen(
        [args.full_load, "--plain", f"--warmup={args.warmup:g}", f"--seconds={span + 2:g}"],
        stdout=subprocess.PIPE, text=True)
    start = time.monotonic()
    samples = []
    for k in range(count + 1):
        due = start + args.warmup + k * span / count
        while time.monotonic() < due:
            if child.poll() is not None:
                break
            time.sleep(min(1.0, max(0.0, due - time.monotonic())))
        s = sample(child.pid) if child.poll() is None else None
        if s is None:
            break
        if samples:
            previous = samples[-1]
            wall = s["t"] - previous["t"]
            s["cpu_pct"] = 100 * (s["cpu"] - previous["cpu"]) / TICKS / wall
            s["cpu_gui_pct"] = 100 * (s["gui"] - previous["gui"]) / TICKS / wall
        else:
            s["cpu_pct"] = s["cpu_gui_pct"] = float("nan")
        s["minute"] = (s["t"] - start - args.warmup) / 60
        samples.append(s)
        line = (f"soak_sample minute={s['minute']:.2f} rss_kib={s['rss_kib']} "
                f"anon_kib={s['anon_kib']} cpu_pct={s['cpu_pct']:.2f} "
                f"cpu_gui_pct={s['cpu_gui_pct']:.2f} fds={s['fds']} threads={s['threads']}")
        print(line, flush=True)
        if csv:
            if k == 0:
                csv.write("minute,rss_kib,anon_kib,cpu_pct,cpu_gui_pct,fds,threads\n")
            csv.write(f"{s['minute']:.3f},{s['rss_kib']},{s['anon_kib']},{s['cpu_pct']:.3f},"
                      f"{s['cpu_gui_pct']:.3f},{s['fds']},{s['threads']}\n")
            csv.flush()

    out, _ = child.communicate()
    if child.returncode != 0 or len(samples) < count + 1:
        sys.stderr.write(f"soak: {args.full_load} ended with status {child.returncode} after "
                         f"{len(samples)} of {count + 1} samples\n")
        return 1
    first, last = samples[0], samples[-1]
    busy = [s["cpu_pct"] for s in samples[1:]]
    print(f"soak minutes={last['minute']:.2f} samples={len(samples)} "
          f"rss_first_kib={first['rss_kib']} rss_last_kib={last['rss_kib']} "
          f"rss_growth_kib={last['rss_kib'] - first['rss_kib']} "
          f"rss_max_kib={max(s['rss_kib'] for s in samples)} "
          f"anon_growth_kib={last['anon_kib'] - first['anon_kib']} "
          f"cpu_min_pct={min(busy):.2f} cpu_max_pct={max(busy):.2f} "
          f"cpu_mean_pct={sum(busy) / len(busy):.2f} "
          f"fds_first={first['fds']} fds_last={last['fds']} "
          f"threads_first={first['threads']} threads_last={last['threads']}")
    sys.stdout.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
