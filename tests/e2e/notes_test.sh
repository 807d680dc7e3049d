#!/usr/bin/env bash
# Among other users' files, by the real program: the search for a CD image
# takes only what the user could have put there (as root and as nobody,
# with files of nobody and of a user without a name dropped beside the
# game); every name from outside reaches standard error as text, never as
# terminal commands, and the notes name at most eight files; a restore
# that finds no CD says why after the end (a drive variable's missing path,
# a CD in a form that is not read, random bytes, a broken sheet, a damaged
# image the search passed over, a folder without any image); a cue sheet
# written in Windows-1252 finds its track; a damaged volume descriptor
# names its sector and what failed.
#
# Usage: notes_test.sh ZNPATCH MAKE_IMAGE
set -u
znpatch=$(realpath "$1")
make_image=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/cases.sh"  # patched_copy
command -v genisoimage >/dev/null || { skip "genisoimage is not installed"; finish; }
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
# A copy of the program that every user may run.
cp "$znpatch" "$work/znpatch" && chmod 755 "$work/znpatch" && znpatch=$work/znpatch

# The CD, and an attacker's CD of the same shape with other bytes.
mkdir -p "$work/cd/install" "$work/evil/install"
head -c 150001 /dev/urandom > "$work/cd/install/local.mix"
head -c 70000 /dev/urandom > "$work/evil/install/local.mix"
genisoimage -quiet -V ZN -o "$work/zn.iso" "$work/cd"
genisoimage -quiet -V ZN -o "$work/evil.iso" "$work/evil"
patched_copy "$work/cd/install/local.mix" "$work/patched.mix"

new_game() {  # new_game NAME: $work/NAME/game, with the patched local.mix
  rm -rf "$work/$1"
  mkdir -p "$work/$1/game"
  chmod 755 "$work/$1" "$work/$1/game"
  cp "$work/patched.mix" "$work/$1/game/local.mix"
  chmod 644 "$work/$1/game/local.mix"
}
run() {  # run GAME INPUT [ARG...]: znpatch in GAME; sets status, err (standard error)
  local game=$1 input=$2
  shift 2
  err=$(cd "$game" && printf "$input" | timeout -k 5 30 "${as[@]}" "$znpatch" "$@" 2>&1 >/dev/null)
  status=$?
  # The backup's line of a restore that did not happen is another test's.
  err=$(grep -v '^znpatch: the backup local.bak could not be used' <<<"$err")
}
as=()
what_is() {  # what_is GAME: restored, the attacker's, or as it was
  if cmp -s "$1/local.mix" "$work/cd/install/local.mix"; then echo restored
  elif cmp -s "$1/local.mix" "$work/evil/install/local.mix"; then echo "the attacker's"
  elif cmp -s "$1/local.mix" "$work/patched.mix"; then echo "as it was"
  else echo changed; fi
}
restore='2\nd\n\n3\n'
# A user that has no name here, beside nobody.
as_stranger() { setpriv --reuid=12345 --regid=12345 --clear-groups -- "$@"; }

