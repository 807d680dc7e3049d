#!/usr/bin/env bash
# The real znpatch on real files in temporary folders: the patch, its
# refusals, a read-only file, the upper-case name, and the restore from CD
# folders and from CD images (made here with genisoimage and make_bincue).
set -u
znpatch=$1
make_bincue=${2:-}
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
chmod 755 "$work"
trap 'umount "$work/mnt/ro" "$work/mnt" 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/cases.sh"  # game_file, patched_copy
run_in() {  # run_in FOLDER INPUT: znpatch there with that input; sets status
  (cd "$1" && printf "$2" | "$znpatch" > out.txt 2> err.txt)
  status=$?
}
# A copy of the program that the user can reach wherever the build lies.
user_znpatch="$work/znpatch-copy"
cp "$znpatch" "$user_znpatch" && chmod 755 "$user_znpatch"

mkdir "$work/plain" && game_file "$work/plain/local.mix" 70000 && chmod 640 "$work/plain/local.mix"
cp -p "$work/plain/local.mix" "$work/plain.orig"
patched_copy "$work/plain/local.mix" "$work/expected.mix"
run_in "$work/plain" '1\n'
check "patch: status" 0 "$status"
check "patch: exactly the six rows" same "$(cmp -s "$work/plain/local.mix" "$work/expected.mix" && echo same)"
check "patch: nothing printed after the farewell" 1 "$(tail -n 1 "$work/plain/out.txt" | grep -c '┘')"
check "patch: the backup is the file before the patch" same "$(cmp -s "$work/plain/local.bak" "$work/plain.orig" && echo same)"
check "patch: the backup has the file's mode" "$(stat -c %a "$work/plain/local.mix")" "$(stat -c %a "$work/plain/local.bak")"
check "patch: what was done, on standard error after the end" \
  "$(lines "znpatch: the file as it was before the patch is kept in local.bak" \
           "znpatch: local.mix is patched: the six English texts (48 bytes) were written into it")" \
  "$(cat "$work/plain/err.txt")"
check "patch: no temporary file left" "err.txt local.bak local.mix out.txt" "$(ls "$work/plain" | tr '\n' ' ' | sed 's/ $//')"
touch -d @1000000000 "$work/plain/local.mix" "$work/plain/local.bak"
run_in "$work/plain" '1\n'
check "patch twice: unchanged" same "$(cmp -s "$work/plain/local.mix" "$work/expected.mix" && echo same)"
check "patch twice: not written again" "1000000000 1000000000" "$(stat -c %Y "$work/plain/local.mix") $(stat -c %Y "$work/plain/local.bak")"
check "patch twice: the backup kept" same "$(cmp -s "$work/plain/local.bak" "$work/plain.orig" && echo same)"
check "patch twice: said so" "znpatch: local.mix holds the six English texts already, so nothing was written" "$(cat "$work/plain/err.txt")"
# (Without a backup, by the option: with one that cannot be read, the
# patch is not done at all.)
mkdir "$work/unreadable" && game_file "$work/unreadable/local.mix" 70000 && mkdir "$work/unreadable/local.bak"
(cd "$work/unreadable" && printf '1\n' | "$znpatch" --no-backup > out.txt 2> err.txt)
check "a local.bak that cannot be read: left, and called so" \
  "znpatch: local.bak was there already and is left as it is (it cannot be read)" \
  "$(grep local.bak "$work/unreadable/err.txt")"

mkdir "$work/upper" && game_file "$work/upper/LOCAL.MIX" 70000
run_in "$work/upper" '1\n'
check "upper-case name: status" 0 "$status"
check "upper-case name: patched in place" same "$(cmp -s "$work/upper/LOCAL.MIX" "$work/expected.mix" && echo same)"
check "upper-case name: no second file, the backup beside it" "LOCAL.MIX err.txt local.bak out.txt" "$(ls "$work/upper" | tr '\n' ' ' | sed 's/ $//')"

