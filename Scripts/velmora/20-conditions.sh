# velmora.sh, continued: the build joins Scripts/velmora/*.sh in name order.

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
# lsof run by perl, its parent, for at most ARGV[0] seconds; exits with lsof's status, or
# above 128 when lsof was killed or its end could not be seen. The kill goes only to a child
# not yet reaped (waitpid with WNOHANG, 1 on Linux and macOS, says it is still there), so its
# pid is still lsof's: a pid reused by another process after lsof ended is never signalled.
_LSOF_WATCH='
my $limit = shift;
my $pid = fork;
exit 254 unless defined $pid;
if (!$pid) { exec { $ARGV[0] } @ARGV; exit 127 }
my $status;
eval {
    local $SIG{ALRM} = sub { die "limit\n" };
    alarm $limit;
    my $r = waitpid($pid, 0);
    alarm 0;
    $status = $? if $r == $pid;
};
alarm 0;
if (!defined $status) {
    my $r = waitpid($pid, 1);
    exit 255 if $r != 0;
    kill 9, $pid;
    waitpid($pid, 0);
    exit 137;
}
exit($status & 127 ? 128 + ($status & 127) : $status >> 8);
'

# In use unless lsof finished within 3 seconds, printed nothing and said "no such file
# open" with status 1: a hang, a kill or a missing lsof (or perl) count as in use. Tests
# give lsof longer (VL_LSOF_LIMIT_SECS) where it scans beside a loaded machine's other work.
is_open() {
    local p="${1:-}" out limit=3
    [ -n "$p" ] || return 0
    case "$LSOF" in
    /*) [ -x "$LSOF" ] || return 0 ;;
    *) command -v "$LSOF" >/dev/null 2>&1 || return 0 ;;
    esac
    case "$LSOF_LIMIT_PRESET" in
    '' | *[!0-9]*) ;;
    *) [ "$((10#$LSOF_LIMIT_PRESET))" -gt 0 ] && limit="$((10#$LSOF_LIMIT_PRESET))" ;;
    esac
    out="$(
        "$PERL" -e "$_LSOF_WATCH" -- "$limit" "$LSOF" -- "$p" 2>/dev/null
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
    _under_sync_client_root "$p" "$real" && return 0
    _is_dataless "$p" && return 0
    return 1
}

_SYNC_CLIENT_ROOTS_READ=0
_SYNC_CLIENT_ROOTS=""

# Whether either path is one of the Linux sync clients' folders that list-cloud-roots names,
# or lies inside one; the folders are looked up once per process.
_under_sync_client_root() {
    local root line tab=$'\t'
    if [ "$_SYNC_CLIENT_ROOTS_READ" = 0 ]; then
        _SYNC_CLIENT_ROOTS="$(_list_sync_client_roots | while IFS= read -r line; do printf '%s\n' "${line#*"$tab"}"; done)"
        _SYNC_CLIENT_ROOTS_READ=1
    fi
    [ -n "$_SYNC_CLIENT_ROOTS" ] || return 1
    while IFS= read -r root; do
        [ -n "$root" ] || continue
        case "$1" in "$root" | "$root"/*) return 0 ;; esac
        [ -n "$2" ] || continue
        case "$2" in "$root" | "$root"/*) return 0 ;; esac
    done <<EOF_ROOTS
$_SYNC_CLIENT_ROOTS
EOF_ROOTS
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
