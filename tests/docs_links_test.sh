#!/usr/bin/env bash
# The README and docs/ link to files of the tree that exist (a link with
# no scheme is a path from the linking file's folder; an anchor after # is
# not followed).
#   docs_links_test.sh TOP
set -u
. "$(dirname "$0")/e2e/lib.sh"
top=$1
broken=""
count=0
for page in "$top/README.md" "$top"/docs/*.md; do
  while IFS= read -r target; do
    count=$((count + 1))
    path=${target%%#*}
    [ -z "$path" ] || [ -e "$(dirname "$page")/$path" ] ||
      broken+="${page#"$top"/}: $target"$'\n'
  done < <(grep -oE '\]\([^)]+\)' "$page" | sed 's/^](//; s/)$//' | grep -vE '^[a-z]+:')
done
check "the pages have links" yes "$([ "$count" -gt 10 ] && echo yes)"
check "every link leads to a file of the tree" "" "$broken"
finish
