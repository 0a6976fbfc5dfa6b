#!/usr/bin/env bash
# The two helpers as files: a 32-bit prefix can start only an i386 program, a 64-bit one runs the
# x86_64 program without Debian's wine32; both ask nothing of Windows but its own system DLLs.
# usage: check_helpers.sh <folder holding the helpers>
set -euo pipefail
folder=$1
status=0
check() {
    local file=$1 machine=$2 objdump=$3
    local headers
    headers=$("$objdump" -p "$file")
    if ! grep -q "^architecture: $machine" <<<"$(${objdump} -f "$file")"; then
        echo "FAIL: $file is not a $machine program: $(${objdump} -f "$file" | grep architecture)"
        status=1
    fi
    local imports
    imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
    for dll in $imports; do
        case $dll in
        kernel32.dll | advapi32.dll | msvcrt.dll) ;;
        *)
            echo "FAIL: $file imports $dll"
            status=1
            ;;
        esac
    done
    echo "$file: $machine, imports $imports"
}
check "$folder/quorvane-wine-helper32.exe" i386 i686-w64-mingw32-objdump
check "$folder/quorvane-wine-helper64.exe" i386:x86-64 x86_64-w64-mingw32-objdump
exit $status
