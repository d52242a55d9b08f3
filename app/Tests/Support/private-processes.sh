#!/usr/bin/env bash
# Runs a test program with a process table and mounts of its own. What a test asks of lsof,
# pgrep or the mount table then answers for that test's own processes: scanning the whole
# machine's thousands of processes takes lsof past its time limit while the suite's other
# tests keep every core busy. When the program ends, the kernel ends every process it left
# behind, and its mounts go with it. A shell stays the namespace's first process, since that
# one adopts orphans and must reap them: a zombie still answers `kill -0`.
# Without the right to make namespaces (not root), the program runs as it is.
if [ "$(id -u)" = 0 ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --pid --fork --kill-child --mount-proc -- bash -c '"$@"; exit $?' private-processes "$@"
fi
exec "$@"
