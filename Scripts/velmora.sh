#!/bin/bash
# velmora.sh: smart storage management for an always-attached external drive (part of the Velmora application)
#
# Usage: velmora.sh <subcommand> [arguments]
#
#   status              Text snapshot
#   json                JSON snapshot (one-shot, for GUI)
#   actions [N]         Last N actions as JSON
#   watch               Daemon loop (LaunchAgent invokes this)
#   rules               Print configured rules
#   dry-run             Show what auto-relocate WOULD do
#   relocate-now        Run rules immediately
#   clean-app-caches    Run only the app-cache cleanup rules
#   remount             Force-remount NVMe by UUID
#   pause / resume      Disable / enable auto-actions
#   rollback            Undo the last batch of moves
#   log [N]             Tail the manager log
#   doctor              Diagnose
#
# Config:  $HOME/.velmora/velmora.conf
# Status:  $HOME/.velmora/state/status.json   (updated every watch tick)
# Logs:    $HOME/.velmora/velmora.log
#          $HOME/.velmora/velmora.actions.tsv

set -uo pipefail
umask 077

# ---------------------------------------------------------------------------
# Paths
# ---------------------------------------------------------------------------
TANDREL_DIR="$HOME/.velmora"
CFG="$TANDREL_DIR/velmora.conf"
LOG="$TANDREL_DIR/velmora.log"
ACTIONS="$TANDREL_DIR/velmora.actions.tsv"
STATE_DIR="$TANDREL_DIR/state"
STATUS_JSON="$STATE_DIR/status.json"
PAUSE_FILE="$STATE_DIR/paused"
LAST_RUN_FILE="$STATE_DIR/last-auto-run"
AUTO_DAY_FILE="$STATE_DIR/last-auto-day"
LAST_BATCH_FILE="$STATE_DIR/last-batch.tsv"
XFER_KV="$STATE_DIR/transfer-job.kv"
XFER_JOB="$STATE_DIR/transfer-job.json"
XFER_PROGRESS="$STATE_DIR/transfer-progress.log"
XFER_RSYNC_LOG="$STATE_DIR/transfer-rsync.log"
XFER_PID="$STATE_DIR/transfer.pid"
XFER_RSYNC_PID="$STATE_DIR/transfer-rsync.pid"
XFER_LOCK="$STATE_DIR/transfer.lock"
MEETING_FLAG="$STATE_DIR/meeting.flag"
SERVICE_LABEL="com.velmora.service"

# ---------------------------------------------------------------------------
# Platform: the same tool choices as the application's tool table. On Linux the
# stand-ins for the macOS tools come first on PATH, so they are called by name.
# Every entry may be preset from the environment (VL_<NAME>), which only tests do.
# ---------------------------------------------------------------------------
case "$(uname -s 2>/dev/null)" in
Darwin)
    _p_diskutil=/usr/sbin/diskutil
    _p_scutil=/usr/sbin/scutil
    _p_hostname=/bin/hostname
    _p_mount=/sbin/mount
    _p_df=/bin/df
    _p_df_opts=""
    _p_awk=/usr/bin/awk
    _p_ioreg=/usr/sbin/ioreg
    _p_pmset=/usr/bin/pmset
    _p_lsof=/usr/sbin/lsof
    _p_pgrep=/usr/bin/pgrep
    _p_osascript=/usr/bin/osascript
    _p_perl=/usr/bin/perl
    _p_launchctl=launchctl
    _p_open=/usr/bin/open
    _p_fstab=/etc/fstab
    _p_rsync_candidates="/opt/homebrew/bin/rsync /usr/local/bin/rsync"
    _p_stat_form=bsd
    _p_allowed_fs="APFS,Mac OS Extended,Journaled HFS+"
    ;;
*)
    _p_diskutil=diskutil
    _p_scutil=scutil
    _p_hostname=hostname
    _p_mount=mount
    _p_df=df
    _p_df_opts="-P"
    _p_awk=awk
    _p_ioreg=ioreg
    _p_pmset=pmset
    _p_lsof=/usr/bin/lsof
    _p_pgrep=pgrep
    _p_osascript=osascript
    _p_perl=perl
    _p_launchctl=launchctl
    _p_open=open
    _p_fstab=/etc/fstab
    # Debian's rsync is GNU rsync 3.x; the resolver still checks its version.
    _p_rsync_candidates="/usr/local/bin/rsync /usr/bin/rsync"
    _p_stat_form=gnu
    _p_allowed_fs="APFS,Mac OS Extended,Journaled HFS+,ext4,xfs,btrfs,f2fs"
    ;;