# --- the undo from local.bak, with no CD anywhere ---
undo_in() {  # undo_in FOLDER: answers 2, d, a key, and 3 should the menu come back
  (cd "$1" && printf '2\nd\nx3\n' | env -u ZNPATCH_DRIVE_D "$znpatch" > out.txt 2> all-err.txt)
  status=$?
  # The lines on the backup, beside the lookup's line on the CD that is not there.
  grep -v '^znpatch: no CD for drive D' "$1/all-err.txt" > "$1/err.txt"
  rm "$1/all-err.txt"
}
undo_cases() {
  mkdir "$work/undo" && cp "$work/plain.orig" "$work/undo/local.mix"
  run_in "$work/undo" '1\n'
  undo_in "$work/undo"
  check "undo without the CD: status 0" 0 "$status"
  check "undo without the CD: local.mix is the file before the patch" same "$(cmp -s "$work/undo/local.mix" "$work/plain.orig" && echo same)"
  check "undo without the CD: the line in place of the two" 1 "$(grep -c '^Die Originaltexte wurden aus LOCAL.BAK zurueckgeschrieben.' "$work/undo/out.txt")"
  check "undo without the CD: no failure lines" 0 "$(grep -c 'Laufwerk konnte nicht gefunden' "$work/undo/out.txt")"
  check "undo without the CD: back at the menu" 2 "$(grep -c '^1=Z&N patchen' "$work/undo/out.txt")"
  check "undo without the CD: said so after the end" \
    "znpatch: local.mix is restored from the backup local.bak: its original texts were written back, and the whole file was compared with it" \
    "$(cat "$work/undo/err.txt")"
  check "undo without the CD: local.bak kept" same "$(cmp -s "$work/undo/local.bak" "$work/plain.orig" && echo same)"
  undo_in "$work/undo"
  check "undo of a file that is not patched: status 1" 1 "$status"
  check "undo of a file that is not patched: why" "znpatch: the backup local.bak could not be used: local.mix is not patched: it is the same as the backup already" "$(cat "$work/undo/err.txt")"
  cp "$work/expected.mix" "$work/undo/local.mix" && printf 'X' | dd of="$work/undo/local.bak" bs=1 seek=100 conv=notrunc status=none
  undo_in "$work/undo"
  check "undo from another file's backup: status 1" 1 "$status"
  check "undo from another file's backup: the two lines" 2 "$(grep -c -e '^Laufwerk konnte nicht gefunden werden!' -e '^Kopieren sie bitte die Datei LOCAL.MIX manuell' "$work/undo/out.txt")"
  check "undo from another file's backup: local.mix untouched" same "$(cmp -s "$work/undo/local.mix" "$work/expected.mix" && echo same)"
  check "undo from another file's backup: why" 1 "$(grep -c '^znpatch: the backup local.bak could not be used: it is not this local.mix as it was before the patch$' "$work/undo/err.txt")"
  check "undo from another file's backup: why, on the screen below the two lines" \
    "LOCAL.BAK gehoert zu einer anderen Datei."$'\r' "$(grep -A1 '^Kopieren sie bitte' "$work/undo/out.txt" | sed -n 2p)"
  rm "$work/undo/local.bak"
  undo_in "$work/undo"
  check "undo with no backup: status 1" 1 "$status"
  check "undo with no backup: why" "znpatch: the backup local.bak could not be used: there is none" "$(cat "$work/undo/err.txt")"
  check "undo with no backup: the two lines as ever, no third" $'\r' \
    "$(grep -A1 '^Kopieren sie bitte' "$work/undo/out.txt" | sed -n 2p)"
  check "--status of a patched file without a backup" "$(lines "local.mix: patched" "local.bak: none")" "$(cd "$work/undo" && "$znpatch" --status)"
  cp "$work/plain.orig" "$work/undo/local.bak" && cp "$work/plain.orig" "$work/undo/local.mix"
  printf 'Farmer ' | dd of="$work/undo/local.mix" bs=1 seek=65221 conv=notrunc status=none
  check "--status of a file with one text" "$(lines "local.mix: partly patched: 1 of 6 texts" "local.bak: the file before the patch" "status 0")" "$(cd "$work/undo" && "$znpatch" --status 2>&1; echo "status $?")"
  undo_in "$work/undo"
  check "undo of a partly patched file: status 0" 0 "$status"
  check "undo of a partly patched file: the file before the patch" same "$(cmp -s "$work/undo/local.mix" "$work/plain.orig" && echo same)"
  # A backup kept from a file patched in part: written back, and said what it is.
  cp "$work/undo/local.mix" "$work/undo/local.bak" && cp "$work/expected.mix" "$work/undo/local.mix"
  printf 'Farmer ' | dd of="$work/undo/local.bak" bs=1 seek=65221 conv=notrunc status=none
  check "--status of a backup kept from a file patched in part" \
    "local.bak: the file before the patch, which holds 1 of 6 texts itself" \
    "$(cd "$work/undo" && "$znpatch" --status | sed -n 2p)"
  undo_in "$work/undo"
  check "undo from a backup patched in part: status 0, local.mix is the backup" "0 same" \
    "$status $(cmp -s "$work/undo/local.mix" "$work/undo/local.bak" && echo same)"
  check "undo from a backup patched in part: the screen says what was written back" 1 \
    "$(grep -c '^Die Texte aus LOCAL.BAK (teils schon englisch) wurden zurueckgeschrieben.' "$work/undo/out.txt")"
  check "undo from a backup patched in part: no word of the original texts" 0 \
    "$(grep -c 'Originaltexte' "$work/undo/out.txt")"
  check "undo from a backup patched in part: said so after the end" \
    "znpatch: local.mix is restored from the backup local.bak, which holds 1 of the six English texts itself (it was kept from a file patched in part): its bytes were written back, and the whole file was compared with it" \
    "$(cat "$work/undo/err.txt")"
}
beside undo_cases

mkdir "$work/missing"
run_in "$work/missing" '1\n'
check "missing file: error 53" 53 "$status"
check "missing file: report" 1 "$(grep -c 'Datei nicht gefunden in Modul D&IZODEV an Adresse' "$work/missing/out.txt")"
check "missing file: nothing created" "err.txt out.txt" "$(ls "$work/missing" | tr '\n' ' ' | sed 's/ $//')"
check "missing file: the folder looked in, and where to start znpatch, after the end" \
  "znpatch: there is no local.mix in $(realpath "$work/missing"): start znpatch in the game's folder, the one that holds local.mix" \
  "$(cat "$work/missing/err.txt")"