# --- The search trusts only what the user could have put there ---
if need_root "the search among other users' files"; then
  nobody=$(id -u nobody)
  # 1. A shared folder (1777) above root's game: nobody's 000.iso is passed over.
  new_game shared
  chmod 1777 "$work/shared"
  as_nobody cp "$work/evil.iso" "$work/shared/000.iso"
  run "$work/shared/game" "$restore"
  check "nobody's image in a shared folder: not taken" "1 as it was" "$status $(what_is "$work/shared/game")"
  check "nobody's image in a shared folder: the note names it" \
    "znpatch: the search for the CD image passed over $work/shared/000.iso: a file of nobody ($nobody) in a folder that others may write" \
    "$err"
  # ... and root's own sheet beside it is taken, though nobody's sorts first.
  "$make_image" cue-mode1-2352-pregap "$work/evil.iso" "$work/shared/0" >/dev/null
  chown nobody "$work/shared/0.cue" "$work/shared/0.bin"
  "$make_image" cue-mode1-2352-pregap "$work/zn.iso" "$work/shared/zn_legit" >/dev/null
  run "$work/shared/game" "$restore"
  check "root's sheet beside nobody's in a shared folder: root's" "0 restored" \
    "$status $(what_is "$work/shared/game")"

  # 2. A folder that others may write, sticky bit or not: not even root's own image.
  new_game open
  chmod 777 "$work/open"
  cp "$work/zn.iso" "$work/open/zn.iso"
  run "$work/open/game" "$restore"
  check "an image in a folder that all may write: not taken" "1 as it was" "$status $(what_is "$work/open/game")"
  check "... and why" "znpatch: the search for the CD image passed over $work/open/zn.iso: it lies in a folder that others may write" "$err"
  chmod 775 "$work/open" && chgrp nogroup "$work/open"
  run "$work/open/game" "$restore"
  check "an image in a folder that its group may write: not taken" "1 as it was" "$status $(what_is "$work/open/game")"
  # The group root's own private one (no member but root): root alone.
  chgrp root "$work/open"
  run "$work/open/game" "$restore"
  check "an image in a folder of mode 775 whose group is root's private one: taken" "0 restored" \
    "$status $(what_is "$work/open/game")"

  # 3. A folder of another user above root's game, with that user's image.
  new_game theirs
  cp "$work/evil.iso" "$work/theirs/zn.iso"
  chown -R 12345:12345 "$work/theirs/zn.iso" && chown 12345 "$work/theirs"
  run "$work/theirs/game" "$restore"
  check "another user's folder and image: not taken" "1 as it was" "$status $(what_is "$work/theirs/game")"
  check "... and why" "znpatch: the search for the CD image passed over $work/theirs/zn.iso: it lies in a folder of 12345" "$err"

  # 4. Root's sheet in root's folder, naming a track file of nobody's.
  new_game track
  "$make_image" cue-mode1-2352-pregap "$work/evil.iso" "$work/track/zn" >/dev/null
  chown nobody "$work/track/zn.bin"
  run "$work/track/game" "$restore"
  check "a track file of nobody's under root's sheet: not read" "1 as it was" "$status $(what_is "$work/track/game")"
  check "... and why" "znpatch: the search for the CD image passed over $work/track/zn.bin: a file of nobody ($nobody), who is neither this user nor root nor the game folder's owner
znpatch: the search for the CD image passed over $work/track/zn.cue: cue sheet's track zn.bin is not trusted: a file of nobody ($nobody), who is neither this user nor root nor the game folder's owner" "$err"

  # 5. Root restores the game of nobody: nobody's own image beside it is the game owner's.
  new_game owners
  chown -R nobody "$work/owners/game"
  cp "$work/zn.iso" "$work/owners/game/zn.iso" && chown nobody "$work/owners/game/zn.iso"
  run "$work/owners/game" "$restore"
  check "the game folder owner's image: taken" "0 restored" "$status $(what_is "$work/owners/game")"

  # 6. Nobody restores his game below a shared folder: another user's image
  # there is passed over, root's is taken.
  new_game user
  chmod 1777 "$work/user"
  chown -R nobody "$work/user/game"
  as_stranger cp "$work/evil.iso" "$work/user/000.iso"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  run "$work/user/game" "$restore"
  check "as nobody: another user's image in the shared folder: not taken" "1 as it was" \
    "$status $(what_is "$work/user/game")"
  check "... and why" "znpatch: the search for the CD image passed over $work/user/000.iso: a file of 12345 in a folder that others may write" "$err"
  as_nobody cp "$work/zn.iso" "$work/user/zn.iso"
  run "$work/user/game" "$restore"
  check "as nobody: his own image in the shared folder: taken" "0 restored" "$status $(what_is "$work/user/game")"
  as=()

  # 7. A CD that the user names is used whoever owns it, and the note says
  # whose it is: nobody's image in a drive variable, his folder for --cd.
  new_game named
  mkdir -p "$work/named/theirs/cd" && cp "$work/zn.iso" "$work/named/theirs/zn.iso"
  cp -r "$work/cd/install" "$work/named/theirs/cd/install" && chown -R nobody "$work/named/theirs"
  ZNPATCH_DRIVE_D="$work/named/theirs/zn.iso" run "$work/named/game" "$restore"
  check "nobody's image in ZNPATCH_DRIVE_D: used, and said whose" "0 restored