esac
DISKUTIL="${VL_DISKUTIL:-$_p_diskutil}"
SCUTIL="${VL_SCUTIL:-$_p_scutil}"
HOSTNAME_BIN="${VL_HOSTNAME:-$_p_hostname}"
MOUNT_BIN="${VL_MOUNT:-$_p_mount}"
DF_BIN="${VL_DF:-$_p_df}"
DF_OPTS="${VL_DF_OPTS-$_p_df_opts}"
AWK="${VL_AWK:-$_p_awk}"
IOREG="${VL_IOREG:-$_p_ioreg}"
PMSET="${VL_PMSET:-$_p_pmset}"
LSOF="${VL_LSOF:-$_p_lsof}"
PGREP="${VL_PGREP:-$_p_pgrep}"
OSASCRIPT="${VL_OSASCRIPT:-$_p_osascript}"
PERL="${VL_PERL:-$_p_perl}"
LAUNCHCTL="${VL_LAUNCHCTL:-$_p_launchctl}"
OPEN_BIN="${VL_OPEN:-$_p_open}"
FSTAB="${VL_FSTAB:-$_p_fstab}"
RSYNC_CANDIDATES="${VL_RSYNC_CANDIDATES-$_p_rsync_candidates}"
STAT_FORM="${VL_STAT_FORM:-$_p_stat_form}"
ASSESS_ALLOWED_FS_DEFAULT="${VL_ALLOWED_FS:-$_p_allowed_fs}"
MOUNTINFO="${VL_MOUNTINFO:-/proc/self/mountinfo}"

# Modification time of a file in seconds since the epoch; nothing when unreadable.
_mtime() {
    if [ "$STAT_FORM" = bsd ]; then
        stat -f %m "$1" 2>/dev/null
    else
        stat -c %Y "$1" 2>/dev/null
    fi
}

# In-place edit of a file with one sed expression.
_sed_inplace() {
    if [ "$STAT_FORM" = bsd ]; then
        sed -i '' -e "$1" "$2"
    else
        sed -i -e "$1" "$2"
    fi
}

# Whether a volume is mounted exactly at a path. macOS: the mount table line
# " on <path> "; elsewhere: a mount point of that exact path in mountinfo.
_is_mount_point() {
    local path="$1" enc
    [ -n "$path" ] || return 1
    [ "$path" != "/" ] && path="${path%/}"
    if [ "$STAT_FORM" = bsd ]; then
        "$MOUNT_BIN" 2>/dev/null | grep -qF -- " on $path "
        return
    fi
    # mountinfo writes blanks, tabs, line feeds and backslashes as octal escapes.
    enc="${path//\\/\\134}"
    enc="${enc// /\\040}"
    enc="${enc//	/\\011}"
    enc="${enc//
/\\012}"
    VL_MP="$enc" "$AWK" '$5 == ENVIRON["VL_MP"] { found = 1 } END { exit !found }' "$MOUNTINFO" 2>/dev/null
}

# Whether a file is a cloud-only placeholder. Only macOS has dataless files.
_is_dataless() {
    [ "$STAT_FORM" = bsd ] || return 1
    [ -f "$1" ] || return 1
    /bin/ls -lO "$1" 2>/dev/null | grep -q dataless
}

# ---------------------------------------------------------------------------
# Start-up
# ---------------------------------------------------------------------------
mkdir -p "$TANDREL_DIR" "$STATE_DIR" 2>/dev/null
[ -e "$LOG" ] || touch "$LOG" 2>/dev/null
[ -e "$ACTIONS" ] || touch "$ACTIONS" 2>/dev/null

# ---------------------------------------------------------------------------
# Logging
# ---------------------------------------------------------------------------
ts() { date '+%Y-%m-%d %H:%M:%S'; }
isots() { date -u '+%Y-%m-%dT%H:%M:%SZ'; }

log() {
    local IFS=' '
    printf '%s  %s\n' "$(ts)" "$*" >>"$LOG" 2>/dev/null
    return 0
}

say() {
    local IFS=' ' t
    t="$(ts)"
    printf '[%s] %s\n' "$t" "$*"
    printf '%s  %s\n' "$t" "$*" >>"$LOG" 2>/dev/null
    return 0
}

# ---------------------------------------------------------------------------
# Small helpers
# ---------------------------------------------------------------------------
# Prints the first argument when it is a whole number (without leading zeros),
# else the second.
_int_or() {
    case "${1:-}" in
    '' | *[!0-9]*) printf '%s' "$2" ;;
    *) printf '%s' "$((10#$1))" ;;
    esac
}

_is_uint() {
    case "${1:-}" in
    '' | *[!0-9]*) return 1 ;;
    *) return 0 ;;
    esac
}

_trim() {
    local s="$1"
    s="${s#"${s%%[![:space:]]*}"}"
    s="${s%"${s##*[![:space:]]}"}"
    printf '%s' "$s"
}

# JSON string body: backslash, double quote and control characters escaped.
_json_escape() {
    local s="$1" i c hex
    s="${s//\\/\\\\}"
    s="${s//\"/\\\"}"
    case "$s" in
    *[[:cntrl:]]*)
        s="${s//	/\\t}"
        s="${s//
/\\n}"
        s="${s//$'\r'/\\r}"
        i=1
        while [ "$i" -lt 32 ]; do
            case "$i" in 9 | 10 | 13) ;;
            *)
                hex="$(printf '%02x' "$i")"
                c="$(printf "\\$(printf '%03o' "$i")")"
                s="${s//$c/\\u00$hex}"
                ;;
            esac
            i=$((i + 1))
        done
        ;;
    esac
    printf '%s' "$s"
}

_json_str() { printf '"%s"' "$(_json_escape "$1")"; }

_json_bool() {
    if "$@"; then printf 'true'; else printf 'false'; fi
}

