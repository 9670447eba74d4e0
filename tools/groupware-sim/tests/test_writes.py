"""What a write means: items as the client's writers build them, read back through getDatas."""

import copy
import unittest

from simhelper import (
    E_PARAM_MISSING, E_PARAM_SHAPE, FIXED, SimTestCase, by_id, writer_item,
)

LATER = FIXED + 100
E_TYPE = 11212
E_REFUSED = 11301  # any code an admin flag names


class WriteTestCase(SimTestCase):

    def setUp(self):
        super().setUp()
        self.sim.config(fixed_time=LATER, partial_writes=False)

    def sync(self, kind, items, user="1"):
        return self.sim.call(kind + ".sync", items, user=user, when=LATER)

    def read(self, entry_id, user="1", start="2010-01-01", end="2011-12-31"):
        return by_id(self.sim.schedules(start, end, user=user, when=LATER)).get(entry_id)

    def reset_with(self, **changes):
        """The seed with some schedule entries changed: {id: {field: value}}."""
        state = copy.deepcopy(self.seed)
        for entry in state["schedules"]:
            entry.update(changes.get(entry["id"], {}))
        self.sim.reset(state)


def fields(entry, names):
    return {n: entry[n] for n in names}


SHAPE = ("type", "setDate", "setTime", "endDate", "endTime", "repeatType", "repeatDay",
         "limitDate")


class ModifyIsAWholeVersionTest(WriteTestCase):

    def test_members_left_out_are_empty(self):
        cases = [
            # (label, entry id, writer members, expected fields after reading back)
            ("a one-day entry moved to another day ends on its new day", "10",
             dict(type="normal", event="会議", detail="定例", memo="資料を持参",
                  setDate="2010-08-23", setTime="10:00:00", endTime="11:00:00", private="0"),
             dict(type="normal", setDate="2010-08-23", setTime="10:00:00",
                  endDate="2010-08-23", endTime="11:00:00", date="2010-08-23")),
            ("times cleared", "10",
             dict(type="normal", event="会議", detail="定例", setDate="2010-08-20",
                  private="0"),
             dict(setTime="", endTime="", endDate="2010-08-20")),
            ("a memo sent empty is cleared", "10",
             dict(type="normal", event="会議", detail="定例", memo="", setDate="2010-08-20"),
             dict(memo="", detail="定例")),
            ("an end time equal to the start is left out", "10",
             dict(type="normal", event="会議", setDate="2010-08-20", setTime="10:00:00",
                  private="0"),
             dict(setTime="10:00:00", endTime="")),
            ("normal turned banner loses times and facility", "10",
             dict(type="banner", event="会議", setDate="2010-08-20", endDate="2010-08-22",
                  private="0", facilities=["1", "第一会議室"], setTime="10:00:00"),
             dict(type="banner", setDate="2010-08-20", endDate="2010-08-22", setTime="",
                  endTime="", facilities=[])),
            ("regular turned normal loses its rule, end and exceptions", "13",
             dict(type="normal", event="朝会", detail="単発", setDate="2010-08-18",
                  setTime="09:00:00", endTime="09:30:00", private="0"),
             dict(type="normal", repeatType="", repeatDay="", limitDate="", exceptions=[],
                  endDate="2010-08-18", detail="単発")),
            ("private left out is public", "10",
             dict(type="normal", event="会議", setDate="2010-08-20"),
             dict(private="0")),
        ]
        for label, entry_id, members, expected in cases:
            with self.subTest(label):
                self.reset_with(**{entry_id: {"private": "1"}})
                item = writer_item("modify", "100", id=entry_id, **members)
                self.assertEqual(self.sync("schedule", [item])[0]["id"], entry_id)
                entry = self.read(entry_id)
                self.assertEqual(fields(entry, expected), expected)
                self.assertEqual(entry["timestamp"], str(LATER))

    def test_what_the_writer_leaves_alone_stays(self):
        # Entry 19: users 1 and 2; entry 10: a facility, a memo, a visit destination and a
        # URL. The memo is left out as when the user switched it off.
        for entry_id in ("19", "10"):
            item = writer_item("modify", "100", id=entry_id, type="normal", event="変更",
                               setDate="2010-08-31", setTime="17:00:00", endTime="18:00:00")
            self.sync("schedule", [[m for m in item if m[0] != "memo"]])
        self.assertEqual([u["uid"] for u in self.read("19")["users"]], ["1", "2"])
        self.assertIsNotNone(self.read("19", user="2"))
        ten = self.read("10")
        self.assertEqual(ten["facilities"], [{"name": "第一会議室", "fid": "1"}])
        self.assertEqual((ten["memo"], ten["event"], ten["setDate"]),
                         ("資料を持参", "変更", "2010-08-31"))
        self.assertEqual((ten["companyName"], ten["companyTel"], ten["url"]),
                         ("株式会社テスト", "03-0000-0000", "http://127.0.0.1/"))

    def test_a_modify_never_touches_exceptions(self):
        self.sync("schedule", [writer_item(
            "modify", "100", id="13", type="regular", event="朝会", detail="毎週", apply="all",
            date="2010-06-02", setDate="2010-06-02", limitDate="2010-12-29",
            endDate="2010-12-29", setTime="09:00:00", endTime="09:30:00", private="0",
            repeatType="week", repeatDay="3")])
        series = self.read("13")
        self.assertEqual(series["exceptions"], ["2010-08-25"])
        self.assertEqual(fields(series, SHAPE), dict(
            type="regular", setDate="2010-06-02", setTime="09:00:00", endDate="2010-06-02",
            endTime="09:30:00", repeatType="week", repeatDay="3", limitDate="2010-12-29"))

    def test_the_caller_always_takes_part(self):
        item = writer_item("modify", "100", id="19", type="normal", event="月末",
                           users=["2"], setDate="2010-08-31", setTime="17:00:00",
                           endTime="18:00:00")
        self.sync("schedule", [item])
        self.assertEqual(sorted(u["uid"] for u in self.read("19")["users"]), ["1", "2"])
        # An entry made for someone else also keeps its writer.
        new_id = self.sync("schedule", [writer_item(
            "entry", "101", type="normal", event="代理", users=["2"],
            setDate="2010-08-12")])[0]["id"]
        self.assertEqual(sorted(u["uid"] for u in self.read(new_id)["users"]), ["1", "2"])


