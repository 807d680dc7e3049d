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

# --- in tmux: the terminal is the console, and the program has it alone ---
if command -v tmux > /dev/null; then
  mkdir -p "$work/screen" && game_file "$work/screen/local.mix" 70000
  screen_run() {
    start_in_tmux 80 30 "$work/screen" "wine '$exe'"
    wait_for 10 "Eingabe:"
    sleep 0.5  # the console's input taken for the keyboard
  }
  screen_run
  check "the menu, drawn in a window of 30 rows" \
    "│ Z&N-PATCHER V.1.0 for Z&N-Version 1.07 (dt.) │|3=Programm verlassen|Eingabe:" \
    "$(screen_row 2)|$(screen_row 8)|$(screen_row 10)"
  # 4, Home (as tmux sends it for wine), Del, 3: the line is 3.
  tmx send-keys -t t 4 $'\e[H'
  sleep 0.25
  tmx send-keys -t t DC 3
  wait_for 10 "Eingabe: 3"
  check "Home and Del edit the line" "Eingabe: 3" "$(screen_row 10)"
  tmx send-keys -t t Enter
  wait_for 16 "Beliebige Taste zum Fortsetzen drücken"
  check "the farewell, and a window of its own stays until a key" \
    "            │  Auf Wiedersehen und viel Spaß mit Z&N!  │|Beliebige Taste zum Fortsetzen drücken" \
    "$(screen_row 13)|$(screen_row 16)"
  tmx send-keys -t t y
  wait_for 17 "EXIT=0"
  check "the end: status 0 below the last screen, the terminal given back" \
    "EXIT=0|isig icanon echo" "$(screen_row 17)|$(screen_row 18)"
  check "the file is untouched by the answer 3" same \
    "$(cmp -s "$work/screen/local.mix" <(game_file /dev/stdout 70000) && echo same)"

  screen_run
  tmx send-keys -t t 1
  sleep 0.25
  tmx send-keys -t t C-c
  wait_for 10 "Eingabe: 1*Unterbrochen*"
  check "Ctrl+C is the break" "Eingabe: 1*Unterbrochen*|Beliebige Taste zum Fortsetzen drücken" \
    "$(screen_row 10)|$(screen_row 11)"
  tmx send-keys -t t x
  wait_for_text "EXIT=0"
  check "after the key prompt no second wait; status 0 below it" 13 "$(row_of EXIT=0)"
  check "nothing patched" same \
    "$(cmp -s "$work/screen/local.mix" <(game_file /dev/stdout 70000) && echo same)"
else
  echo "skipped: the screen runs (no tmux)"
fi

finish
