#!/usr/bin/env bash
# znpatch.exe in the consoles its users have, under wine. Redirected: "/?"
# gives the usage text, every line of the answers ends in CR LF, a line on
# standard error goes to a file in UTF-8, a local.mix that another program
# holds is error 70. In tmux (the terminal is a console of the program's
# own, as after a double click): a run that ends before the menu (--help,
# an unknown option, a --cd that names no CD) waits for a key before the
# window would close, its line on standard error in the console's own
# characters; from the interpreter (a console shared) it does not wait; the
# key prompt after a restore that did not happen can be read (grey, not
# black on black); the lines after the end of a patch stand above the key
# prompt.
#   console_test.sh znpatch.exe console_smoke.exe VERSION
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../e2e/cases.sh"
exe=$(realpath "$1")
smoke=$(realpath "$2")
version=$3
work=$(mktemp -d)
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use
cd "$work"
# The programs by plain names, for the interpreter's command lines.
ln -s "$exe" znpatch.exe
ln -s "$smoke" smoke.exe
prompt="Beliebige Taste zum Fortsetzen drücken"
mkdir "Abbilder Äö"
missing="Abbilder Äö\\nix.iso"

# Lines that end in LF alone.
lone_line_feeds() { grep -c $'[^\r]$\|^$' "$1"; }

# --- redirected: no terminal, so no console and no wait ---
wine_redirected "$exe" '/?' > slash.txt 2> err.txt
check "/?: status 0" 0 "$?"
wine_redirected "$exe" --help > help.txt 2> /dev/null
check "/?: the usage text, as --help gives it" "" "$(cmp help.txt slash.txt 2>&1)"
check "the usage text: its first line" "Usage: znpatch [--cd PATH] [--no-backup]"$'\r' "$(head -1 slash.txt)"
check "the usage text: every line ends in CR LF" "0 yes" \
  "$(lone_line_feeds slash.txt) $([ "$(wc -l < slash.txt)" -gt 20 ] && echo yes)"
check "/?: nothing on standard error" "" "$(cat err.txt)"
wine_redirected "$exe" /x > out.txt 2> err.txt
check "an unexpected argument: status 2" 2 "$?"
check "an unexpected argument: its line and the usage, in CR LF lines" \
  "znpatch: unexpected argument '/x'"$'\r'"|0" "$(head -1 err.txt)|$(lone_line_feeds err.txt)"
wine_redirected "$exe" --version > out.txt
check "--version: one CR LF line" "znpatch $version"$'\r\n.' "$(cat out.txt; echo .)"
wine_redirected "$exe" --cd "$missing" > out.txt 2> err.txt
check "--cd naming nothing: status 2" 2 "$?"
check "--cd naming nothing: its line on standard error in UTF-8, CR LF" \
  "$(printf 'znpatch: --cd %s: File not found\r\n.' "$missing")" "$(cat err.txt; echo .)"

# A local.mix that another program holds open, shared with none: error 70,
# "Zugriff nicht gestattet", as the run-time names a sharing violation; the
# file stays as it was.
game_file local.mix 70000
printf '1\r\n' > in.txt
wine_redirected "$smoke" --run 'znpatch.exe < in.txt > free.txt' > out.txt 2> /dev/null
check "a file no program holds: patched, status 0" "exit code 0"$'\r' "$(cat out.txt)"
game_file local.mix 70000
wine_redirected "$smoke" --hold local.mix --run 'znpatch.exe < in.txt > held.txt' \
  > out.txt 2> /dev/null
check "a file another program holds: status 70" "exit code 70"$'\r' "$(cat out.txt)"
check "a file another program holds: the report of error 70" 1 \
  "$(grep -c 'Zugriff nicht gestattet in Modul D&IZODEV an Adresse ' held.txt)"
check "a file another program holds: unchanged" same \
  "$(cmp -s local.mix <(game_file /dev/stdout 70000) && echo same)"

# --- in tmux: the terminal is a console of the program's own ---
if command -v tmux > /dev/null; then
  while IFS='|' read -r what args status first; do
    start_in_tmux 100 50 "$work" "wine znpatch.exe $args"
    wait_for_text "$prompt"
    sleep 0.5
    check "$what, in a window of its own: the first line" "$first" "$(screen_row 1)"
    check "$what: the key prompt, and no end before a key" "yes|" \
      "$([ -n "$(row_of "$prompt")" ] && echo yes)|$(row_of EXIT=)"
    tmx send-keys -t t y
    wait_for_text "EXIT="
    check "$what: after the key, status $status" "EXIT=$status" \
      "$(screen_row $(($(row_of "$prompt") + 1)))"
  done <<EOF
--help|--help|0|Usage: znpatch [--cd PATH] [--no-backup]
an unknown option|--bogus|2|znpatch: unknown option '--bogus'
a --cd that names no CD (its line in the console's own characters)|--cd '$missing'|2|znpatch: --cd $missing: File not found
EOF

  # From the interpreter the console is shared: no wait.
  start_in_tmux 100 30 "$work" "wine cmd /c znpatch.exe --help"
  wait_for_text "EXIT="
  check "from the interpreter: the help, then the end at once" "|EXIT=0" \
    "$(row_of "$prompt")|$(pane_rows | grep -o 'EXIT=[0-9]*')"

  # A restore that did not happen ends behind the farewell on a screen that
  # the restore made black: the key prompt of the window of its own comes
  # in grey all the same.
  game_file local.mix 70000
  start_in_tmux 80 30 "$work" "wine znpatch.exe"
  wait_for 10 "Eingabe:"
  sleep 0.5
  tmx send-keys -t t 2 Enter
  wait_for_text "Welchem Laufwerksbuchstaben ist Ihr CD-ROM zugeordnet?"
  tmx send-keys -t t g Enter
  wait_for_text "druecken Sie eine Taste"
  tmx send-keys -t t k
  wait_for_text "$prompt"
  row=$(row_of "$prompt")
  check "no restore: the lines and the farewell, then the key prompt" \
    "Laufwerk konnte nicht gefunden werden!|$prompt" "$(screen_row 1)|$(screen_row "$row")"
  # The colour the prompt is written in: the last foreground that the
  # pane's cells name before it (30 is black).
  shown=$(tmx capture-pane -e -p -t t | sed -n "1,${row}p")
  before=${shown%%Beliebige*}
  colour=$(grep -oE $'\e\\[[0-9;]*m' <<<"$before" | tail -1 | tr -d '\e')
  check "no restore: the key prompt is not black on black ($colour)" yes \
    "$([[ ! "$colour" =~ (\[|;)30(;|m) ]] && echo yes)"
  tmx send-keys -t t y
  wait_for_text "EXIT="
  check "no restore: status 1 after the key" "EXIT=1" "$(screen_row $((row + 1)))"

  # What is said after the end stands above the key prompt: the window
  # closes with the key.
  game_file local.mix 70000
  start_in_tmux 80 30 "$work" "wine znpatch.exe"
  wait_for 10 "Eingabe:"
  sleep 0.5
  tmx send-keys -t t 1 Enter
  wait_for_text "$prompt"
  sleep 0.5
  note=$(row_of "znpatch: local.mix is patched")
  check "a patch: its lines after the end come before the key prompt" yes \
    "$([ -n "$note" ] && [ "$note" -lt "$(row_of "$prompt")" ] && echo yes)"
  tmx send-keys -t t y
  wait_for_text "EXIT="
  check "a patch: status 0 after the key" "EXIT=0" "$(pane_rows | grep -o 'EXIT=[0-9]*')"
else
  skip "the runs in a console of their own (no tmux)"
fi
finish
