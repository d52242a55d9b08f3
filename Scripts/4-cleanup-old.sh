#!/bin/bash
# 4-cleanup-old.sh: the configured cleanup rules. Without an argument it shows what they
# would do; with --run it runs them now.
#
# Usage: 4-cleanup-old.sh [--run]

set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ -d "$here/../tools" ] && PATH="$here/../tools:$PATH"

case "${1:-}" in
'') exec /bin/bash "$here/velmora.sh" dry-run ;;
--run) exec /bin/bash "$here/velmora.sh" relocate-now ;;
*)
    echo "Usage: $0 [--run]"
    exit 2
    ;;
esac
