#!/usr/bin/env bash
# znpatch.exe under wine against the terminal program: every redirected
# case of the shared table (tests/e2e/cases.sh) run by both, the output byte
# for byte, the exit status and the game file after it the same; the CD
# found every way (--cd, a drive variable, the search beside the game), a
# folder or an image in the forms that owners keep, all below a folder
# whose name is beyond ASCII, compared the same way; the search's note of
# what it left untried; the one line of a --cd that names no CD. Then, in
# tmux, the screen run: the menu, an editing key, Ctrl+C, the farewell and
# the console given back; and Ctrl+C while the input comes slowly from a
# pipe, by both programs.
#   program_test.sh znpatch.exe znpatch [make_image]
# (make_image: the tests' image maker; by default the one beside znpatch)
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../e2e/cases.sh"
exe=$(realpath "$1")
posix=$(realpath "$2")
make_image=$(realpath -m "${3:-$(dirname "$posix")/make_image}")
work=$(mktemp -d)
chmod 755 "$work"
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use
wine_session_hold "$work/session.log"
# A copy of the terminal program that another user can reach.
cp "$posix" "$work/znpatch" && chmod 755 "$work/znpatch" && posix=$work/znpatch

# The lines after the end on the game's files (the patch, its backup, the
# undo), without the owners that only the terminal program names.
file_notes() {
  tr -d '\r' < "$1" | grep -E '^znpatch: (the backup |the file as it was |local\.mix |no backup )' |
    sed 's/ (which belongs to [^()]* ([0-9]*))//'
}
n=0
for entry in "${e2e_cases[@]}"; do
  IFS='|' read -r name kind input option <<< "$entry"
  options=()
  [ -n "$option" ] && options=("$option")
  n=$((n + 1))
  a=$work/posix$n b=$work/windows$n
  game_folder "$kind" "$a" && game_folder "$kind" "$b"
  # The terminal program: d: is the CD folder; a read-only file is one
  # that the user (not root) may not write.
  runner=()
  [ "$kind" == readonly ] && [ "$(id -u)" -eq 0 ] && runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  (cd "$a/game" && printf "$input" | ZNPATCH_DRIVE_D="$a/cd" setsid -w "${runner[@]}" "$posix" \
    "${options[@]}" > ../out.bin 2> ../err.txt)
  posix_status=$?
  # The Windows program: d: is a CD drive of wine's.
  [ -d "$b/cd" ] && wine_cd_drive d "$b/cd"
  (cd "$b/game" && printf "$input" | wine_redirected "$exe" "${options[@]}" > ../out.bin 2> ../err.txt)
  windows_status=$?
  # Without a backup to be had, no patch (status 1), unless --no-backup.
  [ "$kind" == alien ] && check "$name: its status" "$([ -n "$option" ] && echo 0 || echo 1)" \
    "$windows_status"
  check "$name: the output, byte for byte" "$(od -c "$a/out.bin")" "$(od -c "$b/out.bin")"
  check "$name: the exit status ($posix_status)" "$posix_status" "$windows_status"
  check "$name: the game folder afterwards" "$(cd "$a/game" && ls && cat ./* 2> /dev/null | md5sum)" \
    "$(cd "$b/game" && ls && cat ./* 2> /dev/null | md5sum)"
  # The reason beside the report, after the end, from both programs.
  reason=
  case $kind in
    missing) reason="^znpatch: there is no local\.mix in .*: start znpatch in the game's folder, the one that holds local\.mix$" ;;
    short) reason="^znpatch: local\.mix has 66,831 bytes, shorter than the game's local\.mix, which has at least 66,832 bytes: it is not the game's file$" ;;
    readonly) reason="^znpatch: local\.mix may not be written: " ;;
  esac
  [[ $input == *q* ]] && reason='^znpatch: "q" is none of the drive letters c, d, e and f, each answered alone and in lower case$'
  [ -n "$reason" ] && check "$name: the reason after the end, from both" "1 1" \
    "$(tr -d '\r' < "$a/err.txt" | grep -c -E "$reason") $(tr -d '\r' < "$b/err.txt" | grep -c -E "$reason")"
  case $kind in
    plain | patched | otherbak | alien)
      check "$name: the notes on the files after the end" "$(file_notes "$a/err.txt")" \
        "$(file_notes "$b/err.txt")" ;;
  esac
