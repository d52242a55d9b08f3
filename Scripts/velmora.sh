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
#   nvme-info           Drive details as JSON
#   validate            Check the configured drive
#   list-drives         Candidate drives as JSON
#   assess <path>       Whether a volume suits as the drive
#   benchmark <path>    Measure write and read speed
#   select-drive <path> [force]   Point the service at another drive
#   recover             Recreate the working folder and marker
#   show-in-finder      Open the working folder
#   eject-nvme          Pause, quit dependent apps and eject the drive
#   transfer-check <dest>         Pre-check a drive-to-drive transfer
#   transfer-start <transfer|backup> <dest> <consent>
#   transfer-status / transfer-pause / transfer-resume / transfer-cancel / transfer-commit /
#   transfer-dismiss
#   scan-storage        Sizes of well-known space hogs (JSON lines)
#   discover-sources    App-cache folders and what cleaning frees (JSON lines)
#   free-space          Relocate, clean caches, optionally evict cloud copies
#   list-cloud-roots    Cloud storage roots (label, tab, path)
#   optimize-cloud DIR  Evict downloaded copies under a cloud root (alias optimize-icloud)
#   reclaim CATEGORY    Delete regenerable clutter: devcaches, syslog or trash
#   reclaim-scan        What each reclaim category would free
#   tcc-check           Whether the service can read every rule source
#   rules-preview       Dry run of every configured rule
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
XFER_SUP_LOCK="$STATE_DIR/transfer-supervisor.lock"
MEETING_FLAG="$STATE_DIR/meeting.flag"
SERVICE_LABEL="com.velmora.service"

# ---------------------------------------------------------------------------
# Platform: the same tool choices as the application's tool table. On Linux the
# stand-ins for the macOS tools come first on PATH, so they are called by name.
# Every entry may be preset from the environment (VL_<NAME>), which only tests do.
# ---------------------------------------------------------------------------
# The shell knows its system: every run, and each test of the scripts, saves starting uname.
case "${OSTYPE:-}" in
darwin*) _p_os=Darwin ;;
linux*) _p_os=Linux ;;
*) _p_os="$(uname -s 2>/dev/null)" ;;
esac
case "$_p_os" in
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
    _p_block_fs="MS-DOS FAT32,SMB,AFP,NFS"
    _p_mv=/bin/mv
    _p_rm=/bin/rm
    _p_ln=/bin/ln
    _p_du=/usr/bin/du
    _p_dd_bs_1m=1m
    _p_dd_drop_cache=""
    _p_flock=""
    _p_setsid=""
    _p_cache_roots="$HOME/Library/Caches
$HOME/Library/Application Support"
    _p_containers="$HOME/Library/Containers"
    _p_group_containers="$HOME/Library/Group Containers"
    _p_brctl=/usr/bin/brctl
    _p_fileproviderctl=/usr/bin/fileproviderctl
    _p_tmutil=/usr/bin/tmutil
    _p_apps_dir=/Applications
    _p_volume_roots=/Volumes
    TXT_NO_EVICTION_TOOL="     Expected one of: /usr/bin/brctl, /usr/bin/fileproviderctl
     Both ship with macOS — if missing the install is damaged.
     You can still right-click files in Finder → Remove Download."
    TXT_PERMISSION_DENIED="Grant Full Disk Access to /bin/bash (or the daemon's interpreter) in System Settings → Privacy & Security → Full Disk Access. macOS sandboxes protected user folders (Documents, Desktop, Downloads, Library) behind TCC; the daemon runs from LaunchAgent and inherits no app-level FDA grant."
    TXT_NO_RSYNC="ERR: GNU rsync 3.x is required for moves but isn't installed.
     Apple's openrsync (/usr/bin/rsync on macOS 14+) doesn't
     support --info=progress2, hard links, or all xattrs that
     Velmora relies on for safe transfers.

     Install GNU rsync via Homebrew, then retry:
         brew install rsync"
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
    # mkfs.vfat makes small drives FAT16: as unfit for links as FAT32.
    _p_block_fs="MS-DOS FAT32,MS-DOS FAT16,MS-DOS FAT12,SMB,AFP,NFS"
    _p_mv=mv
    _p_rm=rm
    _p_ln=ln
    _p_du=du
    _p_dd_bs_1m=1M
    # Writing other data does not empty Linux's page cache of a file: this drops it.
    _p_dd_drop_cache="iflag=nocache"
    _p_flock=flock
    # A supervisor in its own session outlives a group kill of the service that started it.
    _p_setsid=setsid
    # The Linux homes of application caches and data; sandbox containers have none.
    _p_cache_roots="${XDG_CACHE_HOME:-$HOME/.cache}
${XDG_CONFIG_HOME:-$HOME/.config}"
    _p_containers=""
    _p_group_containers=""
    # No dataless placeholders and no command that drops a synced file's local copy:
    # no eviction tool (Debian's brctl is an unrelated network tool, never run).
    _p_brctl=""
    _p_fileproviderctl=""
    _p_tmutil=tmutil
    _p_apps_dir=""
    # The folders volumes are mounted in, in the application's order; a user name that
    # could step out of its folder adds no user roots.
    _p_user="${USER:-$(id -un 2>/dev/null)}"
    case "$_p_user" in
    "" | . | .. | */*) _p_volume_roots="/Volumes
/media
/mnt" ;;
    *) _p_volume_roots="/Volumes
/media/$_p_user
/run/media/$_p_user
/media
/mnt" ;;
    esac
    TXT_NO_EVICTION_TOOL="     Cloud-file eviction is not available on this system: it has no
     cloud-only placeholder files and no tool that drops a synced file's
     local copy while keeping it in the cloud. Nothing was changed."
    TXT_PERMISSION_DENIED="The service's user may not list this folder: check its owner and permissions."
    TXT_NO_RSYNC="ERR: GNU rsync 3.x is required for moves but isn't installed.
     Velmora relies on its --info=progress2, hard-link and
     extended-attribute support for safe transfers.

     Install GNU rsync with the system's package manager, then retry:
         sudo apt install rsync"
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
ASSESS_BLOCK_FS_DEFAULT="${VL_BLOCK_FS:-$_p_block_fs}"
MOUNTINFO="${VL_MOUNTINFO:-/proc/self/mountinfo}"
MV_BIN="${VL_MV:-$_p_mv}"
RM_BIN="${VL_RM:-$_p_rm}"
LN_BIN="${VL_LN:-$_p_ln}"
DU_BIN="${VL_DU:-$_p_du}"
DD_BS_1M="${VL_DD_BS_1M:-$_p_dd_bs_1m}"
DD_DROP_CACHE="${VL_DD_DROP_CACHE-$_p_dd_drop_cache}"
FLOCK_BIN="${VL_FLOCK-$_p_flock}"
SETSID_BIN="${VL_SETSID-$_p_setsid}"
CACHE_ROOTS="${VL_CACHE_ROOTS-$_p_cache_roots}"
CONTAINERS_DIR="${VL_CONTAINERS-$_p_containers}"
GROUP_CONTAINERS_DIR="${VL_GROUP_CONTAINERS-$_p_group_containers}"
BRCTL="${VL_BRCTL-$_p_brctl}"
FILEPROVIDERCTL="${VL_FILEPROVIDERCTL-$_p_fileproviderctl}"
TMUTIL="${VL_TMUTIL:-$_p_tmutil}"
APPS_DIR="${VL_APPS_DIR-$_p_apps_dir}"
VOLUME_ROOTS="${VL_VOLUME_ROOTS-$_p_volume_roots}"
# Tests shorten the loop's tick and the transfer supervisor's poll (seconds, fractions
# allowed), taken here from the environment before any configuration is read.
WATCH_TICK_PRESET="${VL_WATCH_TICK_SECS:-}"
XFER_POLL_PRESET="${VL_XFER_POLL_SECS:-}"

# Where a well-known macOS home folder (given relative to the home) lives on this
# platform, in WELL_KNOWN; status 1 when it has no equivalent here, so its probe is
# skipped. Set without a subshell: the scan asks for every probe.
well_known_set() {
    local rel="$1" cache config data
    WELL_KNOWN=""
    if [ "$STAT_FORM" = bsd ]; then
        WELL_KNOWN="$HOME/$rel"
        return 0
    fi
    cache="${XDG_CACHE_HOME:-$HOME/.cache}"
    config="${XDG_CONFIG_HOME:-$HOME/.config}"
    data="${XDG_DATA_HOME:-$HOME/.local/share}"
    case "$rel" in
    "Library/Containers/com.docker.docker/Data") WELL_KNOWN="$HOME/.docker/desktop/vms" ;;
    "Library/Caches/Homebrew") WELL_KNOWN="$cache/Homebrew" ;;
    "Library/Caches/pip") WELL_KNOWN="$cache/pip" ;;
    "Library/Caches/Yarn") WELL_KNOWN="$cache/yarn" ;;
    "Library/Caches/com.apple.QuickLook.thumbnailcache") WELL_KNOWN="$cache/thumbnails" ;;
    ".npm/_cacache" | ".cargo/registry/cache" | ".gradle/caches" | Downloads | Desktop | Documents)
        WELL_KNOWN="$HOME/$rel"
        ;;
    ".pnpm-store") WELL_KNOWN="$data/pnpm/store" ;;
    "Library/Application Support/Claude") WELL_KNOWN="$config/Claude" ;;
    "Library/Application Support/Cursor") WELL_KNOWN="$config/Cursor" ;;
    "Library/Application Support/Code") WELL_KNOWN="$config/Code" ;;
    "Library/Application Support/Slack") WELL_KNOWN="$config/Slack" ;;
    "Library/Application Support/discord") WELL_KNOWN="$config/discord" ;;
    "Library/Application Support/Microsoft Teams") WELL_KNOWN="$config/Microsoft/Microsoft Teams" ;;
    "Library/Application Support/Spotify") WELL_KNOWN="$config/spotify" ;;
    "Library/Application Support/zoom.us") WELL_KNOWN="$HOME/.zoom" ;;
    ".Trash") WELL_KNOWN="$data/Trash/files" ;;
    "Library/Mail") WELL_KNOWN="$HOME/.thunderbird" ;;
    "Library/Caches") WELL_KNOWN="$cache" ;;
    Movies) WELL_KNOWN="$HOME/Videos" ;;
    Pictures) WELL_KNOWN="$HOME/Pictures" ;;
    "Library/Caches/"?*) WELL_KNOWN="$cache/${rel#Library/Caches/}" ;;
    *) return 1 ;;
    esac
}

well_known_path() {
    well_known_set "$1" || return 1
    printf '%s' "$WELL_KNOWN"
}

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
    # Read by the shell itself: the loop asks at every tick. The table is read whole first: read's
    # line-by-line seeks make the kernel walk the table again from the start for every line, and a
    # mount removed meanwhile shifts the walk past the one asked for.
    local table="" _id="" _parent _dev _root mp="" _rest
    IFS= read -r -d '' table 2>/dev/null <"$MOUNTINFO"
    [ -n "$table" ] || return 1
    while read -r _id _parent _dev _root mp _rest || [ -n "$_id" ]; do
        [ "$mp" = "$enc" ] && return 0
    done <<EOT
$table
EOT
    return 1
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
[ -d "$STATE_DIR" ] || mkdir -p "$TANDREL_DIR" "$STATE_DIR" 2>/dev/null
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

# A wait in seconds above zero: digits with at most one decimal point inside them.
_is_secs() {
    case "${1:-}" in
    '' | *[!0-9.]* | .* | *. | *.*.*) return 1 ;;
    *[1-9]*) return 0 ;;
    *) return 1 ;;
    esac
}

# Seconds between two ticks of the watch loop.
_watch_tick_secs() {
    if _is_secs "$WATCH_TICK_PRESET"; then
        printf '%s' "$WATCH_TICK_PRESET"
    else
        _int_or "$WATCH_INTERVAL_SECS" 30
    fi
}

# Seconds between two looks of the transfer supervisor at its copy.
_xfer_poll_secs() {
    if _is_secs "$XFER_POLL_PRESET"; then printf '%s' "$XFER_POLL_PRESET"; else printf '0.2'; fi
}

_trim() {
    local s="$1"
    s="${s#"${s%%[![:space:]]*}"}"
    s="${s%"${s##*[![:space:]]}"}"
    printf '%s' "$s"
}

# Whether a text holds a byte above 127 (call with LC_ALL=C, so bytes are matched).
_has_high_byte() {
    case "$1" in
    *[$'\x80'-$'\xff']*) return 0 ;;
    esac
    return 1
}

# The text with every byte sequence that is not UTF-8 replaced by U+FFFD: file names
# are bytes, and a JSON reader rejects a whole file over one invalid sequence.
_utf8_clean() {
    if ! LC_ALL=C _has_high_byte "$1"; then
        printf '%s' "$1"
        return 0
    fi
    printf '%s' "$1" | _utf8_clean_stream 2>/dev/null
}

# The same from standard input to standard output.
_utf8_clean_stream() {
    "$PERL" -MEncode -e '
        local $/;
        my $t = Encode::decode("UTF-8", scalar <STDIN>, Encode::FB_DEFAULT);
        binmode STDOUT, ":encoding(UTF-8)";
        print $t;'
}

# JSON string body: valid UTF-8, backslash, double quote and control characters escaped.
_json_escape() {
    local s="$1" i c hex
    if LC_ALL=C _has_high_byte "$s"; then
        s="$(_utf8_clean "$s"; printf x)"
        s="${s%x}"
    fi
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

_json_str() {
    printf '"'
    _json_escape "$1"
    printf '"'
}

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
    # Every run of the script checks its rsync: the first line is judged without more processes.
    first="$("$p" --version 2>/dev/null)"
    first="${first%%
*}"
    case "$first" in *[Oo][Pp][Ee][Nn][Rr][Ss][Yy][Nn][Cc]*) return 1 ;; esac
    case "$first" in *rsync*"version "[34].*) return 0 ;; esac
    return 1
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
    # "declare" or "typeset" in the file would make its settings local to this function and
    # lose them when it returns: such a line is read as the plain assignments it holds.
    eval "$("$AWK" '
        /^[ \t]*(declare|typeset)[ \t]+(-[A-Za-z]+[ \t]+|--[ \t]+)*[A-Za-z_][A-Za-z0-9_]*=/ {
            sub(/^[ \t]*(declare|typeset)[ \t]+(-[A-Za-z]+[ \t]+|--[ \t]+)*/, "")
        }
        { print }' "$CFG")"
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
_diskutil_field() { _info_field "$("$DISKUTIL" info "$1" 2>/dev/null)" "$2"; }

# One fact from an already captured `diskutil info` output, read by the shell itself: the
# status file and the drive checks ask for several facts each, and a process per fact costs.
_info_field() {
    local line v ws=$' \t'
    while IFS= read -r line; do
        line="${line#"${line%%[!$ws]*}"}"
        case "$line" in
        "$2:"*)
            v="${line:${#2}+1}"
            v="${v#"${v%%[!$ws]*}"}"
            v="${v%"${v##*[!$ws]}"}"
            printf '%s\n' "$v"
            return 0
            ;;
        esac
    done <<<"$1"
    return 0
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

# The drive marker: key=value lines in a working folder that tell the service the drive is
# its own. Written only where none exists, through a temporary file renamed into place, so
# a reader never finds half a marker. Arguments: the marker's path, the volume UUID (empty:
# "unknown"), the initialisation time, then any further key=value lines. 1 when it could not
# be written.
_write_drive_marker() {
    local marker="$1" uuid="$2" when="$3" tmp
    shift 3
    [ -f "$marker" ] && return 0
    tmp="$marker.tmp.$$"
    if ! {
        printf '%s\n' "marker_version=1" "initialized=$when" "host=$(_computer_name)" \
            "user=${USER:-$(id -un 2>/dev/null)}" "volume_uuid=${uuid:-unknown}"
        [ "$#" -eq 0 ] || printf '%s\n' "$@"
    } >"$tmp" 2>/dev/null || ! mv -f "$tmp" "$marker" 2>/dev/null; then
        rm -f "$tmp" 2>/dev/null
        return 1
    fi
    return 0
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
        if ! _write_drive_marker "$marker" "$uuid" "$now" "recovered_at=$now"; then
            echo "ERROR: couldn't write the drive marker at $marker"
            return 2
        fi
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

# VS_FREE and VS_TOTAL: what volume_free_bytes and volume_total_bytes give for a volume
# (empty when unreadable), from one look of each tool; the status file wants both figures
# of two volumes at every tick of the loop.
_volume_sizes() {
    local b df_total="" df_free=""
    b="$(_diskutil_free_bytes "$1")"
    local out _fs _used _rest
    # The second line's blocks and available blocks, read by the shell itself.
    out="$("$DF_BIN" $DF_OPTS -k "$1" 2>/dev/null)"
    { read -r _rest && read -r _fs df_total _used df_free _rest; } <<<"$out"
    VS_FREE=""
    VS_TOTAL=""
    if _is_uint "$b" && [ "$((10#$b))" -gt 0 ]; then
        VS_FREE="$((10#$b))"
    elif _is_uint "$df_free"; then
        VS_FREE="$((10#$df_free * 1024))"
    fi
    _is_uint "$df_total" && VS_TOTAL="$((10#$df_total * 1024))"
    return 0
}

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
    local ns="" line ws=$' \t'
    # The last field of the first HIDIdleTime line, read by the shell itself: every status asks.
    while IFS= read -r line; do
        case "$line" in
        *HIDIdleTime*)
            line="${line%"${line##*[!$ws]}"}"
            ns="${line##*[$ws]}"
            break
            ;;
        esac
    done <<EOF_IDLE
$("$IOREG" -c IOHIDSystem 2>/dev/null)
EOF_IDLE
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

# A path with every link, "." and ".." resolved; nothing when it cannot be.
_real_path() {
    "$PERL" -MCwd -e 'my $r = Cwd::abs_path($ARGV[0]); print $r if defined $r' -- "$1" 2>/dev/null
}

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
    real="$(_real_path "$p")"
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
    local ifree=0 itotal=0 ifreeb=0 itotalb=0
    [ -d "$STATE_DIR" ] || mkdir -p "$STATE_DIR" 2>/dev/null
    if [ -s "$LOG" ]; then
        last_event="$(tail -n 1 "$LOG" 2>/dev/null | LC_ALL=C tr -d '\000-\037')"
    fi
    mounted=false marker=false paused=false
    nvme_mounted_at_path && mounted=true
    nvme_marker_ok && marker=true
    [ -e "$PAUSE_FILE" ] && paused=true
    if is_quiet_now; then quiet=true; else quiet=false; fi
    auto=false
    [ "$ENABLE_AUTO_ACTIONS" = "1" ] && auto=true
    batt="$(_pmset_batt)"
    # Each volume's figures come from one look (see _volume_sizes); the figures in GB are
    # those of nvme_free_gb and the other such functions.
    # nvme_ok, from the two looks just taken.
    if [ "$mounted" = true ] && [ "$marker" = true ]; then
        _volume_sizes "$NVMe"
        nfree=0 ntotal=0
        _is_uint "$VS_FREE" && nfree=$((VS_FREE / 1000000000)) nfreeb="$VS_FREE"
        _is_uint "$VS_TOTAL" && ntotal=$((VS_TOTAL / 1000000000)) ntotalb="$VS_TOTAL"
    fi
    _volume_sizes /
    _is_uint "$VS_FREE" && ifree=$((VS_FREE / 1000000000)) ifreeb="$VS_FREE"
    _is_uint "$VS_TOTAL" && itotal=$((VS_TOTAL / 1000000000)) itotalb="$VS_TOTAL"
    if [ -f "$LAST_RUN_FILE" ]; then
        last_run="$(_json_str "$(head -n 1 "$LAST_RUN_FILE" 2>/dev/null)")"
    fi
    {
        printf '{\n'
        printf '  "timestamp": "%s",\n' "$(isots)"
        printf '  "version": 1,\n'
        printf '  "nvme_path": '; _json_str "$NVMe"; printf ',\n'
        printf '  "mounted": %s,\n' "$mounted"
        printf '  "marker_ok": %s,\n' "$marker"
        printf '  "nvme_free_gb": %s,\n' "$nfree"
        printf '  "nvme_total_gb": %s,\n' "$ntotal"
        printf '  "nvme_free_bytes": %s,\n' "$nfreeb"
        printf '  "nvme_total_bytes": %s,\n' "$ntotalb"
        printf '  "internal_free_gb": %s,\n' "$ifree"
        printf '  "internal_total_gb": %s,\n' "$itotal"
        printf '  "internal_free_bytes": %s,\n' "$ifreeb"
        printf '  "internal_total_bytes": %s,\n' "$itotalb"
        printf '  "idle_secs": '; idle_secs; printf ',\n'
        printf '  "quiet_hours": %s,\n' "$quiet"
        printf '  "paused": %s,\n' "$paused"
        printf '  "auto_enabled": %s,\n' "$auto"
        printf '  "last_run": %s,\n' "$last_run"
        printf '  "last_event": '; _json_str "$last_event"; printf ',\n'
        printf '  "low_space_warn_gb": '; _int_or "$LOW_SPACE_WARN_GB" 40; printf ',\n'
        printf '  "low_space_critical_gb": '; _int_or "$LOW_SPACE_CRITICAL_GB" 15; printf ',\n'
        printf '  "auto_relocate_hour": '; _int_or "$AUTO_RELOCATE_HOUR" 3; printf ',\n'
        printf '  "quiet_hours_blocked": '; _json_str "$QUIET_HOURS_BLOCKED"; printf ',\n'
        printf '  "quiet_mode": '; _json_str "$QUIET_MODE"; printf ',\n'
        printf '  "quiet_reason": '; _json_str "$QUIET_REASON"; printf ',\n'
        printf '  "smart_idle_minutes": '; _int_or "$SMART_IDLE_MINUTES" 5; printf ',\n'
        printf '  "smart_min_battery": '; _int_or "$SMART_MIN_BATTERY" 30; printf ',\n'
        if [ "${SMART_RESPECT_MEETINGS:-1}" = "1" ]; then
            printf '  "smart_respect_meetings": true,\n'
        else
            printf '  "smart_respect_meetings": false,\n'
        fi
        printf '  "on_battery": '; _json_bool _on_battery_in "$batt"; printf ',\n'
        printf '  "battery_pct": '; _battery_pct_in "$batt"; printf ',\n'
        printf '  "meeting_active": '; _json_bool meeting_active; printf ',\n'
        printf '  "rule_count": '; _list_count RULES; printf ',\n'
        printf '  "app_cache_path_count": '; _list_count APP_CACHE_PATHS; printf '\n'
        printf '}\n'
    } >"$tmp" 2>/dev/null && mv -f "$tmp" "$STATUS_JSON"
    [ -e "$tmp" ] && rm -f "$tmp" 2>/dev/null
    return 0
}

# ---------------------------------------------------------------------------
# User notices
# ---------------------------------------------------------------------------
NOTIFY_QUEUE="$STATE_DIR/notifications.queue"
GUI_ALIVE="$STATE_DIR/gui-alive"

_notice_escape() {
    local s="$1"
    s="${s//\\/\\\\}"
    s="${s//\"/\\\"}"
    printf '%s' "$s"
}

note() {
    local title="${1:-}" body="${2:-}" sound="${3:-}" thread="${4:-}" severity="${5:-}" t b
    [ -n "$sound" ] || sound="Tink"
    mkdir -p "$STATE_DIR" 2>/dev/null
    t="$(_notice_escape "$title")"
    b="$(_notice_escape "$body")"
    # Sound names come from the configuration: escaped like the other fields.
    printf '{"title":"%s","body":"%s","sound":"%s","thread":"%s","severity":"%s"}\n' "$(_json_escape "$title")" \
        "$(_json_escape "$body")" "$(_json_escape "$sound")" "$(_json_escape "$thread")" \
        "$(_json_escape "$severity")" >>"$NOTIFY_QUEUE" 2>/dev/null
    "$PGREP" -x Velmora >/dev/null 2>&1 && return 0
    if [ -e "$GUI_ALIVE" ] && [ "$(_age_secs "$GUI_ALIVE")" -lt 30 ]; then
        return 0
    fi
    "$OSASCRIPT" -e "display notification \"$b\" with title \"$t\" sound name \"$(_notice_escape "$sound")\"" \
        >/dev/null 2>&1
    return 0
}

note_dismiss() {
    mkdir -p "$STATE_DIR" 2>/dev/null
    printf '{"dismiss":"%s"}\n' "$(_json_escape "${1:-}")" >>"$NOTIFY_QUEUE" 2>/dev/null
    return 0
}

# ---------------------------------------------------------------------------
# Action journal and rules
# ---------------------------------------------------------------------------
# A file cut short after its last line feed gets one, so the next record starts a line of its own.
_end_line() {
    [ -s "$1" ] || return 0
    [ "$(tail -c 1 "$1" 2>/dev/null | wc -l)" -gt 0 ] && return 0
    printf '\n' >>"$1" 2>/dev/null
}

record_action() {
    _end_line "$ACTIONS"
    printf '%s\t%s\t%s\t%s\t%s\n' "$(ts)" "$1" "$2" "$3" "$4" >>"$ACTIONS" 2>/dev/null
    _end_line "$LAST_BATCH_FILE"
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$LAST_BATCH_FILE" 2>/dev/null
    return 0
}

new_batch() {
    mkdir -p "$STATE_DIR" 2>/dev/null
    : >"$LAST_BATCH_FILE"
}

bytes_of() {
    local kb
    # The first number of du's first line, without a pipe: the scan measures many folders.
    kb="$("$DU_BIN" -sk -- "$1" 2>/dev/null)"
    kb="${kb%%[!0-9]*}"
    _is_uint "$kb" && printf '%s' "$((10#$kb * 1024))"
}

_is_transient_name() {
    case "$1" in
    '~$'*.docx | '~$'*.xlsx | '~$'*.pptx | .~lock.*'#' | .DS_Store | "Icon"$'\r' | ._* | *.swp | *.swo) return 0 ;;
    esac
    return 1
}