# ---------------------------------------------------------------------------
# Working folder and GNU rsync
# ---------------------------------------------------------------------------
_velm_folder_name() {
    local LC_ALL=C n
    n="$("$SCUTIL" --get ComputerName 2>/dev/null)"
    [ -n "$n" ] || n="$("$HOSTNAME_BIN" -s 2>/dev/null)"
    [ -n "$n" ] || n="Mac"
    n="${n%.local}"
    n="${n// /-}"
    n="${n//\'/}"
    n="${n//$'\xe2\x80\x99'/}"
    n="${n//\"/}"
    while :; do
        case "$n" in
        *--*) n="${n//--/-}" ;;
        *) break ;;
        esac
    done
    n="${n#-}"
    n="${n%-}"
    [ -n "$n" ] || n="Mac"
    printf '%s' "VELM-$n"
}

_resolve_working_dir() {
    printf '%s/%s' "$1" "$(_velm_folder_name)"
}

# Accepts a GNU rsync 3.x or 4.x, never openrsync.
_rsync_acceptable() {
    local p="$1" first
    [ -n "$p" ] && [ -f "$p" ] && [ -x "$p" ] || return 1
    first="$("$p" --version 2>/dev/null | head -n 1)"
    printf '%s\n' "$first" | grep -Eq 'rsync.*version [34]\.' || return 1
    printf '%s\n' "$first" | grep -iq openrsync && return 1
    return 0
}

_resolve_rsync() {
    local c
    RSYNC_BIN=""
    if [ -n "${RSYNC:-}" ] && _rsync_acceptable "$RSYNC"; then
        RSYNC_BIN="$RSYNC"
        return 0
    fi
    for c in $RSYNC_CANDIDATES; do
        if _rsync_acceptable "$c"; then
            RSYNC_BIN="$c"
            return 0
        fi
    done
    return 1
}
_resolve_rsync

# ---------------------------------------------------------------------------
# Configuration
# ---------------------------------------------------------------------------
load_cfg() {
    if [ ! -f "$CFG" ]; then
        say "ERROR: config not found at $CFG. Run install-service.sh."
        exit 1
    fi
    unset NVMe BASE
    # The file is the user's too: an unset variable or a syntax error in it must
    # not end the script, so its lines run without -u.
    set +u
    . "$CFG"
    set -u
    : "${NVMe:=/Volumes/NVMe}"
    if [ -z "${BASE:-}" ] || [ ! -d "$BASE" ] || [ ! -f "$BASE/.tandrel-managed" ]; then
        BASE="$(_resolve_working_dir "$NVMe")"
    fi
    : "${ENABLE_AUTO_ACTIONS:=0}"
    : "${WATCH_INTERVAL_SECS:=30}"
    : "${REMOUNT_RETRIES:=3}"
    : "${REMOUNT_BACKOFF_SECS:=5}"
    : "${LOW_SPACE_WARN_GB:=40}"
    : "${LOW_SPACE_CRITICAL_GB:=15}"
    : "${QUIET_MODE:=schedule}"
    : "${QUIET_HOURS_BLOCKED:=9-19}"
    : "${IDLE_THRESHOLD_SECS:=600}"
    : "${SMART_IDLE_MINUTES:=5}"
    : "${SMART_MIN_BATTERY:=30}"
    : "${SMART_RESPECT_MEETINGS:=1}"
    : "${AUTO_RELOCATE_DAILY:=1}"
    : "${AUTO_RELOCATE_HOUR:=3}"
    : "${MIN_AGE_HARD_FLOOR_DAYS:=7}"
    : "${DISABLE_DELETE:=0}"
    : "${MIN_ARCHIVE_DAYS:=0}"
    : "${MIN_DELETE_DAYS:=0}"
    : "${CLEANUP_DISCOVER:=1}"
    : "${INCLUDE_CLOUD_EVICT:=0}"
    : "${OPTIMISE_CLOUD_PROVIDERS:=}"
    : "${NOTIFY_SOUND_ALERT:=Funk}"
    : "${NOTIFY_SOUND_INFO:=Tink}"
    : "${NOTIFY_ON_OK_RUN:=0}"
    : "${HISTORY_MAX_DAYS:=365}"
    : "${SELF_BACKUP_RETENTION_DAYS:=7}"
    : "${CLOUD_EVICT_FAIL_BREAKER_LIMIT:=10}"
    declare -p RULES >/dev/null 2>&1 || RULES=()
    declare -p APP_CACHE_PATHS >/dev/null 2>&1 || APP_CACHE_PATHS=()
    declare -p APP_CACHE_SAFE_DIRS >/dev/null 2>&1 || APP_CACHE_SAFE_DIRS=()
    return 0
}

# Number of non-empty elements of a list, by name.
_list_count() {
    local n=0 e
    eval 'for e in ${'"$1"'[@]+"${'"$1"'[@]}"}; do [ -n "$e" ] && n=$((n + 1)); done'
    printf '%s' "$n"
}

