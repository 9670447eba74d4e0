"""Shared pieces of the simulator tests: starting and stopping a server, the hand-written
request documents, the authentication values and the readers of the answers.

The documents are put together here from string templates on purpose: the C++ client builds
its own, and a test that used it could not tell which side got the format wrong.
"""

import base64
import copy
import hashlib
import http.client
import itertools
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
SIM_DIR = os.path.dirname(HERE)
SCRIPT = os.path.join(SIM_DIR, "groupware-sim")

# 2010-08-20T03:04:05Z: every server that does not run on the real clock stands here, so the
# expected timestamps are exact.
FIXED = 1282273445
DECLARATION = '<?xml version="1.0" encoding="Shift_JIS"?>'
RPC_PATH = "/cgi-bin/gw.cgi?page=XmlRpcServer"
STARTUP_SECONDS = 20

# Fault codes named after what they answer.
E_NOT_CP932 = 11001
E_PARSE = 11002
E_NO_DECLARATION = 11004
E_XML_VERSION = 11007
E_ENCODING = 11008
E_VALUE_TYPE = 11053
E_NO_METHODCALL = 11054
E_NO_METHODNAME = 11055
E_AUTH_NO_STRUCT = 11201
E_AUTH_NO_USER = 11202
E_AUTH_NO_DIGEST = 11203
E_AUTH_NO_NONCE = 11204
E_AUTH_NO_CREATED = 11205
E_AUTH_NONCE = 11207
E_AUTH_CREATED = 11208
E_AUTH_FAILED = 11209
E_EMPTY_BODY = 11210
E_PARAM_SHAPE = 11213
E_PARAM_MISSING = 11214
E_UNKNOWN_METHOD = 11215


def base_state():
    """The state most tests start from; a fresh deep copy each time."""
    return copy.deepcopy(_BASE_STATE)


def _schedule(**fields):
    entry = {
        "timestamp": "1000000000", "type": "normal", "setDate": "", "setTime": "",
        "endDate": "", "endTime": "", "repeatType": "", "repeatDay": "", "limitDate": "",
        "exceptions": [], "private": "0", "users": ["1"], "groups": [], "facilities": [],
        "event": "", "detail": "", "memo": "", "companyName": "", "companyZip": "",
        "companyAddress": "", "companyRoutePath": "", "companyRouteTime": "",
        "companyRouteFare": "", "companyTel": "", "url": "",
    }
    entry.update(fields)
    return entry


