#!/usr/bin/env python3
"""Reads a request document as the server would, with Python's own XML-RPC parser.

Usage: xmlrpc_loads.py FILE. FILE holds the CP932 bytes of one request. Prints the method
name and the parameters as one line of JSON (UTF-8, keys sorted), or exits 1 with the
parser's complaint.
"""
import json
import sys
import xmlrpc.client


def main():
    with open(sys.argv[1], "rb") as f:
        text = f.read().decode("cp932")
    # loads() takes text, so the declared encoding no longer applies; "&yen;" is the
    # server's own entity for a backslash.
    text = text.replace('<?xml version="1.0" encoding="Shift_JIS"?>', '<?xml version="1.0"?>', 1)
    text = text.replace("&yen;", "\\")
    try:
        params, method = xmlrpc.client.loads(text)
    except Exception as e:  # any parser complaint fails the check
        print(f"{type(e).__name__}: {e}", file=sys.stderr)
        return 1
    sys.stdout.reconfigure(encoding="utf-8")
    print(json.dumps({"method": method, "params": params}, ensure_ascii=False, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