# Splits one rule line into R_ACTION, R_SRC, R_DST, R_AGE and R_EXTRA: five
# fields at "|", each trimmed; the last takes the rest of the line.
_split_rule() {
    local rest="$1" f i=1 more=1
    R_ACTION="" R_SRC="" R_DST="" R_AGE="" R_EXTRA=""
    while [ "$i" -le 5 ]; do
        if [ "$more" -eq 0 ]; then
            f=""
        elif [ "$i" -eq 5 ]; then
            f="$rest"
        else
            case "$rest" in
            *'|'*)
                f="${rest%%|*}"
                rest="${rest#*|}"
                ;;
            *)
                f="$rest"
                more=0
                ;;
            esac
        fi
        f="$(_trim "$f")"
        case "$i" in
        1) R_ACTION="$f" ;;
        2) R_SRC="$f" ;;
        3) R_DST="$f" ;;
        4) R_AGE="$f" ;;
        5) R_EXTRA="$f" ;;
        esac
        i=$((i + 1))
    done
}

# ---------------------------------------------------------------------------
# Drive presence, marker and remount
# ---------------------------------------------------------------------------
nvme_mounted_at_path() { _is_mount_point "$NVMe"; }

nvme_marker_ok() { [ -f "$BASE/.tandrel-managed" ]; }

nvme_uuid_from_marker() {
    [ -f "$BASE/.tandrel-managed" ] || return 0
    sed -n 's/^volume_uuid=//p' "$BASE/.tandrel-managed" 2>/dev/null
    return 0
}

nvme_ok() { nvme_mounted_at_path && nvme_marker_ok; }

# The value of one "Key: value" line of `diskutil info <path>`.
_diskutil_field() {
    "$DISKUTIL" info "$1" 2>/dev/null | "$AWK" -v key="$2" '
        {
            line = $0
            sub(/^[ \t]+/, "", line)
            if (index(line, key ":") == 1) {
                v = substr(line, length(key) + 2)
                sub(/^[ \t]+/, "", v)
                sub(/[ \t]+$/, "", v)
                print v
                exit
            }
        }'
}

attempt_remount() {
    local uuid name n=1 tries backoff
    uuid="$(nvme_uuid_from_marker | head -n 1)"
    name="${NVMe%/}"
    name="${name##*/}"
    tries="$(_int_or "$REMOUNT_RETRIES" 3)"
    backoff="$(_int_or "$REMOUNT_BACKOFF_SECS" 5)"
    say "Attempting remount (volume name: $name, uuid: ${uuid:-unknown})..."
    while [ "$n" -le "$tries" ]; do
        if [ -n "$uuid" ]; then
            "$DISKUTIL" mount "$uuid" >/dev/null 2>&1
        fi
        "$DISKUTIL" mount "$name" >/dev/null 2>&1
        sleep "$backoff"
        if nvme_ok; then
            say "Remount succeeded on attempt $n."
            return 0
        fi
        n=$((n + 1))
    done
    say "Remount failed after $tries attempts."
    return 1
}

cmd_remount() {
    load_cfg
    attempt_remount
    if ! nvme_mounted_at_path; then
        echo "Failed."
        return 1
    fi
    if ! nvme_marker_ok; then
        say "Remount: marker missing at $BASE, attempting auto-recovery…"
        cmd_recover
    fi
    if nvme_ok; then
        echo "Mounted."
        return 0
    fi
    echo "Mounted but marker recovery failed — run \`vmra validate\` for details."
    return 1
}

# The folders every working folder holds.
VELM_LAYOUT="Caches/Xcode/DerivedData Caches/Xcode/Archives Caches/Xcode/iOS-DeviceSupport
Caches/CoreSimulator/Devices Caches/JetBrains Caches/Android-SDK Caches/Homebrew Caches/npm
Caches/pnpm-store Caches/yarn Caches/gradle Caches/m2 Caches/cargo Caches/rustup Containers/Docker
Containers/OrbStack Backups/MobileSync Media/Photos-Library Media/Music Media/Movies Projects-Archive
Documents-Archive Downloads-Archive Desktop-Archive AppCache-Archive Apps _pending-delete"

_computer_name() {
    local n
    n="$("$SCUTIL" --get ComputerName 2>/dev/null)"
    [ -n "$n" ] || n="$("$HOSTNAME_BIN" 2>/dev/null)"
    printf '%s' "$n"
}

cmd_recover() {
    local dir marker uuid now d
    if ! nvme_mounted_at_path; then
        echo "NVMe is not mounted at $NVMe. Plug the drive in and try again."
        return 1
    fi
    dir="$(_resolve_working_dir "$NVMe")"
    marker="$dir/.tandrel-managed"
    if [ -d "$dir" ] && [ -f "$marker" ]; then
        echo "Working folder already initialised at $dir — nothing to recover."
        write_status_json
        return 0
    fi
    if [ ! -d "$dir" ]; then
        if ! mkdir -p "$dir" 2>/dev/null; then
            echo "ERROR: couldn't create $dir"
            return 2
        fi
        say "Recovery: created working folder at $dir"
    fi
    for d in $VELM_LAYOUT; do
        mkdir -p "$dir/$d" 2>/dev/null
    done
    if [ ! -f "$marker" ]; then
        uuid="$(_diskutil_field "$NVMe" "Volume UUID")"
        now="$(isots)"
        {
            echo "marker_version=1"
            echo "initialized=$now"
            echo "host=$(_computer_name)"
            echo "user=${USER:-$(id -un 2>/dev/null)}"
            echo "volume_uuid=${uuid:-unknown}"
            echo "recovered_at=$now"
        } >"$marker"
        say "Recovery: wrote marker at $marker (volume UUID ${uuid:-unknown})"
    fi
    BASE="$dir"
    write_status_json
    echo "Recovery complete. Working folder: $dir"
    return 0
}