_BASE_STATE = {
    "next_id": 100,
    "users": [
        {"id": "1", "name": "山田 太郎", "account": "yamada", "password": "secret", "group": "1"},
        {"id": "2", "name": "佐藤 花子", "account": "sato", "password": "hanako", "group": "2"},
        {"id": "3", "name": "空野 一", "account": "nopass", "password": "", "group": "1"},
        {"id": "4", "name": "木村 恵", "account": "kimura", "password": "pä ss&1", "group": "2"},
    ],
    "groups": [{"id": "1", "name": "営業部"}, {"id": "2", "name": "開発部"}],
    "facilities": [
        {"id": "1", "name": "第一会議室", "group": "本社"},
        {"id": "2", "name": "プロジェクター", "group": "備品"},
    ],
    "schedules": [
        _schedule(id="10", timestamp="1282273000", setDate="2010-08-20", setTime="10:00:00",
                  endDate="2010-08-20", endTime="11:00:00", facilities=["1"], event="会議",
                  detail="定例", memo="資料を持参", companyName="株式会社テスト",
                  companyTel="03-0000-0000", url="http://127.0.0.1/"),
        # Only user 2 takes part.
        _schedule(id="11", setDate="2010-08-10", setTime="13:00:00", endDate="2010-08-10",
                  endTime="14:00:00", users=["2"], event="他人の予定"),
        # User 1 sees it through the group only.
        _schedule(id="12", setDate="2010-08-25", setTime="15:00:00", endDate="2010-08-25",
                  endTime="16:00:00", users=[], groups=["1"], event="部会"),
        # A weekly series that runs through August.
        _schedule(id="13", type="regular", setDate="2010-06-01", setTime="09:00:00",
                  endDate="2010-06-01", endTime="09:30:00", repeatType="week",
                  repeatDay="3", limitDate="2010-12-31", exceptions=["2010-08-25"],
                  event="朝会", detail="毎週"),
        # A series without end that started long before.
        _schedule(id="14", type="regular", setDate="2009-01-01", setTime="08:00:00",
                  endDate="2009-01-01", endTime="08:15:00", repeatType="day", event="日報"),
        _schedule(id="15", setDate="2010-07-01", setTime="10:00:00", endDate="2010-07-01",
                  endTime="11:00:00", event="七月"),
        # A series that ended before 2010.
        _schedule(id="16", type="regular", setDate="2009-01-01", setTime="12:00:00",
                  endDate="2009-01-01", endTime="13:00:00", repeatType="month",
                  repeatDay="1", limitDate="2009-12-31", event="昨年の月例"),
        # Runs over the start of August.
        _schedule(id="17", setDate="2010-07-30", endDate="2010-08-02", event="出張"),
        _schedule(id="18", setDate="2010-09-05", setTime="10:00:00", endDate="2010-09-05",
                  endTime="11:00:00", event="九月"),
        # On the last day of August.
        _schedule(id="19", setDate="2010-08-31", setTime="17:00:00", endDate="2010-08-31",
                  endTime="18:00:00", users=["1", "2"], event="月末"),
    ],
    "todos": [
        {"id": "20", "owner": "1", "timestamp": "1282273000", "name": "報告書",
         "category": "仕事", "limitDate": "2010-08-31", "priority": "1", "memo": "月次",
         "finish": "0", "endDate": ""},
        {"id": "21", "owner": "1", "timestamp": "1282273001", "name": "年賀状",
         "category": "私用", "limitDate": "2011-12-31", "priority": "2", "memo": "",
         "finish": "1", "endDate": "2010-08-01"},
        {"id": "22", "owner": "2", "timestamp": "1282273002", "name": "他人のToDo",
         "category": "", "limitDate": "", "priority": "0", "memo": "", "finish": "0",
         "endDate": ""},
    ],
    "addresses": [
        {"id": "30", "owner": "1", "timestamp": "1282273445", "lastName": "鈴木",
         "firstName": "一郎", "lastYomi": "スズキ", "firstYomi": "イチロウ",
         "post": "100-0001", "tel": "03-1234-5678", "mail": "suzuki@example.com",
         "memo": "取引先", "group": "顧客"},
        {"id": "31", "owner": "2", "timestamp": "1282273445", "lastName": "高橋",
         "firstName": "二郎", "lastYomi": "タカハシ", "firstYomi": "ジロウ", "post": "",
         "tel": "", "mail": "", "memo": "", "group": ""},
    ],
}

# What each user authenticates with.
PASSWORDS = {u["id"]: u["password"] for u in _BASE_STATE["users"]}


# ---------------------------------------------------------------------------------------------
# Authentication


def utc_text(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))


_ticks = itertools.count(1000)


def md5hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def password_digest(nonce, created, password):
    data = nonce + created + (md5hex(password) if password else "")
    return base64.b64encode(hashlib.sha1(data.encode("utf-8")).digest()).decode("ascii")


def auth_members(user="1", password=None, by="uid", when=FIXED, created=None, tick=None):
    """The authentication members, in the order the client sends them. `user` is the user id
    for "uid" and the login name for "account"; `password` defaults to that user's own."""
    if password is None:
        password = PASSWORDS[user] if by == "uid" else _password_of_account(user)
    if created is None:
        created = utc_text(when)
    nonce = "%10d%16d" % (int(when), next(_ticks) if tick is None else tick)
    return [
        (by, user),
        ("passwordDigest", password_digest(nonce, created, password)),
        ("nonce", base64.b64encode(nonce.encode("ascii")).decode("ascii")),
        ("created", created),
    ]


