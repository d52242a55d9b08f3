#!/usr/bin/env bash
# Fresh machine to test results: install packages, check the sources, build, check a user's
# build, fuzz the decoders, run every test with ctest's summary, then what each phase cost.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
release="${build}-release"
fuzz="${build}-fuzz"
start=$(date +%s)
"$root/dev/deps.sh"
"$root/dev/check-bash32.sh"
"$root/dev/check-one-definition.sh"
"$root/dev/check-layers.sh"
# CI needs file and line in a backtrace, not every variable: line tables build much faster.
if [ "${CI:-}" = true ]; then export VELMORA_DEBUG_INFO="${VELMORA_DEBUG_INFO:-lines}"; fi

# Each build's records in its .ninja_log start after the lines already there.
log_lines() { if [ -f "$1/.ninja_log" ]; then wc -l <"$1/.ninja_log"; else echo 0; fi; }
build_from=$(log_lines "$build")
release_from=$(log_lines "$release")
fuzz_from=$(log_lines "$fuzz")

prepared=$(date +%s)
BUILD_DIR="$build" "$root/dev/build.sh"
built=$(date +%s)
echo "build took $((built - prepared)) s"
status=0
# A user's build (test hooks off) must build too, though no test links it. With the test
# build's flags nearly every object is the test build's, which the compiler cache serves.
RELEASE_BUILD_DIR="$release" RELEASE_BUILD_TYPE="${BUILD_TYPE:-Debug}" "$root/dev/check-release-build.sh" || status=1
released=$(date +%s)
echo "release build took $((released - built)) s"
"$root/dev/fuzz.sh" "$fuzz" || status=1
fuzzed=$(date +%s)
echo "fuzzing took $((fuzzed - released)) s"
report="$build/Testing/ctest-report.xml"
# A fresh build folder has no record of how long each test took: the committed one lets ctest
# start the longest first (it keeps its own record after each run).
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/dev/test-costs.txt" "$costs"
fi
rm -f "$report"
# Most tests wait on processes, drives and timers rather than compute, so a few more run than
# there are cores: two more, and never fewer than six (on a 2-core machine four left the cores
# idle a fifth of the suite's time, six a twentieth).
cores="$(nproc)"
jobs=$((cores + 2))
[ "$jobs" -ge 6 ] || jobs=6
# The windowed tests take their X display from a pool of one per parallel test, which ctest
# hands out: a server started per test program costs more than many of those tests take.
displays=()
if spec="$("$root/dev/test-displays.sh" "${TEST_JOBS:-$jobs}" "$build/Testing/displays")"; then
    displays=(--resource-spec-file "$spec")
fi
trap '"$root/dev/test-displays.sh" stop "$build/Testing/displays"' EXIT
ctest --test-dir "$build" --output-on-failure -j "${TEST_JOBS:-$jobs}" --timeout 600 --output-junit "$report" \
    ${displays[@]+"${displays[@]}"} "$@" || status=$?
tested=$(date +%s)
echo "tests took $((tested - fuzzed)) s"
"$root/dev/slowest-tests.sh" "$report" 10 || true

# What the run cost: wall and core time (the sum of the build steps' durations) per build,
# and the projection to a 2-core machine, which CI may be (90 minutes at most).
read -r build_core _ <<<"$("$root/dev/ninja-core-time.sh" "$build" "$build_from")"
read -r release_core _ <<<"$("$root/dev/ninja-core-time.sh" "$release" "$release_from")"
read -r fuzz_core _ <<<"$("$root/dev/ninja-core-time.sh" "$fuzz" "$fuzz_from")"
test_sum="$("$root/dev/slowest-tests.sh" "$report" 0 2>/dev/null | sed -n 's/^Test time of all [0-9]* tests: \([0-9]*\) s$/\1/p')"
minutes() { awk -v s="$1" 'BEGIN { printf "%.1f min", s / 60 }'; }
echo "Cost of this run on $cores cores (wall / core time):"
printf '  %-22s %10s / %s\n' "packages and checks" "$(minutes $((prepared - start)))" "-"
printf '  %-22s %10s / %s\n' "test build" "$(minutes $((built - prepared)))" "$(minutes "$build_core")"
printf '  %-22s %10s / %s\n' "user's build check" "$(minutes $((released - built)))" "$(minutes "$release_core")"
printf '  %-22s %10s / %s (its compile steps)\n' "fuzzing" "$(minutes $((fuzzed - released)))" "$(minutes "$fuzz_core")"
printf '  %-22s %10s / %s (summed test time, -j %s)\n' "tests" "$(minutes $((tested - fuzzed)))" "$(minutes "${test_sum:-0}")" "${TEST_JOBS:-$jobs}"
printf '  %-22s %10s\n' "whole run" "$(minutes $((tested - start)))"
echo "Projected on 2 cores: $(minutes $(((build_core + release_core + fuzz_core + ${test_sum:-0}) / 2))) ((core time of the builds + summed test time) / 2)"
# The run's plain closing line, after the figures above.
count() { sed -n "s/^[[:space:]]*$1=\"\([0-9]*\)\".*/\1/p" "$report" 2>/dev/null | head -n 1; }
if [ -f "$report" ]; then
    all="$(count tests)"; failed="$(count failures)"; skipped="$(count skipped)"; disabled="$(count disabled)"
    echo "tests: $((${all:-0} - ${failed:-0} - ${skipped:-0} - ${disabled:-0})) passed, ${failed:-0} failed, ${skipped:-0} skipped"
fi
exit $status