# ---------------------------------------------------------------------------
# Capacity
# ---------------------------------------------------------------------------
# Available bytes for important use from `diskutil info`, else the headline figure.
_diskutil_free_bytes() {
    "$DISKUTIL" info "$1" 2>/dev/null | "$AWK" '
        function bytes_field(   i, f, g) {
            for (i = 1; i < NF; i++) {
                f = $i
                gsub(/,/, "", f)
                g = $(i + 1)
                if (f ~ /^[0-9]+$/ && g ~ /^Bytes/) return f
            }
            return ""
        }
        /^[ \t]*Volume Available Space:/ { open = 1; v = bytes_field(); if (v != "") head = v; next }
        open && /Important[ \t]*[=:]/ { v = bytes_field(); if (v != "") imp = v; next }
        open && /^[ \t]*[A-Z][A-Za-z ]*:/ { open = 0 }
        END { if (imp != "") print imp; else if (head != "") print head }'
}

_df_column_bytes() {
    local blocks
    blocks="$("$DF_BIN" $DF_OPTS -k "$1" 2>/dev/null | "$AWK" -v col="$2" 'NR == 2 { print $col; exit }')"
    _is_uint "$blocks" || return 1
    printf '%s' "$((10#$blocks * 1024))"
}

volume_free_bytes() {
    local b
    b="$(_diskutil_free_bytes "$1")"
    if _is_uint "$b" && [ "$((10#$b))" -gt 0 ]; then
        printf '%s' "$((10#$b))"
        return 0
    fi
    _df_column_bytes "$1" 4
}

volume_free_decimal_gb() {
    local b
    b="$(volume_free_bytes "$1")"
    _is_uint "$b" && printf '%s' "$((b / 1000000000))"
}

volume_total_bytes() { _df_column_bytes "$1" 2; }

volume_total_decimal_gb() {
    local b
    b="$(volume_total_bytes "$1")"
    _is_uint "$b" && printf '%s' "$((b / 1000000000))"
}

internal_free_gb() { _int_or "$(volume_free_decimal_gb /)" 0; }
internal_total_gb() { _int_or "$(volume_total_decimal_gb /)" 0; }
internal_free_bytes() { _int_or "$(volume_free_bytes /)" 0; }
internal_total_bytes() { _int_or "$(volume_total_bytes /)" 0; }
nvme_free_gb() { _int_or "$(volume_free_decimal_gb "$NVMe")" 0; }
nvme_total_gb() { _int_or "$(volume_total_decimal_gb "$NVMe")" 0; }
nvme_free_bytes() { _int_or "$(volume_free_bytes "$NVMe")" 0; }
nvme_total_bytes() { _int_or "$(volume_total_bytes "$NVMe")" 0; }

# ---------------------------------------------------------------------------
# Quiet-time conditions
# ---------------------------------------------------------------------------
QUIET_REASON=""

# The local hour, 0-23. Tests preset it through VL_HOUR.
_current_hour() {
    local h="${VL_HOUR:-}"
    [ -n "$h" ] || h="$(date +%H)"
    _int_or "$h" 0
}

idle_secs() {
    local ns
    ns="$("$IOREG" -c IOHIDSystem 2>/dev/null | "$AWK" '/HIDIdleTime/ { print $NF; exit }')"
    if _is_uint "$ns"; then
        printf '%s' "$((10#$ns / 1000000000))"
    else
        printf '0'
    fi
}

_pmset_batt() { "$PMSET" -g batt 2>/dev/null; }

_on_battery_in() {
    case "$1" in
    *"Battery Power"*) return 0 ;;
    *) return 1 ;;
    esac
}

_battery_pct_in() {
    local p
    p="$(printf '%s\n' "$1" | "$AWK" '
        /InternalBattery/ {
            n = split($0, f, /[ \t;]+/)
            for (i = 1; i <= n; i++) if (f[i] ~ /^[0-9]+%$/) { sub(/%/, "", f[i]); print f[i]; exit }
            exit
        }')"
    _int_or "$p" 100
}

on_battery_power() { _on_battery_in "$(_pmset_batt)"; }
battery_pct() { _battery_pct_in "$(_pmset_batt)"; }

# Seconds since a file was modified; a very large number when unknown.
_age_secs() {
    local m now
    m="$(_mtime "$1")"
    _is_uint "$m" || {
        printf '999999999'
        return
    }
    now="$(date +%s)"
    printf '%s' "$((now - m))"
}

meeting_active() {
    [ -e "$MEETING_FLAG" ] || return 1
    [ "$(_age_secs "$MEETING_FLAG")" -le 30 ]
}

in_scheduled_window() {
    local h r lo hi
    h="$(_current_hour)"
    local IFS=','
    for r in $QUIET_HOURS_BLOCKED; do
        case "$r" in *-*) ;; *) continue ;; esac
        lo="$(_trim "${r%-*}")"
        hi="$(_trim "${r#*-}")"
        _is_uint "$lo" && _is_uint "$hi" || continue
        if [ "$((10#$lo))" -le "$h" ] && [ "$h" -lt "$((10#$hi))" ]; then
            return 0
        fi
    done
    return 1
}