class SeriesEndTest(WriteTestCase):

    def test_a_series_end_is_its_limit_date(self):
        cases = [
            # (label, writer members, expected limitDate)
            ("end and limit", dict(limitDate="2010-12-29", endDate="2010-12-29"),
             "2010-12-29"),
            ("end alone", dict(endDate="2010-11-24"), "2010-11-24"),
            ("endless", dict(), ""),
        ]
        for label, end, limit in cases:
            with self.subTest(label):
                item = writer_item("entry", "100", type="regular", event="定例",
                                   setDate="2010-08-04", setTime="22:00:00",
                                   endTime="24:00:00", private="0", repeatType="week",
                                   repeatDay="3", **end)
                new_id = self.sync("schedule", [item])[0]["id"]
                series = self.read(new_id)
                self.assertEqual(fields(series, SHAPE), dict(
                    type="regular", setDate="2010-08-04", setTime="22:00:00",
                    endDate="2010-08-04", endTime="24:00:00", repeatType="week",
                    repeatDay="3", limitDate=limit))
                # Read in a month after its first day, as long as the series runs.
                in_december = self.read(new_id, start="2010-12-01", end="2010-12-31")
                self.assertEqual(in_december is not None, limit != "2010-11-24")


class ValueChecksTest(WriteTestCase):

    def test_bad_values_are_refused_and_nothing_is_stored(self):
        normal = dict(type="normal", event="e", setDate="2010-08-20")
        weekly = dict(type="regular", event="e", setDate="2010-08-04", repeatType="week",
                      repeatDay="3")
        schedule_cases = [
            ("unknown type", writer_item("entry", "1", **dict(normal, type="daily")), E_TYPE),
            ("date not Y-m-d", writer_item("entry", "1", **dict(normal, setDate="2010/08/20")),
             E_PARAM_SHAPE),
            ("date that does not exist",
             writer_item("entry", "1", **dict(normal, setDate="2010-02-30")), E_PARAM_SHAPE),
            ("short date", writer_item("entry", "1", **dict(normal, setDate="2010-8-2")),
             E_PARAM_SHAPE),
            ("bad end date", writer_item("entry", "1", **dict(normal, endDate="tomorrow")),
             E_PARAM_SHAPE),
            ("time 25:00", writer_item("entry", "1", **dict(normal, setTime="25:00:00")),
             E_PARAM_SHAPE),
            ("time without seconds",
             writer_item("entry", "1", **dict(normal, setTime="10:00")), E_PARAM_SHAPE),
            ("24:00 as a start", writer_item("entry", "1", **dict(normal, setTime="24:00:00")),
             E_PARAM_SHAPE),
            ("private 2", writer_item("entry", "1", **dict(normal, private="2")),
             E_PARAM_SHAPE),
            ("unknown repeatType",
             writer_item("entry", "1", **dict(weekly, repeatType="yearly")), E_PARAM_SHAPE),
            ("regular without repeatType",
             writer_item("entry", "1", **dict(weekly, repeatType="")), E_PARAM_MISSING),
            ("weekday number 7", writer_item("entry", "1", **dict(weekly, repeatDay="7")),
             E_PARAM_SHAPE),
            ("exception not a date",
             writer_item("entry", "1", **weekly) + [("exceptions", ["2010-08-11", "x"])],
             E_PARAM_SHAPE),
            ("ends before it starts",
             writer_item("entry", "1", **dict(normal, endDate="2010-08-19")), E_PARAM_SHAPE),
            ("clientId as an int", [("method", "entry"), ("clientId", 100),
                                    ("setDate", "2010-08-20")], E_PARAM_SHAPE),
            ("users as a text", writer_item("entry", "1", **normal)[:-1] + [("users", "1")],
             E_PARAM_SHAPE),
            ("deleteAll as a text", [("method", "delete"), ("id", "10"), ("clientId", "1"),
                                     ("deleteAll", "0")], E_PARAM_SHAPE),
            ("no method", [("clientId", "1"), ("setDate", "2010-08-20")], E_PARAM_MISSING),
            ("no clientId", [("method", "entry"), ("setDate", "2010-08-20")], E_PARAM_MISSING),
            ("modify without id", writer_item("modify", "1", **normal), E_PARAM_MISSING),
            ("delete without id", [("method", "delete"), ("clientId", "1")], E_PARAM_MISSING),
            ("entry without a date", writer_item("entry", "1", type="normal"),
             E_PARAM_MISSING),
        ]
        todo_cases = [
            ("todo limitDate", [("method", "entry"), ("clientId", "1"), ("name", "n"),
                                ("limitDate", "2010-13-01")], E_PARAM_SHAPE),
            ("todo dateEnd", [("method", "entry"), ("clientId", "1"), ("name", "n"),
                              ("dateEnd", "20100801"), ("finish", "1")], E_PARAM_SHAPE),
            ("todo finish", [("method", "entry"), ("clientId", "1"), ("finish", "yes")],
             E_PARAM_SHAPE),
            ("todo priority", [("method", "entry"), ("clientId", "1"), ("priority", "高")],
             E_PARAM_SHAPE),
            ("todo modify without id", [("method", "modify"), ("clientId", "1"),
                                        ("name", "n")], E_PARAM_MISSING),
        ]
        address_cases = [
            ("address member as an int", [("method", "entry"), ("clientId", "1"),
                                          ("tel", 5)], E_PARAM_SHAPE),
            ("address delete without id", [("method", "delete"), ("clientId", "1")],
             E_PARAM_MISSING),
        ]
        for kind, cases in (("schedule", schedule_cases), ("todo", todo_cases),
                            ("address", address_cases)):
            for label, item, code in cases:
                with self.subTest(label):
                    before = self.sim.state()
                    self.assertFault(code, self.sync, kind, [item])
                    self.assertEqual(self.sim.state(), before)

    def test_sound_values_pass(self):
        items = [
            writer_item("entry", "1", type="normal", event="e", setDate="2010-08-20",
                        setTime="23:00:00", endTime="24:00:00", private="1"),
            writer_item("entry", "2", type="regular", event="e", setDate="2010-08-31",
                        repeatType="month", repeatDay="0"),
            writer_item("entry", "3", type="regular", event="e", setDate="2010-08-20",
                        repeatType="day", repeatDay="20"),
        ]
        self.assertEqual(len(self.sync("schedule", items)), 3)
        self.assertEqual(len(self.sync("todo", [[
            ("method", "entry"), ("clientId", "1"), ("name", "n"), ("priority", "-1"),
            ("limitDate", "2010-08-31"), ("dateEnd", "2010-08-20"), ("finish", "1")]])), 1)


