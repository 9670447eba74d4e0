"""The password digest check every call passes first."""
import base64
import binascii
import calendar
import hashlib
import time

from gwsim.xmlrpc_io import SimFault


def expected_digest(nonce, created, password):
    """Base64 (padded) of SHA-1 over nonce, created and the MD5 hex of the password."""
    text = nonce + created
    if password:
        text += hashlib.md5(password.encode("cp932")).hexdigest()
    return base64.b64encode(hashlib.sha1(text.encode("cp932")).digest()).decode("ascii")


def _parse_created(created):
    try:
        return calendar.timegm(time.strptime(created, "%Y-%m-%dT%H:%M:%SZ"))
    except (ValueError, OverflowError):
        return None


def authenticate(params, users, now, skew_minutes):
    """Returns the calling user (a dict of the state) or raises the fitting SimFault."""
    if not params or not isinstance(params[0], dict):
        raise SimFault(11201)
    auth = params[0]
    if "uid" in auth:
        key, value = "id", auth["uid"]
    elif "account" in auth:
        key, value = "account", auth["account"]
    else:
        raise SimFault(11202)
    for member, code in (("passwordDigest", 11203), ("nonce", 11204), ("created", 11205)):
        if member not in auth:
            raise SimFault(code)
    created = str(auth["created"])
    seconds = _parse_created(created)
    if seconds is None or abs(seconds - now) > skew_minutes * 60:
        raise SimFault(11208)
    try:
        nonce = base64.b64decode(str(auth["nonce"]), validate=True).decode("ascii")
    except (binascii.Error, UnicodeDecodeError):
        raise SimFault(11207)
    if len(nonce) != 26:
        raise SimFault(11207)
    user = next((u for u in users if u.get(key) == str(value)), None)
    if user is None:
        raise SimFault(11209)
    if str(auth["passwordDigest"]) != expected_digest(nonce, created, user.get("password", "")):
        raise SimFault(11209)
    return user
