"""The test switches: injected faults, HTTP Basic authentication, the login form, the request
record and the admin edits."""

import base64
import re
import socket
import time
import unittest
import urllib.parse

from simhelper import (
    FIXED, RPC_PATH, SimTestCase, auth_param, by_id, call_document, http_request, loads,
    range_param,
)

TODO_ENTRY = [[("method", "entry"), ("clientId", "f"), ("name", "故障中の登録")]]


def todo_entry_document():
    return call_document("todo.sync", auth_param(False), TODO_ENTRY)


def version_document():
    return call_document("system.getVersionInfo", auth_param())


def html_text(headers, body):
    """The page as text, in the charset it names (UTF-8 or CP932 when it names none)."""
    m = re.search(r"charset=([\w-]+)", headers.get("Content-Type", ""))
    if not m:
        m = re.search(rb'charset="?([\w-]+)', body)
        name = m.group(1).decode("ascii") if m else None
    else:
        name = m.group(1)
    for encoding in ([name] if name else []) + ["utf-8", "cp932"]:
        try:
            return body.decode(encoding)
        except (UnicodeDecodeError, LookupError):
            continue
    raise AssertionError("page is neither UTF-8 nor CP932")


def broken_off_answer(port, document):
    """(head, body received, Content-Length) of an answer read to the end of the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                   "Content-Length: %d\r\nConnection: close\r\n\r\n"
                   % (RPC_PATH, len(document))).encode("ascii") + document)
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
    return head, body, int(m.group(1)) if m else None


class InjectedFaultTest(SimTestCase):

    def test_each_kind_fails_one_call_without_applying_it(self):
        # (kind, extra settings, status, what the body must hold: None for any, b"" for empty)
        cases = [
            ("http500", {}, 500, None),
            ("http401", {}, 401, None),
            ("empty", {}, 200, b""),
            ("fault", {"code": 12345}, 200, b"<value><int>12345</int></value>"),
            ("errorpage", {"code": 17001}, 200, b"ErrorCode,17001"),
        ]
        for kind, extra, want_status, want_body in cases:
            with self.subTest(kind):
                self.sim.reset(self.seed)
                before = self.sim.state()
                self.sim.faults(kind=kind, count=1, **extra)
                status, _, body = self.sim.post(todo_entry_document())
                self.assertEqual(status, want_status)
                if want_body == b"":
                    self.assertEqual(body, b"")
                elif want_body is not None:
                    self.assertIn(want_body, body)
                if kind == "fault":
                    self.assertRawFault(12345, body)
                # The call did not happen, and the next one is served normally.
                self.assertEqual(self.sim.state(), before)
                answer = loads(self.sim.raw_call(todo_entry_document()))
                self.assertEqual(answer[0]["clientId"], "f")
                self.assertIn(answer[0]["id"], by_id(self.sim.todos()))

    def test_count_and_clearing(self):
        self.sim.faults(kind="http500", count=2)
        # The admin interface is not hit by the faults.
        self.assertEqual(self.sim.state()["next_id"], self.seed["next_id"])
        statuses = [self.sim.post(version_document())[0] for _ in range(3)]
        self.assertEqual(statuses, [500, 500, 200])
        self.sim.faults(kind="http500", count=5)
        self.sim.faults(kind="none")
        self.assertEqual(self.sim.post(version_document())[0], 200)

    def test_delay_then_a_normal_answer(self):
        # A lower bound on the delay asked for, not a speed check.
        self.sim.faults(kind="delay", seconds=0.6, count=1)
        start = time.monotonic()
        answer = loads(self.sim.raw_call(version_document()))
        self.assertGreaterEqual(time.monotonic() - start, 0.55)
        self.assertEqual(answer["timestamp"], str(FIXED))

    def test_close_breaks_the_answer_off_after_applying_the_call(self):
        self.sim.faults(kind="close", count=1)
        head, body, length = broken_off_answer(self.sim.port, todo_entry_document())
        self.assertRegex(head, rb"^HTTP/1\.[01] 200 ")
        self.assertIsNotNone(length, "no Content-Length to show the answer is cut")
        self.assertGreater(len(body), 0)
        self.assertLess(len(body), length)
        # Done on the server even though the answer never arrived whole.
        self.assertEqual([t["name"] for t in self.sim.todos() if t["id"] not in ("20", "21")],
                         ["故障中の登録"])
        self.assertEqual(self.sim.post(version_document())[0], 200)

    def test_requests_are_recorded_in_order(self):
        start = len(self.sim.requests())
        self.sim.faults(kind="http500", count=1)
        self.sim.post(call_document("todo.getDatas", auth_param(),
                                    range_param("2010-08-01", "2010-08-31")))
        self.sim.raw_call(version_document())
        self.sim.raw_call(call_document("address.getDatas", auth_param()))
        recorded = self.sim.requests()[start:]
        self.assertEqual([(r["method"], r["login"], r["status"]) for r in recorded], [
            ("todo.getDatas", None, 500),
            ("system.getVersionInfo", None, 200),
            ("address.getDatas", None, 200),
        ])


class LoginFormTest(SimTestCase):

    def login(self, form_text, path=RPC_PATH):
        status, headers, body = http_request(
            self.sim.port, "POST", path, form_text.encode("ascii"),
            {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        m = re.search(r'<p id="login">([^<]*)</p>', html_text(headers, body))
        self.assertIsNotNone(m, body[:300])
        return m.group(1)

    def test_login_by_account_or_id(self):
        cases = [
            ("account", "_System=login&_Account=yamada&Password=secret", "logged in: 山田 太郎"),
            ("id", "_System=login&_ID=2&Password=hanako", "logged in: 佐藤 花子"),
            ("empty password", "_System=login&_Account=nopass&Password=", "logged in: 空野 一"),
            ("percent-encoded UTF-8",
             "_System=login&_Account=kimura&Password=" + urllib.parse.quote("pä ss&1", safe=""),
             "logged in: 木村 恵"),
            ("percent-encoded account", "_System=login&_Account=%79amada&Password=secret",
             "logged in: 山田 太郎"),
            ("wrong password", "_System=login&_Account=yamada&Password=hanako", "login failed"),
            ("unknown account", "_System=login&_Account=ghost&Password=secret", "login failed"),
            ("unknown id", "_System=login&_ID=99&Password=secret", "login failed"),
        ]
        for label, form, expected in cases:
            with self.subTest(label):
                self.assertEqual(self.login(form), expected)

    def test_form_is_recorded(self):
        start = len(self.sim.requests())
        self.login("_System=login&_Account=yamada&Password=secret",
                   path="/other/path?x=1&page=XmlRpcServer")
        recorded = self.sim.requests()[start:]
        self.assertEqual(len(recorded), 1)
        self.assertIsNone(recorded[0]["method"])
        self.assertEqual(recorded[0]["status"], 200)
        login = recorded[0]["login"]
        self.assertEqual((login["_System"], login["_Account"], login["Password"]),
                         ("login", "yamada", "secret"))

    def test_form_is_answered_at_the_groupware_page_itself(self):
        # What a browser posts to: the groupware's URL and "?", without the XML-RPC query.
        self.assertEqual(self.login("_System=login&_ID=2&Password=hanako",
                                    path="/cgi-bin/cbag/ag.cgi?"), "logged in: 佐藤 花子")
        status, _, _ = http_request(self.sim.port, "POST", "/cgi-bin/cbag/ag.cgi?",
                                    b"x=1&_System=login", {})
        self.assertEqual(status, 404)


class BasicAuthTest(SimTestCase):

    EXTRA = ["--basic-auth", "gate:k3y:with:colons", "--realm", "sim gate"]

    def basic(self, user, password):
        token = base64.b64encode(("%s:%s" % (user, password)).encode("utf-8")).decode("ascii")
        return {"Authorization": "Basic " + token}

    def test_everything_but_admin_is_behind_basic_auth(self):
        for label, headers in [("no credentials", {}),
                               ("wrong password", self.basic("gate", "k3y")),
                               ("wrong user", self.basic("other", "k3y:with:colons"))]:
            with self.subTest(label):
                for body in [version_document(),
                             b"_System=login&_Account=yamada&Password=secret"]:
                    status, resp_headers, _ = self.sim.post(body, headers=headers)
                    self.assertEqual(status, 401)
                    self.assertRegex(resp_headers.get("WWW-Authenticate", ""),
                                     r'^Basic realm="sim gate"')
        answer = loads(self.sim.raw_call(version_document(),
                                         headers=self.basic("gate", "k3y:with:colons")))
        self.assertEqual(answer["timestamp"], str(FIXED))
        # The admin interface stays open so the tests can drive the server.
        self.assertEqual(self.sim.state()["next_id"], self.seed["next_id"])


class BasicAuthDefaultRealmTest(SimTestCase):

    EXTRA = ["--basic-auth", "u:p"]

    def test_default_realm(self):
        status, headers, _ = self.sim.post(version_document())
        self.assertEqual(status, 401)
        self.assertRegex(headers.get("WWW-Authenticate", ""), r'^Basic realm="groupware"')


class AdminEditTest(SimTestCase):
    """Edits as another web user would make them show in the next getDatas."""

    def test_create_change_delete_of_each_kind(self):
        self.sim.config(fixed_time=FIXED + 30)
        created = self.sim.edit(kind="schedule", op="create", user="1", fields={
            "type": "normal", "setDate": "2010-08-16", "setTime": "10:00:00",
            "endDate": "2010-08-16", "endTime": "12:00:00", "event": "ウェブで登録",
            "users": ["1"]})
        new_id = created["id"]
        self.assertNotIn(new_id, {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"})
        entry = by_id(self.sim.schedules())[new_id]
        self.assertEqual((entry["event"], entry["timestamp"]), ("ウェブで登録", str(FIXED + 30)))

        self.sim.config(fixed_time=FIXED + 60)
        self.sim.edit(kind="todo", op="change", id="20", user="1",
                      fields={"memo": "ウェブで変更"})
        todo = by_id(self.sim.todos())["20"]
        self.assertEqual((todo["memo"], todo["name"], todo["timestamp"]),
                         ("ウェブで変更", "報告書", str(FIXED + 60)))

        self.sim.edit(kind="address", op="delete", id="30", user="1")
        self.assertEqual(self.sim.addresses(), [])

        created = self.sim.edit(kind="address", op="create", user="1",
                                fields={"lastName": "渡辺", "tel": "045-000-0000"})
        address = by_id(self.sim.addresses())[created["id"]]
        self.assertEqual((address["lastName"], address["tel"], address["firstName"],
                          address["timestamp"]), ("渡辺", "045-000-0000", "", str(FIXED + 60)))

    def test_reset_replaces_the_state(self):
        state = dict(self.seed, todos=[], addresses=[], next_id=500)
        self.sim.reset(state)
        self.assertEqual(self.sim.state(), state)
        self.assertEqual(self.sim.todos(), [])
        answer = self.sim.call("todo.sync", [[("method", "entry"), ("clientId", "n"),
                                              ("name", "後")]])
        # The counter comes from the new state.
        self.assertGreaterEqual(int(answer[0]["id"]), 500)


if __name__ == "__main__":
    unittest.main()
