#!/usr/bin/env bash
# Builds the libFuzzer targets of the rich-text container reader (RtfdReaderFuzz: the whole
# zip container; RtfReaderFuzz: its RTF text alone) with clang-14, address and
# undefined-behaviour sanitizers, and runs each for FUZZ_SECONDS (default 60) on its seeds
# (seeds/<Name>/) and on what earlier runs found. Not part of CI. An input that crashes, hangs
# or trips a sanitizer is copied to crashes/<Name>/ beside this script, where the ordinary
# RtfdCodecTest replays it; the run then fails.
# Usage: app/Tests/JunkCurtain/fuzz/build.sh [out-dir]   (default: build-fuzz-rtfd/)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../../.." && pwd)"
out="${1:-$root/build-fuzz-rtfd}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
seconds="${FUZZ_SECONDS:-60}"
cxx="${CXX_FUZZ:-clang++-14}"
sources="$root/app/Sources/DrevaltApp"

flags=(-std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -I"$sources" -I"$here" $(pkg-config --cflags Qt6Gui libzip))
libs=($(pkg-config --libs Qt6Gui libzip))
codec=("$sources/Platform/Views/RtfdCodec.cpp" "$sources/Platform/Views/RtfReader.cpp"
    "$sources/Platform/Views/RtfWriter.cpp")

status=0
for target in RtfdReaderFuzz RtfReaderFuzz; do
    name="${target%Fuzz}"
    echo "== $target"
    "$cxx" "${flags[@]}" "$here/$target.cpp" "${codec[@]}" "${libs[@]}" -o "$out/$target"
    corpus="$out/corpus/$name"
    artifacts="$out/artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    if ! ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 "$out/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix="$artifacts/" "$corpus" "$here/seeds/$name"; then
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
done
exit "$status"
