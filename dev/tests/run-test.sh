#!/usr/bin/env bash
# Runs dev/run.sh and dev/build.sh of a copy of the checkout with a cmake that only records
# what it is asked and a Velmora that only records that it started: the run command makes
# and starts a user's build (Release, no test hooks, in out/), the build command the test
# build (Debug, test hooks, in build/).
set -uo pipefail
dev="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

tree="$work/tree"
mkdir -p "$tree/dev" "$work/bin"
cp "$dev/run.sh" "$dev/build.sh" "$tree/dev/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/dev/deps.sh"
cat >"$work/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
echo "$*" >>"$CMAKE_LOG"
if [ "$1" = --build ]; then
    app="$2/Velmora.app/Contents/MacOS/Velmora"
    mkdir -p "$(dirname "$app")"
    printf '#!/bin/sh\necho "$0 $*" >"$STARTED_LOG"\n' >"$app"
    chmod +x "$app"
else
    while [ $# -gt 0 ]; do [ "$1" = -B ] && mkdir -p "$2"; shift; done
fi
CMAKE
chmod +x "$tree/dev/"*.sh "$work/bin/cmake"
export PATH="$work/bin:$PATH" CMAKE_LOG="$work/cmake.log" STARTED_LOG="$work/started.log"
unset BUILD_DIR BUILD_TYPE VELMORA_TEST_BUILD

# has <file> <text>: the file holds the text.
has() {
    grep -qF -- "$2" "$1" || fail "$(basename "$1") does not hold '$2': $(cat "$1")"
}

# The run command, on a display and bus of its own so that it starts neither.
DISPLAY=:none DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$tree/dev/run.sh" --probe >"$work/run.out" 2>&1 \
    || fail "run.sh failed: $(cat "$work/run.out")"
has "$CMAKE_LOG" "-B $tree/out "
has "$CMAKE_LOG" "-DCMAKE_BUILD_TYPE=Release"
has "$CMAKE_LOG" "-DVELMORA_TEST_BUILD=OFF"
has "$CMAKE_LOG" "--build $tree/out"
[ -s "$STARTED_LOG" ] || fail "run.sh started no Velmora"
has "$STARTED_LOG" "$tree/out/Velmora.app/Contents/MacOS/Velmora --probe"
[ ! -e "$tree/build" ] || fail "run.sh made the test build's folder"

# The build command the test command uses.
: >"$CMAKE_LOG"
"$tree/dev/build.sh" >"$work/build.out" 2>&1 || fail "build.sh failed: $(cat "$work/build.out")"
has "$CMAKE_LOG" "-B $tree/build "
has "$CMAKE_LOG" "-DCMAKE_BUILD_TYPE=Debug"
has "$CMAKE_LOG" "-DVELMORA_TEST_BUILD=ON"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "ok   run and build commands"