# Names from outside (downloads) may hold tabs or line feeds, which would shift the
# journal's fields: such items are left alone.
_has_control_char() {
    case "$1" in
    *[[:cntrl:]]*) return 0 ;;
    esac
    return 1
}

_skip_name() {
    local shown="${1//[[:cntrl:]]/?}"
    say "skip (name): $shown"
}

# The drive's device number, to tell its folders from those of the disk beneath a bare mount point.
_dev_of() {
    if [ "$STAT_FORM" = bsd ]; then
        stat -f %d -- "$1" 2>/dev/null
    else
        stat -c %d -- "$1" 2>/dev/null
    fi
}

# Creates a folder below the drive root, one component at a time, and succeeds only when
# every component is a real folder (no link) on the drive itself. Nothing is created
# while the drive is not mounted: a bare mount point belongs to the internal disk.
_mkdir_on_drive() {
    local dir="$1" root="${NVMe%/}" rest part cur dev
    case "$dir" in
    "$root"/*) ;;
    *)
        say "skip (destination): $dir is not on the drive"
        return 1
        ;;
    esac
    if ! nvme_mounted_at_path; then
        return 1
    fi
    dev="$(_dev_of "$root")"
    [ -n "$dev" ] || return 1
    rest="${dir#"$root"/}"
    cur="$root"
    while [ -n "$rest" ]; do
        part="${rest%%/*}"
        case "$rest" in */*) rest="${rest#*/}" ;; *) rest="" ;; esac
        [ -n "$part" ] || continue
        cur="$cur/$part"
        if [ ! -e "$cur" ] && [ ! -L "$cur" ]; then
            nvme_mounted_at_path || return 1
            mkdir "$cur" 2>/dev/null && MOVE_MADE_DIRS="$MOVE_MADE_DIRS$cur"$'\n'
        fi
        if [ -L "$cur" ] || [ ! -d "$cur" ] || [ "$(_dev_of "$cur")" != "$dev" ]; then
            say "skip (destination): $cur is not a folder on the drive"
            return 1
        fi
    done
    nvme_mounted_at_path
}

# The drive went away during a run: the run stops, and the user hears of it.
_drive_lost() {
    DRIVE_LOST=1
    say "NVMe disappeared."
    note "NVMe disconnected" "Trying to remount..." "$NOTIFY_SOUND_ALERT"
}

# Whether a path is taken, as a file, folder or link (dangling ones too).
_path_taken() { [ -e "$1" ] || [ -L "$1" ]; }

# A rename that never replaces: an existing target (even a folder) leaves both as they were.
_mv_noclobber() {
    if [ "$STAT_FORM" = bsd ]; then
        "$MV_BIN" -n -- "$1" "$2" 2>/dev/null
    else
        "$MV_BIN" -n -T -- "$1" "$2" 2>/dev/null
    fi
}

# Whether every folder of a tree, and the folder holding it, lets this user remove what is
# inside, so that removing the tree after its copy cannot stop half-way (a read-only
# sub-folder would leave part of it behind and the rest only on the drive).
_tree_removable() {
    "$PERL" -MFile::Find -e '
        no warnings;
        my ($p) = @ARGV;
        (my $parent = $p) =~ s{/[^/]*\z}{};
        $parent = "/" if $parent eq "";
        exit 1 unless -w $parent && -x _;
        exit 0 if -l $p || !-d _;
        my $ok = 1;
        find({ no_chdir => 1, wanted => sub {
            return if -l $_ || !-d _;
            $ok = 0 unless -r _ && -w _ && -x _;
        } }, $p);
        exit($ok ? 0 : 1);
    ' -- "$1" 2>/dev/null
}

# Whether two trees hold the same: the same entries of the same kinds, links with the same
# targets and files with the same bytes. Links are compared, never followed.
_tree_same() {
    "$PERL" -MFile::Find -MFile::Compare -e '
        no warnings;
        my ($a, $b) = @ARGV;
        sub kind_of {
            my @s = lstat($_[0]);
            return "" unless @s;
            return -l _ ? "l" : -d _ ? "d" : -f _ ? "f" : "o";
        }
        sub same_entry {
            my ($x, $y) = @_;
            my $k = kind_of($x);
            return 0 if $k eq "" || $k eq "o" || $k ne kind_of($y);
            return readlink($x) eq readlink($y) if $k eq "l";
            return (-s $x) == (-s $y) && compare($x, $y) == 0 if $k eq "f";
            return 1;
        }
        exit 1 unless same_entry($a, $b);
        exit 0 unless kind_of($a) eq "d";
        my ($na, $nb, $bad) = (0, 0, 0);
        find({ no_chdir => 1, wanted => sub {
            $na++;
            $bad = 1 unless same_entry($_, $b . substr($_, length $a));
        } }, $a);
        find({ no_chdir => 1, wanted => sub { $nb++ } }, $b);
        exit($bad || $na != $nb ? 1 : 0);
    ' -- "$1" "$2" 2>/dev/null
}

# Copies an item onto its claimed target (an empty folder for a folder, an empty file else).
_copy_onto() {
    local src="$1" target="$2"
    if [ -d "$src" ] && [ ! -L "$src" ]; then
        if [ -n "$RSYNC_BIN" ]; then
            "$RSYNC_BIN" -aHEX --inplace -- "$src/" "$target/" >/dev/null 2>&1
        else
            cp -pPR -- "$src/." "$target" 2>/dev/null
        fi
    elif [ -n "$RSYNC_BIN" ]; then
        "$RSYNC_BIN" -aHEX --inplace -- "$src" "$target" >/dev/null 2>&1
    else
        "$RM_BIN" -f -- "$target" 2>/dev/null && cp -pP -- "$src" "$target" 2>/dev/null
    fi
}

# Folders the current move created on the drive, one a line, so that a failed move takes
# them away again (only while they are still empty).
MOVE_MADE_DIRS=""
_remove_made_dirs() {
    local dirs="$MOVE_MADE_DIRS" d nl=$'\n'
    MOVE_MADE_DIRS=""
    dirs="${dirs%"$nl"}"
    while [ -n "$dirs" ]; do
        d="${dirs##*"$nl"}"
        case "$dirs" in *"$nl"*) dirs="${dirs%"$nl"*}" ;; *) dirs="" ;; esac
        [ -n "$d" ] && rmdir -- "$d" 2>/dev/null
    done
    return 0
}

# MOVE_WHY: the reason a whole move failed, for the log.
MOVE_WHY=""

# Moves an item to a target that does not exist yet, never leaving it split: on one volume
# a rename; across volumes a copy, a comparison of the copy with the item, and only then the
# item's removal. A failure at any step removes what this move wrote and leaves the item
# whole. Status: 0 moved; 1 failed; 2 the drive went away; 3 the target's name is taken.
_move_whole() {
    local src="$1" target="$2" free_on="$3" bytes="${4:-0}" parent free need
    MOVE_WHY=""
    parent="${target%/*}"
    [ -n "$parent" ] || parent=/
    _path_taken "$target" && return 3
    nvme_mounted_at_path || return 2
    if [ "$(_dev_of "$src")" = "$(_dev_of "$parent")" ]; then
        _mv_noclobber "$src" "$target"
        if ! _path_taken "$src" && _path_taken "$target"; then
            return 0
        fi
        _path_taken "$src" && _path_taken "$target" && return 3
        MOVE_WHY="it could not be renamed"
        return 1
    fi
    if ! _tree_removable "$src"; then
        MOVE_WHY="it holds read-only folders whose contents can't be removed after the copy"
        return 1
    fi
    free="$(volume_free_bytes "$free_on")"
    bytes="$(_int_or "$bytes" 0)"
    need=$((bytes + bytes / 20))
    if _is_uint "$free" && [ "$((10#$free))" -lt "$need" ]; then
        MOVE_WHY="not enough free space ($need bytes needed, $((10#$free)) free)"
        return 1
    fi
    # The target is claimed before the copy: a name taken meanwhile is never written into.
    if [ -d "$src" ] && [ ! -L "$src" ]; then
        mkdir -- "$target" 2>/dev/null
    else
        (set -C && : >"$target") 2>/dev/null
    fi
    if [ "$?" -ne 0 ]; then
        _path_taken "$target" && return 3
        nvme_mounted_at_path || return 2
        MOVE_WHY="its new place could not be created"
        return 1
    fi
    if ! _copy_onto "$src" "$target" || ! _tree_same "$src" "$target"; then
        if ! nvme_mounted_at_path; then
            "$RM_BIN" -rf -- "$target" 2>/dev/null
            return 2
        fi
        "$RM_BIN" -rf -- "$target" 2>/dev/null
        MOVE_WHY="the copy failed or did not match"
        return 1
    fi
    nvme_mounted_at_path || { "$RM_BIN" -rf -- "$target" 2>/dev/null; return 2; }
    "$RM_BIN" -rf -- "$src" 2>/dev/null
    _path_taken "$src" || return 0
    # The item could only be removed in part: what went is put back from the copy, which
    # goes only once the item is whole again.
    if [ -d "$src" ] && [ ! -L "$src" ] && [ -n "$RSYNC_BIN" ]; then
        "$RSYNC_BIN" -aHEX --ignore-existing -- "$target/" "$src/" >/dev/null 2>&1
    fi
    if _tree_same "$target" "$src"; then
        "$RM_BIN" -rf -- "$target" 2>/dev/null
        MOVE_WHY="it could not be removed after the copy"
    else
        MOVE_WHY="it could only be removed in part; the whole copy stays at $target"
    fi
    return 1
}

move_to_nvme() {
    local item="$1" dest="$2" reason="$3" name folder target base bytes n=0 rc
    [ "${DRIVE_LOST:-0}" = 1 ] && return 0
    [ -e "$item" ] || [ -L "$item" ] || return 0
    if _has_control_char "$item"; then
        _skip_name "$item"
        return 0
    fi
    if is_open "$item"; then
        say "skip (open): $item"
        return 0
    fi
    if is_cloud_path "$item"; then
        say "skip (cloud): $item"
        return 0
    fi
    name="${item##*/}"
    if _is_transient_name "$name"; then
        say "skip (lock/metadata): $item"
        return 0
    fi
    bytes="$(bytes_of "$item")"
    if ! nvme_mounted_at_path; then
        _drive_lost
        return 0
    fi
    MOVE_MADE_DIRS=""
    folder="$BASE/$dest"
    if ! _mkdir_on_drive "$folder"; then
        _remove_made_dirs
        nvme_mounted_at_path || { _drive_lost; return 0; }
        say "FAILED move: $item"
        return 0
    fi
    target="$folder/$name"
    if _path_taken "$target"; then
        folder="$folder/$(date +%Y-%m)"
        if ! _mkdir_on_drive "$folder"; then
            _remove_made_dirs
            nvme_mounted_at_path || { _drive_lost; return 0; }
            say "FAILED move: $item"
            return 0
        fi
        target="$folder/$name"
    fi
    # The ladder goes on only while names are taken; a move that fails is never retried.
    base="$target"
    while :; do
        _move_whole "$item" "$target" "$NVMe" "${bytes:-0}"
        rc=$?
        [ "$rc" -eq 3 ] || break
        n=$((n + 1))
        if [ "$n" -gt 100 ]; then
            rc=1
            MOVE_WHY="no free name for it"
            break
        fi
        if [ "$n" -eq 1 ]; then
            base="$base.$(date +%s)"
            target="$base"
        else
            target="$base.$n"
        fi
    done
    case "$rc" in
    0) ;;
    2)
        _remove_made_dirs
        _drive_lost
        return 0
        ;;
    *)
        _remove_made_dirs
        [ -n "$MOVE_WHY" ] && say "       → $item: $MOVE_WHY"
        say "FAILED move: $item"
        nvme_mounted_at_path || _drive_lost
        return 0
        ;;
    esac
    MOVE_MADE_DIRS=""
    say "moved ($reason): $item -> $target (${bytes:-0} bytes)"
    record_action move "$item" "$target" "${bytes:-0}"
    nvme_mounted_at_path || _drive_lost
    return 0
}

# Entries of a folder, NUL-separated: direct ones older than N days (all when N is
# empty), never inside a .timemachine folder.
_entries_older() {
    if [ -n "$2" ]; then
        find "$1" -mindepth 1 -maxdepth 1 -mtime "+$2" ! -path '*/.timemachine/*' -print0 2>/dev/null
    else
        find "$1" -mindepth 1 -maxdepth 1 ! -path '*/.timemachine/*' -print0 2>/dev/null
    fi
}

# Whether a path, links resolved, is one of the service's own places, lies inside one or
# holds one: the working folder on the drive (its relocated folders and marker) and
# ~/.velmora. A rule walking such a folder would move or delete what the service stands on.
_is_own_path() {
    local real own r
    real="$(_real_path "$1")"
    [ -n "$real" ] || return 1
    for own in "$BASE" "$TANDREL_DIR"; do
        [ -n "$own" ] || continue
        r="$(_real_path "$own")"
        [ -n "$r" ] || continue
        case "$real/:$r/" in
        "$r"/*:* | *:"$real"/*) return 0 ;;
        esac
    done
    return 1
}

# Every rule kind walks only sources that pass the protected-path check.
_source_guard() {
    delete_root_is_safe "$2" && ! _is_own_path "$2" && return 0
    say "       → REFUSED: '$2' is a protected/system path; $1 skipped for safety."
    return 1
}

_rule_archive_old() {
    local src="$1" dst="$2" age="$3" dry="$4" item n=0
    say "rule: archive_old $src (>${age}d) -> $dst"
    _source_guard archive_old "$src" || return 0
    while IFS= read -r -d '' item; do
        [ "${DRIVE_LOST:-0}" = 1 ] && break
        n=$((n + 1))
        if [ "$dry" = "1" ]; then
            echo "WOULD MOVE: $item -> $BASE/$dst/"
        else
            move_to_nvme "$item" "$dst" archive_old
        fi
    done < <(_entries_older "$src" "$age")
    [ "$n" -eq 0 ] && say "       → 0 items eligible (nothing in $src older than ${age}d)"
    return 0
}

_rule_archive_big() {
    local src="$1" dst="$2" age="$3" size="$4" dry="$5" item n=0
    say "rule: archive_big $src (>${age}d AND >${size}MB) -> $dst"
    _source_guard archive_big "$src" || return 0
    while IFS= read -r -d '' item; do
        [ "${DRIVE_LOST:-0}" = 1 ] && break
        n=$((n + 1))
        if [ "$dry" = "1" ]; then
            echo "WOULD MOVE: $item -> $BASE/$dst/"
        else
            move_to_nvme "$item" "$dst" archive_big
        fi
    done < <(find "$src" -mindepth 1 -maxdepth 2 -type f -mtime "+$age" -size "+${size}M" ! -path '*/.timemachine/*' -print0 2>/dev/null)
    [ "$n" -eq 0 ] && say "       → 0 items eligible (no file in $src is both >${age}d old AND >${size}MB)"
    return 0
}

_rule_delete_old() {
    local src="$1" age="$2" dry="$3" item bytes matched=0 deleted=0
    say "rule: delete_old $src (>${age}d)"
    _source_guard delete_old "$src" || return 0
    while IFS= read -r -d '' item; do
        matched=$((matched + 1))
        if _has_control_char "$item"; then
            _skip_name "$item"
            continue
        fi
        bytes="$(bytes_of "$item")"
        if [ "$dry" = "1" ]; then
            echo "WOULD DELETE: $item (${bytes:-0} bytes)"
            continue
        fi
        is_open "$item" && continue
        is_cloud_path "$item" && continue
        if "$RM_BIN" -rf -- "$item" 2>/dev/null && [ ! -e "$item" ] && [ ! -L "$item" ]; then
            say "deleted: $item (${bytes:-0} bytes)"
            record_action delete "$item" "-" "${bytes:-0}"
            deleted=$((deleted + 1))
        fi
    done < <(_entries_older "$src" "$age")
    if [ "$matched" -eq 0 ]; then
        say "       → 0 items eligible (nothing in $src older than ${age}d)"
    elif [ "$dry" != "1" ] && [ "$deleted" -lt "$matched" ]; then
        say "       → $deleted of $matched deleted (rest were open or in cloud storage)"
    fi
    return 0
}

_add_unique() {
    local line="$1" seen
    [ -n "$line" ] || return 0
    # The list is one folder a line: a name holding a line feed would split into others.
    if _has_control_char "$line"; then
        _skip_name "$line" >&2
        return 0
    fi
    while IFS= read -r seen; do
        [ "$seen" = "$line" ] && return 0
    done <<<"$_DISCOVERED"
    _DISCOVERED="${_DISCOVERED}${_DISCOVERED:+
}$line"
}

_has_safe_dir() {
    local d
    for d in ${APP_CACHE_SAFE_DIRS[@]+"${APP_CACHE_SAFE_DIRS[@]}"}; do
        [ -n "$d" ] && [ -d "$1/$d" ] && return 0
    done
    return 1
}

discover_cache_sources() {
    local root dir p
    _DISCOVERED=""
    while IFS= read -r root; do
        [ -n "$root" ] && [ -d "$root" ] || continue
        while IFS= read -r -d '' dir; do
            _has_safe_dir "$dir" && _add_unique "$dir"
        done < <(find "$root" -mindepth 1 -maxdepth 1 -type d -print0 2>/dev/null)
    done <<<"$CACHE_ROOTS"
    if [ -n "$CONTAINERS_DIR" ] && [ -d "$CONTAINERS_DIR" ]; then
        while IFS= read -r -d '' dir; do
            _has_safe_dir "$dir" && _add_unique "$dir"
        done < <(find "$CONTAINERS_DIR" -maxdepth 4 -type d -name Caches -path '*/Data/Library/Caches' -print0 2>/dev/null)
    fi
    if [ -n "$GROUP_CONTAINERS_DIR" ] && [ -d "$GROUP_CONTAINERS_DIR" ]; then
        while IFS= read -r -d '' dir; do
            _has_safe_dir "$dir" && _add_unique "$dir"
        done < <(find "$GROUP_CONTAINERS_DIR" -maxdepth 3 -type d -name Caches -path '*/Library/Caches' -print0 2>/dev/null)
    fi
    for p in ${APP_CACHE_PATHS[@]+"${APP_CACHE_PATHS[@]}"}; do
        [ -n "$p" ] && [ -d "$p" ] && _add_unique "$p"
    done
    [ -n "$_DISCOVERED" ] && printf '%s\n' "$_DISCOVERED"
    return 0
}

