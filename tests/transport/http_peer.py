#!/usr/bin/env python3
"""An HTTP/1.1 (optionally TLS) server for the transport tests, steered through files.

    python3 http_peer.py --dir WORKDIR [--tls-cert PEM --tls-key PEM] [--client-ca PEM]
                         [--tls-max 1.2|1.3]

Everything goes through files in WORKDIR, so that no control request ever shows up among the
requests a test checks:

  port              written (atomically) once the server listens on 127.0.0.1
  script.json       a JSON list of answers; each request takes the first one (the rest is
                    written back). No answer left: 200 with the body "OK".
  auth.json         optional, read for each request: {"scheme": "Basic" or "Digest", "realm",
                    "user", "password", "also_offered": [scheme names]}. A request without
                    these credentials (or with wrong ones) is answered 401 with a challenge of
                    that scheme, after bare challenges of the schemes also offered (which it
                    never accepts), and takes no answer from the script. Digest is MD5 with
                    qop=auth, on nonces this peer issued.
  requests.jsonl    one JSON object per request, written before it is answered
  connections.json  {"accepted": n, "handshakes": m}

An answer object (every field optional):
  status, reason      status line; reason defaults to the usual phrase
  headers             [[name, value], ...] sent in this order; Content-Length is added unless
                      given, or Transfer-Encoding is given, or no_length is true
  body / body_hex     the body: text sent as latin-1 (so "\\u00ff" is the byte 0xFF), or hex;
                      empty when neither is given
  body_repeat         the body repeated this many times
  delay_ms            wait before answering
  close_after         send only the first N bytes of the whole answer, then cut the connection
  trickle_ms          send the answer in pieces of trickle_bytes bytes (default 1), waiting
                      this long after each: a slow answer that never pauses for long
  raw_hex             send exactly these bytes instead of an answer, then close
  close_now           cut the connection without answering

"Close" ends TLS with a close_notify; "cut" does not, as a broken connection would.
Texts in the records (method, target, header names and values) are the wire bytes read as
latin-1; client_subject is the client certificate's subject, "C=JP,O=Example,CN=Taro" in the
certificate's own order; authenticated is null while auth.json is absent, else whether the
request carried the credentials it asks for.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import secrets
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
import traceback
from http import HTTPStatus

MAX_LINE = 65536

SHORT_NAMES = {
    "countryName": "C",
    "stateOrProvinceName": "ST",
    "localityName": "L",
    "organizationName": "O",
    "organizationalUnitName": "OU",
    "commonName": "CN",
    "emailAddress": "emailAddress",
    "domainComponent": "DC",
    "serialNumber": "serialNumber",
    "surname": "SN",
    "givenName": "GN",
}


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


class BadRequest(Exception):
    pass


class Request:
    def __init__(self, method, target, version, headers, body):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers
        self.body = body

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name:
                return v
        return None


class Peer:
    def __init__(self, folder, tls_context):
        self.folder = folder
        self.tls_context = tls_context
        self.script_lock = threading.Lock()
        self.record_lock = threading.Lock()
        self.count_lock = threading.Lock()
        self.accepted = 0
        self.handshakes = 0
        self.nonce_lock = threading.Lock()
        self.nonces = set()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_atomically(self, name, data):
        # The tests read these files at any time; they must never see half of one.
        tmp = self.path("%s.%d.tmp" % (name, threading.get_ident()))
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, self.path(name))

    def write_counts(self):
        data = json.dumps({"accepted": self.accepted, "handshakes": self.handshakes})
        self.write_atomically("connections.json", data.encode())

    def next_answer(self):
        with self.script_lock:
            try:
                with open(self.path("script.json"), "rb") as f:
                    script = json.loads(f.read().decode("utf-8"))
            except FileNotFoundError:
                return None
            if not isinstance(script, list):
                raise ValueError("script.json is not a list")
            if not script:
                return None
            self.write_atomically("script.json", json.dumps(script[1:]).encode())
            return script[0]

    def answer_for(self, request):
        """The answer to `request`, and whether it was authenticated (None: nothing asked)."""
        auth = self.authentication()
        if auth is None:
            return self.next_answer(), None
        if not self.authenticated(auth, request):
            return self.challenge(auth), False
        return self.next_answer(), True

    def authentication(self):
        try:
            with open(self.path("auth.json"), "rb") as f:
                return json.loads(f.read().decode("utf-8"))
        except FileNotFoundError:
            return None

    def authenticated(self, auth, request):
        given = request.header("authorization") or ""
        scheme, _, credentials = given.partition(" ")
        if scheme.lower() != auth["scheme"].lower():
            return False
        if scheme.lower() == "basic":
            expected = base64.b64encode(
                ("%s:%s" % (auth["user"], auth["password"])).encode("latin-1")).decode()
            return credentials.strip() == expected
        params = digest_params(credentials)
        with self.nonce_lock:
            known_nonce = params.get("nonce") in self.nonces
        if (not known_nonce or params.get("username") != auth["user"]
                or params.get("realm") != auth["realm"] or params.get("uri") != request.target
                or params.get("qop") != "auth" or not params.get("nc")
                or not params.get("cnonce")):
            return False
        ha1 = md5_hex("%s:%s:%s" % (auth["user"], auth["realm"], auth["password"]))
        ha2 = md5_hex("%s:%s" % (request.method, request.target))
        expected = md5_hex(":".join(
            [ha1, params["nonce"], params["nc"], params["cnonce"], "auth", ha2]))
        return params.get("response") == expected

    def challenge(self, auth):
        if auth["scheme"].lower() == "basic":
            value = 'Basic realm="%s"' % auth["realm"]
        else:
            nonce = secrets.token_hex(16)
            with self.nonce_lock:
                self.nonces.add(nonce)
            value = 'Digest realm="%s", qop="auth", algorithm=MD5, nonce="%s", opaque="%s"' % (
                auth["realm"], nonce, secrets.token_hex(8))
        headers = [["WWW-Authenticate", name] for name in auth.get("also_offered", [])]
        headers.append(["WWW-Authenticate", value])
        return {"status": 401, "headers": headers, "body": "unauthorized"}

    def record(self, request, tls, subject, connection, authenticated):
        line = json.dumps({
            "method": request.method,
            "target": request.target,
            "version": request.version,
            "headers": request.headers,
            "body_hex": request.body.hex(),
            "tls": tls,
            "client_subject": subject,
            "connection": connection,
            "authenticated": authenticated,
        })
        with self.record_lock:
            with open(self.path("requests.jsonl"), "a", encoding="ascii") as f:
                f.write(line + "\n")
                f.flush()

    # --- one connection -------------------------------------------------------------------

    def serve_connection(self, sock):
        with self.count_lock:
            self.accepted += 1
            ordinal = self.accepted
            self.write_counts()
        subject = None
        try:
            if self.tls_context is not None:
                try:
                    sock = self.tls_context.wrap_socket(sock, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    # A client that fails the handshake is part of the tests, not an error.
                    log("connection %d: handshake failed: %s" % (ordinal, e))
                    return
                with self.count_lock:
                    self.handshakes += 1
                    self.write_counts()
                subject = format_subject(sock.getpeercert())
            rfile = sock.makefile("rb")
            while True:
                try:
                    request = read_request(rfile, sock)
                except BadRequest as e:
                    log("connection %d: bad request: %s" % (ordinal, e))
                    send_quietly(sock, b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                    close(sock, clean=True)
                    return
                if request is None:
                    break
                try:
                    answer, authenticated = self.answer_for(request)
                except (ValueError, KeyError, UnicodeError) as e:
                    answer = {"status": 500, "body": "peer script error: %s" % e}
                    authenticated = None
                    log("connection %d: %s" % (ordinal, e))
                self.record(request, self.tls_context is not None, subject, ordinal, authenticated)
                if not self.answer(sock, request, answer):
                    return
        except (ConnectionError, ssl.SSLError, OSError) as e:
            log("connection %d: %s" % (ordinal, e))
        except Exception:
            log(traceback.format_exc())
        finally:
            try:
                sock.close()
            except OSError:
                pass

    def answer(self, sock, request, answer):
        """Sends one answer; False when the connection is closed afterwards."""
        if answer is None:
            answer = {"body": "OK"}
        if answer.get("delay_ms"):
            time.sleep(answer["delay_ms"] / 1000.0)
        if answer.get("close_now"):
            close(sock, clean=False)
            return False
        if "raw_hex" in answer:
            sock.sendall(bytes.fromhex(answer["raw_hex"]))
            close(sock, clean=True)
            return False

        status = int(answer.get("status", 200))
        reason = answer.get("reason")
        if reason is None:
            try:
                reason = HTTPStatus(status).phrase
            except ValueError:
                reason = "Unknown"
        if "body_hex" in answer:
            body = bytes.fromhex(answer["body_hex"])
        else:
            body = answer.get("body", "").encode("latin-1")
        body *= int(answer.get("body_repeat", 1))
        headers = answer.get("headers", [])
        names = {name.lower() for name, _ in headers}

        head = "HTTP/1.1 %d %s\r\n" % (status, reason)
        for name, value in headers:
            head += "%s: %s\r\n" % (name, value)
        delimited = "content-length" in names or "transfer-encoding" in names
        bodiless = status < 200 or status in (204, 304) or request.method == "HEAD"
        if not delimited and not answer.get("no_length") and not bodiless:
            head += "Content-Length: %d\r\n" % len(body)
            delimited = True
        head += "\r\n"
        data = head.encode("latin-1")
        if request.method != "HEAD":
            data += body

        if "close_after" in answer:
            sock.sendall(data[: int(answer["close_after"])])
            close(sock, clean=False)
            return False
        if answer.get("trickle_ms"):
            step = int(answer.get("trickle_bytes", 1))
            for at in range(0, len(data), step):
                sock.sendall(data[at : at + step])
                time.sleep(answer["trickle_ms"] / 1000.0)
        else:
            sock.sendall(data)

        connection = (request.header("connection") or "").lower()
        answer_connection = next((v.lower() for n, v in headers if n.lower() == "connection"), "")
        keep = (
            (delimited or bodiless)
            and "close" not in connection
            and "close" not in answer_connection
            and (request.version != "HTTP/1.0" or "keep-alive" in connection)
        )
        if not keep:
            close(sock, clean=True)
        return keep


def read_line(rfile):
    line = rfile.readline(MAX_LINE + 1)
    if len(line) > MAX_LINE:
        raise BadRequest("line too long")
    return line


def read_request(rfile, sock):
    """The next request on the connection; None when the client closed it."""
    line = read_line(rfile)
    while line in (b"\r\n", b"\n"):  # stray line ends between requests are allowed
        line = read_line(rfile)
    if not line:
        return None
    parts = line.rstrip(b"\r\n").split(b" ")
    if len(parts) != 3:
        raise BadRequest("request line %r" % line)
    method, target, version = (p.decode("latin-1") for p in parts)
    headers = []
    while True:
        line = read_line(rfile)
        if not line:
            raise BadRequest("connection closed inside the header")
        if line in (b"\r\n", b"\n"):
            break
        name, colon, value = line.rstrip(b"\r\n").partition(b":")
        if not colon:
            raise BadRequest("header line %r" % line)
        headers.append([name.decode("latin-1"), value.strip(b" \t").decode("latin-1")])
    request = Request(method, target, version, headers, b"")

    length = request.header("content-length")
    chunked = "chunked" in (request.header("transfer-encoding") or "").lower()
    if (length or chunked) and "100-continue" in (request.header("expect") or "").lower():
        # Spares the client its wait before sending the body.
        sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    if chunked:
        request.body = read_chunked(rfile)
    elif length:
        try:
            n = int(length)
        except ValueError:
            raise BadRequest("Content-Length %r" % length)
        request.body = rfile.read(n)
        if len(request.body) != n:
            raise BadRequest("connection closed inside the body")
    return request


def read_chunked(rfile):
    body = b""
    while True:
        line = read_line(rfile)
        try:
            size = int(line.split(b";")[0].strip(), 16)
        except ValueError:
            raise BadRequest("chunk size %r" % line)
        if size == 0:
            break
        chunk = rfile.read(size)
        if len(chunk) != size:
            raise BadRequest("connection closed inside a chunk")
        body += chunk
        read_line(rfile)
    while read_line(rfile) not in (b"\r\n", b"\n", b""):  # trailer fields
        pass
    return body


def digest_params(text):
    """The name=value pairs of a Digest header, names in lower case, quotes undone."""
    params = {}
    for m in re.finditer(r'([A-Za-z0-9_-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', text):
        quoted = m.group(2)
        value = re.sub(r"\\(.)", r"\1", quoted) if quoted is not None else m.group(3)
        params[m.group(1).lower()] = value
    return params


def md5_hex(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def send_quietly(sock, data):
    try:
        sock.sendall(data)
    except OSError:
        pass


def close(sock, clean):
    if clean and isinstance(sock, ssl.SSLSocket):
        try:
            # Sends close_notify; waiting for the client's reply is not needed.
            sock.settimeout(1.0)
            sock.unwrap()
        except (ssl.SSLError, OSError, ValueError):
            pass
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def format_subject(cert):
    if not cert or "subject" not in cert:
        return None
    parts = []
    for rdn in cert["subject"]:
        for name, value in rdn:
            parts.append("%s=%s" % (SHORT_NAMES.get(name, name), value))
    return ",".join(parts)


def make_tls_context(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls_cert, args.tls_key)
    if args.client_ca:
        context.load_verify_locations(cafile=args.client_ca)
        context.verify_mode = ssl.CERT_REQUIRED
    if args.tls_max == "1.2":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    elif args.tls_max == "1.3":
        context.maximum_version = ssl.TLSVersion.TLSv1_3
    return context


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    block_on_close = False
    request_queue_size = 64


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--client-ca")
    parser.add_argument("--tls-max", choices=["1.2", "1.3"])
    args = parser.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    if (args.client_ca or args.tls_max) and not args.tls_cert:
        parser.error("--client-ca and --tls-max need --tls-cert")

    peer = Peer(args.dir, make_tls_context(args) if args.tls_cert else None)

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            peer.serve_connection(self.request)

    server = Server(("127.0.0.1", 0), Handler)
    # Only the main thread takes the stop signals (the other threads inherit the blocked mask),
    # so a signal never lands in a connection thread unnoticed.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with peer.count_lock:
        peer.write_counts()
    peer.write_atomically("port", b"%d\n" % server.server_address[1])

    # Also leave when the test process is gone, so a crashed test leaves no server behind.
    parent = os.getppid()
    while signal.sigtimedwait(stop_signals, 0.5) is None:
        if os.getppid() != parent:
            break
    sys.stderr.flush()
    # Connection threads may sit in a blocking read and the accept loop polls slowly; waiting
    # for either buys nothing, since every file is complete after each write.
    os._exit(0)


if __name__ == "__main__":
    main()
