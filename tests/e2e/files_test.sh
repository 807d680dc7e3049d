#!/usr/bin/env bash
# The real znpatch on real files in temporary folders: the patch, its
# refusals, a read-only file, the upper-case name, and the restore.
set -u
znpatch=$1
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

game_file() {  # game_file PATH SIZE: SIZE bytes of 0x80, none a byte of the patch
  head -c "$2" /dev/zero | tr '\0' '\200' > "$1"
}
patched_copy() {  # patched_copy FROM TO: what the patch must make of FROM
  cp "$1" "$2"
  for row in 65222:'Farmer ' 65721:' Infantry' 66004:Infantry 66022:Infantry 66090:'   ' \
             66820:'Kaserne      '; do
    printf '%s' "${row#*:}" | dd of="$2" bs=1 seek=$((${row%%:*} - 1)) conv=notrunc status=none
  done
}
run_in() {  # run_in FOLDER INPUT: znpatch there with that input; sets status
  (cd "$1" && printf "$2" | "$znpatch" > out.txt 2>&1)
  status=$?
}

mkdir "$work/plain" && game_file "$work/plain/local.mix" 70000
patched_copy "$work/plain/local.mix" "$work/expected.mix"
run_in "$work/plain" '1\n'
check "patch: status" 0 "$status"
check "patch: exactly the six rows" same "$(cmp -s "$work/plain/local.mix" "$work/expected.mix" && echo same)"
check "patch: nothing printed after the farewell" 1 "$(tail -n 1 "$work/plain/out.txt" | grep -c '┘')"
run_in "$work/plain" '1\n'
check "patch twice: unchanged" same "$(cmp -s "$work/plain/local.mix" "$work/expected.mix" && echo same)"

mkdir "$work/upper" && game_file "$work/upper/LOCAL.MIX" 70000
run_in "$work/upper" '1\n'
check "upper-case name: status" 0 "$status"
check "upper-case name: patched in place" same "$(cmp -s "$work/upper/LOCAL.MIX" "$work/expected.mix" && echo same)"
check "upper-case name: no second file" "LOCAL.MIX out.txt" "$(ls "$work/upper" | tr '\n' ' ' | sed 's/ $//')"

mkdir "$work/missing"
run_in "$work/missing" '1\n'
check "missing file: error 53" 53 "$status"
check "missing file: report" 1 "$(grep -c 'Datei nicht gefunden in Modul D&IZODEV an Adresse' "$work/missing/out.txt")"
check "missing file: nothing created" "out.txt" "$(ls "$work/missing")"

mkdir "$work/short" && game_file "$work/short/local.mix" 66831 && cp "$work/short/local.mix" "$work/short.orig"
run_in "$work/short" '1\n'
check "short file: error 63" 63 "$status"
check "short file: untouched" same "$(cmp -s "$work/short/local.mix" "$work/short.orig" && echo same)"

mkdir "$work/readonly" && game_file "$work/readonly/local.mix" 70000
cp "$work/readonly/local.mix" "$work/readonly.orig"
chmod 444 "$work/readonly/local.mix" && chmod 777 "$work/readonly"
# A copy of the program that the user can reach wherever the build lies.
cp "$znpatch" "$work/znpatch-copy" && chmod 755 "$work/znpatch-copy"
(cd "$work/readonly" && printf '1\n' | runuser -u nobody -- "$work/znpatch-copy" > out.txt 2>&1)
status=$?
check "read-only file as a user: error 75" 75 "$status"
check "read-only file: report" 1 "$(grep -c 'Pfad-/Datei-Zugriffsfehler in Modul' "$work/readonly/out.txt")"
check "read-only file: unchanged" same "$(cmp -s "$work/readonly/local.mix" "$work/readonly.orig" && echo same)"

mkdir -p "$work/restore/game" "$work/restore/cd/INSTALL"
game_file "$work/restore/cd/INSTALL/LOCAL.MIX" 70000
cp "$work/expected.mix" "$work/restore/game/local.mix"
(cd "$work/restore/game" && printf '2\nd\nx3\n' | ZNPATCH_DRIVE_D="$work/restore/cd" "$znpatch" > out.txt 2>&1)
status=$?
check "restore: status" 0 "$status"
check "restore: the CD's file is back" same "$(cmp -s "$work/restore/game/local.mix" "$work/restore/cd/INSTALL/LOCAL.MIX" && echo same)"
check "restore: back at the menu, then the farewell" 2 "$(grep -c '^1=Z&N patchen' "$work/restore/game/out.txt")"
check "restore: no temporary file left" "local.mix out.txt" "$(ls "$work/restore/game" | tr '\n' ' ' | sed 's/ $//')"

cp "$work/expected.mix" "$work/restore/game/local.mix"
(cd "$work/restore/game" && printf '2\ng\nx' | "$znpatch" > out.txt 2>&1)
status=$?
check "unlisted drive: status" 0 "$status"
check "unlisted drive: explained" 1 "$(grep -c '^Laufwerk konnte nicht gefunden werden!' "$work/restore/game/out.txt")"
check "unlisted drive: file untouched" same "$(cmp -s "$work/restore/game/local.mix" "$work/expected.mix" && echo same)"

finish
