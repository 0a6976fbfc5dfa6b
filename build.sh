#!/usr/bin/env bash
# ./build.sh run   installs what is missing, builds and starts Quorvane
# ./build.sh test  installs what is missing, builds and runs every test (also the Windows core
#                  under Wine)
# ./build.sh package  installs what is missing, builds and makes the Debian package
#                     build/quorvane_<version>_<arch>.deb
# ./build.sh fuzz [seconds]  builds the fuzz targets with clang, libFuzzer and sanitizers in
#                  build-fuzz/ and runs each for the given time (default 60 s)
set -euo pipefail
cd "$(dirname "$0")"

install_missing() {
    local wanted missing=()
    wanted=$(grep -v -e '^#' -e '^$' cmake/debian-packages.txt)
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
    cmake --preset default
    cmake --build --preset default
}

case "${1:-}" in
    run)
        install_missing
        build
        exec ./build/app/quorvane
        ;;
    test)
        install_missing
        build
        ctest --preset default
        # The core again, cross-built for Windows, its tests under Wine in a prefix of its own.
        cmake --preset mingw
        cmake --build --preset mingw
        ctest --preset mingw
        ;;
    package)
        install_missing
        build
        (cd build && cpack -G DEB)
        ls -l build/quorvane_*.deb
        ;;
    fuzz)
        install_missing
        seconds=${2:-60}
        cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
            -DQUORVANE_FUZZ=ON -DQUORVANE_CORE_ONLY=ON -DBUILD_TESTING=OFF
        cmake --build build-fuzz -j 2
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
        echo "usage: $0 run|test|package|fuzz [seconds]" >&2
        exit 2
        ;;
esac
