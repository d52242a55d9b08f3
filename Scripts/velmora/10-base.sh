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
    # The bundle's walk gives du -sk's figures with several folders in flight; du without it.
    if command -v velmora-du >/dev/null 2>&1; then _p_du=velmora-du; else _p_du=du; fi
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
# Tests lengthen the in-use probe's limit on lsof (whole seconds; the product's is 3).
LSOF_LIMIT_PRESET="${VL_LSOF_LIMIT_SECS:-}"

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
