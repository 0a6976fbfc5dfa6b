#!/usr/bin/env bash
# ./build.sh run   installs what is missing, builds and starts Quorvane
# ./build.sh test  installs what is missing, builds and runs every test (also the Windows core
#                  under Wine)
# ./build.sh package  installs what is missing, builds and makes the Debian package
#                     build/quorvane_<version>_<arch>.deb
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
    *)
        echo "usage: $0 run|test|package" >&2
        exit 2
        ;;
esac
