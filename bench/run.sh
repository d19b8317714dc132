#!/usr/bin/env bash
# The scan benchmark: nomyx against the floor (a pass that only loads every
# byte of the mapped data file), ripgrep, grep and wc -l, side by side in one
# hyperfine run, on a generated data set of 1,000,000 lines (about 312 MB, 18
# products, CR LF line ends).
#
#   bench/run.sh
#
# Prints the median of every command, the ratios that the targets are stated
# in, and nomyx's peak resident set. Needs cmake, a C++ compiler, hyperfine
# and ripgrep (Debian: hyperfine ripgrep); grep and GNU time are used when
# present. Settings, from the environment:
#   BENCH_LINES  lines of the data set (1000000)
#   BENCH_RUNS   runs of each command (10)
#   BENCH_RARE   the rare fragment, about 180 lines (kelihos)
#   BENCH_COMMON the common fragment, about one line in ten (zbot)
set -euo pipefail
cd "$(dirname "$0")/.."

lines=${BENCH_LINES:-1000000}
runs=${BENCH_RUNS:-10}
rare=${BENCH_RARE:-kelihos}
common=${BENCH_COMMON:-zbot}
build=build-bench
data=bench/data

for tool in cmake hyperfine rg; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench/run.sh needs $tool (Debian: apt-get install cmake hyperfine ripgrep)" >&2
    exit 1
  fi
done

echo "== Building nomyx and the benchmark tools (Release) in $build/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNOMYX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel 2 --target nomyx nomyx_gen_data nomyx_floor >/dev/null

# The data set is made again only when the generator or the size changed.
mkdir -p "$data"
stamp="$lines $(cksum <bench/gen_data.cc)"
if [ ! -f "$data/NOMYX.DAT" ] || [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "== Generating $lines lines into $data/"
  "$build/nomyx_gen_data" "$data" "$lines"
  echo "$stamp" >"$data/stamp"
  sync "$data/NOMYX.DAT" 2>/dev/null || sync
fi
dat="$data/NOMYX.DAT"
# How the cached pages of the file lie in memory decides how many pieces a
# mapping of it takes, and so the time of every mapped scan: pages cached as
# they were written, or broken up since under memory pressure, map in far
# more pieces than pages read back in one sequential pass. So every run drops
# this file's cached pages (GNU dd) and reads them back in one pass first.
dd if="$dat" iflag=nocache count=0 status=none 2>/dev/null || true
cat "$dat" >/dev/null
echo "== Data: $dat, $(wc -c <"$dat") bytes;" \
  "'$rare' on $(rg -c -F -i "$rare" "$dat" || echo 0) lines," \
  "'$common' on $(rg -c -F -i "$common" "$dat" || echo 0) lines"

export NOMYX="$PWD/$data"
nomyx="$PWD/$build/nomyx"
# GNU grep stops at the first match when its output is /dev/null, so its
# output goes to a scratch file.
scratch="$data/grep.out"
commands=(
  -n floor "'$build/nomyx_floor' '$dat'"
  -n nomyx-rare "'$nomyx' '$rare'"
  -n rg-count-rare "rg -c -F -i '$rare' '$dat'"
  -n nomyx-common "'$nomyx' '$common'"
  -n rg-common "rg -F -i '$common' '$dat'"
  -n wc-l "wc -l '$dat'"
)
if command -v grep >/dev/null; then
  commands+=(
    -n grep-count-rare "grep -c -F -i '$rare' '$dat' >'$scratch'"
    -n grep-common "grep -F -i '$common' '$dat' >'$scratch'"
  )
fi

echo "== hyperfine: $runs runs each, output to /dev/null"
csv="$data/hyperfine.csv"
hyperfine --warmup 2 --runs "$runs" --ignore-failure --export-csv "$csv" "${commands[@]}"
rm -f "$scratch"

# Medians in milliseconds, by command name.
declare -A median
while IFS=, read -r name _mean _stddev med _rest; do
  [ "$name" = command ] && continue
  median[$name]=$(awk -v s="$med" 'BEGIN { printf "%.1f", s * 1000 }')
done <"$csv"

ratio() { awk -v a="${median[$1]}" -v b="${median[$2]}" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "== Medians (ms)"
for name in floor nomyx-rare rg-count-rare grep-count-rare nomyx-common rg-common grep-common wc-l; do
  [ -n "${median[$name]:-}" ] && printf '  %-16s %8s\n' "$name" "${median[$name]}"
done
echo
echo "== Ratios                               measured  target"
printf '  nomyx rare   / floor                  %5s    <= 1.25\n' "$(ratio nomyx-rare floor)"
printf '  nomyx rare   / rg -c -F -i            %5s    about 0.7\n' "$(ratio nomyx-rare rg-count-rare)"
printf '  nomyx common / rg -F -i > /dev/null   %5s    <= 1.0\n' "$(ratio nomyx-common rg-common)"
printf '  floor        / rg -c -F -i            %5s\n' "$(ratio floor rg-count-rare)"
printf '  wc -l        / rg -c -F -i            %5s\n' "$(ratio wc-l rg-count-rare)"
if [ -n "${median[grep-count-rare]:-}" ]; then
  printf '  grep -c      / rg -c -F -i            %5s\n' "$(ratio grep-count-rare rg-count-rare)"
  printf '  grep common  / rg common              %5s\n' "$(ratio grep-common rg-common)"
fi

echo
echo "== Peak resident set of nomyx (target: at most 32 MiB)"
if [ -x /usr/bin/time ]; then
  for fragment in "$rare" "$common"; do
    /usr/bin/time -f %M -o "$data/rss" "$nomyx" "$fragment" >/dev/null 2>&1 || true
    rss=$(tail -n 1 "$data/rss")
    printf '  %-10s %6d KiB (%.1f MiB)\n' "$fragment" "$rss" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
  done
else
  echo "  /usr/bin/time (GNU time) is not installed"
fi
rm -f "$data/rss"
