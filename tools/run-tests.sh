#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (see
# tools/packages.txt), builds everything and runs every test: once in the
# default build, once built with AddressSanitizer and UndefinedBehaviorSanitizer;
# then each fuzz target for ZNPATCH_FUZZ_SECONDS (30 unless set; 0 skips them).
# A test that cannot run here (a tool missing, no root) is a skip, named with
# its reason at the end of its build's tests; under CI=true a skip fails the
# run, for CI has every tool and runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh build run test

skipped=0
report_skips() {  # report_skips PRESET CTEST-OUTPUT: the skipped tests and why
  local names
  names=$(sed -nE 's/^\s+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$2")
  [ -n "$names" ] || return 0
  echo "Skipped in the $1 build, and why:"
  # Each test's output in ctest's log: a script's "skipped: WHY" lines, or
  # the line after GoogleTest's "FILE:LINE: Skipped".
  awk -v names="$names" '
    BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { name = $3; after = 0; next }
    !(name in wanted) { next }
    after { print "  " name ": " $0; after = 0; next }
    /: Skipped$/ { after = 1; next }
    /^skipped: / { print "  " name ": " substr($0, 10) }
  ' "build/$1/Testing/Temporary/LastTest.log"
  skipped=$((skipped + $(wc -l <<<"$names")))
}

for preset in default sanitize; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" | tee "build/$preset/ctest.out"
  report_skips "$preset" "build/$preset/ctest.out"
done
fuzz_seconds=${ZNPATCH_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
  tools/run-fuzzers.sh "$fuzz_seconds"
fi
if [ "${CI:-}" = true ] && [ "$skipped" -gt 0 ]; then
  echo "run-tests: $skipped tests skipped; under CI=true every test must run" >&2
  exit 1
fi
