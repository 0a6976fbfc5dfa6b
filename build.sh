#!/usr/bin/env bash
# ./build.sh run [option...]  installs what is missing, builds the program and its Wine helpers
#                  and starts it with the settings of the menu entry (--xdg-settings) and the options
# ./build.sh test  installs what is missing, builds and runs every test (also the checks in a 32-bit
#                  prefix, the Windows core under Wine, and the Windows program's window under Wine
#                  once its Qt is built or QUORVANE_QT_MINGW_ARCHIVE names an archive of one); a stage
#                  that fails does not stop the next ones, and all that failed are named at the end
# ./build.sh windows  builds Quorvane.exe (and once per machine its static Qt, see
#                  cmake/build-qt-mingw.sh) and puts build-windows/Quorvane-windows.zip beside it
# ./build.sh qt-archive [file]  packs this machine's static Qt for mingw-w64 into a .tar.xz
#                  (default build-windows/qt6-mingw-6.4.2.tar.xz) that another machine takes through
#                  QUORVANE_QT_MINGW_ARCHIVE instead of building it
# ./build.sh package  installs what is missing, builds and makes the Debian package
#                     build/quorvane_<version>_<arch>.deb
# ./build.sh fuzz [seconds]  builds the fuzz targets with clang, libFuzzer and sanitizers in
#                  build-fuzz/ and runs each for the given time (default 60 s)
# ./build.sh faults  every write path with each file-system call failing in turn, every fault,
#                  and the states a crash leaves (the full sweep; ./build.sh test runs a short one)
# ./build.sh asan  the unit tests, the window tests, the command line and the fuzz replays with
#                  AddressSanitizer and UndefinedBehaviorSanitizer (preset asan, build-asan/)
# ./build.sh lint  clang-tidy 14 (.clang-tidy) over the product code, with the dev preset's compile
#                  commands (Debian 12 only: elsewhere it says so and passes)
# ./build.sh format-check  clang-format 14 --dry-run (.clang-format) over every C and C++ file in git
#                  (Debian 12 only, as the lint)
#
# The Debian packages come from cmake/debian-packages/: run.txt for building and running, test.txt
# beside it for everything else, each line for every release unless it names some.
#
# QUORVANE_PRESET=dev ./build.sh test  builds the Linux tests with the dev preset (every warning an
#                  error) instead of default; QUORVANE_ASAN=1 ./build.sh test runs the asan stage after
#                  the Linux tests. CI sets both.
set -euo pipefail
started_in=$PWD
cd "$(dirname "$0")"
checkout=$PWD

linux_preset=${QUORVANE_PRESET:-default}

# Prints how long a stage took, for the CI log and the measured times in CONTRIBUTING.md.
stage_start=$SECONDS
stage_done() {
    echo "== $1: $((SECONDS - stage_start)) s"
    stage_start=$SECONDS
}

