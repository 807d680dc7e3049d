#!/usr/bin/env bash
# znpatch in a real 80x25 terminal (tmux): the menu, a refused answer,
# Ctrl+C after typing, the farewell, and the terminal given back.
set -u
znpatch=$1
# The program as one word of the command lines below (its path may hold blanks).
program=$(printf '%q' "$znpatch")
. "$(dirname "$0")/lib.sh"
trap cleanup_tmux EXIT
work=$(mktemp -d)
trap 'cleanup_tmux; rm -rf "$work"' EXIT

top='┌──────────────────────────────────────────────┐'
bottom='└──────────────────────────────────────────────┘'
ftop='            ┌──────────────────────────────────────────┐'
fbottom='            └──────────────────────────────────────────┘'
# The menu above its prompt row, and the farewell, as the screen shows them.
menu=("$top"
  "│ Z&N-PATCHER V.1.0 for Z&N-Version 1.07 (dt.) │"
  "│ Deutsch-Englisch-Umstellung der Spieltexte   │"
  "$bottom"
  ""
  "1=Z&N patchen (German to English)"
  "2=Patchvorgang rueckgaengig machen"
  "3=Programm verlassen"
  "")
farewell=("" "$ftop" "            │  Auf Wiedersehen und viel Spaß mit Z&N!  │" "$fbottom")

# The terminal modes as the shell had them.
start_in_tmux 80 25 "$work" true
wait_for 1 "EXIT=0"
modes=$(screen_row 2)

start_in_tmux 80 25 "$work" "$program"
wait_for 10 "Eingabe:" || echo "the prompt did not come"
check "the banner and the menu, every row, and the prompt" \
  "$(lines "${menu[@]}" "Eingabe:")" "$(pane_rows)"
check "cursor behind the prompt" "9,9" "$(tmx display -p -t t '#{cursor_y},#{cursor_x}')"

tmx send-keys -t t '1,2' Enter
wait_for 13 "Eingabe:"
refused=("Eingabe: 1,2" "" "Korrigieren Sie die Eingabe")
check "a refused answer stays, the refusal below it, the menu not redrawn" \
  "$(lines "${menu[@]}" "${refused[@]}" "Eingabe:")" "$(pane_rows)"

tmx send-keys -t t 'x' BSpace '3' Enter
wait_for 17 "$fbottom"
wait_for 18 "EXIT=0"
wait_for 19 "$modes"
check "the farewell below the prompt, the exit status and the terminal modes right below" \
  "$(lines "${menu[@]}" "${refused[@]}" "Eingabe: 3" "${farewell[@]}" "EXIT=0" "$modes")" \
  "$(pane_rows)"

start_in_tmux 80 25 "$work" "$program"
wait_for 10 "Eingabe:"
tmx send-keys -t t '1' C-c
wait_for 11 "Beliebige Taste zum Fortsetzen drücken"
break=("Eingabe: 1*Unterbrochen*" "Beliebige Taste zum Fortsetzen drücken")
check "the break behind the typed text, then the key prompt" \
  "$(lines "${menu[@]}" "${break[@]}")" "$(pane_rows)"
tmx send-keys -t t 'q'
wait_for 12 "EXIT=0"
wait_for 13 "$modes"
check "a break ends with status 0 and gives the terminal modes back" \
  "$(lines "${menu[@]}" "${break[@]}" "EXIT=0" "$modes")" "$(pane_rows)"

# Keys as terminals send them, byte for byte (send-keys -H): keys the PC
# gives codes the answer line ignores or rings at, and data that is no key,
# change nothing; Ctrl+Left, a paste and UTF-8 act and type as on the PC.
start_in_tmux 80 25 "$work" "$program"
wait_for 10 "Eingabe:"
tmx send-keys -t t -l 'abc'
tmx send-keys -t t -H 1b 5b 31 3b 33 44                          # Alt+Left
tmx send-keys -t t -H 1b 31                                      # Esc 1: Alt+1
tmx send-keys -t t -H 1b 5b 3c 30 3b 33 30 3b 33 30 4d           # SGR mouse press
tmx send-keys -t t -H 1b 5b 4d 20 21 21                          # X10 mouse press
tmx send-keys -t t -H 1b 5b 32 3b 35 7e                          # Ctrl+Ins
tmx send-keys -t t -H 1b 5b 3f 31 3b 32 63                       # device attributes
tmx send-keys -t t -H 1b 7f                                      # Alt+Backspace
tmx send-keys -t t -l 'd'
wait_for 10 "Eingabe: abcd" || true
check "keys without an effect change nothing" "Eingabe: abcd" "$(screen_row 10)"
tmx send-keys -t t -H 1b 5b 31 3b 35 44                          # Ctrl+Left: word left
tmx send-keys -t t -l 'X'                                        # overwrite mode still
tmx send-keys -t t -H 1b 5b 32 30 30 7e 7a 1b 5b 32 30 31 7e     # a paste of "z"
tmx send-keys -t t -H c3 a4                                      # ä in UTF-8
wait_for 10 "Eingabe: Xzäd" || true
check "Ctrl+Left, a paste and UTF-8" "Eingabe: Xzäd" "$(screen_row 10)"
tmx send-keys -t t -H 1b                                         # Esc alone, after the wait
wait_for 10 "Eingabe:" || true
check "Esc alone empties the line" "Eingabe:" "$(screen_row 10)"
tmx send-keys -t t '3' Enter
wait_for 15 "EXIT=0" || tmx capture-pane -p -t t
check "ends after the keys" "EXIT=0" "$(screen_row 15)"