znpatch: ZNPATCH_DRIVE_D=$work/named/theirs/zn.iso belongs to nobody ($nobody), not to you: used, since you named it" \
    "$status $(what_is "$work/named/game")
$(grep -v '^znpatch: local.mix is restored' <<<"$err")"
  cp "$work/patched.mix" "$work/named/game/local.mix"
  run "$work/named/game" "$restore" --cd ../theirs/cd
  check "nobody's folder for --cd: used, and said whose" "0 restored
znpatch: --cd ../theirs/cd belongs to nobody ($nobody), not to you: used, since you named it" \
    "$status $(what_is "$work/named/game")
$(grep -v '^znpatch: local.mix is restored' <<<"$err")"
fi

# --- Names shown as text ---
# A name the search left untried, a name it passed over, and a sheet's
# FILE string, with terminal commands in them.
new_game names
for i in 1 2 3 4 5 6 7; do truncate -s 40000 "$work/names/game/a$i.iso"; done
truncate -s 40000 "$work/names/game/"$'\e[2J\e[31m'".iso"
head -c 40000 /dev/zero > "$work/names/game/zn"$'\e]0;PWNED\a\e[2J'".bin"
printf 'FILE "\e[31mRED\e[0m.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' > "$work/names/red.cue"
run "$work/names/game" "$restore"
check "names from outside: no control byte on standard error" 0 "$(printf '%s' "$err" | tr -d '\n' | tr -d '[:print:]' | wc -c)"
check "names from outside: each control byte as \\xNN" \
  "znpatch: the search for the CD image passed over $work/names/game/\\x1b[2J\\x1b[31m.iso: no CD file system in this file
