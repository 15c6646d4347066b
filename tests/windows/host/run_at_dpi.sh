#!/bin/sh
# Runs a test executable under Wine with the prefix's display at another DPI, then restores it.
# Usage: run_at_dpi.sh WINE DPI EXECUTABLE [ARGUMENTS...]
# The test reads the DPI it should see from TAVRIN_TEST_DPI.
wine="$1"
dpi="$2"
shift 2
key='HKCU\Control Panel\Desktop'
"$wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1 || exit 1
TAVRIN_TEST_DPI="$dpi" "$wine" "$@" </dev/null
status=$?
"$wine" reg delete "$key" /v LogPixels /f </dev/null >/dev/null 2>&1
exit $status
