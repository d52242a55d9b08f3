#!/usr/bin/env bash
# The service scripts must run on bash 3.2: refuse bash-4-only constructs.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
scripts=("$root"/Scripts/*.sh "$root"/Scripts/velmora/*.sh)
[ ${#scripts[@]} -eq 0 ] && exit 0
if grep -nE 'declare -A|local -A|typeset -A|\bmapfile\b|\breadarray\b|\$\{[A-Za-z_][A-Za-z0-9_]*(,,|\^\^)|\&>>|\bcoproc\b' "${scripts[@]}"; then
    echo "bash 3.2 does not have the constructs above" >&2
    exit 1
fi