for signal in TERM HUP INT SEGV; do
  start_in_tmux 80 25 "$work" "$program"
  wait_for 10 "Eingabe:"
  pid=$(znpatch_pid || true)
  [ -n "$pid" ] && kill -s "$signal" "$pid"
  expected="EXIT=$((128 + $(kill -l "$signal")))"
  exited=""
  for _ in $(seq 50); do
    exited=$(tmx capture-pane -p -t t | grep -n "^$expected" | cut -d: -f1)
    [ -n "$exited" ] && break
    sleep 0.1
  done
  check "SIG$signal ends it" "1" "$([ -n "$exited" ] && echo 1)"
  check "SIG$signal gives the terminal back" "$modes" "$(screen_row $((exited + 1)))"
done

# A paste: no key is lost beyond the 15 of the PC's buffer.
start_in_tmux 80 25 "$work" "$program"
wait_for 10 "Eingabe:"
record_output "$work/sent.bin"
tmx send-keys -t t -l "$(printf 'x%.0s' $(seq 300))"
wait_for 13 "$(printf 'x%.0s' $(seq 24))"
check "a pasted line of 300 gives 255" 255 "$(pane_rows | sed -n 10,13p | tr -cd x | wc -c)"
check "the rest rings the bell" 1 "$([ "$(tr -cd '\a' < "$work/sent.bin" | wc -c)" -ge 1 ] && echo 1)"
tmx send-keys -t t Escape
wait_for 10 "Eingabe:"
tmx send-keys -t t -l "$(printf '%30s\r' 3)"
wait_for 14 "$fbottom"
check "a pasted answer with its Enter is taken whole" "Eingabe:                              3" \
  "$(screen_row 10)"
wait_for 15 "EXIT=0"
check "a pasted answer: the normal end" "EXIT=0" "$(screen_row 15)"

# The insert mode's block cursor: the terminal's very visible cursor.
start_in_tmux 80 25 "$work" "$program"
wait_for 10 "Eingabe:"
record_output "$work/sent.bin"
tmx send-keys -t t Insert
sleep 0.3
check "insert mode: the very visible cursor (cvvis)" 1 "$(grep -c -F $'\e[34l' "$work/sent.bin")"
record_output "$work/sent.bin"
tmx send-keys -t t Insert
sleep 0.3
check "overwrite mode: the normal cursor (cnorm)" 1 "$(grep -c -F $'\e[34h\e[?25h' "$work/sent.bin")"

# A terminal that shrinks and grows back.
start_in_tmux 80 25 "$work" "$program"
wait_for 10 "Eingabe:"
tmx resize-window -t t -x 50 -y 6
tmx send-keys -t t abc
wait_for 6 "Eingabe: abc"
check "smaller: the cursor's row in view, the rows above it" \
  "$(lines "${menu[@]:4}" "Eingabe: abc")" "$(pane_rows)"
check "smaller: the cursor behind the text" "5,12" "$(cursor)"
tmx send-keys -t t -l "$(printf 'y%.0s' $(seq 60))"
wait_for 6 "$(printf 'y%.0s' $(seq 49))"
check "smaller: the columns around the cursor" "$(printf 'y%.0s' $(seq 49))|5,49" \
  "$(screen_row 6)|$(cursor)"
tmx resize-window -t t -x 80 -y 25
wait_for 1 "$top"
check "grown back: the whole screen, the menu and the answer" \
  "$(lines "${menu[@]}" "Eingabe: abc$(printf 'y%.0s' $(seq 60))")" "$(pane_rows)"
check "grown back: the cursor" "9,72" "$(cursor)"

