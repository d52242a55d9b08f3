#!/bin/bash
# 3-relocate.sh: moves the folders named on the command line to the drive, each through the
# service's verified move (a link is left behind).
#
# Usage: 3-relocate.sh <absolute folder path>...
# Without a folder it only prints this usage.

set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ -d "$here/../tools" ] && PATH="$here/../tools:$PATH"

if [ "$#" -eq 0 ]; then
    echo "Usage: $0 <absolute folder path>..."
    exit 2
fi
status=0
for folder in "$@"; do
    /bin/bash "$here/velmora.sh" move-dir "$folder" || status=1
done
exit "$status"
