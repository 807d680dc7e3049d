#!/usr/bin/env bash
# znpatch as shells start it: stopped and continued by job control (also by
# Ctrl+Z there, which is a key where no shell has job control), with input
# and output redirected at a terminal (which then shows nothing) or only
# the output (a line at the top says where the screen's text goes), reading
# slow redirected input, writing into a pipe that closes, started with its
# standard handles closed, and under terminals it cannot use.
set -u
znpatch=$1
# The program as one word of the command lines below (its path may hold blanks).
program=$(printf '%q' "$znpatch")
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'cleanup_tmux; rm -rf "$work"' EXIT

top='┌──────────────────────────────────────────────┐'
fbottom='            └──────────────────────────────────────────┘'

# The terminal modes as the shell had them.
start_in_tmux 80 25 "$work" true
wait_for 1 "EXIT=0"
modes=$(screen_row 2)

# Stopped from outside, then continued with fg.
start_shell_in_tmux 80 25 "$work"
tmx send-keys -t t "$modes_line" Enter
wait_for 2 "$modes"
tmx send-keys -t t clear Enter
wait_for 1 '$'
tmx send-keys -t t "$program" Enter
wait_for 10 "Eingabe:" || echo "the prompt did not come"
tmx send-keys -t t 12
wait_for 10 "Eingabe: 12"
pid=$(znpatch_pid || true)
[ -n "$pid" ] && kill -s TSTP "$pid"
wait_for_text "Stopped"
stopped=$(row_of "Stopped")
check "stopped: the shell's note below the answer" 1 "$([ "${stopped:-0}" -gt 10 ] && echo 1)"
check "stopped: the program's screen above it" "Eingabe: 12" "$(screen_row 10)"
check "stopped: the process is stopped" T "$(ps -o stat= -p "$pid" | cut -c1)"
tmx send-keys -t t "$modes_line" Enter
wait_for $((stopped + 2)) "$modes"
check "stopped: the terminal given back" "$modes" "$(screen_row $((stopped + 2)))"
tmx send-keys -t t fg Enter
wait_for "$stopped" ""
check "continued: the screen drawn again" "" "$(screen_row "$stopped")"
check "continued: the answer as it was" "Eingabe: 12" "$(screen_row 10)"
check "continued: the banner" "$top" "$(screen_row 1)"
check "continued: not on the alternate screen" 0 "$(tmx display -p -t t '#{alternate_on}')"
check "continued: the cursor behind the answer" "9,11" "$(cursor)"
tmx send-keys -t t BSpace BSpace 3 Enter
wait_for 14 "$fbottom"
wait_for 15 '$'
check "after the end: the last screen stays" "Eingabe: 3|$fbottom" "$(screen_row 10)|$(screen_row 14)"
check "after the end: the shell below the farewell" '$' "$(screen_row 15)"
check "after the end: not on the alternate screen" 0 "$(tmx display -p -t t '#{alternate_on}')"

# Ctrl+Z under the shell's job control: the same stop, and fg draws the
# screen again; the answer holds no character of it.
start_shell_in_tmux 80 25 "$work"
tmx send-keys -t t clear Enter
wait_for 1 '$'
tmx send-keys -t t "$program" Enter
wait_for 10 "Eingabe:" || echo "the prompt did not come"
tmx send-keys -t t 12
wait_for 10 "Eingabe: 12"
pid=$(znpatch_pid || true)
tmx send-keys -t t C-z
wait_for_text "Stopped"
stopped=$(row_of "Stopped")
check "Ctrl+Z: the shell's note below the answer" 1 "$([ "${stopped:-0}" -gt 10 ] && echo 1)"
check "Ctrl+Z: the process is stopped" T "$([ -n "$pid" ] && ps -o stat= -p "$pid" | cut -c1)"
tmx send-keys -t t "$modes_line" Enter
wait_for $((stopped + 2)) "$modes"
check "Ctrl+Z: the terminal given back" "$modes" "$(screen_row $((stopped + 2)))"
tmx send-keys -t t fg Enter
wait_for "$stopped" ""
check "Ctrl+Z, continued: the screen drawn again" "$top|" "$(screen_row 1)|$(screen_row "$stopped")"
check "Ctrl+Z, continued: the answer as it was" "Eingabe: 12" "$(screen_row 10)"
tmx send-keys -t t BSpace BSpace 3 Enter
wait_for 14 "$fbottom"
check "Ctrl+Z, continued: the run to its end" "$fbottom" "$(screen_row 14)"