znpatch: the search for the CD image stopped after 8 files; not tried: $work/names/game/zn\\x1b]0;PWNED\\x07\\x1b[2J.bin $work/names/red.cue" \
  "$(grep -v '/a[0-9].iso:' <<<"$err")"
run "$work/names/game" '3\n' --cd ../red.cue
check "--cd: the sheet's FILE string as text" \
  "2 znpatch: --cd ../red.cue: cue sheet names a file that does not exist: \\x1b[31mRED\\x1b[0m.bin" "$status $err"
# A UTF-16 name in an Alcohol sheet, and bytes that are no UTF-8 (a C1 control among them).
mkdir -p "$work/mds"
# (make_image widens each byte of the name: 0x9B is U+009B, a C1 control.)
"$make_image" mds-2448 "$work/zn.iso" "$work/mds/"$'\e[41m\x9b'"X" >/dev/null
mv "$work/mds/"*.mds "$work/mds/zn.mds" && rm "$work/mds/"*.mdf
run "$work/names/game" '3\n' --cd ../../mds/zn.mds
check "--cd: an Alcohol sheet's UTF-16 name as text" \
  "2 znpatch: --cd ../../mds/zn.mds: Alcohol descriptor names a file that does not exist: \\x1b[41m\\xc2\\x9bX.mdf" "$status $err"
run "$work/names/game" '3\n' --cd $'\xff\xfe/\x1b[2J'
check "--cd: a path that is no UTF-8" \
  "2 znpatch: --cd \\xff\\xfe/\\x1b[2J: No such file or directory" "$status $err"

# A backslash is a character of a name: a name of the four characters \x1b
# reads apart from an ESC byte, a name with a backslash is searched as any
# other, and the program's own DOS path keeps its backslashes.
new_game slash
truncate -s 40000 "$work/slash/game/lit\x1b.iso"
cp "$work/zn.iso" "$work/slash/game/my\z"$'\e'"n.iso"
run "$work/slash/game" "$restore"
check "a backslash in names: the image with one taken" "0 restored" "$status $(what_is "$work/slash/game")"
check "a backslash in names: as \\, once, and the DOS path as it is" \
  "znpatch: local.mix is restored from the CD image $work/slash/game/my\\\\z\\x1bn.iso (D:\\INSTALL\\LOCAL.MIX)" "$err"
rm "$work/slash/game/my\z"$'\e'"n.iso"
run "$work/slash/game" "$restore"
check "a backslash in a name passed over: as \\" \
  "znpatch: the search for the CD image passed over $work/slash/game/lit\\\\x1b.iso: no CD file system in this file" "$err"

# Many candidates: the note names eight of the untried and counts the rest.
new_game many
for i in $(seq 1000 1999); do printf '%s\0' "$work/many/game/junk$i.iso"; done | xargs -0 truncate -s 40000
run "$work/many/game" "$restore"
untried=$(grep '^znpatch: the search for the CD image stopped' <<<"$err")
check "a thousand candidates: the note of the untried, eight named and the rest counted" \
  "znpatch: the search for the CD image stopped after 8 files; not tried: $(for i in $(seq 1008 1015); do printf '%s ' "$work/many/game/junk$i.iso"; done)and 984 more" \
  "$untried"
check "a thousand candidates: nine short lines in all" "9 yes" \
  "$(wc -l <<<"$err") $([ ${#err} -lt 4000 ] && echo yes)"

# --- A restore that finds no CD says why ---
new_game why
game=$work/why/game
printf 'MComprHD\0\0\0\x0c' > "$work/why/zn.chd" && head -c 40000 /dev/urandom >> "$work/why/zn.chd"
printf 'ECM\0' > "$work/why/zn.ecm" && head -c 40000 /dev/urandom >> "$work/why/zn.ecm"
printf 'PK\3\4' > "$work/why/zn.zip" && head -c 40000 /dev/urandom >> "$work/why/zn.zip"
printf '7z\xbc\xaf\x27\x1c' > "$work/why/zn.7z" && head -c 40000 /dev/urandom >> "$work/why/zn.7z"
head -c 40000 /dev/urandom > "$work/why/random.iso"
printf 'FILE "missing.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' > "$work/why/broken.cue"
chd_todo='a CHD image, a form that is not read: "chdman extractcd" makes a cue sheet and its tracks of it; name the sheet'
ecm_todo='an ECM file, a form that is not read: "unecm" gives back the image it was made of; name that'
# A sheet-less image whose CD lacks the file, and one whose LOCAL.MIX lies
# far past its end: a damaged image.
mkdir -p "$work/why/cd/other"
genisoimage -quiet -V ZN -o "$work/why/no-file.iso" "$work/why/cd"
cp "$work/zn.iso" "$work/why/damaged.iso"
name_at=$(grep -obUa 'LOCAL.MIX;1' "$work/why/damaged.iso" | head -1 | cut -d: -f1)
printf '\x00\x00\xff\x00\x00\xff\x00\x00' |
  dd of="$work/why/damaged.iso" bs=1 seek=$((name_at - 31)) conv=notrunc status=none
rm -rf "$work/why/cd"
# NAMED|WHY|whether --cd tells the same at the start
while IFS='|' read -r named why at_start; do
  out=$(cd "$game" && printf "$restore" | ZNPATCH_DRIVE_D="$named" timeout -k 5 30 "$znpatch" 2>&1 >/dev/null)
  code=$?
  out=$(grep -v '^znpatch: the backup local.bak could not be used' <<<"$out")
  check "ZNPATCH_DRIVE_D=$named: the line after the end" "1 znpatch: ZNPATCH_DRIVE_D=$named: $why" "$code $out"
  [ "$at_start" == yes ] || continue
  run "$game" '3\n' --cd "$named"
  check "--cd $named: the same reason" "2 znpatch: --cd $named: $why" "$status $err"
done <<EOF
../missing.iso|No such file or directory|no
../zn.chd|$chd_todo|yes
../zn.ecm|$ecm_todo|yes
../zn.zip|a zip archive, a form that is not read: unpack it and name the image it holds|yes
../zn.7z|a 7z archive, a form that is not read: unpack it and name the image it holds|yes
../random.iso|no CD file system in this file|yes
../broken.cue|cue sheet names a file that does not exist: missing.bin|yes
../no-file.iso|the CD holds no install/local.mix|no
EOF
# The search: the forms not read named by their names, each other file with its reason.
run "$game" "$restore"
p="znpatch: the search for the CD image passed over $work/why"
check "the search that found no CD: each file it passed over, and why" "1
$p/broken.cue: cue sheet names a file that does not exist: missing.bin
$p/damaged.iso: its folders are damaged
$p/no-file.iso: the CD holds no install/local.mix
$p/random.iso: no CD file system in this file
$p/zn.7z: a 7z archive by its name, a form that is not read: unpack it and name the image it holds
$p/zn.chd: ${chd_todo/a CHD image/a CHD image by its name}
$p/zn.ecm: ${ecm_todo/an ECM file/an ECM file by its name}
$p/zn.zip: a zip archive by its name, a form that is not read: unpack it and name the image it holds" \
  "$status
$(sort <<<"$err")"
check "the search that found no CD: local.mix as it was" "as it was" "$(what_is "$game")"
new_game empty
run "$work/empty/game" "$restore"
check "no image at all: the line says where none lies" \
  "1 znpatch: no CD for drive D: no CD image lies in $work/empty/game or $work/empty" "$status $err"

# A game folder whose path is longer than the system allows (PATH_MAX): the
# search says why it found no image there, rather than that none lies there.
new_game deep
part=$(printf 'd%.0s' $(seq 200))
deep=$work/deep/game
(
  cd "$deep" || exit
  for _ in $(seq 22); do mkdir "$part" && cd "$part" || exit; done
  cp "$work/patched.mix" local.mix && cp "$work/zn.iso" zn.iso
  printf "$restore" | timeout -k 5 30 "$znpatch" > /dev/null 2> "$work/deep/err.txt"
  echo $? > "$work/deep/status"
)
for _ in $(seq 21); do deep=$deep/$part; done
why="1 znpatch: the search for the CD image could not look into $deep/$part: File name too long
znpatch: the search for the CD image could not look into $deep: File name too long"
said="$(cat "$work/deep/status") $(grep -v '^znpatch: the backup local.bak could not be used' "$work/deep/err.txt")"
# (Where realpath gives no path that long, as under AddressSanitizer, the
# game folder's path itself is what cannot be had.)
unknown="1 znpatch: no CD for drive D: no image was looked for, since the game folder's full path cannot be had (it is longer than the system allows, a folder above it may not be read, or it is gone); name the image with --cd"
[ "$said" == "$unknown" ] && why=$unknown
check "a game folder past PATH_MAX: why no image was found there" "$why" "$said"

# A cue sheet written on Windows (code page 1252) names its UTF-8 track.
new_game western
"$make_image" raw-2352-mode1 "$work/zn.iso" "$work/western/Zn Süd (Track 1)" >/dev/null
printf 'FILE "Zn S\xfcd (Track 1).bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' > "$work/western/zn.cue"
run "$work/western/game" "$restore" --cd ../zn.cue
check "a Windows-1252 sheet's name: its UTF-8 track found" "0 restored" "$status $(what_is "$work/western/game")"

# A damaged volume descriptor: which sector, and why.
mkdir -p "$work/descriptors"
opened=$("$make_image" --damage 16 cue-mode1-2352-pregap "$work/zn.iso" "$work/descriptors/zn")
new_game desc
run "$work/desc/game" '3\n' --cd "$opened"
check "damaged volume descriptors: the sector and what failed" \
  "2 znpatch: --cd $opened: cue sheet's track: damaged volume descriptors: sector 16 of the track, at byte $((16 * 2352)) of its file: its EDC does not match" \
  "$status $err"

finish
