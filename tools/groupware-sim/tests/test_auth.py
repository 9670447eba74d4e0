"""Authentication of XML-RPC calls: the digest, the clock window, the missing members and the
order in which they are checked."""

import base64
import hashlib
import time
import unittest

from simhelper import (
    E_AUTH_CREATED, E_AUTH_FAILED, E_AUTH_NO_CREATED, E_AUTH_NO_DIGEST, E_AUTH_NO_NONCE,
    E_AUTH_NO_STRUCT, E_AUTH_NO_USER, E_AUTH_NONCE, FIXED, SimTestCase, auth_members,
    call_document, loads, md5hex, password_digest, utc_text,
)


def version_call(members):
    return call_document("system.getVersionInfo", members + [("contents", True)])


class AuthenticationTest(SimTestCase):

    def call_with(self, members):
        return loads(self.sim.raw_call(version_call(members)))

    def test_good_credentials_by_uid_and_by_account(self):
        cases = [
            ("uid 1", dict(user="1", by="uid")),
            ("uid 2", dict(user="2", by="uid")),
            ("account yamada", dict(user="yamada", by="account")),
            ("account sato", dict(user="sato", by="account")),
            # No password: the digest covers nonce and created alone.
            ("empty password by uid", dict(user="3", by="uid")),
            ("empty password by account", dict(user="nopass", by="account")),
        ]
        for label, kwargs in cases:
            with self.subTest(label):
                answer = self.call_with(auth_members(**kwargs))
                self.assertEqual(answer["timestamp"], str(FIXED))

    def test_wrong_user_or_digest_is_refused(self):
        cases = [
            ("wrong password", auth_members(user="1", password="wrong")),
            ("password of another user", auth_members(user="1", password="hanako")),
            ("unknown uid", auth_members(user="999", password="secret")),
            ("unknown account", auth_members(user="nobody", by="account", password="secret")),
            # An empty password is left out of the digest, not hashed as "".
            ("empty password hashed", self._empty_password_hashed()),
            # The uid member holds an id, not a login name.
            ("account name given as uid", auth_members(user="yamada", by="uid",
                                                       password="secret")),
        ]
        for label, members in cases:
            with self.subTest(label):
                self.assertFault(E_AUTH_FAILED, self.call_with, members)

    def _empty_password_hashed(self):
        created = utc_text(FIXED)
        nonce = "%10d%16d" % (FIXED, 7)
        data = (nonce + created + md5hex("")).encode("ascii")
        digest = base64.b64encode(hashlib.sha1(data).digest()).decode("ascii")
        return [("uid", "3"), ("passwordDigest", digest),
                ("nonce", base64.b64encode(nonce.encode("ascii")).decode("ascii")),
                ("created", created)]

    def test_digest_covers_nonce_and_created(self):
        # A digest made for other values than the ones sent must not pass.
        good = dict(auth_members(user="1"))
        other_nonce = "%10d%16d" % (FIXED, 999999)
        cases = [
            ("digest of another nonce",
             password_digest(other_nonce, good["created"], "secret"), good["created"]),
            ("digest of another created",
             password_digest(base64.b64decode(good["nonce"]).decode("ascii"),
                             utc_text(FIXED + 1), "secret"), good["created"]),
        ]
        for label, digest, created in cases:
            with self.subTest(label):
                members = [("uid", "1"), ("passwordDigest", digest), ("nonce", good["nonce"]),
                           ("created", created)]
                self.assertFault(E_AUTH_FAILED, self.call_with, members)

    def test_created_must_lie_within_the_allowed_minutes(self):
        # Default window 10 minutes: exactly 600 s away is still in, one more second is out.
        for offset, ok in [(0, True), (600, True), (-600, True), (601, False), (-601, False),
                           (86400, False)]:
            with self.subTest(offset=offset):
                members = auth_members(user="1", when=FIXED + offset)
                if ok:
                    self.assertEqual(self.call_with(members)["timestamp"], str(FIXED))
                else:
                    self.assertFault(E_AUTH_CREATED, self.call_with, members)

    def test_created_in_another_format_is_refused(self):
        for created in ["2010-08-20 03:04:05", "2010-08-20T03:04:05", "2010-08-20T03:04:05+00:00",
                        "20100820T030405Z", "yesterday"]:
            with self.subTest(created=created):
                self.assertFault(E_AUTH_CREATED, self.call_with,
                                 auth_members(user="1", created=created))

    def test_window_follows_config_skew_and_clock(self):
        members = auth_members(user="1", when=FIXED + 120)
        self.assertEqual(self.call_with(members)["timestamp"], str(FIXED))
        self.sim.config(skew_minutes=1)
        self.assertFault(E_AUTH_CREATED, self.call_with, auth_members(user="1", when=FIXED + 120))
        self.assertEqual(self.call_with(auth_members(user="1", when=FIXED + 60))["timestamp"],
                         str(FIXED))
        # Moving the fixed clock moves the window with it.
        self.sim.config(skew_minutes=10, fixed_time=FIXED + 3600)
        self.assertFault(E_AUTH_CREATED, self.call_with, auth_members(user="1", when=FIXED))
        answer = self.call_with(auth_members(user="1", when=FIXED + 3600))
        self.assertEqual(answer["timestamp"], str(FIXED + 3600))

    def test_config_clock_offset_runs_on_the_real_clock(self):
        # With no fixed time the server reads the machine clock, so the test has to as well.
        self.sim.config(fixed_time=None, clock_offset=7200)
        self.assertFault(E_AUTH_CREATED, self.call_with, auth_members(user="1", when=time.time()))
        before = time.time()
        answer = self.call_with(auth_members(user="1", when=time.time() + 7200))
        after = time.time()
        self.assertGreaterEqual(int(answer["timestamp"]), int(before) + 7200 - 1)
        self.assertLessEqual(int(answer["timestamp"]), int(after) + 7200 + 1)

    def test_missing_members_in_checking_order(self):
        full = auth_members(user="1")

        def without(*names):
            return [(n, v) for n, v in full if n not in names]

        cases = [
            ("no user member", without("uid"), E_AUTH_NO_USER),
            ("no digest", without("passwordDigest"), E_AUTH_NO_DIGEST),
            ("no nonce", without("nonce"), E_AUTH_NO_NONCE),
            ("no created", without("created"), E_AUTH_NO_CREATED),
            ("nothing at all", [], E_AUTH_NO_USER),
            ("no user and no created", without("uid", "created"), E_AUTH_NO_USER),
            ("no digest and no nonce", without("passwordDigest", "nonce"), E_AUTH_NO_DIGEST),
            ("no nonce and no created", without("nonce", "created"), E_AUTH_NO_NONCE),
            # created is checked before the nonce, the nonce before the digest.
            ("bad created and bad nonce",
             [(n, {"created": "bad", "nonce": "***"}.get(n, v)) for n, v in full],
             E_AUTH_CREATED),
            ("bad nonce and wrong digest",
             [(n, {"nonce": "***", "passwordDigest": "AAAA"}.get(n, v)) for n, v in full],
             E_AUTH_NONCE),
        ]
        for label, members, code in cases:
            with self.subTest(label):
                self.assertFault(code, self.call_with, members)

    def test_no_struct_at_all(self):
        body = self.sim.raw_call(call_document("system.getVersionInfo"))
        self.assertRawFault(E_AUTH_NO_STRUCT, body)

    def test_nonce_must_be_base64_of_26_characters(self):
        good = auth_members(user="1")
        created = dict(good)["created"]

        def with_nonce(nonce_member, nonce_text):
            # The digest is right for the text, so only the nonce form can be at fault.
            return [("uid", "1"), ("passwordDigest", password_digest(nonce_text, created,
                                                                     "secret")),
                    ("nonce", nonce_member), ("created", created)]

        def b64(text):
            return base64.b64encode(text.encode("ascii")).decode("ascii")

        short = "%10d%15d" % (FIXED, 5)
        long = "%10d%17d" % (FIXED, 5)
        cases = [
            ("25 characters", b64(short), short),
            ("27 characters", b64(long), long),
            ("not Base64", "!!not*base64!!", "!!not*base64!!"),
        ]
        for label, member, text in cases:
            with self.subTest(label):
                self.assertFault(E_AUTH_NONCE, self.call_with, with_nonce(member, text))


class RealClockOffsetTest(SimTestCase):
    """--clock-offset at start-up, without a fixed time: the server reads the machine clock,
    so these expectations have to as well."""

    FIXED_TIME = None
    EXTRA = ["--clock-offset", "-5000"]
    CONFIG = None

    def call_with(self, members):
        return loads(self.sim.raw_call(version_call(members)))

    def test_server_clock_runs_behind_by_the_offset(self):
        self.assertFault(E_AUTH_CREATED, self.call_with, auth_members(user="1", when=time.time()))
        before = time.time()
        answer = self.call_with(auth_members(user="1", when=time.time() - 5000))
        after = time.time()
        self.assertGreaterEqual(int(answer["timestamp"]), int(before) - 5000 - 1)
        self.assertLessEqual(int(answer["timestamp"]), int(after) - 5000 + 1)


if __name__ == "__main__":
    unittest.main()
