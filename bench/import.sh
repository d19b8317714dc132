#!/usr/bin/env bash
# Speed and memory of nomyx-import on a large label dump.
#
# Builds bench/data/avlabels-250k.jsonl (about 390 MB): the bundled 500-report
# dump repeated 500 times, each copy with its hashes changed so that no report
# is a duplicate of another. Then times the import with hyperfine beside two
# programs that only read the same file (wc -l, grep -c), and measures the
# peak memory of imports of 50,000 and 250,000 reports: fixed buffers, the
# per-product statistics and a hash sort that grows to 8 MB and then goes to
# disk; nothing holds every report.
#
# Usage: bench/import.sh [build directory, default build]
# Needs hyperfine and GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
build=${1:-build}
import="$build/nomyx-import"
[ -x "$import" ] || { echo "no $import: build first" >&2; exit 1; }

data=bench/data
mkdir -p "$data"


bench_copy_dump 500 "$data/avlabels-250k.jsonl"
bench_copy_dump 100 "$data/avlabels-50k.jsonl"
input="$data/avlabels-250k.jsonl"
bytes=$(stat -c %s "$input")
out="$data/out"

# Each import goes to a new directory: removing the previous output is not
# part of the import.
hyperfine --warmup 1 --runs 5 --output=pipe --export-json "$data/import.json" \
  -n "wc -l" "wc -l $input" \
  -n "grep -c" "grep -c av_labels $input" \
  -n "nomyx-import" --prepare "rm -rf $out" "$import -o $out --version-text bench $input 2>/dev/null"

mean=$(awk -F'[:,]' '/"command": "nomyx-import"/ { found = 1 }
                     found && /"mean"/ { print $2; exit }' "$data/import.json")
awk -v bytes="$bytes" -v mean="$mean" 'BEGIN {
  printf "nomyx-import: %.0f MB in %.2f s (mean of 5 runs): %.0f MB/s\n",
         bytes / 1e6, mean, bytes / 1e6 / mean }'

for n in 50k 250k; do
  /usr/bin/time -f "peak memory, $n reports: %M KB" \
    "$import" -o "$out" --version-text bench "$data/avlabels-$n.jsonl" 2>&1 >/dev/null |
    grep "peak memory"
done
# nomyx-check ends with status 1 on its warning about a product title.
{ "$build/nomyx-check" "$out" || true; } | tail -n 1

# --- Engine names built to flood a hash table ---
# 1,000 reports of 100 engine names each, 100,000 names in all, that share
# their first and last eight bytes and their length and differ only in the
# middle (EngineAA<10 digits>ZZZZZZZZ), against names of the same length
# drawn at random. With every byte of a name hashed the two take about the
# same time; the ratio stays near 1 (a hash of the ends alone made it 200).
names_input() {
  local kind=$1 out=$2
  [ -s "$out" ] && return
  awk -v kind="$kind" 'BEGIN {
    srand(7)
    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    for (r = 0; r < 1000; r++) {
      line = sprintf("{\"md5\": \"%032x\", \"av_labels\": [[\"A\", \"x\"]", r)
      for (k = 0; k < 100; k++) {
        if (kind == "adversarial") {
          name = sprintf("EngineAA%010dZZZZZZZZ", r * 100 + k)
        } else {
          name = ""
          for (c = 0; c < 26; c++) name = name substr(chars, int(rand() * 62) + 1, 1)
        }
        line = line ", [\"" name "\", \"y\"]"
      }
      print line "]}"
    }
  }' > "$out.tmp"
  mv "$out.tmp" "$out"
}
names_input adversarial "$data/names-adversarial.jsonl"
names_input random "$data/names-random.jsonl"
hyperfine --warmup 1 --runs 5 --output=pipe --export-json "$data/names.json" \
  --prepare "rm -rf $out" \
  -n "random names" "$import -o $out $data/names-random.jsonl 2>/dev/null" \
  -n "adversarial names" "$import -o $out $data/names-adversarial.jsonl 2>/dev/null"
awk -F'[:,]' '/"command": "random names"/ { which = "random" }
              /"command": "adversarial names"/ { which = "adversarial" }
              which && /"mean"/ { mean[which] = $2; which = "" }
              END { printf "adversarial / random engine names: %.2f (%.3f s / %.3f s)\n",
                           mean["adversarial"] / mean["random"], mean["adversarial"],
                           mean["random"] }' "$data/names.json"
