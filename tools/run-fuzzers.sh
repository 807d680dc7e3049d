#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer: the preset "fuzz") and runs each for a
# bounded time from its seed corpus in fuzz/corpus. An input that crashes a
# target or breaks one of its checks is saved in build/fuzz/crashes (or in
# $ZNPATCH_FUZZ_CRASHES), and the script then fails.
#
# Usage: tools/run-fuzzers.sh [SECONDS-PER-TARGET [TARGET...]]
#   SECONDS defaults to 30; the targets are key_decoder, line_editor, znpatch, iso9660,
#   disc_sheets, open_cd.
# Replay a saved input: build/fuzz/fuzz/TARGET_fuzzer FILE
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(key_decoder line_editor znpatch iso9660 disc_sheets open_cd)
crashes=${ZNPATCH_FUZZ_CRASHES:-$PWD/build/fuzz/crashes}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p "$crashes"
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT

failed=0
for target in "${targets[@]}"; do
  program=build/fuzz/fuzz/${target}_fuzzer
  seeds=fuzz/corpus/$target
  work=build/fuzz/corpus/$target  # what the runs found, kept between runs
  log=build/fuzz/$target.log
  [ -x "$program" ] && [ -d "$seeds" ] || { echo "run-fuzzers: no target $target" >&2; exit 2; }
  mkdir -p "$work"
  status=passed
  # -timeout: one input running longer counts as a hang; the outer timeout
  # ends a fuzzer that stops answering at all.
  if ! timeout -k 10 $((seconds + 120)) "$program" -max_total_time="$seconds" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$crashes/$target-" "$work" "$seeds" >"$log" 2>&1; then
    status=FAILED
    failed=1
    grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse|INITED)' "$log" | tail -n 60 >&2
  fi
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
  if [ "$status" = passed ]; then
    echo "fuzz $target: passed, ${runs:-?} runs in $seconds s (log: $log)"
  else
    echo "fuzz $target: FAILED after ${runs:-?} runs (log: $log)"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "run-fuzzers: the inputs that failed:" >&2
  find "$crashes" -type f -newer "$stamp" >&2
fi
exit "$failed"
