#!/usr/bin/env bash
# The restore from every image form that owners keep, by the real program:
# each form (made here by make_image from one genisoimage ISO) named with
# --cd, with a drive variable, and found by the search beside the game;
# then the damaged and hostile ones, each of which must fail in its own
# words, quickly, with local.mix left as it was.
#
# Usage: images_test.sh ZNPATCH MAKE_IMAGE
set -u
znpatch=$(realpath "$1")
make_image=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/cases.sh"  # game_file, patched_copy
command -v genisoimage >/dev/null || { skip "genisoimage is not installed"; finish; }
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# The CD: install/local.mix of 150,001 bytes, no two sectors alike, and a
# Joliet and Rock Ridge tree around it.
mkdir -p "$work/cd/install" "$work/cd/extras/long folder name"
head -c 150001 /dev/urandom > "$work/cd/install/local.mix"
echo "Read me." > "$work/cd/extras/long folder name/readme for the cd.txt"
genisoimage -quiet -V ZN -J -R -o "$work/zn.iso" "$work/cd" || { echo "FAILED: genisoimage"; exit 1; }
patched_copy "$work/cd/install/local.mix" "$work/patched.mix"
restored() { cmp -s "$1/local.mix" "$work/cd/install/local.mix" && echo restored || echo "not restored"; }

# A game folder in its own folder (so the search of the parent sees only
# what a case puts there), with the patched local.mix.
new_game() {  # new_game NAME: $work/NAME/game
  rm -rf "$work/$1"
  mkdir -p "$work/$1/game"
  cp "$work/patched.mix" "$work/$1/game/local.mix"
}
run() {  # run GAME INPUT [ARG...]: znpatch in GAME; sets status, out
  local game=$1 input=$2
  shift 2
  out=$(cd "$game" && printf "$input" | timeout -k 5 20 "$znpatch" "$@" 2>&1)
  status=$?
}

# --- Every form, three ways ---
mapfile -t forms < <("$make_image" --forms)
check "make_image knows its forms" yes "$([ ${#forms[@]} -ge 20 ] && echo yes)"
restore_form() {  # restore_form FORM
  local form=$1 opened
  mkdir -p "$work/images/$form"
  opened=$("$make_image" "$form" "$work/zn.iso" "$work/images/$form/Zn Disc") ||
    { check "$form: made" made "not made"; return; }
  new_game "$form"
  run "$work/$form/game" '2\nd\n\n3\n' --cd "$opened"
  check "$form, --cd: status" 0 "$status"
  check "$form, --cd: local.mix" restored "$(restored "$work/$form/game")"
  check "$form, --cd: the copy's report" 1 "$(grep -c '^        1 Datei(en) kopiert' <<<"$out")"

  cp "$work/patched.mix" "$work/$form/game/local.mix"
  out=$(cd "$work/$form/game" && printf '2\ne\n\n3\n' | ZNPATCH_DRIVE_E="$opened" timeout -k 5 20 "$znpatch" 2>&1)
  status=$?
  check "$form, ZNPATCH_DRIVE_E: status" 0 "$status"
  check "$form, ZNPATCH_DRIVE_E: local.mix" restored "$(restored "$work/$form/game")"

  # The search: the image's files moved beside the game folder.
  cp "$work/patched.mix" "$work/$form/game/local.mix"
  cp -r "$work/images/$form/." "$work/$form/"
  run "$work/$form/game" '2\nd\n\n3\n'
  check "$form, found by the search: status" 0 "$status"
  check "$form, found by the search: local.mix" restored "$(restored "$work/$form/game")"
}
for form in "${forms[@]}"; do beside restore_form "$form"; done
gather

# The other files of a set named in place of its sheet, in another folder.
restore_partner() {  # restore_partner FILE GAME
  local named=$1
  new_game "$2"
  run "$work/$2/game" '2\nd\n\n3\n' --cd "$work/images/$named"
  check "$named named: status" 0 "$status"
  check "$named named: local.mix" restored "$(restored "$work/$2/game")"
}
beside restore_partner "ccd/Zn Disc.img" partner-img
beside restore_partner "ccd/Zn Disc.sub" partner-sub
beside restore_partner "mds-2352/Zn Disc.mdf" partner-mdf

