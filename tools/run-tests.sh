#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (see
# tools/packages.txt), builds everything and runs every test: once in the
# default build, once built with AddressSanitizer and UndefinedBehaviorSanitizer;
# then each fuzz target for ZNPATCH_FUZZ_SECONDS (30 unless set; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh build run test
for preset in default sanitize; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
fuzz_seconds=${ZNPATCH_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
  tools/run-fuzzers.sh "$fuzz_seconds"
fi
