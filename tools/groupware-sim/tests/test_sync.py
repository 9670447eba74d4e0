"""schedule.sync, todo.sync and address.sync: the answers and what they leave in the data."""

import unittest

from simhelper import (
    E_PARAM_SHAPE, FIXED, SimTestCase, by_id, writer_item,
)

# Changes are made on a later clock than the seed, so a timestamp that was set can be told
# from one that was kept.
LATER = FIXED + 100



class SyncTestCase(SimTestCase):

    def setUp(self):
        super().setUp()
        self.sim.config(fixed_time=LATER)

    def sync(self, kind, items, user="1"):
        return self.sim.call(kind + ".sync", items, user=user, when=LATER)

    def schedules(self, start="2010-08-01", end="2010-08-31", user="1"):
        return by_id(self.sim.schedules(start, end, user=user, when=LATER))

    def stored(self, kind):
        return by_id(self.sim.state()[kind])

    def assertNewIds(self, ids):
        """Fresh ids from the one counter: unused before, consecutive, and the counter in the
        state has moved on to at least the last."""
        used = {e["id"] for kind in ("schedules", "todos", "addresses") for e in self.seed[kind]}
        self.assertFalse(used & set(ids), ids)
        numbers = [int(i) for i in ids]
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))))
        self.assertGreater(numbers[0], max(int(i) for i in used))
        self.assertGreaterEqual(int(self.sim.state()["next_id"]), numbers[-1])

    def assertAnswer(self, answer, expected):
        """`expected`: (id or None for "any new id", method, clientId) per item."""
        self.assertEqual(len(answer), len(expected))
        for got, (want_id, method, client_id) in zip(answer, expected):
            self.assertEqual(list(got), ["id", "method", "clientId"])
            self.assertEqual((got["method"], got["clientId"]), (method, client_id))
            if want_id is not None:
                self.assertEqual(got["id"], want_id)


