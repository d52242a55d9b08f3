#!/usr/bin/env bash
# Sums the durations of the steps one ninja run recorded in <build>/.ninja_log, i.e. the
# build's core time, as "<seconds> <steps> <compile seconds> <other seconds>"
# (other: links, archives, moc and the rest).
# Usage: dev/ninja-core-time.sh <build dir> [<line count of the log before the run>]
# The second argument skips the records of earlier runs; a log ninja compacted since then
# (shorter than that) is summed whole.
set -euo pipefail
log="$1/.ninja_log"
skip="${2:-0}"
[ -f "$log" ] || { echo "0 0 0 0"; exit 0; }
lines=$(wc -l <"$log")
[ "$lines" -ge "$skip" ] || skip=0
awk -v skip="$skip" '
    NR <= skip || /^#/ { next }
    # A step with several outputs has a record for each: count it once.
    seen[$1 " " $2 " " $5]++ { next }
    {
        ms = $2 - $1; total += ms; steps++
        if ($4 ~ /\.(o|gch)$/) compile += ms; else link += ms
    }
    END { printf "%d %d %d %d\n", total / 1000, steps, compile / 1000, link / 1000 }' "$log"
