#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build for a given number of seconds each, two at
# a time, and fails when any of them finds something.
#
#   fuzz/run.sh BUILD_DIR SECONDS [NAME...]
#
# NAME is a target such as key_decoder; without one, every fuzz_* program in
# BUILD_DIR/fuzz runs. Each target keeps its corpus in
# BUILD_DIR/fuzz-runs/corpus/NAME (seeded from fuzz/seeds/NAME and the test
# fixtures, and growing from run to run), its log in BUILD_DIR/fuzz-runs/NAME.log
# and anything it finds in BUILD_DIR/fuzz-runs/findings/. FUZZ_JOBS sets how
# many run at once (2).
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../tests/fixtures
runs=$build/fuzz-runs
mkdir -p "$runs/findings"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    [ -x "$program" ] && names+=("${program##*/fuzz_}")
  done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz (configure with CXX=clang++ -DNOMYX_BUILD_FUZZERS=ON)" >&2
  exit 2
fi

run_target() {
  local name=$1 program=$build/fuzz/fuzz_$1 corpus=$runs/corpus/$1
  local seeds=("$fixtures")
  [ -d "$here/seeds/$name" ] && seeds+=("$here/seeds/$name")
  mkdir -p "$corpus"
  local status=0
  "$program" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
    -dict="$here/nomyx.dict" -artifact_prefix="$runs/findings/$name-" \
    "$corpus" "${seeds[@]}" >"$runs/$name.log" 2>&1 || status=$?
  local executions
  executions=$(awk '/stat::number_of_executed_units/ {print $2}' "$runs/$name.log")
  if [ "$status" -eq 0 ]; then
    echo "$name: clean, ${executions:-0} executions in ${seconds}s"
  else
    echo "$name: FOUND SOMETHING (status $status), log $runs/$name.log"
    tail -n 40 "$runs/$name.log" | sed "s/^/  $name| /"
  fi
  return "$status"
}
export -f run_target
export build seconds here fixtures runs

printf '%s\n' "${names[@]}" | xargs -P "${FUZZ_JOBS:-2}" -I{} bash -c 'run_target "$1"' _ {}