class ScheduleSyncTest(SyncTestCase):

    def test_entry_answers_new_ids_and_shows_in_getdatas(self):
        answer = self.sync("schedule", [
            [("method", "entry"), ("clientId", "c-1"), ("type", "normal"),
             ("setDate", "2010-08-12"), ("setTime", "14:00:00"), ("endDate", "2010-08-12"),
             ("endTime", "15:30:00"), ("event", "打合せ"), ("detail", "詳細\\パス"),
             ("memo", "メモ"), ("private", "1"), ("users", ["1", "2"]),
             # The id counts; the name the client remembers may be stale.
             ("facilities", ["2", "古い名前"])],
            [("method", "entry"), ("clientId", "c-2"), ("setDate", "2010-08-13"),
             ("setTime", "09:00:00"), ("endDate", "2010-08-13"), ("endTime", "10:00:00"),
             ("event", "参加者なし指定")],
            # The one who registers always takes part.
            [("method", "entry"), ("clientId", "c-3"), ("setDate", "2010-08-14"),
             ("endDate", "2010-08-14"), ("event", "佐藤さんの予定"), ("users", ["2"])],
        ])
        self.assertAnswer(answer, [(None, "entry", "c-1"), (None, "entry", "c-2"),
                                   (None, "entry", "c-3")])
        first_id, second_id, third_id = ids = [a["id"] for a in answer]
        self.assertNewIds(ids)
        entries = self.schedules()
        first = entries[first_id]
        self.assertEqual(
            {k: first[k] for k in ("timestamp", "date", "type", "setDate", "setTime", "endDate",
                                   "endTime", "event", "detail", "memo", "private", "users",
                                   "facilities", "limitDate", "url")},
            {"timestamp": str(LATER), "date": "2010-08-12", "type": "normal",
             "setDate": "2010-08-12", "setTime": "14:00:00", "endDate": "2010-08-12",
             "endTime": "15:30:00", "event": "打合せ", "detail": "詳細\\パス", "memo": "メモ",
             "private": "1",
             "users": [{"name": "山田 太郎", "uid": "1"}, {"name": "佐藤 花子", "uid": "2"}],
             "facilities": [{"name": "プロジェクター", "fid": "2"}], "limitDate": "",
             "url": ""})
        # Without users the caller alone takes part.
        self.assertEqual(entries[second_id]["users"], [{"name": "山田 太郎", "uid": "1"}])
        self.assertIn(first_id, self.schedules(user="2"))
        self.assertNotIn(second_id, self.schedules(user="2"))
        stored = self.stored("schedules")
        self.assertEqual(stored[first_id]["users"], ["1", "2"])
        self.assertEqual(stored[first_id]["facilities"], ["2"])
        self.assertEqual(stored[second_id]["timestamp"], str(LATER))
        self.assertEqual(sorted(stored[third_id]["users"]), ["1", "2"])
        self.assertIn(third_id, entries)

    def test_entry_by_another_user_defaults_to_that_user(self):
        answer = self.sync("schedule", [[("method", "entry"), ("clientId", "x"),
                                         ("setDate", "2010-08-05"), ("endDate", "2010-08-05"),
                                         ("event", "佐藤の予定")]], user="2")
        new_id = answer[0]["id"]
        self.assertIn(new_id, self.schedules(user="2"))
        self.assertNotIn(new_id, self.schedules(user="1"))

    def test_modify_all_replaces_the_members_given(self):
        for apply in [None, "all"]:
            with self.subTest(apply=apply):
                self.sim.reset(self.seed)
                item = writer_item("modify", "m", id="10", type="normal", event="会議（変更）",
                                   detail="定例", memo="資料を持参", setDate="2010-08-20",
                                   setTime="10:00:00", endTime="11:00:00", private="0",
                                   facilities=["2", ""])
                if apply:
                    item.insert(7, ("apply", apply))
                self.assertAnswer(self.sync("schedule", [item]), [("10", "modify", "m")])
                entry = self.schedules()["10"]
                self.assertEqual(entry["event"], "会議（変更）")
                self.assertEqual(entry["facilities"], [{"name": "プロジェクター", "fid": "2"}])
                self.assertEqual((entry["detail"], entry["memo"], entry["setTime"]),
                                 ("定例", "資料を持参", "10:00:00"))
                self.assertEqual(entry["timestamp"], str(LATER))
                self.assertEqual(self.stored("schedules")["10"]["timestamp"], str(LATER))

    def test_modify_this_occurrence_of_a_series(self):
        answer = self.sync("schedule", [[("method", "modify"), ("clientId", "one"),
                                         ("id", "13"), ("apply", "this"),
                                         ("date", "2010-08-18"), ("memo", "今回だけ別室")]])
        self.assertAnswer(answer, [(None, "modify", "one")])
        new_id = answer[0]["id"]
        self.assertNewIds([new_id])
        entries = self.schedules()
        series = entries["13"]
        self.assertEqual(sorted(series["exceptions"]), ["2010-08-18", "2010-08-25"])
        self.assertEqual((series["type"], series["memo"]), ("regular", ""))
        single = entries[new_id]
        self.assertEqual(
            {k: single[k] for k in ("type", "date", "setDate", "endDate", "setTime", "endTime",
                                    "event", "detail", "memo", "users")},
            {"type": "normal", "date": "2010-08-18", "setDate": "2010-08-18",
             "endDate": "2010-08-18", "setTime": "09:00:00", "endTime": "09:30:00",
             "event": "朝会", "detail": "毎週", "memo": "今回だけ別室",
             "users": [{"name": "山田 太郎", "uid": "1"}]})
        self.assertEqual(single["timestamp"], str(LATER))
        self.assertEqual(self.stored("schedules")["13"]["timestamp"], str(LATER))

    def test_delete_variants(self):
        cases = [
            # (label, entry, extra members, whether it stays, users left, exceptions)
            ("this date of a series", "13", [("apply", "this"), ("date", "2010-08-11")],
             True, ["1"], ["2010-08-11", "2010-08-25"]),
            ("deleteAll absent", "10", [], False, None, None),
            ("deleteAll true", "10", [("deleteAll", True)], False, None, None),
            ("deleteAll false with others left", "19", [("deleteAll", False)], True, ["2"], []),
            ("deleteAll false as the only one", "10", [("deleteAll", False)], False, None,
             None),
        ]
        for label, entry_id, extra, stays, users, exceptions in cases:
            with self.subTest(label):
                self.sim.reset(self.seed)
                answer = self.sync("schedule", [[("method", "delete"), ("clientId", "d"),
                                                 ("id", entry_id)] + extra])
                self.assertAnswer(answer, [(entry_id, "delete", "d")])
                stored = self.stored("schedules")
                self.assertEqual(entry_id in stored, stays)
                if stays:
                    self.assertEqual(stored[entry_id]["users"], users)
                    self.assertEqual(sorted(stored[entry_id]["exceptions"]), exceptions)
                    self.assertEqual(stored[entry_id]["timestamp"], str(LATER))
                mine = self.schedules()
                self.assertEqual(entry_id in mine, stays and "1" in users)
                if entry_id == "19":
                    # The others keep the entry.
                    self.assertIn("19", self.schedules(user="2"))
                # Nothing else went.
                self.assertEqual(set(stored) | {entry_id},
                                 {s["id"] for s in self.seed["schedules"]})

    def test_answer_follows_the_items_in_order(self):
        answer = self.sync("schedule", [
            [("method", "delete"), ("clientId", "z-3"), ("id", "15")],
            [("method", "entry"), ("clientId", "a-1"), ("setDate", "2010-08-03"),
             ("endDate", "2010-08-03"), ("event", "新規")],
            writer_item("modify", "ｍ２", id="18", type="normal", event="変更",
                        setDate="2010-09-05"),
            [("method", "entry"), ("clientId", "<&>"), ("setDate", "2010-08-04"),
             ("endDate", "2010-08-04")],
        ])
        self.assertAnswer(answer, [("15", "delete", "z-3"), (None, "entry", "a-1"),
                                   ("18", "modify", "ｍ２"), (None, "entry", "<&>")])
        self.assertNewIds([answer[1]["id"], answer[3]["id"]])

    def test_a_bad_item_spoils_the_whole_call(self):
        for label, bad in [
            ("unknown id", [("method", "modify"), ("clientId", "b"), ("id", "9999"),
                            ("event", "x")]),
            ("unknown method", [("method", "rename"), ("clientId", "b"), ("id", "10")]),
            ("delete of an unknown id", [("method", "delete"), ("clientId", "b"),
                                         ("id", "555")]),
            # Entry 11 exists but only user 2 takes part.
            ("modify of an entry the caller cannot see", [("method", "modify"),
                                                         ("clientId", "b"), ("id", "11"),
                                                         ("event", "x")]),
            ("delete of an entry the caller cannot see", [("method", "delete"),
                                                         ("clientId", "b"), ("id", "11")]),
        ]:
            with self.subTest(label):
                self.sim.reset(self.seed)
                before = self.sim.state()
                items = [
                    [("method", "entry"), ("clientId", "a"), ("setDate", "2010-08-03"),
                     ("endDate", "2010-08-03"), ("event", "消えるはず")],
                    [("method", "delete"), ("clientId", "c"), ("id", "10")],
                    bad,
                ]
                self.assertFault(E_PARAM_SHAPE, self.sync, "schedule", items)
                self.assertEqual(self.sim.state(), before)


