#!/usr/bin/env bash
# Quorvane.exe as a user meets it: started under Wine in a fresh scratch prefix from a folder of
# its own, driven by keys on an X server (DISPLAY, see with_xvfb.sh). It must show its window,
# Save must put the exact gateway value into the prefix's 32-bit view, Run must start the stored
# program through WinExec, and closing must write .\Quorvane.ini in the ANSI code page.
#   end_to_end.sh QUORVANE_EXE PROBE_EXE WORK_FOLDER
set -euo pipefail

exe=$1 probe=$2 work=$3
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run this under tests/windows/with_xvfb.sh" >&2; exit 1; }

. "$(dirname "$0")/wine_program.sh"
rm -rf "$work"
mkdir -p "$work"
use_scratch_prefix "$work/prefix"
cleanup() {
    [ -z "${quorvane:-}" ] || kill "$quorvane" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

boot_prefix
folder=$WINEPREFIX/drive_c/Quorvane
program_folder="$WINEPREFIX/drive_c/Program Files/Quorvane Probe"
mkdir -p "$folder" "$program_folder"
cp "$exe" "$folder/Quorvane.exe"
cp "$probe" "$program_folder/probe.exe"
write_sample_settings "$folder/Quorvane.ini"
wine reg add 'HKLM\Software\Blizzard Entertainment\Starcraft' /v Program \
    /d 'C:\Program Files\Quorvane Probe\probe.exe -window "a b"' /reg:32 /f >/dev/null
wineserver -w

cd "$folder"
started=$(date +%s%N)
wine Quorvane.exe >/dev/null 2>&1 &
quorvane=$!
# A search fails with BadWindow when another window of Wine's vanishes meanwhile: look again.
window=
for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name '^ Quorvane v1\.02$' 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window appeared"
shown=$(date +%s%N)
echo "Quorvane.exe showed its window $(( (shown - started) / 1000000 )) ms after it was started"
sleep 2
import -window "$window" "$work/window-wine.png" && echo "window grab: $work/window-wine.png"

# The focus starts on Save; the next control in the tab order is Run.
xdotool windowfocus --sync "$window"
xdotool key --delay 200 Return
# (\x00, not \0: printf would read "\0" and the digits after it as one octal number.)
expected=$(printf '1001\x0001\x00cafe.example\x009\x00Caf\xe9\x00'\
'uswest.battle.net\x009\x00U.S. West\x00useast.battle.net\x008\x00U.S. East\x00'\
'asia.battle.net\x007\x00Asia\x00europe.battle.net\x006\x00Europe\x00\x00' | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F)
for _ in $(seq 50); do
    saved=$(wine reg query 'HKCU\Software\Battle.Net\Configuration' /v 'Battle.net gateways' /reg:32 2>/dev/null \
            | tr -d '\r' | sed -n 's/.*REG_BINARY *//p')
    [ -n "$saved" ] && break
    sleep 0.2
done
[ "$saved" = "$expected" ] || fail "Save wrote '$saved', expected '$expected'"
echo "Save: the prefix's 32-bit view holds the exact gateway value"

xdotool key --delay 200 Tab Return
for _ in $(seq 150); do
    [ -f "$program_folder/probe-out.txt" ] && break
    sleep 0.2
done
[ -f "$program_folder/probe-out.txt" ] || fail "Run started nothing"
seen=$(head -n1 "$program_folder/probe-out.txt" | tr -d '\r')
# Wine's WinExec quotes the unquoted program path that holds a blank and keeps the rest.
[ "$seen" = '"C:\Program Files\Quorvane Probe\probe.exe" -window "a b"' ] || fail "the probe saw: $seen"
echo "Run: the probe saw $seen"

# The game took the focus, and without a window manager Wine gives it back only on a click:
# a click on Exit (client area at 0,25 under the menu bar; the button at 5,276, 78 x 50).
xdotool mousemove --window "$window" 44 326 click 1
for _ in $(seq 100); do
    kill -0 "$quorvane" 2>/dev/null || break
    sleep 0.2
done
! kill -0 "$quorvane" 2>/dev/null || fail "the window did not close"
quorvane=
grep -q $'^ServerN1=Caf\xe9\r$' "$folder/Quorvane.ini" || fail "Quorvane.ini lost the ANSI name"
grep -q $'^ServerIP1=cafe.example\r$' "$folder/Quorvane.ini" || fail "closing did not store the slots"
grep -q $'^Aus-1=aus-1.gateway.example\r$' "$folder/Quorvane.ini" || fail "the database was not stored with CR LF"
echo "Close: .\\Quorvane.ini holds the slots and the database in the ANSI code page, with CR LF"
