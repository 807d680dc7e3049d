#!/usr/bin/env bash
# `cmake --install` of a build: into a prefix of the test's own, and with
# DESTDIR into a folder that then holds the prefix /opt/znpatch and nothing
# else. Each puts the release program (stripped), the man page and the
# documents into GNU's folders with their modes, the texts with the
# version filled in; the installed program runs from the prefix's bin on the
# PATH, patches a copy of the sample game folder and says so with --status.
#   install_test.sh CMAKE BUILD_FOLDER VERSION
set -u
. "$(dirname "$0")/e2e/lib.sh"
cmake=$1 build=$2 version=$3
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files below a folder: mode, then the path, in order.
listing() { (cd "$1" && find . -mindepth 1 -printf '%M %P\n' | LC_ALL=C sort -k2); }
expected_listing() {  # expected_listing PREFIX_PATH (relative, may be empty)
  local p=${1:+$1/}
  printf '%s\n' "drwxr-xr-x ${p}bin" "-rwxr-xr-x ${p}bin/znpatch" "drwxr-xr-x ${p}share" \
    "drwxr-xr-x ${p}share/doc" "drwxr-xr-x ${p}share/doc/znpatch" \
    "-rw-r--r-- ${p}share/doc/znpatch/CHANGELOG.md" "-rw-r--r-- ${p}share/doc/znpatch/LICENSE" \
    "-rw-r--r-- ${p}share/doc/znpatch/LIESMICH" "-rw-r--r-- ${p}share/doc/znpatch/README" \
    "drwxr-xr-x ${p}share/man" "drwxr-xr-x ${p}share/man/man1" \
    "-rw-r--r-- ${p}share/man/man1/znpatch.1"
}

umask 022
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1
check "cmake --install --prefix: status 0" 0 "$?"
check "the prefix: the program, the man page and the documents, with their modes" \
  "$(expected_listing)" "$(listing "$prefix")"
check "the program is stripped (no symbol table, no debug information)" "" \
  "$(readelf -S -W "$prefix/bin/znpatch" | grep -oE '\.(symtab|debug_[a-z]+)' | sort -u)"
check "the man page's title line names the version" "znpatch $version" \
  "$(head -1 "$prefix/share/man/man1/znpatch.1" | grep -o "znpatch $version")"
for text in README:linux-en.txt LIESMICH:linux-de.txt; do
  check "share/doc/znpatch/${text%:*}: packaging/${text#*:} with the version" "" \
    "$(sed "s/@VERSION@/$version/g" "$top/packaging/${text#*:}" |
       cmp - "$prefix/share/doc/znpatch/${text%:*}" 2>&1)"
done
for text in CHANGELOG.md LICENSE; do
  check "share/doc/znpatch/$text: the tree's" "" \
    "$(cmp "$top/$text" "$prefix/share/doc/znpatch/$text" 2>&1)"
done
if command -v man > /dev/null; then
  check "man finds the page in the prefix" "$prefix/share/man/man1/znpatch.1" \
    "$(MANPATH=$prefix/share/man man -w znpatch 2>&1)"
fi

# The installed program, by its name on the PATH, in a copy of the sample.
cp -r "$build/sample/game" "$work/game"
cd "$work/game"
check "the installed program on the PATH" "znpatch $version" \
  "$(PATH=$prefix/bin:/usr/bin:/bin znpatch --version)"
printf '1\n3\n' | PATH=$prefix/bin:/usr/bin:/bin znpatch > screen.txt 2> notes.txt
check "the installed program patches: status 0" 0 "$?"
check "then --status: patched" "local.mix: patched" \
  "$(PATH=$prefix/bin:/usr/bin:/bin znpatch --status | head -1)"
cd "$work"

# DESTDIR: the prefix inside it, nothing beside it.
DESTDIR=$work/dest "$cmake" --install "$build" --prefix /opt/znpatch > "$work/dest.log" 2>&1
check "DESTDIR=... cmake --install --prefix /opt/znpatch: status 0" 0 "$?"
check "DESTDIR: only opt/znpatch, with the same files" \
  "$(printf '%s\n' "drwxr-xr-x opt" "drwxr-xr-x opt/znpatch"; expected_listing opt/znpatch)" \
  "$(listing "$work/dest")"
check "DESTDIR: the same program as the prefix's" "" \
  "$(cmp "$prefix/bin/znpatch" "$work/dest/opt/znpatch/bin/znpatch" 2>&1)"
finish
