#!/usr/bin/env bash
# The release archive, packed into a folder of its own: every program the
# build makes, the texts, checksums that check, and a Linux program that
# needs of the system only its C library and ncurses.
#   package_test.sh CMAKE PACKAGE_ARCHIVE_SCRIPT VERSION ARGS...
set -u
. "$(dirname "$0")/e2e/lib.sh"
cmake=$1 script=$2 version=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" "$@" -DOUT="$work" -P "$script" > "$work/log.txt" 2>&1
check "the archive is packed" 0 "$?"
mkdir "$work/x"
(cd "$work/x" && "$cmake" -E tar xf "$work/znpatch-$version.zip")
dir="$work/x/znpatch-$version"
expected="LIESMICH.TXT README.MD SHA256.TXT USAGE.TXT znpatch"
[[ " $* " == *" -DDOS_PROGRAM="* ]] && expected="$expected ZNPATCH.COM"
[[ " $* " == *" -DWINDOWS_DIR="* ]] && expected="$expected znpatch.exe"
for f in $expected; do
  check "$f is in the archive" yes "$([ -s "$dir/$f" ] && echo yes)"
done
check "the checksums check" 0 "$(cd "$dir" && sha256sum --quiet -c SHA256.TXT > /dev/null 2>&1; echo $?)"
check "every file has its checksum" \
  "$(cd "$dir" && ls | grep -vx SHA256.TXT | sort)" "$(cut -c67- "$dir/SHA256.TXT" | sort)"
foreign=$(objdump -p "$dir/znpatch" | sed -n 's/^ *NEEDED *//p' |
  grep -vE '^(libc\.so\.6|libm\.so\.6|libncursesw\.so\.6|libtinfo\.so\.6|ld-linux-x86-64\.so\.2)$')
check "the Linux program needs only the C library and ncurses" "" "$foreign"
check "the Linux program runs" "znpatch $version" "$("$dir/znpatch" --version)"
if [[ " $* " == *" -DWINDOWS_DIR="* ]]; then
  check "znpatch.exe is the program (its menu's title inside), not a stand-in" 1 \
    "$(grep -c 'Z&N-PATCHER V.1.0' "$dir/znpatch.exe")"
fi
check "the texts have DOS line ends" 0 "$(grep -c $'[^\r]$' "$dir/USAGE.TXT")"
finish
