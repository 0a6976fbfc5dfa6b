#!/usr/bin/env bash
# Builds a static Qt 6 (Core, Gui, Widgets, Test and the windows platform plugin) for
# x86_64-w64-mingw32 from Debian's own qt6-base source, whose version matches the host tools
# (moc, rcc, uic) of qt6-base-dev-tools. Debian ships no Qt for mingw-w64.
#
# The result goes to a cache folder outside the checkout, once per machine; a stamp file written
# last marks a complete install, and the script does nothing when it is present.
# QUORVANE_QT_MINGW_ARCHIVE may name a .tar.xz of such an install folder (qt6-mingw-6.4.2/, made by
# --archive on another machine): it is unpacked instead of building when its stamp is the one below.
#   cmake/build-qt-mingw.sh          install if missing (from the archive, else built), print the folder
#   cmake/build-qt-mingw.sh --path   print the install folder only
#   cmake/build-qt-mingw.sh --check  succeed only when the install is complete
#   cmake/build-qt-mingw.sh --unpack install from the archive if missing, never build; succeed only
#                                    when the install is then complete
#   cmake/build-qt-mingw.sh --archive FILE  write the complete install to FILE (.tar.xz)
set -euo pipefail
trap 'echo "$0: failed at line $LINENO" >&2' ERR

qt_version=6.4.2
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/quorvane
prefix=$cache_root/qt6-mingw-$qt_version
stamp=$prefix/.complete
# What the stamp holds; changed whenever the options below change, so that a Qt built with other
# options is built again.
stamp_text="qt $qt_version for mingw-w64, options 2 (no DirectWrite 3)"
work=$cache_root/qt6-mingw-$qt_version-build
project_toolchain=$(cd "$(dirname "$0")" && pwd)/mingw-w64-x86_64.cmake
# Qt's build records its toolchain file's path and re-reads it whenever it reconfigures, so it gets
# a copy of its own: a resumed build must not depend on where (or whether) this checkout still is.
toolchain=$work/mingw-w64-x86_64.cmake

archive=${QUORVANE_QT_MINGW_ARCHIVE:-}
folder_name=qt6-mingw-$qt_version

installed() {
    [ "$(cat "$stamp" 2>/dev/null)" = "$stamp_text" ]
}

# Unpacks the archive into a scratch folder beside the install and moves it into place, so that an
# interrupted unpack never leaves a half install. Fails, changing nothing, when the archive was built
# with other options, or holds anything but plain files and folders under the one install folder.
unpack_archive() {
    [ -n "$archive" ] || return 1
    if [ ! -f "$archive" ]; then
        echo "$archive (QUORVANE_QT_MINGW_ARCHIVE): no such file" >&2
        return 1
    fi
    local archived
    archived=$(tar --occurrence=1 -xJOf "$archive" "$folder_name/.complete" 2>/dev/null) || archived=
    if [ "$archived" != "$stamp_text" ]; then
        echo "$archive holds a Qt stamped \"$archived\", not \"$stamp_text\": not used" >&2
        return 1
    fi
    # Its files end up in the cache and linked into programs: no links, nothing outside the folder.
    if ! tar -tvJf "$archive" | awk -v folder="$folder_name/" '
            substr($1, 1, 1) !~ /^[-d]$/ || index($6, folder) != 1 || $0 ~ /(^|\/)\.\.(\/|$)/ { bad = 1 }
            END { exit bad }'; then
        echo "$archive holds more than plain files under $folder_name/: not used" >&2
        return 1
    fi
    rm -rf "$cache_root"/.qt6-mingw-unpack.*
    local scratch
    scratch=$(mktemp -d "$cache_root/.qt6-mingw-unpack.XXXXXX") || return 1
    # Called where a failure does not end the script: every step is checked here.
    tar -C "$scratch" --no-same-owner --no-same-permissions -xJf "$archive" "$folder_name" || true
    if [ "$(cat "$scratch/$folder_name/.complete" 2>/dev/null)" != "$stamp_text" ]; then
        rm -rf "$scratch"
        echo "$archive: no complete install after unpacking: not used" >&2
        return 1
    fi
    rm -rf "$prefix"
    if ! mv "$scratch/$folder_name" "$prefix"; then
        rm -rf "$scratch"
        return 1
    fi
    rmdir "$scratch"
    echo "Qt $qt_version for mingw-w64 unpacked from $archive: $prefix" >&2
}

# One install at a time on this machine; a second caller waits and then finds the install.
take_lock() {
    mkdir -p "$cache_root"
    exec 9>"$cache_root/.qt6-mingw.lock"
    flock 9
}

