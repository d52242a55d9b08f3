#!/usr/bin/env bash
# Fresh machine to a running Velmora: install packages, make a user's build (Release, no
# test hooks, no tests or benchmarks) into $BUILD_DIR (default out/, where the README's
# cmake command puts it), start it. Without a display it first starts Xvfb, a D-Bus session
# bus and a tray host, and they end with it: when Velmora quits, or when this script gets
# SIGTERM, SIGINT or SIGHUP.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/out}"
"$root/dev/deps.sh"
BUILD_DIR="$build" BUILD_TYPE="${BUILD_TYPE:-Release}" VELMORA_TEST_BUILD=OFF "$root/dev/build.sh"

children=()
app=""
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-run-XXXXXX")"
cleanup() {
    trap - TERM INT HUP
    if [ -n "$app" ]; then
        kill -TERM "$app" 2>/dev/null || true
        # A restarted instance is no child of ours, so wait cannot see it end.
        wait "$app" 2>/dev/null || for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    fi
    for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Waits up to 10 s for a file the child writes once it is ready.
await_file() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    echo "run.sh: $2 did not start" >&2
    exit 1
}

# Outside a login session there is no runtime folder; the launchctl stand-in keeps its
# job table there.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
    export XDG_RUNTIME_DIR="$scratch/runtime"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi

if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
    children+=($!)
    await_file "$scratch/display" Xvfb
    export DISPLAY=":$(head -n 1 "$scratch/display")"
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    children+=($!)
    # The tray must own its selection before Velmora looks for it.
    for _ in $(seq 100); do
        xwininfo -root -children 2>/dev/null | grep -q '"panel"' && break
        sleep 0.1
    done
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    dbus-daemon --session --nofork --print-address=3 3>"$scratch/bus" >/dev/null 2>&1 &
    children+=($!)
    await_file "$scratch/bus" dbus-daemon
    export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$scratch/bus")"
fi

velmora="$build/Velmora.app/Contents/MacOS/Velmora"
# A Velmora of this build on this display: after a restart, the new instance.
running_velmora() {
    local pid
    for pid in $(pgrep -x Velmora); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$velmora" ] || continue
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "DISPLAY=$DISPLAY" || continue
        echo "$pid"
        return 0
    done
    return 1
}

export QT_QPA_PLATFORM=xcb
"$velmora" "$@" &
app=$!
status=0
wait "$app" || status=$?
# Restart starts the new instance detached, half a second after the old one asked to
# quit; the session stays up while an instance runs.
while :; do
    app=""
    for _ in $(seq 30); do
        app="$(running_velmora)" && break
        sleep 0.1
    done
    [ -n "$app" ] || break
    while kill -0 "$app" 2>/dev/null; do sleep 0.5; done
done
exit "$status"
