#!/usr/bin/env bash
# Fresh machine to test results: install packages, build, run every test with ctest's summary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
start=$(date +%s)
"$root/dev/deps.sh"
"$root/dev/check-bash32.sh"
BUILD_DIR="$build" "$root/dev/build.sh"
built=$(date +%s)
echo "build took $((built - start)) s"
status=0
report="$build/Testing/ctest-report.xml"
rm -f "$report"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 --output-junit "$report" "$@" || status=$?
echo "tests took $(($(date +%s) - built)) s"
"$root/dev/slowest-tests.sh" "$report" 10 || true
exit $status
