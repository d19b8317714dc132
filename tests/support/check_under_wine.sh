#!/bin/sh
# Runs nomyx-check.exe under Wine on a data set and checks its exit status and
# its last line (the count), as in "Z:/path: no flaws" or "Z:/path: 10 flaws".
#
# Usage: check_under_wine.sh <wine> <nomyx-check.exe> <dir> <status> <count>
wine=$1
program=$2
dir=Z:$3
export WINEDEBUG=-all
raw=$("$wine" "$program" "$dir")
status=$?
out=$(printf '%s\n' "$raw" | tr -d '\r')
last=$(printf '%s\n' "$out" | tail -n 1)
if [ "$status" -ne "$4" ] || [ "$last" != "$dir: $5" ]; then
  printf 'status %s, output:\n%s\n' "$status" "$out"
  exit 1
fi
