#!/usr/bin/env bash
# A local.mix that another program replaces (renames another file over it)
# while a run holds it open: the restore puts the CD's file into what the
# name holds when it commits, or fails, and never calls a copy into a file
# that no folder holds a success; the patch writes nothing into such a file
# and ends with error 75. A shim renames a copy of another file over
# local.mix right after the run opened it; two restores run at once as well.
#
# Usage: replaced_test.sh ZNPATCH RENAME_SHIM NO_TMPFILE_SHIM
set -u
znpatch=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/cases.sh"  # game_file, patched_copy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The dynamic loader splits LD_PRELOAD at blanks: the shims by paths
# without any, wherever the build lies.
ln -s "$(realpath "$2")" "$work/rename.so" && ln -s "$(realpath "$3")" "$work/no_tmpfile.so"
# A program built with AddressSanitizer wants its runtime first.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
same() { cmp -s "$1" "$2" && echo same || echo differs; }

mkdir -p "$work/cd/INSTALL"
game_file "$work/cd/INSTALL/LOCAL.MIX" 70000
patched_copy "$work/cd/INSTALL/LOCAL.MIX" "$work/patched.mix"
# What takes the name: another patched file, one byte apart.
cp "$work/patched.mix" "$work/other.mix" && printf 'o' | dd of="$work/other.mix" bs=1 conv=notrunc status=none
game=$work/game
fresh() { rm -rf "$game" && mkdir "$game" && cp "$work/patched.mix" "$game/local.mix"; }
# run INPUT [VAR=VALUE...]: znpatch in $game; its status, out.txt, err.txt
run() {
  local input=$1
  shift
  (cd "$game" && printf "$input" | env ZNPATCH_DRIVE_D="$work/cd" "$@" \
    timeout -k 2 60 "$znpatch" > "$work/out.txt" 2> "$work/err.txt")
  echo $?
}
replaced() {  # replaced ACCESS SKIP TIMES: the shim's settings
  echo "LD_PRELOAD=$work/rename.so ZNPATCH_SHIM_RENAME_NAME=local.mix ZNPATCH_SHIM_RENAME_FROM=$work/other.mix ZNPATCH_SHIM_RENAME_ACCESS=$1 ZNPATCH_SHIM_RENAME_SKIP=$2 ZNPATCH_SHIM_RENAME_TIMES=$3"
}
copied() { grep -c "^        $1 Datei(en) kopiert" "$work/out.txt"; }

# --- the restore: replaced once right after it opened local.mix ---
# (with and without unnamed temporary files, and with more links, which
# make it write in place)
for way in rename no_tmpfile in_place; do
  fresh
  extra=()
  [ $way == no_tmpfile ] && extra=(LD_PRELOAD="$work/rename.so:$work/no_tmpfile.so")
  # Two more links: one left when the name goes, and the write is in place.
  [ $way == in_place ] && ln "$game/local.mix" "$game/second.mix" && ln "$game/local.mix" "$game/third.mix"
  # shellcheck disable=SC2046
  status=$(run '2\nd\n\n3\n' $(replaced w 0 1) "${extra[@]}")
  check "restore ($way), replaced once: status 0" 0 "$status"
  check "restore ($way), replaced once: the file the name holds has the CD's content" same "$(same "$game/local.mix" "$work/cd/INSTALL/LOCAL.MIX")"
  check "restore ($way), replaced once: the copy's report" 1 "$(copied 1)"
  if [ $way == in_place ]; then
    check "restore ($way), replaced once: the old file's other name is left alone" same "$(same "$game/second.mix" "$work/patched.mix")"
  fi
  check "restore ($way), replaced once: nothing left beside it" "local.mix" "$(ls -A "$game" | grep -v -x -e second.mix -e third.mix | tr '\n' ' ' | sed 's/ $//')"
done

