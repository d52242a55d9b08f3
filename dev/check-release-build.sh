#!/usr/bin/env bash
# Builds the tree as a user would (test hooks off; Release unless RELEASE_BUILD_TYPE says
# otherwise) into $RELEASE_BUILD_DIR (default build-release/) and checks what it made: the
# bundle with its programs, stand-ins and scripts, and velmora-tool; no test, benchmark or
# hook. The test command passes the test build's type, so that the compiler cache serves
# every object the hooks do not change.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${RELEASE_BUILD_DIR:-$root/build-release}"
start=$(date +%s)
BUILD_DIR="$out" BUILD_TYPE="${RELEASE_BUILD_TYPE:-Release}" VELMORA_TEST_BUILD=OFF "$root/dev/build.sh"

failed=0
fail() {
    echo "release build: $*" >&2
    failed=1
}
contents="$out/Velmora.app/Contents"
for program in MacOS/Velmora Resources/bin/ravelind; do
    [ -x "$contents/$program" ] || fail "no $program in the bundle"
done
[ -x "$out/bin/velmora-tool" ] || fail "no velmora-tool"
for tool in "$root"/platform/tools/*/CMakeLists.txt; do
    name="$(basename "$(dirname "$tool")")"
    [ -x "$contents/Resources/tools/$name" ] || fail "no stand-in $name in the bundle"
done
[ -f "$contents/Resources/Scripts/velmora.sh" ] || fail "no service script in the bundle"
[ -f "$contents/Info.plist" ] || fail "no Info.plist in the bundle"

# Tests and benchmarks stay out of a user's build.
if [ -n "$(find "$out" -type f -perm -u+x \( -name 'test_*' -o -name 'bench_*' -o -name 'p2p-peer' \) -print -quit)" ]; then
    fail "test or benchmark programs were built: $(find "$out" -type f -perm -u+x \( -name 'test_*' -o -name 'bench_*' -o -name 'p2p-peer' \) | head -3)"
fi
# No hook's setter may reach the programs, nor the shared libraries a Debug build links them to.
for program in "$contents/MacOS/Velmora" "$contents/Resources/bin/ravelind" "$out/bin/velmora-tool" \
        $(find "$out" -name 'lib*.so' -type f); do
    [ -x "$program" ] || continue
    hooks="$(nm -C "$program" 2>/dev/null | grep -E 'ForTesting|BeforeRenameHook' | head -3 || true)"
    [ -z "$hooks" ] || fail "$(basename "$program") holds test hooks: $hooks"
done
grep -q '^VELMORA_TEST_BUILD:BOOL=OFF$' "$out/CMakeCache.txt" || fail "the release tree was configured with test hooks"

echo "release build check took $(($(date +%s) - start)) s"
exit $failed