effective_app_cache_paths() {
    local line p
    EFFECTIVE_CACHE_PATHS=()
    if [ "$CLEANUP_DISCOVER" = "1" ]; then
        while IFS= read -r line; do
            [ -n "$line" ] && EFFECTIVE_CACHE_PATHS+=("$line")
        done < <(discover_cache_sources)
        [ "${#EFFECTIVE_CACHE_PATHS[@]}" -gt 0 ] && return 0
    fi
    for p in ${APP_CACHE_PATHS[@]+"${APP_CACHE_PATHS[@]}"}; do
        [ -n "$p" ] && EFFECTIVE_CACHE_PATHS+=("$p")
    done
    return 0
}

clean_app_caches() {
    local dry="${1:-0}" age="${2:-0}" parent name folder item bytes matched deleted freed ageArg=""
    effective_app_cache_paths
    if [ "${#EFFECTIVE_CACHE_PATHS[@]}" -eq 0 ]; then
        say "no APP_CACHE_PATHS configured"
        return 0
    fi
    if [ "$(_list_count APP_CACHE_SAFE_DIRS)" -eq 0 ]; then
        say "no APP_CACHE_SAFE_DIRS configured"
        return 0
    fi
    [ "$age" -gt 0 ] && ageArg="$age"
    for parent in "${EFFECTIVE_CACHE_PATHS[@]}"; do
        if [ ! -d "$parent" ]; then
            say "app-cache skip — not found: $parent"
            continue
        fi
        # Only absolute folders: a relative one would delete relative to wherever this runs.
        case "$parent" in
        /*) ;;
        *)
            say "app-cache skip — not found: $parent"
            continue
            ;;
        esac
        if _has_control_char "$parent"; then
            _skip_name "$parent"
            continue
        fi
        for name in ${APP_CACHE_SAFE_DIRS[@]+"${APP_CACHE_SAFE_DIRS[@]}"}; do
            [ -n "$name" ] || continue
            case "$name" in */* | . | ..) continue ;; esac
            folder="$parent/$name"
            [ -d "$folder" ] || continue
            matched=0 deleted=0 freed=0
            while IFS= read -r -d '' item; do
                matched=$((matched + 1))
                if _has_control_char "$item"; then
                    _skip_name "$item"
                    continue
                fi
                case "$item" in "$folder"/?*) ;; *) continue ;; esac
                bytes="$(bytes_of "$item")"
                if [ "$dry" = "1" ]; then
                    echo "WOULD DELETE: $item (${bytes:-0} bytes)"
                    continue
                fi
                is_open "$item" && continue
                if "$RM_BIN" -rf -- "$item" 2>/dev/null && [ ! -e "$item" ] && [ ! -L "$item" ]; then
                    record_action delete-cache "$item" "-" "${bytes:-0}"
                    deleted=$((deleted + 1))
                    freed=$((freed + ${bytes:-0}))
                fi
            done < <(_entries_older "$folder" "$ageArg")
            [ "$dry" = "1" ] && continue
            [ "$matched" -eq 0 ] && continue
            if [ "$deleted" -eq "$matched" ]; then
                say "cleaned: $folder (~$((freed / 1048576)) MB, $deleted items)"
            else
                say "cleaned: $folder (~$((freed / 1048576)) MB, $deleted of $matched items — rest were in use)"
            fi
        done
    done
    return 0
}

run_rules() {
    local dry="${1:-0}" r age floor n
    [ "$dry" = "1" ] || new_batch
    DRIVE_LOST=0
    floor="$(_int_or "$MIN_AGE_HARD_FLOOR_DAYS" 7)"
    for r in ${RULES[@]+"${RULES[@]}"}; do
        [ "$DRIVE_LOST" = 1 ] && break
        [ -n "$r" ] || continue
        _split_rule "$r"
        age="$(_int_or "$R_AGE" 0)"
        if [ "$age" -lt "$floor" ]; then
            say "rule '$R_ACTION $R_SRC' age $age < hard floor; clamping to $floor"
            age="$floor"
        fi
        case "$R_ACTION" in
        archive_old | archive_big)
            n="$(_int_or "$MIN_ARCHIVE_DAYS" 0)"
            if [ "$n" -gt "$age" ]; then
                say "rule '$R_ACTION $R_SRC' age $age raised to MIN_ARCHIVE_DAYS=$n"
                age="$n"
            fi
            ;;
        delete_old)
            n="$(_int_or "$MIN_DELETE_DAYS" 0)"
            if [ "$n" -gt "$age" ]; then
                say "rule '$R_ACTION $R_SRC' age $age raised to MIN_DELETE_DAYS=$n"
                age="$n"
            fi
            if [ "$DISABLE_DELETE" = "1" ]; then
                say "rule skip — delete disabled (DISABLE_DELETE=1): $R_SRC"
                continue
            fi
            ;;
        esac
        case "$R_ACTION" in
        archive_old | archive_big | delete_old)
            case "$R_SRC" in
            /*) ;;
            *) R_SRC_BAD=1 ;;
            esac
            if [ "${R_SRC_BAD:-0}" = 1 ] || [ ! -d "$R_SRC" ]; then
                R_SRC_BAD=0
                say "rule skip — source missing: $R_SRC"
                continue
            fi
            if ! ls -1 "$R_SRC" >/dev/null 2>&1; then
                say "rule skip — PERMISSION DENIED on $R_SRC. $TXT_PERMISSION_DENIED"
                continue
            fi
            ;;
        esac
        case "$R_ACTION" in
        archive_old | archive_big)
            # The destination lies inside the working folder, always.
            case "/$R_DST/" in
            //* | */../* | */./* | //)
                say "rule skip — destination must be a folder inside the working folder: $R_DST"
                continue
                ;;
            # Relocated folders and the marker belong to the service, never to an archive.
            /Relocated/* | /.tandrel-managed/* | /.velmora-managed/*)
                say "       → REFUSED: '$R_DST' is a protected/system path; $R_ACTION skipped for safety."
                continue
                ;;
            esac
            ;;
        esac
        case "$R_ACTION" in
        archive_old) _rule_archive_old "$R_SRC" "$R_DST" "$age" "$dry" ;;
        archive_big) _rule_archive_big "$R_SRC" "$R_DST" "$age" "$(_int_or "$R_EXTRA" 500)" "$dry" ;;
        delete_old) _rule_delete_old "$R_SRC" "$age" "$dry" ;;
        app_cache_clean)
            say "rule: app_cache_clean (all configured apps, >${age}d)"
            clean_app_caches "$dry" "$age"
            ;;
        *) say "unknown action: $R_ACTION" ;;
        esac
    done
    return 0
}

cmd_actions() {
    local n="${1:-50}"
    if ! _is_uint "$n"; then
        echo "Usage: velmora.sh actions [N]"
        return 2
    fi
    if [ ! -s "$ACTIONS" ]; then
        echo "[]"
        return 0
    fi
    # Perl, not awk: a journal line may hold a NUL or bytes that are not UTF-8, and the
    # JSON must stay valid whatever the line holds.
    tail -n "$((10#$n))" "$ACTIONS" | "$PERL" -MEncode -e '
        sub esc {
            my $s = Encode::decode("UTF-8", defined $_[0] ? $_[0] : "", Encode::FB_DEFAULT);
            $s =~ s/\\/\\\\/g;
            $s =~ s/"/\\"/g;
            $s =~ s/([\x00-\x1f\x7f])/sprintf("\\u%04x", ord($1))/ge;
            return $s;
        }
        binmode STDOUT, ":encoding(UTF-8)";
        my @rows;
        while (my $line = <STDIN>) {
            $line =~ s/\n\z//;
            my @f = split /\t/, $line, -1;
            my $b = defined $f[4] ? $f[4] : "";
            $b = "0" unless $b =~ /^[0-9]+\z/;
            $b =~ s/^0+//;
            $b = "0" if $b eq "";
            push @rows, sprintf("{\"ts\":\"%s\",\"action\":\"%s\",\"src\":\"%s\",\"dest\":\"%s\",\"bytes\":%s}",
                esc($f[0]), esc($f[1]), esc($f[2]), esc($f[3]), $b);
        }
        print "[\n";
        for my $i (0 .. $#rows) { print "  ", $rows[$i], ($i < $#rows ? "," : ""), "\n" }
        print "]\n";'
}

# Splits a tab-separated line into F_1..F_n, F_COUNT fields.
_split_tabs() {
    local rest="$1" i=1 tab=$'\t'
    F_COUNT=0
    while :; do
        case "$rest" in
        *"$tab"*)
            eval "F_$i=\"\${rest%%\$tab*}\""
            rest="${rest#*$tab}"
            ;;
        *)
            eval "F_$i=\"\$rest\""
            F_COUNT=$i
            return 0
            ;;
        esac
        i=$((i + 1))
    done
}

cmd_rollback() {
    local confirm="${1:-}" line count answer reversed=0 skipped=0 kept=0 rc F_1 F_2 F_3 F_4 rest tab=$'\t'
    load_cfg
    if [ ! -s "$LAST_BATCH_FILE" ]; then
        echo "No batch to roll back."
        return 0
    fi
    # Moves come back only from the drive: without it the batch stays whole for later.
    if grep -q "^move$tab" "$LAST_BATCH_FILE" 2>/dev/null && ! nvme_ok; then
        echo "NVMe not mounted."
        return 1
    fi
    count="$(grep -c '' "$LAST_BATCH_FILE")"
    echo "Will reverse $count action(s):"
    while IFS= read -r line || [ -n "$line" ]; do
        _split_tabs "$line"
        echo "  ${F_1:-}  ${F_2:-} <- ${F_3:-}"
    done <"$LAST_BATCH_FILE"
    if [ "$confirm" != "--yes" ] && [ "$confirm" != "-y" ]; then
        if [ -t 0 ]; then
            printf 'Proceed? (yes/no) '
            read -r answer
            [ "$answer" = "yes" ] || return 0
        else
            echo "(non-interactive context — proceeding)"
        fi
    fi
    DRIVE_LOST=0
    rest="$LAST_BATCH_FILE.rest.$$"
    : >"$rest"
    while IFS= read -r line || [ -n "$line" ]; do
        # Once the drive is gone, the rows not yet reversed stay for the next rollback.
        if [ "$DRIVE_LOST" = 1 ]; then
            printf '%s\n' "$line" >>"$rest"
            kept=$((kept + 1))
            continue
        fi
        F_1="" F_2="" F_3="" F_4=""
        _split_tabs "$line"
        case "$F_1" in
        move)
            # Only a well-formed row whose paths are absolute and whose destination
            # lies in this working folder is moved back.
            rc=1
            MOVE_WHY=""
            if [ "$F_COUNT" -eq 4 ] && _is_abs_clean "$F_2" && _is_abs_clean "$F_3" \
                && case "$F_3" in "$BASE"/*) true ;; *) false ;; esac \
                && { [ -e "$F_3" ] || [ -L "$F_3" ]; } && [ ! -e "$F_2" ] && [ ! -L "$F_2" ]; then
                _move_whole "$F_3" "$F_2" "${F_2%/*}" "$F_4"
                rc=$?
            elif ! nvme_mounted_at_path; then
                rc=2
            fi
            case "$rc" in
            0)
                say "rollback: $F_3 -> $F_2"
                reversed=$((reversed + 1))
                ;;
            2)
                _drive_lost
                printf '%s\n' "$line" >>"$rest"
                kept=$((kept + 1))
                ;;
            *)
                [ -n "$MOVE_WHY" ] && say "       → $F_2: $MOVE_WHY"
                say "rollback skip ($F_2 already exists or $F_3 missing)"
                skipped=$((skipped + 1))
                ;;
            esac
            ;;
        delete | delete-cache)
            say "rollback: cannot undo delete of $F_2"
            skipped=$((skipped + 1))
            ;;
        esac
    done <"$LAST_BATCH_FILE"
    if [ "$kept" -gt 0 ]; then
        mv -f -- "$rest" "$LAST_BATCH_FILE"
    else
        rm -f -- "$rest"
        : >"$LAST_BATCH_FILE"
    fi
    echo "Reversed: $reversed.  Skipped: $skipped."
    write_status_json
    if [ "$DRIVE_LOST" = 1 ]; then
        echo "$kept action(s) kept for the next rollback."
        return 1
    fi
    return 0
}

# An absolute path without "." or ".." components.
_is_abs_clean() {
    case "$1" in
    /*) ;;
    *) return 1 ;;
    esac
    case "$1/" in
    */./* | */../*) return 1 ;;
    esac
    return 0
}

# ---------------------------------------------------------------------------
# Folder relocation
# ---------------------------------------------------------------------------
# Whether the claimed destination is still a folder on the mounted drive.
_dest_still_on_drive() {
    nvme_mounted_at_path && [ -d "$1" ] && [ ! -L "$1" ] && [ "$(_dev_of "$1")" = "$(_dev_of "${NVMe%/}")" ]
}

# Folders move-dir never moves, with the reason printed: protected places, the home
# itself, the service's own folder and what contains it, and anything on the drive.
_move_dir_refused() {
    local src="$1" real own drive
    if ! delete_root_is_safe "$src"; then
        echo "ERR: protected/system path: $src"
        return 0
    fi
    real="$(_real_path "$src")"
    own="$(_real_path "$TANDREL_DIR")"
    drive="$(_real_path "$NVMe")"
    if [ -z "$real" ] || [ "$real" = "$(_real_path "$HOME")" ]; then
        echo "ERR: protected/system path: $src"
        return 0
    fi
    if [ -n "$own" ]; then
        case "$own/:$real/" in
        "$real"/*:* | *:"$own"/*)
            echo "ERR: Velmora's own folder can't be relocated: $src"
            return 0
            ;;
        esac
    fi
    if [ -n "$drive" ] && [ "$drive" != / ]; then
        case "$real/" in
        "$drive"/*)
            echo "ERR: path is already on NVMe: $src"
            return 0
            ;;
        esac
    fi
    return 1
}

safe_move_dir_to_nvme() {
    local src="${1:-}" name dest bytes parked plain stamp n
    if [ -z "$src" ]; then
        echo "ERR: no path provided"
        return 2
    fi
    src="${src%/}"
    # "sub/.." names another folder than the one the copy and the parked name would take.
    case "$src/" in
    */./* | */../*)
        echo "ERR: the path has . or .. parts; give the folder's own path: $src"
        return 2
        ;;
    esac
    if [ ! -e "$src" ] && [ ! -L "$src" ]; then
        echo "ERR: source missing: $src"
        return 2
    fi
    if [ -L "$src" ]; then
        echo "ERR: already a symlink (already relocated?): $src"
        return 2
    fi
    if [ ! -d "$src" ]; then
        echo "ERR: not a directory: $src"
        return 2
    fi
    if ! nvme_ok; then
        echo "ERR: NVMe not mounted at $NVMe"
        return 3
    fi
    case "$src" in
    "${NVMe%/}"/*)
        echo "ERR: path is already on NVMe: $src"
        return 2
        ;;
    esac
    if _move_dir_refused "$src"; then
        return 2
    fi
    if is_open "$src"; then
        echo "ERR: directory is in use by another process. Quit related apps and retry."
        echo "     Tip: try \`lsof +D \"$src\"\` to see which processes."
        return 4
    fi
    name="${src##*/}"
    # The parked name adds ".tandrel-old.<seconds>" to the folder's: a name that leaves no
    # room for it would fail only after the whole copy.
    if [ "$(LC_ALL=C; printf '%s' "${#name}")" -gt 232 ]; then
        echo "ERR: the folder's name is too long to park the original beside it: $src"
        return 2
    fi
    bytes="$(bytes_of "$src")"
    bytes="${bytes:-0}"
    # The destination is claimed by creating it: a second move of the same name takes the next one.
    if ! _mkdir_on_drive "$BASE/Relocated"; then
        echo "ERR: NVMe not mounted at $NVMe"
        return 3
    fi
    dest="$BASE/Relocated/$name"
    stamp=""
    n=0
    while ! { nvme_mounted_at_path && mkdir "$dest" 2>/dev/null; }; do
        if ! nvme_mounted_at_path; then
            echo "ERR: NVMe not mounted at $NVMe"
            return 3
        fi
        n=$((n + 1))
        if [ "$n" -gt 100 ]; then
            echo "ERR: couldn't create the destination folder in $BASE/Relocated"
            return 6
        fi
        [ -n "$stamp" ] || stamp="$(date +%s)"
        dest="$BASE/Relocated/$name.$stamp"
        [ "$n" -gt 1 ] && dest="$dest.$n"
    done
    echo "Source: $src"
    echo "Target: $dest"
    echo "Size:   $bytes bytes"
    echo ""
    echo "Step 1/3 — copying via rsync (this is the slow part)…"
    if [ -z "$RSYNC_BIN" ]; then
        rmdir "$dest" 2>/dev/null
        printf '%s\n' "$TXT_NO_RSYNC"
        return 6
    fi
    if ! _dest_still_on_drive "$dest"; then
        echo "ERR: NVMe not mounted at $NVMe"
        return 3
    fi
    if ! "$RSYNC_BIN" -aHEX --info=progress2 --no-inc-recursive "$src/" "$dest/" 2>&1; then
        if ! _dest_still_on_drive "$dest"; then
            echo "ERR: NVMe not mounted at $NVMe"
            return 3
        fi
        echo "ERR: rsync failed; cleaning up partial target and aborting"
        "$RM_BIN" -rf -- "$dest" 2>/dev/null
        return 6
    fi
    if ! _dest_still_on_drive "$dest"; then
        echo "ERR: NVMe not mounted at $NVMe"
        return 3
    fi
    echo "  copy complete"
    echo ""
    plain="$src.tandrel-old"
    echo "Step 2/3 — parking original at $plain"
    parked="$plain"
    if [ -e "$parked" ] || [ -L "$parked" ]; then
        parked="$plain.$(date +%s)"
    fi
    if ! _dest_still_on_drive "$dest"; then
        echo "ERR: NVMe not mounted at $NVMe"
        return 3
    fi
    if ! "$MV_BIN" -- "$src" "$parked" 2>/dev/null; then
        echo "ERR: couldn't move original out of the way"
        "$RM_BIN" -rf -- "$dest" 2>/dev/null
        return 7
    fi
    echo ""
    echo "Step 3/3 — creating symlink"
    if ! "$LN_BIN" -s -- "$dest" "$src" 2>/dev/null; then
        echo "ERR: couldn't create symlink; restoring original from $parked"
        "$MV_BIN" -- "$parked" "$src" 2>/dev/null
        "$RM_BIN" -rf -- "$dest" 2>/dev/null
        return 8
    fi
    # A link made while the drive went away would point at nothing: the original goes back.
    if ! _dest_still_on_drive "$dest"; then
        "$RM_BIN" -f -- "$src" 2>/dev/null
        "$MV_BIN" -- "$parked" "$src" 2>/dev/null
        echo "ERR: NVMe not mounted at $NVMe"
        return 3
    fi
    touch "${NVMe%/}/.velmora-managed" "${NVMe%/}/.tandrel-managed" 2>/dev/null
    say "relocate: $src -> $dest ($bytes bytes; parked original at $parked)"
    record_action relocate "$src" "$dest" "$bytes"
    local rule="------------------------------------------------------------------"
    echo ""
    echo "$rule"
    echo "OK: relocated $src ($bytes bytes)"
    echo "Bytes now live on NVMe at: $dest"
    echo "Original parked at:        $parked"
    echo ""
    echo "The app(s) using this directory will continue to work — the path"
    echo "is now a symlink. Once you've verified everything works, you can"
    echo "delete the parked backup to reclaim its disk:"
    echo "  rm -rf \"$parked\""
    echo "$rule"
    return 0
}

cmd_move_dir() {
    local src="${1:-}" rc
    case "$src" in
    /*)
        if _has_control_char "$src"; then
            echo "usage: velmora move-dir <absolute-path>" >&2
            return 2
        fi
        ;;
    *)
        echo "usage: velmora move-dir <absolute-path>" >&2
        return 2
        ;;
    esac
    load_cfg
    safe_move_dir_to_nvme "$src"
    rc=$?
    write_status_json
    return "$rc"
}

# ---------------------------------------------------------------------------
# Watch loop and daily work
# ---------------------------------------------------------------------------
SELFBACKUP_DAY_FILE="$STATE_DIR/.selfbackup_day"
HISTORY_FILE="$STATE_DIR/history.ndjson"

_write_last_run() {
    mkdir -p "$STATE_DIR" 2>/dev/null
    printf '%s (%s)\n' "$(date '+%Y-%m-%d %H:%M')" "$1" >"$LAST_RUN_FILE"
}

cmd_dryrun() {
    nvme_ok || echo "(NVMe not present)"
    run_rules 1
}

cmd_relocate() {
    if ! nvme_ok; then
        echo "NVMe not mounted."
        return 1
    fi
    if [ -e "$PAUSE_FILE" ]; then
        echo "Manager is paused."
        return 1
    fi
    run_rules 0
    _write_last_run manual
    write_status_json
    [ "$DRIVE_LOST" = 1 ] && return 1
    return 0
}

cmd_clean_app() {
    if [ -e "$PAUSE_FILE" ]; then
        echo "Manager is paused."
        return 1
    fi
    new_batch
    clean_app_caches 0 0
    _write_last_run app-cache
    write_status_json
    return 0
}

cmd_snapshot() {
    local stamp ifree itotal nfree=0 ntotal=0 saved=0 dirs="" d p kb key max lines
    stamp="$(isots)"
    ifree="$(internal_free_gb)"
    itotal="$(internal_total_gb)"
    if nvme_ok; then
        nfree="$(nvme_free_gb)"
        ntotal="$(nvme_total_gb)"
    fi
    if [ -f "$STATE_DIR/cumulative-saved-bytes" ]; then
        saved="$(_int_or "$(head -n 1 "$STATE_DIR/cumulative-saved-bytes" 2>/dev/null | tr -d ' \t\r')" 0)"
    fi
    # The application's monitored folders, where this platform keeps them; each keyed by the
    # folder measured, as the application keys it.
    for d in Downloads Documents Desktop Library/Caches Library/Containers Library/Developer/Xcode/DerivedData Movies Pictures; do
        well_known_set "$d" || continue
        p="$WELL_KNOWN"
        [ -d "$p" ] || continue
        kb="$("$DU_BIN" -sk -- "$p" 2>/dev/null | "$AWK" 'NR == 1 { print $1 }')"
        _is_uint "$kb" || continue
        case "$p" in
        "$HOME"/*) key="~/${p#"$HOME"/}" ;;
        *) key="$p" ;;
        esac
        dirs="${dirs}${dirs:+,}\"$(_json_escape "$key")\":$((10#$kb / 1024))"
    done
    mkdir -p "$STATE_DIR" 2>/dev/null
    printf '{"ts":"%s","internal_free_gb":%s,"internal_total_gb":%s,"nvme_free_gb":%s,"nvme_total_gb":%s,"cumulative_saved_bytes":%s,"dirs_mb":{%s}}\n' \
        "$stamp" "$ifree" "$itotal" "$nfree" "$ntotal" "$saved" "$dirs" >>"$HISTORY_FILE"
    max="$(_int_or "$HISTORY_MAX_DAYS" 365)"
    lines="$(grep -c '' "$HISTORY_FILE" 2>/dev/null)"
    if _is_uint "$lines" && [ "$lines" -gt "$max" ]; then
        tail -n "$max" "$HISTORY_FILE" >"$HISTORY_FILE.tmp" && "$MV_BIN" -f -- "$HISTORY_FILE.tmp" "$HISTORY_FILE"
    fi
    echo "Snapshot written: $stamp"
    return 0
}

cmd_backup_self() {
    local day dest rsync_bin version root keep name n=0
    if ! nvme_ok; then
        echo "NVMe not mounted — skipping self-backup."
        return 0
    fi
    day="$(date -u +%Y-%m-%d)"
    root="$BASE/Velmora-Backup"
    dest="$root/$day"
    mkdir -p "$dest" 2>/dev/null
    rsync_bin="${RSYNC_BIN:-/usr/bin/rsync}"
    [ -f "$CFG" ] && "$rsync_bin" -a "$CFG" "$dest/velmora.conf" >/dev/null 2>&1
    # The daemon's identity and pairings, keys and clipboard scraps stay on this computer:
    # a drive (exFAT keeps no permissions) is no place for them.
    [ -d "$STATE_DIR" ] && "$rsync_bin" -a --exclude='*.log' --exclude='ruzoda/' --exclude='*.key' \
        --exclude='junk-items.ndjson' --exclude='junk-media/' --exclude='junk-search-index.json' \
        "$STATE_DIR/" "$dest/state/" >/dev/null 2>&1
    [ -d "$TANDREL_DIR/sync" ] && "$rsync_bin" -a "$TANDREL_DIR/sync/" "$dest/sync/" >/dev/null 2>&1
    if [ -r "$BASE/.tandrel-managed" ]; then
        version="$(sed -n 's/^marker_version=//p' "$BASE/.tandrel-managed" | head -n 1)"
    else
        version="unknown"
    fi
    {
        echo "backup_date=$day"
        echo "host=$("$HOSTNAME_BIN" 2>/dev/null)"
        echo "version=$version"
    } >"$dest/manifest.txt"
    keep="$(_int_or "$SELF_BACKUP_RETENTION_DAYS" 7)"
    while IFS= read -r name; do
        n=$((n + 1))
        [ "$n" -gt "$keep" ] && "$RM_BIN" -rf -- "$root/$name"
    done < <(ls -1 "$root" 2>/dev/null | grep -E '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' | sort -r)
    echo "Self-backup written to: $dest"
    return 0
}

# The date and hour of the loop's clock; tests preset them through VL_TODAY and VL_HOUR.
_today() {
    if [ -n "${VL_TODAY:-}" ]; then
        printf '%s' "$VL_TODAY"
    else
        date +%Y-%m-%d
    fi
}

cmd_watch() {
    local prev=unknown now last_day="" today hour interval auto_hour
    say "watch loop start (pid=$$, interval=${WATCH_INTERVAL_SECS}s)"
    [ -f "$AUTO_DAY_FILE" ] && last_day="$(head -n 1 "$AUTO_DAY_FILE" 2>/dev/null)"
    rm -f "$STATE_DIR/warn-state"
    # The first status before the first tick: whoever started the loop may wait for it.
    write_status_json
    while :; do
        load_cfg
        if nvme_ok; then now=present; else now=absent; fi
        if [ "$now" != "$prev" ]; then
            case "$prev:$now" in
            unknown:absent)
                say "NVMe not mounted at startup — attempting to mount via keychain-stored passphrase."
                if attempt_remount; then
                    now=present
                else
                    say "Startup mount failed — drive may not be plugged in, or keychain doesn't have the passphrase yet."
                fi
                ;;
            present:absent)
                say "NVMe disappeared."
                note "NVMe disconnected" "Trying to remount..." "$NOTIFY_SOUND_ALERT"
                if attempt_remount; then
                    now=present
                else
                    note "NVMe still missing" "Plug it back in." "$NOTIFY_SOUND_ALERT"
                fi
                ;;
            unknown:present) say "NVMe present at startup." ;;
            absent:present)
                say "NVMe present."
                note "NVMe restored" "All systems normal." "$NOTIFY_SOUND_INFO"
                ;;
            esac
            prev="$now"
        fi
        today="$(_today)"
        hour="$(_current_hour)"
        auto_hour="$(_int_or "$AUTO_RELOCATE_HOUR" 3)"
        if [ "$AUTO_RELOCATE_DAILY" = "1" ] && [ "$ENABLE_AUTO_ACTIONS" = "1" ] && [ ! -e "$PAUSE_FILE" ] \
            && [ "$now" = present ] && [ "$hour" -ge "$auto_hour" ] && [ "$last_day" != "$today" ] && ! is_quiet_now; then
            # A run started by hand holds the batch: the daily run waits for a later tick.
            if _pid_lock "$RUN_LOCK" 1; then
                say "starting daily auto-relocate run (scheduled ${auto_hour}:00, running at ${hour}:00)"
                run_rules 0
                _pid_unlock "$RUN_LOCK"
                last_day="$today"
                printf '%s\n' "$today" >"$AUTO_DAY_FILE"
                _write_last_run scheduled
                [ "$NOTIFY_ON_OK_RUN" = "1" ] && note "Drevalt" "Nightly run finished." "$NOTIFY_SOUND_INFO"
            fi
        fi
        if [ "$now" = present ] && [ "$(head -n 1 "$SELFBACKUP_DAY_FILE" 2>/dev/null)" != "$today" ]; then
            cmd_backup_self >/dev/null 2>&1
            printf '%s\n' "$today" >"$SELFBACKUP_DAY_FILE"
        fi
        if declare -F _xfer_loop_tick >/dev/null 2>&1; then
            _xfer_loop_tick >/dev/null 2>&1
        fi
        write_status_json
        interval="$(_watch_tick_secs)"
        sleep "$interval"
    done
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
# Drive information, assessment and selection
# ---------------------------------------------------------------------------
# A JSON string with control characters dropped rather than escaped.
_json_str_clean() { _json_str "$(printf '%s' "$1" | LC_ALL=C tr -d '\000-\037')"; }

# Available (column 4) or total (column 2) MiB of a volume; nothing when unreadable.
_df_mb() {
    local v
    v="$(LC_ALL=C "$DF_BIN" $DF_OPTS -m "$1" 2>/dev/null | "$AWK" -v col="$2" 'NR == 2 { print $col; exit }')"
    _is_uint "$v" && printf '%s' "$((10#$v))"
}

# Whether a word is in a comma-separated list; "ci" as third argument ignores case.
_in_csv() {
    local word="$1" list="$2" e found=1 caseless=0
    local IFS=','
    # Without case (ci), the shell compares itself: no process per word.
    if [ "${3:-}" = ci ]; then
        shopt -q nocasematch && caseless=1
        shopt -s nocasematch
    fi
    for e in $list; do
        e="$(_trim "$e")"
        if [[ "$e" == "$word" ]]; then
            found=0
            break
        fi
    done
    [ "${3:-}" = ci ] && [ "$caseless" -eq 0 ] && shopt -u nocasematch
    return "$found"
}

_json_array() {
    local first=1 e
    printf '['
    for e in "$@"; do
        [ "$first" -eq 1 ] || printf ','
        first=0
        _json_str "$e"
    done
    printf ']'
}

cmd_nvme_info() {
    local mounted=false marker=false fs="" uuid="" dev="" free=null total=null init="" host="" pin=false info
    local ifree itotal freeb=null totalb=null
    ifree="$(internal_free_gb)"
    itotal="$(internal_total_gb)"
    if nvme_mounted_at_path; then
        mounted=true
        info="$("$DISKUTIL" info "$NVMe" 2>/dev/null)"
        fs="$(_info_field "$info" "File System Personality")"
        uuid="$(_info_field "$info" "Volume UUID")"
        dev="$(_info_field "$info" "Device Identifier")"
        free="$(nvme_free_gb)"
        total="$(nvme_total_gb)"
        freeb="$(nvme_free_bytes)"
        totalb="$(nvme_total_bytes)"
    fi
    if nvme_marker_ok; then
        marker=true
        init="$(sed -n 's/^initialized=//p' "$BASE/.tandrel-managed" 2>/dev/null | head -n 1)"
        host="$(sed -n 's/^host=//p' "$BASE/.tandrel-managed" 2>/dev/null | head -n 1)"
    fi
    [ -n "$uuid" ] && grep -qF -- "$uuid" "$FSTAB" 2>/dev/null && pin=true
    printf '{\n'
    printf '  "mount_path": %s,\n' "$(_json_str "$NVMe")"
    printf '  "mounted": %s,\n' "$mounted"
    printf '  "marker_ok": %s,\n' "$marker"
    printf '  "filesystem": %s,\n' "$(_json_str "$fs")"
    printf '  "volume_uuid": %s,\n' "$(_json_str "$uuid")"
    printf '  "device": %s,\n' "$(_json_str "$dev")"
    printf '  "free_gb": %s,\n' "$free"
    printf '  "total_gb": %s,\n' "$total"
    printf '  "free_bytes": %s,\n' "$freeb"
    printf '  "total_bytes": %s,\n' "$totalb"
    printf '  "marker_initialized": %s,\n' "$(_json_str "$init")"
    printf '  "marker_host": %s,\n' "$(_json_str "$host")"
    printf '  "fstab_pin": %s,\n' "$pin"
    printf '  "internal_free_gb": %s,\n' "$ifree"
    printf '  "internal_total_gb": %s\n' "$itotal"
    printf '}\n'
    return 0
}

# Pass or fail of the drive checks: mounted, marked, and no second volume of the same name
# mounted beside it with a number appended.
cmd_validate() {
    local reasons="" r
    nvme_mounted_at_path || reasons="${reasons}NVMe not mounted at $NVMe
"
    nvme_marker_ok || reasons="${reasons}Marker file missing — wrong disk or not prepped
"
    if _duplicate_mount_exists; then
        reasons="${reasons}Duplicate-named volume mounted at $NVMe N
"
    fi
    if [ -z "$reasons" ]; then
        echo "VALID  — $NVMe is mounted, marker matches, no duplicates."
        return 0
    fi
    echo "INVALID:"
    printf '%s' "$reasons" | while IFS= read -r r; do
        printf '  • %s\n' "$r"
    done
    return 1
}

# A second volume of the drive's name mounted with a number appended ("on <drive> 1 ").
_duplicate_mount_exists() {
    "$MOUNT_BIN" 2>/dev/null | VL_DP="$NVMe" "$AWK" '
        {
            i = index($0, " on " ENVIRON["VL_DP"] " ")
            if (i == 0) next
            rest = substr($0, i + length(" on " ENVIRON["VL_DP"] " "))
            if (rest ~ /^[0-9]+ /) { found = 1; exit }
        }
        END { exit !found }'
}

# The folders that may hold volumes, one a line.
_volume_roots() {
    printf '%s\n' "$VOLUME_ROOTS"
}

_system_volume_name() {
    local lower
    case "$1" in .*) return 0 ;; esac
    lower="$(printf '%s' "$1" | tr '[:upper:]' '[:lower:]')"
    case "$lower" in
    com.apple.timemachine* | "time machine"* | "backups of "* | *.sparsebundle | *.backupbundle) return 0 ;;
    esac
    return 1
}

_drive_element() {
    local path="$1" name info free total current=false marker=false velm
    name="${path%/}"
    name="${name##*/}"
    velm="$(_velm_folder_name)"
    info="$("$DISKUTIL" info "$path" 2>/dev/null)"
    free="$(_int_or "$(_df_mb "$path" 4)" 0)"
    total="$(_int_or "$(_df_mb "$path" 2)" 0)"
    # The bytes nvme-info gives for the same volume, so every list reads one figure.
    _volume_sizes "$path"
    [ "$path" = "$NVMe" ] && current=true
    if [ -f "$path/$velm/.tandrel-managed" ] || [ -f "$path/Mac/.tandrel-managed" ]; then marker=true; fi
    printf '{"name":%s,"path":%s,"filesystem":%s,"protocol":%s,"removable":%s,"location":%s,"device":%s,"uuid":%s,"free_mb":%s,"total_mb":%s,"is_current":%s,"has_marker":%s,"free_bytes":%s,"total_bytes":%s}' \
        "$(_json_str_clean "$name")" "$(_json_str_clean "$path")" \
        "$(_json_str_clean "$(_info_field "$info" "File System Personality")")" \
        "$(_json_str_clean "$(_info_field "$info" "Protocol")")" \
        "$(_json_str_clean "$(_info_field "$info" "Removable Media")")" \
        "$(_json_str_clean "$(_info_field "$info" "Device Location")")" \
        "$(_json_str_clean "$(_info_field "$info" "Device Identifier")")" \
        "$(_json_str_clean "$(_info_field "$info" "Volume UUID")")" \
        "$free" "$total" "$current" "$marker" "${VS_FREE:-null}" "${VS_TOTAL:-null}"
}