mkdir "$work/short" && game_file "$work/short/local.mix" 66831 && cp "$work/short/local.mix" "$work/short.orig"
run_in "$work/short" '1\n'
check "short file: error 63" 63 "$status"
check "short file: untouched" same "$(cmp -s "$work/short/local.mix" "$work/short.orig" && echo same)"
check "short file: its length and the least, after the end" \
  "znpatch: local.mix has 66,831 bytes, shorter than the game's local.mix, which has at least 66,832 bytes: it is not the game's file" \
  "$(cat "$work/short/err.txt")"

if need_root "a read-only file as another user"; then
  mkdir "$work/readonly" && game_file "$work/readonly/local.mix" 70000
  cp "$work/readonly/local.mix" "$work/readonly.orig"
  chmod 444 "$work/readonly/local.mix" && chmod 777 "$work/readonly"
  (cd "$work/readonly" && printf '1\n' | as_nobody "$user_znpatch" > out.txt 2> "$work/readonly.err")
  status=$?
  check "read-only file as a user: error 75" 75 "$status"
  check "read-only file: why, after the end" \
    "znpatch: local.mix may not be written: it is read-only for you (its mode or owner)" \
    "$(cat "$work/readonly.err")"
  check "read-only file: report" 1 "$(grep -c 'Pfad-/Datei-Zugriffsfehler in Modul' "$work/readonly/out.txt")"
  check "read-only file: unchanged" same "$(cmp -s "$work/readonly/local.mix" "$work/readonly.orig" && echo same)"
  check "read-only file: no backup of a file the patch cannot write" "local.mix out.txt" "$(ls "$work/readonly" | tr '\n' ' ' | sed 's/ $//')"
fi

mkdir -p "$work/restore/game" "$work/restore/cd/INSTALL"
game_file "$work/restore/cd/INSTALL/LOCAL.MIX" 70000
restore_cases() {
  cp "$work/expected.mix" "$work/restore/game/local.mix"
  (cd "$work/restore/game" && printf '2\nd\nx3\n' | ZNPATCH_DRIVE_D="$work/restore/cd" "$znpatch" > out.txt 2>&1)
  status=$?
  check "restore: status" 0 "$status"
  check "restore: the CD's file is back" same "$(cmp -s "$work/restore/game/local.mix" "$work/restore/cd/INSTALL/LOCAL.MIX" && echo same)"
  check "restore: back at the menu, then the farewell" 2 "$(grep -c '^1=Z&N patchen' "$work/restore/game/out.txt")"
  check "restore: no temporary file left" "local.mix out.txt" "$(ls "$work/restore/game" | tr '\n' ' ' | sed 's/ $//')"

  weird=$work/restore/$(printf 'cd\033[2J')
  mkdir -p "$weird" && cp -r "$work/restore/cd/INSTALL" "$weird/"
  cp "$work/expected.mix" "$work/restore/game/local.mix"
  (cd "$work/restore/game" && printf '2\nd\nx3\n' | ZNPATCH_DRIVE_D="$weird" "$znpatch" > out.txt 2> err.txt)
  check "restore: where it came from, after the end, the name quoted" \
    "znpatch: local.mix is restored from the CD folder's $work/restore/cd\\x1b[2J/INSTALL/LOCAL.MIX" \
    "$(cat "$work/restore/game/err.txt")"
  rm -rf "$weird" "$work/restore/game/err.txt"

  cp "$work/expected.mix" "$work/restore/game/local.mix"
  (cd "$work/restore/game" && printf '2\nG\nx' | "$znpatch" > out.txt 2> err.txt)
  status=$?
  check "unlisted drive: the letters after the end" \
    "znpatch: \"G\" is none of the drive letters c, d, e and f, each answered alone and in lower case" \
    "$(cat "$work/restore/game/err.txt")"
  rm "$work/restore/game/err.txt"
  check "unlisted drive: status 1" 1 "$status"
  check "unlisted drive: explained" 1 "$(grep -c '^Laufwerk konnte nicht gefunden werden!' "$work/restore/game/out.txt")"
  check "unlisted drive: file untouched" same "$(cmp -s "$work/restore/game/local.mix" "$work/expected.mix" && echo same)"
  check "unlisted drive: the two lines, then the farewell" 1 "$(grep -A4 '^Laufwerk konnte nicht gefunden werden!' "$work/restore/game/out.txt" | grep -c 'Auf Wiedersehen')"
}
beside restore_cases

