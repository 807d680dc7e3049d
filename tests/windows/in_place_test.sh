#!/usr/bin/env bash
# znpatch.exe's write in place (a local.mix with a second hard link) under
# wine, cut into from outside while it writes: a Ctrl+C at the console
# (the console's keyboard, and a break while the input comes from a pipe)
# waits until the write is done; what the program cannot hold (KILL, and
# under wine TERM and the terminal's hangup, which end the process before
# any Windows event) leaves the marker in %LOCALAPPDATA%\znpatch, and the
# next run says so at its start and after its end until a restore has
# completed. A file renamed over local.mix while it is written gets the
# CD's content in its turn. A patch killed while it writes the backup
# leaves nothing of it. A shim slows the write's large pieces down (LD_PRELOAD reaches
# wine's own writes), so that there is time to cut into it.
#   in_place_test.sh znpatch.exe SHIM
set -u
. "$(dirname "$0")/lib.sh"
exe=$(realpath "$1")
shim=$(realpath "$2")
work=$(mktemp -d)
# The dynamic loader splits LD_PRELOAD at blanks: the shim by a path
# without any, wherever the build lies.
ln -s "$shim" "$work/shim.so" && shim=$work/shim.so
chmod 755 "$work"
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use
wine_session_hold "$work/session.log"
note="znpatch: local.mix is incomplete: a restore was cut off while it wrote the file; restore it from the CD again (2 at the menu)."
slow="LD_PRELOAD=$shim ZNPATCH_SHIM_PWRITE_DELAY_US=40000 ZNPATCH_SHIM_PWRITE_DELAY_FROM=1000000"

size=$((96 << 20))
mkdir -p "$work/cd/INSTALL" "$work/game"
head -c "$size" /dev/urandom > "$work/cd/INSTALL/LOCAL.MIX"
head -c "$size" /dev/zero > "$work/old.mix"
cd_drive=$(wine_path "$work/cd")
fresh() {  # the old file, with a second link: the restore writes in place
  rm -f "$work/game/local.mix" "$work/game/backup.mix"
  cp "$work/old.mix" "$work/game/local.mix" && ln "$work/game/local.mix" "$work/game/backup.mix"
}
state() {  # what local.mix holds: old, cd, or cut
  if cmp -s "$work/game/local.mix" "$work/cd/INSTALL/LOCAL.MIX"; then echo cd
  elif cmp -s "$work/game/local.mix" "$work/old.mix"; then echo old
  else echo cut; fi
}
writing() {  # until the write in place has begun (the first piece is the CD's), at most 60 s
  for _ in $(seq 600); do
    [ "$(cmp -n 1048576 "$work/game/local.mix" "$work/cd/INSTALL/LOCAL.MIX" > /dev/null 2>&1 && echo y)" ] && return 0
    sleep 0.1
  done
  return 1
}
windows_pid() { pgrep -n -f "^$exe\$"; }
next_run() {  # a run that quits at once: its standard error
  (cd "$work/game" && printf '3\n' | wine_redirected "$exe" 2>&1 > /dev/null) | tr -d '\r'
}
# The restore with its input from a pipe that stays open, in the console.
cat > "$work/piped.sh" << EOF
(printf '2\\nd\\n\\n'; sleep 60) | env $slow ZNPATCH_DRIVE_D='$cd_drive' wine '$exe' > ../out.txt
EOF

# --- another file renamed over local.mix while the bytes go in: they go
# into the file the name holds then, and the run says so only when it has
# them ---
fresh
head -c "$size" /dev/zero | tr '\0' 'o' > "$work/other.mix"
(cd "$work/game" && printf '2\nd\n\n3\n' | env $slow ZNPATCH_DRIVE_D="$cd_drive" \
  setsid -w timeout -k 5 120 wine "$exe" > /dev/null 2>&1; echo $? > "$work/status") &
runner=$!
writing || check "replaced while written: the write in place began" began "not begun"
cp "$work/other.mix" "$work/game/other.mix" && mv -f "$work/game/other.mix" "$work/game/local.mix"
wait "$runner"
check "replaced while written: status 0" 0 "$(cat "$work/status")"
check "replaced while written: the file the name holds has the CD's content" cd "$(state)"