# The mount points of the system, NUL-separated and with mountinfo's octal escapes decoded.
_mount_points() {
    "$PERL" -ne '
        my @f = split / /;
        next unless @f > 4;
        (my $m = $f[4]) =~ s/\\([0-7]{3})/chr(oct($1))/ge;
        print $m, "\0";' "$MOUNTINFO" 2>/dev/null
}

# A volume path the drive list can carry: one line, valid UTF-8; others are logged and left out.
_drive_path_listable() {
    if _has_control_char "$1" || [ "$(_utf8_clean "$1")" != "$1" ]; then
        log "skip (name): ${1//[[:cntrl:]]/?}"
        return 1
    fi
    return 0
}

cmd_list_drives() {
    local root entry name first=1 p i seen
    local candidates=() roots=()
    while IFS= read -r root; do
        [ -n "$root" ] && [ -d "$root" ] && roots+=("${root%/}")
    done < <(_volume_roots)
    if [ "$STAT_FORM" = bsd ]; then
        for root in ${roots[@]+"${roots[@]}"}; do
            for entry in "$root"/*; do
                [ -d "$entry" ] || continue
                [ -L "$entry" ] && continue
                name="${entry##*/}"
                _system_volume_name "$name" && continue
                _drive_path_listable "$entry" || continue
                candidates+=("$entry")
            done
        done
    else
        # On Linux a root also holds plain folders (such as /media/<user>): only its mounts count.
        local mounts=()
        while IFS= read -r -d '' entry; do
            mounts+=("$entry")
        done < <(_mount_points | sort -z -u)
        for root in ${roots[@]+"${roots[@]}"}; do
            for entry in ${mounts[@]+"${mounts[@]}"}; do
                case "$entry" in
                "$root"/*) ;;
                *) continue ;;
                esac
                name="${entry#"$root"/}"
                case "$name" in '' | */*) continue ;; esac
                [ -d "$entry" ] || continue
                [ -L "$entry" ] && continue
                _system_volume_name "$name" && continue
                _drive_path_listable "$entry" || continue
                candidates+=("$entry")
            done
        done
    fi
    # The configured drive, wherever it is mounted.
    if _is_mount_point "$NVMe"; then
        name="${NVMe%/}"
        _system_volume_name "${name##*/}" || ! _drive_path_listable "${NVMe%/}" || candidates+=("${NVMe%/}")
    fi
    printf '['
    i=0
    for p in ${candidates[@]+"${candidates[@]}"}; do
        seen=0
        for entry in ${candidates[@]+"${candidates[@]:0:$i}"}; do
            [ "$entry" = "$p" ] && seen=1 && break
        done
        i=$((i + 1))
        [ "$seen" -eq 0 ] || continue
        [ "$first" -eq 1 ] || printf ','
        first=0
        _drive_element "$p"
    done
    printf ']'
    return 0
}

# Sets A_VERDICT, A_FS, A_PROTO, A_REMOVABLE, A_LOCATION and the lists A_REASONS, A_WARNINGS.
_assess_path() {
    local path="$1" allowed warnl blockl info
    A_VERDICT=ok
    A_REASONS=()
    A_WARNINGS=()
    info="$("$DISKUTIL" info "$path" 2>/dev/null)"
    A_FS="$(_info_field "$info" "File System Personality")"
    A_PROTO="$(_info_field "$info" "Protocol")"
    A_REMOVABLE="$(_info_field "$info" "Removable Media")"
    A_LOCATION="$(_info_field "$info" "Device Location")"
    allowed="${ALLOWED_FILESYSTEMS:-$ASSESS_ALLOWED_FS_DEFAULT}"
    warnl="${WARN_FILESYSTEMS:-exFAT}"
    blockl="${BLOCK_FILESYSTEMS:-$ASSESS_BLOCK_FS_DEFAULT}"
    if ! _in_csv "$A_FS" "$allowed"; then
        if _in_csv "$A_FS" "$warnl" ci; then
            A_VERDICT=warn
            A_WARNINGS+=("Filesystem $A_FS has known issues with macOS symlinks and permissions. APFS is strongly recommended.")
        elif _in_csv "$A_FS" "$blockl" ci; then
            A_VERDICT=block
            A_REASONS+=("Filesystem $A_FS is not supported (network or FAT-class filesystems break symlinks).")
        else
            A_VERDICT=warn
            A_WARNINGS+=("Filesystem $A_FS is non-standard. APFS or HFS+ is recommended.")
        fi
    fi
    if [ "$A_LOCATION" = Internal ]; then
        A_VERDICT=block
        A_REASONS+=("This is an internal drive. The point of Drevalt is to offload to an EXTERNAL drive.")
    fi
    case "$A_PROTO" in
    *SMB* | *AFP* | *NFS* | *WebDAV*)
        A_VERDICT=block
        A_REASONS+=("Network drives over $A_PROTO are not supported.")
        ;;
    esac
}

cmd_assess() {
    local path="${1:-}"
    if [ -z "$path" ] || [ ! -d "$path" ]; then
        printf '{"verdict":"block","reasons":["Path does not exist or is not a directory"],"warnings":[]}\n'
        return 1
    fi
    _assess_path "$path"
    printf '{"verdict":%s,"filesystem":%s,"protocol":%s,"removable":%s,"location":%s,"reasons":%s,"warnings":%s}\n' \
        "$(_json_str "$A_VERDICT")" "$(_json_str "$A_FS")" "$(_json_str "$A_PROTO")" \
        "$(_json_str "$A_REMOVABLE")" "$(_json_str "$A_LOCATION")" \
        "$(_json_array ${A_REASONS[@]+"${A_REASONS[@]}"})" "$(_json_array ${A_WARNINGS[@]+"${A_WARNINGS[@]}"})"
    return 0
}

