#!/usr/bin/env bash
# Builds every libFuzzer target (ruzoda/*/fuzz/<Name>Fuzz.cpp, fileprovider/fuzz/<Name>Fuzz.cpp, app/fuzz/<Name>Fuzz.cpp)
# with clang (line tables only, enough for the sanitizers' reports), address and
# undefined-behaviour sanitizers, and runs each for FUZZ_SECONDS (default 5) on its seeds
# (fuzz/seeds/<Name>/) and on what earlier runs found. The decoders are compiled once into
# one library that every target links. A crash, a hang or a sanitizer report fails the run;
# the input that caused it is kept in <out>/crashes/.
# Usage: dev/fuzz.sh [out-dir]   (default: build-fuzz/; BUILD_JOBS caps the parallel work)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-${FUZZ_DIR:-$root/build-fuzz}}" && cd "${1:-${FUZZ_DIR:-$root/build-fuzz}}" && pwd)"
seconds="${FUZZ_SECONDS:-5}"
jobs="${BUILD_JOBS:-$(nproc)}"

# The decoders of outside input and what they need, relative to ruzoda/. A new decoder adds
# its sources here and its target as fuzz/<Name>Fuzz.cpp with seeds in fuzz/seeds/<Name>/.
decoders=(
    p2p/Core/Bytes.cpp
    p2p/Encoding/Varint.cpp
    p2p/Encoding/Base58.cpp
    p2p/Encoding/Base32.cpp
    p2p/Encoding/Base64.cpp
    p2p/Encoding/Protobuf.cpp
    p2p/Crypto/Ed25519Keys.cpp
    p2p/Crypto/OtherKeys.cpp
    p2p/Crypto/Hash.cpp
    p2p/Crypto/X25519Key.cpp
    p2p/Peer/PeerId.cpp
    p2p/Multiaddr/Multiaddr.cpp
    p2p/Security/NoiseCipherState.cpp
    p2p/Security/NoiseHandshake.cpp
    p2p/Security/NoisePayload.cpp
    p2p/Select/MultistreamCodec.cpp
    p2p/Muxer/YamuxFrame.cpp
    p2p/Protocols/Identify/Identify.cpp
    p2p/Protocols/Kad/KadMessage.cpp
    p2p/Relay/RelayMessages.cpp
    p2p/Dcutr/HolePunchMessage.cpp
    p2p/Autonat/AutonatMessage.cpp
    p2p/Transport/DnsaddrRecords.cpp
    p2p/Discovery/DnsMessage.cpp
    p2p/Discovery/MdnsRecords.cpp
    p2p/Discovery/DiscoveredPeers.cpp
    ruzoda-core/JsonLine.cpp
    ruzoda-core/ControlRecords.cpp
    ruzoda-core/Utf8.cpp
    ruzoda-core/BeneathFolder.cpp
    ruzoda-core/FileSource.cpp
    ruzoda-core/OsFileSource.cpp
    ruzoda-core/VirtualTree.cpp
    ruzoda-core/Protocols/Sftp/SftpPacket.cpp
    ruzoda-core/Protocols/Sftp/SftpSession.cpp
    ruzoda-core/Protocols/WebDav/HttpHead.cpp
    ruzoda-core/Protocols/WebDav/HttpBody.cpp
    ruzoda-core/Protocols/WebDav/DavPaths.cpp
    ruzoda-core/Protocols/WebDav/DavIf.cpp
    ruzoda-core/Protocols/WebDav/DavXml.cpp
)
# The file-provider extension's listing decoder, relative to fileprovider/.
fileprovider_decoders=(
    ServerPath.cpp
    HttpDate.cpp
    MultiStatusParser.cpp
)
# The application's readers of bundled text, relative to app/Sources/DrevaltApp/; they and their targets see Qt Core.
app_decoders=(
    Engagement/MarkdownParser.cpp
    Assistant/KnowledgeText.cpp
    Platform/StrictUtf8.cpp
)

command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed (dev/deps.sh installs it)" >&2; exit 1; }
launcher=""
command -v ccache >/dev/null && launcher=ccache

