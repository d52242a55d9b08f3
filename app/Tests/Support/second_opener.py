"""Opens a sealed state file or a secret vault with Python's cryptography package, deriving the
key independently of the C++ code, so the file format is checked against another implementation.

    second_opener.py sealed <file> <label> <fingerprint>
    second_opener.py vault  <file> <label> <fingerprint> <pepper file>

Prints {"key": <hex>, "plaintext": <base64>} on success; exits 1 when the file does not open.
"""
import base64
import binascii
import hashlib
import json
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def strict_b64(text):
    return base64.b64decode(text.encode("ascii"), validate=True)


def main(argv):
    kind, path, label, fingerprint = argv[1:5]
    with open(path, "rb") as f:
        envelope = json.loads(f.read().decode("utf-8"))
    if kind == "sealed":
        key = hashlib.sha256(label.encode() + fingerprint.encode()).digest()
    else:
        with open(argv[5], "rb") as f:
            pepper = f.read()
        key = hashlib.sha256(fingerprint.encode() + pepper + label.encode()).digest()
    try:
        iv, tag, ct = (strict_b64(envelope[k]) for k in ("iv", "tag", "ct"))
        plaintext = AESGCM(key).decrypt(iv, ct + tag, None)
    except (InvalidTag, binascii.Error, KeyError, ValueError) as error:
        print("does not open: %r" % (error,), file=sys.stderr)
        return 1
    print(json.dumps({"key": key.hex(), "plaintext": base64.b64encode(plaintext).decode()}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