case "${1:-}" in
    --path) echo "$prefix"; exit 0 ;;
    --check) if installed; then exit 0; else exit 1; fi ;;
    --unpack)
        installed && exit 0
        take_lock
        installed || unpack_archive || exit 1
        exit 0
        ;;
    --archive)
        target=${2:?usage: $0 --archive FILE.tar.xz}
        if ! installed; then
            echo "No complete Qt for mingw-w64 in $prefix to archive" >&2
            exit 1
        fi
        take_lock
        # Owners and times of no use elsewhere are left out; names sorted, so that the stamp
        # comes first and is found without reading the whole archive.
        tar -C "$cache_root" --sort=name --owner=0 --group=0 --numeric-owner \
            -cf - "$folder_name" | xz -T2 -6 >"$target.part"
        mv "$target.part" "$target"
        exit 0
        ;;
    "") ;;
    *) echo "usage: $0 [--path|--check|--unpack|--archive FILE]" >&2; exit 2 ;;
esac
if installed; then
    echo "$prefix"
    exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# apt-get source needs a deb-src entry for the suites the machine installs from. Debian 12 keeps
# them in deb822 form; a deb-src stanza mirroring each deb one is added beside it, in a file of
# its own so that the machine's own list stays as it is.
ensure_deb_src() {
    local sources=/etc/apt/sources.list.d/debian.sources
    local added=/etc/apt/sources.list.d/quorvane-deb-src.sources
    if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi
    if [ -f "$sources" ]; then
        sed -e 's/^Types:.*/Types: deb-src/' "$sources" | "${as_root[@]}" tee "$added" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
            | "${as_root[@]}" tee /etc/apt/sources.list.d/quorvane-deb-src.list >/dev/null
    else
        echo "No apt sources found to mirror as deb-src" >&2
        exit 1
    fi
    "${as_root[@]}" apt-get update
}

install_packages() {
    local missing=()
    for package in dpkg-dev qt6-base-dev qt6-base-dev-tools cmake ninja-build \
                   g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    "${as_root[@]}" apt-get update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing[@]}"
}

fetch_source() {
    local host_version
    host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
    case "$host_version" in
        "$qt_version"+*) ;;
        *) echo "qt6-base-dev-tools is $host_version, expected $qt_version" >&2; exit 1 ;;
    esac
    # An interrupted build goes on where it stopped: the unpacked, patched source is kept.
    source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' 2>/dev/null | head -n1 || true)
    if [ -n "$source_dir" ] && grep -qs 'QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)' \
            "$source_dir/src/plugins/platforms/windows/qwindowswindow.cpp"; then
        return
    fi
    rm -rf "$work/src" "$work/build"
    mkdir -p "$work/src"
    # apt-get drops to the _apt user for downloads, which cannot write to a root-owned folder.
    (cd "$work/src" && apt-get -o APT::Sandbox::User=root source "qt6-base=$host_version")
    source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    # With OpenGL off, isSoftwareGl still reaches for QOpenGLStaticContext under dynamicgl alone.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$source_dir/src/plugins/platforms/windows/qwindowswindow.cpp"
    grep -q 'QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)' \
        "$source_dir/src/plugins/platforms/windows/qwindowswindow.cpp"
}

configure_and_build() {
    local flags="-Os -ffunction-sections -fdata-sections"
    [ -f "$toolchain" ] || cp "$project_toolchain" "$toolchain"
    [ -f "$work/build/build.ninja" ] || cmake -G Ninja -S "$source_dir" -B "$work/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_CROSSCOMPILING_EMULATOR= \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="$flags -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELEASE="$flags -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DBUILD_SHARED_LIBS=OFF \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_optimize_size=ON \
        -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
        -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF \
        -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
        -DFEATURE_sql_sqlite=OFF -DFEATURE_openssl=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_png=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_doubleconversion=OFF
    cmake --build "$work/build" --parallel "${QUORVANE_QT_JOBS:-2}"
    rm -rf "$prefix"
    cmake --install "$work/build"
    echo "$stamp_text" >"$stamp"
}

install_packages
take_lock
if installed || unpack_archive; then
    echo "$prefix"
    exit 0
fi
ensure_deb_src
mkdir -p "$work"
started=$(date +%s)
fetch_source
configure_and_build
echo "Qt $qt_version for mingw-w64 built in $(( ($(date +%s) - started) / 60 )) min: $prefix" >&2
rm -rf "$work"
echo "$prefix"
