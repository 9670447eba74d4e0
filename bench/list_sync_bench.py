#!/usr/bin/env python3
"""Whole ToDo and address syncs through meldo-sync against the groupware simulator.

Needs GNU time (/usr/bin/time, installed by scripts/setup-deps).

For each size (default 5,000 ToDos and 5,000 addresses), generates the data, starts the
simulator on 127.0.0.1, runs a first full sync into an empty PIM store and then a sync with no
edits, and prints for each run the CPU time (user + system) and the peak resident memory of
meldo-sync alone, the records per CPU second, and the run's summary lines (the resync must
write nothing).

    python3 bench/list_sync_bench.py [--build DIR] [SIZE ...]
"""

import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from sync_bench import start_account, timed_run  # noqa: E402


def measure(size, build, tmp):
    sim, command, env = start_account(
        build, tmp, str(size),
        ("--schedules", "0", "--todos", str(size), "--addresses", str(size)),
        (("Option", "Schedule", "No"), ("Option", "Limit", "No")))
    try:
        for label in ("first sync", "no-change resync"):
            with tempfile.NamedTemporaryFile("r") as summary:
                cpu, rss, code, err = timed_run(
                    ["sh", "-c", 'exec "$0" "$@" > ' + summary.name] + command, env)
                lines = [line.strip() for line in summary.read().splitlines()
                         if line.startswith(("ToDos:", "Addresses:"))]
            if code != 0:
                print("  %s failed (%d): %s" % (label, code, err.strip()))
            print("%5d ToDos + %5d addresses, %-16s CPU %6.2f s  %8.0f records/CPU s  "
                  "peak RSS %6.1f MB" % (size, size, label, cpu,
                                         2 * size / cpu if cpu else 0, rss), flush=True)
            for line in lines:
                print("    " + line)
    finally:
        sim.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("sizes", nargs="*", type=int)
    args = parser.parse_args()
    tmp = tempfile.mkdtemp(prefix="meldo-list-bench-")
    try:
        for size in args.sizes or [5000]:
            measure(size, args.build, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
