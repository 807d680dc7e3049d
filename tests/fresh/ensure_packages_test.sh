#!/usr/bin/env bash
# tools/ensure-packages.sh against stand-ins for dpkg-query, apt-get, sudo
# and the compiler, on a PATH that holds nothing else: what it installs, how,
# and that a second run asks nothing at all.
set -u
here=$(cd "$(dirname "$0")" && pwd)
helper=$here/../../tools/ensure-packages.sh
. "$here/../e2e/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/packages.txt" <<'LIST'
# package  needs       check           generic name
alpha      build       command:alpha   Alpha 1.0
beta       build,test  header:beta.h   the Beta library
gamma      test        terminfo:gamma  the gamma terminal

delta      proof       command:delta   Delta
LIST

# The stand-ins log each call to $work/log. dpkg-query knows the packages in
# $work/installed ("name status"); apt-get install adds to it, and fails as
# often as $work/failures says.
mkdir "$work/apt" "$work/bare"
stub() {  # stub DIR NAME BODY
  printf '#!/bin/bash\n%s\n' "$3" >"$1/$2"
  chmod +x "$1/$2"
}
stub "$work/apt" dpkg-query "
shift 2
for p in \"\$@\"; do
  line=\$(while read -r n s; do [[ \$n != \"\$p\" ]] || echo \"\$n \$s\"; done <'$work/installed')
  if [[ -n \$line ]]; then echo \"\$line\"; else echo \"no packages found matching \$p\" >&2; status=1; fi
done
exit \${status:-0}"
stub "$work/apt" apt-get "
echo \"apt-get \$*\" >>'$work/log'
failures=\$(<'$work/failures')
if ((failures > 0)); then echo \$((failures - 1)) >'$work/failures'; exit 100; fi
[[ \$* == *' install '* ]] || exit 0
for p in \"\$@\"; do [[ \$p == -* || \$p == install || \$p == *=* ]] || echo \"\$p installed\" >>'$work/installed'; done"
stub "$work/apt" apt-config "echo \"lists='$work/lists/'\""
stub "$work/apt" id "echo \$(<'$work/uid')"
stub "$work/apt" sudo "echo \"sudo \$1\" >>'$work/log'; echo '(sudo asks)' >&2; \"\$@\""
stub "$work/bare" alpha ":"
stub "$work/bare" c++ "read -r line; [[ \$line == '#include <beta.h>' && -e '$work/beta.h' ]]"
stub "$work/bare" infocmp "[[ -e $work/\$1.ti ]]"

setup() {  # setup UID INSTALLED-LINES...: a fresh machine state
  echo "$1" >"$work/uid"
  shift
  printf '%s\n' "$@" >"$work/installed"
  echo 0 >"$work/failures"
  rm -rf "$work/lists" "$work/log"
  mkdir "$work/lists"
  touch "$work/lists/mirror_dists_bookworm_main_binary-amd64_Packages" "$work/log"
}
run() {  # run PATH NEED...: sets status, err and log
  local path=$1
  shift
  err=$(env -i PATH="$path" HOME="$work" ZNPATCH_PACKAGES="$work/packages.txt" \
        /bin/bash "$helper" "$@" 2>&1 >/dev/null)
  status=$?
  log=$(<"$work/log")
}
install="-y -o DPkg::Lock::Timeout=300 install --no-install-recommends"

setup 0 "alpha installed" "beta installed" "gamma installed"
run "$work/apt" build test
check "all there: status" 0 "$status"
check "all there: no apt-get, no sudo" "" "$log"
check "all there: silent" "" "$err"

# A package whose configuration files alone are left is not installed.
setup 0 "alpha installed" "beta config-files"
run "$work/apt" build test
check "missing, as root: status" 0 "$status"
check "missing, as root: one install of just those" "apt-get $install beta gamma" "$log"
check "missing, as root: says which and why" \
  "yes yes no" "$([[ $err == *"beta "*"building znpatch, the tests: the Beta library"* ]] && echo yes) \
$([[ $err == *"gamma "*"the tests: the gamma terminal"* ]] && echo yes) \
$([[ $err == *alpha* || $err == *delta* ]] && echo yes || echo no)"
run "$work/apt" build test
check "second run: status" 0 "$status"
check "second run: asks nothing" "apt-get $install beta gamma" "$log"

setup 0
rm "$work/lists/"*
run "$work/apt" build
check "no package lists: update, then install" "apt-get -y -o DPkg::Lock::Timeout=300 update
apt-get $install alpha beta" "$log"

setup 0
echo 1 >"$work/failures"
run "$work/apt" build
check "stale lists: status" 0 "$status"
check "stale lists: update, then install once more" "apt-get $install alpha beta
apt-get -y -o DPkg::Lock::Timeout=300 update
apt-get $install alpha beta" "$log"

setup 0
echo 2 >"$work/failures"
run "$work/apt" build
check "install fails again: failure" 1 "$((status != 0))"

setup 1000
run "$work/apt" test
check "not root: through sudo" "sudo apt-get
apt-get $install beta gamma" "$log"
check "not root: says which before sudo asks" yes \
  "$([[ $err == *"beta "*"gamma "*"Running: sudo apt-get install --no-install-recommends beta gamma"*"(sudo asks)"* ]] && echo yes)"

setup 1000
rm "$work/apt/sudo"
run "$work/apt" build
check "not root, no sudo: failure" 1 "$((status != 0))"
check "not root, no sudo: nothing run" "" "$log"
check "not root, no sudo: tells the command" yes \
  "$([[ $err == *"apt-get install --no-install-recommends alpha beta"* ]] && echo yes)"

# Without apt-get: the checks of the list's third column.
setup 0
run "$work/bare" build test
check "no apt-get: failure" 1 "$((status != 0))"
check "no apt-get: the missing under generic names" "yes no" \
  "$([[ $err == *"the Beta library (for building znpatch, the tests)"*"the gamma terminal (for the tests)"* ]] && echo yes) \
$([[ $err == *Alpha* || $err == *Delta* || $err == *beta\ * ]] && echo yes || echo no)"
check "no apt-get: stops before building" yes "$([[ $err == *"Stopped before building anything."* ]] && echo yes)"
touch "$work/beta.h" "$work/gamma.ti"
run "$work/bare" build test
check "no apt-get, all there: status" 0 "$status"
check "no apt-get, all there: silent" "" "$err"

# Mistakes in the call or the list stop it before anything is installed.
for case in "bogus|$work/packages.txt" "build|$work/typo.txt" "build|$work/short.txt"; do
  need=${case%%|*} list=${case#*|}
  printf 'alpha  bulid  command:alpha  Alpha\n' >"$work/typo.txt"
  printf 'alpha  build  command:alpha\n' >"$work/short.txt"
  setup 0
  err=$(env -i PATH="$work/apt" ZNPATCH_PACKAGES="$list" /bin/bash "$helper" "$need" 2>&1)
  status=$?
  check "refused: $need, ${list##*/}" "1 " "$((status != 0)) $(<"$work/log")"
done

# The project's own list parses: every package is reported, none refused.
setup 0
err=$(env -i PATH="$work/bare" /bin/bash "$helper" build run test proof 2>&1)
check "the project's list: read whole" yes "$([[ $err == "This system has no apt-get, and these are missing:"*"CMake 3.25"*"Stopped before building anything." ]] && echo yes)"

finish