# Started by a shell without job control nothing could continue a stop:
# there Ctrl+Z is the key it is on the PC.
start_in_tmux 80 25 "$work" "$program"
wait_for 10 "Eingabe:"
tmx send-keys -t t 1 C-z
sleep 0.5
pid=$(znpatch_pid || true)
check "Ctrl+Z without job control: the program runs on" "S" \
  "$([ -n "$pid" ] && ps -o stat= -p "$pid" | cut -c1)"
check "Ctrl+Z without job control: a key of the answer (character 26)" "Eingabe: 1→" \
  "$(screen_row 10)"
tmx send-keys -t t BSpace BSpace 3 Enter
wait_for_text "EXIT="
check "Ctrl+Z without job control: the end" "EXIT=0" "$(screen_row "$(row_of "EXIT=")")"

# Input and output both redirected in a shell at a terminal: nothing of the
# run reaches the terminal.
start_shell_in_tmux 80 25 "$work"
tmx send-keys -t t clear Enter
wait_for 1 '$'
rm -f "$work/out.txt"
tmx send-keys -t t "sleep 1; printf '3\\n' | $program > out.txt; echo E''ND" Enter
sleep 0.5  # the shell's own echo of the line, before the run
record_output "$work/terminal.bin"
wait_for_text "END"
sleep 0.2
tmx pipe-pane -t t
check "both redirected: the run on standard output" 1 "$(grep -c 'Auf Wiedersehen' "$work/out.txt")"
shown=$(cat "$work/terminal.bin")
check "both redirected: nothing on the terminal before the shell goes on" "" \
  "$(printf '%s' "${shown%%END*}" | od -An -c)"

# Only the output redirected: the terminal's first row says where the
# screen's text goes, above the screen that takes the answers.
heading="znpatch: the screen's text goes to the redirected output"
rm -f "$work/out.txt"
start_in_tmux 80 25 "$work" "$program > out.txt"
wait_for 1 "$heading"
check "output redirected: the line above the screen" "$heading|" "$(screen_row 1)|$(screen_row 3)"
tmx send-keys -t t 3 Enter
wait_for_text "EXIT="
check "output redirected: the run's text in the file, the line kept" "1|$heading" \
  "$(grep -c 'Auf Wiedersehen' "$work/out.txt")|$(screen_row 1)"
check "output redirected: the end" "EXIT=0" "$(screen_row "$(row_of "EXIT=")")"

# Slow redirected input: the screen comes first, and Ctrl+C ends the run.
# The program's own wait status is read by a bash that catches SIGINT (the
# program gets the default action), so that no check depends on when the
# interactive shell goes on after a job that died of SIGINT.
start_shell_in_tmux 80 25 "$work"
tmx send-keys -t t clear Enter
wait_for 1 '$'
rm -f "$work/status"
tmx send-keys -t t "(sleep 60; echo 3) | bash -c 'trap : INT; \"\$0\"; echo \$? > status' $program" Enter
wait_for 10 "Eingabe:"
check "slow input: the menu shown while the program waits" "Eingabe:" "$(screen_row 10)"
pid=$(znpatch_pid || true)
tmx send-keys -t t C-c
for _ in $(seq 100); do [ -s "$work/status" ] && break; sleep 0.1; done
check "slow input: Ctrl+C ends the run" 130 "$(cat "$work/status" 2>/dev/null)"
check "slow input: the program is gone" "" "$([ -n "$pid" ] && ps -o pid= -p "$pid")"
# The shell's next prompt: a row that holds only "$".
for _ in $(seq 50); do
  row=$(pane_rows | grep -n -x '\$' | tail -1 | cut -d: -f1)
  [ -n "$row" ] && break
  sleep 0.1