# The release's codename (bookworm, trixie): the package lists name the releases they know.
debian_release() {
    # shellcheck source=/dev/null
    (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# The packages of the given lists (run, test) for this release.
wanted_packages() {
    local release known
    release=$(debian_release)
    known=$(awk '!/^#/ && NF > 1 { for (i = 2; i <= NF; i++) print $i }' cmake/debian-packages/*.txt | sort -u)
    if ! grep -qx -- "$release" <<<"$known"; then
        echo "cmake/debian-packages/ knows Debian $(paste -sd, <<<"$known" | sed 's/,/, /g'), not this machine's" \
             "release (${release:-no VERSION_CODENAME in /etc/os-release}): install what its lists name by hand." >&2
        return 1
    fi
    for list in "$@"; do
        awk -v release="$release" '!/^#/ && NF == 1 { print $1 }
            !/^#/ && NF > 1 { for (i = 2; i <= NF; i++) if ($i == release) print $1 }' \
            "cmake/debian-packages/$list.txt"
    done
}

install_missing() {
    local wanted missing=()
    wanted=$(wanted_packages "$@")
    for package in $wanted; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
    cmake --preset "$linux_preset"
    cmake --build --preset "$linux_preset"
}

# The format check and the lint run with the tools of version 14, pinned in the package list for
# Debian 12, so that a newer release does not change their verdict; where the release has none,
# they say so and pass.
pinned_tool() {
    command -v "$1" >/dev/null && return 0
    echo "SKIPPED: $2 runs with $1 of Debian 12, which this machine ($(debian_release)) does not have."
    return 1
}

# Runs one stage of the tests, in a shell of its own that stops at its first failing step; a
# failed stage is noted, and the next stage runs.
failed_stages=()
stage() {
    local name=$1 status=0
    shift
    # Not in a condition, where bash would ignore set -e inside the stage.
    set +e
    (set -e; "$@")
    status=$?
    set -e
    if [ "$status" -ne 0 ]; then
        failed_stages+=("$name")
        echo "FAILED: $name (exit $status)"
    fi
    stage_done "$name"
}

test_linux() {
    build
    ctest --preset "$linux_preset" -LE wine32
}

# The checks in a 32-bit prefix (label wine32): tests/wine/wine32/wine32.sh sets up the Wine for it
# once per machine (emulated where the kernel starts no i386 program), then one prefix is booted.
test_wine32() {
    local build_dir=build
    [ "$linux_preset" = default ] || build_dir=build-$linux_preset
    ctest --preset "$linux_preset" -L wine32
    grep -h '^booted a win32 prefix' "$build_dir/Testing/Temporary/LastTest.log" || true
}

# The sanitizer build leaves out what cannot run under it (see tests/CMakeLists.txt).
test_asan() {
    cmake --preset asan
    nice -n 10 cmake --build --preset asan
    ctest --preset asan
}

# The core again, cross-built for Windows, its tests under Wine in a prefix of its own.
test_mingw() {
    cmake --preset mingw
    cmake --build --preset mingw
    ctest --preset mingw
}

# Quorvane.exe against the static Qt for mingw-w64, built first when this machine has none.
build_windows() {
    cmake/build-qt-mingw.sh
    QUORVANE_QT_MINGW=$(cmake/build-qt-mingw.sh --path)
    export QUORVANE_QT_MINGW
    cmake --preset windows
    cmake --build --preset windows
    local staging=build-windows/zip
    rm -rf "$staging" build-windows/Quorvane-windows.zip
    mkdir -p "$staging"
    cp build-windows/app/quorvane.exe "$staging/Quorvane.exe"
    cp resources/windows-readme.txt "$staging/Quorvane.txt"
    (cd "$staging" && zip -q -X -9 ../Quorvane-windows.zip Quorvane.exe Quorvane.txt)
    echo "Built build-windows/Quorvane-windows.zip"
}

# The window tests of the Windows program under Wine. Building its Qt takes most of an hour on two
# cores, too long for one CI run, so without a cached Qt or an archive of one (QUORVANE_QT_MINGW_ARCHIVE)
# they are skipped, with a line that says so.
test_windows() {
    if ! cmake/build-qt-mingw.sh --unpack; then
        echo "SKIPPED: the Windows window tests under Wine: no static Qt for mingw-w64 in" \
             "$(cmake/build-qt-mingw.sh --path) (building it takes 40-60 minutes) and no archive of" \
             "one in QUORVANE_QT_MINGW_ARCHIVE; run ./build.sh windows once on this machine to build" \
             "it, then ./build.sh test runs them."
        return 0
    fi
    build_windows
    tests/windows/with_xvfb.sh ctest --preset windows -L windows
}

case "${1:-}" in
    run)
        install_missing run
        cmake --preset default -DBUILD_TESTING=OFF
        cmake --build --preset default --target quorvane
        # From where it was called, so that a relative --prefix or $WINEPREFIX keeps its meaning;
        # --xdg-settings then moves it out of the checkout, into the settings folder.
        cd "$started_in"
        exec "$checkout/build/app/quorvane" --xdg-settings "${@:2}"
        ;;
    test)
        install_missing run test
        stage_done "installing"
        stage "Linux tests (preset $linux_preset)" test_linux
        stage "32-bit prefix under Wine (label wine32)" test_wine32
        if [ "${QUORVANE_ASAN:-0}" = 1 ]; then
            stage "sanitizer tests (preset asan)" test_asan
        fi
        stage "Windows core under Wine (preset mingw)" test_mingw
        stage "Windows program under Wine (preset windows)" test_windows
        if [ ${#failed_stages[@]} -gt 0 ]; then
            echo "Failed stages: $(printf '%s; ' "${failed_stages[@]}" | sed 's/; $//')"
            exit 1
        fi
        echo "Every stage passed."
        ;;
    asan)
        install_missing run test
        test_asan
        ;;
    lint)
        install_missing run test
        pinned_tool clang-tidy-14 "The lint" || exit 0
        # Configuring is enough: the compile commands are written then. The compiler's warnings
        # are the dev build's to report (with gcc's meaning), so here they are no errors.
        cmake --preset dev >/dev/null
        nice -n 10 run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -quiet -j 2 -p build-dev \
            -extra-arg=-Wno-error "^$PWD/(core|slots|game|app)/.*\.cpp\$"
        stage_done "lint"
        ;;
    format-check)
        install_missing run test
        pinned_tool clang-format-14 "The format check" || exit 0
        git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
        stage_done "format check"
        ;;
    windows)
        install_missing run test
        build_windows
        ;;
    qt-archive)
        archive=${2:-build-windows/$(basename "$(cmake/build-qt-mingw.sh --path)").tar.xz}
        mkdir -p "$(dirname "$archive")"
        cmake/build-qt-mingw.sh --archive "$archive"
        sha256sum "$archive"
        ;;
    package)
        install_missing run
        cmake --preset default -DBUILD_TESTING=OFF -DQUORVANE_DEBIAN_BUILDFLAGS=ON
        cmake --build --preset default
        (cd build && cpack -G DEB)
        ls -l build/quorvane_*.deb
        ;;
    faults)
        install_missing run test
        cmake --preset default
        cmake --build --preset default --target fault_tests
        QUORVANE_FAULTS=full ./build/tests/faults/fault_tests
        ;;
    fuzz)
        install_missing run test
        seconds=${2:-60}
        cmake --preset fuzz
        cmake --build --preset fuzz
        for program in build-fuzz/fuzz/*_fuzz; do
            name=$(basename "$program" _fuzz)
            # New inputs go to build-fuzz/; the repository keeps its small seed corpus.
            mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
            seeds=("fuzz/corpus/$name")
            [ -d "fuzz/regressions/$name" ] && seeds+=("fuzz/regressions/$name")
            status=0
            nice -n 10 "$program" -max_total_time="$seconds" -print_final_stats=1 \
                -artifact_prefix="build-fuzz/findings/$name/" "build-fuzz/corpus/$name" "${seeds[@]}" \
                > "build-fuzz/$name.log" 2>&1 || status=$?
            runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/$name.log" | tail -1)
            findings=$(find "build-fuzz/findings/$name" -type f | wc -l)
            echo "$name: ${runs:-?} executions, $findings findings (exit $status, log build-fuzz/$name.log)"
        done
        ;;
    *)
        echo "usage: $0 run [option...]|test|asan|lint|format-check|windows|qt-archive [file]|package|faults|fuzz [seconds]" >&2
        exit 2
        ;;
esac