is_quiet_now() {
    local idle threshold minutes minimum pct batt
    QUIET_REASON=""
    case "$QUIET_MODE" in
    always-on | always)
        return 1
        ;;
    schedule)
        if in_scheduled_window; then
            QUIET_REASON="scheduled window $QUIET_HOURS_BLOCKED"
            return 0
        fi
        idle="$(idle_secs)"
        threshold="$(_int_or "$IDLE_THRESHOLD_SECS" 600)"
        if [ "$idle" -lt "$threshold" ]; then
            QUIET_REASON="user active (idle ${idle}s < ${threshold}s)"
            return 0
        fi
        return 1
        ;;
    smart)
        idle="$(idle_secs)"
        minutes="$(_int_or "$SMART_IDLE_MINUTES" 5)"
        if [ "$idle" -lt "$((minutes * 60))" ]; then
            QUIET_REASON="user active (idle ${idle}s < ${minutes}m)"
            return 0
        fi
        batt="$(_pmset_batt)"
        minimum="$(_int_or "$SMART_MIN_BATTERY" 30)"
        pct="$(_battery_pct_in "$batt")"
        if _on_battery_in "$batt" && [ "$pct" -lt "$minimum" ]; then
            QUIET_REASON="battery low (${pct}% < ${minimum}%)"
            return 0
        fi
        if [ "${SMART_RESPECT_MEETINGS:-1}" = "1" ] && meeting_active; then
            QUIET_REASON="camera or mic in use (meeting)"
            return 0
        fi
        return 1
        ;;
    *)
        QUIET_REASON="unknown QUIET_MODE='$QUIET_MODE'"
        return 0
        ;;
    esac
}

