#!/usr/bin/env bash
# znpatch.exe and reparse points under wine, as root: a folder link of
# another user's (wine shows a Unix link to a folder as a reparse point,
# and another Unix owner as a foreign account) is not followed, its
# refusal named after the end; the user's own is followed.
#   links_test.sh znpatch.exe
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../e2e/cases.sh"  # game_file
need_root "links of other users under wine" || finish
exe=$(realpath "$1")
work=$(mktemp -d)
chmod 755 "$work"
trap 'wine_cleanup; rm -rf "$work"' EXIT
wine_prefix_use
wine_session_hold "$work/session.log"

for owner in nobody root; do
  game=$work/$owner/game
  mkdir -p "$game" "$work/$owner/folder"
  game_file "$work/$owner/folder/local.mix" 70000
  head -c 70000 /dev/zero > "$game/local.mix"
  ln -s "$work/$owner/folder" "$game/install"
  chown -R "$owner" "$work/$owner/folder" && chown -h "$owner" "$game/install"
  out=$(cd "$game" && printf '2\nc\n\n3\n' | wine_redirected "$exe" 2>&1 | tr -d '\r')
  status=$?
  if [ "$owner" == nobody ]; then
    check "answer c, install another user's folder link: status 1" 1 "$(grep -c '^Laufwerk konnte nicht gefunden werden!' <<<"$out")"
    check "another user's folder link: local.mix untouched" 70000 "$(tr -d '\0' < "$game/local.mix" | wc -c | awk '{print 70000 - $1}')"
    check "another user's folder link: the line after the end" 1 "$(grep -c '^znpatch: the link .*install (a symbolic link or junction) of .* was not followed: it belongs neither to you nor to the system$' <<<"$out")"
  else
    check "answer c, install the user's own folder link: restored" same "$(cmp -s "$game/local.mix" "$work/root/folder/local.mix" && echo same)"
    check "the user's own folder link: no line on it" 0 "$(grep -c 'was not followed' <<<"$out")"
  fi
done
finish
