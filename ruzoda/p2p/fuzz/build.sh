#!/usr/bin/env bash
# Builds one libFuzzer target per decoder of the p2p stack with clang (address and undefined-behaviour
# sanitizers) and runs each for FUZZ_SECONDS (default 20) on its seeds in seeds/<Target>/.
# Usage: ruzoda/p2p/fuzz/build.sh [out-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="${1:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
mkdir -p "$out"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root/ruzoda" -I"$root/app/Sources/DrevaltApp")
lib=(Core/Bytes.cpp Encoding/Varint.cpp Encoding/Base58.cpp Encoding/Base32.cpp Encoding/Protobuf.cpp
    Crypto/Ed25519Keys.cpp Crypto/Hash.cpp Crypto/X25519Key.cpp Peer/PeerId.cpp Multiaddr/Multiaddr.cpp
    Security/NoiseCipherState.cpp Security/NoiseHandshake.cpp Security/NoisePayload.cpp
    Select/MultistreamCodec.cpp Muxer/YamuxFrame.cpp Protocols/Identify/Identify.cpp
    Discovery/DnsMessage.cpp Discovery/MdnsRecords.cpp Discovery/DiscoveredPeers.cpp)
sources=()
for f in "${lib[@]}"; do sources+=("$root/ruzoda/p2p/$f"); done
for target in "$here"/*Fuzz.cpp; do
    name="$(basename "$target" .cpp)"
    clang++ "${flags[@]}" "$target" "${sources[@]}" -lcrypto -o "$out/$name"
    mkdir -p "$out/corpus/$name"
    seeds="$here/seeds/${name%Fuzz}"
    [ -d "$seeds" ] && cp -n "$seeds"/* "$out/corpus/$name/" 2>/dev/null || true
    echo "== $name"
    "$out/$name" -max_total_time="$seconds" -max_len=70000 "$out/corpus/$name" 2>&1 | tail -2
done
