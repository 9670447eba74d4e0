"""The answers of the reading methods: their members, their shape and which entries they hold."""

import unittest
import xml.etree.ElementTree as ET

from simhelper import (
    E_AUTH_CREATED, FIXED, SimTestCase, auth_param, by_id, call_document, loads,
    range_param, split_answer,
)

VERSION_MEMBERS = {"version", "productName", "productVersion", "productBuild", "timestamp",
                   "loginMethod"}

SCHEDULE_MEMBERS = {
    "id", "timestamp", "date", "type", "setDate", "setTime", "endDate", "endTime",
    "repeatType", "repeatDay", "limitDate", "exceptions", "private", "users", "facilities",
    "event", "detail", "memo", "companyName", "companyZip", "companyAddress",
    "companyRoutePath", "companyRouteTime", "companyRouteFare", "companyTel", "url",
}
TODO_MEMBERS = {"id", "timestamp", "name", "category", "limitDate", "priority", "memo",
                "finish", "endDate"}
ADDRESS_MEMBERS = {"id", "timestamp", "lastName", "firstName", "lastYomi", "firstYomi", "post",
                   "tel", "mail", "memo", "group"}


def array_member_text(body, entry_id, member):
    """An array member of one entry's struct as the answer writes it, up to its array's end."""
    text = split_answer(body)
    struct = text[text.index("<member><name>id</name><value><string>%s</string>" % entry_id):]
    start = struct.index("<member><name>%s</name>" % member)
    end = struct.index("</array></value>", start) + len("</array></value>")
    return struct[start:end]


def has_value_around_param(body):
    root = ET.fromstring(split_answer(body).lstrip())
    return root.find("params/param/value") is not None


class VersionInfoTest(SimTestCase):

    def version(self, **auth):
        return self.sim.call("system.getVersionInfo", **auth)

    def test_members_and_defaults(self):
        body = self.sim.raw_call(call_document("system.getVersionInfo", auth_param()))
        self.assertTrue(has_value_around_param(body))
        info = loads(body)
        self.assertEqual(set(info), VERSION_MEMBERS)
        for name, value in info.items():
            self.assertIsInstance(value, str, name)
        self.assertEqual(info["version"], "1.0")
        self.assertTrue(info["productName"].strip())
        self.assertEqual(info["productVersion"], "7110")
        self.assertEqual(info["productBuild"], "3")
        self.assertEqual(info["timestamp"], str(FIXED))
        self.assertEqual(info["loginMethod"], "2")

    def test_login_method_and_clock_follow_config(self):
        for method in ["0", "1", "2"]:
            with self.subTest(login_method=method):
                self.sim.config(login_method=method)
                self.assertEqual(self.version()["loginMethod"], method)
        self.sim.config(fixed_time=FIXED + 86400 * 365)
        info = self.version(when=FIXED + 86400 * 365)
        self.assertEqual(info["timestamp"], str(FIXED + 86400 * 365))


class StartSwitchesTest(SimTestCase):
    """The version, login method and clock window given on the command line."""

    EXTRA = ["--login-method", "1", "--product-version", "8123", "--product-build", "45",
             "--skew-minutes", "1"]
    CONFIG = None

    def test_switches_show_in_the_answer_and_the_window(self):
        info = self.sim.call("system.getVersionInfo")
        self.assertEqual((info["loginMethod"], info["productVersion"], info["productBuild"]),
                         ("1", "8123", "45"))
        self.assertEqual(self.sim.call("system.getVersionInfo", when=FIXED - 60)["timestamp"],
                         str(FIXED))
        self.assertFault(E_AUTH_CREATED, self.sim.call, "system.getVersionInfo",
                         when=FIXED - 61)


