#!/usr/bin/env bash
# Makes the Debian package from the build folder (as `./build.sh package` does, into a scratch
# folder) and checks its control fields and contents, runs lintian over it, validates its desktop
# files, and starts the program unpacked from it.
# usage: check_package.sh BUILD_DIR
set -euo pipefail
build=$1

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog readelf lintian desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool not found; this test needs cpack (cmake), dpkg-dev, lintian, desktop-file-utils and appstream"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack did not make the package"
fi
debs=("$work"/out/quorvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one quorvane_*.deb, got: ${debs[*]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "quorvane_1.02_$arch.deb" ] || fail "package file name $(basename "$deb")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.02 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^@]+\ \<[^@]+@[a-z.]+\.example\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# The fonts the window is laid out for (tests/gui/test_window_fonts.cpp), under the names of
# Debian 12 and 13, and the libraries the program links (dpkg-shlibdeps), each with a version
# bound; Debian 13 names Qt's libraries with t64 (64-bit time).
for fonts in "fonts-liberation" "fonts-liberation (<< 1:2) | fonts-liberation-sans-narrow"; do
    [[ ", $depends," == *", $fonts,"* ]] || fail "Depends lacks $fonts"
done
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    [[ ", $depends," =~ ,\ "$library"(t64)?\ \(\>=\ [^\)]+\), ]] || fail "Depends lacks $library (>= ...)"
done

# Contents: exactly these files, the Wine helpers among them.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/files"
{
    echo /usr/bin/quorvane
    echo /usr/share/applications/org.example.quorvane.desktop
    echo /usr/share/doc/quorvane/changelog.gz
    echo /usr/share/doc/quorvane/copyright
    echo /usr/share/metainfo/org.example.quorvane.metainfo.xml
    echo /usr/share/man/man1/quorvane.1.gz
    for size in 16 32 48 64 128 256; do
        echo "/usr/share/icons/hicolor/${size}x$size/apps/org.example.quorvane.png"
    done
    echo /usr/libexec/quorvane/quorvane-wine-helper32.exe
    echo /usr/libexec/quorvane/quorvane-wine-helper64.exe
} | sort >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package holds other files than expected"

# Debian's own checks, at every level; a tag that had to stay would be overridden in the package
# with its reason (usr/share/lintian/overrides/quorvane), and none has to.
lintian_status=0
lintian -EvIL +pedantic --fail-on error,warning,info,pedantic,experimental "$deb" >"$work/lintian.log" 2>&1 \
    || lintian_status=$?
if [ "$lintian_status" -ne 0 ] || grep -E '^[EWIPXCO]: ' "$work/lintian.log" >/dev/null; then
    cat "$work/lintian.log"
    fail "lintian (status $lintian_status)"
fi
echo "lintian -EvIL +pedantic: no tags"

# Unpacked: the program starts, the files are what the desktop expects.
dpkg-deb -x "$deb" "$work/root"
root=$work/root
version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$root/usr/bin/quorvane" --version) \
    || fail "the packaged program did not start"
[ "$version" = "Quorvane 1.02" ] || fail "--version said: $version"
[ -x "$root/usr/bin/quorvane" ] || fail "the program is not executable"
[ -z "$(find "$root" -perm -o+w -not -type l)" ] || fail "files writable by anyone"
desktop=$root/usr/share/applications/org.example.quorvane.desktop
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop entry: $out"
grep -qx 'Exec=quorvane --xdg-settings' "$desktop" || fail "the desktop entry's Exec line"
grep -qx 'Icon=org.example.quorvane' "$desktop" || fail "the desktop entry's icon"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.quorvane.metainfo.xml" >"$work/as.log" 2>&1 \
    || { cat "$work/as.log"; fail "metainfo"; }
for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x$size/apps/org.example.quorvane.png
    # The PNG header: signature, then IHDR with width and height as 32-bit big-endian numbers.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$width $height" = "$size $size" ] || fail "icon ${size}x$size is ${width}x$height"
done
# The changelog's latest entry is this version, and the build used dpkg-buildflags' hardening:
# the stack protector and _FORTIFY_SOURCE leave their checking functions among the imports,
# -z relro its segment and -z now its flag in the program's headers.
doc=$root/usr/share/doc/quorvane
zcat "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = 1.02 ] || fail "the changelog's latest version"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" \
    || fail "the copyright file is not in the machine-readable format"
program=$root/usr/bin/quorvane
imports=$(readelf --dyn-syms -W "$program")
grep -q ' __stack_chk_fail@' <<<"$imports" || fail "no stack protector"
grep -qE ' __[a-z]+_chk@' <<<"$imports" || fail "no fortified functions (_FORTIFY_SOURCE)"
readelf -lW "$program" | grep -q GNU_RELRO || fail "no read-only relocations (-z relro)"
readelf -dW "$program" | grep -qE 'FLAGS.*(BIND_NOW|NOW)' || fail "relocations not bound at start (-z now)"
zcat "$root/usr/share/man/man1/quorvane.1.gz" | head -1 | grep -q '^\.TH QUORVANE 1 ' || fail "manual page"
echo "package checked"