done
tmx send-keys -t t "$modes_line" Enter
wait_for $((${row:-1} + 1)) "$modes"
check "slow input: the terminal given back" "$modes" "$(screen_row $((${row:-1} + 1)))"

# Output into a pipe that closes early: the run goes on to its end.
start_in_tmux 80 25 "$work" "bash -c '$program | head -1; exit \${PIPESTATUS[0]}'"
for _ in $(seq 50); do znpatch_pid > /dev/null && break; sleep 0.1; done
sleep 0.3
tmx send-keys -t t 3 Enter
wait_for_text "EXIT="
row=$(row_of "EXIT=")
check "a pipe closed early: the normal end" "EXIT=0" "$(screen_row "$row")"
check "a pipe closed early: the terminal given back" "$modes" "$(screen_row $((row + 1)))"

# Standard input and output closed: they are /dev/null, not the terminal.
start_in_tmux 80 25 "$work" "$program <&- >&-"
wait_for_text "EXIT="
row=$(row_of "EXIT=")
check "closed handles: input at its end at once (error 62)" "EXIT=62" "$(screen_row "${row:-1}")"
check "closed handles: no output on the terminal" "" "$(row_of "Z&N")"
check "closed handles: the terminal given back" "$modes" "$(screen_row $((${row:-1} + 1)))"

# The end: a cursor inside a row puts the shell on the next one.
start_in_tmux 80 25 "$work" "sh -c 'printf \"1\\\\003\" | $program'"
wait_for 11 "EXIT=0"
check "break from redirected input stays readable" "Eingabe: 1*Unterbrochen*" "$(screen_row 10)"
check "the shell on the next row" "EXIT=0" "$(screen_row 11)"

# Terminals that cannot be used: one line, status 1, nothing drawn.
for setting in "TERM=dumb" "TERM=no-such-terminal" "-u TERM" "TERM="; do
  start_in_tmux 80 25 "$work" "env $setting $program 2>&1"
  wait_for_text "EXIT="
  row=$(row_of "EXIT=")
  case $setting in
    TERM=dumb) problem='the terminal "dumb" cannot place the cursor' ;;
    TERM=no-such-terminal) problem='the terminal type "no-such-terminal" is unknown' ;;
    *) problem='TERM is not set' ;;
  esac
  check "env $setting: the message" \
    "znpatch: $problem; run it with its input and output redirected instead." \
    "$(tmx capture-pane -p -J -t t | sed -n 1p | sed 's/ *$//')"
  check "env $setting: status 1" "EXIT=1" "$(screen_row "${row:-1}")"
  check "env $setting: the terminal as it was" "$modes" "$(screen_row $((${row:-1} + 1)))"
done
# A terminal type from outside is quoted as every name is: its ESC and BEL
# as \xNN, a backslash as \\.
printf '%s' $'x\e]0;TITLE\ay\\z' > "$work/term.txt"
start_in_tmux 80 25 "$work" "env TERM=\"\$(cat term.txt)\" $program 2> err.txt"
wait_for_text "EXIT="
check "a terminal type with commands in it: as text" \
  'znpatch: the terminal type "x\x1b]0;TITLE\x07y\\z" is unknown; run it with its input and output redirected instead.' \
  "$(cat "$work/err.txt")"
start_in_tmux 80 25 "$work" "env TERM=dumb sh -c 'printf \"3\\\\n\" | $program > out.txt'"
wait_for 1 "EXIT=0"
check "TERM=dumb with input and output redirected: the run" "EXIT=0" "$(screen_row 1)"
check "TERM=dumb with input and output redirected: the farewell" 1 \
  "$(grep -c 'Auf Wiedersehen' "$work/out.txt")"

finish
