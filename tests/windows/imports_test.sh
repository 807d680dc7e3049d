#!/usr/bin/env bash
# The Windows programs need no DLL but Windows' own: everything of the
# compiler's run-time (libstdc++, libgcc, winpthread) is linked in. Each
# program's header names as the Windows version it needs (the subsystem
# and system versions) no older one than the functions it imports need,
# znpatch.exe just that one: the functions that came after Windows XP x64
# and Server 2003 (5.2) are known here with the version that brought them.
# znpatch.exe carries its version and a manifest that names the Windows
# versions it is made for.
#   VERSION=X.Y.Z imports_test.sh OBJDUMP EXE...   (the project's version)
set -u
. "$(dirname "$0")/../e2e/lib.sh"
objdump=$1
shift
allowed=" kernel32.dll msvcrt.dll user32.dll advapi32.dll shell32.dll ntdll.dll ucrtbase.dll "

# Functions of Windows' DLLs that came after 5.2, with the version that
# brought them (6.0 Vista, 6.1 7, 6.2 8, 6.3 8.1, 10.0 10).
declare -A since=(
  [SetFileInformationByHandle]=6.0 [GetFileInformationByHandleEx]=6.0
  [GetFinalPathNameByHandleW]=6.0 [CreateSymbolicLinkW]=6.0 [GetTickCount64]=6.0
  [OpenFileById]=6.0 [ReOpenFile]=6.0 [GetVolumeInformationByHandleW]=6.0
  [FindFirstFileNameW]=6.0 [FindNextFileNameW]=6.0 [CancelIoEx]=6.0
  [CancelSynchronousIo]=6.0 [QueryFullProcessImageNameW]=6.0 [GetErrorMode]=6.0
  [InitializeSRWLock]=6.0 [AcquireSRWLockExclusive]=6.0 [AcquireSRWLockShared]=6.0
  [ReleaseSRWLockExclusive]=6.0 [ReleaseSRWLockShared]=6.0
  [InitializeConditionVariable]=6.0 [SleepConditionVariableCS]=6.0
  [SleepConditionVariableSRW]=6.0 [WakeConditionVariable]=6.0 [WakeAllConditionVariable]=6.0
  [InitOnceExecuteOnce]=6.0 [InitOnceBeginInitialize]=6.0 [InitOnceComplete]=6.0
  [CreateEventExW]=6.0 [CreateMutexExW]=6.0 [CreateSemaphoreExW]=6.0
  [GetConsoleScreenBufferInfoEx]=6.0 [SetConsoleScreenBufferInfoEx]=6.0
  [GetCurrentConsoleFontEx]=6.0 [SetCurrentConsoleFontEx]=6.0 [GetConsoleHistoryInfo]=6.0
  [GetLocaleInfoEx]=6.0 [LCIDToLocaleName]=6.0 [LocaleNameToLCID]=6.0
  [GetUserDefaultLocaleName]=6.0 [CompareStringEx]=6.0 [GetNamedPipeClientProcessId]=6.0
  [CreateThreadpoolWork]=6.0 [SubmitThreadpoolWork]=6.0 [CloseThreadpoolWork]=6.0
  [TryAcquireSRWLockExclusive]=6.1 [TryAcquireSRWLockShared]=6.1
  [GetActiveProcessorCount]=6.1 [SetThreadGroupAffinity]=6.1 [CreateRemoteThreadEx]=6.1
  [CreateFile2]=6.2 [CopyFile2]=6.2 [GetSystemTimePreciseAsFileTime]=6.2
  [GetCurrentThreadStackLimits]=6.2 [GetOverlappedResultEx]=6.2 [WaitOnAddress]=6.2
  [WakeByAddressSingle]=6.2 [WakeByAddressAll]=6.2 [CreateFileMappingFromApp]=6.2
  [SetThreadInformation]=6.2 [GetProcessInformation]=6.2
  [SetProcessInformation]=6.3
  [CreatePseudoConsole]=10.0 [ResizePseudoConsole]=10.0 [ClosePseudoConsole]=10.0
  [SetThreadDescription]=10.0 [GetThreadDescription]=10.0
)
newer() { [ "$(printf '%s\n' "$1" "$2" | sort -V | tail -1)" == "$1" ] && [ "$1" != "$2" ]; }