# A locale whose case pairs are not ASCII's (Turkish: i and I are no pair
# there): names are matched as DOS matches them all the same. The locale is
# made here, in a folder of the test's own, or else the system's is taken.
turkish_locale() {
  mkdir "$work/locales"
  turkish=(env LC_ALL=tr_TR.UTF-8)
  if localedef -i tr_TR -f UTF-8 "$work/locales/tr_TR.UTF-8" > /dev/null 2>&1 ||
      [ -e "$work/locales/tr_TR.UTF-8/LC_CTYPE" ]; then
    turkish=(env LOCPATH="$work/locales" LC_ALL=tr_TR.UTF-8)
  fi
  if [ "$("${turkish[@]}" bash -c 'i=i; printf %s "${i^^}"' 2> /dev/null)" == "İ" ]; then
    mkdir "$work/turkish" && game_file "$work/turkish/local.mix" 70000
    (cd "$work/turkish" && printf '1\n' | "${turkish[@]}" "$znpatch" > out.txt 2>&1)
    check "Turkish locale: the patch finds local.mix" 0 "$?"
    check "Turkish locale: patched" same "$(cmp -s "$work/turkish/local.mix" "$work/expected.mix" && echo same)"
    cp "$work/expected.mix" "$work/turkish/local.mix"
    (cd "$work/turkish" && printf '2\nd\nx3\n' |
      ZNPATCH_DRIVE_D="$work/restore/cd" "${turkish[@]}" "$znpatch" > out.txt 2>&1)
    check "Turkish locale: the restore finds install/local.mix" 0 "$?"
    check "Turkish locale: restored" same "$(cmp -s "$work/turkish/local.mix" "$work/restore/cd/INSTALL/LOCAL.MIX" && echo same)"
    rm "$work/turkish/local.mix"
    (cd "$work/turkish" && printf '2\nd\nx3\n' |
      ZNPATCH_DRIVE_D="$work/restore/cd" "${turkish[@]}" "$znpatch" > /dev/null 2>&1)
    check "Turkish locale: a new local.mix and the backup are named in lower case" "local.bak local.mix out.txt" "$(ls "$work/turkish" | tr '\n' ' ' | sed 's/ $//')"
  else
    skip "the Turkish locale (no tr_TR.UTF-8 here, nor can localedef of the locales package make it)"
  fi
}
beside turkish_locale

# --- the restore from a CD folder, on real files ---
same() { cmp -s "$1" "$2" && echo same; }
owner() { stat -c '%U:%G %a' "$1"; }
new_restore() {  # new_restore NAME: NAME/game with the patched file, NAME/cd with the CD's
  dir=$work/$1
  mkdir -p "$dir/game" "$dir/cd/INSTALL"
  game_file "$dir/cd/INSTALL/LOCAL.MIX" 70000
  cp "$work/expected.mix" "$dir/game/local.mix"
  chmod -R a+rX "$dir"
  cd_file=$dir/cd/INSTALL/LOCAL.MIX
}
restore() {  # restore [as_nobody]: answers 2, d, a key, and 3 should the menu come back
  (cd "$dir/game" && printf '2\nd\nx3\n' | ZNPATCH_DRIVE_D="$dir/cd" "$@" "$user_znpatch" > "$dir/out.txt" 2>&1)
  status=$?
}
not_restored() {  # not_restored WHAT: status 1, the two lines, the farewell, the old file whole
  check "$1: status 1" 1 "$status"
  check "$1: the two lines" 2 "$(grep -c -e '^Laufwerk konnte nicht gefunden werden!' -e '^Kopieren sie bitte die Datei LOCAL.MIX manuell' "$dir/out.txt")"
  check "$1: then the farewell" 1 "$(grep -c 'Auf Wiedersehen' "$dir/out.txt")"
  check "$1: no menu again" 1 "$(grep -c '^1=Z&N patchen' "$dir/out.txt")"
}

restore_cd_option() {
  new_restore cdoption
  (cd "$dir/game" && printf '2\ne\nx3\n' | env -u ZNPATCH_DRIVE_E "$znpatch" --cd "$dir/cd" > "$dir/out.txt" 2>&1)
  status=$?
  check "--cd of a CD folder: status" 0 "$status"
  check "--cd of a CD folder: restored" same "$(same "$dir/game/local.mix" "$cd_file")"
}
beside restore_cd_option

restore_no_cd_file() {
  new_restore nocd
  rm "$cd_file"
  restore
  not_restored "no install/local.mix on the CD"
  check "no CD file: local.mix untouched" same "$(same "$dir/game/local.mix" "$work/expected.mix")"
}
beside restore_no_cd_file

restore_huge_cd_file() {
  new_restore huge
  truncate -s 1300000000 "$cd_file"
  restore
  not_restored "a CD folder's file larger than a CD"
  check "a CD folder's file larger than a CD: local.mix untouched" same "$(same "$dir/game/local.mix" "$work/expected.mix")"
  check "a CD folder's file larger than a CD: nothing staged" "local.mix" "$(ls -A "$dir/game")"
  check "a CD folder's file larger than a CD: why, after the end" 1 \
    "$(grep -c -x -F "znpatch: the CD folder's $dir/cd/INSTALL/LOCAL.MIX has 1300000000 bytes, more than a CD holds" "$dir/out.txt")"
}
beside restore_huge_cd_file

restore_twins() {
  new_restore twins
  cp "$work/expected.mix" "$dir/game/LOCAL.MIX" && game_file "$dir/game/local.mix" 70000
  (cd "$dir/game" && printf '1\n' | "$znpatch" > /dev/null 2>&1)
  check "twins: the patch takes LOCAL.MIX" same "$(same "$dir/game/LOCAL.MIX" "$work/expected.mix")"
  check "twins: local.mix is left alone" same "$(same "$dir/game/local.mix" "$cd_file")"
  cp "$work/expected.mix" "$dir/game/local.mix"
  restore
  check "twins: restore status" 0 "$status"
  check "twins: the restore takes LOCAL.MIX too" same "$(same "$dir/game/LOCAL.MIX" "$cd_file")"
  check "twins: local.mix is left alone again" same "$(same "$dir/game/local.mix" "$work/expected.mix")"
}
beside restore_twins

