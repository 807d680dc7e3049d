# Helpers of the end-to-end tests: checks that count failures, and a tmux
# session that runs znpatch in a real terminal.
fails=0
check() {  # check WHAT EXPECTED ACTUAL: byte for byte
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
    return
  fi
  echo "FAILED: $1"
  if [[ "$2$3" == *$'\n'* ]]; then
    # Rows of text, a screen for one: the rows that differ.
    diff -u --label expected --label actual <(printf '%s\n' "$2") <(printf '%s\n' "$3") |
      sed 's/^/  /'
  else
    echo "  expected: $(printf '%s' "$2" | od -c | head -5)"
    echo "  actual:   $(printf '%s' "$3" | od -c | head -5)"
  fi
  fails=$((fails + 1))
}
# The rows given, one a line: a screen as `pane_rows` captures it.
lines() { printf '%s\n' "$@"; }
# Checks that cannot run here (a tool that is not installed, no root): each
# says why, and a test that passed all else ends as ctest's skip (77).
skips=()
skip() {  # skip WHY
  echo "skipped: $1"
  skips+=("$1")
}
finish() {
  if [ "$fails" -ne 0 ]; then
    echo "$fails failed"
    exit 1
  fi
  if [ ${#skips[@]} -ne 0 ]; then
    echo "passed, but skipped: $(printf '%s; ' "${skips[@]}" | sed 's/; $//')"
    exit 77
  fi
  echo "all passed"
  exit 0
}

# Cases side by side: `beside COMMAND...` runs COMMAND in a subshell of
# its own in the background (at most $beside_jobs at once); `gather` waits
# for them all, prints each one's lines in the order they were started and
# adds its failures to ours. A case run beside others shares no folder and
# no variable with them. Most of a restore's time is the program's pause
# after the copy, which uses no processor.
beside_jobs=${ZNPATCH_E2E_JOBS:-8}
beside_dir=
beside_count=0
beside() {  # beside COMMAND...
  [ -n "$beside_dir" ] || beside_dir=$(mktemp -d)
  while [ "$(jobs -rp | wc -l)" -ge "$beside_jobs" ]; do wait -n; done
  local log=$beside_dir/$beside_count
  beside_count=$((beside_count + 1))
  (
    fails=0
    skips=()
    "$@"
    echo "$fails" > "$log.fails"
    [ ${#skips[@]} -eq 0 ] || printf '%s\n' "${skips[@]}" > "$log.skips"
  ) > "$log.out" 2>&1 < /dev/null &
}
gather() {
  wait
  local i
  for ((i = 0; i < beside_count; i++)); do
    cat "$beside_dir/$i.out"
    if [ -s "$beside_dir/$i.fails" ]; then
      fails=$((fails + $(cat "$beside_dir/$i.fails")))
    else
      echo "FAILED: a case run beside the others ended before its end"
      fails=$((fails + 1))
    fi
    if [ -s "$beside_dir/$i.skips" ]; then
      mapfile -t -O ${#skips[@]} skips < "$beside_dir/$i.skips"
    fi
  done
  rm -rf "$beside_dir"
  beside_dir=
  beside_count=0
}

# A tmux server of our own, so tests never touch another one.
tmux_socket="znpatch-e2e-$$"
tmx() { tmux -u -L "$tmux_socket" "$@"; }
cleanup_tmux() { tmx kill-server 2>/dev/null || true; }

start_in_tmux() {  # start_in_tmux COLUMNS ROWS FOLDER COMMAND...
  local columns=$1 rows=$2 folder=$3
  shift 3
  # A session that outlives the others keeps the server up between runs.
  tmx has-session -t keep 2>/dev/null || tmx new-session -d -s keep "sleep 600"
  tmx kill-session -t t 2>/dev/null
  tmx new-session -d -s t -x "$columns" -y "$rows" \
    "cd '$folder' && stty sane && TERM=screen-256color LANG=C.UTF-8 $*; echo EXIT=\$?; stty -a | tr ' ' '\n' | grep -E '^-?(icanon|echo|isig)\$' | tr '\n' ' '; echo; sleep 60"
}
screen_row() { tmx capture-pane -p -t t | sed -n "${1}p" | sed 's/ *$//'; }
# The waits for the screen allow 20 s: tests run side by side, and wine
# starts slowly on a busy machine.
wait_for() {  # wait_for ROW TEXT: until the row shows TEXT, at most 20 s
  for _ in $(seq 200); do
    [ "$(screen_row "$1")" == "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# Runs a command as the unprivileged user nobody.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
# True when running as root; otherwise the checks of WHAT are skipped.
need_root() {  # need_root WHAT
  [ "$(id -u)" -eq 0 ] && return 0
  skip "$1 (needs root)"
  return 1
}

# An interactive bash in the session, with job control, as a user has it.
start_shell_in_tmux() {  # start_shell_in_tmux COLUMNS ROWS FOLDER
  tmx has-session -t keep 2>/dev/null || tmx new-session -d -s keep "sleep 600"
  tmx kill-session -t t 2>/dev/null
  tmx new-session -d -s t -x "$1" -y "$2" \
    "cd '$3' && TERM=screen-256color LANG=C.UTF-8 HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile -i"
  wait_for 1 '$'
}
pane_rows() { tmx capture-pane -p -t t | sed 's/ *$//'; }
row_of() {  # row_of TEXT: the first row that holds TEXT, or nothing
  pane_rows | grep -n -F -- "$1" | head -1 | cut -d: -f1
}
wait_for_text() {  # wait_for_text TEXT: until some row holds TEXT, at most 20 s
  for _ in $(seq 200); do
    [ -n "$(row_of "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}
cursor() { tmx display -p -t t '#{cursor_y},#{cursor_x}'; }
# What the program sends to the terminal, from now on, into FILE.
record_output() { : > "$1"; tmx pipe-pane -t t -O "cat >> '$1'"; }
modes_line='stty -a | tr " " "\n" | grep -E "^-?(icanon|echo|isig)\$" | tr "\n" " "; echo'
# The znpatch that runs in the session (not one of another test's).
znpatch_pid() {
  local session
  session=$(ps -o sid= -p "$(tmx display -p -t t '#{pane_pid}')" | tr -d ' ')
  [ -n "$session" ] && pgrep -n -s "$session" -f "^$znpatch\$"
}
