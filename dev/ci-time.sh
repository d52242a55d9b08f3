#!/usr/bin/env bash
# What CI costs on a 2-core machine: clones this repository's HEAD afresh, runs .ci/run (the
# README's test command) pinned to two cores (CI_TIME_CORES, default 0,1) with a cold compiler cache, and prints the
# build and test minutes. On 2 cores the build runs 2 jobs and ctest 6 (they follow nproc).
# Usage: ci-time.sh [work folder, default a new temporary one; kept afterwards for its logs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/velmora-ci-time.XXXXXX")}"
mkdir -p "$work"
clone="$work/clone"
log="$work/ci-run.log"
rm -rf "$clone"
# The commit checked out here (a worktree's clone would otherwise get the main checkout's HEAD);
# changes not committed are not part of the run.
head="$(git -C "$root" rev-parse HEAD)"
git clone --quiet --no-hardlinks --no-checkout "$root" "$clone"
git -C "$clone" checkout --quiet --detach "$head"
echo "fresh clone of $(git -C "$clone" rev-parse --short HEAD) in $clone"
start=$(date +%s)
status=0
# A cache of our own, empty at the start: nothing another build compiled is reused.
# As CI runs it (CI=true: line tables only).
cores="${CI_TIME_CORES:-0,1}"
# Two runs side by side would share /Volumes, where the drive tests mount the default drive
# (their lock holds within one run only): as root each run gets a /Volumes of its own, empty as
# on a fresh machine.
private=()
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    private=(unshare --mount --propagation private -- bash -c 'mkdir -p /Volumes && mount -t tmpfs -o mode=0755 ci-volumes /Volumes && exec "$@"' ci-volumes)
fi
CI=true CCACHE_DIR="$work/ccache" BUILD_JOBS=2 ${private[@]+"${private[@]}"} taskset -c "$cores" "$clone/.ci/run" 2>&1 | tee "$log" || status=$?
total=$(($(date +%s) - start))
minutes() { awk -v s="$1" 'BEGIN { printf "%.1f", s / 60 }'; }
build_s="$(sed -n 's/^build took \([0-9]*\) s$/\1/p' "$log" | tail -n 1)"
tests_s="$(sed -n 's/^tests took \([0-9]*\) s$/\1/p' "$log" | tail -n 1)"
echo "on 2 cores (taskset -c $cores, -j 2), fresh clone, cold cache:"
echo "  build: $(minutes "${build_s:-0}") min"
echo "  tests: $(minutes "${tests_s:-0}") min"
echo "  whole run: $(minutes "$total") min (status $status; log $log)"
exit "$status"
