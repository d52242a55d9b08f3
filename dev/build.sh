#!/usr/bin/env bash
# Configures and builds the tree into $BUILD_DIR (default: build/), test hooks on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/velmora-ccache}"
export CCACHE_BASEDIR="$(dirname "$root")"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
# Several checkouts side by side share one cache: the build folder's path is not hashed. A
# precompiled header's image differs from one build folder to the next when compiled in each,
# but the cache makes it once: a second folder (the user's-build check) gets the first one's
# image and, with it, the hits of the objects that use it. VELMORA_NO_PCH=1 drops them all.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# On a miss ccache would run the preprocessor once more only to hash its output (about a
# twentieth of a compile); the depend mode hashes the headers the compiler's own -MD list
# names. Every hit of a second build folder is a direct one, which the depend mode keeps.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
# A new build folder compiles with clang where it is installed and the caller named no
# compiler: at -O0 its test batches compile in about three quarters of GCC's time and half its
# memory. CMake reads CC and CXX only when it first configures a folder, so one made with GCC
# keeps it; CC=gcc CXX=g++ makes a new one with GCC.
if [ ! -f "$build/CMakeCache.txt" ] && [ -z "${CC:-}" ] && [ -z "${CXX:-}" ] \
        && command -v clang >/dev/null && command -v clang++ >/dev/null; then
    export CC=clang CXX=clang++
fi
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" \
    -DVELMORA_TEST_BUILD="${VELMORA_TEST_BUILD:-ON}" \
    -DVELMORA_DEBUG_INFO="${VELMORA_DEBUG_INFO:-full}" \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS="${VELMORA_NO_PCH:-OFF}" >/dev/null
# CMake 3.25's Ninja rules rerun AUTOMOC only when a file it scanned before changes, so a
# header newly added to a target gets no moc (undefined vtables and signals) until a clean
# build. Configuring rewrites a target's AutogenInfo.json only when its file list changed:
# then drop the target's AUTOMOC stamp so it runs again.
while IFS= read -r info; do
    target_dir="$(dirname "$(dirname "$(dirname "$info")")")"
    stamp="$target_dir/$(basename "$(dirname "$info")" .dir)/timestamp"
    if [ -e "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done < <(find "$build" -path '*/CMakeFiles/*_autogen.dir/AutogenInfo.json')
# BUILD_JOBS caps parallel compiles when several builds share one machine. Without it, one job a
# core while memory lasts: a test batch's compile peaks at about 2 GB, and more jobs than memory
# holds end in the kernel killing compilers rather than in a faster build.
jobs="${BUILD_JOBS:-}"
if [ -z "$jobs" ]; then
    jobs="$(nproc)"
    available_kb="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)"
    if [ -n "$available_kb" ]; then
        by_memory=$((available_kb / (2300 * 1024)))
        [ "$by_memory" -ge 1 ] || by_memory=1
        [ "$by_memory" -ge "$jobs" ] || jobs="$by_memory"
    fi
fi
cmake --build "$build" -j "$jobs" "$@"
