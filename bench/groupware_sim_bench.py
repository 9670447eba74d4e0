#!/usr/bin/env python3
"""How fast the groupware simulator serves a large schedule.getDatas.

Generates COUNT schedules (default 10,000), starts the simulator on 127.0.0.1, asks for all
of them a few times and prints the time of each answer and its size.

    python3 bench/groupware_sim_bench.py [COUNT]
"""

import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                                "groupware-sim", "tests"))

from simhelper import SimServer, auth_param, call_document, loads, range_param, run_cli  # noqa

ROUNDS = 5


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    tmp = tempfile.mkdtemp(prefix="gwsim-bench-")
    try:
        generated = run_cli("generate", "--seed-number", "1", "--today", "2010-08-20",
                            "--schedules", str(count))
        if generated.returncode != 0:
            sys.exit(generated.stderr.decode("utf-8", "replace"))
        seed = os.path.join(tmp, "seed.json")
        with open(seed, "wb") as f:
            f.write(generated.stdout)
        state = json.loads(generated.stdout.decode("utf-8"))
        # The server's clock on the generated day, so the requests are authentic.
        today = 1282262400  # 2010-08-20T00:00:00Z
        sim = SimServer(os.path.join(tmp, "data"), seed, fixed_time=today)
        try:
            document = call_document("schedule.getDatas", auth_param(when=today),
                                     range_param("2000-01-01", "2099-12-31"))
            for _ in range(ROUNDS):
                start = time.perf_counter()
                body = sim.raw_call(document)
                elapsed = time.perf_counter() - start
                entries = loads(body)
                print("schedule.getDatas: %d of %d entries in %.3f s, %.1f MB"
                      % (len(entries), len(state["schedules"]), elapsed, len(body) / 1e6))
        finally:
            sim.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
