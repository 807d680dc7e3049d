#!/usr/bin/env bash
# Builds znpatch and starts it in the sample game folder, with the sample CD
# folder as drive d. The folder stays between runs, so that a patch (answer
# 1) can be undone in the next run (answer 2, then d); --fresh starts over
# from an untouched copy.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default --target znpatch sample >/dev/null
work=build/default/sample-run
if [ "${1:-}" == "--fresh" ] || [ ! -d "$work" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  cp -r build/default/sample/game build/default/sample/cd "$work/"
fi
status=0
(cd "$work/game" && ZNPATCH_DRIVE_D="$top/$work/cd" "$top/build/default/znpatch") || status=$?
changed=$(cmp -l "$work/game/local.mix" "$work/cd/INSTALL/LOCAL.MIX" 2>/dev/null | wc -l || true)
echo "znpatch ended with status $status. $work/game/local.mix differs from the CD's in $changed bytes."
exit "$status"