# A file system that counts its blocks from the disc's start: a later
# session's, or a data track behind an audio track of 1000 sectors.
mkdir -p "$work/later"
genisoimage -quiet -V ZN -J -R -C 0,1000 -o "$work/later/data.iso" "$work/cd" 2>/dev/null
head -c $((1000 * 2352)) /dev/zero > "$work/later/audio.bin"
printf 'FILE "audio.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE "data.iso" BINARY\n  TRACK 02 MODE1/2048\n    INDEX 01 00:00:00\n' > "$work/later/zn.cue"
restore_later() {  # restore_later SHEET
  local named=$1
  new_game "later-$named"
  run "$work/later-$named/game" '2\nd\n\n3\n' --cd "$work/later/$named"
  check "blocks counted from the disc's start, $named: status" 0 "$status"
  check "blocks counted from the disc's start, $named: local.mix" restored "$(restored "$work/later-$named/game")"
}
for named in data.iso zn.cue; do beside restore_later "$named"; done

# A disc of two sessions, a file each: a drive presents the last one. The
# first holds an older local.mix; the second (made with -M over it) the
# CD's, its blocks counted from the disc's start, where the raw track's
# headers say it lies (behind the first session's lead-out and the next
# lead-in).
mkdir -p "$work/sessions/old/install"
head -c 70000 /dev/urandom > "$work/sessions/old/install/local.mix"
genisoimage -quiet -V ZN -J -R -o "$work/sessions/s1.iso" "$work/sessions/old"
next=$(($(stat -c %s "$work/sessions/s1.iso") / 2048 + 11400))
genisoimage -quiet -V ZN -J -R -C "0,$next" -M "$work/sessions/s1.iso" -o "$work/sessions/s2.iso" "$work/cd" 2>/dev/null
"$make_image" raw-2352-mode1 "$work/sessions/s1.iso" "$work/sessions/s1" >/dev/null
"$make_image" --first-block "$next" raw-2352-mode1 "$work/sessions/s2.iso" "$work/sessions/s2" >/dev/null
session_cue() {  # session_cue NAME TYPE FILE1 FILE2
  printf 'REM SESSION 01\nFILE "%s" BINARY\n  TRACK 01 %s\n    INDEX 01 00:00:00\nREM SESSION 02\nFILE "%s" BINARY\n  TRACK 02 %s\n    INDEX 01 00:00:00\n' \
    "$3" "$2" "$4" "$2" > "$work/sessions/$1"
}
session_cue raw.cue MODE1/2352 s1.bin s2.bin
session_cue cooked.cue MODE1/2048 s1.iso s2.iso
restore_sessions() {  # restore_sessions SHEET
  local named=$1
  new_game "sessions-$named"
  run "$work/sessions-$named/game" '2\nd\n\n3\n' --cd "$work/sessions/$named"
  check "two sessions, $named: status" 0 "$status"
  check "two sessions, $named: the last session's local.mix" restored "$(restored "$work/sessions-$named/game")"
}
for named in raw.cue cooked.cue; do beside restore_sessions "$named"; done

# A raw track whose first track stores its pregap (INDEX 00), named alone
# in place of its sheet: the volume descriptors lie behind the pregap.
restore_pregap() {  # restore_pregap FORM
  local form=$1
  new_game "pregap-$form"
  run "$work/pregap-$form/game" '2\nd\n\n3\n' --cd "$work/images/$form/Zn Disc.bin"
  check "$form's .bin named alone: status" 0 "$status"
  check "$form's .bin named alone: local.mix" restored "$(restored "$work/pregap-$form/game")"
}
for form in cue-mode1-2352-index0 cue-mode2-2352-index0 cue-mode1-2048-index0; do
  beside restore_pregap "$form"
done

