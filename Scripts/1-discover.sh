#!/bin/bash
# 1-discover.sh: shows what the configured rules would move or delete right now, without
# doing it (the service's dry run).

set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ -d "$here/../tools" ] && PATH="$here/../tools:$PATH"
exec /bin/bash "$here/velmora.sh" dry-run