# Bytes per second of a dd run from its report: macOS prints "(<n> bytes/sec)",
# GNU dd "<bytes> bytes (...) copied, <seconds> s, ...".
_dd_rate() {
    printf '%s\n' "$1" | LC_ALL=C "$AWK" '
        /bytes\/sec/ { if (match($0, /\([0-9]+ bytes\/sec\)/)) { s = substr($0, RSTART + 1); sub(/ .*/, "", s); print s; found = 1; exit } }
        / copied, / {
            b = $1
            s = $0; sub(/.* copied, /, "", s); sub(/ s.*/, "", s); gsub(/,/, ".", s)
            if (b ~ /^[0-9]+$/ && s + 0 > 0) { printf "%d\n", b / s; found = 1; exit }
        }
        END { if (!found) print 0 }'
}

cmd_benchmark() {
    local path="${1:-}" size min_r min_w warn_r warn_w probe free out wbps rbps w r verdict=ok
    local test buster
    size="$(_int_or "${BENCH_SIZE_MB:-}" 128)"
    min_r="$(_int_or "${MIN_READ_MBPS:-}" 40)"
    min_w="$(_int_or "${MIN_WRITE_MBPS:-}" 25)"
    warn_r="$(_int_or "${WARN_BELOW_READ_MBPS:-}" 120)"
    warn_w="$(_int_or "${WARN_BELOW_WRITE_MBPS:-}" 80)"
    if [ -z "$path" ] || [ ! -d "$path" ]; then
        printf '{"error":"Path does not exist"}\n'
        return 1
    fi
    probe="$path/.tandrel-write-test.$$"
    if ! : >"$probe" 2>/dev/null; then
        rm -f "$probe" 2>/dev/null
        printf '{"error":"Drive is not writable"}\n'
        return 1
    fi
    rm -f "$probe"
    free="$(_int_or "$(_df_mb "$path" 4)" 0)"
    if [ "$free" -lt $((size * 4)) ]; then
        printf '{"error":"Not enough free space (need ~%sMB)"}\n' "$((size * 4))"
        return 1
    fi
    test="$path/.tandrel-bench.$$"
    buster="$path/.tandrel-buster.$$"
    trap 'rm -f "$test" "$buster" 2>/dev/null; exit 1' INT TERM HUP
    out="$(LC_ALL=C dd if=/dev/zero of="$test" bs="$DD_BS_1M" count="$size" 2>&1)"
    sync
    wbps="$(_dd_rate "$out")"
    LC_ALL=C dd if=/dev/zero of="$buster" bs="$DD_BS_1M" count="$((size * 2))" >/dev/null 2>&1
    sync
    rm -f "$buster"
    sleep 1
    # Linux keeps the test file's pages cached whatever else was written: drop them.
    [ -n "$DD_DROP_CACHE" ] && LC_ALL=C dd if="$test" $DD_DROP_CACHE count=0 >/dev/null 2>&1
    out="$(LC_ALL=C dd if="$test" of=/dev/null bs="$DD_BS_1M" 2>&1)"
    rbps="$(_dd_rate "$out")"
    rm -f "$test" "$buster"
    trap - INT TERM HUP
    w=$((wbps / 1048576))
    r=$((rbps / 1048576))
    local notes=()
    if [ "$r" -lt "$min_r" ]; then
        verdict=block
        notes+=("Read speed $r MB/s is below the minimum $min_r MB/s — too slow for relocated dev caches.")
    fi
    if [ "$w" -lt "$min_w" ]; then
        verdict=block
        notes+=("Write speed $w MB/s is below the minimum $min_w MB/s.")
    fi
    if [ "$verdict" != block ]; then
        if [ "$r" -lt "$warn_r" ]; then
            verdict=warn
            notes+=("Read speed $r MB/s is slower than recommended (>= $warn_r MB/s).")
        fi
        if [ "$w" -lt "$warn_w" ]; then
            verdict=warn
            notes+=("Write speed $w MB/s is slower than recommended (>= $warn_w MB/s).")
        fi
    fi
    printf '{"size_mb":%s,"write_mbps":%s,"read_mbps":%s,"min_read_mbps":%s,"min_write_mbps":%s,"warn_read_mbps":%s,"warn_write_mbps":%s,"verdict":"%s","notes":%s}\n' \
        "$size" "$w" "$r" "$min_r" "$min_w" "$warn_r" "$warn_w" "$verdict" "$(_json_array ${notes[@]+"${notes[@]}"})"
    return 0
}

# The text between the double quotes of NVMe="...": the characters the shell
# still reads inside double quotes are escaped, so sourcing yields the path and runs nothing.
_cfg_dquote() {
    local s="$1"
    s="${s//\\/\\\\}"
    s="${s//\"/\\\"}"
    s="${s//\$/\\\$}"
    s="${s//\`/\\\`}"
    printf '%s' "$s"
}

# The drive path the configuration yields when the service loads it.
_cfg_nvme_read_back() {
    (
        unset NVMe
        set +u
        . "$CFG" >/dev/null 2>&1
        printf '%s' "${NVMe:-/Volumes/NVMe}"
    ) 2>/dev/null
}

