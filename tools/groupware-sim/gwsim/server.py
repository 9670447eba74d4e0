"""The HTTP side: XML-RPC, the login form, the admin interface and the test switches."""
import base64
import json
import socket
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from gwsim import methods
from gwsim.auth import authenticate
from gwsim.xmlrpc_io import SimFault, parse_request, render_fault, render_list_response, \
    render_response


class Simulator:
    """Everything a running server holds besides its sockets."""

    def __init__(self, state, options):
        self.state = state
        self.config = {
            "clock_offset": float(options.get("clock_offset", 0)),
            "fixed_time": options.get("fixed_time"),
            "skew_minutes": float(options.get("skew_minutes", 10)),
            "login_method": str(options.get("login_method", "2")),
            "product_version": str(options.get("product_version", "7110")),
            "product_build": str(options.get("product_build", "3")),
            "partial_writes": bool(options.get("partial_writes", False)),
        }
        self.basic_auth = options.get("basic_auth")
        self.realm = options.get("realm", "groupware")
        self.faults = []  # [kind dict, remaining count]
        self.requests = []
        self.lock = threading.Lock()

    def now(self):
        if self.config["fixed_time"] is not None:
            return float(self.config["fixed_time"])
        return time.time() + self.config["clock_offset"]

    def take_fault(self):
        with self.lock:
            while self.faults and self.faults[0][1] <= 0:
                self.faults.pop(0)
            if not self.faults:
                return None
            self.faults[0][1] -= 1
            return self.faults[0][0]

    def record(self, **entry):
        with self.lock:
            self.requests.append(entry)

    @staticmethod
    def method_name(body):
        try:
            return parse_request(body)[0]
        except SimFault:
            return None

    def call(self, body):
        """The answer bytes of one XML-RPC call, and the method name (None when unreadable)."""
        method = None
        try:
            method, params = parse_request(body)
            if method not in methods.METHODS:
                raise SimFault(11215)
            handler, list_path = methods.METHODS[method]
            with self.state.lock:
                user = authenticate(params, self.state.data["users"], self.now(),
                                    self.config["skew_minutes"])
                result = handler(methods.Context(self.state, user, self.now(), self.config),
                                 params)
            return (render_list_response(result) if list_path else render_response(result)), \
                method
        except SimFault as fault:
            return render_fault(fault.code, fault.text), method


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "groupware-sim"

    @property
    def sim(self):
        return self.server.sim

    def log_message(self, format, *args):  # quiet: tests read the recorded requests instead
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, body, content_type="text/xml; charset=Shift_JIS", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def _json(self, status, value):
        self._send(status, json.dumps(value, ensure_ascii=False).encode("utf-8"),
                   "application/json; charset=utf-8")

    def _authorized(self):
        if not self.sim.basic_auth:
            return True
        header = self.headers.get("Authorization", "")
        if header.startswith("Basic "):
            try:
                if base64.b64decode(header[6:]).decode("utf-8") == self.sim.basic_auth:
                    return True
            except ValueError:
                pass
        return False

    def _unauthorized(self):
        self._send(401, b"<html><body>401 Unauthorized</body></html>", "text/html",
                   [("WWW-Authenticate", 'Basic realm="%s"' % self.sim.realm)])

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/_sim/state":
            with self.sim.state.lock:
                self._json(200, self.sim.state.snapshot())
        elif path == "/_sim/requests":
            with self.sim.lock:
                self._json(200, list(self.sim.requests))
        else:
            self._send(404, b"not found", "text/plain")

    def do_POST(self):
        parts = urllib.parse.urlsplit(self.path)
        body = self._body()
        if parts.path.startswith("/_sim/"):
            self._admin(parts.path, body)
            return
        # The login form goes to the groupware's own page, with or without the XML-RPC query.
        is_login = body.startswith(b"_System=login") or (
            "page=XmlRpcServer" in parts.query and b"_System=login" in body)
        if "page=XmlRpcServer" not in parts.query and not is_login:
            self._send(404, b"not found", "text/plain")
            return
        if not self._authorized():
            self.sim.record(method=None, login=None, status=401)
            self._unauthorized()
            return
        if is_login:
            self._login(body)
            return
        fault = self.sim.take_fault()
        kind = fault["kind"] if fault else None
        if kind == "delay":
            time.sleep(float(fault.get("seconds", 1)))
            kind = None
        if kind in (None, "close"):
            answer, method = self.sim.call(body)
            self.sim.record(method=method, login=None, status=200)
            if kind == "close":
                self._send_half(answer)
            else:
                self._send(200, answer)
            return
        # The other faults stand in for the server's work: nothing of the call is applied.
        method = self.sim.method_name(body)
        if kind == "http401":
            self.sim.record(method=method, login=None, status=401)
            self._unauthorized()
            return
        status, answer = 200, b""
        if kind == "http500":
            status, answer = 500, b"<html><body>500 Internal Server Error</body></html>"
        elif kind == "fault":
            answer = render_fault(int(fault.get("code", 11001)),
                                  str(fault.get("text", "障害が発生しました。")))
        elif kind == "errorpage":
            answer = ("<html><body>エラーが発生しました。 ErrorCode,%d</body></html>"
                      % int(fault.get("code", 11001))).encode("cp932")
        self.sim.record(method=method, login=None, status=status)
        self._send(status, answer)

    def _send_half(self, answer):
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=Shift_JIS")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer[:len(answer) // 2])
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _login(self, body):
        text = body.decode("utf-8", "replace")
        form = {k: v[0] for k, v in urllib.parse.parse_qs(text, keep_blank_values=True).items()}
        users = self.sim.state.data["users"]
        if form.get("_Account"):
            user = next((u for u in users if u.get("account") == form["_Account"]), None)
        else:
            user = next((u for u in users if u.get("id") == form.get("_ID")), None)
        ok = user is not None and user.get("password", "") == form.get("Password", "")
        self.sim.record(method=None, login=form, status=200)
        line = "logged in: %s" % user["name"] if ok else "login failed"
        page = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>groupware</title>'
                '</head><body><p id="login">%s</p></body></html>\n' % line)
        self._send(200, page.encode("utf-8"), "text/html; charset=utf-8")

    def _admin(self, path, body):
        try:
            request = json.loads(body.decode("utf-8")) if body else {}
        except ValueError:
            self._json(400, {"error": "body is not JSON"})
            return
        sim = self.sim
        if path == "/_sim/faults":
            with sim.lock:
                if request.get("kind", "none") == "none":
                    sim.faults.clear()
                else:
                    sim.faults.append([request, int(request.get("count", 1))])
            self._json(200, {"ok": True})
        elif path == "/_sim/config":
            for key in ("clock_offset", "fixed_time", "login_method", "skew_minutes",
                        "partial_writes"):
                if key in request:
                    sim.config[key] = request[key]
            if "login_method" in request:
                sim.config["login_method"] = str(request["login_method"])
            self._json(200, {"ok": True})
        elif path == "/_sim/edit":
            try:
                with sim.state.lock:
                    entry_id = methods.admin_edit(
                        sim.state, request.get("kind", ""), request.get("op", ""),
                        request.get("id"), request.get("fields"), request.get("user"),
                        sim.now())
            except (KeyError, ValueError) as e:
                self._json(400, {"error": "cannot edit: %s" % e})
                return
            self._json(200, {"id": entry_id})
        elif path == "/_sim/reset":
            sim.state.replace(request.get("state", {}))
            with sim.lock:
                sim.faults.clear()
                sim.requests.clear()
            self._json(200, {"ok": True})
        else:
            self._json(404, {"error": "unknown admin path"})


class SimServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Refused handshakes and clients that hang up are part of the tests, not news.
        pass


def make_server(sim, port=0, tls_cert=None, tls_key=None, client_ca=None):
    server = SimServer(("127.0.0.1", port), Handler)
    server.sim = sim
    if tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls_cert, tls_key)
        if client_ca:
            context.verify_mode = ssl.CERT_REQUIRED
            context.load_verify_locations(client_ca)
        # The handshake runs in the request's thread, so a silent client cannot stall accept.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    return server
