# velmora.sh, continued: the build joins Scripts/velmora/*.sh in name order.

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
