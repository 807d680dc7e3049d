#!/usr/bin/env bash
# The Windows programs need no DLL but Windows' own: everything of the
# compiler's run-time (libstdc++, libgcc, winpthread) is linked in.
#   imports_test.sh OBJDUMP EXE...
set -u
. "$(dirname "$0")/../e2e/lib.sh"
objdump=$1
shift
allowed=" kernel32.dll msvcrt.dll user32.dll advapi32.dll shell32.dll ntdll.dll ucrtbase.dll "
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  foreign=
  for dll in $dlls; do
    case "$dll" in api-ms-win-*) continue ;; esac
    [[ "$allowed" == *" $dll "* ]] || foreign="$foreign $dll"
  done
  name=$(basename "$exe")
  check "$name imports KERNEL32.dll" 1 "$(printf '%s\n' $dlls | grep -c '^kernel32.dll$')"
  check "$name imports only Windows' own DLLs" "" "$foreign"
done
finish