class OccurrenceDeletionTest(WriteTestCase):

    def delete_this(self, entry_id, date, delete_all=True, user="1"):
        return self.sync("schedule", [[
            ("method", "delete"), ("id", entry_id), ("clientId", "15000"), ("date", date),
            ("deleteAll", delete_all), ("apply", "this")]], user=user)

    def test_dates_without_an_occurrence_are_refused(self):
        # Series 13: every Wednesday from 2010-06-01 (a Tuesday) to 2010-12-31.
        for label, entry_id, date, code in [
            ("not a series", "10", "2010-08-20", E_PARAM_SHAPE),
            ("off the rule", "13", "2010-08-17", E_PARAM_SHAPE),
            ("before the first day", "13", "2010-05-26", E_PARAM_SHAPE),
            ("after the limit date", "13", "2011-01-05", E_PARAM_SHAPE),
            ("not a date", "13", "2010-08-32", E_PARAM_SHAPE),
        ]:
            with self.subTest(label):
                before = self.sim.state()
                self.assertFault(code, self.delete_this, entry_id, date)
                self.assertEqual(self.sim.state(), before)
        self.assertFault(E_PARAM_MISSING, self.sync, "schedule", [[
            ("method", "delete"), ("id", "13"), ("clientId", "1"), ("apply", "this")]])
        self.assertIsNotNone(self.read("13"))

    def test_rules_and_their_occurrences(self):
        # (repeatType, repeatDay, setDate, a date on the rule, a date off it)
        cases = [
            ("day", "", "2010-08-02", "2010-08-15", "2010-08-01"),
            ("weekday", "", "2010-08-02", "2010-08-13", "2010-08-14"),
            ("twoweek", "1", "2010-08-02", "2010-08-16", "2010-08-09"),
            ("1stweek", "5", "2010-08-06", "2010-09-03", "2010-09-10"),
            ("4thweek", "2", "2010-08-24", "2010-09-28", "2010-09-21"),
            ("lastweek", "2", "2010-08-31", "2010-09-28", "2010-09-21"),
            ("month", "0", "2010-08-31", "2010-09-30", "2010-09-29"),
            ("month", "31", "2010-08-31", "2010-10-31", "2010-09-30"),
        ]
        for rule, day, start, on, off in cases:
            with self.subTest(rule=rule, day=day):
                series = self.sync("schedule", [writer_item(
                    "entry", "1", type="regular", event="e", setDate=start, repeatType=rule,
                    repeatDay=day)])[0]["id"]
                self.assertFault(E_PARAM_SHAPE, self.delete_this, series, off)
                self.delete_this(series, on)
                self.assertEqual(self.read(series)["exceptions"], [on])

    def test_delete_all_false_removes_the_occurrence_for_the_caller_only(self):
        self.reset_with(**{"13": {"users": ["1", "2"]}})
        self.delete_this("13", "2010-08-11", delete_all=False)
        self.assertEqual(self.read("13")["exceptions"], ["2010-08-11", "2010-08-25"])
        self.assertEqual(self.read("13", user="2")["exceptions"], ["2010-08-25"])
        self.delete_this("13", "2010-08-18", delete_all=True, user="2")
        self.assertEqual(self.read("13")["exceptions"],
                         ["2010-08-11", "2010-08-18", "2010-08-25"])
        self.assertEqual(self.read("13", user="2")["exceptions"], ["2010-08-18", "2010-08-25"])


