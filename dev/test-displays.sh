#!/usr/bin/env bash
# The X displays the windowed tests share, one test at a time each:
#   test-displays.sh <count> <folder>   starts <count> Xvfb servers and prints the path of the
#                                       ctest resource spec that names them
#   test-displays.sh stop <folder>      stops them
# A test program clears its display before it starts (the servers never reset: a reset
# between two tests could refuse the next one's connection).
# Prints nothing and fails when Xvfb is missing or does not start: the tests then start
# servers of their own.
set -euo pipefail
# A process's start time (clock ticks after boot); nothing once it is gone.
started_at() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    printf '%s' "${stat##*) }" | awk '{ print $20 }'
}
if [ "${1:-}" = stop ]; then
    folder="$2"
    if [ -f "$folder/pids" ]; then
        # Each server only while it is the one started: a server that ended gave its pid to
        # whatever process the system started next, another checkout's tests perhaps.
        while read -r pid start; do
            [ -n "$start" ] && [ "$(started_at "$pid")" = "$start" ] || continue
            kill "$pid" 2>/dev/null || true
        done <"$folder/pids"
        rm -f "$folder/pids"
    fi
    exit 0
fi
count="$1"
folder="$2"
command -v Xvfb >/dev/null 2>&1 || exit 1
"$0" stop "$folder"
mkdir -p "$folder"
rm -f "$folder"/*.number
for i in $(seq "$count"); do
    # The same screen a test program's own server has; no screen saver over a long run.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -s 0 -noreset 3>"$folder/$i.number" </dev/null >/dev/null 2>&1 &
    echo "$! $(started_at $!)" >>"$folder/pids"
done
entries=""
for i in $(seq "$count"); do
    # Each server writes its number once it accepts clients.
    for _ in $(seq 200); do
        [ -s "$folder/$i.number" ] && break
        sleep 0.05
    done
    number="$(tr -dc 0-9 <"$folder/$i.number")"
    if [ -z "$number" ]; then
        "$0" stop "$folder"
        exit 1
    fi
    entries="$entries${entries:+,}{\"id\":\"x$number\",\"slots\":1}"
done
printf '{"version":{"major":1,"minor":0},"local":[{"displays":[%s]}]}\n' "$entries" >"$folder/spec.json"
echo "$folder/spec.json"
