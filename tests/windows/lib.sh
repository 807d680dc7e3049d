# Helpers of the tests that run the Windows programs under wine: a wine
# prefix made fresh for each test run, a CD drive that is a test folder, and
# runs with redirected streams (no terminal, so no console at all) or in
# tmux (the terminal is the console). Builds on the end-to-end helpers
# (check, finish, tmux).
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

export WINEDEBUG=-all
# Wine converts names and the environment through the locale's character
# set: the tests' own texts are UTF-8, whatever locale the caller has (CI
# has none).
export LC_ALL=C.UTF-8
# No installer of Mono or Gecko asks, and no menu entries go into $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_prefix_make() {  # wine_prefix_make DIR: a fresh prefix there
  rm -rf "$1" && mkdir -p "$1" || return 1
  WINEPREFIX=$1 wineboot -i > "$1.log" 2>&1 && WINEPREFIX=$1 wineserver -w
}
wine_prefix_end() {  # wine_prefix_end DIR: its server stopped, the prefix gone
  WINEPREFIX=$1 wineserver -k 2> /dev/null
  rm -rf "$1" "$1.log"
}

# The prefix of this run: the one the test run made (ZNPATCH_WINEPREFIX, a
# fixture of ctest), or else one of this script's own, removed by
# wine_cleanup.
own_prefix=
wine_prefix_use() {
  if [ -n "${ZNPATCH_WINEPREFIX:-}" ] && [ -d "$ZNPATCH_WINEPREFIX/dosdevices" ]; then
    export WINEPREFIX=$ZNPATCH_WINEPREFIX
  else
    own_prefix=$(mktemp -d)
    export WINEPREFIX=$own_prefix/prefix
    wine_prefix_make "$WINEPREFIX" || { echo "FAILED: no wine prefix"; exit 1; }
  fi
}
# Wine's own processes of a session (services.exe, winedevice.exe,
# plugplay.exe, svchost.exe) are started by the session's first program and
# write to its standard error. The server ends with the last program, so
# each run starts them and cuts them off again; under load one of them now
# and then crashes as it is cut off, and a run that went well has on its
# standard error "wine: Unhandled page fault on read access to
# 0000000000000008 ..." or "wine client error:0: recvmsg: Connection reset
# by peer". A test that compares what its runs write there holds one session
# for its whole length: the server kept, wine's processes started once,
# their output into a log of the test's. The programs' own output, a crash
# of theirs too, stays on their standard error.
held_session=
wine_session_hold() {  # wine_session_hold LOG
  wineserver -w 2> /dev/null  # a session that is ending ends first
  if ! wineserver -p; then
    echo "(no wine session held: wine's own processes write to each run's standard error)"
    return 1
  fi
  held_session=$1
  wine cmd /c exit > /dev/null 2>> "$1"
}
# A held session's drive manager has read the drives once: after a change of
# dosdevices the session is begun anew, so that the next run sees the change.
wine_drives_changed() {
  [ -n "$held_session" ] || return 0
  wineserver -k 2> /dev/null
  wine_session_hold "$held_session"
}
wine_cleanup() {
  cleanup_tmux
  if [ -n "$held_session" ]; then
    wineserver -k 2> /dev/null
    wineserver -w 2> /dev/null
  fi
  if [ -n "$own_prefix" ]; then
    wine_prefix_end "$WINEPREFIX"
    rm -rf "$own_prefix"
  fi
}

wine_path() {  # wine_path PATH: the Unix path as a Windows program names it (Z:\...)
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

wine_cd_drive() {  # wine_cd_drive LETTER FOLDER: the folder is the CD in that drive
  ln -sfn "$(realpath "$2")" "$WINEPREFIX/dosdevices/${1,,}:"
  wine_drives_changed
}
wine_no_drive() {  # wine_no_drive LETTER: no such drive
  rm -f "$WINEPREFIX/dosdevices/${1,,}:"
  wine_drives_changed
}

# A program with its standard streams as the caller gives them, and no
# terminal: wine then has no console.
wine_redirected() {  # wine_redirected EXE ARGS...
  setsid -w timeout -k 5 60 wine "$@"
}
