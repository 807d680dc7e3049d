#!/usr/bin/env bash
# Under wine, against the POSIX program in the same run (medians of five):
# the time from the process start to the drawn screen in tmux, and a
# redirected run with the answer 1 in a copy of the sample game folder; as
# ratios, with the size of the Windows program.
# Usage: bench/wine_bench.sh WINDOWS_EXE POSIX_PROGRAM SAMPLE_GAME_FOLDER [SCREEN_TEXT]
#   SCREEN_TEXT: what the Windows program's drawn screen shows ("Eingabe:"
#   for znpatch.exe; the console smoke tool's is "console smoke").
set -euo pipefail
. "$(dirname "$0")/../tests/windows/lib.sh"
exe=$(realpath "$1") posix=$(realpath "$2") game=$(realpath "$3") text=${4:-Eingabe:}
work=$(mktemp -d)
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | sed -n 3p; }
# Milliseconds from the start of COMMAND in tmux until the screen shows TEXT.
to_screen() {  # to_screen TEXT COMMAND
  local start
  start=$(now_ms)
  start_in_tmux 80 30 "$work" "$2"
  until tmx capture-pane -p -t t | grep -qF "$1"; do sleep 0.005; done
  echo $(( $(now_ms) - start ))
}
redirected() {  # redirected COMMAND...: milliseconds of one run with the answer 1
  rm -rf "$work/game" && cp -r "$game" "$work/game"
  local start
  start=$(now_ms)
  (cd "$work/game" && printf '1\n' | setsid -w "$@" > /dev/null 2>&1 < /dev/stdin) || true
  echo $(( $(now_ms) - start ))
}

wine "$exe" --version < /dev/null > /dev/null 2>&1 || true  # the prefix warm
windows_screen=$(for _ in 1 2 3 4 5; do to_screen "$text" "wine '$exe'"; done | median)
posix_screen=$(for _ in 1 2 3 4 5; do to_screen "Eingabe:" "'$posix'"; done | median)
windows_run=$(for _ in 1 2 3 4 5; do redirected wine "$exe"; done | median)
posix_run=$(for _ in 1 2 3 4 5; do redirected "$posix"; done | median)
ratio() { awk "BEGIN { printf \"%.1f\", $1 / ($2 > 0 ? $2 : 1) }"; }
echo "start to the drawn screen: wine ${windows_screen} ms, POSIX ${posix_screen} ms, ratio $(ratio "$windows_screen" "$posix_screen")"
echo "redirected run, answer 1: wine ${windows_run} ms, POSIX ${posix_run} ms, ratio $(ratio "$windows_run" "$posix_run")"
echo "$(basename "$exe"): $(stat -c %s "$exe") bytes"