done
wine_no_drive d

# --status: the same two lines from both programs, status 0, nothing else.
for kind in plain patched otherbak; do
  game_folder "$kind" "$work/status-$kind"
  expected=$(cd "$work/status-$kind/game" && "$posix" --status 2>&1; echo "status $?")
  actual=$(cd "$work/status-$kind/game" && wine_redirected "$exe" --status 2>&1 | tr -d '\r'
    echo "status ${PIPESTATUS[0]}")
  check "--status of the $kind folder: the same lines" "$expected" "$actual"
done
check "--status of a patched file with its backup" \
  "$(printf '%s\n' "local.mix: patched" "local.bak: the file before the patch" "status 0")" \
  "$(cd "$work/status-patched/game" && wine_redirected "$exe" --status 2>&1 | tr -d '\r'
    echo "status ${PIPESTATUS[0]}")"

# Runs both programs at once, in DIR/posix/game and DIR/windows/game, with
# the same input; each side's out.bin, err.txt and status beside its game.
# In ARGS and VARIABLE (NAME=VALUE, or - for none), @CD@ stands for the
# side's folder cd (DIR/SIDE/cd) and / for the separator, as each program
# names them.
run_both() {  # run_both DIR INPUT VARIABLE [ARG...]
  local dir=$1 input=$2 variable=$3 side arg
  shift 3
  for side in posix windows; do
    local program=("$posix") here=$dir/$side named=() args=()
    local cd=$here/cd
    if [ $side == windows ]; then
      program=(wine "$exe")
      cd=$(wine_path "$cd")
      variable=${variable//\//\\}
    fi
    [ "$variable" != - ] && named=("${variable//@CD@/$cd}")
    for arg in "$@"; do
      [ $side == windows ] && arg=${arg//\//\\}
      args+=("${arg//@CD@/$cd}")
    done
    (cd "$here/game" && printf "$input" |
      env "${named[@]}" setsid -w timeout -k 5 60 "${program[@]}" "${args[@]}" \
      > ../out.bin 2> ../err.txt; echo $? > ../status) &
  done
  wait
}
same_runs() {  # same_runs NAME DIR: the two sides of run_both compared
  local a=$2/posix b=$2/windows
  check "$1: the output, byte for byte" "$(od -c "$a/out.bin")" "$(od -c "$b/out.bin")"
  check "$1: the exit status ($(cat "$a/status"))" "$(cat "$a/status")" "$(cat "$b/status")"
  check "$1: the game folder afterwards" "$(cd "$a/game" && ls && cat ./* 2> /dev/null | md5sum)" \
    "$(cd "$b/game" && ls && cat ./* 2> /dev/null | md5sum)"
}

# --- The CD found every way, a folder or an image, below a name beyond ASCII ---
if command -v genisoimage > /dev/null && [ -x "$make_image" ]; then
  top=$work/CDÄ
  mkdir -p "$top/disc/install"
  head -c 150001 /dev/urandom > "$top/disc/install/local.mix"
  genisoimage -quiet -V ZN -J -R -o "$top/zn.iso" "$top/disc"
  patched_copy "$top/disc/install/local.mix" "$top/patched.mix"
  # A way: --cd, the drive variable of d, the image in the game folder, in its parent.
  for form in folder iso cue-mode1-2352-pregap gog; do
    for way in cd variable game parent; do
      [ $form == folder ] && [[ $way == game || $way == parent ]] && continue
      dir=$top/$form-$way name=
      for side in posix windows; do
        mkdir -p "$dir/$side/game" "$dir/$side/cd"
        cp "$top/patched.mix" "$dir/$side/game/local.mix"
        if [ $form == folder ]; then
          cp -r "$top/disc/." "$dir/$side/cd/"
        else
          name=/$(basename "$("$make_image" $form "$top/zn.iso" "$dir/$side/cd/Zn Disc")")
        fi
        case $way in
          game) mv "$dir/$side/cd/"* "$dir/$side/game/" ;;
          parent) mv "$dir/$side/cd/"* "$dir/$side/" ;;
        esac
      done
      case $way in
        cd) run_both "$dir" '2\nd\n\n3\n' - --cd "@CD@$name" ;;
        variable) run_both "$dir" '2\nd\n\n3\n' "ZNPATCH_DRIVE_D=@CD@$name" ;;
        *) run_both "$dir" '2\nd\n\n3\n' - ;;
      esac
      check "$form, $way: restored" "0 restored" "$(cat "$dir/posix/status") $(cmp -s \
        "$dir/posix/game/local.mix" "$top/disc/install/local.mix" && echo restored)"
      same_runs "$form, $way" "$dir"
    done
  done
  # The game's own CD among those found: another game's first (an image
  # first by name one folder up; on Windows also the drive D: itself), the
  # game's own copied, the other named in each system's words.
  mkdir -p "$top/other/install"
  head -c 150001 /dev/urandom > "$top/other/install/local.mix"
  genisoimage -quiet -V OTHER -o "$top/other.iso" "$top/other"
  for way in image drive; do
    dir=$top/foreign-$way
    for side in posix windows; do
      mkdir -p "$dir/$side/game"
      cp "$top/patched.mix" "$dir/$side/game/local.mix"
      cp "$top/zn.iso" "$dir/$side/Z&N.iso"
      [ $way == image ] || [ $side == posix ] && cp "$top/other.iso" "$dir/$side/Another Game.iso"
    done
    [ $way == drive ] && wine_cd_drive d "$top/other"
    run_both "$dir" '2\nd\n\n3\n' -
    wine_no_drive d
    check "another game's CD first ($way): the game's own restored, on both" "0 restored|0 restored" \
      "$(cat "$dir/posix/status") $(cmp -s "$dir/posix/game/local.mix" "$top/disc/install/local.mix" &&
        echo restored)|$(cat "$dir/windows/status") $(cmp -s "$dir/windows/game/local.mix" \
        "$top/disc/install/local.mix" && echo restored)"
    same_runs "another game's CD first ($way)" "$dir"
    other=$(wine_path "$dir/windows/Another Game.iso")
    [ $way == drive ] && other="the CD folder's D:\\install\\local.mix"
    [ $way == drive ] || other="the CD image $other (D:\\INSTALL\\LOCAL.MIX)"
    check "another game's CD first ($way): the note on Windows" \
      "znpatch: $other is not the game's own CD: that file is not local.mix outside the six texts' places" \
      "$(tr -d '\r' < "$dir/windows/err.txt" | grep "not the game's own CD")"
  done
