#!/usr/bin/env bash
# Runs a test program with a process table and mounts of its own. What a test asks of lsof,
# pgrep or the mount table then answers for that test's own processes: scanning the whole
# machine's thousands of processes takes lsof past its time limit while the suite's other
# tests keep every core busy. When the program ends, the kernel ends every process it left
# behind, and its mounts go with it. A shell stays the namespace's first process, since that
# one adopts orphans and must reap them: a zombie still answers `kill -0`.
# The FUSE mounts other tests had when the namespace was made are detached from it (from it
# only: its mounts propagate nowhere): lsof stats every mount point, and one whose server a test
# has stopped holds lsof as long as it stays stopped. The program's own mounts come later.
# Without the right to make namespaces (not root), the program runs as it is.
# Every test of these suites starts here, so it forks only what it must: the mount table is read
# straight from the file (no tac, no pipe read a byte at a time) and only FUSE mounts cost an
# umount, the last mounted first.
if [ "$EUID" = 0 ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --pid --fork --kill-child --mount-proc --propagation private -- bash -c '
        fuse=()
        while read -r _ mountpoint type _; do
            case "$type" in fuse | fuse.* | fuseblk) fuse[${#fuse[@]}]="$mountpoint" ;; esac
        done </proc/self/mounts
        for ((i = ${#fuse[@]} - 1; i >= 0; i--)); do
            printf -v mountpoint "%b" "${fuse[i]}"
            umount -l -c -- "$mountpoint" 2>/dev/null
        done
        "$@"; exit $?' private-processes "$@"
fi
exec "$@"
