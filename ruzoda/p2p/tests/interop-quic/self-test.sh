#!/bin/bash
# Runs peer.test.mjs (two js QUIC peers against each other) in a network namespace of its own whose
# only interface is loopback: the QUIC transport binds its dialling sockets on all interfaces
# (0.0.0.0 and ::, any port) whatever the peer listens on. Exits 77 (skipped) with the reason when
# node or the right to make a namespace is missing.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null; then
    echo "skipped: js QUIC peer: node is not installed (not found on PATH)"
    exit 77
fi
if unshare -n true 2>/dev/null; then
    enter=(unshare -n)
elif unshare -rn true 2>/dev/null; then
    enter=(unshare -rn)
else
    echo "skipped: cannot make a network namespace (needs root or user namespaces)"
    exit 77
fi
exec "${enter[@]}" bash -c 'ip link set lo up && exec node "$1"' self-test "$here/peer.test.mjs"
