#!/usr/bin/env bash
# The wine prefix of a test run: made before the Windows tests, removed
# after them (ctest's fixture).
#   prefix.sh make DIR | prefix.sh end DIR
set -u
. "$(dirname "$0")/lib.sh"
case "${1:-}" in
  make) wine_prefix_make "$2" || { echo "FAILED: wineboot -i in $2"; cat "$2.log"; exit 1; }
        echo "ok: a fresh wine prefix in $2" ;;
  end) wine_prefix_end "$2"; echo "ok: the wine prefix is gone" ;;
  *) echo "usage: prefix.sh make|end DIR"; exit 2 ;;
esac