restore_symlink() {
  new_restore symlink
  mkdir "$dir/data" && mv "$dir/game/local.mix" "$dir/data/real.mix" && ln -s ../data/real.mix "$dir/game/local.mix"
  restore
  check "symbolic link: restore status" 0 "$status"
  check "symbolic link: the file it points to is restored" same "$(same "$dir/data/real.mix" "$cd_file")"
  check "symbolic link: stays a link" link "$([ -L "$dir/game/local.mix" ] && echo link)"
  (cd "$dir/game" && printf '1\n' | "$znpatch" > /dev/null 2>&1)
  check "symbolic link: the patch writes through it" same "$(same "$dir/data/real.mix" "$work/expected.mix")"
  check "symbolic link: still a link" link "$([ -L "$dir/game/local.mix" ] && echo link)"
}
beside restore_symlink

restore_hardlink() {
  new_restore hardlink
  ln "$dir/game/local.mix" "$dir/backup.mix"
  restore
  check "hard link: restore status" 0 "$status"
  check "hard link: both names show the CD's bytes" same "$(same "$dir/backup.mix" "$cd_file")"
  check "hard link: one file still" "$(stat -c %i "$dir/backup.mix")" "$(stat -c %i "$dir/game/local.mix")"
}
beside restore_hardlink

for kind in fifo folder device; do
  mkdir -p "$work/$kind"
  case $kind in
    fifo) mkfifo "$work/$kind/local.mix" ;;
    folder) mkdir "$work/$kind/local.mix" ;;
    device) ln -s /dev/zero "$work/$kind/local.mix" ;;
  esac
  (cd "$work/$kind" && printf '1\n' | timeout -k 2 10 "$znpatch" > out.txt 2>&1)
  status=$?
  check "local.mix a $kind: error 75, no hang" 75 "$status"
  check "local.mix a $kind: report" 1 "$(grep -c 'Pfad-/Datei-Zugriffsfehler in Modul' "$work/$kind/out.txt")"
done

other_owners() {
  if need_root "files of other owners, unwritable folders, as nobody"; then
    new_restore owner
    chown nobody:nogroup "$dir/game/local.mix" && chmod 640 "$dir/game/local.mix"
    restore
    check "root restores: status" 0 "$status"
    check "root restores: the CD's file" same "$(same "$dir/game/local.mix" "$cd_file")"
    check "root restores: owner, group and mode kept" "nobody:nogroup 640" "$(owner "$dir/game/local.mix")"
    check "root restores: no temporary file" "local.mix" "$(ls -A "$dir/game")"

    new_restore user
    chmod 777 "$dir/game" && chmod 666 "$dir/game/local.mix"
    restore as_nobody
    check "a user restores root's file: status" 0 "$status"
    check "a user restores root's file: the CD's file" same "$(same "$dir/game/local.mix" "$cd_file")"
    check "a user restores root's file: owner and mode kept" "root:root 666" "$(owner "$dir/game/local.mix")"

    new_restore closed
    chmod 666 "$dir/game/local.mix" && chmod 555 "$dir/game"
    restore as_nobody
    check "a folder the user may not write into: status" 0 "$status"
    check "a folder the user may not write into: restored" same "$(same "$dir/game/local.mix" "$cd_file")"

    new_restore unreadable
    chmod 600 "$cd_file"
    chmod 777 "$dir/game" && chmod 666 "$dir/game/local.mix"
    restore as_nobody
    not_restored "a CD file the user may not read"
    check "unreadable CD file: local.mix untouched" same "$(same "$dir/game/local.mix" "$work/expected.mix")"

    mkdir "$work/owned" && game_file "$work/owned/local.mix" 70000
    chown nobody:nogroup "$work/owned/local.mix" && chmod 604 "$work/owned/local.mix"
    run_in "$work/owned" '1\n'
    check "root patches nobody's file: status 0" 0 "$status"
    check "root patches nobody's file: the backup's owner, group and mode are the file's" "nobody:nogroup 604" "$(owner "$work/owned/local.bak")"

    # No backup to be had: nothing written, the reason on the screen and
    # after the end, status 1; with --no-backup the patch as ever.
    mkdir "$work/nobackup" && game_file "$work/nobackup/local.mix" 70000
    chmod 666 "$work/nobackup/local.mix" && chmod 555 "$work/nobackup"
    (cd "$work/nobackup" && printf '1\n' | as_nobody "$user_znpatch" > "$work/nobackup.out" 2> "$work/nobackup.err")
    check "a folder the backup cannot be written into: not patched, status 1" 1 "$?"
    check "a folder the backup cannot be written into: untouched" same "$(same "$work/nobackup/local.mix" "$work/plain.orig")"
    check "a folder the backup cannot be written into: why, on the screen" 1 \
      "$(grep -c $'^Nicht gepatcht: LOCAL.BAK kann nicht angelegt werden. Rechte und Platz pruefen.\r$' "$work/nobackup.out")"
    check "a folder the backup cannot be written into: why, the folder and its owner after the end" \
      "znpatch: local.mix was not patched, since it has no backup: the game folder (which belongs to root (0)) refuses the new file local.bak (Permission denied); get the right to write in it or make room, or patch with --no-backup" \
      "$(cat "$work/nobackup.err")"
    (cd "$work/nobackup" && printf '1\n' | as_nobody "$user_znpatch" --no-backup > "$work/nobackup.out" 2> "$work/nobackup.err")
    check "a folder the backup cannot be written into, --no-backup: the patch goes on" 0 "$?"
    check "a folder the backup cannot be written into, --no-backup: patched" same "$(same "$work/nobackup/local.mix" "$work/expected.mix")"
    check "a folder the backup cannot be written into: nothing new in it" "local.mix" "$(ls -A "$work/nobackup")"
    check "a folder the backup cannot be written into, --no-backup: said so after the end" \
      "$(lines "znpatch: no backup could be kept in local.bak: the folder refuses a new file (Permission denied)" \
               "znpatch: local.mix is patched: the six English texts (48 bytes) were written into it")" \
      "$(cat "$work/nobackup.err")"

    mkdir "$work/writeonly" && game_file "$work/writeonly/local.mix" 70000
    chown nobody:nogroup "$work/writeonly/local.mix" && chmod 200 "$work/writeonly/local.mix"
    (cd "$work/writeonly" && printf '1\n' | as_nobody "$user_znpatch" > out.txt 2> err.txt)
    check "write-only local.mix as a user: no backup, not patched" 1 "$?"
    check "write-only local.mix: untouched" same "$(same "$work/writeonly/local.mix" "$work/plain.orig")"
    check "write-only local.mix: why, on the screen" 1 \
      "$(grep -c $'^Nicht gepatcht: LOCAL.MIX ist nicht lesbar, keine Sicherung moeglich.\r$' "$work/writeonly/out.txt")"
    check "write-only local.mix: why, the file and its owner after the end" \
      "znpatch: local.mix was not patched, since it has no backup: local.mix (which belongs to nobody (65534)) cannot be read; make it readable, or patch with --no-backup" \
      "$(cat "$work/writeonly/err.txt")"
    (cd "$work/writeonly" && printf '1\n' | as_nobody "$user_znpatch" --no-backup > out.txt 2>&1)
    check "write-only local.mix, --no-backup: patched" 0 "$?"
    check "write-only local.mix, --no-backup: the six rows" same "$(same "$work/writeonly/local.mix" "$work/expected.mix")"
  fi
}
beside other_owners

