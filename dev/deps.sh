#!/usr/bin/env bash
# Installs the Debian packages listed in dev/packages.txt; does nothing when all are there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
missing=()
for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The js libp2p peer of the p2p interoperability tests and benchmark: npm ci from the committed lock
# file, only when the lock file changed since the last install (so offline runs after that work).
interop="$here/../ruzoda/p2p/tests/interop"
if [ -f "$interop/package-lock.json" ] && command -v npm >/dev/null; then
    want="$(sha256sum "$interop/package-lock.json" | cut -d' ' -f1)"
    have="$(cat "$interop/node_modules/.installed-lock" 2>/dev/null || true)"
    if [ "$want" != "$have" ]; then
        (cd "$interop" && npm ci --no-audit --no-fund --loglevel=error) && echo "$want" > "$interop/node_modules/.installed-lock" \
            || echo "npm ci failed in $interop: the p2p interop tests will skip" >&2
    fi
fi
