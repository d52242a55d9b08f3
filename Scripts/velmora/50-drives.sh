# velmora.sh, continued: the build joins Scripts/velmora/*.sh in name order.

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
