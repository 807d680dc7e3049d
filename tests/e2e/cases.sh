# The end-to-end cases of a redirected run that every hosted program must
# answer alike, one table for the terminal program and the Windows one:
#   NAME|GAME FOLDER|INPUT (printf)[|OPTION]
# A game folder is made by game_folder (below): "plain" a local.mix of the
# full size, "short" one too short, "missing" none, "readonly" a local.mix
# the user may not write, "restore" the patched file and beside the game a
# CD folder (cd/INSTALL/LOCAL.MIX) that stands for the drive d:, "patched"
# the patched file with local.bak the file before the patch, "otherbak" the
# patched file with a local.bak of another file, "alien" the file before
# the patch with a local.bak of another file. The letter q is a drive
# that no machine has; f one that neither test gives a CD.
e2e_cases=(
  "patch|plain|1\n"
  "missing file|missing|1\n"
  "short file|short|1\n"
  "read-only file|readonly|1\n"
  "restore from the CD drive d:|restore|2\nd\n\n3\n"
  "unlisted letter|restore|2\nq\nx"
  "patch of a patched file: no write|patched|1\n"
  "patch with a local.bak of another file: no write|alien|1\n"
  "the same with --no-backup: patched|alien|1\n|--no-backup"
  "undo from local.bak without a CD|patched|2\nf\n\n3\n"
  "a local.bak of another file: no undo|otherbak|2\nf\n\n"
  "an unlisted letter with local.bak: no undo|patched|2\nq\nx"
  "break|plain|1\x03"
  "input ending inside a line (error 62)|plain|3"
)

game_file() {  # game_file PATH SIZE: SIZE bytes of 0x80, none a byte of the patch
  head -c "$2" /dev/zero | tr '\0' '\200' > "$1"
}
patched_copy() {  # patched_copy FROM TO: what the patch must make of FROM
  cp "$1" "$2"
  for row in 65222:'Farmer ' 65721:' Infantry' 66004:Infantry 66022:Infantry 66090:'   ' \
             66820:'Kaserne      '; do
    printf '%s' "${row#*:}" | dd of="$2" bs=1 seek=$((${row%%:*} - 1)) conv=notrunc status=none
  done
}
game_folder() {  # game_folder KIND DIR: DIR/game (and DIR/cd) as the table names them
  # Another user runs in the read-only one; a folder that others may write
  # would make the other files there untrusted.
  mkdir -p "$2/game" && chmod 755 "$2" "$2/game"
  [ "$1" == readonly ] && chmod 777 "$2" "$2/game"
  case $1 in
    plain) game_file "$2/game/local.mix" 70000 ;;
    short) game_file "$2/game/local.mix" 66831 ;;
    readonly) game_file "$2/game/local.mix" 70000 && chmod 444 "$2/game/local.mix" ;;
    restore)
      mkdir -p "$2/cd/INSTALL"
      game_file "$2/cd/INSTALL/LOCAL.MIX" 70000
      patched_copy "$2/cd/INSTALL/LOCAL.MIX" "$2/game/local.mix" ;;
    alien)
      game_file "$2/game/local.mix" 70000
      game_file "$2/game/local.bak" 70000
      printf 'other' | dd of="$2/game/local.bak" bs=1 conv=notrunc status=none ;;
    patched | otherbak)
      game_file "$2/game/local.bak" 70000
      patched_copy "$2/game/local.bak" "$2/game/local.mix"
      if [ "$1" == otherbak ]; then
        printf 'other' | dd of="$2/game/local.bak" bs=1 conv=notrunc status=none
      fi ;;
  esac
}