# Mode 1 sectors whose EDC and ECC are left zero, as tools that turn an ISO
# into raw sectors write them: not recorded, not checked.
restore_no_edc() {  # restore_no_edc FORM
  local form=$1 opened
  mkdir -p "$work/noedc/$form"
  opened=$("$make_image" --no-edc "$form" "$work/zn.iso" "$work/noedc/$form/zn")
  new_game "noedc-$form"
  run "$work/noedc-$form/game" '2\nd\n\n3\n' --cd "$opened"
  check "$form, EDC and ECC zero: status" 0 "$status"
  check "$form, EDC and ECC zero: local.mix" restored "$(restored "$work/noedc-$form/game")"
}
for form in raw-2352-mode1 cue-mode1-2352-pregap ccd; do beside restore_no_edc "$form"; done

# --- The game's own CD among the images found, or none over a patched file ---
# Another game's CDs: one whose file has another length (an image whose
# sector inside that file is damaged: a read of it would show), one of the
# same length.
mkdir -p "$work/foreign/longer/install" "$work/foreign/same/install"
head -c 90000 /dev/urandom > "$work/foreign/longer/install/local.mix"
head -c 150001 /dev/urandom > "$work/foreign/same/install/local.mix"
genisoimage -quiet -V OTHER -o "$work/foreign/longer.iso" "$work/foreign/longer"
genisoimage -quiet -V OTHER -o "$work/foreign/same.iso" "$work/foreign/same"
"$make_image" --damage 40 cue-mode1-2352-pregap "$work/foreign/longer.iso" "$work/foreign/Another Game" >/dev/null
notes() { grep '^znpatch: ' <<<"$out"; }
among_foreign() {  # among_foreign KIND: a case of another game's CD beside the game's, or alone
  local kind=$1 top=$work/foreign-$1
  new_game "foreign-$kind"
  case $kind in
    longer) cp "$work/foreign/Another Game."* "$top/" ;;
    same | with | without | unpatched | backup-only) cp "$work/foreign/same.iso" "$top/Another Game.iso" ;;
  esac
  # The German file itself, untouched; or none, and its backup.
  [ "$kind" == unpatched ] && cp "$work/cd/install/local.mix" "$top/game/local.mix"
  if [ "$kind" == backup-only ]; then
    rm "$top/game/local.mix"
    cp "$work/cd/install/local.mix" "$top/game/local.bak"
  fi
  case $kind in longer | same) cp "$work/zn.iso" "$top/Z&N.iso" ;; esac
  [ "$kind" == with ] && cp "$work/cd/install/local.mix" "$top/game/local.bak"
  if [ "$kind" == named ]; then
    run "$top/game" '2\nd\n\n3\n' --cd "$work/foreign/same.iso"
  else
    run "$top/game" '2\nd\n\n3\n'
  fi
  local other="znpatch: the CD image $top/Another Game" at="(D:\\INSTALL\\LOCAL.MIX)"
  case $kind in
    longer)
      check "another game's CD first, of another length: the game's own copied, status 0" \
        "0 restored" "$status $(restored "$top/game")"
      check "another game's CD first, of another length: passed over by its recorded length, unread" \
        "$other.cue $at is not the game's own CD: that file has 90000 bytes, another length than local.mix (150001 bytes)
znpatch: local.mix is restored from the CD image $top/Z&N.iso $at" "$(notes)" ;;
    same)
      check "another game's CD first by name, of the same length: the game's own copied, status 0" \
        "0 restored" "$status $(restored "$top/game")"
      check "another game's CD first by name, of the same length: the notes" \
        "$other.iso $at is not the game's own CD: that file is not local.mix outside the six texts' places
znpatch: local.mix is restored from the CD image $top/Z&N.iso $at" "$(notes)" ;;
    with)
      check "only another game's CD, with local.bak: the undo, status 0" "0 restored 1" \
        "$status $(restored "$top/game") $(grep -c 'Die Originaltexte wurden aus LOCAL.BAK zurueckgeschrieben.' <<<"$out")"
      check "only another game's CD, with local.bak: nothing of it copied, says why" \
        "$other.iso $at is not the game's own CD: that file is neither local.mix outside the six texts' places nor local.bak