cmd_select_drive() {
    local path="${1:-}" force="${2:-}" parked bak line tmp
    if [ -z "$path" ] || [ ! -d "$path" ]; then
        echo "ERROR: target path does not exist: $path" >&2
        return 1
    fi
    if [ "$path" = "$NVMe" ]; then
        echo "Already configured. No change."
        return 0
    fi
    case "$path" in
    *"
"* | *$'\r'*)
        echo "ERROR: a drive path with a line break can't be written to the configuration." >&2
        return 2
        ;;
    esac
    # The journal separates its fields by tabs: a drive path with one would shift them all.
    if _has_control_char "$path"; then
        echo "ERROR: a drive path with a tab or other control character can't be used." >&2
        return 2
    fi
    if [ "$force" != force ]; then
        parked="$(find "$HOME" -maxdepth 6 -name '*.tandrel-old' 2>/dev/null | wc -l | tr -d ' ')"
        if [ "$(_int_or "$parked" 0)" -gt 0 ]; then
            echo "WARNING: $parked parked '.tandrel-old' folder(s) exist."
            echo "Switching the drive will cause symlinks to dangle."
            echo "Run '6-panic-recovery.sh' to restore originals first."
            return 2
        fi
    fi
    bak="$CFG.bak.$(date '+%Y%m%d%H%M%S')"
    if ! cp -p "$CFG" "$bak" 2>/dev/null; then
        echo "ERROR: couldn't back up $CFG" >&2
        return 1
    fi
    line="NVMe=\"$(_cfg_dquote "$path")\""
    tmp="$CFG.tmp.$$"
    # Every line that only assigns the setting is rewritten, whatever its form (indented,
    # exported). A line that does more (other settings after a ";", a declare) is kept whole,
    # and the setting is added at the end, where it is read last; so it is without any line.
    if ! VL_LINE="$line" "$AWK" '
        /^[ \t]*(export[ \t]+)?NVMe=("[^"]*"|\047[^\047]*\047|[^ \t;&|"\047`$()<>]*)[ \t]*(#.*)?$/ {
            lead = $0
            sub(/NVMe=.*/, "", lead)
            print lead ENVIRON["VL_LINE"]
            done = 1
            next
        }
        /(^|[ \t;&|])NVMe=/ { other = 1 }
        { print }
        END { if (!done || other) print ENVIRON["VL_LINE"] }' "$CFG" >"$tmp" 2>/dev/null || ! mv -f "$tmp" "$CFG"; then
        rm -f "$tmp"
        echo "ERROR: couldn't rewrite $CFG" >&2
        return 1
    fi
    if [ "$(_cfg_nvme_read_back)" != "$path" ]; then
        cp -p "$bak" "$CFG" 2>/dev/null
        echo "ERROR: couldn't rewrite $CFG" >&2
        return 1
    fi
    echo "Updated NVMe path to: $path"
    echo "Backup: $bak"
    load_cfg
    write_status_json
    echo "Service config reloaded. Run 2-prep-nvme.sh on the new drive to set up the folder layout."
    return 0
}

# ---------------------------------------------------------------------------
# Reveal and eject
# ---------------------------------------------------------------------------
cmd_show_in_finder() {
    local target rc
    if ! nvme_mounted_at_path; then
        echo "NVMe is not mounted. Plug it in and try again."
        return 1
    fi
    target="$BASE"
    [ -d "$target" ] || target="$NVMe"
    "$OPEN_BIN" "$target"
    rc=$?
    [ "$rc" -eq 0 ] && echo "Opened $target in Finder."
    return "$rc"
}

EJECT_APPS="Xcode
Simulator
Android Studio
Docker
OrbStack
IntelliJ IDEA
PyCharm
WebStorm
GoLand
RubyMine
PhpStorm
CLion
DataGrip
AppCode
RustRover"

cmd_eject() {
    local app sent="" polls=0 running out rc open_files cause was_paused=0
    echo "=== Ejecting NVMe ==="
    if ! nvme_mounted_at_path; then
        echo "NVMe is not currently mounted at $NVMe. Nothing to eject."
        return 0
    fi
    echo ""
    echo "Step 1/3 — Pausing auto-actions"
    mkdir -p "$STATE_DIR"
    # A pause the user set stays; the one made for this eject ends with a failed eject.
    [ -e "$PAUSE_FILE" ] && was_paused=1
    touch "$PAUSE_FILE"
    log "paused (for eject)"
    echo "    ✓ Pause sentinel created. Auto-relocate is halted."
    echo ""
    echo "Step 2/3 — Quitting dependent apps"
    while IFS= read -r app; do
        [ -n "$app" ] || continue
        if "$OSASCRIPT" -e "tell application \"$app\" to quit" >/dev/null 2>&1; then
            echo "    ✓ Sent Quit to $app"
            sent="$sent$app
"
        fi
    done <<<"$EJECT_APPS"
    if [ -n "$sent" ]; then
        echo "    Waiting up to 15s for apps to release files…"
        while [ "$polls" -lt 15 ]; do
            running=0
            while IFS= read -r app; do
                [ -n "$app" ] || continue
                "$PGREP" -x "$app" >/dev/null 2>&1 && running=$((running + 1))
            done <<<"$sent"
            if [ "$running" -eq 0 ]; then
                echo "    ✓ All quit cleanly"
                break
            fi
            polls=$((polls + 1))
            sleep "${VL_EJECT_POLL_SECS:-1}"
        done
        [ "$polls" -ge 15 ] && echo "    ⚠ Some apps did not quit within 15s — eject may fail. They may have unsaved changes asking for confirmation."
    fi
    echo ""
    echo "Step 3/3 — Unmounting $NVMe"
    out="$("$DISKUTIL" eject "$NVMe" 2>&1)"
    rc=$?
    if [ "$rc" -eq 0 ]; then
        echo "    ✓ $out"
        note "NVMe ejected" "Safe to disconnect the drive now." "$NOTIFY_SOUND_INFO"
        write_status_json
        echo ""
        echo "=== Done. Safe to physically disconnect the drive. ==="
        echo "Service stays running (paused). It will detect when NVMe returns."
        return 0
    fi
    echo "    ✗ Eject failed:"
    printf '%s\n' "$out" | sed 's/^/      /'
    echo ""
    echo "Files still in use:"
    open_files="$("$LSOF" +D "$NVMe" 2>/dev/null | head -n 15)"
    [ -n "$open_files" ] && printf '%s\n' "$open_files" | sed 's/^/      /'
    # Below the listing's header line there is an open file: that is why. Otherwise the
    # tool's own last word is the cause (a refused unmount, a busy volume).
    if [ "$(printf '%s\n' "$open_files" | grep -c .)" -ge 2 ]; then
        note "Eject failed" "Files still in use — see Inspect or Log window." "$NOTIFY_SOUND_ALERT"
    else
        cause="$(printf '%s\n' "$out" | grep . | tail -n 1)"
        [ -n "$cause" ] || cause="the unmount tool failed with status $rc"
        note "Eject failed" "The drive could not be ejected: $cause" "$NOTIFY_SOUND_ALERT"
    fi
    if [ "$was_paused" -eq 0 ]; then
        rm -f "$PAUSE_FILE"
        log "resumed (eject failed)"
    fi
    write_status_json
    return 1
}

# ---------------------------------------------------------------------------
# Drive-to-drive transfer job
# ---------------------------------------------------------------------------
XFER_KEYS="version kind phase sourceRoot destRoot velmName sourceWorking destWorking sourceVolumeUUID destVolumeUUID rsyncBin bytesDone bytesTotal percent rate etaSeconds currentFile pid startedAt updatedAt lastError consent resumeCount"
XFER_SELF="${BASH_SOURCE[0]}"
case "$XFER_SELF" in /*) ;; *) XFER_SELF="$(cd "$(dirname "$XFER_SELF")" 2>/dev/null && pwd)/${XFER_SELF##*/}" ;; esac

# Runs a command holding the job files' lock, so each read-modify-write of the
# job is whole: flock where the system has it, else a lock naming its holder.
_xfer_locked() {
    local rc
    [ -d "$STATE_DIR" ] || mkdir -p "$STATE_DIR" 2>/dev/null
    if [ -n "$FLOCK_BIN" ]; then
        # The state folder itself is locked, so taking the lock creates no file.
        {
            "$FLOCK_BIN" -x 9
            "$@"
        } 9<"$STATE_DIR"
        return
    fi
    _pid_lock "$STATE_DIR/.transfer-job.lock" 0
    "$@"
    rc=$?
    _pid_unlock "$STATE_DIR/.transfer-job.lock"
    return "$rc"
}

# A lock that names its holder: a symbolic link to the holder's pid, made in one step.
# It is taken when free or when its holder has died, never from a live holder however
# long that one holds it. Gives up after $2 seconds (0: waits until taken); bounds are
# in seconds, not tries, because a try costs several processes on a busy machine.
_pid_lock() {
    local lock="$1" secs="${2:-0}" start="$SECONDS" stuck="" holder again
    until ln -s "${BASHPID:-$$}" "$lock" 2>/dev/null; do
        holder="$(_pid_lock_holder "$lock")"
        if ! _pid_alive "$holder"; then
            # One waiter at a time removes a dead holder's lock, and only while it still names that holder.
            if mkdir "$lock.break" 2>/dev/null; then
                again="$(_pid_lock_holder "$lock")"
                [ "$again" = "$holder" ] && rm -f "$lock"
                rmdir "$lock.break" 2>/dev/null
                stuck=""
            elif [ -z "$stuck" ]; then
                stuck="$SECONDS"
            elif [ "$((SECONDS - stuck))" -ge 10 ]; then
                # A remover that died within its few steps left its folder.
                rmdir "$lock.break" 2>/dev/null
                stuck=""
            fi
        fi
        [ "$secs" -gt 0 ] && [ "$((SECONDS - start))" -ge "$secs" ] && return 1
        sleep 0.05
    done
    return 0
}
_pid_lock_holder() { readlink "$1" 2>/dev/null; }
_pid_unlock() { rm -f "$1" 2>/dev/null; }

# Runs that write the last batch (rules, cache cleaning, free-space, rollback) run one at a
# time: two at once would each empty the batch and move the same items.
RUN_LOCK="$STATE_DIR/run.lock"
_run_locked() {
    local rc
    mkdir -p "$STATE_DIR" 2>/dev/null
    if ! _pid_lock "$RUN_LOCK" 1; then
        echo "Another run is in progress (pid $(_pid_lock_holder "$RUN_LOCK")); try again once it has finished."
        return 1
    fi
    "$@"
    rc=$?
    _pid_unlock "$RUN_LOCK"
    return "$rc"
}

# The value of one key of the job (empty when absent).
_kv_get() {
    [ -f "$XFER_KV" ] || return 0
    VL_K="$1" "$AWK" 'index($0, ENVIRON["VL_K"] "=") == 1 { v = substr($0, length(ENVIRON["VL_K"]) + 2) } END { printf "%s", v }' \
        "$XFER_KV" 2>/dev/null
}

# Replaces the given keys (pairs of key and value), keeping the other lines in
# their order and appending the new ones in the order given; then renders the JSON.
_kv_write() {
    local tmp="$XFER_KV.tmp.$$" keys="" k v
    # Every job update comes here: no process is started that the update does not need.
    [ -d "$STATE_DIR" ] || mkdir -p "$STATE_DIR" 2>/dev/null
    {
        if [ -f "$XFER_KV" ]; then
            local a=("$@") i=0 drop=""
            while [ "$i" -lt "${#a[@]}" ]; do
                drop="$drop ${a[$i]}"
                i=$((i + 2))
            done
            VL_DROP="$drop " "$AWK" '{ k = $0; sub(/=.*/, "", k); if (index(ENVIRON["VL_DROP"], " " k " ") == 0) print }' "$XFER_KV"
        fi
        while [ "$#" -ge 2 ]; do
            k="$1" v="$2"
            shift 2
            # One line per key: line ends in a value would start a new key.
            v="${v//
/ }"
            v="${v//$'\r'/ }"
            printf '%s=%s\n' "$k" "$v"
        done
    } >"$tmp" 2>/dev/null && mv -f "$tmp" "$XFER_KV"
    [ -e "$tmp" ] && rm -f "$tmp" 2>/dev/null
    _xfer_render
}

_kv_set() { _xfer_locked _kv_write "$@"; }

# Like _kv_set, only while the job's phase is one of the words given first
# (a space-separated list); returns 1 and changes nothing otherwise.
_kv_set_if_phase_unlocked() {
    local allowed=" $1 " phase
    shift
    phase="$(_kv_get phase)"
    case "$allowed" in *" $phase "*) ;; *) return 1 ;; esac
    _kv_write "$@"
}
_kv_set_if_phase() { _xfer_locked _kv_set_if_phase_unlocked "$@"; }

# The last update of a job (done or failed) and the release of its mutex, as one
# step: a start never sees the mutex free while the job still looks live.
# The folder goes first, so whoever reads the finished job also finds the mutex free.
_xfer_end_unlocked() {
    _xfer_lock_release
    _kv_write "$@"
}
_xfer_end() { _xfer_locked _xfer_end_unlocked "$@"; }
_xfer_end_if_phase_unlocked() {
    local allowed=" $1 "
    case "$allowed" in *" $(_kv_get phase) "*) ;; *) return 1 ;; esac
    shift
    _xfer_end_unlocked "$@"
}
_xfer_end_if_phase() { _xfer_locked _xfer_end_if_phase_unlocked "$@"; }

# The job's JSON from its key file in one pass, for every job update: the last line of
# a key holds its value, texts lose their control characters, and a file with a byte
# above 127 goes through the UTF-8 cleaner, which leaves ASCII and valid UTF-8 alone.
_xfer_render() {
    local tmp="$XFER_JOB.tmp.$$" kv="" src="$XFER_KV"
    [ -f "$src" ] || src=/dev/null
    IFS= read -r -d '' kv <"$src" 2>/dev/null
    if LC_ALL=C VL_KEYS="$XFER_KEYS" "$AWK" '
        BEGIN { for (i = 1; i < 32; i++) ctl = ctl sprintf("%c", i) }
        { p = index($0, "="); if (p > 1) val[substr($0, 1, p - 1)] = substr($0, p + 1) }
        function text(v,    i, c, p, out) {
            for (i = 1; i < 32; i++) {
                c = substr(ctl, i, 1)
                while ((p = index(v, c)) > 0) v = substr(v, 1, p - 1) substr(v, p + 1)
            }
            if (index(v, "\\") || index(v, "\"")) {
                out = ""
                for (i = 1; i <= length(v); i++) {
                    c = substr(v, i, 1)
                    if (c == "\\" || c == "\"") out = out "\\"
                    out = out c
                }
                v = out
            }
            return "\"" v "\""
        }
        function count(v) {
            if (v == "" || v ~ /[^0-9]/) return "0"
            sub(/^0+/, "", v)
            return v == "" ? "0" : v
        }
        END {
            n = split(ENVIRON["VL_KEYS"], keys, " ")
            printf "{\n"
            first = 1
            for (j = 1; j <= n; j++) {
                k = keys[j]
                if (k == "rsyncBin") continue
                v = (k in val) ? val[k] : ""
                if (!first) printf ",\n"
                first = 0
                if (k == "version") printf "  \"version\": 1"
                else if (k == "kind") printf "  \"kind\": %s", text(v == "" ? "transfer" : v)
                else if (k == "phase") printf "  \"phase\": %s", text(v == "" ? "idle" : v)
                else if (k ~ /^(bytesDone|bytesTotal|percent|etaSeconds|pid|resumeCount)$/)
                    printf "  \"%s\": %s", k, count(v)
                else if (k == "consent") printf "  \"consent\": %s", (v == "1" ? "true" : "false")
                else printf "  \"%s\": %s", k, text(v)
            }
            printf "\n}\n"
        }' "$src" >"$tmp" 2>/dev/null; then
        if LC_ALL=C _has_high_byte "$kv"; then
            _utf8_clean_stream <"$tmp" >"$tmp.u" 2>/dev/null && mv -f "$tmp.u" "$tmp"
        fi
        mv -f "$tmp" "$XFER_JOB"
    fi
    if [ -e "$tmp" ] || [ -e "$tmp.u" ]; then rm -f "$tmp" "$tmp.u" 2>/dev/null; fi
    return 0
}

_xfer_lock_take() { mkdir "$XFER_LOCK" 2>/dev/null; }
_xfer_lock_release() { rmdir "$XFER_LOCK" 2>/dev/null || rm -rf "$XFER_LOCK" 2>/dev/null; return 0; }

# Pid 0 would name the caller's own process group.
_pid_alive() { _is_uint "$1" && [ "$((10#$1))" -gt 0 ] && kill -0 "$((10#$1))" 2>/dev/null; }

_du_bytes() {
    local k
    k="$("$DU_BIN" -sk "$1" 2>/dev/null | "$AWK" '{ print $1; exit }')"
    _is_uint "$k" && printf '%s' "$((10#$k * 1024))"
}

# Sets C_VERDICT, C_ASSESS, C_FREE, C_SOURCE, C_HAS_VELM and C_REASONS for a destination folder.
_xfer_preflight() {
    local dest="$1" need existing
    _assess_path "$dest"
    C_ASSESS="${A_VERDICT:-ok}"
    C_VERDICT="$C_ASSESS"
    C_REASONS=()
    C_FREE=$(($(_int_or "$(_df_mb "$dest" 4)" 0) * 1048576))
    C_SOURCE=0
    [ -d "$BASE" ] && C_SOURCE="$(_int_or "$(_du_bytes "$BASE")" 0)"
    C_HAS_VELM=false
    existing="$(_resolve_working_dir "${dest%/}")"
    if [ -e "$existing" ] || [ -L "$existing" ]; then
        C_HAS_VELM=true
        C_VERDICT=block
        C_REASONS+=("This drive already has a Velmora folder for this Mac. Choose a different drive.")
    fi
    need=$((C_SOURCE + C_SOURCE / 20))
    if [ "$C_SOURCE" -gt 0 ] && [ "$C_FREE" -lt "$need" ]; then
        C_VERDICT=block
        C_REASONS+=("Not enough free space on the destination drive for everything on your current drive.")
    fi
}

# A destination the transfer may be given: an absolute folder path on one line.
_xfer_dest_usable() {
    case "$1" in
    /*) ;;
    *) return 1 ;;
    esac
    case "$1" in *"
"* | *$'\r'*) return 1 ;; esac
    [ -d "$1" ]
}

cmd_transfer_check() {
    local dest="${1:-}"
    if ! _xfer_dest_usable "$dest"; then
        printf '{"verdict":"block","reasons":["The destination drive isn'"'"'t available."],"warnings":[],"freeBytes":0,"sourceBytes":0,"destHasVelm":false,"assessVerdict":"block"}\n'
        return 1
    fi
    _xfer_preflight "$dest"
    printf '{"verdict":%s,"assessVerdict":%s,"freeBytes":%s,"sourceBytes":%s,"destHasVelm":%s,"reasons":%s,"warnings":[]}\n' \
        "$(_json_str "$C_VERDICT")" "$(_json_str "$C_ASSESS")" "$C_FREE" "$C_SOURCE" "$C_HAS_VELM" \
        "$(_json_array ${C_REASONS[@]+"${C_REASONS[@]}"})"
    return 0
}

# The launch and the pid it records happen under the job files' lock, so a supervisor that
# loses the race to another one (see _xfer_supervise) corrects the pid file after it, never
# before. The supervisor does not inherit the lock's descriptor.
_xfer_launch_supervisor() { _xfer_locked _xfer_launch_supervisor_unlocked; }
_xfer_launch_supervisor_unlocked() {
    local pid
    if [ -n "$SETSID_BIN" ]; then
        "$SETSID_BIN" nohup "${BASH:-/bin/bash}" "$XFER_SELF" __xfer-supervise </dev/null >>"$XFER_RSYNC_LOG" 2>&1 9<&- &
        pid=$!
        _wait_left_group "$pid"
    else
        nohup "${BASH:-/bin/bash}" "$XFER_SELF" __xfer-supervise </dev/null >>"$XFER_RSYNC_LOG" 2>&1 9<&- &
        pid=$!
    fi
    printf '%s\n' "$pid" >"$XFER_PID"
    _kv_write pid "$pid"
}

# Waits, at most ~5 s, until a child started in the background has left this shell's
# process group (or ended). Until its new session is made, a group kill of the caller
# reaches it: the service's unload right after it resumed a copy would end the copy too.
_wait_left_group() {
    local mine group n=0
    mine="$(ps -o pgid= -p "$$" 2>/dev/null)"
    mine="${mine// /}"
    [ -n "$mine" ] || return 0
    while [ "$n" -lt 100 ]; do
        group="$(ps -o pgid= -p "$1" 2>/dev/null)"
        group="${group// /}"
        [ -n "$group" ] && [ "$group" = "$mine" ] || return 0
        n=$((n + 1))
        sleep 0.05
    done
    return 1
}

# One supervisor at a time: each holds this lock for its life (flock on a file that then
# names the holder where the system has flock, else a lock naming its holder). A
# predecessor just told to stop (a pause, then a resume) gets two seconds to let go.
_xfer_supervisor_lock() {
    if [ -n "$FLOCK_BIN" ]; then
        exec 8>>"$XFER_SUP_LOCK" || return 1
        if ! "$FLOCK_BIN" -w 2 8; then
            exec 8>&-
            return 1
        fi
        printf '%s\n' "$$" >"$XFER_SUP_LOCK"
        return 0
    fi
    _pid_lock "$XFER_SUP_LOCK.pid" 3 || return 1
    trap '_pid_unlock "$XFER_SUP_LOCK.pid"' EXIT
}

# The pid of the live supervisor holding the lock; nothing when none does.
_xfer_supervisor_holder() {
    local pid=""
    if [ -n "$FLOCK_BIN" ]; then
        read -r pid <"$XFER_SUP_LOCK" 2>/dev/null
    else
        pid="$(_pid_lock_holder "$XFER_SUP_LOCK.pid")"
    fi
    # A pid the system gave to another process since is no supervisor.
    _pid_alive "$pid" && ps -o args= -p "$pid" 2>/dev/null | grep -q -- '__xfer-supervise' && printf '%s' "$pid"
    return 0
}

# Names the job's supervisor in the pid file and the job: $2, when the pid file names $1
# (or $1 is empty).
_xfer_name_supervisor() {
    [ -n "$2" ] || return 0
    if [ -n "$1" ] && [ "$(head -n 1 "$XFER_PID" 2>/dev/null)" != "$1" ]; then
        return 0
    fi
    printf '%s\n' "$2" >"$XFER_PID"
    _kv_write pid "$2"
}

# Starts the lock and the job under the job files' lock, so two starts never both win.
_xfer_take_mutex() {
    local phase
    _xfer_lock_take && return 0
    phase="$(_kv_get phase)"
    case "$phase" in
    '' | idle | done | failed)
        _xfer_lock_release
        _xfer_lock_take
        return
        ;;
    esac
    return 1
}

cmd_transfer_start() {
    local kind="${1:-transfer}" dest="${2:-}" consent="${3:-}"
    case "$consent" in
    1 | yes | true) ;;
    *)
        echo "Start was not confirmed."
        return 1
        ;;
    esac
    if ! _xfer_dest_usable "$dest"; then
        echo "The destination drive isn't available."
        return 1
    fi
    dest="${dest%/}"
    # The whole start runs under the job files' lock, and the job is written before the lock
    # goes: a second start sees a live job, never a free mutex beside an empty job file.
    _xfer_locked _xfer_start_unlocked "$kind" "$dest"
    case "$?" in
    0) ;;
    2)
        echo "A transfer is already in progress."
        return 1
        ;;
    3)
        echo "The destination can't be used right now."
        return 1
        ;;
    *)
        echo "Couldn't create the destination folder."
        return 1
        ;;
    esac
    log "Transfer ($kind) started: $BASE -> $dest/$(_velm_folder_name)"
    _xfer_launch_supervisor
    echo "Transfer started."
    return 0
}

# The start's work under the lock: 0 started, 2 a transfer runs, 3 the destination is
# refused, 4 its folder could not be made.
_xfer_start_unlocked() {
    local kind="$1" dest="$2" dw uuid_s uuid_d now velm
    _xfer_take_mutex || return 2
    _xfer_preflight "$dest"
    if [ "$C_VERDICT" = block ]; then
        _xfer_lock_release
        return 3
    fi
    velm="$(_velm_folder_name)"
    dw="$dest/$velm"
    if ! mkdir -p "$dw" 2>/dev/null; then
        _xfer_lock_release
        return 4
    fi
    uuid_s="$(_diskutil_field "$NVMe" "Volume UUID")"
    uuid_d="$(_diskutil_field "$dest" "Volume UUID")"
    now="$(isots)"
    # A marker that cannot be written leaves the copy to go ahead, as before; the switch-over
    # checks the destination again.
    _write_drive_marker "$dw/.tandrel-managed" "$uuid_d" "$now" "created_by=transfer" || true
    rm -f "$XFER_KV" "$XFER_PID" "$XFER_RSYNC_PID"
    _kv_write version 1 kind "$kind" phase copying sourceRoot "$NVMe" destRoot "$dest" velmName "$velm" \
        sourceWorking "$BASE" destWorking "$dw" sourceVolumeUUID "$uuid_s" destVolumeUUID "$uuid_d" \
        rsyncBin "${RSYNC_BIN:-}" bytesDone 0 bytesTotal "$(_int_or "$(_du_bytes "$BASE")" 0)" percent 0 \
        rate "" etaSeconds 0 currentFile "" pid 0 startedAt "$now" updatedAt "$now" lastError "" consent 1 \
        resumeCount 0
    return 0
}

cmd_transfer_status() {
    if [ -f "$XFER_JOB" ]; then
        cat "$XFER_JOB"
    else
        printf '{"phase":"idle"}\n'
    fi
    return 0
}

_xfer_signal_supervisor() {
    local pid holder
    pid="$(head -n 1 "$XFER_PID" 2>/dev/null)"
    _pid_alive "$pid" && kill -TERM "$pid" 2>/dev/null
    # The lock's holder too, should the pid file name another one.
    holder="$(_xfer_supervisor_holder)"
    [ -n "$holder" ] && [ "$holder" != "$pid" ] && kill -TERM "$holder" 2>/dev/null
    return 0
}

cmd_transfer_pause() {
    if ! _kv_set_if_phase "copying waitingForDrive" phase paused lastError "Paused." updatedAt "$(isots)"; then
        echo "No transfer is running."
        return 0
    fi
    _xfer_signal_supervisor
    rm -f "$XFER_PID"
    echo "Transfer paused."
    return 0
}

cmd_transfer_resume() {
    local count
    count="$(_int_or "$(_kv_get resumeCount)" 0)"
    if ! _kv_set_if_phase "paused" phase copying lastError "" resumeCount "$((count + 1))" updatedAt "$(isots)"; then
        echo "No paused transfer to resume."
        return 0
    fi
    _xfer_launch_supervisor
    echo "Transfer resumed."
    return 0
}

# Marks the job cancelling when a cancel may end it; XFER_PREV_PHASE keeps the phase it was in.
_xfer_cancel_begin() {
    XFER_PREV_PHASE="$(_kv_get phase)"
    case "$XFER_PREV_PHASE" in '' | idle | done | switching) return 1 ;; esac
    _kv_write phase cancelling updatedAt "$(isots)"
}

# Waits until none of the given pids is alive, at most $1 seconds (a whole number or one
# with a decimal fraction); returns 1 when one still is.
_wait_pids_gone() {
    local bound="$1" whole frac polls n=0 pid alive
    shift
    _is_secs "$bound" || bound=1
    whole="${bound%%.*}"
    frac=""
    case "$bound" in *.*) frac="${bound#*.}" ;; esac
    polls=$((10#${whole:-0} * 20 + 10#${frac:0:1}0 / 5))
    [ "$polls" -gt 0 ] || polls=1
    while :; do
        alive=0
        for pid in "$@"; do
            _pid_alive "$pid" && alive=1
        done
        [ "$alive" -eq 0 ] && return 0
        [ "$n" -ge "$polls" ] && return 1
        n=$((n + 1))
        sleep 0.05
    done
}

# Whether the job's folders are what the job file claims they are: the destination folder
# is the per-Mac folder directly on the destination drive and the source folder lies on the
# source drive, once every link and ".." is resolved. A job file is outside input; nothing
# acts on a path of it that fails this.
_xfer_paths_ok() {
    local sr dr sw dw velm rdr rdw rsr rsw
    sr="$(_kv_get sourceRoot)"
    dr="$(_kv_get destRoot)"
    sw="$(_kv_get sourceWorking)"
    dw="$(_kv_get destWorking)"
    velm="$(_kv_get velmName)"
    case "$velm" in
    VELM-*) ;;
    *) return 1 ;;
    esac
    case "$velm" in */* | *[[:cntrl:]]*) return 1 ;; esac
    _is_abs_clean "$dr" && _is_abs_clean "$dw" && _is_abs_clean "$sr" && _is_abs_clean "$sw" || return 1
    [ "${dw%/}" = "${dr%/}/$velm" ] || return 1
    # A drive that is away has nothing to act on; its paths are checked once they exist.
    if _path_taken "$dw"; then
        rdr="$(_real_path "$dr")"
        rdw="$(_real_path "$dw")"
        [ -n "$rdr" ] && [ "$rdr" != / ] && [ "$rdw" = "$rdr/$velm" ] || return 1
    fi
    if _path_taken "$sw"; then
        rsr="$(_real_path "$sr")"
        rsw="$(_real_path "$sw")"
        case "$rsw" in "${rsr%/}"/?*) ;; *) return 1 ;; esac
        [ "$rsw" != "${rdw:-}" ] || return 1
    fi
    return 0
}

cmd_transfer_cancel() {
    local dw sw kept sup rs
    if [ ! -f "$XFER_KV" ] || ! _xfer_locked _xfer_cancel_begin; then
        echo "No transfer to cancel."
        return 0
    fi
    sup="$(head -n 1 "$XFER_PID" 2>/dev/null)"
    rs="$(head -n 1 "$XFER_RSYNC_PID" 2>/dev/null)"
    _xfer_signal_supervisor
    # The destination is removed only once the copy into it has stopped: waited for, not
    # slept on, within a bound.
    _wait_pids_gone "${VL_XFER_CANCEL_WAIT:-5}" "$sup" "$rs" "$(_xfer_supervisor_holder)"
    dw="$(_kv_get destWorking)"
    sw="$(_kv_get sourceWorking)"
    kept="$(_kv_get keptDestination)"
    rm -f "$XFER_PID" "$XFER_RSYNC_PID"
    if [ "$XFER_PREV_PHASE" = copied ] || [ "$kept" = 1 ]; then
        # From a verified copy on, the application may already have re-pointed links
        # into the destination: deleting it could leave links to nothing.
        kept=1
        log "Transfer cancelled after its copy was verified; the copy stays at $dw"
    elif ! _xfer_paths_ok; then
        log "Transfer cancelled; its job names folders outside its drives, so nothing was removed"
    elif [ -n "$dw" ] && [ "$dw" != "$sw" ] && [ -d "$dw" ] && [ ! -L "$dw" ] && [ -n "$(ls -A "$dw" 2>/dev/null)" ]; then
        "$RM_BIN" -rf -- "$dw" 2>/dev/null
    fi
    _xfer_end phase failed lastError "Transfer cancelled. Your current drive is unchanged." keptDestination "$kept" \
        updatedAt "$(isots)"
    echo "Transfer cancelled."
    return 0
}

# Clears a finished job, so the next job starts from nothing; its outcome is already in the
# application's history. Only a job that is done: any other is still the user's to follow.
_xfer_dismiss_unlocked() {
    [ "$(_kv_get phase)" = done ] || return 1
    rm -f "$XFER_KV" "$XFER_JOB" "$XFER_PID" "$XFER_RSYNC_PID"
}

cmd_transfer_dismiss() {
    if ! _xfer_locked _xfer_dismiss_unlocked; then
        echo "No finished transfer to clear."
        return 0
    fi
    echo "Transfer cleared."
    return 0
}

cmd_transfer_commit() {
    local phase dest out rc
    phase="$(_kv_get phase)"
    dest="$(_kv_get destRoot)"
    if [ "$phase" != copied ] && [ "$phase" != switching ]; then
        echo "Transfer is not ready to finalise."
        return 1
    fi
    if [ -z "$dest" ]; then
        echo "Missing destination."
        return 1
    fi
    if ! _kv_set_if_phase "copied switching" phase switching updatedAt "$(isots)"; then
        echo "Transfer is not ready to finalise."
        return 1
    fi
    out="$(cmd_select_drive "$dest" force 2>&1)"
    rc=$?
    if [ "$rc" -ne 0 ]; then
        # The destination is still verified: back to copied, so the commit can be retried.
        _kv_set phase copied updatedAt "$(isots)"
        printf '%s\n' "$out"
        return 1
    fi
    rm -f "$XFER_PID" "$XFER_RSYNC_PID"
    _xfer_end phase done lastError "" updatedAt "$(isots)"
    echo "Transfer complete. Now using $dest."
    return 0
}

# Folds the copy's progress stream into the job.
_xfer_fold() {
    local fields bytes pct rate eta file
    [ -f "$XFER_PROGRESS" ] || return 0
    fields="$(tail -c 200000 "$XFER_PROGRESS" 2>/dev/null | tr '\r' '\n' | _xfer_fold_fields)"
    [ -n "$fields" ] || return 0
    IFS='	' read -r bytes pct rate eta file <<<"$fields"
    [ "$bytes" = "-" ] && return 0
    [ "$rate" = "-" ] && rate=""
    [ "$file" = "-" ] && file=""
    _kv_set bytesDone "$bytes" percent "$pct" rate "$rate" etaSeconds "$eta" currentFile "$file" updatedAt "$(isots)"
}

# Progress stream on input; one tab-separated line out: bytes, percent, rate,
# ETA seconds, current file ("-" for an empty text). Nothing without a progress line.
_xfer_fold_fields() {
    LC_ALL=C "$AWK" '
        /[0-9]%/ { prog = $0 }
        {
            line = $0
            if (line ~ /^[ \t]*$/) next
            if (line ~ /[0-9]%/) next
            if (index(line, "bytes/sec") || index(line, "total size") || index(line, "sending incremental")) next
            if (line ~ /^sent / || line ~ /^total /) next
            file = line
        }
        END {
            if (prog == "") exit
            n = split(prog, f, /[ \t]+/)
            bytes = ""; pct = ""; rate = ""; eta = 0
            for (i = 1; i <= n; i++) {
                if (f[i] == "") continue
                if (bytes == "") { b = f[i]; gsub(/,/, "", b); bytes = b }
                if (pct == "" && f[i] ~ /%$/) { p = f[i]; sub(/%$/, "", p); pct = p }
                if (rate == "" && f[i] ~ /B\/s$/) rate = f[i]
                if (!etaset && f[i] ~ /^[0-9]+:[0-9][0-9]:[0-9][0-9]$/) {
                    split(f[i], t, ":"); eta = t[1] * 3600 + t[2] * 60 + t[3]; etaset = 1
                }
            }
            if (bytes !~ /^[0-9]+$/) bytes = 0
            if (pct !~ /^[0-9]+$/) pct = 0
            if (rate == "") rate = "-"
            if (file == "") file = "-"
            gsub(/\t/, " ", file)
            printf "%s\t%s\t%s\t%d\t%s\n", bytes, pct, rate, eta, file
        }'
}

# Whether the destination holds everything of the source, by full-content checksums.
_xfer_verify() {
    local rsync="$1" src="$2" dst="$3" out rc
    [ -n "$rsync" ] && [ -d "$src" ] && [ -d "$dst" ] || return 1
    out="$("$rsync" -aHEX --no-inc-recursive --checksum --dry-run --itemize-changes --exclude=/.tandrel-managed \
        "$src/" "$dst/" 2>>"$XFER_RSYNC_LOG")"
    rc=$?
    # A comparison that failed compared nothing: it proves nothing either.
    [ "$rc" -eq 0 ] || return 1
    ! printf '%s\n' "$out" | grep -Eq '^(\*deleting|<|>|c)'
}

_xfer_on_term() {
    local rp
    rp="$(head -n 1 "$XFER_RSYNC_PID" 2>/dev/null)"
    if _pid_alive "$rp"; then
        pkill -TERM -P "$rp" 2>/dev/null
        kill -TERM "$rp" 2>/dev/null
    fi
    exit 0
}

_xfer_supervise() {
    local rsync sw dw sr dr kind rpid rc phase
    load_cfg
    if ! _xfer_supervisor_lock; then
        # Another supervisor runs the job: the pid file names it, not this one.
        _xfer_locked _xfer_name_supervisor "$$" "$(_xfer_supervisor_holder)"
        return 0
    fi
    _xfer_locked _xfer_name_supervisor "" "$$"
    trap _xfer_on_term TERM INT
    rsync="${RSYNC_BIN:-}"
    if [ -z "$rsync" ]; then
        rsync="$(_kv_get rsyncBin)"
        [ -n "$rsync" ] && [ -x "$rsync" ] || rsync=""
    fi
    if [ -z "$rsync" ]; then
        _xfer_end phase failed lastError "A required copy tool (rsync) wasn't found. Install it and try again." \
            updatedAt "$(isots)"
        rm -f "$XFER_PID"
        return 0
    fi
    sw="$(_kv_get sourceWorking)"
    dw="$(_kv_get destWorking)"
    sr="$(_kv_get sourceRoot)"
    dr="$(_kv_get destRoot)"
    kind="$(_kv_get kind)"
    if ! _xfer_paths_ok; then
        _xfer_end phase failed lastError "The transfer's job file is damaged. Your current drive is unchanged." \
            updatedAt "$(isots)"
        rm -f "$XFER_PID"
        return 0
    fi
    if [ ! -d "$sw" ] || [ ! -d "$dw" ] || ! _is_mount_point "$sr" || ! _is_mount_point "$dr"; then
        _kv_set_if_phase "copying" phase waitingForDrive lastError "Waiting for the drive to reconnect." updatedAt "$(isots)"
        rm -f "$XFER_PID"
        return 0
    fi
    _kv_set_if_phase "copying" phase copying lastError "" updatedAt "$(isots)" || {
        rm -f "$XFER_PID"
        return 0
    }
    : >"$XFER_PROGRESS"
    "$rsync" -aHEX --partial --info=progress2 -v --no-inc-recursive --exclude=/.tandrel-managed \
        "$sw/" "$dw/" >"$XFER_PROGRESS" 2>>"$XFER_RSYNC_LOG" 8>&- &
    rpid=$!
    printf '%s\n' "$rpid" >"$XFER_RSYNC_PID"
    # Progress is folded once a second; the end of the copy is seen within a fifth of one.
    # Sleeping in the background keeps the termination handler prompt.
    local n=0 poll
    poll="$(_xfer_poll_secs)"
    while kill -0 "$rpid" 2>/dev/null; do
        [ $((n % 5)) -eq 0 ] && _xfer_fold
        n=$((n + 1))
        sleep "$poll" 8>&- &
        wait $! 2>/dev/null
    done
    wait "$rpid"
    rc=$?
    _xfer_fold
    rm -f "$XFER_RSYNC_PID"
    phase="$(_kv_get phase)"
    case "$phase" in
    paused)
        rm -f "$XFER_PID"
        return 0
        ;;
    cancelling) return 0 ;;
    esac
    # A drive pulled during the copy (open files keep a lazily detached volume
    # writable) waits for it rather than verifying against an empty mount point.
    if [ "$rc" -eq 0 ] && _is_mount_point "$dr" && _is_mount_point "$sr"; then
        _kv_set_if_phase "copying" phase verifying updatedAt "$(isots)" || { rm -f "$XFER_PID"; return 0; }
        if _xfer_verify "$rsync" "$sw" "$dw"; then
            if [ "$kind" = backup ]; then
                _xfer_end_if_phase "verifying" phase done lastError "" updatedAt "$(isots)"
                rm -f "$XFER_PID"
            else
                _kv_set_if_phase "verifying" phase copied lastError "" updatedAt "$(isots)"
                rm -f "$XFER_PID"
            fi
        elif ! _is_mount_point "$dr" || ! _is_mount_point "$sr"; then
            _kv_set_if_phase "verifying" phase waitingForDrive lastError "Waiting for the drive to reconnect." \
                updatedAt "$(isots)"
            rm -f "$XFER_PID"
        else
            _xfer_end_if_phase "verifying" phase failed \
                lastError "The copy couldn't be verified. Your current drive is unchanged." updatedAt "$(isots)"
            rm -f "$XFER_PID"
        fi
        return 0
    fi
    if ! _is_mount_point "$dr" || ! _is_mount_point "$sr"; then
        _kv_set_if_phase "copying" phase waitingForDrive lastError "Waiting for the drive to reconnect." updatedAt "$(isots)"
    elif [ "$rc" -eq 11 ] || tail -c 8192 "$XFER_RSYNC_LOG" 2>/dev/null | grep -qi "no space left"; then
        _xfer_end_if_phase "copying" phase failed lastError "The destination drive ran out of space." \
            updatedAt "$(isots)"
    else
        _kv_set_if_phase "copying" phase waitingForDrive \
            lastError "The copy was interrupted — it will retry automatically." updatedAt "$(isots)"
    fi
    rm -f "$XFER_PID"
    return 0
}

# The loop's look at the job, whole under the job files' lock: two ticks at once resume it once.
_xfer_loop_tick() {
    [ -f "$XFER_KV" ] || return 0
    _xfer_locked _xfer_loop_tick_unlocked
}
_xfer_loop_tick_unlocked() {
    local phase pid sr dr sw dw count
    phase="$(_kv_get phase)"
    case "$phase" in copying | waitingForDrive) ;; *) return 0 ;; esac
    pid="$(head -n 1 "$XFER_PID" 2>/dev/null)"
    [ "$phase" = copying ] && _pid_alive "$pid" && return 0
    [ "$phase" = copying ] && [ -n "$(_xfer_supervisor_holder)" ] && return 0
    sr="$(_kv_get sourceRoot)"
    dr="$(_kv_get destRoot)"
    sw="$(_kv_get sourceWorking)"
    dw="$(_kv_get destWorking)"
    if _is_mount_point "$sr" && _is_mount_point "$dr" && [ -d "$sw" ] && [ -d "$dw" ]; then
        count="$(_int_or "$(_kv_get resumeCount)" 0)"
        if [ "$count" -ge 20 ]; then
            _xfer_end_unlocked phase failed \
                lastError "The transfer kept failing and was stopped. Your current drive is unchanged." \
                updatedAt "$(isots)"
            rm -f "$XFER_PID"
            return 0
        fi
        _kv_write phase copying lastError "" resumeCount "$((count + 1))" updatedAt "$(isots)"
        log "Resuming transfer (attempt $((count + 1)))."
        _xfer_launch_supervisor_unlocked
        return 0
    fi
    _kv_write phase waitingForDrive lastError "Waiting for the drive to reconnect." updatedAt "$(isots)"
    return 0
}

# ---------------------------------------------------------------------------
# Tables and sizes
# ---------------------------------------------------------------------------
# Number of characters of a UTF-8 string, whatever the locale: its bytes less the
# continuation bytes.
_char_len() {
    local n
    n="$(printf '%s' "$1" | LC_ALL=C tr -d '\200-\277' | LC_ALL=C wc -c)"
    printf '%s' "$((n + 0))"
}

# A value padded with blanks to a width in characters: left-aligned (r) or right-aligned (l).
_pad() {
    local side="$1" width="$2" s="$3" n pad=""
    n="$(_char_len "$s")"
    while [ "$n" -lt "$width" ]; do
        pad="$pad "
        n=$((n + 1))
    done
    if [ "$side" = r ]; then printf '%s%s' "$s" "$pad"; else printf '%s%s' "$pad" "$s"; fi
}

_repeat() {
    local n="$1" c="$2" s=""
    while [ "$n" -gt 0 ]; do
        s="$s$c"
        n=$((n - 1))
    done
    printf '%s' "$s"
}

# Like bytes_of, but nothing unless du measured the whole tree.
bytes_of_whole() {
    local out kb
    out="$("$DU_BIN" -sk -- "$1" 2>/dev/null)" || return 1
    kb="$(printf '%s\n' "$out" | "$AWK" 'NR == 1 { print $1 }')"
    _is_uint "$kb" && printf '%s' "$((10#$kb * 1024))"
}

_file_size() {
    if [ "$STAT_FORM" = bsd ]; then
        stat -f %z -- "$1" 2>/dev/null
    else
        stat -c %s -- "$1" 2>/dev/null
    fi
}

# ---------------------------------------------------------------------------
# Storage scan and source discovery
# ---------------------------------------------------------------------------
# Probe table: home-relative folder (or absolute path), label, actionable.
SCAN_PROBES="Library/Application Support/MobileSync/Backup|iOS device backups|true
Library/Containers/com.docker.docker/Data|Docker VM data|true
Library/Developer/CoreSimulator/Devices|Xcode simulator images|true
Library/Developer/Xcode/iOS DeviceSupport|Xcode iOS debug symbols|true
Library/Developer/Xcode/Archives|Xcode release archives|true
Library/Developer/Xcode/DerivedData|Xcode build cache|true
Library/Caches/Homebrew|Homebrew cache|true
Library/Caches/CocoaPods|CocoaPods cache|true
Library/Caches/pip|Pip cache|true
Library/Caches/Yarn|Yarn cache|true
.npm/_cacache|npm cache|true
.pnpm-store|pnpm store|true
.cargo/registry/cache|Cargo registry cache|true
.gradle/caches|Gradle cache|false
Library/Application Support/Claude|Claude app data|true
Library/Application Support/Cursor|Cursor app data|true
Library/Application Support/Code|VS Code app data|true
Library/Application Support/Slack|Slack app data|true
Library/Application Support/discord|Discord app data|true
Library/Application Support/Microsoft Teams|Microsoft Teams app data|true
Library/Application Support/Spotify|Spotify app data|true
Library/Application Support/zoom.us|Zoom app data|true
Library/Application Support/WhatsApp|WhatsApp app data|true
Library/Application Support/Figma Desktop|Figma app data|true
Downloads|Downloads folder|true
Desktop|Desktop folder|true
.Trash|Trash|true
Library/Logs/DiagnosticReports|Diagnostic reports|true
Library/Logs/CrashReporter|Crash reports|true
Library/Caches/com.apple.QuickLook.thumbnailcache|Quick Look cache|true
Library/Mail Downloads|Mail attachment downloads|true
/Applications|Installed apps|false
Library/Photos|Photos library|false
Library/Mail|Mail message store|false
Documents|Documents folder|true"

# A probe's path on this platform in WELL_KNOWN; status 1 when it has none here.
_probe_set() {
    case "$1" in
    /Applications)
        WELL_KNOWN="$APPS_DIR"
        [ -n "$WELL_KNOWN" ]
        ;;
    /*) WELL_KNOWN="$1" ;;
    *) well_known_set "$1" ;;
    esac
}

# A JSON string into a variable; only names with control characters need the full escape.
_json_str_set() {
    local s="$2"
    case "$s" in
    *[[:cntrl:]]* | *[![:print:]]*) s="$(_json_escape "$s")" ;;
    *)
        s="${s//\\/\\\\}"
        s="${s//\"/\\\"}"
        ;;
    esac
    printf -v "$1" '"%s"' "$s"
}

_frame_start() { printf '{"timestamp":"%s","phase":"started"}\n' "$(isots)"; }

cmd_scan() {
    local rel label actionable path bytes qpath qlabel count=0 total=0
    _frame_start
    while IFS='|' read -r rel label actionable; do
        _probe_set "$rel" || continue
        path="$WELL_KNOWN"
        [ -n "$path" ] && [ -e "$path" ] || continue
        bytes="$(bytes_of "$path")"
        [ -n "$bytes" ] || continue
        count=$((count + 1))
        total=$((total + bytes))
        _json_str_set qpath "$path"
        _json_str_set qlabel "$label"
        printf '{"path":%s,"label":%s,"size_bytes":%s,"actionable":%s}\n' "$qpath" "$qlabel" "$bytes" "$actionable"
    done <<<"$SCAN_PROBES"
    printf '{"timestamp":"%s","phase":"done","probed":%s,"total_bytes":%s}\n' "$(isots)" "$count" "$total"
    return 0
}

cmd_discover_sources() {
    local parent d bytes total readable mtime count=0
    _frame_start
    while IFS= read -r parent; do
        [ -n "$parent" ] && [ -d "$parent" ] || continue
        total=0 readable=true
        for d in ${APP_CACHE_SAFE_DIRS[@]+"${APP_CACHE_SAFE_DIRS[@]}"}; do
            [ -n "$d" ] && [ -d "$parent/$d" ] || continue
            bytes="$(bytes_of_whole "$parent/$d")"
            if [ -z "$bytes" ]; then
                readable=false
                continue
            fi
            total=$((total + bytes))
        done
        mtime="$(_int_or "$(_mtime "$parent")" 0)"
        printf '{"path":%s,"label":%s,"bytes":%s,"mtime":%s,"category":"appCache","readable":%s}\n' \
            "$(_json_str "$parent")" "$(_json_str "${parent##*/}")" "$total" "$mtime" "$readable"
        count=$((count + 1))
    done < <(discover_cache_sources)
    printf '{"timestamp":"%s","phase":"done","sources":%s}\n' "$(isots)" "$count"
    return 0
}

# ---------------------------------------------------------------------------
# Reclaim, privacy-permission check and rules preview
# ---------------------------------------------------------------------------
_reclaim_roots() {
    local rel p
    case "$1" in
    devcaches) set -- "Library/Caches/Homebrew" "Library/Caches/CocoaPods" "Library/Caches/pip" \
        "Library/Caches/Yarn" ".npm/_cacache" ".pnpm-store" ".cargo/registry/cache" \
        "Library/Developer/Xcode/DerivedData" ;;
    syslog) set -- "Library/Logs/DiagnosticReports" "Library/Logs/CrashReporter" \
        "Library/Caches/com.apple.QuickLook.thumbnailcache" ;;
    trash) set -- ".Trash" ;;
    *) return 1 ;;
    esac
    for rel in "$@"; do
        p="$(well_known_path "$rel")" && [ -n "$p" ] && printf '%s\n' "$p"
    done
    return 0
}

_reclaim_summary() {
    printf '{"category":"%s","freed_bytes":%s,"items":%s%s}\n' "$1" "$2" "$3" \
        "${4:+,\"skipped\":\"$4\"}"
}

# Whether a freedesktop Trash item was trashed more than 30 days ago, by the DeletionDate
# of its description (local time); an item without a readable one is kept.
_trashed_long_ago() {
    local info="$1" when secs now
    [ -f "$info" ] && [ -r "$info" ] || return 1
    when="$(sed -n 's/^DeletionDate=//p' "$info" 2>/dev/null | head -n 1)"
    printf '%s' "$when" | grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$' || return 1
    secs="$(date -d "${when%%T*} ${when#*T}" +%s 2>/dev/null)"
    _is_uint "$secs" || return 1
    now="$(date +%s)"
    [ $((now - secs)) -gt 2592000 ]
}

# The category walk: mode delete or scan; the summary line carries the skip flag given.
_reclaim_walk() {
    local cat="$1" mode="$2" flag="${3:-}" root entry bytes freed=0 items=0 info
    while IFS= read -r root; do
        [ -d "$root" ] || continue
        while IFS= read -r -d '' entry; do
            if _has_control_char "$entry"; then
                _skip_name "$entry" >&2
                continue
            fi
            case "$entry" in "$root"/?*) ;; *) continue ;; esac
            # On Linux an item's age in the Trash is when it was trashed, not when it last changed.
            if [ "$cat" = trash ] && [ "$STAT_FORM" != bsd ]; then
                _trashed_long_ago "${root%/files}/info/${entry##*/}.trashinfo" || continue
            fi
            is_cloud_path "$entry" && continue
            bytes="$(_int_or "$(bytes_of "$entry")" 0)"
            if [ "$mode" = delete ]; then
                is_open "$entry" && continue
                "$RM_BIN" -rf -- "$entry" 2>/dev/null && [ ! -e "$entry" ] && [ ! -L "$entry" ] || continue
                record_action "reclaim-$cat" "$entry" "-" "$bytes"
                # The freedesktop Trash keeps each item's description beside it.
                if [ "$cat" = trash ] && [ "$STAT_FORM" != bsd ]; then
                    info="${root%/files}/info/${entry##*/}.trashinfo"
                    [ -f "$info" ] && "$RM_BIN" -f -- "$info" 2>/dev/null
                fi
            fi
            freed=$((freed + bytes))
            items=$((items + 1))
        done < <(
            if [ "$cat" = trash ] && [ "$STAT_FORM" = bsd ]; then
                find "$root" -mindepth 1 -maxdepth 1 -mmin +43200 ! -path '*/.timemachine/*' -print0 2>/dev/null
            else
                find "$root" -mindepth 1 -maxdepth 1 ! -path '*/.timemachine/*' -print0 2>/dev/null
            fi
        )
    done < <(_reclaim_roots "$cat")
    _reclaim_summary "$cat" "$freed" "$items" "$flag"
}

cmd_reclaim() {
    local cat="${1:-}"
    case "$cat" in
    devcaches | syslog | trash) ;;
    *)
        echo '{"error":"unknown_category"}'
        return 1
        ;;
    esac
    if [ -e "$PAUSE_FILE" ]; then
        echo '{"error":"paused"}'
        return 1
    fi
    if [ "$cat" = trash ] && [ "$DISABLE_DELETE" = "1" ]; then
        say "reclaim skip — 'never delete personal files' is on: $cat"
        _reclaim_summary trash 0 0 delete_disabled
        return 0
    fi
    new_batch
    say "reclaim: $cat"
    _reclaim_walk "$cat" delete
    _write_last_run reclaim
    return 0
}

cmd_reclaim_scan() {
    local flag=""
    _reclaim_walk devcaches scan
    _reclaim_walk syslog scan
    [ "$DISABLE_DELETE" = "1" ] && flag=delete_disabled
    _reclaim_walk trash scan "$flag"
    return 0
}

_rules_count() {
    local r n=0
    for r in ${RULES[@]+"${RULES[@]}"}; do
        [ -n "$r" ] && n=$((n + 1))
    done
    printf '%s' "$n"
}

_can_list() { ls -1 -- "$1" >/dev/null 2>&1; }

cmd_tcc_check() {
    local r src seen="" status
    if [ "$(_rules_count)" -eq 0 ]; then
        echo "No rules configured."
        return 0
    fi
    echo "Velmora — TCC read-access check"
    _repeat 39 =
    echo
    echo
    echo "The daemon runs from a LaunchAgent and does NOT inherit your"
    echo "Velmora.app FDA grant. macOS gates protected folders"
    echo "behind TCC; without a grant on /bin/bash the daemon can't"
    echo "list them and rules silently no-op."
    echo
    echo "Status  Source path"
    printf '%s  %s\n' "$(_repeat 6 -)" "$(_repeat 60 -)"
    for r in ${RULES[@]+"${RULES[@]}"}; do
        [ -n "$r" ] || continue
        _split_rule "$r"
        src="$R_SRC"
        case "
$seen
" in *"
$src
"*) continue ;;
        esac
        seen="$seen
$src"
        if [ ! -d "$src" ]; then
            status=MISS
        elif _can_list "$src"; then
            status=OK
        else
            status=DENY
        fi
        printf '%s  %s\n' "$(_pad r 6 "$status")" "$src"
    done
    echo
    echo "If you see DENY rows above:"
    echo "  1. Open System Settings → Privacy & Security → Full Disk Access"
    echo "  2. Click +, navigate to /bin/bash, add it, toggle ON"
    echo "  3. Run \`~/.velmora/velmora.sh tcc-check\` again to confirm"
    return 0
}

_preview_row() {
    printf '%s %s %s %s %s\n' "$(_pad r 17 "$1")" "$(_pad r 50 "$2")" "$(_pad "$3" 7 "$4")" \
        "$(_pad l 8 "$5")" "$(_pad l 8 "$6")"
}

# Adds the disk usage of each NUL-separated entry on standard input to P_MATCH and P_BYTES.
_preview_measure() {
    local item b
    while IFS= read -r -d '' item; do
        b="$(_int_or "$(bytes_of "$item")" 0)"
        P_MATCH=$((P_MATCH + 1))
        P_BYTES=$((P_BYTES + b))
    done
}

cmd_rules_preview() {
    local r age ageArg parent name folder item size mib shown
    if [ "$(_rules_count)" -eq 0 ]; then
        echo "No rules configured."
        return 0
    fi
    echo "Velmora — rules preview (dry run, no files moved)"
    _repeat 57 =
    echo
    _preview_row Action Source r Match MB Status
    _preview_row "$(_repeat 17 -)" "$(_repeat 50 -)" r "$(_repeat 7 -)" "$(_repeat 8 -)" "$(_repeat 8 -)"
    for r in ${RULES[@]+"${RULES[@]}"}; do
        [ -n "$r" ] || continue
        _split_rule "$r"
        P_STATUS=OK P_MATCH=0 P_BYTES=0
        age=""
        _is_uint "$R_AGE" && age="$((10#$R_AGE))"
        if [ "$R_ACTION" = app_cache_clean ]; then
            ageArg="${age:-0}"
            [ "$ageArg" -gt 0 ] || ageArg=""
            effective_app_cache_paths
            for parent in ${EFFECTIVE_CACHE_PATHS[@]+"${EFFECTIVE_CACHE_PATHS[@]}"}; do
                [ -d "$parent" ] || continue
                for name in ${APP_CACHE_SAFE_DIRS[@]+"${APP_CACHE_SAFE_DIRS[@]}"}; do
                    [ -n "$name" ] || continue
                    folder="$parent/$name"
                    [ -d "$folder" ] || continue
                    if ! _can_list "$folder"; then
                        P_STATUS=DENY
                        continue
                    fi
                    _preview_measure < <(_entries_older "$folder" "$ageArg")
                done
            done
        elif [ ! -d "$R_SRC" ]; then
            P_STATUS=MISS
        elif ! _can_list "$R_SRC"; then
            P_STATUS=DENY
        elif [ -n "$age" ]; then
            case "$R_ACTION" in
            archive_old | delete_old)
                _preview_measure < <(find "$R_SRC" -mindepth 1 -maxdepth 1 -mtime "+$age" ! -path '*/.timemachine/*' -print0 2>/dev/null)
                ;;
            archive_big)
                mib="$(_int_or "$R_EXTRA" 500)"
                while IFS= read -r -d '' item; do
                    size="$(_int_or "$(_file_size "$item")" 0)"
                    P_MATCH=$((P_MATCH + 1))
                    P_BYTES=$((P_BYTES + size))
                done < <(find "$R_SRC" -mindepth 1 -maxdepth 2 -type f -mtime "+$age" -size "+${mib}M" ! -path '*/.timemachine/*' -print0 2>/dev/null)
                ;;
            esac
        fi
        shown="$R_SRC"
        case "$shown" in
        "$HOME" | "$HOME"/*) shown="~${shown#"$HOME"}" ;;
        esac
        _preview_row "$R_ACTION" "$shown" l "$P_MATCH" "$((P_BYTES / 1024 / 1024))" "$P_STATUS"
    done
    echo
    echo "Status legend: OK = readable; DENY = TCC blocked (grant FDA"
    echo "to /bin/bash); MISS = path doesn't exist on this machine."
    return 0
}

# ---------------------------------------------------------------------------
# Cloud storage optimisation
# ---------------------------------------------------------------------------
_cloud_label() {
    case "$1" in
    GoogleDrive-*) printf 'Google Drive (%s)' "${1#GoogleDrive-}" ;;
    OneDrive-*) printf 'OneDrive (%s)' "${1#OneDrive-}" ;;
    Dropbox*) printf 'Dropbox' ;;
    Box-*) printf 'Box (%s)' "${1#Box-}" ;;
    *) printf '%s' "$1" ;;
    esac
}

cmd_list_cloud_roots() {
    local icloud="$HOME/Library/Mobile Documents/com~apple~CloudDocs" d
    if [ -d "$icloud" ]; then
        printf 'iCloud Drive\t%s\n' "$icloud"
        [ -d "$icloud/Documents" ] && printf 'iCloud · ~/Documents\t%s\n' "$HOME/Documents"
        [ -d "$icloud/Desktop" ] && printf 'iCloud · ~/Desktop\t%s\n' "$HOME/Desktop"
    fi
    if [ -d "$HOME/Library/CloudStorage" ]; then
        while IFS= read -r -d '' d; do
            printf '%s\t%s\n' "$(_cloud_label "${d##*/}")" "$d"
        done < <(find "$HOME/Library/CloudStorage" -mindepth 1 -maxdepth 1 -type d -print0 2>/dev/null | LC_ALL=C sort -z)
    fi
    return 0
}

# Program file of an eviction tool by name; nothing when this platform has none.
_evict_program() {
    case "$1" in
    brctl) printf '%s' "$BRCTL" ;;
    fileproviderctl) printf '%s' "$FILEPROVIDERCTL" ;;
    esac
}

_evict_tool_usable() {
    local p
    p="$(_evict_program "$1")"
    [ -n "$p" ] && [ -f "$p" ] && [ -x "$p" ]
}

# The tool that evicts under a root: brctl, fileproviderctl or nothing (status 1).
eviction_tool_for_path() {
    local p="$1" first second
    case "$p" in
    */Library/Mobile\ Documents/*) first=brctl second=fileproviderctl ;;
    */Library/CloudStorage/*) first=fileproviderctl second=brctl ;;
    "$HOME/Documents" | "$HOME/Documents/"* | "$HOME/Desktop" | "$HOME/Desktop/"*) first=brctl second=fileproviderctl ;;
    *) return 1 ;;
    esac
    if _evict_tool_usable "$first"; then
        printf '%s' "$first"
    elif _evict_tool_usable "$second"; then
        printf '%s' "$second"
    else
        return 1
    fi
}

_EVICT_BRCTL_SUPPORTED="${EVICT_BRCTL_SUPPORTED:-}"
_EVICT_FPCTL_SUPPORTED="${EVICT_FPCTL_SUPPORTED:-}"

_evict_support_probe() {
    local usage
    _evict_tool_usable "$1" || return 1
    # Run without arguments, a tool prints its usage and fails: only the text counts.
    usage="$("$(_evict_program "$1")" 2>&1 </dev/null)"
    printf '%s\n' "$usage" | grep -Eq '^[[:blank:]]*evict([^[:alnum:]_]|$)'
}

# Probes each tool not yet probed, once per process.
probe_eviction_support() {
    case "$_EVICT_BRCTL_SUPPORTED" in
    yes | no) ;;
    *) if _evict_support_probe brctl; then _EVICT_BRCTL_SUPPORTED=yes; else _EVICT_BRCTL_SUPPORTED=no; fi ;;
    esac
    case "$_EVICT_FPCTL_SUPPORTED" in
    yes | no) ;;
    *) if _evict_support_probe fileproviderctl; then _EVICT_FPCTL_SUPPORTED=yes; else _EVICT_FPCTL_SUPPORTED=no; fi ;;
    esac
}

_evict_supported() {
    case "$1" in
    brctl) [ "$_EVICT_BRCTL_SUPPORTED" = yes ] ;;
    fileproviderctl) [ "$_EVICT_FPCTL_SUPPORTED" = yes ] ;;
    *) return 1 ;;
    esac
}

evict_one_file() {
    local tool="$1" file="$2"
    case "$tool" in
    brctl | fileproviderctl) ;;
    *) return 1 ;;
    esac
    _evict_supported "$tool" || return 99
    "$(_evict_program "$tool")" evict "$file" >/dev/null 2>&1
}

_cloud_reset_counters() {
    CLOUD_EVICTED=0 CLOUD_BYTES_FREED=0 CLOUD_ALREADY=0 CLOUD_IN_USE=0 CLOUD_REFUSED=0
}

optimize_cloud_root() {
    local root="$1" tool limit fails=0 file size
    if ! tool="$(eviction_tool_for_path "$root")"; then
        echo "skip (no tool): $root"
        return 0
    fi
    if ! is_cloud_path "$root"; then
        echo "skip (not cloud): $root"
        return 0
    fi
    if [ ! -d "$root" ]; then
        echo "skip (missing): $root"
        return 0
    fi
    probe_eviction_support
    if ! _evict_supported "$tool"; then
        echo "skip ($root): $tool does not advertise an 'evict' subcommand on this macOS version."
        echo "  → To evict manually, right-click the folder in Finder and choose Remove Download."
        return 0
    fi
    limit="$(_int_or "$CLOUD_EVICT_FAIL_BREAKER_LIMIT" 10)"
    while IFS= read -r -d '' file; do
        size="$(_int_or "$(_file_size "$file")" 0)"
        if [ "$size" -eq 0 ] || _is_dataless "$file"; then
            CLOUD_ALREADY=$((CLOUD_ALREADY + 1))
            continue
        fi
        if is_open "$file"; then
            CLOUD_IN_USE=$((CLOUD_IN_USE + 1))
            echo "skip (in use): $file"
            fails=0
            continue
        fi
        if evict_one_file "$tool" "$file"; then
            CLOUD_EVICTED=$((CLOUD_EVICTED + 1))
            CLOUD_BYTES_FREED=$((CLOUD_BYTES_FREED + size))
            echo "evicted: $file ($size bytes)"
            fails=0
        else
            CLOUD_REFUSED=$((CLOUD_REFUSED + 1))
            fails=$((fails + 1))
            if [ "$fails" -ge "$limit" ]; then
                echo "circuit-breaker: $fails consecutive eviction failures — aborting $root."
                echo "  Likely cause: $tool's behaviour changed on this macOS version, or the provider"
                echo "  has restrictions we don't model. Other Free Up Space steps were unaffected."
                return 0
            fi
        fi
    done < <(find "$root" -type f -print0 2>/dev/null)
    return 0
}

cmd_optimize_cloud() {
    local root="${1:-}" tool label path
    if [ -z "$root" ]; then
        echo "usage: velmora optimize-cloud <cloud-root-path>"
        echo
        echo "Available cloud roots on this Mac:"
        while IFS='	' read -r label path; do
            [ -n "$label" ] || continue
            printf '  • %s %s\n' "$(_pad r 30 "$label")" "$path"
        done < <(cmd_list_cloud_roots)
        return 2
    fi
    echo "Optimising cloud storage locally — walking: $root"
    _repeat 40 -
    echo
    if [ ! -d "$root" ]; then
        echo "ERR: not a directory: $root"
        return 2
    fi
    if ! tool="$(eviction_tool_for_path "$root")"; then
        echo "ERR: no eviction tool available for $root"
        printf '%s\n' "$TXT_NO_EVICTION_TOOL"
        return 3
    fi
    echo "Eviction tool: $tool"
    if ! is_cloud_path "$root"; then
        echo "ERR: $root is not under any cloud storage tree — nothing to optimise."
        return 4
    fi
    echo "Started: $(ts)"
    echo
    _cloud_reset_counters
    optimize_cloud_root "$root"
    echo
    _repeat 40 -
    echo
    echo "Finished: $(ts)"
    echo "Evicted:           $CLOUD_EVICTED files"
    echo "Already cloud-only: $CLOUD_ALREADY files"
    echo "Skipped (in use):  $CLOUD_IN_USE files"
    echo "Skipped (other):   $CLOUD_REFUSED files"
    echo "Local space freed: $((CLOUD_BYTES_FREED / 1048576)) MB ($CLOUD_BYTES_FREED bytes)"
    echo
    if [ "$CLOUD_EVICTED" -gt 0 ]; then
        echo "All files remain in the cloud and re-download on demand when opened."
    elif [ "$CLOUD_ALREADY" -gt 0 ]; then
        echo "Nothing to evict — every file under $root is already cloud-only."
    fi
    write_status_json
    return 0
}

# ---------------------------------------------------------------------------
# Free-space run
# ---------------------------------------------------------------------------
LAST_FREE_SPACE_FILE="$STATE_DIR/last-free-space.txt"

# Rows of the current batch: "<move rows> <delete-cache rows> <moved bytes> <cleaned bytes>".
_batch_tally() {
    "$AWK" -F '\t' '
        $1 == "move" { moves++; moved += $4 }
        $1 == "relocate" { moved += $4 }
        $1 == "delete-cache" { cleaned++; cleanedBytes += $4 }
        END { printf "%d %d %.0f %.0f\n", moves, cleaned, moved, cleanedBytes }
    ' "$LAST_BATCH_FILE" 2>/dev/null || echo "0 0 0 0"
}

# Disk usage of a folder in whole GiB; 0 when it cannot be measured.
_usage_gib() {
    local kb=""
    [ -n "$1" ] && kb="$("$DU_BIN" -sk -- "$1" 2>/dev/null | "$AWK" 'NR == 1 { print $1 }')"
    kb="$(_int_or "$kb" 0)"
    printf '%s' "$((kb / 1024 / 1024))"
}

_local_snapshot_count() {
    local out
    out="$("$TMUTIL" listlocalsnapshots / 2>/dev/null)" || {
        printf '0'
        return 0
    }
    printf '%s\n' "$out" | grep -c 'com.apple.TimeMachine'
}

_has_cache_rule() {
    local r
    for r in ${RULES[@]+"${RULES[@]}"}; do
        [ "$(_trim "${r%%|*}")" = app_cache_clean ] && return 0
    done
    return 1
}

_provider_enabled() {
    local item rest="$OPTIMISE_CLOUD_PROVIDERS,"
    while [ -n "$rest" ]; do
        item="${rest%%,*}"
        rest="${rest#*,}"
        [ "$item" = "$1" ] && return 0
    done
    return 1
}

_hint_header_once() {
    [ "$_HINTED" = 1 ] && return 0
    _HINTED=1
    echo
    echo "Want more space? A few places Velmora can't reach automatically:"
}

cmd_free_space() {
    local started finished before_gb before_b after_gb after_b delta_gb delta_b label
    local include=0 n=2 cache_rule=0 step1_cache=0 files_moved=0 caches_cleaned=0 bytes_moved=0 bytes_cleaned=0
    local moves cleaned moved cleanedBytes seen=0 ran=0 rlabel rpath apps_gb docs_gb desk_gb snaps tmp
    started="$(ts)"
    echo "Free Up Space — started at $started"
    _repeat 40 -
    echo
    if [ -e "$PAUSE_FILE" ]; then
        echo "Manager is paused — resume it first to run actions."
        return 1
    fi
    before_gb="$(internal_free_gb)"
    before_b="$(internal_free_bytes)"
    if [ -n "$OPTIMISE_CLOUD_PROVIDERS" ] || [ "$INCLUDE_CLOUD_EVICT" = "1" ]; then
        include=1 n=3
    fi
    _has_cache_rule && cache_rule=1

    echo
    echo "Step 1/$n — Relocating rule-matched paths to NVMe"
    if nvme_ok; then
        new_batch
        run_rules 0 || echo "  (rule run reported a non-zero exit; cache cleanup will still proceed)"
        read -r moves cleaned moved cleanedBytes <<<"$(_batch_tally)"
        files_moved="$moves" caches_cleaned="$cleaned" bytes_moved="$moved" bytes_cleaned="$cleanedBytes"
        [ "$cache_rule" = 1 ] && step1_cache=1
        _write_last_run free-space
    else
        echo "  NVMe not mounted — skipping relocation step."
    fi

    echo
    echo "Step 2/$n — Cleaning app caches"
    if [ "$step1_cache" = 1 ]; then
        if [ "$caches_cleaned" -gt 0 ]; then
            echo "  (Already cleaned by the app_cache_clean rule in Step 1 — skipping.)"
        else
            echo "  (Step 1's app_cache_clean rule honoured the age floor — nothing eligible. Skipping fallback to preserve your settings.)"
        fi
    else
        new_batch
        clean_app_caches 0 0
        read -r moves cleaned moved cleanedBytes <<<"$(_batch_tally)"
        caches_cleaned="$cleaned"
        bytes_cleaned="$("$AWK" -v a="$bytes_cleaned" -v b="$cleanedBytes" 'BEGIN { printf "%.0f", a + b }')"
    fi

    _cloud_reset_counters
    if [ "$include" = 1 ]; then
        echo
        echo "Step 3/$n — Optimising cloud storage locally"
        if [ -n "$OPTIMISE_CLOUD_PROVIDERS" ]; then
            echo "  Providers enabled: $OPTIMISE_CLOUD_PROVIDERS"
        else
            echo "  Providers enabled: (all detected — legacy INCLUDE_CLOUD_EVICT=1)"
        fi
        while IFS='	' read -r rlabel rpath; do
            [ -n "$rpath" ] && [ -d "$rpath" ] || continue
            seen=$((seen + 1))
            if [ -n "$OPTIMISE_CLOUD_PROVIDERS" ] && ! _provider_enabled "$rlabel"; then
                echo
                echo "  ─ $rlabel  (disabled in Preferences — skipped)"
                continue
            fi
            ran=$((ran + 1))
            echo
            echo "  ─ $rlabel"
            optimize_cloud_root "$rpath"
        done < <(cmd_list_cloud_roots)
        if [ "$seen" -eq 0 ]; then
            echo "  No cloud storage providers detected — skipping."
        elif [ "$ran" -eq 0 ]; then
            echo "  No enabled providers matched any detected cloud root — skipping."
        fi
    fi

    after_gb="$(internal_free_gb)"
    after_b="$(internal_free_bytes)"
    delta_gb=$((after_gb - before_gb))
    delta_b="$("$AWK" -v a="$after_b" -v b="$before_b" 'BEGIN { printf "%.0f", a - b }')"
    if [ "$delta_gb" -gt 0 ]; then
        label="+$delta_gb"
    elif [ "$delta_gb" -lt 0 ]; then
        label="$delta_gb"
    else
        label="±0"
    fi
    apps_gb="$(_usage_gib "$APPS_DIR")"
    docs_gb="$(_usage_gib "$(well_known_path Documents)")"
    desk_gb="$(_usage_gib "$(well_known_path Desktop)")"
    snaps="$(_int_or "$(_local_snapshot_count)" 0)"
    finished="$(ts)"

    echo
    _repeat 40 -
    echo
    echo "Free Up Space — finished at $finished"
    echo "  Internal free: $before_gb GB → $after_gb GB  (Δ $label GB)"
    echo "  Files relocated to NVMe: $files_moved"
    echo "  App caches cleaned: $caches_cleaned"
    [ "$include" = 1 ] &&
        echo "  Cloud files evicted locally: $CLOUD_EVICTED  (≈ $((CLOUD_BYTES_FREED / 1048576)) MB freed)"
    if [ "$files_moved" -eq 0 ] && [ "$caches_cleaned" -eq 0 ] && [ "$CLOUD_EVICTED" -eq 0 ]; then
        echo
        echo "  Nothing to do — your system was already optimized."
        if [ "$include" = 1 ]; then
            echo "  (Your rules matched no eligible files, no app caches needed cleanup,"
            echo "   and no cloud files were downloaded locally.)"
        else
            echo "  (Your rules matched no eligible files, and no app caches"
            echo "   needed cleanup.)"
        fi
    fi

    _HINTED=0
    if [ "$apps_gb" -ge 30 ]; then
        _hint_header_once
        echo "  • /Applications uses $apps_gb GB — open Velmora → Apps to relocate large apps to NVMe."
    fi
    if [ "$docs_gb" -ge 30 ]; then
        _hint_header_once
        echo "  • Documents uses $docs_gb GB. Two ways to reclaim it:"
        echo "      a) Open Velmora → Tier, navigate left to ~/Documents,"
        echo "         right to the per-Mac folder on NVMe, pair the panes, and move large"
        echo "         subfolders to NVMe. The original location keeps working via"
        echo "         a symlink. Best for local working sets, project archives, etc."
        echo "      b) If your Documents are iCloud-synced (Desktop & Documents toggle"
        echo "         in System Settings → Apple Account → iCloud Drive), toggle"
        echo "         \"Optimise Mac Storage\" on. macOS will evict downloaded copies"
        echo "         the next time space pressure rises. NOTE: Velmora can't"
        echo "         do this automatically — macOS 14+ removed the brctl evict"
        echo "         subcommand the daemon used to drive."
    fi
    if [ "$snaps" -ge 5 ]; then
        _hint_header_once
        echo "  • $snaps APFS local snapshots present (often the bulk of System Data)."
        echo "    Run:  sudo tmutil thinlocalsnapshots / 999999999999 4"
        echo "    to thin every snapshot older than 4 hours."
    fi

    mkdir -p "$STATE_DIR" 2>/dev/null
    tmp="$LAST_FREE_SPACE_FILE.tmp.$$"
    {
        echo "started_at=$started"
        echo "finished_at=$finished"
        echo "before_free_gb=$before_gb"
        echo "after_free_gb=$after_gb"
        echo "delta_gb=$delta_gb"
        echo "before_free_bytes=$before_b"
        echo "after_free_bytes=$after_b"
        echo "delta_bytes=$delta_b"
        echo "files_moved=$files_moved"
        echo "caches_cleaned=$caches_cleaned"
        echo "bytes_moved=$bytes_moved"
        echo "bytes_cleaned=$bytes_cleaned"
        echo "cloud_evicted=$CLOUD_EVICTED"
        echo "cloud_bytes_freed=$CLOUD_BYTES_FREED"
        echo "include_cloud_evict=$include"
        echo "apps_gb=$apps_gb"
        echo "documents_gb=$docs_gb"
        echo "desktop_gb=$desk_gb"
        echo "apfs_snapshot_count=$snaps"
        echo "user_has_cache_rule=$cache_rule"
    } >"$tmp" && mv -f -- "$tmp" "$LAST_FREE_SPACE_FILE"
    write_status_json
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
    validate)
        load_cfg
        cmd_validate
        ;;
    actions) cmd_actions "${1:-50}" ;;
    rollback) _run_locked cmd_rollback "${1:-}" ;;
    move-dir) cmd_move_dir "${1:-}" ;;
    watch)
        load_cfg
        cmd_watch
        ;;
    dry-run)
        load_cfg
        cmd_dryrun
        ;;
    relocate-now)
        load_cfg
        _run_locked cmd_relocate
        ;;
    clean-app-caches)
        load_cfg
        _run_locked cmd_clean_app
        ;;
    snapshot)
        load_cfg
        cmd_snapshot
        ;;
    backup-self)
        load_cfg
        cmd_backup_self
        ;;
    nvme-info)
        load_cfg
        cmd_nvme_info
        ;;
    list-drives)
        load_cfg
        cmd_list_drives
        ;;
    assess)
        load_cfg
        cmd_assess "${1:-}"
        ;;
    benchmark)
        load_cfg
        cmd_benchmark "${1:-}"
        ;;
    select-drive)
        load_cfg
        cmd_select_drive "${1:-}" "${2:-}"
        ;;
    recover)
        load_cfg
        cmd_recover
        ;;
    show-in-finder)
        load_cfg
        cmd_show_in_finder
        ;;
    eject-nvme)
        load_cfg
        cmd_eject
        ;;
    transfer-check)
        load_cfg
        cmd_transfer_check "${1:-}"
        ;;
    transfer-start)
        load_cfg
        cmd_transfer_start "${1:-transfer}" "${2:-}" "${3:-}"
        ;;
    transfer-status) cmd_transfer_status ;;
    transfer-pause) cmd_transfer_pause ;;
    transfer-resume)
        load_cfg
        cmd_transfer_resume
        ;;
    transfer-cancel) cmd_transfer_cancel ;;
    transfer-dismiss) cmd_transfer_dismiss ;;
    transfer-commit)
        load_cfg
        cmd_transfer_commit
        ;;
    __xfer-supervise) _xfer_supervise ;;
    scan-storage)
        load_cfg
        cmd_scan
        ;;
    discover-sources)
        load_cfg
        cmd_discover_sources
        ;;
    reclaim)
        load_cfg
        cmd_reclaim "${1:-}"
        ;;
    reclaim-scan)
        load_cfg
        cmd_reclaim_scan
        ;;
    tcc-check)
        load_cfg
        cmd_tcc_check
        ;;
    rules-preview)
        load_cfg
        cmd_rules_preview
        ;;
    list-cloud-roots) cmd_list_cloud_roots ;;
    optimize-cloud | optimize-icloud)
        load_cfg
        cmd_optimize_cloud "${1:-}"
        ;;
    free-space)
        load_cfg
        _run_locked cmd_free_space
        ;;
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