class DirectoryListsTest(SimTestCase):
    """getUsers, getGroups and getFacilities: the array sits right inside <param>."""

    def test_users(self):
        users = self.sim.quirky("system.getUsers")
        self.assertEqual(sorted(users, key=lambda u: u["id"]), [
            {"name": "山田 太郎", "id": "1", "groups": "営業部", "users": ""},
            {"name": "佐藤 花子", "id": "2", "groups": "開発部", "users": ""},
            {"name": "空野 一", "id": "3", "groups": "営業部", "users": ""},
            {"name": "木村 恵", "id": "4", "groups": "開発部", "users": ""},
        ])

    def test_groups(self):
        groups = self.sim.quirky("system.getGroups", user="2")
        self.assertEqual(len(groups), 2)
        for g in groups:
            g["users"] = sorted(g["users"], key=lambda u: u["uid"])
        self.assertEqual(sorted(groups, key=lambda g: g["id"]), [
            {"name": "営業部", "id": "1", "groups": "",
             "users": [{"name": "山田 太郎", "uid": "1"}, {"name": "空野 一", "uid": "3"}]},
            {"name": "開発部", "id": "2", "groups": "",
             "users": [{"name": "佐藤 花子", "uid": "2"}, {"name": "木村 恵", "uid": "4"}]},
        ])

    def test_facilities(self):
        facilities = self.sim.quirky("system.getFacilities")
        self.assertEqual(sorted(facilities, key=lambda f: f["id"]), [
            {"id": "1", "name": "第一会議室", "group": "本社"},
            {"id": "2", "name": "プロジェクター", "group": "備品"},
        ])

    def test_lists_follow_the_state(self):
        state = self.seed.copy()
        state["users"] = self.seed["users"] + [
            {"id": "7", "name": "新人 <&>", "account": "new", "password": "x", "group": "2"}]
        state["facilities"] = []
        self.sim.reset(state)
        self.assertIn({"name": "新人 <&>", "id": "7", "groups": "開発部", "users": ""},
                      self.sim.quirky("system.getUsers"))
        self.assertEqual(self.sim.quirky("system.getFacilities"), [])


class ScheduleGetDatasTest(SimTestCase):

    def test_members_of_an_entry(self):
        body = self.sim.raw_call(call_document("schedule.getDatas", auth_param(),
                                               range_param("2010-08-20", "2010-08-20")))
        self.assertTrue(has_value_around_param(body))
        entries = by_id(loads(body))
        entry = entries["10"]
        self.assertEqual(set(entry), SCHEDULE_MEMBERS)
        self.assertEqual(entry, {
            "id": "10", "timestamp": "1282273000", "date": "2010-08-20", "type": "normal",
            "setDate": "2010-08-20", "setTime": "10:00:00", "endDate": "2010-08-20",
            "endTime": "11:00:00", "repeatType": "", "repeatDay": "", "limitDate": "",
            "exceptions": [], "private": "0", "users": [{"name": "山田 太郎", "uid": "1"}],
            "facilities": [{"name": "第一会議室", "fid": "1"}], "event": "会議",
            "detail": "定例", "memo": "資料を持参", "companyName": "株式会社テスト",
            "companyZip": "", "companyAddress": "", "companyRoutePath": "",
            "companyRouteTime": "", "companyRouteFare": "", "companyTel": "03-0000-0000",
            "url": "http://127.0.0.1/",
        })

    def test_series_groups_and_several_users(self):
        entries = by_id(self.sim.schedules())
        series = entries["13"]
        self.assertEqual(set(series), SCHEDULE_MEMBERS)
        self.assertEqual((series["type"], series["date"], series["repeatType"],
                          series["repeatDay"], series["limitDate"], series["exceptions"]),
                         ("regular", "2010-06-01", "week", "3", "2010-12-31", ["2010-08-25"]))
        self.assertEqual(entries["12"]["users"], [{"name": "営業部", "gid": "1"}])
        self.assertEqual(entries["12"]["facilities"], [])
        self.assertEqual(entries["19"]["users"], [{"name": "山田 太郎", "uid": "1"},
                                                  {"name": "佐藤 花子", "uid": "2"}])

    def test_the_whitespace_between_array_values(self):
        body = self.sim.raw_call(call_document("schedule.getDatas", auth_param(),
                                               range_param("2010-08-01", "2010-08-31")))
        self.assertEqual(
            array_member_text(body, "19", "users"),
            "<member><name>users</name><value><array><data>\r\n"
            "<value><struct>\r\n<member><name>name</name><value><string>山田 太郎</string>"
            "</value></member>\r\n<member><name>uid</name><value><string>1</string></value>"
            "</member>\r\n</struct></value>\r\n"
            "<value><struct>\r\n<member><name>name</name><value><string>佐藤 花子</string>"
            "</value></member>\r\n<member><name>uid</name><value><string>2</string></value>"
            "</member>\r\n</struct></value>\r\n</data></array></value>")
        self.assertEqual(
            array_member_text(body, "13", "exceptions"),
            "<member><name>exceptions</name><value><array><data>\r\n"
            "<value><string>2010-08-25</string></value>\r\n</data></array></value>")
        self.assertEqual(array_member_text(body, "10", "exceptions"),
                         "<member><name>exceptions</name><value><array><data>\r\n"
                         "</data></array></value>")

    def test_entries_that_overlap_the_range(self):
        cases = [
            ("August as user 1", "1", "2010-08-01", "2010-08-31",
             {"10", "12", "13", "14", "17", "19"}),
            ("one day", "1", "2010-08-20", "2010-08-20", {"10", "13", "14"}),
            ("the last day of a range counts", "1", "2010-08-31", "2010-08-31",
             {"13", "14", "19"}),
            ("a trip that began in July", "1", "2010-08-02", "2010-08-02", {"13", "14", "17"}),
            ("July 1st", "1", "2010-07-01", "2010-07-01", {"13", "14", "15"}),
            ("2009: series only", "1", "2009-06-01", "2009-06-30", {"14", "16"}),
            ("after the series ended", "1", "2011-01-01", "2011-01-31", {"14"}),
            ("before anything", "1", "2008-01-01", "2008-12-31", set()),
            ("August as user 2", "2", "2010-08-01", "2010-08-31", {"11", "19"}),
            ("August through the group", "3", "2010-08-01", "2010-08-31", {"12"}),
        ]
        for label, user, start, end, expected in cases:
            with self.subTest(label):
                got = [e["id"] for e in self.sim.schedules(start, end, user=user)]
                self.assertEqual(len(got), len(set(got)), "an entry came twice")
                self.assertEqual(set(got), expected)