znpatch: nothing copied over local.mix from another game's CD: no CD found holds local.mix as it was before the patch; name the game's CD with --cd to copy it all the same" \
        "$(notes | grep -v 'restored from the backup')" ;;
    without)
      check "only another game's CD, no local.bak: status 1, the two lines, local.mix as it was" \
        "1 1 same" "$status $(grep -c 'Laufwerk konnte nicht gefunden werden!' <<<"$out") $(cmp -s \
          "$top/game/local.mix" "$work/patched.mix" && echo same)"
      check "only another game's CD, no local.bak: the note names why" 1 \
        "$(grep -c '^znpatch: nothing copied over local.mix from another game.s CD' <<<"$out")" ;;
    unpatched)
      check "only another game's CD, an untouched local.mix: status 1, the two lines, local.mix as it was" \
        "1 1 same" "$status $(grep -c 'Laufwerk konnte nicht gefunden werden!' <<<"$out") $(cmp -s \
          "$top/game/local.mix" "$work/cd/install/local.mix" && echo same)"
      check "only another game's CD, an untouched local.mix: the note names why and the way on" 1 \
        "$(grep -c "^znpatch: nothing copied over local.mix from another game's CD: no CD found holds the same file as local.mix; name the game's CD with --cd" <<<"$out")" ;;
    backup-only)
      check "only another game's CD, no local.mix but local.bak: status 1, no local.mix made" \
        "1 none" "$status $([ -e "$top/game/local.mix" ] && echo made || echo none)"
      check "only another game's CD, no local.mix but local.bak: the note" 1 \
        "$(grep -c "^znpatch: nothing copied over local.mix from another game's CD: no CD found holds the same file as local.bak" <<<"$out")" ;;
    named)
      check "another game's CD named by --cd: copied as named, status 0" "0 same" \
        "$status $(cmp -s "$top/game/local.mix" "$work/foreign/same/install/local.mix" && echo same)"
      check "another game's CD named by --cd: the note" \
        "znpatch: the CD image $work/foreign/same.iso $at is copied as it was named, though that file is not local.mix outside the six texts' places" \
        "$(notes | grep 'as it was named')" ;;
  esac
}
for kind in longer same with without unpatched backup-only named; do beside among_foreign "$kind"; done

# --- Damaged images: a read fault, the old file whole, status 1 ---
# The game file's sectors start after the volume descriptors, the root and
# the folders: sector 40 lies inside it.
restore_damaged() {  # restore_damaged FORM
  local form=$1 opened
  mkdir -p "$work/damaged/$form"
  opened=$("$make_image" --damage 40 "$form" "$work/zn.iso" "$work/damaged/$form/zn") || return
  new_game "damaged-$form"
  run "$work/damaged-$form/game" '2\nd\n\n3\n' --cd "$opened"
  check "$form with a bad EDC: status" 1 "$status"
  check "$form with a bad EDC: the two lines" 1 "$(grep -c 'Laufwerk konnte nicht gefunden werden!' <<<"$out")"
  check "$form with a bad EDC: the note after the end" 1 "$(grep -c '^znpatch: the CD image .* is damaged: a sector of D:.INSTALL.LOCAL.MIX fails its check' <<<"$out")"
  check "$form with a bad EDC: local.mix as it was" same "$(cmp -s "$work/damaged-$form/game/local.mix" "$work/patched.mix" && echo same)"
}
for form in cue-mode1-2352-index0 raw-2352-mode2 raw-2448-mode1 ccd mds-2448 nrg-v2 cue-mode2-2336-pregap; do
  beside restore_damaged "$form"
done

