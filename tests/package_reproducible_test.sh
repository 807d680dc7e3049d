#!/usr/bin/env bash
# Two builds of the same sources give the same release archives, byte for
# byte, and the same bytes in every file inside. The working tree (with its
# changes not yet committed) is copied twice, to two paths of different
# length, the second with blanks; in a git checkout each copy gets the
# history as well, so that both take the time of the last commit. The builds
# differ in what must not count: the path of the tree and of the build
# folder (inside the tree, and beside it), the umask, the time zone, the
# locale, the time they run, and SOURCE_DATE_EPOCH unset or set but empty.
# Only the package target is built, without tests and benchmarks.
#   package_reproducible_test.sh CMAKE SOURCE VERSION CONFIGURE_ARGS...
set -u
. "$(dirname "$0")/e2e/lib.sh"
cmake=$1 source=$2 version=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

# copy_tree TO: the working tree of `source` without its build folders.
if git -C "$source" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  echo "the copies are git checkouts: their time is the last commit's"
  epoch=$(git -C "$source" log -1 --format=%ct)
  copy_tree() {
    git clone -q --shared --no-checkout "$source" "$1" &&
      git -C "$source" ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$source/$f" ] && printf '%s\0' "$f"; done |
      tar -C "$source" --null -T - -cf - | tar -C "$1" -xf -
  }
else
  echo "no git checkout: the copies take the time of no commit (1980-01-01)"
  epoch=315532800
  copy_tree() {
    mkdir -p "$1" &&
      tar -C "$source" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . |
      tar -C "$1" -xf -
  }
fi

# build NAME TREE BUILD_FOLDER ENVIRONMENT...: the package target of a copy.
build() {
  local name=$1 tree=$2 folder=$3
  shift 3
  copy_tree "$tree" || return 1
  (
    cd "$tree" && umask "$1" && shift &&
      env -u SOURCE_DATE_EPOCH "$@" "$cmake" -S "$tree" -B "$folder" "${configure[@]}" &&
      env -u SOURCE_DATE_EPOCH "$@" "$cmake" --build "$folder" --target package
  ) > "$work/$name.log" 2>&1
}
configure=("$@" -DZNPATCH_TESTS=OFF -DZNPATCH_BENCHMARKS=OFF)
build one "$work/one/znpatch" "$work/one/znpatch/build" 022 TZ=UTC LC_ALL=C.UTF-8
check "the first build packs" 0 "$?"
# The second in paths with blanks, with SOURCE_DATE_EPOCH set but empty (as
# unset).
build two "$work/the second copy/src tree" "$work/the second copy/out of tree" 077 \
  TZ=Asia/Kathmandu LC_ALL=C SOURCE_DATE_EPOCH=
check "the second build packs" 0 "$?"
first=$work/one/znpatch/build/dist second="$work/the second copy/out of tree/dist"

check "both builds wrote the same files" "$(ls "$first")" "$(ls "$second")"
archives=$(cd "$first" && ls znpatch-*)
check "there are archives" yes "$([ -n "$archives" ] && echo yes)"
for path in "$first"/*; do
  file=${path##*/}
  check "$file is the same, byte for byte" "" "$(cmp "$path" "$second/$file" 2>&1)"
done
for archive in $archives; do
  for side in first second; do
    mkdir -p "$work/x/$side/$archive"
    case $archive in
      *.zip) unzip -q -d "$work/x/$side/$archive" "${!side}/$archive" ;;
      *.tar.gz) tar -C "$work/x/$side/$archive" -xzf "${!side}/$archive" ;;
    esac
  done
  for file in $(cd "$work/x/first/$archive" && find . -type f | sort); do
    check "$archive: ${file#./} is the same, byte for byte" "" \
      "$(cmp "$work/x/first/$archive/$file" "$work/x/second/$archive/$file" 2>&1)"
  done
done
linux=znpatch-$version-linux-x86_64.tar.gz
check "the entries' time is the source's ($epoch)" "$epoch" \
  "$(tar -tvzf "$first/$linux" --full-time | awk '{print $4 " " $5}' | sort -u |
     while read -r stamp; do date -u -d "$stamp UTC" +%s; done)"
echo "Two builds in $(($(date +%s) - started)) s."
finish