class ToDoAndAddressGetDatasTest(SimTestCase):

    def test_todos_of_the_caller_whatever_the_range(self):
        todos = by_id(self.sim.todos())
        self.assertEqual(set(todos), {"20", "21"})
        self.assertEqual(set(todos["20"]), TODO_MEMBERS)
        self.assertEqual(todos["21"], {
            "id": "21", "timestamp": "1282273001", "name": "年賀状", "category": "私用",
            "limitDate": "2011-12-31", "priority": "2", "memo": "", "finish": "1",
            "endDate": "2010-08-01"})
        self.assertEqual([t["id"] for t in self.sim.todos(user="2")], ["22"])
        self.assertEqual(self.sim.todos(user="3"), [])

    def test_addresses_of_the_caller(self):
        body = self.sim.raw_call(call_document("address.getDatas", auth_param()))
        self.assertTrue(has_value_around_param(body))
        self.assertEqual(loads(body), [{
            "id": "30", "timestamp": "1282273445", "lastName": "鈴木", "firstName": "一郎",
            "lastYomi": "スズキ", "firstYomi": "イチロウ", "post": "100-0001",
            "tel": "03-1234-5678", "mail": "suzuki@example.com", "memo": "取引先",
            "group": "顧客"}])
        other = self.sim.addresses(user="2")
        self.assertEqual([a["id"] for a in other], ["31"])
        self.assertEqual(set(other[0]), ADDRESS_MEMBERS)

    def test_line_breaks_are_written_as_stored(self):
        state = self.seed.copy()
        state["todos"] = [dict(self.seed["todos"][0], memo="一行目\r\n二行目")]
        state["addresses"] = [dict(self.seed["addresses"][0], memo="上\n下")]
        self.sim.reset(state)
        body = self.sim.raw_call(call_document("todo.getDatas", auth_param(),
                                               range_param("2010-08-01", "2010-08-31")))
        self.assertIn("一行目\r\n二行目".encode("cp932"), body)
        body = self.sim.raw_call(call_document("address.getDatas", auth_param()))
        self.assertIn("上\n下".encode("cp932"), body)
        self.assertNotIn("上\r\n下".encode("cp932"), body)

    def test_missing_fields_read_as_empty(self):
        state = self.seed.copy()
        state["todos"] = [{"id": "40", "owner": "1", "name": "最小"}]
        state["addresses"] = [{"id": "41", "owner": "1", "lastName": "最小"}]
        self.sim.reset(state)
        todo = self.sim.todos()[0]
        self.assertEqual(set(todo), TODO_MEMBERS)
        self.assertEqual({k: v for k, v in todo.items() if k not in ("id", "name")},
                         {k: "" for k in TODO_MEMBERS - {"id", "name"}})
        address = self.sim.addresses()[0]
        self.assertEqual(address, dict({k: "" for k in ADDRESS_MEMBERS}, id="41",
                                       lastName="最小"))


if __name__ == "__main__":
    unittest.main()
