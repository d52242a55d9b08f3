#!/bin/bash
# 0-preflight.sh: checks what the Velmora service needs on this computer and prints one line
# per check. Changes nothing. Exits 0 when every required check passes, else 1.

set -uo pipefail
umask 077

here="$(cd "$(dirname "$0")" && pwd)"
[ -d "$here/../tools" ] && PATH="$here/../tools:$PATH"
. "$here/velmora.sh" || exit 1

failed=0
check() {
    # check <required: 1|0> <label> <command...>
    local required="$1" label="$2"
    shift 2
    if "$@" >/dev/null 2>&1; then
        printf '  ✓ %s\n' "$label"
    elif [ "$required" = 1 ]; then
        printf '  ✗ %s\n' "$label"
        failed=1
    else
        printf '  ⚠ %s\n' "$label"
    fi
}

echo "== Velmora preflight =="
check 1 "GNU rsync 3.x (${RSYNC_BIN:-none found})" test -n "$RSYNC_BIN"
check 0 "rclone for cloud accounts" command -v rclone
check 1 "configuration at $CFG" test -r "$CFG"
if [ -r "$CFG" ]; then
    load_cfg
    check 0 "drive mounted at $NVMe" nvme_mounted_at_path
    check 0 "drive marker in $BASE" nvme_marker_ok
fi
exit "$failed"
