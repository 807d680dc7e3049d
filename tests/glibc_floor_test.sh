#!/usr/bin/env bash
# The oldest glibc the Linux programs start with: no C library symbol of a
# version beyond GLIBC_2.28 in any program given (objdump -T), and the
# answers of src/platform/posix/glibc_floor.cpp beside this system's own in
# a program linked as the release's is.
#   glibc_floor_test.sh CHECK_PROGRAM PROGRAM...
set -u
. "$(dirname "$0")/e2e/lib.sh"
check_program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The newest glibc version a program names, as the dynamic loader checks them.
newest_glibc() { objdump -T "$1" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1; }
for program in "$@"; do
  newest=$(newest_glibc "$program")
  check "$program names GLIBC versions" yes "$([ -n "$newest" ] && echo yes)"
  check "$program: newest C library version $newest is GLIBC_2.28 or older" GLIBC_2.28 \
    "$(printf '%s\n' "$newest" GLIBC_2.28 | sort -V | tail -1)"
  check "$program starts" 0 "$("$program" --version > /dev/null 2>&1; echo $?)"
done

out=$("$check_program" "$work" 2>&1)
status=$?
printf '%s\n' "$out" | grep -v '^ok '
check "every answer as the system's own" "" "$(grep -v '^ok ' <<<"$out" | grep -v '^ended$')"
check "the check's status" 0 "$status"
check "the destructors ran at the exit" ended "$(tail -1 <<<"$out")"
check "the checks ran" yes "$([ "$(grep -c '^ok ' <<<"$out")" -ge 20 ] && echo yes)"
finish
