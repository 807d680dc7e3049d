#!/usr/bin/env bash
# Symbolic links of other users in a game folder, on a CD folder and
# beside CD images, run as root and as nobody: a link is followed only when
# its owner is the running user, root, or the owner of what it leads to.
# A refused link is a file that may not be opened (the patch's error 75,
# the copy's "Zugriff verweigert"), and a line after the end names it and
# its owner. The user's own links keep working.
#
# Usage: links_test.sh ZNPATCH MAKE_BINCUE
set -u
znpatch=$1
make_bincue=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/cases.sh"  # game_file, patched_copy
need_root "links of other users (root and nobody)" || finish
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
user_znpatch="$work/znpatch-copy"
cp "$znpatch" "$user_znpatch" && chmod 755 "$user_znpatch"
same() { cmp -s "$1" "$2" && echo same || echo differs; }
refusal() {  # refusal LINK OWNER: the line that names a link not followed
  echo "znpatch: the symbolic link $1 of $2 ($(id -u "$2")) was not followed: it belongs neither to you nor to the owner of what it leads to"
}
run() {  # run [as_nobody] [VAR=VALUE...] -- INPUT ARGS...: znpatch in $game; sets status, out, err
  local runner=() settings=()
  [ "$1" == as_nobody ] && { runner=(as_nobody); shift; }
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  local input=$1
  shift
  (cd "$game" && printf "$input" | "${runner[@]}" env "${settings[@]}" timeout -k 2 30 "$user_znpatch" "$@" \
    > "$work/out.txt" 2> "$work/err.txt")
  status=$?
  out=$(cat "$work/out.txt")
  err=$(cat "$work/err.txt")
}

# Root's secret: a file of mode 600 in a folder of mode 700.
mkdir "$work/root" && chmod 700 "$work/root"
head -c 70000 /dev/urandom > "$work/root/secret" && chmod 600 "$work/root/secret"
cp "$work/root/secret" "$work/secret.orig"
mkdir "$work/root/folder" && cp "$work/root/secret" "$work/root/folder/local.mix"
# The CD, a folder of root's.
mkdir -p "$work/cd/INSTALL" && game_file "$work/cd/INSTALL/LOCAL.MIX" 70000 && chmod -R a+rX "$work/cd"
cd_file=$work/cd/INSTALL/LOCAL.MIX
patched_copy "$cd_file" "$work/patched.mix"
nobody_folder() {  # nobody_folder NAME: $work/NAME, nobody's, as $game (and root's secret as it was)
  cp "$work/secret.orig" "$work/root/secret" && cp "$work/secret.orig" "$work/root/folder/local.mix"
  game=$work/$1
  mkdir -p "$game" && chown nobody:nogroup "$game"
}
nobody_link() {  # nobody_link TARGET LINK: a symbolic link of nobody's
  ln -s "$1" "$2" && chown -h nobody:nogroup "$2"
}

# --- root in a folder of nobody's: local.mix is nobody's link to root's secret ---
nobody_folder attack
nobody_link "$work/root/secret" "$game/local.mix"
run ZNPATCH_DRIVE_D="$work/cd" -- '2\nd\n\n3\n'
check "root restores through nobody's link: status 1" 1 "$status"
check "root restores through nobody's link: refused as a file it may not open" 1 "$(grep -c '^Zugriff verweigert - local.mix' <<<"$out")"
check "root restores through nobody's link: the secret is untouched" same "$(same "$work/root/secret" "$work/secret.orig")"
check "root restores through nobody's link: the line after the end" 1 "$(grep -c -F -x "$(refusal local.mix nobody)" <<<"$err")"
check "root restores through nobody's link: still a link" link "$([ -L "$game/local.mix" ] && echo link)"
run -- '1\n'
check "root patches through nobody's link: error 75" 75 "$status"
check "root patches through nobody's link: the report" 1 "$(grep -c 'Pfad-/Datei-Zugriffsfehler in Modul' <<<"$out")"
check "root patches through nobody's link: the secret is untouched" same "$(same "$work/root/secret" "$work/secret.orig")"
check "root patches through nobody's link: the line after the end" "$(refusal local.mix nobody)" "$(tail -n 1 <<<"$err")"

