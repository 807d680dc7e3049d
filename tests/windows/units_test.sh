#!/usr/bin/env bash
# The Windows units' own test program under wine, in an empty folder.
#   units_test.sh windows_units_test.exe
set -u
. "$(dirname "$0")/lib.sh"
exe=$(realpath "$1")
work=$(mktemp -d)
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use
cd "$work"
wine_redirected "$exe" < /dev/null > out.txt 2>&1
status=$?
cat out.txt
check "the units' test program passes" 0 "$status"
check "it counted its checks" 1 "$(grep -cE '^[0-9]+ passed, 0 failed' out.txt)"
finish
