#!/usr/bin/env bash
# The restore's temporary files where the file system has no O_TMPFILE (a
# shim makes open with O_TMPFILE fail with EOPNOTSUPP, as vfat, exFAT and
# many network file systems do): each run's temporary file has a name of
# its own, no run removes or renames another's, a leftover of a killed run
# goes only when no run holds it (and a minute after its last write), and
# so does one of the backup's, and a folder whose sync fails after the
# rename is a failure, reported. Never a success for bytes that are not
# there, never a mix.
#
# Usage: temporary_test.sh ZNPATCH SHIM
set -u
znpatch=$(realpath "$1")
shim=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/cases.sh"  # game_file
work=$(mktemp -d)
# The dynamic loader splits LD_PRELOAD at blanks: the shim by a path
# without any, wherever the build lies.
ln -s "$shim" "$work/shim.so" && shim=$work/shim.so
trap 'rm -rf "$work"' EXIT
# A program built with AddressSanitizer wants its runtime first.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
same() { cmp -s "$1" "$2" && echo same || echo differs; }
temporaries() { ls -A "$1" | grep -c '^\.znpatch-restore'; }

# Two CDs whose files differ in every piece, and the game folder.
size=$((24 << 20))
for cd in one two; do
  mkdir -p "$work/$cd/INSTALL"
  head -c "$size" /dev/urandom > "$work/$cd/INSTALL/LOCAL.MIX"
done
game=$work/game
mkdir "$game"
game_file "$work/old.mix" "$size"
restore() {  # restore CD [VAR=VALUE...]: a restore from CD in $game, status on standard output
  local cd=$1
  shift
  (cd "$game" && printf '2\nd\n\n3\n' | env LD_PRELOAD="$shim" ZNPATCH_DRIVE_D="$work/$cd" "$@" \
    timeout -k 2 120 "$znpatch" > "$work/out-$cd.txt" 2> "$work/err-$cd.txt")
  echo $?
}

# The shim is in force: an unnamed temporary file cannot be had.
cp "$work/old.mix" "$game/local.mix"
check "one restore without O_TMPFILE: status 0" 0 "$(restore one)"
check "one restore without O_TMPFILE: the CD's file" same "$(same "$game/local.mix" "$work/one/INSTALL/LOCAL.MIX")"
check "one restore without O_TMPFILE: no temporary file left" 0 "$(temporaries "$game")"

# Two restores at once, the second started a moment after the first, on a
# slow disk (every write waits), so that both write at the same time.
for delay in 0.05 0.12 0.2 0.33; do
  cp "$work/old.mix" "$game/local.mix"
  restore one ZNPATCH_SHIM_PWRITE_DELAY_US=1500 > "$work/status-one" &
  first=$!
  sleep "$delay"
  restore two ZNPATCH_SHIM_PWRITE_DELAY_US=1500 > "$work/status-two" &
  wait "$first" $!
  one=$(cat "$work/status-one") two=$(cat "$work/status-two")
  now=old
  for cd in one two; do
    [ "$(same "$game/local.mix" "$work/$cd/INSTALL/LOCAL.MIX")" == same ] && now=$cd
  done
  [ "$(same "$game/local.mix" "$work/old.mix")" == same ] && now=old
  # What local.mix holds is one whole file: a CD's whose run succeeded.
  verdict=sound
  case $now in
    one) [ "$one" -eq 0 ] || verdict="the first CD's bytes, but its run failed ($one)" ;;
    two) [ "$two" -eq 0 ] || verdict="the second CD's bytes, but its run failed ($two)" ;;
    old) [ "$one" -ne 0 ] && [ "$two" -ne 0 ] || verdict="the old file, but a run reported success ($one, $two)" ;;
    *) verdict="a mix" ;;
  esac
  [ -z "$(ls -A "$game" | grep -v -x local.mix)" ] || verdict="$verdict; left: $(ls -A "$game" | tr '\n' ' ')"
  check "two restores at once, $delay s apart: local.mix whole and a success's ($one, $two)" sound "$verdict"
  check "two restores at once, $delay s apart: both succeed" "0 0" "$one $two"
done

# A run killed outright while it writes leaves its file; a later restore
# removes it, once no run holds it and none has written it for a minute.
cp "$work/old.mix" "$game/local.mix"
bash -c 'cd "$1" && printf "2\nd\n\n3\n" | env LD_PRELOAD="$2" ZNPATCH_DRIVE_D="$3" \
  ZNPATCH_SHIM_PWRITE_DELAY_US=2000 "$4" > /dev/null 2>&1; true' - "$game" "$shim" "$work/one" "$znpatch" 2> /dev/null &
runner=$!
for _ in $(seq 100); do
  [ "$(temporaries "$game")" -gt 0 ] && break
  sleep 0.05
done
pkill -KILL -P "$runner" -x "$(basename "$znpatch")"
wait "$runner" 2>/dev/null
check "a run killed outright: its temporary file is left" 1 "$(temporaries "$game")"
check "a run killed outright: local.mix untouched" same "$(same "$game/local.mix" "$work/old.mix")"
check "a restore a moment after: the file it left stays (a run may have just let go of it)" \
  "0 1" "$(restore two) $(temporaries "$game")"
# A minute later it is a leftover.
touch -d '2 minutes ago' "$game"/.znpatch-restore-*
check "the next restore: status 0" 0 "$(restore two)"
check "the next restore: the CD's file" same "$(same "$game/local.mix" "$work/two/INSTALL/LOCAL.MIX")"
check "the next restore: the leftover is gone" 0 "$(temporaries "$game")"

# The folder's sync after the rename fails: the restore is not a success.
cp "$work/old.mix" "$game/local.mix"
check "the folder's sync fails: status 1" 1 "$(restore one ZNPATCH_SHIM_FOLDER_FSYNC_FAILS=1)"
check "the folder's sync fails: the copy's report" 1 "$(grep -c '^        0 Datei(en) kopiert' "$work/out-one.txt")"
check "the folder's sync fails: the line after the end" \
  "znpatch: ./local.mix has the CD's content, but its folder could not be synced (Input/output error): a power cut may undo the restore; restore it again." \
  "$(grep -v -e '^znpatch: the backup local.bak could not be used' -e 'is copied as it was named' \
    "$work/err-one.txt")"
check "the folder's sync fails: no temporary file left" 0 "$(temporaries "$game")"

finish
