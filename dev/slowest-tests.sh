#!/usr/bin/env bash
# The slowest tests of a ctest run, from its JUnit file (ctest --output-junit): seconds and name,
# slowest first, and the sum of all their times. Usage: slowest-tests.sh <junit.xml> [count, default 10]
set -euo pipefail
file="${1:?usage: slowest-tests.sh <junit.xml> [count]}"
count="${2:-10}"
[ -f "$file" ] || { echo "no test report at $file" >&2; exit 1; }
grep -o '<testcase [^>]*>' "$file" \
    | awk '
        function attr(s, key,    m) {
            if (match(s, " " key "=\"[^\"]*\"") == 0) return ""
            m = substr(s, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
            gsub(/&quot;/, "\"", m); gsub(/&apos;/, "'\''", m); gsub(/&lt;/, "<", m); gsub(/&gt;/, ">", m)
            gsub(/&amp;/, "\\&", m)
            return m
        }
        { t = attr($0, "time"); if (t != "") printf "%.2f\t%s\n", t + 0, attr($0, "name") }' \
    | sort -t "$(printf '\t')" -k1,1 -g -r \
    | awk -F '\t' -v n="$count" '
        NR == 1 { print "The " n " slowest tests (seconds):" }
        NR <= n { printf "%10.2f  %s\n", $1, $2 }
        { sum += $1 }
        END { printf "Test time of all %d tests: %.0f s\n", NR, sum }'
