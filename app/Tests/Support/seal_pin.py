#!/usr/bin/env python3
"""Seals a debug-target PIN entry the way the service does, independently of the app.

    seal_pin.py <label> <application id> <pin>

Prints the entry's "pin_ciphertext" and "pin_nonce" (standard Base64) as one JSON object:
AES-256-GCM without additional data, the key SHA-256 of the label's UTF-8 followed by the
Application ID's, the ciphertext followed by its 16-byte tag.
"""
import base64
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 64
    label, application_id, pin = sys.argv[1:]
    key = hashlib.sha256(label.encode() + application_id.encode()).digest()
    nonce = os.urandom(12)
    sealed = AESGCM(key).encrypt(nonce, pin.encode(), None)
    print(json.dumps({
        "pin_ciphertext": base64.b64encode(sealed).decode(),
        "pin_nonce": base64.b64encode(nonce).decode(),
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
