#!/usr/bin/env bash
# Installs the Debian packages listed in dev/packages.txt; does nothing when all are there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
missing=()
while IFS= read -r pkg; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The js libp2p peers of the p2p interoperability tests and benchmark, over TCP (interop) and over QUIC
# (interop-quic, a lock of its own: its transport wants newer libp2p utilities than the TCP peer's
# relay tests allow): npm ci from each committed lock file, only when that lock file changed since its
# last install (so offline runs after that work).
for interop in "$here/../ruzoda/p2p/tests/interop" "$here/../ruzoda/p2p/tests/interop-quic"; do
    [ -f "$interop/package-lock.json" ] && command -v npm >/dev/null || continue
    want="$(sha256sum "$interop/package-lock.json" | cut -d' ' -f1)"
    have="$(cat "$interop/node_modules/.installed-lock" 2>/dev/null || true)"
    if [ "$want" != "$have" ]; then
        (cd "$interop" && npm ci --no-audit --no-fund --loglevel=error) && echo "$want" > "$interop/node_modules/.installed-lock" \
            || echo "npm ci failed in $interop: the p2p interop tests that use it will skip" >&2
    fi
done
