#!/usr/bin/env bash
# Installs what the given needs call for (build, run, test, proof; see
# tools/packages.txt) and is missing, with one apt-get install of just those
# packages: as root directly, otherwise through sudo. When everything is there
# it asks nothing of the network and prints nothing. On a system without
# apt-get it names what is missing under generic names and fails, so that the
# caller stops before it builds anything.
#
# Usage: tools/ensure-packages.sh NEED...
# ZNPATCH_PACKAGES names another list (the tests of this script use their own).
set -euo pipefail

here=${BASH_SOURCE[0]%/*}
[[ $here != "${BASH_SOURCE[0]}" ]] || here=.
list=${ZNPATCH_PACKAGES:-$here/packages.txt}

declare -A known=([build]="building znpatch" [run]="running it" [test]="the tests"
                  [proof]="the fresh-machine proof")
all_needs="build, run, test or proof"
fail() {
  printf '%s\n' "$@" >&2
  exit 1
}

(($# > 0)) || fail "usage: $0 NEED... (${all_needs})"
for need in "$@"; do
  [[ -n ${known[$need]+x} ]] || fail "$0: unknown need '$need' (${all_needs})"
done

# The packages of the wanted needs, in the order of the list.
packages=()
declare -A needs_of=() check_of=() name_of=()
line=0
while read -r package needs check name; do
  line=$((line + 1))
  [[ -n $package && $package != \#* ]] || continue
  [[ -n $needs && -n $check && -n $name ]] || fail "$list:$line: four columns expected"
  wanted=false
  for need in ${needs//,/ }; do
    [[ -n ${known[$need]+x} ]] || fail "$list:$line: unknown need '$need'"
    for asked in "$@"; do
      [[ $need != "$asked" ]] || wanted=true
    done
  done
  if $wanted && [[ -z ${needs_of[$package]+x} ]]; then
    packages+=("$package")
    needs_of[$package]=$needs check_of[$package]=$check name_of[$package]=$name
  fi
done <"$list"
((${#packages[@]} > 0)) || exit 0

# The purpose of a package, in words: "building znpatch, the tests".
purpose() {
  local text="" need
  for need in ${needs_of[$1]//,/ }; do
    text+="${text:+, }${known[$need]}"
  done
  printf '%s' "$text"
}

# Without apt-get: look for each by its check, report the missing, stop.
present() {
  local kind=${1%%:*} what=${1#*:}
  case $kind in
    -) return 0 ;;
    command) command -v "$what" >/dev/null ;;
    header) printf '#include <%s>\n' "$what" | ${CXX:-c++} -E -x c++ - >/dev/null 2>&1 ;;
    terminfo)
      if command -v infocmp >/dev/null; then
        infocmp "$what" >/dev/null 2>&1
      else
        local dir
        for dir in "${TERMINFO:-/nonexistent}" ~/.terminfo /etc/terminfo /lib/terminfo \
                   /usr/share/terminfo /usr/lib/terminfo; do
          [[ ! -e $dir/${what:0:1}/$what ]] || return 0
        done
        return 1
      fi ;;
    *) fail "$list: unknown check '$1'" ;;
  esac
}
if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  missing=()
  for package in "${packages[@]}"; do
    present "${check_of[$package]}" || missing+=("$package")
  done
  ((${#missing[@]} > 0)) || exit 0
  {
    echo "This system has no apt-get, and these are missing:"
    for package in "${missing[@]}"; do
      printf '  %s (for %s)\n' "${name_of[$package]}" "$(purpose "$package")"
    done
    echo "Install them with this system's own package manager, then run this again."
    echo "Stopped before building anything."
  } >&2
  exit 1
fi

# With apt-get: dpkg's own record tells what is installed.
declare -A installed=()
while read -r package status; do
  [[ $status != installed ]] || installed[$package]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [[ -n ${installed[$package]+x} ]] || missing+=("$package")
done
((${#missing[@]} > 0)) || exit 0

as_root=()
if [[ $(id -u) != 0 ]]; then
  if command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    fail "These Debian packages are missing, and installing them needs root:" \
      "  apt-get install --no-install-recommends ${missing[*]}"
  fi
fi
{
  echo "These Debian packages are missing, and will be installed now:"
  for package in "${missing[@]}"; do
    printf '  %-22s for %s: %s\n' "$package" "$(purpose "$package")" "${name_of[$package]}"
  done
  echo "Running: ${as_root[*]}${as_root:+ }apt-get install --no-install-recommends ${missing[*]}"
} >&2

export DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-noninteractive}
apt_get() {
  "${as_root[@]}" apt-get -y -o DPkg::Lock::Timeout=300 "$@" </dev/null
}
lists=/var/lib/apt/lists/
eval "$(apt-config shell lists Dir::State::lists/d)"
shopt -s nullglob
indexes=("$lists"*_Packages*)
shopt -u nullglob
if ((${#indexes[@]} == 0)); then
  echo "There are no package lists yet: apt-get update first." >&2
  apt_get update
  apt_get install --no-install-recommends "${missing[@]}"
elif ! apt_get install --no-install-recommends "${missing[@]}"; then
  # Lists that are missing a package or name files the archive no longer has.
  echo "The install failed: apt-get update, then once more." >&2
  apt_get update
  apt_get install --no-install-recommends "${missing[@]}"
fi