# Ninja does the incremental, parallel part; paths are escaped for its syntax.
esc() { printf '%s' "$1" | sed 's/\$/$$/g; s/ /$ /g; s/:/$:/g'; }
flags="-std=c++20 -gline-tables-only -O1 -fsanitize=address,undefined -fno-sanitize-recover=all -DASIO_NO_DEPRECATED"
# Asio looks for the coroutine TS header with clang; libstdc++ has the standard one.
flags+=" -DASIO_HAS_CO_AWAIT=1"
flags+=" -I$(esc "$root/ruzoda") -I$(esc "$root/fileprovider") -I$(esc "$root/app/Sources/DrevaltApp")"
# Qt is built position-independent, so what includes its headers is too.
qt_flags="-fPIC $(pkg-config --cflags Qt6Core)"
qt_libs="$(pkg-config --libs Qt6Core)"
{
    echo "flags = $flags"
    echo "rule cxx"
    echo "  command = $launcher clang++ \$flags -fsanitize=fuzzer-no-link -MMD -MF \$out.d -c \$in -o \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "rule cxxqt"
    echo "  command = $launcher clang++ \$flags $qt_flags -fsanitize=fuzzer-no-link -MMD -MF \$out.d -c \$in -o \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "rule lib"
    echo "  command = rm -f \$out && ar rcs \$out \$in"
    echo "rule link"
    echo "  command = clang++ \$flags -fsanitize=fuzzer -fuse-ld=mold \$in -lcrypto -lexpat -lresolv $qt_libs -o \$out"
    objects=()
    for source in "${decoders[@]}"; do
        object="obj/${source%.cpp}.o"
        echo "build $(esc "$object"): cxx $(esc "$root/ruzoda/$source")"
        objects+=("$(esc "$object")")
    done
    for source in "${fileprovider_decoders[@]}"; do
        object="obj/fileprovider/${source%.cpp}.o"
        echo "build $(esc "$object"): cxx $(esc "$root/fileprovider/$source")"
        objects+=("$(esc "$object")")
    done
    for source in "${app_decoders[@]}"; do
        object="obj/app/${source%.cpp}.o"
        echo "build $(esc "$object"): cxxqt $(esc "$root/app/Sources/DrevaltApp/$source")"
        objects+=("$(esc "$object")")
    done
    echo "build libdecoders.a: lib ${objects[*]}"
    for target in "$root"/ruzoda/*/fuzz/*Fuzz.cpp "$root"/fileprovider/fuzz/*Fuzz.cpp "$root"/app/fuzz/*Fuzz.cpp; do
        name="$(basename "$target" .cpp)"
        rule=cxx
        case "$target" in "$root"/app/*) rule=cxxqt ;; esac
        echo "build obj/targets/$name.o: $rule $(esc "$target")"
        echo "build bin/$name: link obj/targets/$name.o libdecoders.a"
    done
} >"$out/build.ninja.new"
# Rewritten only when it changed, so ninja keeps what it built.
if cmp -s "$out/build.ninja.new" "$out/build.ninja"; then rm "$out/build.ninja.new"; else mv "$out/build.ninja.new" "$out/build.ninja"; fi
ninja -C "$out" -j "$jobs" >"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; echo "fuzz: the targets did not build" >&2; exit 1; }

# Runs one target; its log goes to logs/<Name>.log.
run_one() {
    local target="$1" name seeds
    name="$(basename "$target" .cpp)"
    seeds="$(dirname "$target")/seeds/${name%Fuzz}"
    mkdir -p "$out/corpus/$name" "$out/crashes" "$out/logs"
    local inputs=("$out/corpus/$name")
    [ -d "$seeds" ] && inputs+=("$seeds")
    local status=0
    "$out/bin/$name" -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=1024 -print_funcs=0 \
        -artifact_prefix="$out/crashes/$name-" "${inputs[@]}" >"$out/logs/$name.log" 2>&1 || status=$?
    echo "$status" >"$out/logs/$name.status"
}

targets=("$root"/ruzoda/*/fuzz/*Fuzz.cpp "$root"/fileprovider/fuzz/*Fuzz.cpp "$root"/app/fuzz/*Fuzz.cpp)
rm -f "$out"/logs/*.status
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
    name="$(basename "$target" .cpp)"
    if [ "$(cat "$out/logs/$name.status" 2>/dev/null)" = 0 ]; then
        echo "fuzz: $name ok ($(grep -Eo 'Done [0-9]+ runs' "$out/logs/$name.log" | tail -1))"
    else
        failed+=("$name")
        echo "fuzz: $name FAILED; the end of its log (all of it in $out/logs/$name.log):" >&2
        tail -40 "$out/logs/$name.log" >&2
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}; inputs kept in $out/crashes/" >&2
    exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each"