class ToDoSyncTest(SyncTestCase):

    def test_entry_writes_the_members_under_their_own_names(self):
        answer = self.sync("todo", [[
            ("method", "entry"), ("clientId", "t1"), ("name", "買い物"), ("memo", "牛乳\\卵"),
            ("categories", "私用"), ("priority", "2"), ("limitDate", "2010-08-31"),
            ("dateEnd", "2010-08-21"), ("finish", "1")]])
        self.assertAnswer(answer, [(None, "entry", "t1")])
        new_id = answer[0]["id"]
        self.assertNewIds([new_id])
        self.assertEqual(by_id(self.sim.todos())[new_id], {
            "id": new_id, "timestamp": str(LATER), "name": "買い物", "category": "私用",
            "limitDate": "2010-08-31", "priority": "2", "memo": "牛乳\\卵", "finish": "1",
            "endDate": "2010-08-21"})
        stored = self.stored("todos")[new_id]
        self.assertEqual((stored["owner"], stored["timestamp"]), ("1", str(LATER)))
        self.assertNotIn(new_id, by_id(self.sim.todos(user="2")))

    def test_modify_keeps_members_left_out(self):
        answer = self.sync("todo", [[("method", "modify"), ("clientId", "t2"), ("id", "20"),
                                     ("name", "報告書（改）"), ("finish", "1")]])
        self.assertAnswer(answer, [("20", "modify", "t2")])
        self.assertEqual(by_id(self.sim.todos())["20"], {
            "id": "20", "timestamp": str(LATER), "name": "報告書（改）", "category": "仕事",
            "limitDate": "2010-08-31", "priority": "1", "memo": "月次", "finish": "1",
            "endDate": ""})

    def test_delete(self):
        answer = self.sync("todo", [[("method", "delete"), ("clientId", "t3"), ("id", "21")]])
        self.assertAnswer(answer, [("21", "delete", "t3")])
        self.assertEqual(set(by_id(self.sim.todos())), {"20"})
        self.assertEqual(set(self.stored("todos")), {"20", "22"})

    def test_an_id_the_caller_cannot_see_spoils_the_call(self):
        for label, bad_id in [("unknown id", "777"), ("another user's ToDo", "22"),
                              ("an id of another kind", "30")]:
            with self.subTest(label):
                self.sim.reset(self.seed)
                before = self.sim.state()
                self.assertFault(E_PARAM_SHAPE, self.sync, "todo", [
                    [("method", "entry"), ("clientId", "a"), ("name", "消えるはず")],
                    [("method", "modify"), ("clientId", "b"), ("id", bad_id), ("name", "x")]])
                self.assertEqual(self.sim.state(), before)