else
  skip "the CD images (no genisoimage, or no $make_image)"
fi

# The search's note: nine candidates that are no CD, the last left untried.
dir=$work/search
for side in posix windows; do
  mkdir -p "$dir/$side/game"
  game_file "$dir/$side/game/local.mix" 70000
  for name in a b c d e f g h i; do head -c 40000 /dev/zero > "$dir/$side/game/$name.iso"; done
done
run_both "$dir" '2\nd\n\n3\n' -
same_runs "nine images that are no CD" "$dir"
note="znpatch: the search for the CD image stopped after 8 files; not tried:"
check "the search's note after the end, in each system's names" \
  "$note $dir/posix/game/i.iso|$note $(wine_path "$dir/windows/game/i.iso")" \
  "$(grep 'stopped after' "$dir/posix/err.txt")|$(tr -d '\r' < "$dir/windows/err.txt" | grep 'stopped after')"

# A --cd that names no readable CD: one line in the same words (a missing
# path in the system's own), status 2, before anything is drawn.
dir=$work/refused
for side in posix windows; do
  mkdir -p "$dir/$side/game"
  game_file "$dir/$side/game/local.mix" 70000
  printf 'FILE "missing.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' \
    > "$dir/$side/game/zn.cue"
done
while IFS='|' read -r name path posix_why windows_why; do
  args=(--cd "$path") expected="znpatch: --cd $path: "
  [ "$path" == - ] && args=(--cd) expected=
  run_both "$dir" '3\n' - "${args[@]}"
  check "--cd $name: status 2, nothing on standard output" "2 0|2 0" \
    "$(cat "$dir/posix/status") $(wc -c < "$dir/posix/out.bin")|$(cat "$dir/windows/status") $(wc -c < "$dir/windows/out.bin")"
  check "--cd $name: the line (on Windows a CR LF line)" \
    "$expected$posix_why|${expected//\//\\}$windows_why"$'\r' \
    "$(cat "$dir/posix/err.txt")|$(cat "$dir/windows/err.txt")"
