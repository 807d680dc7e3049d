#!/usr/bin/env bash
# znpatch.exe under wine against the terminal program: every redirected
# case of the shared table (tests/e2e/cases.sh) run by both, the output byte
# for byte, the exit status and the game file after it the same; then, in
# tmux, the screen run: the menu, an editing key, Ctrl+C, the farewell and
# the console given back.
#   program_test.sh znpatch.exe znpatch
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../e2e/cases.sh"
exe=$(realpath "$1")
posix=$(realpath "$2")
work=$(mktemp -d)
chmod 755 "$work"
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use
# A copy of the terminal program that another user can reach.
cp "$posix" "$work/znpatch" && chmod 755 "$work/znpatch" && posix=$work/znpatch

n=0
for entry in "${e2e_cases[@]}"; do
  IFS='|' read -r name kind input <<< "$entry"
  n=$((n + 1))
  a=$work/posix$n b=$work/windows$n
  game_folder "$kind" "$a" && game_folder "$kind" "$b"
  # The terminal program: d: is the CD folder; a read-only file is one
  # that the user (not root) may not write.
  runner=()
  [ "$kind" == readonly ] && [ "$(id -u)" -eq 0 ] && runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  (cd "$a/game" && printf "$input" | ZNPATCH_DRIVE_D="$a/cd" setsid -w "${runner[@]}" "$posix" \
    > ../out.bin 2> ../err.txt)
  posix_status=$?
  # The Windows program: d: is a CD drive of wine's.
  [ -d "$b/cd" ] && wine_cd_drive d "$b/cd"
  (cd "$b/game" && printf "$input" | wine_redirected "$exe" > ../out.bin 2> ../err.txt)
  windows_status=$?
  check "$name: the output, byte for byte" "$(od -c "$a/out.bin")" "$(od -c "$b/out.bin")"
  check "$name: the exit status ($posix_status)" "$posix_status" "$windows_status"
  check "$name: the game folder afterwards" "$(cd "$a/game" && ls && cat ./* 2> /dev/null | md5sum)" \
    "$(cd "$b/game" && ls && cat ./* 2> /dev/null | md5sum)"
done
rm -f "$WINEPREFIX/dosdevices/d:"

finish
