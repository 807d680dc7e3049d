#!/usr/bin/env bash
# The oldest glibc the Linux programs start with: no C library symbol of a
# version beyond GLIBC_2.28 in any program given (objdump -T), and the
# answers of src/platform/posix/glibc_floor.cpp beside this system's own in
# a program linked as the release's is, also with the floor's lookups of
# the thread functions failing as on a glibc before 2.34.
#   glibc_floor_test.sh CHECK_PROGRAM CHECK_PROGRAM_WITHOUT_THREADS PROGRAM...
set -u
. "$(dirname "$0")/e2e/lib.sh"
check_program=$1 without_threads=$2
shift 2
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

# run_check WHAT PROGRAM [OPTION]: the floor's answers in that program.
run_check() {
  local what=$1 out status
  shift
  rm -rf "${work:?}"/*
  out=$("$@" "$work" 2>&1)
  status=$?
  printf '%s\n' "$out" | grep -v '^ok '
  check "$what: every answer as the system's own" "" "$(grep -v '^ok ' <<<"$out" | grep -v '^ended$')"
  check "$what: the check's status" 0 "$status"
  check "$what: the destructors ran at the exit" ended "$(tail -1 <<<"$out")"
  check "$what: the checks ran" yes "$([ "$(grep -c '^ok ' <<<"$out")" -ge 20 ] && echo yes)"
  last_out=$out
}
run_check "with the system's thread functions" "$check_program"
run_check "without a thread library" "$without_threads" --without-thread-library
check "without a thread library, the floor's own answers ran" 1 \
  "$(grep -c '^ok no thread library: __pthread_key_create answers ENOSYS' <<<"$last_out")"
finish