done <<'EOF'
naming nothing|no/zn.iso|No such file or directory|File not found
naming a file that is no CD|local.mix|no CD file system in this file|no CD file system in this file
naming a sheet whose track is missing|zn.cue|cue sheet names a file that does not exist: missing.bin|cue sheet names a file that does not exist: missing.bin
without its path|-|znpatch: --cd needs the path of the game CD, a folder or an image|znpatch: --cd needs the path of the game CD, a folder or an image
EOF
# The help tells what --cd takes as its message does, on both.
run_both "$dir" '' - --help
help_cd='^  --cd PATH .*a folder .* or an image file$'
check "--help: --cd takes a folder or an image, on both" "0 1|0 1" \
  "$(cat "$dir/posix/status") $(grep -c "$help_cd" "$dir/posix/out.bin")|$(cat \
    "$dir/windows/status") $(tr -d '\r' < "$dir/windows/out.bin" | grep -c "$help_cd")"

# --- in tmux: the terminal is the console, and the program has it alone ---
if command -v tmux > /dev/null; then
  mkdir -p "$work/screen" && game_file "$work/screen/local.mix" 70000
  # Under wine the console's host, a process of its own, gives the terminal
  # its modes back just after the program has ended: the shell waits for
  # that (at most 5 s) before it looks.
  given_back="s=\$?; for _ in \$(seq 50); do stty -a | tr ' ;' '\n\n' | grep -qx icanon && break; sleep 0.1; done; (exit \$s)"
  screen_run() {
    start_in_tmux 80 30 "$work/screen" "wine '$exe'; $given_back"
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

  # Ctrl+C at the terminal while the input comes slowly from a pipe, in a
  # shell with job control: each program ends at once with 130, and the
  # terminal is given back.
  for side in posix windows; do
    program="'$posix'"
    [ $side == windows ] && program="wine '$exe'"
    start_shell_in_tmux 80 30 "$work/screen"
    tmx send-keys -t t "(sleep 60; echo 3) | $program" Enter
    wait_for 10 "Eingabe:"
    sleep 0.5
    tmx send-keys -t t C-c
    # The shell's prompt below the screen, then its status.
    for _ in $(seq 50); do pane_rows | tail -n +11 | grep -qx '\$' && break; sleep 0.1; done
    tmx send-keys -t t 'echo "status=$?"' Enter
    row=
    for _ in $(seq 50); do
      row=$(pane_rows | grep -nxE 'status=[0-9]+' | cut -d: -f1) && [ -n "$row" ] && break
      sleep 0.1
    done
    tmx send-keys -t t "$modes_line" Enter
    wait_for $((row + 2)) "isig icanon echo"
    check "$side: Ctrl+C with slow input ends the run, the terminal given back" \
      "status=130|isig icanon echo" "$(screen_row "$row")|$(screen_row $((row + 2)))"
  done
else
  skip "the screen runs (no tmux)"
fi

finish
