#!/usr/bin/env bash
# The files beside local.mix that another user may have put there, run as
# root and as nobody: a local.bak is used by the undo, and counted by
# --status, only when the search would trust it as an image; of two names
# that differ only in case the trusted one is the file, and the other is
# named after the end; a local.mix or local.bak with more than one link is
# used only where no one but its owner can have made the name (the patch
# and the undo end with error 75, the copy says "Zugriff verweigert").
# The user's own backups and hard links keep working.
#
# Usage: stranger_files_test.sh ZNPATCH
set -u
znpatch=$1
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/cases.sh"  # game_file, patched_copy
need_root "files of other users beside local.mix (root and nobody)" || finish
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cp "$znpatch" "$work/znpatch" && chmod 755 "$work/znpatch"
game_file "$work/orig.mix" 70000
patched_copy "$work/orig.mix" "$work/patched.mix"
# A stranger's backup: the patched file with 48 bytes of their choice at
# the six places, which an undo would write into local.mix.
cp "$work/patched.mix" "$work/forged.bak"
for row in 65222:7 65721:9 66004:8 66022:8 66090:3 66820:13; do
  head -c "${row#*:}" /dev/zero | tr '\0' 'X' |
    dd of="$work/forged.bak" bs=1 seek=$((${row%%:*} - 1)) conv=notrunc status=none
done
patched_copy "$work/forged.bak" "$work/forged-patched.mix"
mkdir -p "$work/cd/INSTALL" && cp "$work/orig.mix" "$work/cd/INSTALL/LOCAL.MIX"
chmod -R a+rX "$work/cd"
# Root's secret: mode 600 in a folder of mode 700.
mkdir "$work/root" && chmod 700 "$work/root"

as_nobody_file() {  # as_nobody_file FROM TO: a copy that nobody made
  as_nobody cp "$1" "$2"
}
what() {  # what FILE: which of the files above it holds
  local f
  for f in orig patched forged-patched; do
    cmp -s "$1" "$work/$f.mix" && { echo "$f"; return; }
  done
  cmp -s "$1" "$work/forged.bak" && { echo forged; return; }
  echo changed
}
passed() {  # passed NAME WHY-AFTER-OWNER OWNER: the line on a file passed over
  echo "znpatch: passed over $1: a file of $3 ($(id -u "$3"))$2"
}
shared=" in a folder that others may write"
linked() {  # linked NAME OWNER LINKS FOLDER: the line on a hard link refused
  echo "znpatch: passed over $1: a file of $2 ($(id -u "$2")) with $3 links, in a folder $4: someone else may have made this name for it"
}

# Each case: a game folder of its own, then one run; all cases run at once
# (each restore waits its 2 seconds), and are checked afterwards.
cases=()
game() {  # game NAME MODE [OWNER[:GROUP]]: $work/NAME, the game folder of case NAME
  dir=$work/$1
  mkdir "$dir" && chmod "$2" "$dir"
  [ -n "${3:-}" ] && chown "$3" "$dir"
  cases+=("$1")
}
start() {  # start NAME [as_nobody] INPUT [ARG...]: the run of case NAME, in the background
  local name=$1 runner=()
  shift
  [ "$1" == as_nobody ] && { runner=(as_nobody); shift; }
  local input=$1
  shift
  (cd "$work/$name" && printf "$input" | ZNPATCH_DRIVE_D="$work/cd" "${runner[@]}" \
    timeout -k 2 30 "$work/znpatch" "$@" > "$work/$name.out" 2> "$work/$name.err"
   echo $? > "$work/$name.status") &
}
status() { cat "$work/$1.status"; }
err() { cat "$work/$1.err"; }
undo='2\nf\n\n3\n'     # no CD on f: the undo from local.bak
restore='2\nd\n\n3\n'  # the CD folder on d

