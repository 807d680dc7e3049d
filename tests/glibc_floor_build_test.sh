#!/usr/bin/env bash
# The glibc floor fails a link that needs more (cmake/glibc_floor.cmake):
# the programs of tests/glibc_floor_build, built one at a time. The plain
# one links and runs; each of the others fails, the failure naming what it
# needs (the symbol and its version, the mark, the library), leaves no
# program behind, and fails again when built once more.
#   glibc_floor_build_test.sh CMAKE CXX_COMPILER
set -u
. "$(dirname "$0")/e2e/lib.sh"
cmake=$1 cxx=$2
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" -S "$top/tests/glibc_floor_build" -B "$work/build" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZNPATCH_TOP="$top" > "$work/configure.log" 2>&1
check "the floor's build configures" 0 "$?"

"$cmake" --build "$work/build" --target plain > "$work/plain.log" 2>&1
check "plain: the link passes" 0 "$?"
check "plain: the program runs" 0 "$("$work/build/plain" > /dev/null; echo $?)"

# Whether this linker and C library make DT_RELR relocations at all.
printf 'int main() { return 0; }\n' > "$work/probe.cpp"
relr=no
if "$cxx" -Wl,-z,pack-relative-relocs -o "$work/probe" "$work/probe.cpp" 2> /dev/null &&
   readelf -V -W "$work/probe" | grep -q GLIBC_ABI_DT_RELR; then
  relr=yes
fi

while read -r case named; do
  if [ "$case" == relr ] && [ "$relr" == no ]; then
    echo "this linker or C library makes no DT_RELR relocations: relr left out"
    continue
  fi
  "$cmake" --build "$work/build" --target "$case" > "$work/$case.log" 2>&1
  check "$case: the link fails" 1 "$([ $? -ne 0 ] && echo 1)"
  check "$case: the failure names $named" 1 "$(grep -c -F -- "$named" "$work/$case.log")"
  check "$case: no program is left" no "$([ -e "$work/build/$case" ] && echo yes || echo no)"
  "$cmake" --build "$work/build" --target "$case" > "$work/$case.again.log" 2>&1
  check "$case: built again, it fails again" 1 "$([ $? -ne 0 ] && echo 1)"
done <<'CASES'
closefrom  it needs GLIBC_2.34 of libc.so.6 (closefrom@GLIBC_2.34), which glibc 2.28 lacks
thread     pthread_create@GLIBC_2.34
relr       it needs GLIBC_ABI_DT_RELR of libc.so.6 (no symbol: the way the program was linked)
library    it needs libm.so.6, which is not one of the libraries
CASES
finish
