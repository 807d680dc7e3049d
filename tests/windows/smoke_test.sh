#!/usr/bin/env bash
# The Windows units in a program under wine (the console smoke tool):
# redirected streams as bytes, commands through the interpreter, the
# environment, and in tmux the screen, the keys (Ctrl+C among them) and the
# console given back.
#   smoke_test.sh console_smoke.exe
set -u
. "$(dirname "$0")/lib.sh"
exe=$(realpath "$1")
work=$(mktemp -d)
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use
cd "$work"

# --- redirected: no terminal, so no console ---
run() {  # run INPUT ARGS...: the output bytes (CR shown as \r), and the status
  local input=$1
  shift
  printf "$input" | wine_redirected "$exe" "$@" > out.bin 2> err.txt
  status=$?
  output=$(sed 's/\r/\\r/g' out.bin)
}
header='console_smoke: console no, input redirected, output redirected\r'

run 'eins\r\nzwei\nvier\rf\xc3\xbcnf'
check "CR LF, LF and CR end lines; bytes pass as they are" "$header
line: eins\\r
line: zwei\\r
line: vier\\r
partial: fünf\\r
end of input\\r" "$output"
check "status 0" 0 "$status"

wine_redirected "$exe" < /dev/null > out.bin 2> err.txt
check "</dev/null is redirected input, not the console" "$header
end of input\\r" "$(sed 's/\r/\\r/g' out.bin)"

run '' --run 'exit 7'
check "a command's exit code" "exit code 7\\r 0" "$output $status"

mkdir -p cd/install
printf 'from the CD' > cd/install/local.mix
wine_cd_drive d cd
run '' --run 'copy d:\install\local.mix local.mix'
check "copy from the CD drive through the interpreter" "exit code 0\\r" "$output"
check "the copy arrived" "from the CD" "$(cat local.mix 2> /dev/null)"

ZN_WORD=Straße run '' --env ZN_WORD
check "an environment entry in UTF-8" "ZN_WORD=Straße\\r" "$output"

# --- in tmux: the terminal is the console ---
if command -v tmux > /dev/null; then
  start_in_tmux 80 30 "$work" "wine '$exe'"
  wait_for 2 "║ console smoke: not the program ║"
  check "the frame, drawn from code page 437 cells" "║ console smoke: not the program ║" "$(screen_row 2)"
  check "umlauts and lines" "Umlaute: äöüÄÖÜß  Linien: ┌─┬┐ ░▒▓█" "$(screen_row 5)"
  tmx send-keys -t t a
  wait_for 9 "key 1E61 make 1E shift 00"
  check "a key" "key 1E61 make 1E shift 00" "$(screen_row 9)"
  tmx send-keys -t t C-c
  wait_for 10 "key 2E03 make 2E shift 04"
  check "Ctrl+C is the key 0x03" "key 2E03 make 2E shift 04" "$(screen_row 10)"
  tmx send-keys -t t IC
  wait_for 12 "cursor: insert"
  check "Ins (the keypad's, as wine sends it)" "key 5200 make 52 shift 00" "$(screen_row 11)"
  tmx send-keys -t t $'\e[H'
  wait_for 13 "key 4700 make 47 shift 00"
  check "Home, as tmux sends it for wine" "key 4700 make 47 shift 00" "$(screen_row 13)"
  tmx send-keys -t t Escape
  wait_for 15 "Press a key to close the window."
  check "started alone, it waits for a key at the end" "Press a key to close the window." \
    "$(screen_row 15)"
  tmx send-keys -t t x
  wait_for 26 "EXIT=0"
  check "the last screen stays, the prompt comes below it" \
    "The end: the console is given back.|EXIT=0" "$(screen_row 25)|$(screen_row 26)"

  # The console's state before and after a run, from the interpreter: the
  # same; and no wait for a key, since the console is the interpreter's too.
  # (The interpreter splits its line at blanks: the tool through a link of
  # a plain name, wherever the build lies.)
  rm -f modes.txt
  ln -sfn "$exe" "$work/smoke.exe"
  start_in_tmux 80 30 "$work" \
    "wine cmd /c 'smoke.exe --modes modes.txt & smoke.exe & smoke.exe --modes modes.txt'"
  wait_for 2 "║ console smoke: not the program ║"
  tmx send-keys -t t Insert
  wait_for 10 "cursor: insert"
  tmx send-keys -t t Escape
  wait_for 26 "EXIT=0"
  check "the end from the interpreter" "The end: the console is given back.|EXIT=0" \
    "$(screen_row 25)|$(screen_row 26)"
  before=$(sed -n 1p modes.txt 2> /dev/null)
  after=$(sed -n 2p modes.txt 2> /dev/null)
  echo "console: $before"
  check "the console is given back as it was" "$before" "$after"
  check "its state was read twice" 2 "$(grep -c '^input mode ' modes.txt 2> /dev/null)"
else
  skip "the screen runs (no tmux)"
fi
finish