# Locales that are not UTF-8: the terminal's line-drawing set, and the
# locale's own characters.
start_in_tmux 80 25 "$work" "env LC_ALL=C $program"
wait_for 10 "Eingabe:"
record_output "$work/sent.bin"
tmx send-keys -t t 3 Enter
wait_for_text "EXIT=0"
check "C locale: box lines from the line-drawing set" \
  $'\016lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk' "$(tmx capture-pane -p -e -t t | sed -n 1p)"
check "C locale: a character it lacks" "Spa?" "$(screen_row 13 | grep -o 'Spa.')"
check "C locale: no byte beyond ASCII sent" 0 "$(LC_ALL=C grep -c -P '[\x80-\xff]' "$work/sent.bin")"
start_in_tmux 80 25 "$work" "env LC_ALL=xx_YY.UTF-8 $program"
wait_for 1 "$top"
check "a UTF-8 locale this system lacks: UTF-8 all the same" "$top" \
  "$(tmx capture-pane -p -e -t t | sed -n 1p | sed 's/ *$//')"
mkdir -p "$work/loc"
if localedef -i de_DE -f ISO-8859-1 "$work/loc/de_DE.ISO-8859-1" 2> /dev/null; then
  start_in_tmux 80 25 "$work" "env LOCPATH='$work/loc' LC_ALL=de_DE.ISO-8859-1 $program"
  wait_for 10 "Eingabe:"
  record_output "$work/sent.bin"
  tmx send-keys -t t 3 Enter
  wait_for_text "EXIT=0"
  check "Latin-1 locale: its sharp s" 1 "$(grep -c $'Spa\xdf' "$work/sent.bin")"
  check "Latin-1 locale: no other byte beyond ASCII" 0 \
    "$(LC_ALL=C grep -c -P '[\x80-\xde\xe0-\xff]' "$work/sent.bin")"
else
  skip "no de_DE.ISO-8859-1 locale can be made here (the locales package)"
fi

# No backup to be had (a local.bak of another file): the line on the
# screen above the farewell, the note after it, status 1.
. "$(dirname "$0")/cases.sh"  # game_folder
game_folder alien "$work/alien"
start_in_tmux 80 25 "$work/alien/game" "$program"
wait_for 10 "Eingabe:"
tmx send-keys -t t 1 Enter
wait_for_text "EXIT=1" || tmx capture-pane -p -t t
check "no backup: the reason and the way out above the farewell" \
  "$(lines "${menu[@]}" "Eingabe: 1" \
           "Nicht gepatcht: LOCAL.BAK gehoert zu einer anderen Datei. Bitte umbenennen." \
           "${farewell[@]}")" "$(pane_rows | sed -n 1,15p)"
check "no backup: the note after the end names the file and its owner" \
  "znpatch: local.mix was not patched, since it has no backup: local.bak (which belongs to $(id -un) ($(id -u))) is not this local.mix as it was before the patch; rename it, or patch with --no-backup" \
  "$(tmx capture-pane -p -J -t t | sed -n 16p | sed 's/ *$//')"
check "no backup: status 1" "EXIT=1" "$(tmx capture-pane -p -J -t t | sed -n 17p)"
check "no backup: local.mix untouched" "$(game_file /dev/stdout 70000 | md5sum)" \
  "$(md5sum < "$work/alien/game/local.mix")"

# The undo without a CD from a local.bak of another file: the two lines,
# below them why, then the farewell.
game_folder otherbak "$work/otherbak"
start_in_tmux 80 25 "$work/otherbak/game" "env ZNPATCH_DRIVE_F= $program"
wait_for 10 "Eingabe:"
tmx send-keys -t t 2 Enter f Enter
wait_for 15 "Legen Sie bitte Ihre Z&N-CD in das CD-ROM und druecken Sie eine Taste"
tmx send-keys -t t x
wait_for_text "EXIT=1" || tmx capture-pane -p -t t
check "a backup of another file: why, below the two lines, then the farewell" \
  "$(lines "Laufwerk konnte nicht gefunden werden!" \
           "Kopieren sie bitte die Datei LOCAL.MIX manuell in das Z&N-Verzeichnis" \
           "LOCAL.BAK gehoert zu einer anderen Datei." "${farewell[@]}")" "$(pane_rows | sed -n 1,7p)"

start_in_tmux 39 20 "$work" "$program 2>&1"
wait_for 2 "EXIT=1"
check "too small a terminal" "znpatch: the terminal has 39 columns and 20 rows; it needs at least 40 columns and 12 rows." "$(tmx capture-pane -p -J -t t | sed -n 1p | sed 's/ *$//')"

finish