# --- replaced at every open: a failed copy, never a success ---
fresh
# shellcheck disable=SC2046
status=$(run '2\nd\n\n' $(replaced w 0 99))
check "restore, replaced at every open: status 1" 1 "$status"
check "restore, replaced at every open: the copy's report" 1 "$(copied 0)"
check "restore, replaced at every open: the name keeps the other file" same "$(same "$game/local.mix" "$work/other.mix")"
check "restore, replaced at every open: said so" 1 "$(grep -c '^znpatch: ./local.mix was replaced by another file again and again while the restore wrote it' "$work/err.txt")"

# --- the patch: replaced right after the backup's open, or a row's ---
# (the backup's read opens local.mix to read and write first, then each of
# the six rows does)
for at in "0 the backup" "1 row 1" "4 row 4"; do
  fresh
  cp "$work/cd/INSTALL/LOCAL.MIX" "$game/local.mix"
  # shellcheck disable=SC2046
  status=$(run '1\n' $(replaced rw "${at%% *}" 1))
  check "patch, replaced after ${at#* }'s open: error 75" 75 "$status"
  check "patch, replaced after ${at#* }'s open: the report" 1 "$(grep -c 'Pfad-/Datei-Zugriffsfehler in Modul' "$work/out.txt")"
  check "patch, replaced after ${at#* }'s open: nothing written into what the name holds" same "$(same "$game/local.mix" "$work/other.mix")"
  check "patch, replaced after ${at#* }'s open: said so" 1 "$(grep -c '^znpatch: local.mix was replaced by another file while it was open: nothing was written to it' "$work/err.txt")"
  [ "${at%% *}" == 0 ] && check "patch, replaced after the backup's open: no backup of it" "local.mix" "$(ls -A "$game" | tr '\n' ' ' | sed 's/ $//')"
done

# --- two restores at once, each of a CD of its own: whatever local.mix ---
# holds is one CD's whole file, and a run reported success only when
# local.mix held its bytes (the runs without the shims: with unnamed
# temporary files; temporary_test.sh runs them without)
size=$((8 << 20))
for cd in one two; do
  mkdir -p "$work/$cd/INSTALL" && head -c "$size" /dev/urandom > "$work/$cd/INSTALL/LOCAL.MIX"
done
game_file "$work/old.mix" "$size"
restore() {  # restore CD FOLDER [VAR=VALUE...]: a restore there; its status on standard output
  local cd=$1 folder=$2
  shift 2
  (cd "$folder" && printf '2\nd\n\n3\n' | env ZNPATCH_DRIVE_D="$work/$cd" "$@" \
    timeout -k 2 60 "$znpatch" > /dev/null 2>&1)
  echo $?
}
pair() {  # pair N [VAR=VALUE...]: two restores at once in a folder of their own
  local folder=$work/pair-$1
  shift
  mkdir "$folder" && cp "$work/old.mix" "$folder/local.mix"
  restore one "$folder" "$@" > "$folder.one" &
  local first=$!
  restore two "$folder" "$@" > "$folder.two"
  wait "$first"
  local one two now=mix
  one=$(cat "$folder.one") two=$(cat "$folder.two")
  [ "$(same "$folder/local.mix" "$work/old.mix")" == same ] && now=old
  for cd in one two; do
    [ "$(same "$folder/local.mix" "$work/$cd/INSTALL/LOCAL.MIX")" == same ] && now=$cd
  done
  case $now in
    one | two) [ "$(eval echo \$$now)" -eq 0 ] || now="$now, but its run failed" ;;
    old) [ "$one" -ne 0 ] && [ "$two" -ne 0 ] || now="old, but a run reported success" ;;
  esac
  echo "$now"
}
for n in 1 2 3 4; do
  (pair "$n" > "$work/verdict-$n") &
done
wait
for n in 1 2 3 4; do
  verdict=$(cat "$work/verdict-$n")
  case $verdict in one | two) verdict=sound ;; esac
  check "two restores at once (pair $n): one CD's whole file, of a run that succeeded" sound "$verdict"
done

finish
