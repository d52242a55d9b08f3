#!/usr/bin/env bash
# Configures and builds the tree into $BUILD_DIR (default: build/), test hooks on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/velmora-ccache}"
export CCACHE_BASEDIR="$(dirname "$root")"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" \
    -DVELMORA_TEST_BUILD="${VELMORA_TEST_BUILD:-ON}" >/dev/null
cmake --build "$build" -j "$(nproc)" "$@"