def _password_of_account(account):
    for u in _BASE_STATE["users"]:
        if u["account"] == account:
            return u["password"]
    return "secret"


# ---------------------------------------------------------------------------------------------
# Request documents


def escape(text):
    """Escaped as the client does it: a backslash travels as "&yen;"."""
    return (text.replace("&", "&amp;").replace("\\", "&yen;").replace('"', "&quot;")
            .replace("<", "&lt;").replace(">", "&gt;"))


def value_xml(value):
    """One <value> for a str, bool, int, list or dict (a list of pairs keeps its order)."""
    if isinstance(value, bool):
        return "<value><boolean>%d</boolean></value>" % value
    if isinstance(value, int):
        return "<value><int>%d</int></value>" % value
    if isinstance(value, str):
        return "<value><string>%s</string></value>" % escape(value)
    if isinstance(value, list) and not (value and isinstance(value[0], tuple)):
        return ("<value>\r\n<array><data>\r\n" + "".join(value_xml(v) + "\r\n" for v in value)
                + "</data></array></value>")
    return struct_xml(value)


def struct_xml(members):
    """A struct from a dict or a list of (name, value) pairs; a value given as a `Raw` goes
    in as it is."""
    pairs = members.items() if isinstance(members, dict) else members
    lines = ["<value>\r\n<struct>\r\n"]
    for name, v in pairs:
        inner = v.text if isinstance(v, Raw) else value_xml(v)
        lines.append("<member><name>%s</name>%s</member>\r\n" % (name, inner))
    lines.append("</struct>\r\n</value>")
    return "".join(lines)


class Raw:
    """Document text that goes in without escaping."""

    def __init__(self, text):
        self.text = text


# The order in which the client's schedule writer puts the members of an item.
WRITER_ORDER = ("method", "clientId", "type", "event", "detail", "memo", "id", "apply", "date",
                "users", "facilities", "setDate", "limitDate", "endDate", "setTime", "endTime",
                "private", "repeatType", "repeatDay", "exceptions")
ALWAYS = ("method", "clientId", "event", "detail", "memo")


def writer_item(method, client_id, **members):
    """A schedule item as the client's writer builds it: its member order, and every member
    left out whose value is empty, except the ones it always sends."""
    members.update(method=method, clientId=client_id)
    for name in ALWAYS:
        members.setdefault(name, "")
    unknown = set(members) - set(WRITER_ORDER)
    assert not unknown, unknown
    return [(name, members[name]) for name in WRITER_ORDER
            if name in members and (members[name] or name in ALWAYS)]


def call_document(method, *params, declaration=DECLARATION):
    """The whole request as CP932 bytes. Each param is a ready <value> text (a `Raw`) or a
    Python value for value_xml."""
    lines = [declaration + "\r\n"] if declaration is not None else []
    lines.append("<methodCall>\r\n<methodName>%s</methodName>\r\n<params>\r\n" % method)
    for p in params:
        inner = p.text if isinstance(p, Raw) else value_xml(p)
        lines.append("<param>\r\n%s\r\n</param>\r\n" % inner)
    lines.append("</params>\r\n</methodCall>\r\n")
    return "".join(lines).encode("cp932", errors="xmlcharrefreplace")


def auth_param(contents=True, **kwargs):
    members = auth_members(**kwargs)
    if contents:
        members.append(("contents", True))
    return members


def range_param(start, end):
    return [("setDate", start), ("endDate", end), ("item", "all")]


# ---------------------------------------------------------------------------------------------
# Answers


def split_answer(body):
    """The answer text after its declaration; fails unless it is CP932 declared Shift_JIS."""
    if not body.startswith(DECLARATION.encode("ascii")):
        raise AssertionError("answer does not start with the Shift_JIS declaration: %r"
                             % body[:120])
    return body.decode("cp932")[len(DECLARATION):]


