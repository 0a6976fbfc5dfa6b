#!/usr/bin/env bash
# Runs a Qt Test program of the Windows build under Wine and prints its report. Under Wine the
# report written to stdout is lost, so it goes to a file, which is shown afterwards.
#   run_qt_test.sh PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
report=$(mktemp --suffix=.txt)
trap 'rm -f "$report"' EXIT
wine "$@" -o "Z:$report,txt"
status=$?
cat "$report"
exit "$status"
