#!/bin/bash
# 2-prep-nvme.sh: prepares a drive for the Velmora service: this computer's working folder
# on it, the standard folder layout and the marker that tells the service the drive is its own.
#
# Usage: NVMe=<drive mount path> 2-prep-nvme.sh --auto
#
# Creates folders and the marker only; an existing marker is kept as it is. Exits 0 when the
# drive is ready, else prints why and exits 1.

set -uo pipefail
umask 077

here="$(cd "$(dirname "$0")" && pwd)"
# Where the bundle carries stand-ins for the system tools, they come first, as for the service.
[ -d "$here/../tools" ] && PATH="$here/../tools:$PATH"
# The service script's vocabulary: drive presence, working-folder name, layout, tool choices.
# Its start-up would create ~/.velmora; the setup wizard prepares the drive before it installs,
# and a legacy installation is only migrated while no ~/.velmora exists. So it is loaded with
# a scratch home, which nothing below uses.
user_home="$HOME"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-prep.XXXXXX")" || {
    echo "Couldn't create a temporary folder."
    exit 1
}
trap 'rm -rf "$scratch"' EXIT
HOME="$scratch"
# shellcheck source=velmora.sh
. "$here/velmora.sh" || {
    echo "The service script is missing beside $0."
    exit 1
}
HOME="$user_home"

if [ "${1:-}" != "--auto" ]; then
    echo "Usage: NVMe=<drive mount path> $0 --auto"
    exit 1
fi

drive="${NVMe:-}"
case "$drive" in
'')
    echo "No drive given: set NVMe to the drive's mount path."
    exit 1
    ;;
/*) ;;
*)
    echo "The drive path must be absolute: $drive"
    exit 1
    ;;
esac
[ "$drive" != "/" ] && drive="${drive%/}"

if ! _is_mount_point "$drive"; then
    echo "No drive is mounted at $drive. Plug the drive in and try again."
    exit 1
fi

dir="$(_resolve_working_dir "$drive")"
if ! mkdir -p "$dir" 2>/dev/null; then
    echo "Couldn't create $dir: the drive is read-only or full."
    exit 1
fi
for d in $VELM_LAYOUT; do
    if ! mkdir -p "$dir/$d" 2>/dev/null; then
        echo "Couldn't create $dir/$d: the drive is read-only or full."
        exit 1
    fi
done

marker="$dir/.tandrel-managed"
if [ ! -f "$marker" ]; then
    if ! _write_drive_marker "$marker" "$(_diskutil_field "$drive" "Volume UUID")" "$(isots)"; then
        echo "Couldn't write the drive marker at $marker."
        exit 1
    fi
fi

echo "Drive ready: $dir"
exit 0