full_and_read_only() {
  if need_root "a full disk and a read-only file system (tmpfs, bind mounts)"; then
    mnt=$work/mnt && mkdir "$mnt"
    if mount -t tmpfs -o size=256k znpatch-test "$mnt"; then
      # A sparse game file: the patch's writes need blocks that are not there.
      mkdir "$mnt/sparse" && truncate -s 70000 "$mnt/sparse/local.mix"
      dd if=/dev/zero of="$mnt/fill" bs=4k status=none 2>/dev/null
      (cd "$mnt/sparse" && printf '1\n' | "$znpatch" > "$work/full.txt" 2> "$work/full-err.txt")
      check "full disk: no room for the backup, not patched" 1 "$?"
      check "full disk: the backup did not fit, none of it left" "local.mix" "$(ls -A "$mnt/sparse")"
      check "full disk: why, on the screen" 1 "$(grep -c $'^Nicht gepatcht: Kein Platz fuer LOCAL.BAK. Bitte Platz schaffen.\r$' "$work/full.txt")"
      check "full disk: why, after the end" 1 "$(grep -c '^znpatch: local.mix was not patched, since it has no backup: the disk has no room for local.bak; make room, or patch with --no-backup$' "$work/full-err.txt")"
      (cd "$mnt/sparse" && printf '1\n' | "$znpatch" --no-backup > "$work/full.txt" 2>&1)
      check "full disk, --no-backup: error 61" 61 "$?"
      check "full disk, --no-backup: said so after the end" 1 "$(grep -c '^znpatch: no backup could be kept in local.bak: the disk is full' "$work/full.txt")"
      check "full disk, --no-backup: report" 1 "$(grep -c 'Diskette/Festplatte voll in Modul' "$work/full.txt")"
      rm -rf "$mnt/sparse" "$mnt/fill"

      new_restore fulldisk
      mkdir "$mnt/game" && cp "$work/expected.mix" "$mnt/game/local.mix"
      dd if=/dev/zero of="$mnt/fill" bs=4k status=none 2>/dev/null
      (cd "$mnt/game" && printf '2\nd\nx3\n' | ZNPATCH_DRIVE_D="$dir/cd" "$znpatch" > "$dir/out.txt" 2>&1)
      status=$?
      not_restored "restore onto a full disk"
      check "full disk: the old file whole" same "$(same "$mnt/game/local.mix" "$work/expected.mix")"
      check "full disk: no temporary file" "local.mix" "$(ls -A "$mnt/game")"
      rm -rf "$mnt/game" "$mnt/fill"

      mkdir "$mnt/rw" "$mnt/ro" && game_file "$mnt/rw/local.mix" 70000
      if mount --bind -o ro "$mnt/rw" "$mnt/ro"; then
        (cd "$mnt/ro" && printf '1\n' | "$znpatch" > "$work/ro.txt" 2> "$work/ro-err.txt")
        check "read-only file system: no backup, not patched" 1 "$?"
        check "read-only file system: why, on the screen" 1 "$(grep -c '^Nicht gepatcht: LOCAL.BAK kann nicht angelegt werden' "$work/ro.txt")"
        check "read-only file system: why, after the end" 1 "$(grep -c '^znpatch: local.mix was not patched, since it has no backup: the game folder .* refuses the new file local.bak (Read-only file system)' "$work/ro-err.txt")"
        (cd "$mnt/ro" && printf '1\n' | "$znpatch" --no-backup > "$work/ro.txt" 2> "$work/ro-err.txt")
        check "read-only file system, --no-backup: error 70" 70 "$?"
        check "read-only file system, --no-backup: why, after the end" 1 \
          "$(grep -c -x 'znpatch: local.mix may not be written: it lies on a read-only file system' "$work/ro-err.txt")"
        check "read-only file system, --no-backup: report" 1 "$(grep -c 'Zugriff nicht gestattet in Modul' "$work/ro.txt")"
        check "read-only file system, --no-backup: no backup, and why" 1 "$(grep -c '^znpatch: no backup could be kept in local.bak: the folder refuses a new file' "$work/ro-err.txt")"
        cp "$work/expected.mix" "$mnt/rw/local.mix"
        (cd "$mnt/ro" && printf '1\n' | "$znpatch" > "$work/ro.txt" 2>&1)
        check "read-only file system, a patched file: nothing to write, status 0" 0 "$?"
        new_restore rofs
        (cd "$mnt/ro" && printf '2\nd\nx3\n' | ZNPATCH_DRIVE_D="$dir/cd" "$znpatch" > "$dir/out.txt" 2>&1)
        status=$?
        not_restored "restore onto a read-only file system"
        umount "$mnt/ro"
      else
        skip "read-only file system (the bind mount was refused)"
      fi
      umount "$mnt"
    else
      skip "full disk and read-only file system (tmpfs mount was refused)"
    fi
  fi
}
beside full_and_read_only

