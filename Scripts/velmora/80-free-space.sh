# velmora.sh, continued: the build joins Scripts/velmora/*.sh in name order.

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
