#!/usr/bin/env bash
# znpatch.exe under wine beside the terminal program: names from outside
# reach standard error as text on both (a sheet's FILE string, a UTF-16
# name of an Alcohol sheet, a name the search found, each with terminal
# commands in it), in the same words; and a drive variable that names no
# CD, or a CD in a form that is not read, says why after the end on both.
#   notes_test.sh znpatch.exe znpatch make_image
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../e2e/cases.sh"  # game_file
exe=$(realpath "$1")
posix=$(realpath "$2")
make_image=$(realpath "$3")
command -v genisoimage > /dev/null || { skip "genisoimage is not installed"; finish; }
work=$(mktemp -d)
chmod 755 "$work"
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use
wine_session_hold "$work/session.log"

mkdir -p "$work/cd/install"
head -c 70000 /dev/urandom > "$work/cd/install/local.mix"
genisoimage -quiet -V ZN -o "$work/zn.iso" "$work/cd"

# Each side's folder: the game and, one up, the files of the cases.
for side in posix windows; do
  top=$work/$side
  mkdir -p "$top/game"
  game_file "$top/game/local.mix" 70000
  printf 'FILE "\e[31mRED\e[0m.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' > "$top/red.cue"
  # (make_image widens each byte of the name into UTF-16: 0x9B is U+009B, a C1 control.)
  "$make_image" mds-2448 "$work/zn.iso" "$top/"$'\e[41m\x9b'"X" > /dev/null
  mv "$top/"*.mds "$top/zn.mds" && rm "$top/"*.mdf
  printf 'MComprHD\0\0\0\x0c' > "$top/zn.chd" && head -c 40000 /dev/zero >> "$top/zn.chd"
  # Eight files that are no CD, and then a name with a C1 control (CSI) in it.
  for i in 1 2 3 4 5 6 7 8; do head -c 40000 /dev/zero > "$top/game/a$i.iso"; done
  head -c 40000 /dev/zero > "$top/game/zn"$'\xc2\x9b'"2J.iso"
done

# Both programs in their game folders with INPUT, ARGS and VARIABLE (- for
# none); in ARGS and VARIABLE @@ stands for the side's folder, / for its
# separator. Sets posix_err, windows_err (CR dropped, the side's folder as @@).
both() {  # both INPUT VARIABLE [ARG...]
  local input=$1 variable=$2 side
  shift 2
  for side in posix windows; do
    local here=$work/$side named=() args=() arg folder=$work/$side program=("$posix")
    if [ $side == windows ]; then
      folder=$(wine_path "$here")
      program=(wine "$exe")
    fi
    local v=$variable
    [ $side == windows ] && v=${v//\//\\}
    [ "$v" != - ] && named=("${v//@@/$folder}")
    for arg in "$@"; do
      [ $side == windows ] && arg=${arg//\//\\}
      args+=("${arg//@@/$folder}")
    done
    (cd "$here/game" && printf "$input" |
      env "${named[@]}" setsid -w timeout -k 5 60 "${program[@]}" "${args[@]}" \
      > /dev/null 2> "$here/err.txt")
    local err
    # The backup's line of a restore that did not happen is another test's.
    err=$(tr -d '\r' < "$here/err.txt" | grep -v '^znpatch: the backup local.bak could not be used')
    err=${err//"$folder"/@@}
    # Windows' separators as /, but for the escapes' backslashes.
    [ $side == windows ] && err=$(sed 's|\\\([^x]\)|/\1|g' <<<"$err")
    printf -v "${side}_err" '%s' "$err"
  done
}
same() {  # same WHAT EXPECTED: both sides' standard error as EXPECTED
  check "$1, the terminal program" "$2" "$posix_err"
  check "$1, znpatch.exe" "$2" "$windows_err"
}

both '3\n' - --cd @@/red.cue
same "a sheet's FILE string" \
  "znpatch: --cd @@/red.cue: cue sheet names a file that does not exist: \\x1b[31mRED\\x1b[0m.bin"
both '3\n' - --cd @@/zn.mds
same "an Alcohol sheet's UTF-16 name" \
  "znpatch: --cd @@/zn.mds: Alcohol descriptor names a file that does not exist: \\x1b[41m\\xc2\\x9bX.mdf"
both '2\nd\n\n3\n' -
posix_err=$(grep -v '/a[1-8].iso: no CD file system in this file$' <<<"$posix_err")
windows_err=$(grep -v '/a[1-8].iso: no CD file system in this file$' <<<"$windows_err")
same "a name the search left untried" \
  "znpatch: the search for the CD image passed over 1 more file
znpatch: the search for the CD image stopped after 8 files; not tried: @@/game/zn\\xc2\\x9b2J.iso @@/red.cue @@/zn.mds"
both '2\nd\n\n3\n' 'ZNPATCH_DRIVE_D=@@/zn.chd'
same "a drive variable naming a CHD" \
  "znpatch: ZNPATCH_DRIVE_D=@@/zn.chd: a CHD image, a form that is not read: \"chdman extractcd\" makes a cue sheet and its tracks of it; name the sheet"
both '2\nd\n\n3\n' 'ZNPATCH_DRIVE_D=@@/missing.iso'
check "a drive variable naming nothing: the terminal program" \
  "znpatch: ZNPATCH_DRIVE_D=@@/missing.iso: No such file or directory" "$posix_err"
check "a drive variable naming nothing: znpatch.exe, in Windows' words" \
  "znpatch: ZNPATCH_DRIVE_D=@@/missing.iso: File not found" "$windows_err"

finish