# ---------------------------------------------------------------------------
# Safety tests
# ---------------------------------------------------------------------------
# In use unless lsof finished within 3 seconds, printed nothing and said "no
# such file open" with status 1: a hang, a kill or a missing lsof count as in use.
is_open() {
    local p="${1:-}" out
    [ -n "$p" ] || return 0
    case "$LSOF" in
    /*) [ -x "$LSOF" ] || return 0 ;;
    *) command -v "$LSOF" >/dev/null 2>&1 || return 0 ;;
    esac
    out="$(
        "$LSOF" -- "$p" 2>/dev/null &
        lp=$!
        (
            n=0
            while [ "$n" -lt 30 ]; do
                sleep 0.1
                kill -0 "$lp" 2>/dev/null || exit 0
                n=$((n + 1))
            done
            kill -9 "$lp" 2>/dev/null
        ) >/dev/null 2>&1 &
        wait "$lp" 2>/dev/null
        echo "__lsof_status=$?"
    )" 2>/dev/null
    [ "$out" = "__lsof_status=1" ] && return 1
    return 0
}

_ICLOUD_DESKTOP_DOCS=""

is_cloud_path() {
    local p="${1:-}" real docs
    [ -n "$p" ] || return 1
    case "$p" in
    */Library/CloudStorage/* | */iCloud\ Drive/* | */Mobile\ Documents/* | */Dropbox/* | */OneDrive* | */Google\ Drive*)
        return 0
        ;;
    esac
    if [ -z "$_ICLOUD_DESKTOP_DOCS" ]; then
        docs="$HOME/Library/Mobile Documents/com~apple~CloudDocs"
        if [ -d "$docs/Documents" ] || [ -d "$docs/Desktop" ]; then
            _ICLOUD_DESKTOP_DOCS=1
        else
            _ICLOUD_DESKTOP_DOCS=0
        fi
    fi
    if [ "$_ICLOUD_DESKTOP_DOCS" = 1 ]; then
        case "$p" in
        "$HOME/Documents" | "$HOME/Documents/"* | "$HOME/Desktop" | "$HOME/Desktop/"*) return 0 ;;
        esac
    fi
    real="$("$PERL" -MCwd -e 'my $r = Cwd::abs_path($ARGV[0]); print $r if defined $r' -- "$p" 2>/dev/null)"
    case "$real" in
    */Library/Mobile\ Documents/* | */Library/CloudStorage/*) return 0 ;;
    esac
    _is_dataless "$p" && return 0
    return 1
}

# Deleting inside a folder is allowed unless the folder, once every link and
# "." or ".." is resolved, is a system or user root. A path that cannot be
# resolved is refused.
delete_root_is_safe() {
    local p="${1:-}"
    [ -n "$p" ] || return 1
    "$PERL" -MCwd -e '
        my ($path, @roots) = @ARGV;
        my $c = Cwd::abs_path($path);
        exit 1 unless defined $c && length $c && $c ne "/";
        for my $r (@roots) {
            next unless length $r;
            exit 1 if $c eq $r;
            my $rc = Cwd::abs_path($r);
            exit 1 if defined $rc && $c eq $rc;
        }
        for my $s ("/System", Cwd::abs_path("/System")) {
            next unless defined $s;
            exit 1 if $c eq $s || index($c, "$s/") == 0;
        }
        exit 0;
    ' -- "$p" "$HOME" / /Library /usr /bin /sbin /etc /var /tmp /private /Applications /Users /Volumes \
        /cores /opt /home /root /boot /dev /proc /sys /run /srv /mnt /media /lib /lib32 /lib64 /libx32 /snap \
        2>/dev/null
}

# ---------------------------------------------------------------------------
# Status file
# ---------------------------------------------------------------------------
write_status_json() {
    local tmp="$STATUS_JSON.tmp.$$" last_event="" last_run="null" batt
    local mounted marker quiet paused auto nfree="null" ntotal="null" nfreeb=0 ntotalb=0
    mkdir -p "$STATE_DIR" 2>/dev/null
    if [ -s "$LOG" ]; then
        last_event="$(tail -n 1 "$LOG" 2>/dev/null | LC_ALL=C tr -d '\000-\037')"
    fi
    mounted="$(_json_bool nvme_mounted_at_path)"
    marker="$(_json_bool nvme_marker_ok)"
    paused="$(_json_bool test -e "$PAUSE_FILE")"
    if is_quiet_now; then quiet=true; else quiet=false; fi
    auto=false
    [ "$ENABLE_AUTO_ACTIONS" = "1" ] && auto=true
    batt="$(_pmset_batt)"
    if nvme_ok; then
        nfree="$(nvme_free_gb)"
        ntotal="$(nvme_total_gb)"
        nfreeb="$(nvme_free_bytes)"
        ntotalb="$(nvme_total_bytes)"
    fi
    if [ -f "$LAST_RUN_FILE" ]; then
        last_run="$(_json_str "$(head -n 1 "$LAST_RUN_FILE" 2>/dev/null)")"
    fi
    {
        printf '{\n'
        printf '  "timestamp": "%s",\n' "$(isots)"
        printf '  "version": 1,\n'
        printf '  "nvme_path": %s,\n' "$(_json_str "$NVMe")"
        printf '  "mounted": %s,\n' "$mounted"
        printf '  "marker_ok": %s,\n' "$marker"
        printf '  "nvme_free_gb": %s,\n' "$nfree"
        printf '  "nvme_total_gb": %s,\n' "$ntotal"
        printf '  "nvme_free_bytes": %s,\n' "$nfreeb"
        printf '  "nvme_total_bytes": %s,\n' "$ntotalb"
        printf '  "internal_free_gb": %s,\n' "$(internal_free_gb)"
        printf '  "internal_total_gb": %s,\n' "$(internal_total_gb)"
        printf '  "internal_free_bytes": %s,\n' "$(internal_free_bytes)"
        printf '  "internal_total_bytes": %s,\n' "$(internal_total_bytes)"
        printf '  "idle_secs": %s,\n' "$(idle_secs)"
        printf '  "quiet_hours": %s,\n' "$quiet"
        printf '  "paused": %s,\n' "$paused"
        printf '  "auto_enabled": %s,\n' "$auto"
        printf '  "last_run": %s,\n' "$last_run"
        printf '  "last_event": %s,\n' "$(_json_str "$last_event")"
        printf '  "low_space_warn_gb": %s,\n' "$(_int_or "$LOW_SPACE_WARN_GB" 40)"
        printf '  "low_space_critical_gb": %s,\n' "$(_int_or "$LOW_SPACE_CRITICAL_GB" 15)"
        printf '  "auto_relocate_hour": %s,\n' "$(_int_or "$AUTO_RELOCATE_HOUR" 3)"
        printf '  "quiet_hours_blocked": %s,\n' "$(_json_str "$QUIET_HOURS_BLOCKED")"
        printf '  "quiet_mode": %s,\n' "$(_json_str "$QUIET_MODE")"
        printf '  "quiet_reason": %s,\n' "$(_json_str "$QUIET_REASON")"
        printf '  "smart_idle_minutes": %s,\n' "$(_int_or "$SMART_IDLE_MINUTES" 5)"
        printf '  "smart_min_battery": %s,\n' "$(_int_or "$SMART_MIN_BATTERY" 30)"
        if [ "${SMART_RESPECT_MEETINGS:-1}" = "1" ]; then
            printf '  "smart_respect_meetings": true,\n'
        else
            printf '  "smart_respect_meetings": false,\n'
        fi
        printf '  "on_battery": %s,\n' "$(_json_bool _on_battery_in "$batt")"
        printf '  "battery_pct": %s,\n' "$(_battery_pct_in "$batt")"
        printf '  "meeting_active": %s,\n' "$(_json_bool meeting_active)"
        printf '  "rule_count": %s,\n' "$(_list_count RULES)"
        printf '  "app_cache_path_count": %s\n' "$(_list_count APP_CACHE_PATHS)"
        printf '}\n'
    } >"$tmp" 2>/dev/null && mv -f "$tmp" "$STATUS_JSON"
    rm -f "$tmp" 2>/dev/null
    return 0
}

# ---------------------------------------------------------------------------
# Small commands
# ---------------------------------------------------------------------------
cmd_help() {
    local self="${BASH_SOURCE[0]}"
    "$AWK" 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$self"
}

cmd_rules() {
    local r
    for r in ${RULES[@]+"${RULES[@]}"}; do
        [ -n "$r" ] && printf '%s\n' "$r"
    done
    return 0
}

cmd_log() {
    local n="${1:-50}"
    if ! _is_uint "$n"; then
        echo "Usage: velmora.sh log [N]"
        return 2
    fi
    tail -n "$((10#$n))" "$LOG" 2>/dev/null
    return 0
}

cmd_pause() {
    mkdir -p "$STATE_DIR"
    touch "$PAUSE_FILE"
    echo "Paused."
    log "paused"
    load_cfg
    write_status_json
}

cmd_resume() {
    rm -f "$PAUSE_FILE"
    echo "Resumed."
    log "resumed"
    load_cfg
    write_status_json
}

cmd_status() {
    local free
    echo "== drevalt status =="
    if nvme_ok; then
        printf '%-10s%s\n' "NVMe:" "mounted at $NVMe  (free $(nvme_free_gb) GB)"
    elif nvme_mounted_at_path; then
        printf '%-10s%s\n' "NVMe:" "mounted at $NVMe but MARKER MISSING"
    else
        printf '%-10s%s\n' "NVMe:" "NOT MOUNTED"
    fi
    printf '%-10s%s\n' "Internal:" "$(internal_free_gb) / $(internal_total_gb) GB free"
    printf '%-10s%s\n' "Idle:" "$(idle_secs)s"
    if is_quiet_now; then
        printf '%-10s%s\n' "Quiet:" "yes (mode=$QUIET_MODE, $QUIET_REASON)"
    else
        printf '%-10s%s\n' "Quiet:" "no (mode=$QUIET_MODE — OK to run)"
    fi
    local batt
    batt="$(_pmset_batt)"
    if _on_battery_in "$batt"; then
        printf '%-10s%s\n' "Battery:" "$(_battery_pct_in "$batt")% on battery"
    else
        printf '%-10s%s\n' "Battery:" "$(_battery_pct_in "$batt")% on AC power"
    fi
    meeting_active && printf '%-10s%s\n' "Meeting:" "camera or mic in use"
    if [ -e "$PAUSE_FILE" ]; then
        printf '%-10s%s\n' "State:" "PAUSED"
    else
        printf '%-10s%s\n' "State:" "active"
    fi
    [ -f "$LAST_RUN_FILE" ] && printf '%-10s%s\n' "Last run:" "$(cat "$LAST_RUN_FILE" 2>/dev/null)"
    echo ""
    printf '%-10s%s\n' "Config:" "$CFG"
    printf '%-10s%s\n' "Log:" "$LOG"
    printf '%-10s%s\n' "Status:" "$STATUS_JSON"
    return 0
}

cmd_json() {
    write_status_json
    cat "$STATUS_JSON"
}

_yes_NO() { if "$@"; then printf 'yes'; else printf 'NO'; fi; }

cmd_doctor() {
    local fs="" uuid pin=no loaded=NO roots="" r
    echo "== drevalt doctor =="
    printf '%s  %s\n' "NVMe mounted at $NVMe?" "$(_yes_NO nvme_mounted_at_path)"
    printf '%-24s%s\n' "Marker file present?" "$(_yes_NO nvme_marker_ok)"
    nvme_mounted_at_path && fs="$(_diskutil_field "$NVMe" "File System Personality")"
    printf '%-24s%s\n' "Filesystem:" "$fs"
    uuid="$(nvme_uuid_from_marker | head -n 1)"
    if [ -n "$uuid" ] && [ "$uuid" != unknown ] && grep -qF -- "$uuid" "$FSTAB" 2>/dev/null; then
        pin=yes
    fi
    printf '%-24s%s\n' "fstab pin present?" "$pin"
    "$LAUNCHCTL" list "$SERVICE_LABEL" >/dev/null 2>&1 && loaded=yes
    printf '%-24s%s\n' "LaunchAgent loaded?" "$loaded"
    printf '%-24s%s\n' "Config readable?" "$(_yes_NO test -r "$CFG")"
    if [ -f "$STATUS_JSON" ]; then
        printf '%-24s%s\n' "Status JSON present?" "yes"
    else
        printf '%-24s%s\n' "Status JSON present?" "no"
    fi
    printf '%-24s%s\n' "App-cache paths:" "$(_list_count APP_CACHE_PATHS)"
    printf '%-24s%s\n' "Rules:" "$(_list_count RULES)"
    echo ""
    echo "Dangling symlinks under \$HOME (top 20):"
    set --
    for r in Library/Developer Library/Containers Library/Android .gradle .m2 .cargo .rustup .npm .pnpm-store .yarn; do
        [ -d "$HOME/$r" ] && set -- "$@" "$HOME/$r"
    done
    if [ "$#" -gt 0 ]; then
        find -L "$@" -maxdepth 4 -type l 2>/dev/null | head -n 20
    fi
    return 0
}

# ---------------------------------------------------------------------------
# Dispatcher
# ---------------------------------------------------------------------------
_main() {
    local sub="${1:-status}"
    [ "$#" -gt 0 ] && shift
    case "$sub" in
    help | -h | --help) cmd_help ;;
    log) cmd_log "${1:-50}" ;;
    rules)
        load_cfg
        cmd_rules
        ;;
    pause) cmd_pause ;;
    resume) cmd_resume ;;
    status)
        load_cfg
        cmd_status
        ;;
    json)
        load_cfg
        cmd_json
        ;;
    doctor)
        load_cfg
        cmd_doctor
        ;;
    remount) cmd_remount ;;
    *)
        echo "Unknown subcommand: $sub"
        return 2
        ;;
    esac
}

# Sourcing the file (tests do) defines everything without running a command.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    _main "$@"
fi
