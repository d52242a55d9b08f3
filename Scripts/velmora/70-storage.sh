# velmora.sh, continued: the build joins Scripts/velmora/*.sh in name order.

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

# Whether the folder $1 already lives on the drive whose paths begin with one of the further
# arguments: it is itself a link there, or its content is links there, all of it or all but a
# tenth by bytes (a file saved since the move stays here). Moving it again frees nothing.
_relocated_to_drive() {
    "$PERL" -MFile::Find -e '
        my ($root, @drives) = @ARGV;
        my ($here, $there, $links) = (0, 0, 0);
        sub into { my $t = readlink $_[0]; return 0 unless defined $t;
            for my $d (@drives) { return 1 if index($t, "$d/") == 0 } return 0 }
        sub blocks { my @s = @_; return @s ? $s[12] * 512 : 0 }
        sub content { my $p = shift; return blocks(stat $p) unless -d $p; my $n = 0;
            find({ no_chdir => 1, wanted => sub { my @s = lstat $_; $n += blocks(@s) if @s && !-d _ && !-l _ } }, $p);
            return $n }
        find({ no_chdir => 1, wanted => sub {
            my @s = lstat $_ or return;
            if (-l _) { if (into($_)) { $links++; $there += content($_) } return }
            $here += blocks(@s) unless -d _;
        } }, $root);
        exit($links && ($here == 0 || $there >= 9 * $here) ? 0 : 1);
    ' -- "$@" 2>/dev/null
}

cmd_scan() {
    local rel label actionable path bytes qpath qlabel count=0 total=0 drive real
    local -a drives=()
    # Links name the drive as the configuration does or by its real path.
    drive="${NVMe%/}"
    if [ -n "$drive" ]; then
        drives=("$drive")
        real="$(_real_path "$drive")"
        [ -n "$real" ] && [ "$real" != "$drive" ] && [ "$real" != / ] && drives+=("$real")
    fi
    _frame_start
    while IFS='|' read -r rel label actionable; do
        _probe_set "$rel" || continue
        path="$WELL_KNOWN"
        [ -n "$path" ] && [ -e "$path" ] || continue
        bytes="$(bytes_of "$path")"
        [ -n "$bytes" ] || continue
        if [ "$actionable" = true ] && [ ${#drives[@]} -gt 0 ] && _relocated_to_drive "$path" "${drives[@]}"; then
            actionable=false
        fi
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
    _list_sync_client_roots
    return 0
}

# The folders the user's settings of a sync client name, one a line: Dropbox's info.json
# ("path" of each account).
_dropbox_configured_roots() {
    [ -f "$HOME/.dropbox/info.json" ] || return 0
    "$PERL" -MJSON::PP -0777 -ne '
        my $info = eval { JSON::PP::decode_json($_) };
        exit 0 unless ref $info eq "HASH";
        for my $account (sort keys %$info) {
            my $path = ref $info->{$account} eq "HASH" ? $info->{$account}{path} : undef;
            print "$path\n" if defined $path && !ref $path && $path !~ /[\n\r\t]/;
        }' "$HOME/.dropbox/info.json" 2>/dev/null
}

# Nextcloud's and ownCloud's desktop clients: each synced folder's localPath in their .cfg.
_qt_client_configured_roots() {
    [ -f "$1" ] || return 0
    "$AWK" '
        /^[0-9]+\\Folders[A-Za-z]*\\[0-9]+\\localPath=/ {
            value = substr($0, index($0, "=") + 1)
            if (value ~ /^".*"$/) value = substr(value, 2, length(value) - 2)
            print value
        }' "$1" 2>/dev/null
}

# The OneDrive client's sync_dir, "~" written out.
_onedrive_configured_roots() {
    local value
    [ -f "$HOME/.config/onedrive/config" ] || return 0
    value="$("$AWK" -F= '/^[[:blank:]]*sync_dir[[:blank:]]*=/ {
        value = substr($0, index($0, "=") + 1)
        gsub(/^[[:blank:]]+|[[:blank:]]+$/, "", value)
        if (value ~ /^".*"$/) value = substr(value, 2, length(value) - 2)
        print value; exit
    }' "$HOME/.config/onedrive/config" 2>/dev/null)"
    case "$value" in
    "~") value="$HOME" ;;
    "~/"*) value="$HOME/${value#"~/"}" ;;
    esac
    [ -n "$value" ] && printf '%s\n' "$value"
}

# The Linux sync clients' folders: for each client, the folder its settings name, then the one
# it makes by default. Listed when it is a folder, once, with trailing slashes dropped.
_list_sync_client_roots() {
    local seen=$'\n' label default path
    while IFS=$'\t' read -r label default; do
        while IFS= read -r path; do
            # Relative, or a tab that would split the line: not a root.
            case "$path" in
            *$'\t'* | [!/]* | "") continue ;;
            esac
            while [ "${#path}" -gt 1 ] && [ "${path%/}" != "$path" ]; do path="${path%/}"; done
            [ -d "$path" ] || continue
            case "$seen" in
            *$'\n'"$path"$'\n'*) continue ;;
            esac
            seen="$seen$path"$'\n'
            printf '%s\t%s\n' "$label" "$path"
        done < <(
            case "$label" in
            Dropbox) _dropbox_configured_roots ;;
            Nextcloud) _qt_client_configured_roots "$HOME/.config/Nextcloud/nextcloud.cfg" ;;
            ownCloud) _qt_client_configured_roots "$HOME/.config/ownCloud/owncloud.cfg" ;;
            OneDrive) _onedrive_configured_roots ;;
            esac
            printf '%s\n' "$HOME/$default"
        )
    done <<'CLIENTS'
Dropbox	Dropbox
Nextcloud	Nextcloud
ownCloud	ownCloud
OneDrive	OneDrive
MEGA	MEGA
pCloud Drive	pCloudDrive
Seafile	Seafile
CLIENTS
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
