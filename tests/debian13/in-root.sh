#!/bin/bash
# Runs a command as root inside the Debian 13 root of make-root.sh, in this checkout, which is
# mounted read-write at its own path. /proc, /sys and /dev are this machine's; /tmp and /run are
# fresh and empty, so that no /run/user/<uid> exists, as on CI and in containers. Everything is
# mounted in a mount namespace of its own, unmounted on exit, and what the command leaves running
# in the root is ended.
#
#   tests/debian13/in-root.sh COMMAND [ARG...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)

if [ -z "${QUORVANE_ROOT_NAMESPACE:-}" ]; then
    root=$("$here/make-root.sh")
    QUORVANE_ROOT_NAMESPACE=$root exec unshare --mount --propagation private "$0" "$@"
fi
root=$QUORVANE_ROOT_NAMESPACE

# One command in the root at a time.
exec 8>"$root.in-use.lock"
flock 8

mounted=()
mount_at() {
    local target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

# Ends what is still running inside the root (a Wine server waiting for its next client), then
# unmounts in reverse order.
leave_root() {
    local pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
    done
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" || umount -l "${mounted[i]}"
    done
}
trap leave_root EXIT

mount_at /proc -t proc proc
mount_at /sys -t sysfs sysfs
mount_at /dev --bind /dev
mount_at /dev/pts --bind /dev/pts
mount_at /dev/shm -t tmpfs -o mode=1777 shm
mount_at /tmp -t tmpfs -o mode=1777,size=8g tmp
mount_at /run -t tmpfs -o mode=0755 run
mount_at "$checkout" --bind "$checkout"
cp /etc/resolv.conf "$root/etc/resolv.conf"

cd "$checkout"
chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM="${TERM:-dumb}" \
    /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$checkout" "$@"
