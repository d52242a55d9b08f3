#!/bin/bash
# rclone-helper.sh: finds the rclone program the service and the application use.
#
# Usage: rclone-helper.sh locate     prints its path (exit 1 when there is none)
#        rclone-helper.sh version    prints its version
#        rclone-helper.sh remotes    lists the configured remotes

set -uo pipefail

locate_rclone() {
    local c
    here="$(cd "$(dirname "$0")" && pwd)"
    for c in "${RCLONE:-}" "$here/../bin/rclone" /opt/homebrew/bin/rclone /usr/local/bin/rclone /usr/bin/rclone; do
        [ -n "$c" ] && [ -f "$c" ] && [ -x "$c" ] && {
            printf '%s\n' "$c"
            return 0
        }
    done
    command -v rclone 2>/dev/null
}

rclone_bin="$(locate_rclone)"
case "${1:-}" in
locate)
    [ -n "$rclone_bin" ] || exit 1
    printf '%s\n' "$rclone_bin"
    ;;
version | remotes)
    if [ -z "$rclone_bin" ]; then
        echo "rclone is not installed."
        exit 1
    fi
    if [ "$1" = version ]; then
        exec "$rclone_bin" version
    fi
    exec "$rclone_bin" listremotes
    ;;
*)
    echo "Usage: $0 locate|version|remotes"
    exit 2
    ;;
esac