# --- the backup: trusted only as the search trusts an image ---
# A shared folder of root's (sticky, as /tmp): nobody's forged local.bak.
game forged-bak 1777
cp "$work/patched.mix" "$dir/local.mix" && as_nobody_file "$work/forged.bak" "$dir/local.bak"
start forged-bak "$undo"
# Root's own backup there, and nobody's LOCAL.BAK beside it.
game twin-bak 1777
cp "$work/patched.mix" "$dir/local.mix" && cp "$work/orig.mix" "$dir/local.bak"
as_nobody_file "$work/forged.bak" "$dir/LOCAL.BAK"
start twin-bak "$undo"
# Planted before the patch: the patch does not take it for the file before.
game planted 1777
cp "$work/orig.mix" "$dir/local.mix" && as_nobody_file "$work/forged.bak" "$dir/local.bak"
start planted '1\n'
# Mode 775 with root's private group: root alone; with another group: shared.
game private-group 775 root:root
cp "$work/patched.mix" "$dir/local.mix" && cp "$work/orig.mix" "$dir/local.bak"
start private-group "$undo"
game group 775 root:nogroup
cp "$work/patched.mix" "$dir/local.mix" && cp "$work/orig.mix" "$dir/local.bak"
start group "$undo"
# Nobody in a folder of their own, and in root's shared folder with root's backup.
game nobody-own 755 nobody:nogroup
as_nobody_file "$work/patched.mix" "$dir/local.mix" && as_nobody_file "$work/orig.mix" "$dir/local.bak"
start nobody-own as_nobody "$undo"
game nobody-shared 1777
as_nobody_file "$work/patched.mix" "$dir/local.mix" && cp "$work/orig.mix" "$dir/local.bak"
start nobody-shared as_nobody "$undo"

# --- a case twin of another user never takes the run ---
game twin-restore 1777
cp "$work/patched.mix" "$dir/local.mix" && as_nobody_file "$work/patched.mix" "$dir/LOCAL.MIX"
start twin-restore "$restore"
game twin-patch 1777
cp "$work/orig.mix" "$dir/local.mix" && as_nobody_file "$work/orig.mix" "$dir/LOCAL.MIX"
start twin-patch '1\n'
# Nobody's symbolic link LOCAL.MIX to a file of root's: a link that no open
# follows is no candidate either.
game twin-link 1777
cp "$work/patched.mix" "$dir/local.mix" && cp "$work/patched.mix" "$work/link-target.mix"
ln -s "$work/link-target.mix" "$dir/LOCAL.MIX" && chown -h nobody:nogroup "$dir/LOCAL.MIX"
start twin-link "$restore"
# A folder that all may write: neither name is trusted, so neither is the file.
game twin-open 777
cp "$work/orig.mix" "$dir/local.mix" && as_nobody_file "$work/orig.mix" "$dir/LOCAL.MIX"
start twin-open '1\n'

# --- hard links: no write through a name another user could have made ---
# Root's own second name of a secret of its own (one for each case), in a
# shared folder and in nobody's.
secret() {  # secret NAME FILE: $work/root/NAME, a copy of FILE, root's alone
  cp "$2" "$work/root/$1" && chmod 600 "$work/root/$1"
}
game link-patch 1777
secret link-patch "$work/orig.mix" && ln "$work/root/link-patch" "$dir/local.mix"
start link-patch '1\n'
game link-restore 1777
secret link-restore "$work/patched.mix" && ln "$work/root/link-restore" "$dir/local.mix"
start link-restore "$restore"
game link-nobody 755 nobody:nogroup
secret link-nobody "$work/patched.mix" && ln "$work/root/link-nobody" "$dir/local.mix"
start link-nobody "$undo"
# A second name of root's backup: passed over as another user's backup.
cp "$work/orig.mix" "$work/root/kept" && chmod 600 "$work/root/kept"
game link-bak 1777
cp "$work/patched.mix" "$dir/local.mix" && ln "$work/root/kept" "$dir/local.bak"
start link-bak "$undo"
# The owner's own hard links in the owner's own folder, also restored by root.
game own-links 755
cp "$work/patched.mix" "$dir/local.mix" && ln "$dir/local.mix" "$dir/other.mix"
start own-links "$restore"
game nobody-links 755 nobody:nogroup
as_nobody_file "$work/patched.mix" "$dir/local.mix" && as_nobody ln "$dir/local.mix" "$dir/other.mix"
start nobody-links "$restore"
game group-links 775 root:root
cp "$work/patched.mix" "$dir/local.mix" && ln "$dir/local.mix" "$dir/other.mix"
cp "$work/orig.mix" "$dir/local.bak"
start group-links "$undo"
wait