# A link to a link: the outer one is nobody's, the inner one root's own.
nobody_folder chain
ln -s "$work/root/secret" "$work/root-link"
nobody_link "$work/root-link" "$game/local.mix"
run ZNPATCH_DRIVE_D="$work/cd" -- '2\nd\n\n3\n'
check "nobody's link to root's link: refused" 1 "$status"
check "nobody's link to root's link: the secret is untouched" same "$(same "$work/root/secret" "$work/secret.orig")"
rm "$work/root-link"

# --- answer c: the game folder's install/local.mix is nobody's link ---
nobody_folder answer-c
mkdir "$game/install" && chown nobody:nogroup "$game/install"
nobody_link "$work/root/secret" "$game/install/local.mix"
game_file "$game/local.mix" 70000 && chown nobody:nogroup "$game/local.mix" && chmod 644 "$game/local.mix"
cp "$game/local.mix" "$work/answer-c.orig"
run -- '2\nc\n\n3\n'
check "answer c, install/local.mix nobody's link: status 1" 1 "$status"
check "answer c: the secret is not copied" same "$(same "$game/local.mix" "$work/answer-c.orig")"
check "answer c: the line after the end" 1 "$(grep -c -F -x "$(refusal install/local.mix nobody)" <<<"$err")"
# The install folder itself nobody's link to a folder of root's.
rm -r "$game/install" && nobody_link "$work/root/folder" "$game/install"
run -- '2\nc\n\n3\n'
check "answer c, install nobody's link to root's folder: status 1" 1 "$status"
check "answer c, install a link: the secret is not copied" same "$(same "$game/local.mix" "$work/answer-c.orig")"
check "answer c, install a link: the line after the end" 1 "$(grep -c -F -x "$(refusal install nobody)" <<<"$err")"

# --- the CD's files: a CD folder of nobody's whose file is a link ---
nobody_folder cd-link
mkdir -p "$game/game" "$game/cd/INSTALL" && chown -R nobody:nogroup "$game/cd"
nobody_link "$work/root/secret" "$game/cd/INSTALL/LOCAL.MIX"
cp "$work/patched.mix" "$game/game/local.mix"
game=$game/game
run ZNPATCH_DRIVE_D="$work/cd-link/cd" -- '2\nd\n\n3\n'
check "a CD folder's file that is nobody's link: status 1" 1 "$status"
check "a CD folder's file that is nobody's link: local.mix untouched" same "$(same "$game/local.mix" "$work/patched.mix")"
check "a CD folder's file that is nobody's link: the lines after the end" \
  "$(refusal "$work/cd-link/cd/INSTALL/LOCAL.MIX" nobody)
znpatch: ZNPATCH_DRIVE_D=$work/cd-link/cd belongs to nobody ($(id -u nobody)), not to you: used, since you named it
znpatch: ZNPATCH_DRIVE_D=$work/cd-link/cd: install/local.mix on the CD cannot be opened" \
  "$(grep -v '^znpatch: the backup local.bak could not be used' <<<"$err")"

# --- images: named through nobody's link, and a sheet's track file a link ---
if command -v genisoimage > /dev/null; then
  genisoimage -quiet -V ZN -o "$work/root/zn.iso" "$work/cd"
  "$make_bincue" "$work/root/zn.iso" "$work/root/zn.bin" "$work/root/zn.cue"
  nobody_folder image-link
  mkdir "$game/game" && cp "$work/patched.mix" "$game/game/local.mix"
  nobody_link "$work/root/zn.iso" "$game/zn.iso"
  game=$game/game
  run -- '3\n' --cd ../zn.iso
  check "--cd through nobody's link to root's image: status 2" 2 "$status"
  check "--cd through nobody's link: the reason and the link" "znpatch: --cd ../zn.iso: Permission denied
