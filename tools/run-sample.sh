#!/usr/bin/env bash
# Builds znpatch and starts it in a fresh copy of the sample game folder,
# with the sample CD folder as drive D.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default --target znpatch sample >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/znpatch-sample.XXXXXX")
cp -r build/default/sample/game build/default/sample/cd "$work/"
echo "Sample game folder: $work/game (the CD is $work/cd, drive d)"
cd "$work/game"
ZNPATCH_DRIVE_D="$work/cd" exec "$top/build/default/znpatch" "$@"
