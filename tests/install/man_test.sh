#!/usr/bin/env bash
# Every man page under man/ passes groff's and mandoc's checks without a
# single warning.
#
# usage: man_test.sh MAN_DIR
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

checkers=0
for page in "$1"/*.1; do
  [ -f "$page" ] || { fail "no man page in $1"; break; }
  if command -v groff >/dev/null; then
    checkers=$((checkers | 1))
    report=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
    [ -z "$report" ] || fail "groff -man -ww on $page:"$'\n'"$report"
  fi
  if command -v mandoc >/dev/null; then
    checkers=$((checkers | 2))
    report=$(mandoc -T lint "$page" 2>&1) || fail "mandoc -T lint failed on $page"
    [ -z "$report" ] || fail "mandoc -T lint on $page:"$'\n'"$report"
  fi
done
[ "$checkers" -ne 0 ] || skip "neither groff nor mandoc is installed"
[ "$checkers" -eq 3 ] || echo "NOTE: only $( [ "$checkers" -eq 1 ] && echo groff || echo mandoc) checked the pages"
finish
