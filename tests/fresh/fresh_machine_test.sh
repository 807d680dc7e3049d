#!/usr/bin/env bash
# The README's two commands on a fresh machine. A minimal Debian root made
# with debootstrap from the archive that apt uses here, the repository's files
# copied in (no build folders), and inside it, as root without a terminal as
# CI runs: `printf '3\n' | tools/run-sample.sh` (the farewell, status 0),
# `tools/run-tests.sh` (all green, with the tests that need tmux and DOSBox),
# and the sample once more (it installs nothing the second time). Then the
# release: the package target there, `apt-get install ./znpatch_*.deb` in
# that root and its program run by its name (tests/fresh/installed_test.sh);
# and, while Debian's archive still serves bullseye (glibc 2.31, the oldest
# Debian it serves), the same package in a minimal bullseye root. The roots
# are made anew on every run and removed afterwards, also after a failure.
#
# Run as root: tests/fresh/fresh_machine_test.sh. It takes minutes.
# FRESH_SUITE (bookworm) and FRESH_MIRROR (apt's own) choose another root.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
if [[ $(id -u) != 0 ]]; then
  echo "The fresh-machine proof needs root (debootstrap, mount, chroot)." >&2
  exit 1
fi
tools/ensure-packages.sh proof
suite=${FRESH_SUITE:-bookworm}
# shellcheck disable=SC2016 # $(REPO_URI) is apt's own field, not the shell's
mirror=${FRESH_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' "Release: $suite" \
  "Identifier: Packages" "Component: main" | head -n 1)}
if [[ -z $mirror ]]; then
  echo "apt has no source for $suite main here: set FRESH_MIRROR." >&2
  exit 1
fi

# Tests whose presence shows that the test command installed what they need
# (a test whose program is missing is a skip, which the run must not have).
required_tests=(
  "e2e.terminal  tmux"
  "DosBox.       dosbox"
  "docs.screens  console-setup-linux"
)

started=$(date +%s)
tmp=$(mktemp -d "${TMPDIR:-/var/tmp}/znpatch-fresh.XXXXXX")
root=$tmp/root
inner=
in_root() {  # the processes that run in the root
  local proc
  for proc in /proc/[0-9]*; do
    [[ $(readlink "$proc/root" 2>/dev/null) != "$root" ]] || echo "${proc#/proc/}"
  done
}
cleanup() {
  local status=$? pids
  # An interrupted run, and what the tests left running in the root (a tmux
  # server, say), end with it.
  [[ -z $inner ]] || kill -KILL "$inner" 2>/dev/null || true
  for _ in {1..10}; do
    mapfile -t pids < <(in_root)
    ((${#pids[@]} > 0)) || break
    kill -KILL "${pids[@]}" 2>/dev/null || true
    sleep 1
  done
  # The mounts lived in a mount namespace of their own and ended with it;
  # should one be visible here after all, the root stays rather than lose
  # what it is mounted from.
  if findmnt -rn -o TARGET | while read -r target; do [[ $target != "$tmp"/* ]] || exit 1; done; then
    rm -rf --one-file-system "$tmp"
  else
    echo "Left $tmp in place: something is still mounted below it." >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
step() {  # step NAME: prints it with the seconds since the start
  local now
  now=$(date +%s)
  printf '== %s (%d s so far)\n' "$1" $((now - started))
}

step "debootstrap --variant=minbase $suite from $mirror"
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$tmp/debootstrap.log" 2>&1; then
  tail -n 30 "$tmp/debootstrap.log" >&2
  exit 1
fi
booted=$(date +%s)

step "copying the repository's files to /root/znpatch"
mkdir "$root/root/znpatch"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    [[ ! -e $file && ! -L $file ]] || printf '%s\0' "$file"
  done |
  tar --null -T - -cf - | tar -C "$root/root/znpatch" -xf -

# Runs COMMAND in the root, in /root/znpatch, as root in a session without a
# terminal, with only the environment a fresh machine has; input from stdin.
inside() {
  local pass=() name
  for name in CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL; do
    [[ -z ${!name:-} ]] || pass+=("$name=${!name}")
  done
  setsid -w chroot "$root" /usr/bin/env -i HOME=/root \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${pass[@]}" \
    /bin/bash -c "cd /root/znpatch && $1"
}
# Runs the README's commands in a mount namespace of this run's own, with
# /proc, /dev and /dev/pts of the machine; its mounts end with it.
run_all() {
  set -euo pipefail
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  local status
  step "printf '3\\n' | tools/run-sample.sh"
  status=0
  printf '3\n' | inside tools/run-sample.sh 2>&1 | tee "$tmp/sample.log" || status=${PIPESTATUS[1]}
  echo "$status" >"$tmp/sample.status"
  date +%s >"$tmp/sample.end"
  step "tools/run-tests.sh"
  status=0
  inside tools/run-tests.sh </dev/null 2>&1 | tee "$tmp/tests.log" || status=${PIPESTATUS[0]}
  echo "$status" >"$tmp/tests.status"
  date +%s >"$tmp/tests.end"
  inside "ctest --test-dir build/default -N" </dev/null >"$tmp/tests.list" 2>&1 || true
  step "printf '3\\n' | tools/run-sample.sh, once more"
  cp "$root/var/lib/dpkg/status" "$tmp/dpkg.before"
  status=0
  printf '3\n' | inside tools/run-sample.sh >"$tmp/again.log" 2>&1 || status=$?
  echo "$status" >"$tmp/again.status"
  cp "$root/var/lib/dpkg/status" "$tmp/dpkg.after"

  # The release's Debian package, installed as its users install it, and a
  # CD image of the sample to restore from.
  step "the package target, then apt-get install ./znpatch_*.deb"
  local sample=$root/root/znpatch/build/default/sample debs
  status=0
  inside "cmake --build build/default --target package && genisoimage -quiet -V ZN -o /root/zn.iso build/default/sample/cd" \
    </dev/null >"$tmp/package.log" 2>&1 || status=$?
  echo "$status" >"$tmp/package.status"
  debs=("$root"/root/znpatch/build/default/dist/znpatch_*_amd64.deb)
  status=0
  bash tests/fresh/installed_test.sh "$root" "${debs[0]}" "$root/root/zn.iso" "$sample/game" \
    "$sample/cd/INSTALL/LOCAL.MIX" 2>&1 | tee "$tmp/installed.log" || status=${PIPESTATUS[0]}
  echo "$status" >"$tmp/installed.status"

  # The oldest glibc Debian's archive still serves: bullseye's 2.31. An
  # archive that answers "not found" for its Release no longer serves it;
  # any other failure to fetch that is a failure of the run.
  local old=$tmp/bullseye release=${mirror%/}/dists/bullseye/Release
  status=0
  if ! timeout 60 /usr/lib/apt/apt-helper download-file "$release" "$tmp/bullseye.Release" \
       >"$tmp/bullseye.probe" 2>&1; then
    if grep -q ' 404 ' "$tmp/bullseye.probe"; then
      echo "Debian's archive ($mirror) no longer serves bullseye: the run on glibc 2.31 is left out." |
        tee "$tmp/bullseye.skipped"
    else
      cat "$tmp/bullseye.probe"
      echo "$release could not be fetched" >"$tmp/bullseye.status"
    fi
    return
  fi
  step "debootstrap --variant=minbase bullseye, then the package there (glibc 2.31)"
  if ! debootstrap --variant=minbase bullseye "$old" "$mirror" >"$tmp/bullseye.log" 2>&1; then
    tail -n 30 "$tmp/bullseye.log"
    echo 1 >"$tmp/bullseye.status"
    return
  fi
  bash tests/fresh/installed_test.sh "$old" "${debs[0]}" "$root/root/zn.iso" "$sample/game" \
    "$sample/cd/INSTALL/LOCAL.MIX" 2>&1 | tee "$tmp/bullseye.log" || status=${PIPESTATUS[0]}
  echo "$status" >"$tmp/bullseye.status"
}
export -f inside run_all step
export root tmp started mirror
unshare --mount --propagation private bash -c run_all &
inner=$!
wait "$inner"
inner=

fails=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    fails=$((fails + 1))
  fi
}
has() { grep -qF -- "$2" "$1"; }
lacks() { ! has "$@"; }
check "sample run: status 0" [ "$(cat "$tmp/sample.status")" = 0 ]
check "sample run: the farewell" has "$tmp/sample.log" "Auf Wiedersehen und viel Spaß mit Z&N!"
check "sample run: the program ended with status 0" has "$tmp/sample.log" "znpatch ended with status 0."
check "test command: status 0" [ "$(cat "$tmp/tests.status")" = 0 ]
check "test command: both presets all green" \
  [ "$(grep -c '^100% tests passed, 0 tests failed out of' "$tmp/tests.log")" = 2 ]
for entry in "${required_tests[@]}"; do
  read -r test package <<<"$entry"
  check "test command: $test* ran ($package installed)" has "$tmp/tests.list" ": $test"
done
check "test command: no test skipped" lacks "$tmp/tests.log" "(Skipped)"
check "sample once more: status 0" [ "$(cat "$tmp/again.status")" = 0 ]
check "sample once more: installed nothing" cmp -s "$tmp/dpkg.before" "$tmp/dpkg.after"
check "sample once more: said nothing of packages" lacks "$tmp/again.log" "packages are missing"
check "the package target: status 0" [ "$(cat "$tmp/package.status")" = 0 ]
check "the package installed and its program run in the $suite root" \
  [ "$(cat "$tmp/installed.status")" = 0 ]
if [[ -e $tmp/bullseye.skipped ]]; then
  echo "left out: $(cat "$tmp/bullseye.skipped")"
else
  check "the package installed and its program run in a bullseye root (glibc 2.31)" \
    [ "$(cat "$tmp/bullseye.status" 2>/dev/null)" = 0 ]
fi

sample_end=$(cat "$tmp/sample.end") tests_end=$(cat "$tmp/tests.end")
echo "Times: debootstrap $((booted - started)) s, sample run $((sample_end - booted)) s," \
  "test command $((tests_end - sample_end)) s, in all $(($(date +%s) - started)) s."
if ((fails > 0)); then
  echo "fresh machine: $fails checks failed"
  exit 1
fi
echo "fresh machine: the README's commands passed on a fresh $suite root"