$(refusal ../zn.iso nobody)" "$err"
  run ZNPATCH_DRIVE_D=../zn.iso -- '2\nd\n\n3\n'
  check "ZNPATCH_DRIVE_D through nobody's link: not restored" 1 "$status"
  check "ZNPATCH_DRIVE_D through nobody's link: the line after the end" 1 "$(grep -c -F -x "$(refusal ../zn.iso nobody)" <<<"$err")"

  # A sheet of nobody's whose track is nobody's link to root's track, its
  # name with terminal commands in it.
  nobody_folder track-link
  mkdir "$game/game" && cp "$work/patched.mix" "$game/game/local.mix"
  track=$'zn\e[2J.bin'
  sed "s/zn\\.bin/$track/" "$work/root/zn.cue" > "$game/zn.cue" && chown nobody:nogroup "$game/zn.cue"
  nobody_link "$work/root/zn.bin" "$game/$track"
  game=$game/game
  run -- '3\n' --cd ../zn.cue
  check "a sheet's track that is nobody's link: status 2" 2 "$status"
  check "a sheet's track that is nobody's link: its name quoted in the line" 1 "$(grep -c -F -x "$(refusal '../zn\x1b[2J.bin' nobody)" <<<"$err")"
else
  skip "links to images (no genisoimage)"
fi

# --- the user's own links, and links to the files of their owners ---
nobody_folder own
mkdir "$game/data" && cp "$work/patched.mix" "$game/data/real.mix"
chown -R nobody:nogroup "$game/data" && chmod 666 "$game/data/real.mix"
nobody_link data/real.mix "$game/local.mix"
run as_nobody ZNPATCH_DRIVE_D="$work/cd" -- '2\nd\n\n3\n'
check "nobody restores through nobody's own link: status 0" 0 "$status"
check "nobody's own link: the file it leads to restored" same "$(same "$game/data/real.mix" "$cd_file")"
check "nobody's own link: still a link" link "$([ -L "$game/local.mix" ] && echo link)"
check "nobody's own link: no line but where the restore came from" \
  "znpatch: local.mix is restored from the CD folder's $work/cd/INSTALL/LOCAL.MIX" "$err"
cp "$work/patched.mix" "$game/data/real.mix"
run ZNPATCH_DRIVE_D="$work/cd" -- '2\nd\n\n3\n'
check "root restores through nobody's link to nobody's file: status 0" 0 "$status"
check "root, nobody's link to nobody's file: restored" same "$(same "$game/data/real.mix" "$cd_file")"
check "root, nobody's link to nobody's file: owner and mode kept" "nobody 666" "$(stat -c '%U %a' "$game/data/real.mix")"
check "root, nobody's link to nobody's file: still a link" link "$([ -L "$game/local.mix" ] && echo link)"
check "root, nobody's link to nobody's file: no temporary file" "" "$(ls -A "$game" "$game/data" | grep znpatch)"
cp "$cd_file" "$game/data/real.mix"
run as_nobody -- '1\n'
check "nobody patches through nobody's own link: status 0" 0 "$status"
check "nobody patches through nobody's own link: the file it leads to patched" same "$(same "$game/data/real.mix" "$work/patched.mix")"
# A link of root's leads anywhere: root could have gone there.
nobody_folder rootlink
cp "$work/patched.mix" "$game/real.mix" && chown nobody:nogroup "$game/real.mix" && chmod 666 "$game/real.mix"
ln -s real.mix "$game/local.mix"
run as_nobody ZNPATCH_DRIVE_D="$work/cd" -- '2\nd\n\n3\n'
check "nobody restores through root's link: status 0" 0 "$status"
check "nobody restores through root's link: restored" same "$(same "$game/real.mix" "$cd_file")"
# A link of nobody's to root's file, followed by nobody: the system decides
# (nobody may not write it), the link does not.
nobody_folder nobody-to-root
cp "$work/patched.mix" "$work/root-file.mix" && chmod 644 "$work/root-file.mix"
nobody_link "$work/root-file.mix" "$game/local.mix"
run as_nobody ZNPATCH_DRIVE_D="$work/cd" -- '2\nd\n\n3\n'
check "nobody through nobody's own link to root's file: refused by the system" 1 "$status"
check "nobody through nobody's own link to root's file: no line on the link" 0 "$(grep -c 'symbolic link' <<<"$err")"

finish
