#!/usr/bin/env python3
"""Signs manifest bodies the way the service does, independently of the application's code.

    sign_manifest.py KEY [--unescaped-slashes] < body

Prints the lower-case hex HMAC-SHA256, under the UTF-8 of KEY, of the body's canonical form:
the top-level object without its "signature" member, keys sorted at every level, no
whitespace, "/" escaped as "\\/", non-ASCII as raw UTF-8. --unescaped-slashes signs like a
signer that forgets the slash escape.
"""
import hashlib
import hmac
import json
import sys


def main():
    key = sys.argv[1]
    escape_slashes = "--unescaped-slashes" not in sys.argv[2:]
    document = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    if not isinstance(document, dict):
        sys.exit("the body is not a JSON object")
    document.pop("signature", None)
    canonical = json.dumps(document, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    if escape_slashes:
        # Outside strings JSON has no "/", so this escapes exactly the slashes inside strings.
        canonical = canonical.replace("/", "\\/")
    digest = hmac.new(key.encode("utf-8"), canonical.encode("utf-8"), hashlib.sha256).hexdigest()
    print(digest)


if __name__ == "__main__":
    main()
