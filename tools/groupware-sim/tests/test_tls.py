"""HTTPS with a throwaway certificate, and the client certificate demand."""

import os
import shutil
import ssl
import subprocess
import tempfile
import unittest
import http.client

from simhelper import FIXED, SimServer, base_state, write_json

OPENSSL = shutil.which("openssl")


def openssl(*args, cwd):
    subprocess.run([OPENSSL, *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certificates(folder):
    """A server certificate for 127.0.0.1, a CA, a client certificate it signed and one it did
    not. EC keys, since they take no time to make."""
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", "server.key", "-out", "server.pem", "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", cwd=folder)
    openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=sim test CA", cwd=folder)
    for name in ("client", "stranger"):
        openssl("req", "-new", *key, "-keyout", name + ".key", "-out", name + ".csr",
                "-subj", "/CN=" + name, cwd=folder)
    openssl("x509", "-req", "-in", "client.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "client.pem", "-days", "2", cwd=folder)
    openssl("x509", "-req", "-in", "stranger.csr", "-signkey", "stranger.key",
            "-out", "stranger.pem", "-days", "2", cwd=folder)


@unittest.skipIf(OPENSSL is None, "openssl is not on PATH")
class TlsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="gwsim-tls-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        make_certificates(cls.tmp)
        cls.seed = os.path.join(cls.tmp, "seed.json")
        write_json(cls.seed, base_state())

    def path(self, name):
        return os.path.join(self.tmp, name)

    def start(self, *extra):
        sim = SimServer(tempfile.mkdtemp(dir=self.tmp), self.seed,
                        ["--tls-cert", self.path("server.pem"),
                         "--tls-key", self.path("server.key"), *extra])
        self.addCleanup(sim.stop)
        return sim

    def context(self, client=None):
        ctx = ssl.create_default_context(cafile=self.path("server.pem"))
        if client:
            ctx.load_cert_chain(self.path(client + ".pem"), self.path(client + ".key"))
        return ctx

    def test_https_call(self):
        sim = self.start()
        self.assertTrue(sim.url.startswith("https://127.0.0.1:"), sim.url)
        sim.context = self.context()
        info = sim.call("system.getVersionInfo")
        self.assertEqual(info["timestamp"], str(FIXED))
        # The admin interface shares the port, so it speaks TLS too.
        self.assertEqual(sim.state()["next_id"], 100)

    def test_client_certificate_demanded(self):
        sim = self.start("--client-ca", self.path("ca.pem"))
        for label, client in [("no certificate", None),
                              ("certificate of another issuer", "stranger")]:
            with self.subTest(label):
                sim.context = self.context(client)
                with self.assertRaises((OSError, http.client.HTTPException)):
                    sim.call("system.getVersionInfo")
        sim.context = self.context("client")
        info = sim.call("system.getVersionInfo")
        self.assertEqual(info["timestamp"], str(FIXED))


if __name__ == "__main__":
    unittest.main()