def loads(body):
    """The single parameter of a standard answer; raises xmlrpc.client.Fault for a fault."""
    params, _ = xmlrpc.client.loads(split_answer(body))
    if len(params) != 1:
        raise AssertionError("expected one parameter, got %r" % (params,))
    return params[0]


def _et_value(value):
    children = list(value)
    if not children:
        return value.text or ""
    node = children[0]
    if node.tag == "array":
        return [_et_value(v) for v in node.findall("data/value")]
    if node.tag == "struct":
        return {m.findtext("name"): _et_value(m.find("value")) for m in node.findall("member")}
    return node.text or ""


def quirky_list(body):
    """The structs of a getUsers/getGroups/getFacilities answer, which has the array right
    inside <param>; fails when a <value> sits in between."""
    root = ET.fromstring(split_answer(body).lstrip())
    if root.tag != "methodResponse":
        raise AssertionError("root is %s" % root.tag)
    param = root.find("params/param")
    if param is None or param.find("array") is None or param.find("value") is not None:
        raise AssertionError("expected params/param/array: %s" % split_answer(body)[:300])
    values = param.findall("array/data/value")
    if any(v.find("struct") is None for v in values):
        raise AssertionError("array holds something other than structs")
    return [_et_value(v) for v in values]


# ---------------------------------------------------------------------------------------------
# HTTP


def http_request(port, method, path, body=None, headers=None, timeout=30, context=None):
    """(status, headers, body) of one request on a fresh connection."""
    if context is not None:
        conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=timeout, context=context)
    else:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, resp.headers, resp.read()
    finally:
        conn.close()


