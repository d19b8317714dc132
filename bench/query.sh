#!/usr/bin/env bash
# The nomyx-query benchmark: 1,000 fragments drawn from the names of the
# benchmark data set (the 1,000,000 lines that bench/run.sh generates), looked
# up with `nomyx-query --count --from list`, against one nomyx search for a
# rare fragment and against `rg -c -F -i -f list`, side by side in one
# hyperfine run; then the ratios and nomyx-query's peak resident set.
#
#   bench/query.sh
#
# Needs cmake, a C++ compiler, Vectorscan (Debian: libvectorscan-dev
# pkg-config), hyperfine and ripgrep; GNU time for the memory. Settings, from
# the environment:
#   BENCH_LINES      lines of the data set (1000000)
#   BENCH_RUNS       runs of each command (1)
#   BENCH_RARE       the rare fragment of the nomyx search (kelihos)
#   BENCH_FRAGMENTS  fragments in the list (1000)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

lines=${BENCH_LINES:-1000000}
runs=${BENCH_RUNS:-1}
rare=${BENCH_RARE:-kelihos}
fragments=${BENCH_FRAGMENTS:-1000}
build=build-bench
data=bench/data

bench_need cmake hyperfine rg
bench_build nomyx nomyx-query
bench_data "$lines"
dat="$data/NOMYX.DAT"

# The fragments: one name of a column drawn at random from every so many
# lines, the same every time (fixed seed).
list="$data/fragments.txt"
step=$((lines / (fragments + fragments / 5) + 1))
# awk stops by itself: `head` would end it with SIGPIPE, which pipefail turns
# into a failure of the script.
awk -F'|' -v step="$step" -v max="$fragments" 'BEGIN { srand(19) }
  NR % step == 1 { c = 2 + int(rand() * (NF - 2)); if ($c != "") { print $c; if (++n == max) exit } }' \
  "$dat" >"$list"
echo "== Data: $dat, $(wc -c <"$dat") bytes; $(wc -l <"$list") fragments in $list" \
  "($(sort -u "$list" | wc -l) distinct)"

export NOMYX="$PWD/$data"
query="$PWD/$build/nomyx-query"
nomyx="$PWD/$build/nomyx"
csv="$data/query-hyperfine.csv"
hyperfine --warmup 1 --runs "$runs" --ignore-failure --export-csv "$csv" \
  -n query-count "'$query' --count --from '$list'" \
  -n nomyx-rare "'$nomyx' '$rare'" \
  -n rg-count-list "rg -c -F -i -f '$list' '$dat'"

declare -A median
bench_medians "$csv"

echo
echo "== Medians (ms)"
for name in query-count nomyx-rare rg-count-list; do
  printf '  %-14s %8s\n' "$name" "${median[$name]}"
done
echo
echo "== Ratios                                     measured  target"
printf '  nomyx-query --count / nomyx rare             %5s    <= 3\n' "$(ratio query-count nomyx-rare)"
printf '  nomyx-query --count / rg -c -F -i -f list    %5s    <= 0.25\n' "$(ratio query-count rg-count-list)"

echo
echo "== Peak resident set of nomyx-query (target: at most 64 MiB)"
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f %M -o "$data/rss" "$query" --count --from "$list" >/dev/null 2>&1 || true
  rss=$(tail -n 1 "$data/rss")
  printf '  --count       %6d KiB (%.1f MiB)\n' "$rss" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
  rm -f "$data/rss"
else
  echo "  /usr/bin/time (GNU time) is not installed"
fi
