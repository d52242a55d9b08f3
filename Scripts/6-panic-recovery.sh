#!/bin/bash
# 6-panic-recovery.sh: brings relocated folders back from the drive before a drive switch.
#
# Earlier versions parked a moved folder's original beside its link as <name>.tandrel-old.
# That parked copy is older than the drive's: everything written since the move is on the
# drive only. So recovery copies the drive's current copy back in place of the link and keeps
# the parked folder, renamed <name>.velmora-parked-<time>, for the user to delete.
#
# Usage: 6-panic-recovery.sh            lists what it would restore (changes nothing)
#        6-panic-recovery.sh --restore  restores each folder whose drive copy is reachable

set -uo pipefail
umask 077

here="$(cd "$(dirname "$0")" && pwd)"
[ -d "$here/../tools" ] && PATH="$here/../tools:$PATH"
. "$here/velmora.sh" || exit 1

mode="${1:-list}"
case "$mode" in
list | --restore) ;;
*)
    echo "Usage: $0 [--restore]"
    exit 2
    ;;
esac

# Copies the contents of folder $1 into the new folder $2.
copy_back() {
    if [ -n "$RSYNC_BIN" ]; then
        "$RSYNC_BIN" -aHX -- "$1/" "$2/"
    else
        mkdir -p "$2" && cp -a -- "$1/." "$2/"
    fi
}

stamp="$(date -u '+%Y%m%dT%H%M%SZ')"
found=0
failed=0
while IFS= read -r -d '' parked; do
    found=$((found + 1))
    original="${parked%.tandrel-old}"
    if [ ! -L "$original" ]; then
        echo "skipped: $original is not a link to the drive (parked copy left at $parked)"
        continue
    fi
    target="$(cd "$original" 2>/dev/null && pwd -P)"
    if [ -z "$target" ] || [ ! -d "$target" ]; then
        echo "skipped: the drive copy of $original is not reachable; plug the drive in and run again"
        failed=1
        continue
    fi
    if [ "$mode" = list ]; then
        echo "would restore: $original from $target (parked copy $parked kept)"
        continue
    fi
    restoring="$original.velmora-restoring"
    if [ -e "$restoring" ] || [ -L "$restoring" ]; then
        echo "skipped: $restoring is in the way; move it aside and run again"
        failed=1
        continue
    fi
    if ! copy_back "$target" "$restoring"; then
        echo "failed: copying $target back; the link and the drive copy are unchanged"
        rm -rf -- "$restoring"
        failed=1
        continue
    fi
    # Only the link goes; the drive copy stays where it is.
    if ! rm -f -- "$original" || ! mv -- "$restoring" "$original"; then
        echo "failed: replacing the link $original; the restored copy is at $restoring"
        failed=1
        continue
    fi
    mv -- "$parked" "$original.velmora-parked-$stamp"
    log "panic-recovery: restored $original from $target"
    echo "restored: $original from $target (older parked copy kept at $original.velmora-parked-$stamp)"
done < <(find "$HOME" -maxdepth 6 -name '*.tandrel-old' -prune -print0 2>/dev/null)

[ "$found" -eq 0 ] && echo "No parked .tandrel-old folders under $HOME."
exit "$failed"