# --- the restore from CD images: no mount, no root ---
unset ZNPATCH_DRIVE_C ZNPATCH_DRIVE_D ZNPATCH_DRIVE_E ZNPATCH_DRIVE_F
images=$work/images
make_images() {  # the CD as an ISO, as BIN/CUE, with Joliet and Rock Ridge names, and a CD without it
  mkdir -p "$images/upper/INSTALL" "$images/lower/install" "$images/bare"
  game_file "$images/upper/INSTALL/LOCAL.MIX" 70000
  cp "$images/upper/INSTALL/LOCAL.MIX" "$images/lower/install/local.mix"
  echo "A CD without the game file." > "$images/bare/readme.txt"
  # Unpadded: the file's sectors are the image's last ones.
  genisoimage -quiet -V ZN -no-pad -o "$images/zn.iso" "$images/upper" &&
    genisoimage -quiet -V ZN -no-pad -J -R -o "$images/rr.iso" "$images/lower" &&
    genisoimage -quiet -V ZN -o "$images/bare.iso" "$images/bare" &&
    "$make_bincue" "$images/zn.iso" "$images/zn.bin" "$images/zn.cue" &&
    "$make_bincue" --mode2 "$images/rr.iso" "$images/zn.gog" "$images/zn.ins" &&
    chmod -R a+rX "$images"
}
cd_file=$images/upper/INSTALL/LOCAL.MIX
if ! command -v genisoimage > /dev/null || [ ! -x "$make_bincue" ]; then
  skip "the restore from CD images (genisoimage or make_bincue missing)"
elif ! make_images; then
  check "the test's CD images are made" made failed
elif printf '3\n' | "$znpatch" --cd "$images/zn.iso" 2>&1 | grep -q 'reads no CD images'; then
  skip "the restore from CD images (built without libcdio)"
