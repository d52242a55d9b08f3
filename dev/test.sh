#!/usr/bin/env bash
# Fresh machine to test results: install packages, check the sources, build, check a user's
# build, fuzz the decoders, run every test with ctest's summary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
start=$(date +%s)
"$root/dev/deps.sh"
"$root/dev/check-bash32.sh"
"$root/dev/check-one-definition.sh"
BUILD_DIR="$build" "$root/dev/build.sh"
built=$(date +%s)
echo "build took $((built - start)) s"
status=0
# A user's build (Release, test hooks off) must build too, though no test links it.
RELEASE_BUILD_DIR="${build}-release" "$root/dev/check-release-build.sh" || status=1
released=$(date +%s)
echo "release build took $((released - built)) s"
"$root/dev/fuzz.sh" "${build}-fuzz" || status=1
fuzzed=$(date +%s)
echo "fuzzing took $((fuzzed - released)) s"
report="$build/Testing/ctest-report.xml"
rm -f "$report"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 --output-junit "$report" "$@" || status=$?
echo "tests took $(($(date +%s) - fuzzed)) s"
"$root/dev/slowest-tests.sh" "$report" 10 || true
exit $status
