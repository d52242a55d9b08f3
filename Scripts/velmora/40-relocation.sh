# velmora.sh, continued: the build joins Scripts/velmora/*.sh in name order.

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
    # Doubled and trailing slashes name the same folder: without them its last part is its
    # name, never an empty one that would send the copy to a hidden name in Relocated.
    while [ "${src#*//}" != "$src" ]; do
        src="${src%%//*}/${src#*//}"
    done
    [ "$src" = / ] || src="${src%/}"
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
