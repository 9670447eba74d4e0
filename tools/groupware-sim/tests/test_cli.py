"""The command line: start-up and shutdown, the data folder, dump, edit and generate."""

import calendar
import datetime
import json
import os
import re
import shutil
import signal
import tempfile
import unittest

import gwsim
from gwsim import state as state_module
from simhelper import (
    FIXED, SimServer, base_state, by_id, run_cli, write_json,
)


def dump(data_dir):
    result = run_cli("dump", "--data", data_dir)
    if result.returncode != 0:
        raise AssertionError("dump failed: %s" % result.stderr.decode("utf-8", "replace"))
    return json.loads(result.stdout.decode("utf-8"))


class JournalTest(unittest.TestCase):
    """The state file and the journal beside it, used in process."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="gwsim-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.addCleanup(setattr, state_module, "COMPACT_MIN_BYTES",
                        state_module.COMPACT_MIN_BYTES)

    def change(self, state, kind, entry_id, **fields):
        tx = state.transaction()
        tx.edit(kind, entry_id).update(fields)
        state.commit(tx)

    def test_changes_survive_in_the_journal_and_fold_into_the_state_file(self):
        seed = os.path.join(self.tmp, "seed.json")
        write_json(seed, base_state())
        folder = os.path.join(self.tmp, "data")
        state = state_module.State(folder, seed)
        state_file = os.path.join(folder, "state.json")
        written = os.path.getmtime(state_file), os.path.getsize(state_file)
        # A change goes to the journal only; a new reader sees it all the same.
        self.change(state, "todo", "20", memo="一")
        tx = state.transaction()
        new = {"id": tx.new_id(), "owner": "1", "name": "新規"}
        tx.add("todo", new)
        tx.delete("address", "31")
        state.commit(tx)
        self.assertEqual((os.path.getmtime(state_file), os.path.getsize(state_file)), written)
        again = state_module.State(folder)
        self.assertEqual(again.snapshot(), state.snapshot())
        self.assertEqual(again.find("todo", new["id"])["name"], "新規")
        self.assertIsNone(again.find("address", "31"))
        self.assertEqual(again.data["next_id"], int(new["id"]))
        # Opening folded the journal in.
        self.assertEqual(os.path.getsize(os.path.join(folder, "state.journal")), 0)
        with open(state_file, encoding="utf-8") as f:
            self.assertEqual(json.load(f), state.snapshot())

        # Once the journal outgrows the state file, the server folds it in itself.
        state_module.COMPACT_MIN_BYTES = 0
        for n in range(50):
            self.change(again, "todo", "20", memo="変更%d" % n)
        self.assertLess(os.path.getsize(os.path.join(folder, "state.journal")),
                        os.path.getsize(state_file))
        self.assertEqual(state_module.State(folder).find("todo", "20")["memo"], "変更49")

    def test_a_line_cut_short_by_a_crash_is_ignored(self):
        folder = os.path.join(self.tmp, "data")
        state = state_module.State(folder)
        tx = state.transaction()
        tx.add("todo", {"id": tx.new_id(), "owner": "1", "name": "残る"})
        state.commit(tx)
        with open(os.path.join(folder, "state.journal"), "a", encoding="utf-8") as f:
            f.write('{"next_id": 500, "changes": [["todo", "5')
        again = state_module.State(folder)
        self.assertEqual([t["name"] for t in again.entries("todo")], ["残る"])
        self.assertEqual(again.data["next_id"], 101)


class ServeAndDumpTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="gwsim-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.seed_file = os.path.join(self.tmp, "seed.json")
        write_json(self.seed_file, base_state())

    def start(self, data_dir, seed_file=None, **kwargs):
        sim = SimServer(data_dir, seed_file, **kwargs)
        self.addCleanup(sim.stop)
        return sim

    def test_state_persists_and_the_seed_only_fills_an_empty_folder(self):
        # A folder that does not exist yet is created.
        data_dir = os.path.join(self.tmp, "not", "there")
        port_file = os.path.join(self.tmp, "port")
        sim = self.start(data_dir, self.seed_file, port_file=port_file)
        self.assertTrue(sim.url.startswith("http://127.0.0.1:"))
        self.assertTrue(sim.url.endswith("/"))
        with open(port_file, encoding="ascii") as f:
            self.assertEqual(int(f.read().strip()), sim.port)

        answer = sim.call("todo.sync", [[("method", "entry"), ("clientId", "p"),
                                         ("name", "残るはず")]])
        new_id = answer[0]["id"]
        served = sim.state()
        # What was answered survives a crash right after the answer.
        sim.stop(signal.SIGKILL)
        on_disk = dump(data_dir)
        self.assertEqual(by_id(on_disk["todos"])[new_id]["name"], "残るはず")
        self.assertEqual(on_disk, served)
        crashed = self.start(data_dir, self.seed_file)
        self.assertEqual(crashed.state(), served)
        self.assertEqual(crashed.stop(), 0)

        # Started again with another seed, the folder's own state wins.
        other_seed = os.path.join(self.tmp, "other.json")
        write_json(other_seed, dict(base_state(), todos=[]))
        again = self.start(data_dir, other_seed)
        self.assertEqual(again.state(), on_disk)
        self.assertIn(new_id, by_id(again.todos()))

    def test_sigint_also_stops_the_server(self):
        sim = self.start(os.path.join(self.tmp, "data"), self.seed_file)
        sim.stop(signal.SIGINT)
        self.assertIsNotNone(sim.proc.poll())

    def test_edit_on_a_stopped_folder(self):
        data_dir = os.path.join(self.tmp, "data")
        sim = self.start(data_dir, self.seed_file)
        sim.stop()
        steps = [
            ("todo", "change", {"id": "20", "fields": {"memo": "コマンドで変更"}, "user": "1"}),
            ("address", "delete", {"id": "31", "user": "2"}),
            ("schedule", "create", {"fields": {"setDate": "2010-08-27", "endDate": "2010-08-27",
                                               "event": "コマンドで登録", "users": ["1"]},
                                    "user": "1"}),
        ]
        for kind, op, payload in steps:
            result = run_cli("edit", "--data", data_dir, kind, op,
                             json.dumps(payload, ensure_ascii=False))
            self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        state = dump(data_dir)
        self.assertEqual(by_id(state["todos"])["20"]["memo"], "コマンドで変更")
        self.assertNotIn("31", by_id(state["addresses"]))
        events = {s["event"]: s for s in state["schedules"]}
        self.assertIn("コマンドで登録", events)
        # The id comes from the shared counter.
        new_id = events["コマンドで登録"]["id"]
        self.assertGreaterEqual(int(new_id), 100)
        self.assertLessEqual(int(new_id), int(state["next_id"]))
        # And the server started on it serves the edits.
        again = self.start(data_dir)
        self.assertEqual(by_id(again.todos())["20"]["memo"], "コマンドで変更")
        self.assertIn(new_id, by_id(again.schedules()))


def on_rule(entry, text):
    """Whether a series' rule falls on a date, worked out from the calendar of its month."""
    date = datetime.date.fromisoformat(text)
    start = datetime.date.fromisoformat(entry["setDate"])
    rule, day = entry["repeatType"], entry["repeatDay"]
    sunday_first = (date.weekday() + 1) % 7
    if rule == "day":
        return True
    if rule == "weekday":
        return date.weekday() < 5
    if rule == "month":
        last = calendar.monthrange(date.year, date.month)[1]
        return date.day == (last if day == "0" else int(day))
    if sunday_first != int(day):
        return False
    same_weekday = [d for d in range(1, calendar.monthrange(date.year, date.month)[1] + 1)
                    if datetime.date(date.year, date.month, d).weekday() == date.weekday()]
    if rule == "week":
        return True
    if rule == "twoweek":
        return (date - start).days % 14 == 0
    if rule == "lastweek":
        return date.day == same_weekday[-1]
    return date.day == same_weekday[["1stweek", "2ndweek", "3rdweek", "4thweek"].index(rule)]


