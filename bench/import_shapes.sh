#!/usr/bin/env bash
# nomyx-import on every shape of input, large and hostile: report counts, peak
# memory and time.
#
# 1. The bundled 500-report dump repeated with new hashes (COPIES copies,
#    default 130: about 100 MB) in each shape: JSON lines, an array with one
#    report per line, an array on one line, {"data": [...]} with one report per
#    line, the array gzip-compressed, and the array on the standard input. Each
#    import must read as many reports as the input holds (counted here with
#    grep), and its peak memory is shown.
# 2. Memory under hostile input: a gzip bomb (BOMB_GB GiB of zeros, default
#    8), a single-line array of LARGE_MB MB (default 2048), an endless line of
#    bytes that are no JSON, and a string that never ends (a report over the
#    size limit, which must fail the run naming its line).
# 3. Recovery after broken documents: a file that repeats the two lines
#    {"av_labels":[ and " x", at two sizes ten times apart; the time must grow
#    about tenfold (linear), not a hundredfold.
#
# Usage: bench/import_shapes.sh [build directory, default build]
# Needs GNU time (/usr/bin/time) and gzip; the inputs go to bench/data/shapes
# (about 3.5 GB with the defaults) and stay there for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
build=${1:-build}
import="$build/nomyx-import"
[ -x "$import" ] || { echo "no $import: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }

copies=${COPIES:-130}
bomb_gb=${BOMB_GB:-8}
large_mb=${LARGE_MB:-2048}
data=bench/data/shapes
out=$data/out
mkdir -p "$data"


# The reports of lines.jsonl in a list: opening, separator, closing.
make_list() {
  local target=$1 open=$2 separator=$3 close=$4
  [ -s "$target" ] && return
  echo "making $target" >&2
  awk -v open="$open" -v separator="$separator" -v closing="$close" '
    BEGIN { printf "%s", open }
    { printf "%s%s", (NR > 1 ? separator : ""), $0 }
    END { printf "%s\n", closing }' "$data/lines.jsonl" >"$target.tmp"
  mv "$target.tmp" "$target"
}

# Runs one import; prints the report count read, the exit status, the peak
# memory and the time. $1: label; the rest: the command's input arguments.
measure() {
  local label=$1
  shift
  rm -rf "$out"
  local status=0
  /usr/bin/time -v "$@" 2>"$data/last.log" || status=$?
  local reports peak seconds
  reports=$(sed -n 's/^nomyx-import: read \([0-9]*\) reports\{0,1\} .*/\1/p' "$data/last.log" | tail -1)
  peak=$(awk -F': ' '/Maximum resident set size/ {print int($2 / 1024)}' "$data/last.log")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$data/last.log")
  printf '%-28s status %d  read %-9s peak %5s MB  time %s\n' "$label" "$status" "${reports:--}" \
    "$peak" "$seconds"
  last_reports=${reports:-0}
  last_status=$status
}

failures=0
expect_reports() {
  if [ "$last_reports" != "$1" ] || [ "$last_status" -ne 0 ]; then
    echo "  FAILED: expected $1 reports and status 0" >&2
    failures=$((failures + 1))
  fi
}

# --- 1. Every shape, about 100 MB -------------------------------------------
bench_copy_dump "$copies" "$data/lines.jsonl"
make_list "$data/array-per-line.json" $'[\n' $',\n' $'\n]'
make_list "$data/array-one-line.json" '[' ', ' ']'
make_list "$data/data-per-line.json" $'{"data": [\n' $',\n' $'\n], "links": {}}'
[ -s "$data/array-per-line.json.gz" ] || gzip -1 -k "$data/array-per-line.json"
expected=$(grep -o '"av_labels"' "$data/lines.jsonl" | wc -l)
echo "== every shape: $expected reports, $(($(stat -c %s "$data/lines.jsonl") / 1000000)) MB"
for shape in lines.jsonl array-per-line.json array-one-line.json data-per-line.json \
  array-per-line.json.gz; do
  measure "$shape" "$import" -o "$out" --version-text bench "$data/$shape"
  expect_reports "$expected"
done
measure "array-per-line.json on stdin" sh -c \
  "\"$import\" -o \"$out\" --version-text bench - <\"$data/array-per-line.json\""
expect_reports "$expected"

# --- 2. Memory under hostile input ------------------------------------------
echo "== memory under hostile input"
bomb=$data/zeros-${bomb_gb}g.gz
if [ ! -s "$bomb" ]; then
  echo "making $bomb" >&2
  head -c "$((bomb_gb << 30))" /dev/zero | gzip -1 >"$bomb.tmp"
  mv "$bomb.tmp" "$bomb"
fi
measure "gzip bomb (${bomb_gb} GiB of zeros)" "$import" -o "$out" --version-text bench "$bomb"

large=$data/array-one-line-${large_mb}m.json
if [ ! -s "$large" ]; then
  echo "making $large" >&2
  body=$data/array-one-line.json
  rounds=$(((large_mb * 1000000 + $(stat -c %s "$body") - 1) / $(stat -c %s "$body")))
  {
    printf '['
    for ((k = 0; k < rounds; k++)); do
      [ "$k" -gt 0 ] && printf ', '
      head -c -2 "$body" | tail -c +2
    done
    printf ']\n'
  } >"$large.tmp"
  mv "$large.tmp" "$large"
fi
rounds=$(((large_mb * 1000000 + $(stat -c %s "$data/array-one-line.json") - 1) / \
  $(stat -c %s "$data/array-one-line.json")))
measure "one-line array (${large_mb} MB)" "$import" -o "$out" --version-text bench "$large"
expect_reports "$((expected * rounds))"

junk=$data/endless-junk.txt
[ -s "$junk" ] || head -c 300000000 /dev/zero | tr '\0' 'x' >"$junk"
measure "endless line of no JSON" "$import" -o "$out" --version-text bench "$junk"

string=$data/endless-string.json
[ -s "$string" ] || { printf '{"av_labels": "'; head -c 300000000 /dev/zero | tr '\0' 'y'; } >"$string"
measure "a report over the limit" "$import" -o "$out" --version-text bench "$string"
grep 'a report larger than' "$data/last.log" | sed 's/^/  /'
if [ "$last_status" -eq 0 ]; then
  echo "  FAILED: a report over the limit must fail the run" >&2
  failures=$((failures + 1))
fi

# --- 3. Recovery after broken documents is linear -----------------------------
echo "== broken documents: {\"av_labels\":[ and \" x\" repeated"
for lines in 150000 1500000; do
  broken=$data/broken-$lines.json
  [ -s "$broken" ] || awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) print "{\"av_labels\":[\n x" }' >"$broken"
  measure "broken-$lines.json ($(($(stat -c %s "$broken") / 1000000)) MB)" \
    "$import" -o "$out" --version-text bench "$broken"
done

rm -rf "$out"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
