#!/usr/bin/env bash
# Runs a command with fontconfig limited to the font files of the given Debian packages, as on a
# machine where those are the only fonts installed. Exit status 77 (skipped) when one of the
# packages is not installed here.
# usage: with_fonts.sh PACKAGE... -- COMMAND [ARGUMENT...]
set -euo pipefail
packages=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    packages+=("$1")
    shift
done
[ $# -ge 2 ] && [ ${#packages[@]} -gt 0 ] || { echo "usage: $0 PACKAGE... -- COMMAND [ARGUMENT...]" >&2; exit 2; }
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fonts" "$work/cache" "$work/home"
for package in "${packages[@]}"; do
    if ! files=$(dpkg-query -L "$package" 2>/dev/null) || ! dpkg-query -W -f='${Status}' "$package" | grep -q 'ok installed'; then
        echo "SKIP: the font package $package is not installed"
        exit 77
    fi
    while read -r file; do
        ln -s "$file" "$work/fonts/"
    done < <(grep -E '\.(ttf|otf|ttc|pfb)$' <<<"$files")
done

# The system's rules (aliases, hinting) apply; only the folders are ours. The user's own
# configuration and fonts are kept out by a home of our own.
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$work/fonts</dir>
  <cachedir>$work/cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
CONF
export FONTCONFIG_FILE=$work/fonts.conf HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
    XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
unset FONTCONFIG_PATH

listed=$(fc-list : file)
[ -n "$listed" ] || { echo "FAIL: fontconfig finds no fonts in ${packages[*]}" >&2; exit 1; }
if grep -v "^$work/fonts/" <<<"$listed"; then
    echo "FAIL: fontconfig finds the fonts above outside ${packages[*]}" >&2
    exit 1
fi
echo "fonts: ${packages[*]} ($(wc -l <<<"$listed") files)"
status=0
"$@" || status=$?
exit "$status"
