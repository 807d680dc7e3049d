#!/usr/bin/env bash
# A benchmark, not a test: the restore by the real program, from the start
# of znpatch to the moment local.mix is the CD's file (its new inode after
# the rename), against `cp` + `sync` of the same bytes, for a CD file of
# SIZE_MB (300) from a folder, an ISO image and a BIN/CUE pair. The runs
# are interleaved, ROUNDS (5) of each, and the medians compared; the peak
# resident memory of each restore is read by GNU time.
#
# Usage: bench/restore_bench.sh ZNPATCH MAKE_IMAGE [SIZE_MB [ROUNDS]]
set -euo pipefail
znpatch=$(realpath "$1")
make_image=$(realpath "$2")
size_mb=${3:-300}
rounds=${4:-5}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/znpatch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/cd/install" "$work/game"
head -c $((size_mb << 20)) /dev/urandom > "$work/cd/install/local.mix"
genisoimage -quiet -V ZN -o "$work/zn.iso" "$work/cd"
cue=$("$make_image" cue-mode1-2352-pregap "$work/zn.iso" "$work/zn")
old="$work/old.mix"
head -c $((size_mb << 20)) /dev/zero > "$old"

now_ms() { date +%s%3N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One restore: ms from the start to the replaced local.mix; the peak RSS (KiB) in $work/rss.
restore_ms() {  # restore_ms SOURCE
  cp "$old" "$work/game/local.mix"
  sync
  local inode start end
  inode=$(stat -c %i "$work/game/local.mix")
  start=$(now_ms)
  (cd "$work/game" && printf '2\nd\n\n3\n' |
    /usr/bin/time -f %M -o "$work/rss" "$znpatch" --cd "$1" > /dev/null 2>&1) &
  local pid=$!
  while [ "$(stat -c %i "$work/game/local.mix" 2>/dev/null || echo "$inode")" = "$inode" ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.002
  done
  end=$(now_ms)
  wait "$pid" || true
  cmp -s "$work/game/local.mix" "$work/cd/install/local.mix" || { echo "restore from $1 failed" >&2; exit 1; }
  echo $((end - start))
}
cp_ms() {  # over a file of the old content, as the restore replaces one
  cp "$old" "$work/cp.mix"
  sync
  local start end
  start=$(now_ms)
  cp "$work/cd/install/local.mix" "$work/cp.mix" && sync "$work/cp.mix"
  end=$(now_ms)
  echo $((end - start))
}

declare -A times rss
for _ in $(seq "$rounds"); do
  times[cp]+="$(cp_ms) "
  for source in folder iso cue; do
    case $source in
      folder) path="$work/cd" ;;
      iso) path="$work/zn.iso" ;;
      cue) path="$cue" ;;
    esac
    times[$source]+="$(restore_ms "$path") "
    rss[$source]+="$(cat "$work/rss") "
  done
done
cp_median=$(tr ' ' '\n' <<<"${times[cp]}" | grep . | median)
echo "CD file of $size_mb MB, $rounds rounds, medians; cp + sync: $cp_median ms"
for source in folder iso cue; do
  t=$(tr ' ' '\n' <<<"${times[$source]}" | grep . | median)
  m=$(tr ' ' '\n' <<<"${rss[$source]}" | grep . | sort -n | tail -1)
  awk -v s="$source" -v t="$t" -v c="$cp_median" -v m="$m" \
    'BEGIN { printf "%-7s %6d ms  %.2fx cp+sync  peak RSS %.1f MB\n", s, t, t / c, m / 1024 }'
done