class ToDoReopenTest(WriteTestCase):

    def test_a_reopened_todo_loses_its_completion_date(self):
        self.sync("todo", [[("method", "modify"), ("id", "21"), ("clientId", "100"),
                            ("name", "年賀状"), ("finish", "0")]])
        todo = by_id(self.sim.todos(when=LATER))["21"]
        self.assertEqual((todo["finish"], todo["endDate"]), ("0", ""))


class ItemFaultsTest(WriteTestCase):

    def test_a_flagged_entry_refuses_one_users_writes(self):
        self.sim.edit(kind="schedule", op="change", id="19", fields={"refuse": {"1": E_REFUSED}})
        self.sim.edit(kind="todo", op="change", id="20", fields={"refuse": {"1": E_REFUSED}})
        modify = writer_item("modify", "100", id="19", type="normal", event="x",
                             setDate="2010-08-31")
        delete = [("method", "delete"), ("id", "19"), ("clientId", "20000")]
        for label, kind, item in [
            ("schedule modify", "schedule", modify), ("schedule delete", "schedule", delete),
            ("todo modify", "todo", [("method", "modify"), ("id", "20"), ("clientId", "1"),
                                     ("name", "x")]),
            ("todo delete", "todo", [("method", "delete"), ("id", "20"), ("clientId", "1")]),
        ]:
            with self.subTest(label):
                before = self.sim.state()
                self.assertFault(E_REFUSED, self.sync, kind, [item])
                self.assertEqual(self.sim.state(), before)
        # Another participant may, and the flag is no member of any answer.
        self.assertEqual(self.sync("schedule", [modify], user="2")[0]["id"], "19")
        self.assertNotIn("refuse", self.read("19", user="2"))
        self.assertNotIn("refuse", by_id(self.sim.todos(when=LATER))["20"])
        self.assertEqual(self.sim.state()["schedules"][-1]["refuse"], {"1": E_REFUSED})

    def test_partial_writes_keep_the_items_before_a_refused_one(self):
        items = [
            writer_item("entry", "100", type="normal", event="先", setDate="2010-08-03"),
            [("method", "delete"), ("id", "15"), ("clientId", "20005")],
            writer_item("modify", "101", id="9999", type="normal", setDate="2010-08-04"),
            writer_item("entry", "102", type="normal", event="後", setDate="2010-08-05"),
        ]
        before = self.sim.state()
        self.assertFault(E_PARAM_SHAPE, self.sync, "schedule", items)
        self.assertEqual(self.sim.state(), before)

        self.sim.config(partial_writes=True)
        self.assertFault(E_PARAM_SHAPE, self.sync, "schedule", items)
        stored = {e["id"]: e for e in self.sim.state()["schedules"]}
        events = [e["event"] for e in stored.values()]
        self.assertIn("先", events)
        self.assertNotIn("後", events)
        self.assertNotIn("15", stored)
        # The id of the applied entry is used up; the next one follows it.
        new = [i for i in stored if i not in {e["id"] for e in before["schedules"]}]
        again = self.sync("schedule", [writer_item("entry", "1", type="normal",
                                                   setDate="2010-08-06")])[0]["id"]
        self.assertEqual(int(again), int(new[0]) + 1)


if __name__ == "__main__":
    unittest.main()
