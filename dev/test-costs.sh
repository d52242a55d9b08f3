#!/usr/bin/env bash
# Writes dev/test-costs.txt from a ctest run's JUnit file: the tests that took 3 s or more, in
# the form of ctest's cost data. The test command seeds a fresh build folder with it, so ctest
# starts the longest tests first rather than finding them at the end of its list (on 2 cores
# a late 60-s test would otherwise lengthen the run by its own length).
# Usage: dev/test-costs.sh <junit.xml>   (e.g. build/Testing/ctest-report.xml after dev/test.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
report="${1:?usage: test-costs.sh <junit.xml>}"
# ctest's cost file splits its lines at spaces: a name that holds one (a parameter's comment)
# cannot be listed.
"$root/dev/slowest-tests.sh" "$report" 1000000 \
    | awk 'NR > 1 && NF == 2 && $1 + 0 >= 3 { print $2, 1, $1 }' >"$root/dev/test-costs.txt"
echo "$(wc -l <"$root/dev/test-costs.txt") tests in $root/dev/test-costs.txt"