# Sectors of LOCAL.MIX out of their place, each whole with a sound EDC and
# ECC: two swapped, and one twice in place of the next (as a bad rip leaves
# them); raw Mode 1 and Mode 2, and a later session's track.
restore_misplaced() {  # restore_misplaced "OPTIONS|FORM[|ISO]"
  local options form iso opened
  IFS='|' read -r options form iso <<<"$1"
  mkdir -p "$work/misplaced/$form"
  # shellcheck disable=SC2086
  opened=$("$make_image" $options "$form" "$work/${iso:-zn.iso}" "$work/misplaced/$form/zn") || return
  new_game "misplaced-$form"
  run "$work/misplaced-$form/game" '2\nd\n\n3\n' --cd "$opened"
  check "$form, $options: status" 1 "$status"
  check "$form, $options: the two lines" 1 "$(grep -c 'Laufwerk konnte nicht gefunden werden!' <<<"$out")"
  check "$form, $options: the note after the end" 1 "$(grep -c '^znpatch: the CD image .* is damaged: a sector of D:.INSTALL.LOCAL.MIX fails its check' <<<"$out")"
  check "$form, $options: local.mix as it was" same "$(cmp -s "$work/misplaced-$form/game/local.mix" "$work/patched.mix" && echo same)"
}
for fault in "--swap 40|raw-2352-mode1" "--swap 40|cue-mode2-2352-index0" "--repeat 40|raw-2448-mode1" \
  "--repeat 40|ccd" "--first-block 1000 --swap 40|toc-mode1-raw|later/data.iso"; do
  beside restore_misplaced "$fault"
done
gather

# A directory that gives LOCAL.MIX 1.5 GiB in a sparse image large enough
# for it: refused at the open with its reason, nothing staged, at once.
cp "$work/zn.iso" "$work/huge.iso"
name_at=$(grep -obUa 'LOCAL.MIX;1' "$work/huge.iso" | head -1 | cut -d: -f1)
printf '\x00\x00\x00\x60\x60\x00\x00\x00' |
  dd of="$work/huge.iso" bs=1 seek=$((name_at - 23)) conv=notrunc status=none
truncate -s 2G "$work/huge.iso"
new_game huge
start=$(date +%s)
run "$work/huge/game" '2\nd\n\n3\n' --cd ../../huge.iso
check "a 1.5 GiB CD file: status" 1 "$status"
check "a 1.5 GiB CD file: at once" yes "$([ $(($(date +%s) - start)) -le 3 ] && echo yes)"
check "a 1.5 GiB CD file: the reason after the end" \
  "znpatch: the CD image ../../huge.iso is damaged: its directory gives \\INSTALL\\LOCAL.MIX 1610612736 bytes, more than a CD holds
znpatch: --cd ../../huge.iso: its directory gives install/local.mix 1610612736 bytes, more than a CD holds" \
  "$(grep '^znpatch: ' <<<"$out" | grep -v '^znpatch: the backup local.bak could not be used')"
check "a 1.5 GiB CD file: local.mix as it was, nothing beside it" "same local.mix" \
  "$(cmp -s "$work/huge/game/local.mix" "$work/patched.mix" && echo same) $(ls -A "$work/huge/game")"

# A directory record that claims 2 GB for LOCAL.MIX, under a 1 GB address space.
cp "$work/zn.iso" "$work/big.iso"
name_at=$(grep -obUa 'LOCAL.MIX;1' "$work/big.iso" | head -1 | cut -d: -f1)
# The record's data length, little- then big-endian, 23 bytes before its name.
printf '\x00\x00\x00\x80\x80\x00\x00\x00' |
  dd of="$work/big.iso" bs=1 seek=$((name_at - 23)) conv=notrunc status=none
new_game big
limit=1000000
[ -n "${ZNPATCH_NO_MEMORY_LIMIT:-}" ] && limit=unlimited
out=$(cd "$work/big/game" && ulimit -v "$limit" && printf '2\nd\n\n3\n' | timeout -k 5 20 "$znpatch" --cd ../../big.iso 2>&1)
status=$?
check "2 GB size field under ulimit -v: status" 1 "$status"
check "2 GB size field: the two lines" 1 "$(grep -c 'Laufwerk konnte nicht gefunden werden!' <<<"$out")"
check "2 GB size field: local.mix as it was" same "$(cmp -s "$work/big/game/local.mix" "$work/patched.mix" && echo same)"

