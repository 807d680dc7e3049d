#!/usr/bin/env bash
# Installs what building and running znpatch needs when it is missing (see
# tools/packages.txt), builds it without the tests, and starts it in the
# sample game folder, with the sample CD folder as drive d. The folder stays
# between runs, so that a patch (answer 1) can be undone in the next run
# (answer 2, then d); --fresh starts over from an untouched copy.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/ensure-packages.sh build run
build=build/sample
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZNPATCH_TESTS=OFF -DZNPATCH_BENCHMARKS=OFF -DZNPATCH_DOS=OFF >/dev/null
cmake --build "$build" --target znpatch sample >/dev/null
work=$build/sample-run
if [ "${1:-}" == "--fresh" ] || [ ! -d "$work" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$build/sample/game" "$build/sample/cd" "$work/"
fi
status=0
(cd "$work/game" && ZNPATCH_DRIVE_D="$top/$work/cd" "$top/$build/znpatch") || status=$?
changed=$(cmp -l "$work/game/local.mix" "$work/cd/INSTALL/LOCAL.MIX" 2>/dev/null | wc -l || true)
echo "znpatch ended with status $status. $work/game/local.mix differs from the CD's in $changed bytes."
exit "$status"
