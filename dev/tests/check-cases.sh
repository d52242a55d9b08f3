# Sourced by the tests of the source checks: each case writes a small tree under $work, runs
# $check on it and expects a pass, or a failure whose output holds every text given.
# The sourcing script sets check; this file sets work (removed on exit) and failures.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The interpreter behind python3, found once: a version manager's shim on PATH costs
# seconds at every start.
VELMORA_PYTHON="$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null)" || VELMORA_PYTHON=""
export VELMORA_PYTHON="${VELMORA_PYTHON:-python3}"
failures=0

# put <tree> <path> <text>
put() {
    mkdir -p "$(dirname "$1/$2")"
    printf '%s\n' "$3" >"$1/$2"
}

# expect <case> pass|fail [text…]; the tree is $work/<case>
expect() {
    local name="$1" want="$2"
    shift 2
    local output status=0
    output="$("$check" "$work/$name" 2>&1)" || status=$?
    if [ "$want" = pass ] && [ "$status" -ne 0 ]; then
        echo "FAIL $name: expected a pass, got $status: $output"
        failures=$((failures + 1))
        return
    fi
    if [ "$want" = fail ] && [ "$status" -eq 0 ]; then
        echo "FAIL $name: expected a failure: $output"
        failures=$((failures + 1))
        return
    fi
    local text
    for text in "$@"; do
        case "$output" in
        *"$text"*) ;;
        *)
            echo "FAIL $name: output does not hold '$text': $output"
            failures=$((failures + 1))
            ;;
        esac
    done
    echo "ok   $name"
}

# Ends the test: fails when a case did.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures case(s) failed"
        exit 1
    fi
}
