"""Reading request documents and writing answers, as the groupware server does.

Requests arrive as CP932 bytes declared Shift_JIS; answers leave the same way. Values are
parsed with the standard library's XML-RPC reader after the document's shape is checked.
"""
import re
import xml.etree.ElementTree as ET
import xmlrpc.client

# The server's own messages for the faults it raises.
FAULT_TEXTS = {
    11001: "リクエストメッセージが読み取れません。",
    11002: "リクエストメッセージに誤りがあります。",
    11004: "リクエストメッセージにXML宣言がありません。",
    11007: "リクエストメッセージのXML宣言に1.0以外のXMLバージョンが指定されています。",
    11008: "リクエストメッセージにShift_JIS以外のエンコーディングが指定されています。",
    11009: "リクエストメッセージに認識できないタグが存在しています。",
    11051: "リクエストメッセージがXML-RPCの仕様に適合していません。",
    11052: "リクエストメッセージに不正な「value」の記述があります。",
    11053: "リクエストメッセージの「value」にXML-RPCで定義されていない型があります。",
    11054: "リクエストメッセージに「methodCall」の記述がありません。",
    11055: "リクエストメッセージに「methodName」の記述がありません。",
    11201: "リクエストメッセージの認証パラメータエラーです。",
    11202: "リクエストメッセージの認証パラメータエラーです。",
    11203: "リクエストメッセージの認証パラメータエラーです。",
    11204: "リクエストメッセージの認証パラメータエラーです。",
    11205: "リクエストメッセージの認証パラメータエラーです。",
    11207: "リクエストメッセージの認証パラメータエラーです。",
    11208: "リクエストメッセージの時間指定に誤りがあります。",
    11209: "ユーザー認証に失敗しました。",
    11210: "リクエストメッセージが送信されていません。",
    11213: "リクエストメッセージのパラメータが不正です。",
    11214: "リクエストメッセージのパラメータが不足しています。",
    11215: "リクエストメッセージのメソッドに対応していません。",
}


class SimFault(Exception):
    """A fault the server answers instead of a result."""

    def __init__(self, code, text=None):
        super().__init__(code)
        self.code = code
        self.text = text if text is not None else FAULT_TEXTS.get(code, "エラーが発生しました。")


_DECLARATION = re.compile(r"^<\?xml\s+([^?]*)\?>")
_ATTRIBUTE = re.compile(r"""(\w+)\s*=\s*["']([^"']*)["']""")
_VALUE_TYPES = {"string", "int", "i4", "boolean", "double", "dateTime.iso8601", "base64",
                "struct", "array", "nil"}
_STRUCTURE_TAGS = {"methodCall", "methodName", "params", "param", "value", "member", "name",
                   "data"} | _VALUE_TYPES


def parse_request(body):
    """Returns (method name, params tuple) of a request body, or raises SimFault."""
    if not body:
        raise SimFault(11210)
    try:
        text = body.decode("cp932")
    except UnicodeDecodeError:
        raise SimFault(11001)
    text = text.lstrip("\ufeff")
    match = _DECLARATION.match(text)
    if not match:
        raise SimFault(11004)
    attributes = dict(_ATTRIBUTE.findall(match.group(1)))
    if attributes.get("version") != "1.0":
        raise SimFault(11007)
    if attributes.get("encoding", "").lower() != "shift_jis":
        raise SimFault(11008)
    # The text is decoded already; "&yen;" is the server's own name for a backslash.
    text = text[match.end():].replace("&yen;", "\\")
    try:
        root = ET.fromstring(text)
    except ET.ParseError:
        raise SimFault(11002)
    if root.tag != "methodCall":
        raise SimFault(11054)
    name = root.find("methodName")
    if name is None or not (name.text or "").strip():
        raise SimFault(11055)
    for value in root.iter("value"):
        typed = list(value)
        if len(typed) > 1:
            raise SimFault(11052)
        if typed and typed[0].tag not in _VALUE_TYPES:
            raise SimFault(11053)
    for element in root.iter():
        if element.tag not in _STRUCTURE_TAGS:
            raise SimFault(11009)
    try:
        params, method = xmlrpc.client.loads('<?xml version="1.0"?>' + text)
    except Exception:
        raise SimFault(11051)
    return method.strip(), params


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def render_value(value, out):
    """Appends the XML-RPC form of a value: strings, booleans, ints, lists and dicts."""
    if isinstance(value, bool):
        out.append("<value><boolean>%d</boolean></value>" % value)
    elif isinstance(value, int):
        out.append("<value><int>%d</int></value>" % value)
    elif isinstance(value, dict):
        out.append("<value><struct>\r\n")
        for key, item in value.items():
            out.append("<member><name>%s</name>" % _escape(key))
            render_value(item, out)
            out.append("</member>\r\n")
        out.append("</struct></value>")
    elif isinstance(value, (list, tuple)):
        out.append("<value><array><data>\r\n")
        for item in value:
            render_value(item, out)
            out.append("\r\n")
        out.append("</data></array></value>")
    else:
        out.append("<value><string>%s</string></value>" % _escape(str(value)))


def _encode(text):
    return text.encode("cp932", "xmlcharrefreplace")


_HEAD = '<?xml version="1.0" encoding="Shift_JIS"?>\r\n'


def render_response(value):
    """A normal answer holding one value."""
    out = [_HEAD, "<methodResponse>\r\n<params>\r\n<param>\r\n"]
    render_value(value, out)
    out.append("\r\n</param>\r\n</params>\r\n</methodResponse>\r\n")
    return _encode("".join(out))


def render_list_response(structs):
    """The answer of the user, group and facility lists: the array sits directly in param."""
    out = [_HEAD, "<methodResponse>\r\n<params>\r\n<param>\r\n<array><data>\r\n"]
    for struct in structs:
        render_value(struct, out)
        out.append("\r\n")
    out.append("</data></array>\r\n</param>\r\n</params>\r\n</methodResponse>\r\n")
    return _encode("".join(out))


def render_fault(code, text):
    return _encode(
        _HEAD + "<methodResponse><fault><value><struct>"
        "<member><name>faultCode</name><value><int>%d</int></value></member>"
        "<member><name>faultString</name><value><string>%s</string></value></member>"
        "</struct></value></fault></methodResponse>\r\n" % (code, _escape(text)))