class AddressSyncTest(SyncTestCase):

    FULL = [("lastName", "伊藤"), ("firstName", "三郎"), ("lastYomi", "ｲﾄｳ"),
            ("firstYomi", "サブロウ"), ("post", "150-0001"), ("tel", "090-0000-0000"),
            ("mail", "ito@example.com"), ("memo", "旧姓\\佐々木"), ("group", "友人")]

    def test_entry_writes_every_member(self):
        answer = self.sync("address", [[("method", "entry"), ("clientId", "a1")] + self.FULL])
        self.assertAnswer(answer, [(None, "entry", "a1")])
        new_id = answer[0]["id"]
        self.assertNewIds([new_id])
        expected = dict(self.FULL, id=new_id, timestamp=str(LATER))
        self.assertEqual(by_id(self.sim.addresses(when=LATER))[new_id], expected)
        self.assertEqual(self.stored("addresses")[new_id]["owner"], "1")
        self.assertNotIn(new_id, by_id(self.sim.addresses(user="2", when=LATER)))

    def test_modify_with_an_empty_member_clears_it(self):
        answer = self.sync("address", [[("method", "modify"), ("clientId", "a2"), ("id", "30"),
                                        ("tel", ""), ("mail", "new@example.com")]])
        self.assertAnswer(answer, [("30", "modify", "a2")])
        got = by_id(self.sim.addresses(when=LATER))["30"]
        self.assertEqual((got["tel"], got["mail"], got["timestamp"]),
                         ("", "new@example.com", str(LATER)))
        self.assertEqual(self.stored("addresses")["30"]["tel"], "")

    def test_delete(self):
        answer = self.sync("address", [[("method", "delete"), ("clientId", "a3"), ("id", "30")]])
        self.assertAnswer(answer, [("30", "delete", "a3")])
        self.assertEqual(self.sim.addresses(when=LATER), [])
        self.assertEqual(set(self.stored("addresses")), {"31"})


class SharedCounterTest(SyncTestCase):

    def test_ids_come_from_one_counter_across_kinds(self):
        ids = [self.sync("todo", [[("method", "entry"), ("clientId", "1"), ("name", "a")]]),
               self.sync("address", [[("method", "entry"), ("clientId", "2"),
                                      ("lastName", "b")]]),
               self.sync("schedule", [[("method", "entry"), ("clientId", "3"),
                                       ("setDate", "2010-08-09"), ("endDate", "2010-08-09")]])]
        self.assertNewIds([a[0]["id"] for a in ids])


if __name__ == "__main__":
    unittest.main()
