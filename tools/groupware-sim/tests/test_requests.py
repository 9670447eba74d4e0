"""What the server makes of the request document itself: the faults for broken requests, the
compact fault form, the backslash entity and the encoding of answers."""

import re
import unittest

from simhelper import (
    E_EMPTY_BODY, E_ENCODING, E_NO_DECLARATION, E_NO_METHODCALL, E_NO_METHODNAME, E_NOT_CP932,
    E_PARAM_MISSING, E_PARAM_SHAPE, E_PARSE, E_UNKNOWN_METHOD, E_VALUE_TYPE, E_XML_VERSION,
    FIXED, RPC_PATH, Raw, SimTestCase, auth_param, call_document, http_request, loads,
    range_param, struct_xml,
)

COMPACT_FAULT = re.compile(
    rb'^<\?xml version="1\.0" encoding="Shift_JIS"\?>\s*'
    rb"<methodResponse><fault><value><struct>"
    rb"<member><name>faultCode</name><value><int>(\d+)</int></value></member>"
    rb"<member><name>faultString</name><value><string>[^<]*</string></value></member>"
    rb"</struct></value></fault></methodResponse>\s*$")


def version_doc(**kwargs):
    return call_document("system.getVersionInfo", auth_param(), **kwargs)


class RequestFaultTest(SimTestCase):

    def test_broken_documents(self):
        auth = struct_xml(auth_param())
        good = version_doc()
        body_start = good.index(b"<methodCall>")
        cases = [
            ("empty body", b"", E_EMPTY_BODY),
            # A lead byte followed by a byte that cannot follow it, inside a string value.
            ("not CP932", good.replace(b"<string>1</string>", b"<string>1\x82\xff</string>"),
             E_NOT_CP932),
            ("no declaration", good[body_start:], E_NO_DECLARATION),
            ("version 1.1", version_doc(
                declaration='<?xml version="1.1" encoding="Shift_JIS"?>'), E_XML_VERSION),
            ("UTF-8 declared", version_doc(
                declaration='<?xml version="1.0" encoding="UTF-8"?>'), E_ENCODING),
            ("EUC-JP declared", version_doc(
                declaration='<?xml version="1.0" encoding="EUC-JP"?>'), E_ENCODING),
            ("unclosed element", good.replace(b"</methodName>", b""), E_PARSE),
            ("cut short", good[:len(good) // 2], E_PARSE),
            ("no methodCall", good.replace(b"<methodCall>", b"<methodRequest>")
             .replace(b"</methodCall>", b"</methodRequest>"), E_NO_METHODCALL),
            ("no methodName", re.sub(rb"<methodName>[^<]*</methodName>\r\n", b"", good),
             E_NO_METHODNAME),
            ("unknown value type", call_document(
                "schedule.getDatas", auth_param(),
                Raw("<value><struct><member><name>setDate</name><value><date>2010-08-01"
                    "</date></value></member></struct></value>")), E_VALUE_TYPE),
            ("unknown method", call_document("system.getNothing", auth_param()),
             E_UNKNOWN_METHOD),
            ("range missing", call_document("schedule.getDatas", auth_param()),
             E_PARAM_MISSING),
            ("items missing", call_document("todo.sync", auth_param(False)), E_PARAM_MISSING),
            ("range not a struct", call_document("schedule.getDatas", auth_param(),
                                                 "2010-08-01"), E_PARAM_SHAPE),
            ("items not an array", call_document("schedule.sync", auth_param(False),
                                                 [("method", "entry")]), E_PARAM_SHAPE),
        ]
        self.assertIn(b"\x82\xff", cases[1][1])
        for label, document, code in cases:
            with self.subTest(label):
                self.assertRawFault(code, self.sim.raw_call(document))

    def test_faults_are_compact(self):
        # The client reads faults by position, so there must be no blanks between the tags.
        for label, document in [
            ("unknown method", call_document("system.getNothing", auth_param())),
            ("wrong password", call_document("system.getVersionInfo",
                                             auth_param(user="1", password="nope"))),
            ("malformed", b'<?xml version="1.0" encoding="Shift_JIS"?>\r\n<methodCall>'),
        ]:
            with self.subTest(label):
                body = self.sim.raw_call(document)
                self.assertRegex(body, COMPACT_FAULT)
                self.assertIn(b"<value><int>", body)

    def test_xml_rpc_answers_at_any_path_whose_query_names_the_page(self):
        for full in ["/?page=XmlRpcServer", "/a/b/c.exe?page=XmlRpcServer",
                     "/x.cgi?foo=1&page=XmlRpcServer", "/y?page=XmlRpcServer&a=b"]:
            with self.subTest(path=full):
                answer = loads(self.sim.raw_call(version_doc(), path=full))
                self.assertEqual(answer["timestamp"], str(FIXED))

    def test_other_addresses_are_not_found(self):
        document = version_doc()
        for method, path, body in [
            ("POST", "/cgi-bin/gw.cgi", document),
            ("POST", "/cgi-bin/gw.cgi?page=Other", document),
            ("GET", RPC_PATH, None),
            ("GET", "/", None),
            ("GET", "/_simx/state", None),
        ]:
            with self.subTest(method=method, path=path):
                status, _, _ = http_request(self.sim.port, method, path, body)
                self.assertEqual(status, 404)


class EncodingTest(SimTestCase):

    def test_yen_entity_is_a_backslash(self):
        # "ソ" and "表" end in the byte 0x5C in CP932, which must not read as a backslash.
        texts = ["C:\\temp\\a.txt", "\\\\server\\share", "末尾\\", "&<>\"' と \\",
                 "ソフト表示", "ソフト\\表示"]
        items = [[("method", "entry"), ("clientId", "c%d" % i), ("name", "yen %d" % i),
                  ("memo", text)] for i, text in enumerate(texts)]
        document = call_document("todo.sync", auth_param(False), items)
        self.assertEqual(document.count(b"&yen;"), sum(t.count("\\") for t in texts))
        answer = loads(self.sim.raw_call(document))
        ids = [a["id"] for a in answer]
        memos = {t["id"]: t["memo"] for t in self.sim.todos()}
        stored = {t["id"]: t["memo"] for t in self.sim.state()["todos"]}
        for text, new_id in zip(texts, ids):
            with self.subTest(text=text):
                self.assertEqual(memos[new_id], text)
                self.assertEqual(stored[new_id], text)

    def test_answers_are_cp932_with_references_for_what_cp932_lacks(self):
        state = self.seed.copy()
        state["todos"] = [dict(self.seed["todos"][0], name="Café 𠮷野家 ①", memo="—～")]
        self.sim.reset(state)
        body = self.sim.raw_call(call_document("todo.getDatas", auth_param(),
                                               range_param("2010-08-01", "2010-08-31")))
        # Splits off the declaration and decodes as CP932, or fails.
        answer = loads(body)
        self.assertEqual(answer[0]["name"], "Café 𠮷野家 ①")
        self.assertEqual(answer[0]["memo"], "—～")
        self.assertIn("①".encode("cp932"), body)
        self.assertIn(b"&#", body)

    def test_character_references_in_requests_are_read(self):
        document = call_document("todo.sync", auth_param(False),
                                 [[("method", "entry"), ("clientId", "r"),
                                   ("name", Raw("<value><string>Caf&#233; &#x20BB7;"
                                                "</string></value>"))]])
        new_id = loads(self.sim.raw_call(document))[0]["id"]
        self.assertEqual(next(t for t in self.sim.todos() if t["id"] == new_id)["name"],
                         "Café 𠮷")


if __name__ == "__main__":
    unittest.main()
