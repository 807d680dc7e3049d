#!/usr/bin/env bash
# A test that cannot run here: says what is missing and ends as a skip.
#
# Usage: skipped.sh WHY
set -u
. "$(dirname "$0")/e2e/lib.sh"
skip "$1"
finish
