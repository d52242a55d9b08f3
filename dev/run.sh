#!/usr/bin/env bash
# Fresh machine to a running Velmora: install packages, build, start it. Without a
# display it first starts Xvfb, a D-Bus session bus and a tray host.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/dev/deps.sh"
BUILD_DIR="$build" "$root/dev/build.sh"
children=()
cleanup() {
    for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    display=":${VELMORA_DISPLAY:-77}"
    Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
    children+=($!)
    export DISPLAY="$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    eval "$(dbus-launch --sh-syntax)"
    children+=("$DBUS_SESSION_BUS_PID")
fi
if ! pgrep -x trayer >/dev/null; then
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    children+=($!)
fi
export QT_QPA_PLATFORM=xcb
"$build/Velmora.app/Contents/MacOS/Velmora" "$@" &
app=$!
trap 'kill -TERM $app 2>/dev/null' TERM INT
wait $app || true
wait $app 2>/dev/null
