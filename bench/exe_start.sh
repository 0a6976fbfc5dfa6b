#!/usr/bin/env bash
# How long Quorvane.exe takes under Wine until its window is mapped, against a bare Qt window built
# with the same static Qt and flags (bench/bare_window.cpp). Prints each run, both medians and the
# ratio of the medians. Not a test: the figures depend on the machine and are judged by nobody.
#   bench/exe_start.sh [RUNS [BUILD_FOLDER]]   (default: 10 runs each, build-windows)
#
# Both run on an X server of their own, in one scratch prefix booted first, whose server is kept
# running between the runs (wineserver -p): Wine's own start, that of a process in a running
# prefix, is in both alike. They take turns, the first of each pair alternating, so that a load
# that comes and goes falls on both. Each starts from a folder of its own on C:, Quorvane.exe with
# a settings file as users have one; a first start of each is not counted (it seeds the settings
# file's server database and fills the caches), so every counted start reads the same file.
#
# The end of a start is the MapNotify of the program's top-level window, seen by an X client
# listening on the root window (xev): Wine maps the window in ShowWindow, which Qt calls from
# show(), once the window has been built. It is an event of the X server, the same for both
# programs, needs nothing in either, and has no polling interval (xdotool search --sync polls
# every half second). Qt paints the window right after, on the first turn of the event loop.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${QUORVANE_EXE_START_OWN_DISPLAY:-}" ]; then
    export QUORVANE_EXE_START_OWN_DISPLAY=1
    exec "$root/tests/windows/with_xvfb.sh" "$0" "$@"
fi
. "$root/tests/windows/wine_program.sh"

runs=${1:-10}
build=$(cd "${2:-$root/build-windows}" && pwd)
quorvane_exe=$build/app/quorvane.exe
bare_exe=$build/bench/bare_window.exe
for exe in "$quorvane_exe" "$bare_exe"; do
    [ -f "$exe" ] || { echo "$exe is missing: build it with ./build.sh windows and --target bare_window" >&2; exit 1; }
done

work=$build/exe_start
rm -rf "$work"
mkdir -p "$work"
use_scratch_prefix "$work/prefix"
program=
cleanup() {
    [ -z "$program" ] || kill -KILL "$program" 2>/dev/null || true
    [ -z "${XEV_PID:-}" ] || kill "$XEV_PID" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

boot_prefix
wineserver -w
quorvane_folder=$WINEPREFIX/drive_c/Quorvane
bare_folder=$WINEPREFIX/drive_c/Bare
mkdir -p "$quorvane_folder" "$bare_folder"
cp "$quorvane_exe" "$quorvane_folder/Quorvane.exe"
cp "$bare_exe" "$bare_folder/bare_window.exe"
write_sample_settings "$quorvane_folder/Quorvane.ini"
wineserver -p

coproc XEV { exec stdbuf -oL xev -root -event substructure; }
sleep 1

# start FOLDER PROGRAM TITLE_PATTERN: starts the program, sets elapsed to the milliseconds until a
# window whose title matches is mapped and cpu to the program's processor time until then (stopped
# there, so that what it does next is not counted), and kills it.
elapsed= cpu=
ticks=$(getconf CLK_TCK)
start() {
    local folder=$1 exe=$2 title=$3 line mapped shown started deadline stat
    started=$EPOCHREALTIME
    (cd "$folder" && exec wine "$exe") >/dev/null 2>&1 &
    program=$!
    deadline=$((SECONDS + 120))
    shown=
    while [ -z "$shown" ] && [ $SECONDS -lt $deadline ] && read -r -t $((deadline - SECONDS)) line <&"${XEV[0]}"; do
        [[ $line == MapNotify* ]] || continue
        mapped=$EPOCHREALTIME
        read -r -t 5 line <&"${XEV[0]}" || continue
        [[ $line =~ window\ (0x[0-9a-f]+),\ override\ NO ]] || continue
        kill -STOP "$program" 2>/dev/null || true
        # shellcheck disable=SC2053
        if [[ $(xdotool getwindowname "${BASH_REMATCH[1]}" 2>/dev/null) == $title ]]; then
            shown=$mapped
            read -r stat <"/proc/$program/stat"
            stat=${stat##*) }
            read -r -a stat <<<"$stat"
            # utime and stime, fields 14 and 15 of the line (12 and 13 after the name)
            cpu=$(( (stat[11] + stat[12]) * 1000 / ticks ))
        else
            kill -CONT "$program" 2>/dev/null || true
        fi
    done
    kill -KILL "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=
    [ -n "$shown" ] || { echo "$exe showed no window" >&2; exit 1; }
    elapsed=$(( (10#${shown/./} - 10#${started/./}) / 1000 ))
}
quorvane() { start "$quorvane_folder" Quorvane.exe ' Quorvane v*'; }
bare() { start "$bare_folder" bare_window.exe 'Quorvane bare window'; }

bare
quorvane
bare_times=() quorvane_times=() bare_cpu=() quorvane_cpu=()
for run in $(seq "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then
        bare; b=$elapsed bc=$cpu; sleep 0.5; quorvane; q=$elapsed qc=$cpu
    else
        quorvane; q=$elapsed qc=$cpu; sleep 0.5; bare; b=$elapsed bc=$cpu
    fi
    sleep 0.5
    bare_times+=("$b") quorvane_times+=("$q") bare_cpu+=("$bc") quorvane_cpu+=("$qc")
    printf 'run %2d: bare window %5d ms (processor %4d ms), Quorvane.exe %5d ms (processor %4d ms)\n' \
        "$run" "$b" "$bc" "$q" "$qc"
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
report() {
    local what=$1 bare_median quorvane_median
    shift
    bare_median=$(median "${@:1:runs}")
    quorvane_median=$(median "${@:runs+1}")
    echo "median of $runs starts, $what: bare window $bare_median ms, Quorvane.exe $quorvane_median ms," \
        "ratio $(awk -v q="$quorvane_median" -v b="$bare_median" 'BEGIN { printf "%.3f", q / b }')"
}
report "until the window is mapped" "${bare_times[@]}" "${quorvane_times[@]}"
report "processor time of the process until then" "${bare_cpu[@]}" "${quorvane_cpu[@]}"
