# velmora.sh, continued: the build joins Scripts/velmora/*.sh in name order.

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
        read -r pid 2>/dev/null <"$XFER_SUP_LOCK"
    else
        pid="$(_pid_lock_holder "$XFER_SUP_LOCK.pid")"
    fi
    # A pid the system gave to another process since is no supervisor.
    _xfer_is_supervisor "$pid" && printf '%s' "$((10#$pid))"
    return 0
}

# Whether $1 is a live supervisor of this home's transfer. A pid file that a supervisor left
# when it ended may name another process by now: another home's supervisor too, where /proc
# shows the environment a process started with.
_xfer_is_supervisor() {
    _pid_alive "$1" && ps -o args= -p "$((10#$1))" 2>/dev/null | grep -q -- '__xfer-supervise' || return 1
    [ -d /proc/self ] || return 0
    { tr '\0' '\n' <"/proc/$((10#$1))/environ"; } 2>/dev/null | grep -qxF -- "HOME=$HOME"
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
    _xfer_is_supervisor "$pid" && kill -TERM "$((10#$pid))" 2>/dev/null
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

# The copy is this supervisor's own child (rpid of _xfer_supervise, whose run the trap
# interrupts): signalled only while its parent is still this shell, never by a pid file that an
# earlier supervisor may have left naming a process that has its pid by now.
_xfer_on_term() {
    local rp="${rpid:-}" parent
    if _pid_alive "$rp"; then
        parent="$(ps -o ppid= -p "$rp" 2>/dev/null)"
        if [ "${parent// /}" = "$$" ]; then
            pkill -TERM -P "$rp" 2>/dev/null
            kill -TERM "$rp" 2>/dev/null
        fi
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
    rpid=""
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