class VersionTest(unittest.TestCase):

    def test_version_names_the_program_and_its_version(self):
        result = run_cli("--version")
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        self.assertEqual(result.stdout.decode("ascii"), "groupware-sim %s\n" % gwsim.__version__)
        self.assertRegex(gwsim.__version__, re.compile(r"^\d+\.\d+\.\d+$"))
        self.assertEqual(result.stderr, b"")


class GenerateTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.args = ["generate", "--seed-number", "7", "--today", "2010-08-20",
                    "--schedules", "60", "--todos", "9", "--addresses", "11"]
        cls.first = run_cli(*cls.args)
        if cls.first.returncode != 0:
            raise AssertionError(cls.first.stderr.decode("utf-8", "replace"))
        cls.state = json.loads(cls.first.stdout.decode("utf-8"))

    def test_same_seed_number_and_day_give_the_same_output(self):
        second = run_cli(*self.args)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stdout, self.first.stdout)
        other_day = run_cli(*[a if a != "2010-08-20" else "2012-03-01" for a in self.args])
        self.assertNotEqual(json.loads(other_day.stdout.decode("utf-8"))["schedules"],
                            self.state["schedules"])

    def test_counts_and_first_user(self):
        state = self.state
        first = state["users"][0]
        self.assertEqual((first["id"], first["account"]), ("1", "yamada"))
        self.assertTrue(all(u["password"] == "secret" for u in state["users"]))
        self.assertGreaterEqual(len(state["users"]), 2)
        self.assertTrue(state["groups"])
        self.assertTrue(state["facilities"])
        group = first.get("group")
        mine = [s for s in state["schedules"]
                if "1" in s.get("users", []) or group in s.get("groups", [])]
        self.assertEqual(len(mine), 60)
        self.assertEqual(len([t for t in state["todos"] if t.get("owner") == "1"]), 9)
        self.assertEqual(len([a for a in state["addresses"] if a.get("owner") == "1"]), 11)

    def test_ids_are_unique_and_the_counter_past_them(self):
        ids = [e["id"] for kind in ("schedules", "todos", "addresses")
               for e in self.state[kind]]
        self.assertEqual(len(ids), len(set(ids)))
        self.assertLessEqual(max(int(i) for i in ids), int(self.state["next_id"]))

    def test_the_mix_of_entries(self):
        schedules = self.state["schedules"]
        types = {s.get("type") for s in schedules}
        self.assertTrue({"normal", "regular"} <= types, types)
        regular = [s for s in schedules if s.get("type") == "regular"]
        self.assertTrue(any(s.get("exceptions") for s in regular))
        self.assertTrue(any(s.get("limitDate") for s in regular))
        self.assertGreater(len({s.get("repeatType") for s in regular}), 1)
        self.assertTrue(any("\n" in s.get("memo", "") or "\n" in s.get("detail", "")
                            for s in schedules))
        self.assertTrue(any(s.get("facilities") for s in schedules))
        self.assertTrue(any(len(s.get("users", [])) > 1 for s in schedules))
        self.assertTrue(any(any(ord(c) > 0x3000 for c in s.get("event", ""))
                            for s in schedules))
        # Half-width kana readings among the addresses.
        self.assertTrue(any(any("\uff61" <= c <= "\uff9f" for c in a.get("lastYomi", "")
                                + a.get("firstYomi", "")) for a in self.state["addresses"]))
        # Around the day given: most normal entries lie within a year of it.
        normal_dates = [s["setDate"] for s in schedules if s.get("type") == "normal"]
        near = [d for d in normal_dates if "2009-08-20" <= d <= "2011-08-20"]
        self.assertGreater(len(near), len(normal_dates) // 2)

    def test_only_data_the_server_could_hold(self):
        result = run_cli("generate", "--seed-number", "3", "--today", "2010-08-20",
                         "--schedules", "400", "--todos", "200", "--addresses", "0")
        state = json.loads(result.stdout.decode("utf-8"))
        series = [s for s in state["schedules"] if s["type"] == "regular"]
        self.assertGreater(len({s["repeatType"] for s in series}), 8)
        for entry in series:
            with self.subTest(id=entry["id"], rule=entry["repeatType"]):
                self.assertTrue(on_rule(entry, entry["setDate"]), "starts off its rule")
                for date in entry["exceptions"]:
                    self.assertTrue(on_rule(entry, date), date)
                    self.assertGreater(date, entry["setDate"])
                    if entry["limitDate"]:
                        self.assertLessEqual(date, entry["limitDate"])
        finished = [t for t in state["todos"] if t["finish"] == "1"]
        self.assertTrue(finished)
        self.assertTrue(all(t["endDate"] and t["endDate"] <= "2010-08-20" for t in finished))
        self.assertTrue(all(not t["endDate"] for t in state["todos"] if t["finish"] != "1"))

    def test_a_server_serves_the_generated_state(self):
        tmp = tempfile.mkdtemp(prefix="gwsim-test-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        seed = os.path.join(tmp, "seed.json")
        with open(seed, "wb") as f:
            f.write(self.first.stdout)
        sim = SimServer(os.path.join(tmp, "data"), seed, fixed_time=FIXED)
        self.addCleanup(sim.stop)
        # Every user signs in with "secret".
        for user in self.state["users"]:
            with self.subTest(user=user["account"]):
                info = sim.call("system.getVersionInfo", user=user["account"], by="account",
                                password="secret")
                self.assertEqual(info["timestamp"], str(FIXED))
        entries = sim.schedules("2000-01-01", "2099-12-31")
        self.assertEqual(len(entries), 60)
        self.assertEqual(len(sim.todos()), 9)
        self.assertEqual(len(sim.addresses()), 11)


if __name__ == "__main__":
    unittest.main()
