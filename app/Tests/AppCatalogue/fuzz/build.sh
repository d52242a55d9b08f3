#!/usr/bin/env bash
# Builds the libFuzzer target of the Mach-O reader (MachOReaderFuzz) with clang-14, address and
# undefined-behaviour sanitizers, and runs it for FUZZ_SECONDS (default 60) on its seeds
# (seeds/MachOReader/) and on what earlier runs found. Not part of CI. An input that crashes,
# hangs or trips a sanitizer is copied to crashes/MachOReader/ beside this script, where the
# ordinary MachOReaderTest replays it; the run then fails.
# Usage: app/Tests/AppCatalogue/fuzz/build.sh [out-dir]   (default: build-fuzz-macho/)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../../.." && pwd)"
out="${1:-$root/build-fuzz-macho}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
seconds="${FUZZ_SECONDS:-60}"
cxx="${CXX_FUZZ:-clang++-14}"
sources="$root/app/Sources/DrevaltApp"
target=MachOReaderFuzz
name=MachOReader

"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$sources" \
    "$here/$target.cpp" "$sources/AppCatalogue/MachOReader.cpp" -o "$out/$target"
corpus="$out/corpus/$name"
artifacts="$out/artifacts/$name"
mkdir -p "$corpus" "$artifacts"
status=0
if ! UBSAN_OPTIONS=print_stacktrace=1 "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=300000 -artifact_prefix="$artifacts/" "$corpus" "$here/seeds/$name"; then
    status=1
fi
shopt -s nullglob
found=("$artifacts"/*)
if [ ${#found[@]} -gt 0 ]; then
    mkdir -p "$here/crashes/$name"
    cp "${found[@]}" "$here/crashes/$name/"
    echo "$target: ${#found[@]} finding(s) copied to crashes/$name/" >&2
    status=1
fi
exit "$status"
