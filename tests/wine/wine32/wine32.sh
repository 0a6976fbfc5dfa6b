#!/bin/sh
# The Wine that runs the tests' 32-bit prefixes, printed as the last line: the system's `wine` where
# its 32-bit loader runs (Debian's wine32 installed); else Debian's own i386 Wine of the installed
# version from a folder of ours, ${XDG_CACHE_HOME:-~/.cache}/quorvane/wine32-emu: run directly
# where the kernel starts i386 programs, else (or with QUORVANE_WINE32_EMULATED=1) under
# qemu-i386-static through the wrapper root/usr/lib/wine/wine32q.
#
# That folder is made once per machine from Debian's packages (wine32, libwine, wine32-preloader,
# libc6, libz-mingw-w64), fetched with `apt-get download` through an apt state of its own and
# unpacked with `dpkg-deb -x`: no i386 architecture is added and nothing is installed (wine32
# installed system-wide breaks `wine` on machines whose kernel runs no i386 program). Emulation
# needs qemu-user-static (cmake/debian-packages.txt). A stamp written last marks the folder
# complete; another Wine version on the system makes it again, since the system's wineserver
# serves the 32-bit programs and must speak their protocol.
#   tests/wine/wine32/wine32.sh         set it up when missing, print the Wine program
#   tests/wine/wine32/wine32.sh --path  print it only when it is ready; fail otherwise
set -eu

if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    command -v wine
    exit 0
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvane
dir=$cache/wine32-emu
wine32q=$dir/root/usr/lib/wine/wine32q
version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null) || {
    echo "$0: the system's wine64 is not installed" >&2
    exit 1
}
stamp_text="wine32 $version, layout 2"

ready() {
    [ "$(cat "$dir/.complete" 2>/dev/null)" = "$stamp_text" ]
}

# The loader itself where the kernel starts it, else the wrapper that emulates it.
program() {
    loader=$dir/root/usr/lib/wine/wine
    if [ "${QUORVANE_WINE32_EMULATED:-0}" != 1 ] && "$loader" --version >/dev/null 2>&1; then
        echo "$loader"
    else
        command -v qemu-i386-static >/dev/null || {
            echo "$0: qemu-i386-static not found (Debian: qemu-user-static)" >&2
            return 1
        }
        echo "$wine32q"
    fi
}

if [ "${1-}" = --path ]; then
    ready || {
        echo "$0: no 32-bit Wine is set up in $dir: run $0 first" >&2
        exit 1
    }
    program
    exit
fi

mkdir -p "$cache"
exec 9>"$cache/wine32-emu.lock"
flock 9
if ! ready; then
    started=$(date +%s)
    # Made aside and moved into place; the stamp, written last, marks it complete.
    work=$cache/wine32-emu.new
    rm -rf "$work"
    apt_state=$work/apt
    mkdir -p "$apt_state/etc/apt/sources.list.d" "$apt_state/etc/apt/apt.conf.d" "$apt_state/etc/apt/preferences.d" \
        "$apt_state/var/lib/apt/lists/partial" "$apt_state/var/cache/apt/archives/partial" \
        "$apt_state/var/lib/dpkg" "$work/debs" "$work/root"
    touch "$apt_state/var/lib/dpkg/status"
    # The machine's own package sources and keys, as they are configured.
    cp /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list "$apt_state/etc/apt/sources.list.d/" \
        2>/dev/null || true
    cp /etc/apt/sources.list "$apt_state/etc/apt/" 2>/dev/null || true
    cp -r /etc/apt/trusted.gpg.d "$apt_state/etc/apt/" 2>/dev/null || true
    cat >"$apt_state/apt.conf" <<CONF
Dir "$apt_state/";
Dir::State::status "$apt_state/var/lib/dpkg/status";
APT::Architecture "i386";
APT::Architectures { "i386"; };
Acquire::Languages "none";
CONF
    export APT_CONFIG="$apt_state/apt.conf"
    apt-get -q -o APT::Sandbox::User=root update >/dev/null
    (cd "$work/debs" && apt-get -q -o APT::Sandbox::User=root download \
        "wine32=$version" "libwine=$version" "wine32-preloader=$version" libc6 libz-mingw-w64) >&2
    for deb in "$work"/debs/*.deb; do
        dpkg-deb -x "$deb" "$work/root"
    done
    root=$work/root
    # What libwine's postinst does: Wine's zlib1.dll is libz-mingw-w64's, marked as a Wine builtin.
    for pair in i686:i386 x86_64:x86_64; do
        in=$root/usr/${pair%%:*}-w64-mingw32/lib/zlib1.dll
        out=$root/usr/lib/i386-linux-gnu/wine/${pair##*:}-windows/zlib1.dll
        {
            head -c 64 "$in"
            printf 'Wine builtin DLL'
            printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
            tail -c +97 "$in"
        } >"$out"
    done
    # Wine starts a process by exec of "<loader's folder>/wine-preloader <loader's folder>/<name>",
    # <name> being the last part of its own argv[0], and when there is no preloader of that name, by
    # exec of the second alone. Where the kernel starts no i386 program, that must be the wrapper
    # below: so the preloader gets another name, and the wrapper hands the loader argv[0]
    # elf/wine32q, a link to the loader. The preloader reserves Wine's address ranges before qemu puts
    # libraries there; without it each process spends minutes in Wine's reservation loop (qemu 7.2
    # does not honour MAP_FIXED_NOREPLACE).
    loader=$root/usr/lib/wine
    mv "$(readlink -f "$loader/wine-preloader")" "$loader/preloader-i386"
    rm -f "$loader/wine-preloader"
    mkdir -p "$loader/elf"
    ln -sfn ../wine "$loader/elf/wine32q"
    cat >"$loader/wine32q" <<'WRAPPER'
#!/bin/sh
d=$(dirname "$(readlink -f "$0")")
# Wine's run of itself again would be a second emulator start; but Wine answers --version and
# --help only on its first pass.
case ${1-} in --version | --help | "") ;; *) export WINELOADERNOEXEC=1 ;; esac
# Some of Wine's own processes crash under emulation; their core files are of no use.
ulimit -c 0
exec qemu-i386-static -L "${d%/usr/lib/wine}" "$d/preloader-i386" "$d/elf/wine32q" "$@"
WRAPPER
    chmod +x "$loader/wine32q"
    rm -rf "$work/debs" "$apt_state/var/lib/apt/lists" "$apt_state/var/cache"
    rm -rf "$dir"
    mv "$work" "$dir"
    wine=$(program)
    got=$("$wine" --version)
    case $got in
    *"$version"*) ;;
    *)
        echo "$0: $wine says '$got', not version $version" >&2
        exit 1
        ;;
    esac
    echo "$stamp_text" >"$dir/.complete"
    echo "32-bit Wine $version set up in $dir in $(($(date +%s) - started)) s" >&2
fi
program