# --- Hostile sheets: refused in their own words, at once ---
"$make_image" raw-2352-mode1 "$work/zn.iso" "$work/zn" >/dev/null
mkdir -p "$work/sheets/in" "$work/elsewhere"
cp "$work/zn.bin" "$work/elsewhere/cd.raw"
mkfifo "$work/sheets/in/fifo.bin"
cue() { printf 'FILE "%s" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' "$1" > "$work/sheets/in/$2"; }
cue missing.bin missing.cue
cue self.cue self.cue
cue fifo.bin fifo.cue
cue /dev/zero device.cue
cue ../../elsewhere/cd.raw outside.cue
cue "$work/elsewhere/cd.raw" absolute.cue
printf 'CD_ROM\nTRACK MODE1_RAW\nDATAFILE "/etc/passwd"\n' > "$work/sheets/in/passwd.toc"
printf 'TRACK MODE2\nDATAFILE "x.toc"\n' > "$work/sheets/in/x.toc"
while IFS='|' read -r sheet why; do
  new_game hostile
  start=$(date +%s)
  run "$work/hostile/game" '3\n' --cd "$work/sheets/in/$sheet"
  check "$sheet: status 2" 2 "$status"
  check "$sheet: why" "znpatch: --cd $work/sheets/in/$sheet: $why" "$out"
  check "$sheet: at once" yes "$([ $(($(date +%s) - start)) -le 2 ] && echo yes)"
done <<'EOF'
missing.cue|cue sheet names a file that does not exist: missing.bin
self.cue|cue sheet names itself as its track: self.cue
fifo.cue|cue sheet names a file that cannot be read: fifo.bin: not a regular file
device.cue|cue sheet names a file outside its folder: /dev/zero
outside.cue|cue sheet names a file outside its folder: ../../elsewhere/cd.raw
passwd.toc|TOC file names a file outside its folder: /etc/passwd
EOF
new_game hostile
run "$work/hostile/game" '3\n' --cd "$work/sheets/in/absolute.cue"
check "absolute track path: refused" "2 outside" "$status $(grep -o 'outside' <<<"$out")"
run "$work/hostile/game" '3\n' --cd "$work/sheets/in/x.toc"
check "a TOC that names itself: status 2" 2 "$status"

# The same sheets lying beside the game: the search skips them, no hang.
new_game search
cp "$work/sheets/in/"*.cue "$work/sheets/in/"*.toc "$work/search/game/"
mkfifo "$work/search/game/fifo.bin"
run "$work/search/game" '2\nd\n\n3\n'
check "hostile sheets beside the game: status 1" 1 "$status"
check "hostile sheets beside the game: local.mix as it was" same "$(cmp -s "$work/search/game/local.mix" "$work/patched.mix" && echo same)"

# More candidates than the search opens: after the end, a line names the rest.
new_game many
for i in 1 2 3 4 5 6 7 8 9 10; do head -c 40000 /dev/zero > "$work/many/game/junk$i.iso"; done
err=$(cd "$work/many/game" && printf '2\nd\n\n3\n' | timeout -k 5 20 "$znpatch" 2>&1 >/dev/null)
check "a search that stopped at its limit: the note after the end" \
  "znpatch: the search for the CD image stopped after 8 files; not tried: $work/many/game/junk8.iso $work/many/game/junk9.iso" \
  "$(grep 'stopped after' <<<"$err")"

if need_root "a track file the user may not read"; then
  new_game denied
  chmod 755 "$work/denied" "$work/denied/game"
  chmod 666 "$work/denied/game/local.mix"
  "$make_image" cue-mode1-2352-pregap "$work/zn.iso" "$work/denied/zn" >/dev/null
  chmod 600 "$work/denied/zn.bin"
  user_znpatch="$work/znpatch-copy"
  cp "$znpatch" "$user_znpatch" && chmod 755 "$user_znpatch"
  out=$(cd "$work/denied/game" && printf '3\n' | as_nobody "$user_znpatch" --cd ../zn.cue 2>&1)
  check "unreadable track: the system's reason" \
    "znpatch: --cd ../zn.cue: cue sheet names a file that cannot be read: zn.bin: Permission denied" "$out"
fi

finish
