#!/usr/bin/env python3
"""Whole schedule syncs through meldo-sync against the groupware simulator.

Needs GNU time (/usr/bin/time, installed by scripts/setup-deps).

For each size (default 1,000, 10,000 and 50,000 schedules, all within the sync window),
generates the data, starts the simulator on 127.0.0.1, runs a first full sync into an empty
PIM store and then a sync with no edits, and prints for each run the CPU time (user + system)
and the peak resident memory of meldo-sync alone (the simulator is another process), and the
schedules per CPU second.

    python3 bench/sync_bench.py [--build DIR] [--repeat N] [SIZE ...]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "groupware-sim", "tests"))

from simhelper import SimServer, run_cli  # noqa: E402


def timed_run(command, env):
    """CPU seconds and peak RSS (MB) of one meldo-sync process, its exit code and its errors.
    GNU time measures the peak: a process forked from this one would count this process's
    memory in its own peak (the pages it shares right after the fork). The CPU time comes from
    the kernel's account of the finished processes, to the microsecond (GNU time prints only
    hundredths)."""
    with tempfile.NamedTemporaryFile("r") as figures, tempfile.TemporaryFile() as errors:
        process = subprocess.Popen(["/usr/bin/time", "-o", figures.name, "-f", "%M"] + command,
                                   env=env, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        peak_kb = figures.read().split()[-1]
        errors.seek(0)
        text = errors.read().decode("utf-8", "replace")
    return usage.ru_utime + usage.ru_stime, int(peak_kb) / 1024.0, process.returncode, text


def start_account(build, tmp, name, counts, options):
    """Generates sample data with `counts` ("--schedules", N, ...), starts the simulator on it
    and points a new profile at it with `options` ((section, key, value) settings besides the
    account). Returns the simulator, then the meldo-sync command line and environment of a run
    against a new PIM store."""
    today = time.strftime("%Y-%m-%d")
    generated = run_cli("generate", "--seed-number", "1", "--today", today, *counts)
    if generated.returncode != 0:
        sys.exit(generated.stderr.decode("utf-8", "replace"))
    seed = os.path.join(tmp, "seed-%s.json" % name)
    with open(seed, "wb") as f:
        f.write(generated.stdout)
    sim = SimServer(os.path.join(tmp, "data-%s" % name), seed, fixed_time=None)
    meldo = os.path.join(build, "src", "app", "meldo-sync")
    profile = os.path.join(tmp, "profile-%s" % name)
    env = dict(os.environ)
    for section, key, value in (("Office7", "URL", sim.url + "cgi-bin/gw.cgi"),
                                ("Office7", "ID", "1"), ("Office7", "PassWord", "secret"),
                                ("Office7", "User", "yamada")) + tuple(options):
        subprocess.run([meldo, "--profile", profile, "set", section, key, value],
                       check=True, env=env, stdout=subprocess.DEVNULL)
    command = [meldo, "--profile", profile, "--store", os.path.join(tmp, "store-%s.db" % name)]
    return sim, command, env


def measure(size, build, tmp, repeat):
    sim, command, env = start_account(
        build, tmp, str(size), ("--schedules", str(size), "--todos", "0", "--addresses", "0"),
        (("Option", "ToDO", "No"), ("Option", "Address", "No"), ("Option", "Limit", "No")))
    try:
        # The first sync once; the resync, which writes nothing, several times: the figure is
        # their median (one run alone varies by a tenth on a busy machine).
        for label, runs in (("first sync", 1), ("no-change resync", repeat)):
            figures = []
            for _ in range(runs):
                cpu, rss, code, err = timed_run(command, env)
                if code != 0:
                    print("  %s failed (%d): %s" % (label, code, err.strip()))
                figures.append((cpu, rss))
            cpu = statistics.median(f[0] for f in figures)
            rss = max(f[1] for f in figures)
            spread = (" (%d runs, %.3f-%.3f s)" % (runs, min(f[0] for f in figures),
                                                   max(f[0] for f in figures))
                      if runs > 1 else "")
            print("%6d schedules, %-16s CPU %7.3f s  %8.0f schedules/CPU s  peak RSS %6.1f MB%s"
                  % (size, label, cpu, size / cpu if cpu else 0, rss, spread), flush=True)
    finally:
        sim.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--repeat", type=int, default=5, help="resyncs per size (median)")
    parser.add_argument("sizes", nargs="*", type=int)
    args = parser.parse_args()
    tmp = tempfile.mkdtemp(prefix="meldo-sync-bench-")
    try:
        for size in args.sizes or [1000, 10000, 50000]:
            measure(size, args.build, tmp, args.repeat)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