check "nobody's forged local.bak: no undo" 1 "$(status forged-bak)"
check "nobody's forged local.bak: local.mix as it was" patched "$(what "$work/forged-bak/local.mix")"
check "nobody's forged local.bak: named with its owner" 1 \
  "$(grep -c -F -x "$(passed local.bak "$shared" nobody)" <<<"$(err forged-bak)")"
check "root's local.bak beside nobody's LOCAL.BAK: the undo takes root's" \
  "0 orig" "$(status twin-bak) $(what "$work/twin-bak/local.mix")"
check "root's local.bak beside nobody's LOCAL.BAK: the twin named" 1 \
  "$(grep -c -F -x "$(passed LOCAL.BAK "$shared" nobody)" <<<"$(err twin-bak)")"
check "nobody's local.bak planted before the patch: passed over by the patch" 1 \
  "$(grep -c -F -x "$(passed local.bak "$shared" nobody)" "$work/planted.err")"
check "nobody's local.bak planted before the patch: no backup, so no patch (status 1)" "1 orig" \
  "$(status planted) $(what "$work/planted/local.mix")"
check "nobody's local.bak planted before the patch: why, on the screen" 1 \
  "$(grep -c $'^Nicht gepatcht: LOCAL.BAK ist nicht vertrauenswuerdig. Bitte umbenennen.\r$' "$work/planted.out")"
check "nobody's local.bak planted before the patch: why, the file and its owner after the end" 1 \
  "$(grep -c -F -x "znpatch: local.mix was not patched, since it has no backup: local.bak (which belongs to nobody ($(id -u nobody))) was passed over, as a file you cannot have put there; rename it, or patch with --no-backup" "$work/planted.err")"
check "private group: root's backup undoes the patch" "0 orig" \
  "$(status private-group) $(what "$work/private-group/local.mix")"
check "a group of others: root's backup passed over" "1 patched" \
  "$(status group) $(what "$work/group/local.mix")"
check "a group of others: why" 1 \
  "$(grep -c -F -x "znpatch: passed over local.bak: it lies in a folder that others may write" "$work/group.err")"
check "nobody's own backup in nobody's folder" "0 orig" \
  "$(status nobody-own) $(what "$work/nobody-own/local.mix")"
check "nobody in root's shared folder: root's backup passed over" "1 patched" \
  "$(status nobody-shared) $(what "$work/nobody-shared/local.mix")"
check "nobody in root's shared folder: why" 1 \
  "$(grep -c -F -x "$(passed local.bak "$shared" root)" "$work/nobody-shared.err")"

check "nobody's LOCAL.MIX beside root's local.mix: root's restored" "0 orig patched" \
  "$(status twin-restore) $(what "$work/twin-restore/local.mix") $(what "$work/twin-restore/LOCAL.MIX")"
check "nobody's LOCAL.MIX beside root's local.mix: the lines after the end" \
  "$(lines "$(passed LOCAL.MIX "$shared" nobody)" \
           "znpatch: local.mix is restored from the CD folder's $work/cd/INSTALL/LOCAL.MIX")" \
  "$(err twin-restore)"