for exe in "$@"; do
  name=$(basename "$exe")
  header=$("$objdump" -p "$exe")
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header" | tr 'A-Z' 'a-z' | sort -u)
  foreign=
  for dll in $dlls; do
    case "$dll" in api-ms-win-*) continue ;; esac
    [[ "$allowed" == *" $dll "* ]] || foreign="$foreign $dll"
  done
  check "$name imports KERNEL32.dll" 1 "$(printf '%s\n' $dlls | grep -c '^kernel32.dll$')"
  check "$name imports only Windows' own DLLs" "" "$foreign"

  # The imported functions: the rows of the import tables (hint, name).
  functions=$(awk '/DLL Name:/ {inside = 1; next} inside && NF == 0 {inside = 0}
                   inside && NF == 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' <<<"$header")
  check "$name: its imported functions are listed" yes \
    "$([ "$(wc -l <<<"$functions")" -ge 20 ] && echo yes)"
  needs=5.2 why="no function of a later Windows"
  for function in $functions; do
    version=${since[$function]:-}
    if [ -n "$version" ] && newer "$version" "$needs"; then
      needs=$version why=$function
    fi
  done
  subsystem=$(awk '$1 == "MajorSubsystemVersion" {a = $2} $1 == "MinorSubsystemVersion" {b = $2}
                   END {print a "." b}' <<<"$header")
  system=$(awk '$1 == "MajorOSystemVersion" {a = $2} $1 == "MinorOSystemVersion" {b = $2}
                END {print a "." b}' <<<"$header")
  # The tools are built for the program's Windows; the program itself names
  # no newer one than its imports need.
  check "$name: the subsystem version $subsystem: the Windows its imports need ($needs: $why) or later" \
    yes "$(newer "$needs" "$subsystem" || echo yes)"
  if [ "$name" == znpatch.exe ]; then
    check "$name: the subsystem version is that of the newest Windows its imports need" \
      "$needs" "$subsystem"
  fi
  check "$name: the system version as the subsystem's" "$subsystem" "$system"
done

# znpatch.exe's resources: its version (strings of UTF-16) and its manifest.
for exe in "$@"; do
  [ "$(basename "$exe")" == znpatch.exe ] || continue
  version=$(strings -el "$exe")
  for field in ProductName FileVersion ProductVersion FileDescription LegalCopyright \
               OriginalFilename; do
    check "znpatch.exe's version resource has its $field" 1 \
      "$(grep -A1 -x "$field" <<<"$version" | sed -n 2p | grep -c .)"
  done
  check "its file and product version, the project's" "${VERSION:-unset}|${VERSION:-unset}" \
    "$(grep -A1 -x FileVersion <<<"$version" | sed -n 2p)|$(grep -A1 -x ProductVersion <<<"$version" | sed -n 2p)"
  check "its product name and file name" "znpatch|znpatch.exe" \
    "$(grep -A1 -x ProductName <<<"$version" | sed -n 2p)|$(grep -A1 -x OriginalFilename <<<"$version" | sed -n 2p)"
  check "the version resource and the manifest, as resources of their types (16, 24)" \
    "ID: 0x000010|ID: 0x000018" \
    "$("$objdump" -p "$exe" | sed -n '/Resource Directory section/,/Resources start/p' |
       grep -oE '^.{3} {3}Entry: ID: 0x0000(10|18)' | grep -oE 'ID: .*' | paste -sd'|')"
  manifest=$(strings "$exe" | sed -n '/<assembly /,/<\/assembly>/p')
  # Vista, 7, 8, 8.1, 10 and 11.
  for id in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
            4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
            8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    check "the manifest names the Windows of {$id}" 1 "$(grep -c "supportedOS Id=\"{$id}\"" <<<"$manifest")"
  done
  check "the manifest asks for the user's own rights (no installer's elevation)" 1 \
    "$(grep -c 'requestedExecutionLevel level="asInvoker"' <<<"$manifest")"
done
finish
