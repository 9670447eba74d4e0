#!/usr/bin/env python3
"""What one schedule.sync call costs the groupware simulator at different amounts of data.

For each size (default 1,000 and 50,000 schedules) generates the data, starts the simulator
on 127.0.0.1 and times single-item calls: a new entry, and a change of an existing one. Each
figure is the median of ROUNDS calls, as the client sees it (request to answer).

    python3 bench/groupware_sim_sync_bench.py [SIZE ...]
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                                "groupware-sim", "tests"))

from simhelper import SimServer, auth_param, call_document, loads, run_cli, writer_item  # noqa

ROUNDS = 21
TODAY = 1282262400  # 2010-08-20T00:00:00Z, the day the data are generated around


def timed(sim, items):
    document = call_document("schedule.sync", auth_param(False, when=TODAY), items)
    start = time.perf_counter()
    answer = loads(sim.raw_call(document))
    elapsed = time.perf_counter() - start
    assert len(answer) == len(items), answer
    return elapsed, answer


def measure(size, tmp):
    generated = run_cli("generate", "--seed-number", "1", "--today", "2010-08-20",
                        "--schedules", str(size), "--todos", "0", "--addresses", "0")
    if generated.returncode != 0:
        sys.exit(generated.stderr.decode("utf-8", "replace"))
    seed = os.path.join(tmp, "seed-%d.json" % size)
    with open(seed, "wb") as f:
        f.write(generated.stdout)
    sim = SimServer(os.path.join(tmp, "data-%d" % size), seed, fixed_time=TODAY)
    try:
        entries, changes = [], []
        for n in range(ROUNDS):
            elapsed, answer = timed(sim, [writer_item(
                "entry", "100", type="normal", event="会議", detail="計測 %d" % n,
                setDate="2010-08-23", setTime="10:00:00", endTime="11:00:00", private="0")])
            entries.append(elapsed)
            elapsed, _ = timed(sim, [writer_item(
                "modify", "100", id=answer[0]["id"], type="normal", event="会議",
                detail="計測 %d（変更）" % n, setDate="2010-08-24", setTime="10:00:00",
                endTime="11:00:00", private="0")])
            changes.append(elapsed)
        print("%6d schedules: entry %.1f ms, modify %.1f ms (median of %d)"
              % (size, statistics.median(entries) * 1000, statistics.median(changes) * 1000,
                 ROUNDS))
    finally:
        sim.stop()


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [1000, 50000]
    tmp = tempfile.mkdtemp(prefix="gwsim-sync-bench-")
    try:
        for size in sizes:
            measure(size, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