check "nobody's LOCAL.MIX: root's patch writes root's local.mix" "0 patched orig" \
  "$(status twin-patch) $(what "$work/twin-patch/local.mix") $(what "$work/twin-patch/LOCAL.MIX")"
check "nobody's link LOCAL.MIX beside root's local.mix: root's restored, the link's file not" \
  "0 orig patched" \
  "$(status twin-link) $(what "$work/twin-link/local.mix") $(what "$work/link-target.mix")"
check "twins in a folder that all may write: error 75, neither written" "75 orig orig" \
  "$(status twin-open) $(what "$work/twin-open/local.mix") $(what "$work/twin-open/LOCAL.MIX")"
check "twins in a folder that all may write: both named" \
  "$(lines "znpatch: passed over LOCAL.MIX: it lies in a folder that others may write" \
           "znpatch: passed over local.mix: it lies in a folder that others may write")" \
  "$(grep '^znpatch: passed over' "$work/twin-open.err")"

check "root's hard link in a shared folder: the patch ends with error 75" 75 "$(status link-patch)"
check "root's hard link in a shared folder: the secret untouched" orig "$(what "$work/root/link-patch")"
check "root's hard link in a shared folder: no backup of it" "local.mix" "$(ls -A "$work/link-patch")"
check "root's hard link in a shared folder: the line" "$(linked local.mix root 2 "that others may write")" \
  "$(err link-patch)"
check "root's hard link: the copy refuses, the undo ends with error 75" "75 1" \
  "$(status link-restore) $(grep -c '^Zugriff verweigert - local.mix' "$work/link-restore.out")"
check "root's hard link in nobody's folder: the undo ends with error 75" 75 "$(status link-nobody)"
check "root's hard link in nobody's folder: the line" 1 \
  "$(grep -c -F -x "$(linked local.mix root 2 "of nobody (65534)")" "$work/link-nobody.err")"
check "the secrets after the restore and the undo" "patched patched" \
  "$(what "$work/root/link-restore") $(what "$work/root/link-nobody")"
check "a hard link as local.bak: passed over" "1 patched" \
  "$(status link-bak) $(what "$work/link-bak/local.mix")"
check "a hard link as local.bak: the line" 1 \
  "$(grep -c -F -x "$(linked local.bak root 2 "that others may write")" "$work/link-bak.err")"
check "root's own hard links: both names restored" "0 orig orig" \
  "$(status own-links) $(what "$work/own-links/local.mix") $(what "$work/own-links/other.mix")"
check "nobody's hard links in nobody's folder, restored by root" "0 orig orig" \
  "$(status nobody-links) $(what "$work/nobody-links/local.mix") $(what "$work/nobody-links/other.mix")"
check "root's hard links, mode 775 with root's private group: the undo" "0 orig orig" \
  "$(status group-links) $(what "$work/group-links/local.mix") $(what "$work/group-links/other.mix")"

# --status: the labels stay, a file passed over is not counted, and named.
status_of() { (cd "$work/$1" && "$work/znpatch" --status 2>&1; echo "status $?"); }
check "--status with nobody's forged local.bak" \
  "$(lines "local.mix: patched" "local.bak: passed over: not trusted" \
           "$(passed local.bak "$shared" nobody)" "status 0")" "$(status_of forged-bak)"
check "--status after a patch beside nobody's planted local.bak" "local.bak: passed over: not trusted" \
  "$(status_of planted | grep '^local.bak:')"
check "--status beside nobody's LOCAL.MIX" \
  "$(lines "local.mix: not patched" "local.bak: none" "$(passed LOCAL.MIX "$shared" nobody)" "status 0")" \
  "$(status_of twin-restore)"
check "--status of root's hard link in a shared folder" \
  "$(lines "local.mix: not used: another user may have made its name" "local.bak: none" \
           "$(linked local.mix root 2 "that others may write")" "status 0")" "$(status_of link-patch)"
finish