# --- cut off by what no program can hold: the next run tells ---
for sig in KILL TERM; do
  fresh
  bash -c 'cd "$1" && printf "2\nd\n\n3\n" | env $2 ZNPATCH_DRIVE_D="$3" \
    setsid -w timeout -k 5 120 wine "$4" > /dev/null 2>&1; true' - "$work/game" "$slow" "$cd_drive" "$exe" 2> /dev/null &
  runner=$!
  writing || check "$sig: the write in place began" began "not begun"
  kill -"$sig" "$(windows_pid)"
  wait "$runner" 2> /dev/null
  check "$sig during the write in place: the file is cut" cut "$(state)"
  check "$sig: the next run tells, at its start and after its end" "$note
$note" "$(next_run)"
  (cd "$work/game" && printf '2\nd\n\n3\n' | ZNPATCH_DRIVE_D="$cd_drive" wine_redirected "$exe" > /dev/null 2>&1)
  check "$sig: a restore completes it" cd "$(state)"
  check "$sig: then no run tells" "" "$(next_run)"
done

# --- a patch killed while it writes the backup: the file was marked for
# deletion until whole, and nothing of it is left ---
rm -f "$work/game/local.mix" "$work/game/backup.mix"
cp "$work/old.mix" "$work/game/local.mix"
bash -c 'cd "$1" && printf "1\n3\n" | env LD_PRELOAD="$2" ZNPATCH_SHIM_PWRITE_DELAY_US=3000 \
  setsid -w timeout -k 5 120 wine "$3" > /dev/null 2>&1; true' - "$work/game" "$shim" "$exe" 2> /dev/null &
runner=$!
for _ in $(seq 600); do [ -e "$work/game/local.\$00" ] && break; sleep 0.1; done
check "a patch killed during its backup: the backup was under way" yes \
  "$([ -e "$work/game/local.\$00" ] && echo yes)"
kill -KILL "$(windows_pid)"
wait "$runner" 2> /dev/null
for _ in $(seq 50); do [ -e "$work/game/local.\$00" ] || break; sleep 0.1; done
check "a patch killed during its backup: nothing of it left, local.mix untouched" "local.mix|old" \
  "$(ls -A "$work/game" | tr '\n' ' ' | sed 's/ $//')|$(state)"

if command -v tmux > /dev/null; then
  # --- Ctrl+C at the console, whose keyboard the program has ---
  fresh
  start_in_tmux 80 30 "$work/game" "$slow ZNPATCH_DRIVE_D='$cd_drive' wine '$exe'"
  wait_for_text "Eingabe:" && tmx send-keys -t t 2 Enter &&
    wait_for_text "Welchem Laufwerksbuchstaben" && tmx send-keys -t t d Enter
  wait_for_text "Taste" && tmx send-keys -t t x
  writing || { check "Ctrl+C at the console: the write in place began" began "not begun"; pane_rows; }
  tmx send-keys -t t C-c
  sleep 0.5
  check "Ctrl+C at the console, during the write: not cut (yet written)" running "$(windows_pid > /dev/null && echo running)"
  for _ in $(seq 600); do windows_pid > /dev/null || break; tmx send-keys -t t 3 Enter; sleep 0.2; done
  check "Ctrl+C at the console: the write is whole" cd "$(state)"
  check "Ctrl+C at the console: no run tells" "" "$(next_run)"

  # --- a break while the input comes from a pipe: it ends the run, after the write ---
  fresh
  start_in_tmux 80 30 "$work/game" "bash '$work/piped.sh'"
  writing || check "a break with piped input: the write in place began" began "not begun"
  tmx send-keys -t t C-c
  for _ in $(seq 600); do windows_pid > /dev/null || break; sleep 0.2; done
  check "a break with piped input, during the write: the write is whole" cd "$(state)"
  check "a break with piped input: no run tells" "" "$(next_run)"

  # --- the terminal hung up (under wine the process ends at once) ---
  fresh
  start_in_tmux 80 30 "$work/game" "bash '$work/piped.sh'"
  writing || check "a hangup: the write in place began" began "not begun"
  tmx kill-session -t t
  for _ in $(seq 100); do windows_pid > /dev/null || break; sleep 0.2; done
  if [ "$(state)" == cd ]; then
    check "a hangup during the write: whole, and no run tells" "" "$(next_run)"
  else
    check "a hangup during the write: the next run tells" "$note
$note" "$(next_run)"
  fi
else
  skip "Ctrl+C and the hangup at the console (no tmux)"
fi

finish
