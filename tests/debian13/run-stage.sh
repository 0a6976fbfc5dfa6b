#!/bin/bash
# The tests on Debian 13 with its Wine 10, in the root of make-root.sh (see in-root.sh): builds
# with the preset QUORVANE_PRESET (default `dev`) in build-trixie/, runs the Linux and Wine tests,
# then the 32-bit prefix's (label wine32). As root without /run/user/0, as CI runs. Each stage
# prints its time: "== Debian 13 <stage>: <n> s".
#
#   tests/debian13/run-stage.sh           every stage
#   tests/debian13/run-stage.sh -R REGEX  the build, then only the tests that match
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
preset=${QUORVANE_PRESET:-dev}

if [ -z "${QUORVANE_IN_DEBIAN13:-}" ]; then
    start=$SECONDS
    "$here/make-root.sh" >/dev/null
    echo "== Debian 13 root: $((SECONDS - start)) s"
    exec "$here/in-root.sh" env QUORVANE_IN_DEBIAN13=1 QUORVANE_PRESET="$preset" "$0" "$@"
fi

stage_start=$SECONDS
stage_done() {
    echo "== Debian 13 $1: $((SECONDS - stage_start)) s"
    stage_start=$SECONDS
}

echo "Debian $(cat /etc/debian_version), $(wine --version), $(nproc) cores, uid $(id -u)," \
    "/run/user/$(id -u) $([ -d "/run/user/$(id -u)" ] && echo present || echo missing)"
build=build-trixie
nice -n 5 cmake --preset "$preset" -B "$build" >/dev/null
# A target that does not build fails the stage, but the tests of the others still run.
status=0
nice -n 5 cmake --build "$build" -j"$(nproc)" -- -k 0 || status=1
stage_done "build (preset $preset)"

if [ "${1:-}" = -R ]; then
    nice -n 5 ctest --test-dir "$build" --output-on-failure -R "$2" || status=1
    stage_done "tests matching $2"
    exit $status
fi
nice -n 5 ctest --test-dir "$build" --output-on-failure -LE 'wine|wine32|windows' || status=1
stage_done "Linux tests"
nice -n 5 ctest --test-dir "$build" --output-on-failure -L wine -LE wine32 || status=1
stage_done "Wine tests"
nice -n 5 ctest --test-dir "$build" --output-on-failure -L wine32 || status=1
grep -h '^booted a win32 prefix' "$build/Testing/Temporary/LastTest.log" || true
stage_done "32-bit prefix (label wine32)"
exit $status