class SimServer:
    """One simulator process on a free port of 127.0.0.1."""

    # The ssl context of every request when the server speaks HTTPS.
    context = None

    def __init__(self, data_dir, seed_file=None, extra=(), fixed_time=FIXED, port_file=None):
        args = [sys.executable, SCRIPT, "serve", "--data", data_dir, "--port", "0"]
        if seed_file:
            args += ["--seed", seed_file]
        if fixed_time is not None:
            args += ["--fixed-time", str(fixed_time)]
        if port_file:
            args += ["--port-file", port_file]
        args += list(extra)
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.stderr,
                                     stdin=subprocess.DEVNULL)
        self.first_line = self._first_line()
        prefix = "groupware-sim listening on "
        if not self.first_line.startswith(prefix):
            self.stop()
            raise RuntimeError("unexpected first line %r; stderr:\n%s"
                               % (self.first_line, self.stderr_text()))
        self.url = self.first_line[len(prefix):]
        self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])
        # Anything printed later must not fill the pipe and stall the server.
        self._drainer = threading.Thread(target=self._drain, daemon=True)
        self._drainer.start()

    def _first_line(self):
        out = self.proc.stdout
        ready, _, _ = select.select([out], [], [], STARTUP_SECONDS)
        if not ready:
            self.stop()
            raise RuntimeError("no start-up line within %ds; stderr:\n%s"
                               % (STARTUP_SECONDS, self.stderr_text()))
        line = out.readline().decode("utf-8", "replace").rstrip("\r\n")
        if not line:
            self.stop()
            raise RuntimeError("server ended before its first line; stderr:\n%s"
                               % self.stderr_text())
        return line

    def _drain(self):
        try:
            while self.proc.stdout.read(4096):
                pass
        except (OSError, ValueError):
            pass

    def stderr_text(self):
        if self.stderr.closed:
            return self._stderr_kept
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def stop(self, sig=signal.SIGTERM):
        """Ends the process; returns its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self.stderr.closed:
            self._stderr_kept = self.stderr_text()
            self.stderr.close()
            drainer = getattr(self, "_drainer", None)
            if drainer is not None:
                drainer.join(5)
            self.proc.stdout.close()
        return self.proc.returncode

    # Admin interface ----------------------------------------------------------------------

    def admin(self, method, path, payload=None):
        body = None if payload is None else json.dumps(payload).encode("utf-8")
        headers = {"Content-Type": "application/json"} if body is not None else {}
        status, _, data = http_request(self.port, method, path, body, headers,
                                       context=self.context)
        if status != 200:
            raise AssertionError("%s %s answered %d: %r" % (method, path, status, data[:300]))
        return json.loads(data.decode("utf-8")) if data.strip() else None

    def state(self):
        return self.admin("GET", "/_sim/state")

    def requests(self):
        return self.admin("GET", "/_sim/requests")

    def reset(self, state):
        return self.admin("POST", "/_sim/reset", {"state": state})

    def config(self, **settings):
        return self.admin("POST", "/_sim/config", settings)

    def faults(self, **fault):
        return self.admin("POST", "/_sim/faults", fault)

    def edit(self, **edit):
        return self.admin("POST", "/_sim/edit", edit)

    # XML-RPC ------------------------------------------------------------------------------

    def post(self, body, path=RPC_PATH, headers=None):
        h = {"Content-Type": "text/xml"}
        h.update(headers or {})
        return http_request(self.port, "POST", path, body, h, context=self.context)

    def raw_call(self, document, **kwargs):
        """The answer body of a 200 answer."""
        status, _, body = self.post(document, **kwargs)
        if status != 200:
            raise AssertionError("status %d: %r" % (status, body[:300]))
        return body

    def call(self, method, *params, **auth):
        """The parsed answer of `method` called as the user given by `auth` (default user 1)
        with `params` after the authentication struct."""
        contents = auth.pop("contents", not method.endswith(".sync"))
        return loads(self.raw_call(call_document(method, auth_param(contents, **auth), *params)))

    def quirky(self, method, **auth):
        return quirky_list(self.raw_call(call_document(method, auth_param(True, **auth))))

    def schedules(self, start="2010-08-01", end="2010-08-31", **auth):
        return self.call("schedule.getDatas", range_param(start, end), **auth)

    def todos(self, **auth):
        return self.call("todo.getDatas", range_param("2010-08-01", "2010-08-31"), **auth)

    def addresses(self, **auth):
        return self.call("address.getDatas", **auth)


def write_json(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)


def run_cli(*args, timeout=120):
    """The completed `groupware-sim ARGS` command, output as bytes."""
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


def by_id(entries):
    return {e["id"]: e for e in entries}


class SimTestCase(unittest.TestCase):
    """Starts one server per class; every test begins from SEED with faults cleared and the
    clock at FIXED."""

    SEED = None  # None: base_state()
    EXTRA = ()
    FIXED_TIME = FIXED
    # What setUp puts back between tests; None leaves the settings as started.
    CONFIG = {"fixed_time": FIXED, "clock_offset": 0, "login_method": "2", "skew_minutes": 10}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tmp = tempfile.mkdtemp(prefix="gwsim-test-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.seed = base_state() if cls.SEED is None else cls.SEED
        seed_file = os.path.join(cls.tmp, "seed.json")
        write_json(seed_file, cls.seed)
        cls.data_dir = os.path.join(cls.tmp, "data")
        cls.sim = SimServer(cls.data_dir, seed_file, cls.EXTRA, cls.FIXED_TIME)
        cls.addClassCleanup(cls.sim.stop)

    def setUp(self):
        self.sim.faults(kind="none")
        if self.CONFIG is not None:
            self.sim.config(**self.CONFIG)
        self.sim.reset(copy.deepcopy(self.seed))

    def assertFault(self, code, func, *args, **kwargs):
        with self.assertRaises(xmlrpc.client.Fault) as cm:
            func(*args, **kwargs)
        self.assertEqual(cm.exception.faultCode, code, cm.exception.faultString)
        return cm.exception

    def assertRawFault(self, code, body):
        """`body` is a fault answer with `code`."""
        self.assertFault(code, loads, body)
