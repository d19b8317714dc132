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
. bench/common.sh

lines=${BENCH_LINES:-1000000}
runs=${BENCH_RUNS:-10}
rare=${BENCH_RARE:-kelihos}
common=${BENCH_COMMON:-zbot}
build=build-bench
data=bench/data

bench_need cmake hyperfine rg
bench_build nomyx nomyx_floor
bench_data "$lines"
dat="$data/NOMYX.DAT"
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

declare -A median
bench_medians "$csv"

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
