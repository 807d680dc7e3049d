#!/usr/bin/env bash
# The time DOSBox needs at a fixed cycles=3000 (a slow PC) to run
# ZNPATCH.COM up to its menu and farewell (answer 3, redirected), against
# the same for an empty .COM, as a ratio. Medians of five runs each.
# Usage: bench/dosbox_bench.sh [build/default/dos]
set -euo pipefail
dos=${1:-build/default/dos}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$dos/ZNPATCH.COM" "$work/"
printf '\xcd\x20' > "$work/EMPTY.COM"   # int 20h
printf '3\r\n' > "$work/IN.TXT"

run() {  # run COMMAND: seconds for one DOSBox session that runs COMMAND
  cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed 3000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work"
c:
$1
exit
CONF
  local start end
  start=$(date +%s%N)
  # A DOSBox that hangs ignores SIGTERM: kill it a little later.
  if ! SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" \
      timeout -k 5 60 dosbox -conf "$work/dosbox.conf" -exit >/dev/null 2>&1; then
    echo "dosbox_bench: DOSBox did not end normally running: $1" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
median() { sort -n | sed -n 3p; }

program=$(for _ in 1 2 3 4 5; do run "ZNPATCH.COM < IN.TXT > OUT.TXT"; done | median)
empty=$(for _ in 1 2 3 4 5; do run "EMPTY.COM"; done | median)
echo "ZNPATCH.COM to its farewell: ${program} ms; empty .COM: ${empty} ms; ratio $(awk "BEGIN { printf \"%.2f\", $program / $empty }")"
size=$(stat -c %s "$dos/ZNPATCH.COM")
top=$(grep -E '__stack_top = \.' "$dos/ZNPATCH.map" | awk '{print $1}')
echo "ZNPATCH.COM: $size bytes; image, bss and stack end at $top: $(awk "BEGIN { printf \"%.1f\", 100 * $((top)) / 65536 }")% of the 64 KB segment"
