#!/bin/bash
# Makes a Debian 13 ("trixie") root with debootstrap, with the packages that building and testing
# Quorvane need, and prints its path. The root is kept in
# ${XDG_CACHE_HOME:-~/.cache}/quorvane/debian13-root and reused; the stamp written last names the
# suite, the mirror and the packages, and a root without that stamp is made again. Runs as root.
#
#   tests/debian13/make-root.sh          make the root when needed, print its path
#   tests/debian13/make-root.sh --path   print the path only
set -euo pipefail

cache="${XDG_CACHE_HOME:-$HOME/.cache}/quorvane"
root="$cache/debian13-root"
stamp="$root/.quorvane-root-complete"

if [ "${1:-}" = --path ]; then
    echo "$root"
    exit 0
fi

# The mirror apt uses on this machine, else Debian's own.
mirror=$(grep -rhoE '^(URIs:|deb)[[:space:]]+https?://[^[:space:]]+/debian/?([[:space:]]|$)' \
    /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null | awk '{print $2}' | head -n1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}

packages=(
    cmake ninja-build g++ make qt6-base-dev libgl-dev libgtest-dev libicu-dev libyaml-cpp-dev
    nlohmann-json3-dev libbenchmark-dev
    wine wine64 g++-mingw-w64-x86-64 gcc-mingw-w64-i686
    locales xvfb xdotool x11-utils
    fonts-liberation fonts-liberation-sans-narrow fonts-dejavu-core fonts-dejavu-extra fonts-dejavu-mono
    desktop-file-utils appstream dpkg-dev lintian qemu-user-static git ca-certificates
)
wanted="trixie $mirror ${packages[*]}"

if [ "$(id -u)" != 0 ]; then
    echo "make-root.sh: run as root (debootstrap and chroot need it)" >&2
    exit 1
fi

mkdir -p "$cache"
exec 9>"$cache/debian13-root.lock"
flock 9

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -x "$root/usr/bin/wine" ]; then
    echo "$root"
    exit 0
fi

# Nothing may stay mounted inside a root that is removed.
no_mounts_under() {
    if findmnt -rno TARGET | grep -q "^$1\(/\|$\)"; then
        echo "make-root.sh: $1 still has mounts, not removing it" >&2
        exit 1
    fi
}

command -v debootstrap >/dev/null || apt-get install -y debootstrap >&2

scratch="$root.new"
no_mounts_under "$scratch"
rm -rf --one-file-system "$scratch"
echo "make-root.sh: debootstrap trixie from $mirror into $scratch" >&2
debootstrap --variant=minbase trixie "$scratch" "$mirror" >&2

cleanup() {
    for mount in "$scratch/sys" "$scratch/dev/pts" "$scratch/dev" "$scratch/proc"; do
        mountpoint -q "$mount" && umount "$mount"
    done
}
trap cleanup EXIT
mount -t proc proc "$scratch/proc"
mount --bind /dev "$scratch/dev"
mount --bind /dev/pts "$scratch/dev/pts"
mount -t sysfs sysfs "$scratch/sys"
cp /etc/resolv.conf "$scratch/etc/resolv.conf"
cat >"$scratch/etc/apt/sources.list" <<EOF
deb $mirror trixie main
deb $mirror trixie-updates main
EOF
chroot "$scratch" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update && apt-get install -y --no-install-recommends ${packages[*]} && apt-get clean" >&2
cleanup
trap - EXIT

if [ -e "$root" ]; then
    no_mounts_under "$root"
    rm -rf --one-file-system "$root"
fi
mv "$scratch" "$root"
echo "$wanted" >"$stamp"
echo "$root"