else
  new_game() {  # new_game NAME: NAME/game with the patched file
    dir=$work/$1
    mkdir -p "$dir/game"
    cp "$work/expected.mix" "$dir/game/local.mix"
    chmod -R a+rwX "$dir"
  }
  run_restore() {  # run_restore LETTER [VAR=VALUE...] [-- ARGUMENTS...]: the restore in $dir/game
    local letter=$1 settings=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do settings+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    (cd "$dir/game" && printf '2\n%s\nx3\n' "$letter" |
      $runner env "${settings[@]}" timeout -k 2 30 "$user_znpatch" "$@" > "$dir/out.txt" 2> "$dir/err.txt")
    status=$?
  }
  # The search takes only images that nobody else may have put there: a
  # game folder and its parent that only their owner may write.
  own_folders() { chmod 755 "$dir" "$dir/game"; }
  runner=
  restored() {  # restored WHAT
    check "$1: status 0" 0 "$status"
    check "$1: the CD's file is back" same "$(same "$dir/game/local.mix" "$cd_file")"
    check "$1: back at the menu, then the farewell" 2 "$(grep -c '^1=Z&N patchen' "$dir/out.txt")"
    check "$1: no temporary file left" "" "$(ls -A "$dir/game" | grep znpatch)"
  }
  untouched() {  # untouched WHAT: not restored, and the old file whole
    not_restored "$1"
    check "$1: the old file whole" same "$(same "$dir/game/local.mix" "$work/expected.mix")"
    check "$1: no temporary file left" "" "$(ls -A "$dir/game" | grep znpatch)"
  }

  # Each kind, through --cd, through ZNPATCH_DRIVE_D, and found with nothing set.
  restore_kind() {  # restore_kind KIND
    local kind=$1 image
    case $kind in
      iso) image=zn.iso ;;
      bincue) image=zn.cue ;;
      rockridge) image=rr.iso ;;
    esac
    new_game "cd-option-$kind"
    run_restore f -- --cd "$images/$image"
    restored "--cd $kind, drive f"
    new_game "cd-option-c-$kind"
    run_restore c -- --cd "$images/$image"
    restored "--cd $kind, drive c (the game folder has no install folder)"
    new_game "cd-variable-$kind"
    run_restore d ZNPATCH_DRIVE_D="$images/$image"
    restored "ZNPATCH_DRIVE_D=$kind"
  }
  for kind in iso bincue rockridge; do beside restore_kind "$kind"; done
  # Digital releases: the image beside the game or one folder up.
  restore_found() {
    new_game found-iso && cp "$images/zn.iso" "$dir/game/ZN.ISO" && own_folders
    run_restore e
    restored "an ISO in the game folder, nothing set"
    new_game found-bincue && cp "$images/zn.cue" "$images/zn.bin" "$dir" && own_folders
    run_restore d
    restored "a BIN/CUE pair in the parent folder, nothing set"
    new_game found-gog && cp "$images/zn.gog" "$images/zn.ins" "$dir/game" && own_folders
    run_restore d
    restored "a .gog/.ins pair with Rock Ridge names in the game folder, nothing set"
    new_game variable-first && cp "$images/zn.cue" "$images/zn.bin" "$dir"
    run_restore d ZNPATCH_DRIVE_D="$images/bare.iso" -- --cd "$images/zn.iso"
    untouched "the drive's variable comes before --cd and the search"
  }
  beside restore_found

  restore_none() {
    new_game bare
    run_restore d -- --cd "$images/bare.iso"
    untouched "--cd: an image without the file"
    new_game nothing-found && cp "$images/bare.iso" "$dir/game/zn.iso" && own_folders
    run_restore d
    untouched "no image in reach holds the file"
    check "no image in reach: the menu came" 1 "$(grep -c '^1=Z&N patchen' "$dir/out.txt")"
  }
  beside restore_none

  # Damaged: cut short inside the file's sectors (the image's last ones).
  mkdir "$images/cut"
  cp "$images/zn.iso" "$images/zn.cue" "$images/zn.bin" "$images/cut"
  for track in zn.iso zn.bin; do
    truncate -s $(($(stat -c %s "$images/cut/$track") - 20000)) "$images/cut/$track"
  done
  restore_cut() {
    for image in zn.iso zn.cue; do
      new_game "cut-$image"
      run_restore d ZNPATCH_DRIVE_D="$images/cut/$image"
      untouched "ZNPATCH_DRIVE_D: $image cut short inside the file"
    done
    new_game cut-option
    run_restore e -- --cd "$images/cut/zn.cue"
    untouched "--cd: zn.cue with its track cut short inside the file"
    new_game cut-found && cp "$images/cut/zn.iso" "$dir/game/zn.iso" && own_folders
    run_restore d
    untouched "an image in the game folder cut short inside the file"
  }
  beside restore_cut

  # --cd that names nothing readable: one line on standard error, status 2, no menu.
  for what in missing text device; do
    case $what in
      missing) target=$images/none.iso; why="No such file or directory" ;;
      text) target=$images/bare/readme.txt; why="no CD file system in this file" ;;
      device) target=/dev/null; why="neither a folder nor a CD image" ;;
    esac
    new_game "cd-refused-$what"
    run_restore d -- --cd "$target"
    check "--cd $what: status 2" 2 "$status"
    check "--cd $what: one line on standard error" "znpatch: --cd $target: $why" "$(cat "$dir/err.txt")"
    check "--cd $what: no menu" "" "$(cat "$dir/out.txt")"
    check "--cd $what: local.mix untouched" same "$(same "$dir/game/local.mix" "$work/expected.mix")"
  done

  # A game folder with large files that are no images (sparse) is searched
  # as fast as any; the image is one folder up.
  restore_large() {
    new_game large && cp "$images/zn.cue" "$images/zn.bin" "$dir" && own_folders
    for name in movie.mkv music.bin intro.iso backup.img; do truncate -s 4G "$dir/game/$name"; done
    run_restore d
    restored "large files that are no images beside the game"
  }
  beside restore_large

  restore_private() {
    if need_root "CD images the user may not read"; then
      runner=as_nobody
      mkdir "$images/private" && cp "$images/zn.iso" "$images/private/zn.iso"
      chmod 600 "$images/private/zn.iso"
      new_game private-variable
      run_restore d ZNPATCH_DRIVE_D="$images/private/zn.iso"
      untouched "an unreadable image in ZNPATCH_DRIVE_D, as a user"
      new_game private-option
      run_restore d -- --cd "$images/private/zn.iso"
      check "--cd of an unreadable image, as a user: status 2" 2 "$status"
      check "--cd of an unreadable image: the reason" "znpatch: --cd $images/private/zn.iso: Permission denied" "$(cat "$dir/err.txt")"
      new_game private-found && cp "$images/zn.iso" "$dir/game/zn.iso" && chmod 600 "$dir/game/zn.iso"
      own_folders && chown nobody "$dir/game"  # nobody's game, root's image that he may not read
      run_restore d
      untouched "an unreadable image in the game folder, as a user"
      new_game user-iso
      run_restore d -- --cd "$images/zn.iso"
      restored "a user restores from a readable image"
      runner=
    fi
  }
  beside restore_private
fi

gather
finish
