#!/usr/bin/env bash
# A patch killed outright (kill -9) while it writes the backup of a large
# local.mix, on a slow disk (a shim makes every write wait). Where the file
# system has unnamed files nothing of the backup is left; where it has none
# (the shim takes O_TMPFILE away) the backup's temporary file is, and a
# later patch or restore in that folder removes it once it is a leftover:
# held by no run, unwritten for a minute, the user's own.
#
# Usage: killed_test.sh ZNPATCH SHIM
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
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
game=$work/game
size=$((24 << 20))
mkdir "$game" "$work/cd"
game_file "$work/old.mix" "$size"
same() { cmp -s "$1" "$2" && echo same || echo differs; }
# What stands in the game folder beside local.mix and local.bak.
others() { ls -A "$game" | grep -v -x -e local.mix -e local.bak | tr '\n' ' '; }
run() {  # run ANSWERS [VAR=VALUE...]: a run in $game, its status
  local answers=$1
  shift
  (cd "$game" && printf "$answers" | env LD_PRELOAD="$shim" ZNPATCH_DRIVE_D="$work/cd" "$@" \
    timeout -k 2 120 "$znpatch" > /dev/null 2>&1)
  echo $?
}

# killed [VAR=VALUE...]: a patch of a fresh local.mix, killed once it writes
# into a file other than local.mix in the game folder.
killed() {
  cp "$work/old.mix" "$game/local.mix"
  (cd "$game" && printf '1\n3\n' | exec env LD_PRELOAD="$shim" ZNPATCH_SHIM_PWRITE_DELAY_US=3000 \
    "$@" "$znpatch" > /dev/null 2>&1) &
  local runner=$! pid= writing=
  for _ in $(seq 200); do
    pid=${pid:-$(pgrep -P "$runner" -x "$(basename "$znpatch")")}
    [ -n "$pid" ] && writing=$(find "/proc/$pid/fd" -lname "$game/*" -printf '%l\n' 2> /dev/null |
      grep -v -x "$game/local.mix")
    [ -n "$writing" ] && break
    sleep 0.02
  done
  [ -n "$pid" ] && kill -KILL "$pid"
  wait "$runner" 2> /dev/null
  echo "${writing:+writing}"
}

check "a patch killed while it writes the backup (unnamed files): it was writing" writing \
  "$(killed ZNPATCH_SHIM_TMPFILE=1)"
check "... nothing of the backup left" "" "$(others)"
check "... local.mix untouched" same "$(same "$game/local.mix" "$work/old.mix")"

check "a patch killed while it writes the backup (no unnamed files): it was writing" writing \
  "$(killed)"
check "... its temporary file left" "local.\$00 " "$(others)"
check "a patch a moment after: done, the file left stays (a run may have let go of it just now)" \
  "0|local.\$00 " "$(run '1\n3\n')|$(others)"
check "... its backup the file before it" same "$(same "$game/local.bak" "$work/old.mix")"
touch -d '2 minutes ago' "$game/local.\$00"
if [ "$(id -u)" -eq 0 ]; then
  game_file "$game/local.\$05" 10
  chown nobody "$game/local.\$05"
  touch -d '2 minutes ago' "$game/local.\$05"
fi
check "a patch a minute after: the leftover gone, never another user's" \
  "0|$([ "$(id -u)" -eq 0 ] && echo 'local.$05 ')" "$(run '1\n3\n')|$(others)"

rm -f "$game/local.bak" "$game/local.\$05"
check "again, killed" writing "$(killed)"
touch -d '2 minutes ago' "$game/local.\$00"
mkdir -p "$work/cd/INSTALL"
cp "$work/old.mix" "$work/cd/INSTALL/LOCAL.MIX"
check "a restore a minute after: done, the leftover gone" "0|" "$(run '2\nd\n\n3\n')|$(others)"

finish
